/*
 * The single application object drives the app's state between Inactive, Active and Background.
 * Each step runs the delegate and then posts its notification. URLs and files from other
 * applications reach the delegate; a file is first copied into the Documents Inbox under a free
 * name, and a copy nobody accepts is deleted. Background tasks live in a map guarded by
 * backgroundMutex_ together with the deadline set on entering the background. An expiry block
 * queued with a generation number ends them, unless enterForeground or reset has bumped the
 * generation since. openURL sends the app's own schemes back to its delegate, and writes any other
 * allowed URL into a file in the Outbox.
 */
#include "UIKit/UIApplication.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <strings.h>
#include <unistd.h>
#include <utility>

#include "CoreGraphics/PlatformLog.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/ClassRegistry.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/SafeFile.h"
#include "UIKit/UIHandOffProgram.h"
#include "UIKit/UIWindow.h"

namespace fs = std::filesystem;

namespace {

// The default is 512 MiB. It is atomic so that setInboxSizeLimit may run on any thread; each copy
// reads it once.
std::atomic<std::uint64_t> inboxLimit{512ull * 1024 * 1024};

// Closes on every way out.
struct FileDescriptor {
    // -1 means there is nothing to close. Copying is deleted, so exactly one owner closes the
    // descriptor.
    int fd = -1;
    explicit FileDescriptor(int value) : fd(value) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
};

// At most `bytes` bytes of `text`, never cutting a UTF-8 character in two.
std::string cutUTF8(const std::string& text, std::size_t bytes) {
    // Short enough already: returned whole.
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    // The loop above steps back while the byte at the cut is a continuation byte (10xxxxxx), so
    // the cut falls before a lead byte. For "aé" (bytes 'a', 0xC3, 0xA9) cut to 2, text[2] is a
    // continuation byte, so bytes becomes 1 and the result is "a".
    return text.substr(0, bytes);
}

// The n-th name tried for a file in the inbox, shortened to what one folder entry can hold.
std::string inboxName(const fs::path& name, int n) {
    // "report.pdf" gives the stem "report" and the extension ".pdf".
    std::string stem = name.stem().string();
    std::string extension = name.extension().string();
    // An "extension" this long is part of the name, not a type.
    if (extension.size() > 32) {
        stem = name.string();
        extension.clear();
    }
    // n = 0 adds nothing; n = 3 gives "report-3.pdf". Only the stem is shortened, so the suffix
    // and extension stay whole.
    const std::string suffix = n == 0 ? std::string() : "-" + std::to_string(n);
    // Where NAME_MAX is 255, ".pdf" with "-3" leaves 249 bytes for the stem.
    const std::size_t room = NAME_MAX - suffix.size() - extension.size();
    return cutUTF8(stem, room) + suffix + extension;
}

// Copies everything from `source` to `target`, up to `limit` bytes; the system's reason on failure.
std::optional<std::string> copyBytes(int source, int target, std::uint64_t limit) {
    char buffer[1 << 16];
    std::uint64_t copied = 0;
    for (;;) {
        ssize_t n = ::read(source, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string("cannot read it: ") + std::strerror(errno);
        if (n == 0) break;
        // Bytes are counted as they are read, so a source that passes the limit fails before the
        // excess is written.
        copied += static_cast<std::uint64_t>(n);
        // The file may grow while it is copied.
        if (copied > limit) return "it grew beyond " + std::to_string(limit) + " bytes while being copied";
        // write may take less than asked; the loop writes the rest from where it stopped.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(target, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write of zero bytes has no errno of its own, so it is reported as EIO.
            if (w <= 0) return std::string(std::strerror(w < 0 ? errno : EIO));
            done += w;
        }
    }
    return std::nullopt;
}

}  // namespace

// Built on first call and shared from then on.
UIApplication& UIApplication::sharedApplication() {
    static UIApplication application;
    return application;
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const { return UIWindow::keyWindow(); }

// The order: Inactive, the delegate's launch answer, the launch notification, becoming active, and
// only then any URL.
bool UIApplication::launchWithOptions(const UIApplicationLaunchOptions& options) {
    bool answer = true;
    state_ = UIApplicationState::Inactive;
    if (delegate_) answer = delegate_->applicationDidFinishLaunchingWithOptions(*this, options);
    post(UIApplicationDidFinishLaunchingNotification);
    becomeActive();

    auto url = options.find(UIApplicationLaunchOptionsURLKey);
    if (!answer && url != options.end()) {
        // A refused launch URL is deleted only if it is the app's own copy; other files stay.
        if (const auto* refused = std::any_cast<NSURL>(&url->second)) discardInboxCopy(*refused);
    }
    if (answer && url != options.end()) {
        if (const auto* launchURL = std::any_cast<NSURL>(&url->second)) {
            std::string source;
            auto from = options.find(UIApplicationLaunchOptionsSourceApplicationKey);
            if (from != options.end()) {
                if (const auto* name = std::any_cast<std::string>(&from->second)) source = *name;
            }
            // The URL is handed over on a later turn of the main queue, after launch has returned
            // and the run loop runs.
            dispatch_async(dispatch_get_main_queue(),
                           [launchURL = *launchURL, source] {
                               if (!sharedApplication().openURLFromApplication(launchURL, source)) discardInboxCopy(launchURL);
                           });
        }
    }
    return answer;
}

bool UIApplication::openURLFromApplication(const NSURL& url, const std::string& sourceApplication, const std::any& annotation) {
    // Without a delegate nothing accepts the URL.
    if (!delegate_) return false;
    return delegate_->applicationOpenURLSourceApplicationAnnotation(*this, url, sourceApplication, annotation);
}

std::optional<bool> UIApplication::openFileFromApplication(const fs::path& file, const std::string& sourceApplication,
                                                           std::string* error) {
    // No value when the copy failed (the reason goes to error), false when the delegate declined,
    // true when it accepted.
    auto copy = copyFileIntoInbox(file, error);
    if (!copy) return std::nullopt;
    const auto url = NSURL::fileURLWithPath(*copy);
    const bool answer = openURLFromApplication(url, sourceApplication);
    // Nobody will take a copy that was not accepted: it would stay in the inbox for good.
    if (!answer) discardInboxCopy(url);
    return answer;
}

fs::path UIApplication::inboxDirectory() {
    // A failure to create the folder is ignored; the path comes back either way.
    auto inbox = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).front() / "Inbox";
    std::error_code ec;
    fs::create_directories(inbox, ec);
    return inbox;
}

std::uint64_t UIApplication::inboxSizeLimit() { return inboxLimit.load(); }

void UIApplication::setInboxSizeLimit(std::uint64_t bytes) { inboxLimit.store(bytes); }

void UIApplication::discardInboxCopy(const NSURL& url) {
    // Only the app's own copies are removed; any other URL is left untouched.
    if (!isAppFileCopy(url)) return;
    std::error_code ec;
    fs::remove(url.filePath(), ec);
}

bool UIApplication::isAppFileCopy(const NSURL& url) {
    if (!url.isFileURL()) return false;
    const auto file = url.filePath();
    if (isFileInInbox(file)) return true;
    std::error_code ec;
    // symlink_status means a link is not counted, even one that points at a regular file.
    if (file.empty() || !fs::is_regular_file(fs::symlink_status(file, ec))) return false;
    // A second folder counts as the app's own: the Inbox under the temporary directory.
    const auto imports = fs::weakly_canonical(NSTemporaryDirectory() / "Inbox", ec);
    if (ec) return false;
    const auto folder = fs::weakly_canonical(file.parent_path(), ec);
    return !ec && folder == imports;
}

std::optional<fs::path> UIApplication::copyFileIntoInbox(const fs::path& file, std::string* error) {
    const auto inbox = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).front() / "Inbox";
    return copyFileInto(file, inbox, "the inbox", error);
}

std::optional<fs::path> UIApplication::copyFileIntoFolder(const fs::path& file, const fs::path& folder, std::string* error) {
    return copyFileInto(file, folder, folder.string(), error);
}

std::optional<fs::path> UIApplication::copyFileInto(const fs::path& file, const fs::path& inbox, const std::string& folderName,
                                                    std::string* error) {
    auto fail = [error](std::string why) -> std::optional<fs::path> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    const auto name = file.filename();
    // A path ending in a separator has an empty file name, so there is nothing to name the copy
    // after.
    if (name.empty() || name == "." || name == "..") return fail("no file name: " + file.string());
    // What a link points to is what the other application hands over; anything but a regular file
    // (a folder, a device, a pipe) is not a document. Opening does not wait on a pipe.
    SafeFile::Refusal refusal;
    FileDescriptor source(SafeFile::openRegular(file, O_RDONLY, &refusal, SafeFile::Links::Follow));
    if (source.fd < 0) {
        if (refusal.code == ENOENT) return fail("no such file: " + file.string());
        if (refusal.code == EINVAL) return fail("not a regular file: " + file.string());
        return fail("cannot read " + file.string() + ": " + std::strerror(refusal.code));
    }
    struct stat info {};
    ::fstat(source.fd, &info);
    const std::uint64_t limit = inboxSizeLimit();
    // A size checked here can still grow; copyBytes checks the same limit again while copying.
    if (static_cast<std::uint64_t>(info.st_size) > limit)
        return fail("too large to take: " + file.string() + " has " + std::to_string(info.st_size) +
                    " bytes, more than the limit of " + std::to_string(limit));

    // The data root is used only in the failure message.
    const auto root = NSHomeDirectory();
    auto cannotCopy = [&](const std::string& why) {
        return fail("cannot copy " + file.string() + " into " + folderName + " of the data root " + root.string() + ": " + why);
    };
    std::error_code ec;
    fs::create_directories(inbox, ec);
    if (ec) return cannotCopy(ec.message());

    // Up to 10000 names are tried: the name itself, then name-1 through name-9999.
    for (int n = 0; n < 10000; ++n) {
        const auto target = inbox / inboxName(name, n);
        // Never overwrites, never follows a link: a name taken meanwhile makes the next one be tried.
        FileDescriptor copy(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        // A taken name moves on to the next n.
        if (copy.fd < 0 && errno == EEXIST) continue;
        if (copy.fd < 0) return cannotCopy(std::strerror(errno));
        auto failure = copyBytes(source.fd, copy.fd, limit);
        // Closing is checked because a failed write can surface only at close; the exchange stops
        // the destructor closing the descriptor a second time.
        if (!failure && ::close(std::exchange(copy.fd, -1)) != 0) failure = std::strerror(errno);
        if (!failure) return target;
        // A part of a file is no document: nothing of a failed copy stays.
        ::unlink(target.c_str());
        return cannotCopy(*failure);
    }
    // Reached only when all 10000 names are taken.
    return fail("no free name in " + folderName + " for " + name.string());
}

bool UIApplication::isFileInInbox(const fs::path& file) {
    std::error_code ec;
    if (file.empty() || !fs::is_regular_file(fs::symlink_status(file, ec))) return false;
    // inboxDirectory creates the folder as a side effect of this check.
    const auto inbox = fs::weakly_canonical(inboxDirectory(), ec);
    if (ec) return false;
    const auto folder = fs::weakly_canonical(file.parent_path(), ec);
    return !ec && folder == inbox;
}

// Each notification carries the application itself as its object.
void UIApplication::post(std::string_view notification) {
    NSNotificationCenter::defaultCenter().postNotificationNameObject(std::string(notification), this);
}

void UIApplication::resignActive() {
    // Only from Active. The delegate hears first, then observers; the state changes last.
    if (state_ != UIApplicationState::Active) return;
    if (delegate_) delegate_->applicationWillResignActive(*this);
    post(UIApplicationWillResignActiveNotification);
    state_ = UIApplicationState::Inactive;
}

void UIApplication::becomeActive() {
    if (state_ != UIApplicationState::Inactive) return;
    // The state is set before the delegate runs, so the delegate already sees Active.
    state_ = UIApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
    post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::enterBackground() {
    if (state_ == UIApplicationState::Background) return;
    // From Inactive this does nothing; from Active it notifies as usual.
    resignActive();
    state_ = UIApplicationState::Background;
    {
        std::lock_guard lock(backgroundMutex_);
        // A negative allowance is treated as 0, so the deadline is now and no new task can begin.
        // reset sets the allowance to 180.
        backgroundDeadline_ = DispatchClock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(std::max(0.0, backgroundTaskAllowance_)));
    }
    // The expiry is queued before the delegate hears, and it also ends the tasks the delegate
    // begins in applicationDidEnterBackground.
    scheduleBackgroundExpiry();
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
    post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::receiveMemoryWarning() {
    if (delegate_) delegate_->applicationDidReceiveMemoryWarning(*this);
    post(UIApplicationDidReceiveMemoryWarningNotification);
}

void UIApplication::enterForeground() {
    if (state_ != UIApplicationState::Background) return;
    // Back in front, the background time no longer runs.
    {
        std::lock_guard lock(backgroundMutex_);
        backgroundDeadline_.reset();
    }
    // A pending expiry block compares its generation with this counter, so the bump makes that
    // block do nothing.
    ++backgroundGeneration_;
    if (delegate_) delegate_->applicationWillEnterForeground(*this);
    post(UIApplicationWillEnterForegroundNotification);
    state_ = UIApplicationState::Inactive;
    becomeActive();
}

double UIApplication::backgroundTimeRemaining() const {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    {
        std::lock_guard lock(backgroundMutex_);
        deadline = backgroundDeadline_;
    }
    // With no deadline (in front), the time left is the largest double, so tasks can always begin.
    if (!deadline) return std::numeric_limits<double>::max();
    const std::chrono::duration<double> left = *deadline - DispatchClock::now();
    return std::max(0.0, left.count());
}

void UIApplication::scheduleBackgroundExpiry() {
    // The new generation is captured; a later enterForeground, enterBackground or reset bumps the
    // counter and turns this block into a no-op.
    const auto generation = ++backgroundGeneration_;
    dispatch_after(backgroundTimeRemaining(), dispatch_get_main_queue(), [generation] {
        auto& application = sharedApplication();
        if (application.backgroundGeneration_ == generation) application.expireBackgroundTasks();
    });
}

void UIApplication::expireBackgroundTasks() {
    // A handler may end its own task or others; each task still running hears its handler once.
    // The handlers run without the lock: they end tasks, and may wait for a thread that is beginning one.
    std::vector<UIBackgroundTaskIdentifier> running;
    {
        std::lock_guard lock(backgroundMutex_);
        // Identifiers are taken first; each one is looked up again below because an earlier
        // handler may have ended it.
        for (const auto& [identifier, handler] : backgroundTasks_) running.push_back(identifier);
    }
    for (auto identifier : running) {
        std::function<void()> handler;
        {
            std::lock_guard lock(backgroundMutex_);
            auto task = backgroundTasks_.find(identifier);
            if (task == backgroundTasks_.end()) continue;
            handler = task->second;
        }
        if (handler) handler();
    }
    std::lock_guard lock(backgroundMutex_);
    for (const auto& [identifier, handler] : backgroundTasks_) {
        // Tasks still registered after every handler has run are logged one by one and then
        // dropped together.
        platform_log::error("Background task " + std::to_string(identifier) +
                            " was not ended before its time ran out; the system ends it");
    }
    backgroundTasks_.clear();
}

void UIApplication::receiveLocalNotification(const UILocalNotification& notification) {
    if (delegate_) delegate_->applicationDidReceiveLocalNotification(*this, notification);
}

void UIApplication::terminate() {
    if (delegate_) delegate_->applicationWillTerminate(*this);
    post(UIApplicationWillTerminateNotification);
    RunLoop::main().stop();
}

void UIApplication::presentLocalNotificationNow(const UILocalNotification& notification) {
    presentedNotifications_.push_back(notification);
    // A badge of 0 in the notification leaves the current badge as it was.
    if (notification.applicationIconBadgeNumber != 0) applicationIconBadgeNumber_ = notification.applicationIconBadgeNumber;
}

bool UIApplication::canOpenURL(const NSURL& url) const {
    auto listed = NSUserDefaults::standardUserDefaults()->objectForKey(kOpenableURLSchemesKey);
    // Allowed schemes come from the user defaults under kOpenableURLSchemesKey and must match
    // exactly, case included. An empty scheme or a missing list gives false.
    if (!listed || !listed->isArray() || url.scheme().empty()) return false;
    for (const auto& scheme : listed->asArray()) {
        if (scheme.isString() && scheme.asString() == url.scheme()) return true;
    }
    return false;
}

std::vector<std::string> UIApplication::registeredURLSchemes() {
    std::vector<std::string> schemes;
    const Value types = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleURLTypes");
    if (!types.isArray()) return schemes;
    for (const auto& type : types.asArray()) {
        if (!type.isDictionary()) continue;
        const Value& names = type["CFBundleURLSchemes"];
        if (!names.isArray()) continue;
        for (const auto& name : names.asArray()) {
            if (!name.isString()) continue;
            std::string scheme = name.asString();
            bool complete = true;
            // Each "$(NAME)" is replaced by the user default NAME. "app-$(SUFFIX)" with SUFFIX
            // "beta" becomes "app-beta". A missing ")" or an empty or absent value drops the
            // scheme.
            for (auto open = scheme.find("$("); open != std::string::npos; open = scheme.find("$(", open)) {
                const auto close = scheme.find(')', open);
                if (close == std::string::npos) {
                    complete = false;
                    break;
                }
                const auto value = NSUserDefaults::standardUserDefaults()->stringForKey(scheme.substr(open + 2, close - open - 2));
                if (!value || value->empty()) {
                    complete = false;
                    break;
                }
                scheme.replace(open, close - open + 1, *value);
                // Moving past the inserted value keeps a value that contains "$(" from being
                // expanded again.
                open += value->size();
            }
            // A scheme is a letter and then letters, digits, "+", "-" or "."; a setting that makes
            // anything else of it registers nothing.
            const bool wellFormed = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                                    scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
                                        std::string::npos;
            if (complete && wellFormed) schemes.push_back(scheme);
        }
    }
    return schemes;
}

bool UIApplication::isURLSchemeRegistered(const std::string& scheme) {
    if (scheme.empty()) return false;
    for (const auto& registered : registeredURLSchemes())
        if (strcasecmp(registered.c_str(), scheme.c_str()) == 0) return true;
    return false;
}

bool UIApplication::openURL(const NSURL& url) {
    // Every URL is recorded, including those that end up refused.
    openedURLs_.push_back(url);
    if (isURLSchemeRegistered(url.scheme())) {
        const std::string source = [] {
            const Value identifier = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleIdentifier");
            return identifier.isString() ? identifier.asString() : std::string();
        }();
        // The app's own scheme goes back to its own delegate, with its bundle identifier as the
        // source. The answer is true whatever the delegate later says.
        dispatch_async(dispatch_get_main_queue(), [url, source] { sharedApplication().openURLFromApplication(url, source); });
        return true;
    }
    if (!canOpenURL(url)) return false;
    std::error_code ec;
    const auto folder = DataRoot::path() / "Outbox";
    // An error here is not checked; createUniqueFile reports the failure if the folder is missing.
    std::filesystem::create_directories(folder, ec);
    // A file of its own for every URL, kept across runs: "<scheme>.url", then "<scheme> 2.url"…
    const std::string text = url.absoluteString();
    // An empty string means the write worked; otherwise the errno text is the reason.
    auto writeText = [&text](int fd) -> std::string { return SafeFile::writeAll(fd, text) ? std::string() : std::strerror(errno); };
    std::string reason;
    const auto file = UIHandOffProgram::createUniqueFile(folder, url.scheme() + ".url", writeText, &reason);
    if (!file) {
        platform_log::error("The URL could not be handed over: " + reason);
        return false;
    }
    std::cout << "URL of " << text.size() << " characters written to " << file->string() << std::endl;
    return true;
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    // In the background after the deadline the task is refused with UIBackgroundTaskInvalid; in
    // front it is always accepted.
    if (backgroundTimeRemaining() <= 0) return UIBackgroundTaskInvalid;
    std::lock_guard lock(backgroundMutex_);
    // reset does not restart this counter, so identifiers are not reused.
    const auto identifier = nextBackgroundTask_++;
    backgroundTasks_[identifier] = std::move(handler);
    return identifier;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
    std::lock_guard lock(backgroundMutex_);
    // Ending a task a second time, or one that was never begun, is counted and logged.
    if (backgroundTasks_.erase(identifier) > 0) return;
    ++invalidBackgroundTaskEnds_;
    platform_log::error("Can't end background task " + std::to_string(identifier) +
                        ": no such task is running (it was ended already, or never begun)");
}

std::size_t UIApplication::backgroundTaskCount() const {
    std::lock_guard lock(backgroundMutex_);
    return backgroundTasks_.size();
}

std::size_t UIApplication::invalidBackgroundTaskEndCount() const {
    std::lock_guard lock(backgroundMutex_);
    return invalidBackgroundTaskEnds_;
}

// Returns the shared application to its starting settings between tests; bumping the generation
// cancels any queued expiry.
void UIApplication::reset() {
    delegate_.reset();
    state_ = UIApplicationState::Inactive;
    presentedNotifications_.clear();
    openedURLs_.clear();
    {
        std::lock_guard lock(backgroundMutex_);
        backgroundTasks_.clear();
        invalidBackgroundTaskEnds_ = 0;
        backgroundDeadline_.reset();
    }
    applicationIconBadgeNumber_ = 0;
    backgroundTaskAllowance_ = 180;
    ++backgroundGeneration_;
    networkActivityIndicatorVisible_ = false;
    statusBarHidden_ = false;
    statusBarStyle_ = UIStatusBarStyle::Default;
    viewControllerBasedStatusBar_ = true;
}

// Ignores argc and argv. Returns 1 when no delegate class has that name; otherwise launches, runs
// the main loop until terminate stops it, and returns 0.
int UIApplicationMain(int, char**, std::string_view delegateClassName, const UIApplicationLaunchOptions& launchOptions) {
    auto delegate = ClassRegistry<UIApplicationDelegate>::shared().create(delegateClassName);
    if (!delegate) {
        std::cerr << "no application delegate class named " << delegateClassName << std::endl;
        return 1;
    }
    auto& application = UIApplication::sharedApplication();
    application.setDelegate(delegate);
    application.launchWithOptions(launchOptions);
    RunLoop::main().run();
    return 0;
}
