#include "UIKit/UIApplication.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <system_error>

#include "CoreGraphics/PlatformLog.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/ClassRegistry.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPathUtilities.h"
#include "UIKit/UIWindow.h"

namespace fs = std::filesystem;

UIApplication& UIApplication::sharedApplication() {
    static UIApplication application;
    return application;
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const { return UIWindow::keyWindow(); }

bool UIApplication::launchWithOptions(const UIApplicationLaunchOptions& options) {
    bool answer = true;
    state_ = UIApplicationState::Inactive;
    if (delegate_) answer = delegate_->applicationDidFinishLaunchingWithOptions(*this, options);
    post(UIApplicationDidFinishLaunchingNotification);
    becomeActive();

    auto url = options.find(UIApplicationLaunchOptionsURLKey);
    if (answer && url != options.end()) {
        if (const auto* launchURL = std::any_cast<NSURL>(&url->second)) {
            std::string source;
            auto from = options.find(UIApplicationLaunchOptionsSourceApplicationKey);
            if (from != options.end()) {
                if (const auto* name = std::any_cast<std::string>(&from->second)) source = *name;
            }
            dispatch_async(dispatch_get_main_queue(),
                           [launchURL = *launchURL, source] { sharedApplication().openURLFromApplication(launchURL, source); });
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
    return openURLFromApplication(NSURL::fileURLWithPath(*copy), sourceApplication);
}

fs::path UIApplication::inboxDirectory() {
    auto inbox = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).front() / "Inbox";
    std::error_code ec;
    fs::create_directories(inbox, ec);
    return inbox;
}

std::optional<fs::path> UIApplication::copyFileIntoInbox(const fs::path& file, std::string* error) {
    auto fail = [error](std::string why) -> std::optional<fs::path> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    std::error_code ec;
    // What a link points to is what the other application hands over; anything but a regular file
    // (a folder, a device, a pipe) is not a document.
    if (!fs::is_regular_file(fs::status(file, ec))) return fail("not a regular file: " + file.string());
    const auto name = file.filename();
    if (name.empty() || name == "." || name == "..") return fail("no file name: " + file.string());

    const auto inbox = inboxDirectory();
    const auto stem = name.stem().string();
    const auto extension = name.extension().string();
    for (int n = 0; n < 10000; ++n) {
        const auto target = inbox / (n == 0 ? name.string() : stem + "-" + std::to_string(n) + extension);
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        // Never overwrites: a name taken meanwhile makes the copy fail, and the next name is tried.
        if (fs::copy_file(file, target, fs::copy_options::none, ec)) return target;
        if (ec == std::errc::file_exists) continue;
        return fail("cannot copy " + file.string() + ": " + ec.message());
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

void UIApplication::post(std::string_view notification) {
    NSNotificationCenter::defaultCenter().postNotificationNameObject(std::string(notification), this);
}

void UIApplication::resignActive() {
    if (state_ != UIApplicationState::Active) return;
    if (delegate_) delegate_->applicationWillResignActive(*this);
    post(UIApplicationWillResignActiveNotification);
    state_ = UIApplicationState::Inactive;
}

void UIApplication::becomeActive() {
    if (state_ != UIApplicationState::Inactive) return;
    state_ = UIApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
    post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::enterBackground() {
    if (state_ == UIApplicationState::Background) return;
    resignActive();
    state_ = UIApplicationState::Background;
    backgroundDeadline_ = DispatchClock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     std::chrono::duration<double>(std::max(0.0, backgroundTaskAllowance_)));
    scheduleBackgroundExpiry();
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
    post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::enterForeground() {
    if (state_ != UIApplicationState::Background) return;
    // Back in front, the background time no longer runs.
    backgroundDeadline_.reset();
    ++backgroundGeneration_;
    if (delegate_) delegate_->applicationWillEnterForeground(*this);
    post(UIApplicationWillEnterForegroundNotification);
    state_ = UIApplicationState::Inactive;
    becomeActive();
}

double UIApplication::backgroundTimeRemaining() const {
    if (!backgroundDeadline_) return std::numeric_limits<double>::max();
    const std::chrono::duration<double> left = *backgroundDeadline_ - DispatchClock::now();
    return std::max(0.0, left.count());
}

void UIApplication::scheduleBackgroundExpiry() {
    const auto generation = ++backgroundGeneration_;
    dispatch_after(backgroundTimeRemaining(), dispatch_get_main_queue(), [generation] {
        auto& application = sharedApplication();
        if (application.backgroundGeneration_ == generation) application.expireBackgroundTasks();
    });
}

void UIApplication::expireBackgroundTasks() {
    // A handler may end its own task or others; each task still running hears its handler once.
    std::vector<UIBackgroundTaskIdentifier> running;
    for (const auto& [identifier, handler] : backgroundTasks_) running.push_back(identifier);
    for (auto identifier : running) {
        auto task = backgroundTasks_.find(identifier);
        if (task == backgroundTasks_.end()) continue;
        auto handler = task->second;
        if (handler) handler();
    }
    for (const auto& [identifier, handler] : backgroundTasks_) {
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
}

bool UIApplication::openURL(const NSURL& url) {
    openedURLs_.push_back(url);
    return false;
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    if (backgroundDeadline_ && backgroundTimeRemaining() <= 0) return UIBackgroundTaskInvalid;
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
    backgroundTaskAllowance_ = 180;
    backgroundDeadline_.reset();
    ++backgroundGeneration_;
    networkActivityIndicatorVisible_ = false;
    statusBarHidden_ = false;
    statusBarStyle_ = UIStatusBarStyle::Default;
    viewControllerBasedStatusBar_ = true;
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
