#include "UIKit/UIApplication.h"

#include <iostream>
#include <system_error>

#include "Dispatch/Dispatch.h"
#include "Foundation/ClassRegistry.h"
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
    if (delegate_) answer = delegate_->applicationDidFinishLaunchingWithOptions(*this, options);
    state_ = UIApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);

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
