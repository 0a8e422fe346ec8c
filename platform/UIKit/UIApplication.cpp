#include "UIKit/UIApplication.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "Dispatch/Dispatch.h"
#include "Foundation/ClassRegistry.h"
#include "Foundation/NSPathUtilities.h"
#include "UIKit/UIWindow.h"

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> inboxLimit{512ull * 1024 * 1024};

// Closes on every way out.
struct FileDescriptor {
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
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

// The n-th name tried for a file in the inbox, shortened to what one folder entry can hold.
std::string inboxName(const fs::path& name, int n) {
    std::string stem = name.stem().string();
    std::string extension = name.extension().string();
    // An "extension" this long is part of the name, not a type.
    if (extension.size() > 32) {
        stem = name.string();
        extension.clear();
    }
    const std::string suffix = n == 0 ? std::string() : "-" + std::to_string(n);
    const std::size_t room = NAME_MAX - suffix.size() - extension.size();
    return cutUTF8(stem, room) + suffix + extension;
}

// Copies everything from `source` to `target`, up to `limit` bytes; the system's reason on failure.
std::optional<std::string> copyBytes(int source, int target, std::uint64_t limit) {
    char buffer[1 << 16];
    std::uint64_t copied = 0;
    for (;;) {
        ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string("cannot read it: ") + std::strerror(errno);
        if (n == 0) break;
        copied += static_cast<std::uint64_t>(n);
        // The file may grow while it is copied.
        if (copied > limit) return "it grew beyond " + std::to_string(limit) + " bytes while being copied";
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(target, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return std::string(std::strerror(w < 0 ? errno : EIO));
            done += w;
        }
    }
    return std::nullopt;
}

}  // namespace

UIApplication& UIApplication::sharedApplication() {
    static UIApplication application;
    return application;
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const { return UIWindow::keyWindow(); }

bool UIApplication::launchWithOptions(const UIApplicationLaunchOptions& options) {
    bool answer = true;
    if (delegate_) answer = delegate_->applicationDidFinishLaunchingWithOptions(*this, options);
    state_ = UIApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);

    auto url = options.find(UIApplicationLaunchOptionsURLKey);
    if (!answer && url != options.end()) {
        if (const auto* refused = std::any_cast<NSURL>(&url->second)) discardInboxCopy(*refused);
    }
    if (answer && url != options.end()) {
        if (const auto* launchURL = std::any_cast<NSURL>(&url->second)) {
            std::string source;
            auto from = options.find(UIApplicationLaunchOptionsSourceApplicationKey);
            if (from != options.end()) {
                if (const auto* name = std::any_cast<std::string>(&from->second)) source = *name;
            }
            dispatch_async(dispatch_get_main_queue(),
                           [launchURL = *launchURL, source] {
                               if (!sharedApplication().openURLFromApplication(launchURL, source)) discardInboxCopy(launchURL);
                           });
        }
    }
    return answer;
}

bool UIApplication::openURLFromApplication(const NSURL& url, const std::string& sourceApplication, const std::any& annotation) {
    if (!delegate_) return false;
    return delegate_->applicationOpenURLSourceApplicationAnnotation(*this, url, sourceApplication, annotation);
}

std::optional<bool> UIApplication::openFileFromApplication(const fs::path& file, const std::string& sourceApplication,
                                                           std::string* error) {
    auto copy = copyFileIntoInbox(file, error);
    if (!copy) return std::nullopt;
    const auto url = NSURL::fileURLWithPath(*copy);
    const bool answer = openURLFromApplication(url, sourceApplication);
    // Nobody will take a copy that was not accepted: it would stay in the inbox for good.
    if (!answer) discardInboxCopy(url);
    return answer;
}

fs::path UIApplication::inboxDirectory() {
    auto inbox = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).front() / "Inbox";
    std::error_code ec;
    fs::create_directories(inbox, ec);
    return inbox;
}

std::uint64_t UIApplication::inboxSizeLimit() { return inboxLimit.load(); }

void UIApplication::setInboxSizeLimit(std::uint64_t bytes) { inboxLimit.store(bytes); }

void UIApplication::discardInboxCopy(const NSURL& url) {
    if (!url.isFileURL() || !isFileInInbox(url.filePath())) return;
    std::error_code ec;
    fs::remove(url.filePath(), ec);
}

std::optional<fs::path> UIApplication::copyFileIntoInbox(const fs::path& file, std::string* error) {
    auto fail = [error](std::string why) -> std::optional<fs::path> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    const auto name = file.filename();
    if (name.empty() || name == "." || name == "..") return fail("no file name: " + file.string());
    // What a link points to is what the other application hands over; anything but a regular file
    // (a folder, a device, a pipe) is not a document. Opening does not wait on a pipe.
    FileDescriptor source(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (source.fd < 0) {
        if (errno == ENOENT) return fail("no such file: " + file.string());
        return fail("cannot read " + file.string() + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail("not a regular file: " + file.string());
    const std::uint64_t limit = inboxSizeLimit();
    if (static_cast<std::uint64_t>(info.st_size) > limit)
        return fail("too large to take: " + file.string() + " has " + std::to_string(info.st_size) +
                    " bytes, more than the limit of " + std::to_string(limit));
    ::fcntl(source.fd, F_SETFL, ::fcntl(source.fd, F_GETFL) & ~O_NONBLOCK);

    const auto root = NSHomeDirectory();
    auto cannotCopy = [&](const std::string& why) {
        return fail("cannot copy " + file.string() + " into the inbox of the data root " + root.string() + ": " + why);
    };
    const auto inbox = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).front() / "Inbox";
    std::error_code ec;
    fs::create_directories(inbox, ec);
    if (ec) return cannotCopy(ec.message());

    for (int n = 0; n < 10000; ++n) {
        const auto target = inbox / inboxName(name, n);
        // Never overwrites, never follows a link: a name taken meanwhile makes the next one be tried.
        FileDescriptor copy(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (copy.fd < 0 && errno == EEXIST) continue;
        if (copy.fd < 0) return cannotCopy(std::strerror(errno));
        auto failure = copyBytes(source.fd, copy.fd, limit);
        if (!failure && ::close(std::exchange(copy.fd, -1)) != 0) failure = std::strerror(errno);
        if (!failure) return target;
        // A part of a file is no document: nothing of a failed copy stays.
        ::unlink(target.c_str());
        return cannotCopy(*failure);
    }
    return fail("no free name in the inbox for " + name.string());
}

bool UIApplication::isFileInInbox(const fs::path& file) {
    std::error_code ec;
    if (file.empty() || !fs::is_regular_file(fs::symlink_status(file, ec))) return false;
    const auto inbox = fs::weakly_canonical(inboxDirectory(), ec);
    if (ec) return false;
    const auto folder = fs::weakly_canonical(file.parent_path(), ec);
    return !ec && folder == inbox;
}

void UIApplication::enterBackground() {
    if (state_ == UIApplicationState::Background) return;
    if (delegate_) delegate_->applicationWillResignActive(*this);
    state_ = UIApplicationState::Background;
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
}

void UIApplication::enterForeground() {
    if (state_ != UIApplicationState::Background) return;
    if (delegate_) delegate_->applicationWillEnterForeground(*this);
    state_ = UIApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
}

void UIApplication::receiveLocalNotification(const UILocalNotification& notification) {
    if (delegate_) delegate_->applicationDidReceiveLocalNotification(*this, notification);
}

void UIApplication::terminate() {
    if (delegate_) delegate_->applicationWillTerminate(*this);
    RunLoop::main().stop();
}

void UIApplication::presentLocalNotificationNow(const UILocalNotification& notification) {
    presentedNotifications_.push_back(notification);
}

bool UIApplication::openURL(const NSURL& url) {
    openedURLs_.push_back(url);
    return false;
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    const auto identifier = nextBackgroundTask_++;
    backgroundTasks_[identifier] = std::move(handler);
    return identifier;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) { backgroundTasks_.erase(identifier); }

void UIApplication::reset() {
    delegate_.reset();
    state_ = UIApplicationState::Inactive;
    presentedNotifications_.clear();
    openedURLs_.clear();
    backgroundTasks_.clear();
    networkActivityIndicatorVisible_ = false;
}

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
