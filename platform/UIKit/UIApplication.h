#pragma once
// The application object: one per process, with its delegate. It launches the app, hands over the
// URLs and files that other applications open, tells the delegate about the app's life
// (background, foreground, termination, local notifications) and keeps the background tasks.
//
// There is no system here to hand files over: whoever stands in for the other application calls
// openFileFromApplication. As on the phone, a handed-over file is first copied into the app's own
// inbox (Documents/Inbox); the app is given the copy's URL, and only ever touches that copy.
//
// Everything here runs on the main thread.

#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSURL.h"
#include "Foundation/Value.h"
#include "UIKit/UIInterfaceOrientation.h"
#include "UIKit/UIViewController.h"

class UIApplication;
class UIWindow;
class UIViewController;

// The launch options: what the app was started for.
using UIApplicationLaunchOptions = std::map<std::string, std::any, std::less<>>;
// An NSURL: the app was started to open it.
inline constexpr std::string_view UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
// A std::string: the application that asked.
inline constexpr std::string_view UIApplicationLaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";

// The platform's numbers.
enum class UIApplicationState : int { Active = 0, Inactive, Background };

// Posted (sender: the application) after the delegate has heard the same news.
inline constexpr std::string_view UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr std::string_view UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr std::string_view UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr std::string_view UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr std::string_view UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

using UIBackgroundTaskIdentifier = unsigned long;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

// A message the system shows for the app when it is not in front.
struct UILocalNotification {
    std::string alertBody;
    std::string alertAction;
    Value::Dictionary userInfo;
    // Whether the alert offers to open the app.
    bool hasAction = true;
    // Shown as the app's icon badge when presented; 0 leaves the badge as it is.
    long applicationIconBadgeNumber = 0;
};

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunchingWithOptions(UIApplication&, const UIApplicationLaunchOptions&) { return true; }
    virtual bool applicationOpenURLSourceApplicationAnnotation(UIApplication&, const NSURL&, const std::string&,
                                                               const std::any&) {
        return false;
    }
    virtual void applicationDidBecomeActive(UIApplication&) {}
    virtual void applicationWillResignActive(UIApplication&) {}
    virtual void applicationDidEnterBackground(UIApplication&) {}
    virtual void applicationWillEnterForeground(UIApplication&) {}
    virtual void applicationWillTerminate(UIApplication&) {}
    virtual void applicationDidReceiveMemoryWarning(UIApplication&) {}
    virtual void applicationDidReceiveLocalNotification(UIApplication&, const UILocalNotification&) {}
};

class UIApplication {
public:
    static UIApplication& sharedApplication();

    // The application holds its delegate for the life of the process.
    std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    UIApplicationState applicationState() const { return state_; }
    std::shared_ptr<UIWindow> keyWindow() const;

    // Tells the delegate the app has launched and becomes active; when the options carry a URL, it
    // is delivered afterwards (on the main queue) through the delegate's open-URL call, as the
    // platform does. Returns the delegate's answer.
    bool launchWithOptions(const UIApplicationLaunchOptions& options);

    // Another application opens the URL: the delegate's answer.
    bool openURLFromApplication(const NSURL& url, const std::string& sourceApplication = {}, const std::any& annotation = {});

    // Another application hands the file over: only a regular file is accepted; it is copied into
    // the inbox and the copy's URL is opened. No value (and the reason in `error`) when the file is
    // refused or cannot be copied; else the delegate's answer. A copy the delegate answers NO for is
    // removed again.
    std::optional<bool> openFileFromApplication(const std::filesystem::path& file, const std::string& sourceApplication,
                                                std::string* error = nullptr);
    // The copy of a handed-over file in the inbox (the same name, or "name-N.ext" when taken; a name
    // too long for the folder is shortened). A file larger than inboxSizeLimit() is refused before
    // anything is copied; a copy that fails leaves nothing behind.
    static std::optional<std::filesystem::path> copyFileIntoInbox(const std::filesystem::path& file,
                                                                  std::string* error = nullptr);
    // The same into another folder of the app's (made when missing), as the system's pickers import.
    static std::optional<std::filesystem::path> copyFileIntoFolder(const std::filesystem::path& file,
                                                                   const std::filesystem::path& folder,
                                                                   std::string* error = nullptr);
    // Removes the app's copy behind a URL once it is no longer wanted: a handed-over file in the
    // inbox, or a file a picker imported into <tmp>/Inbox. Anything elsewhere is left alone.
    static void discardInboxCopy(const NSURL& url);
    // Whether the URL names such a copy: a regular file directly in the inbox or in <tmp>/Inbox.
    static bool isAppFileCopy(const NSURL& url);
    // The largest handed-over file taken, in bytes (512 MB unless set).
    static std::uint64_t inboxSizeLimit();
    static void setInboxSizeLimit(std::uint64_t bytes);
    // <Documents>/Inbox, made when missing.
    static std::filesystem::path inboxDirectory();
    // True for a regular file that lies directly in the inbox (no link, no way out by "..").
    static bool isFileInInbox(const std::filesystem::path& file);

    // The app's life, as the system moves it. Active and background are passed through the
    // inactive state, as on the platform: an app that leaves hears "will resign active" (still
    // active), then "did enter background"; one that comes back hears "will enter foreground" (still
    // in the background), then "did become active". resignActive / becomeActive stand for an
    // interruption (a call, a system alert) that leaves the app in front but inactive.
    void resignActive();
    void becomeActive();
    void enterBackground();
    void enterForeground();
    void receiveLocalNotification(const UILocalNotification& notification);
    // The system is short of memory: the delegate hears it, then the notification is posted, so
    // that caches give back what can be made again.
    void receiveMemoryWarning();
    // The delegate hears of it, then the main run loop stops.
    void terminate();

    // Local notifications the app asked the system to show. One with a badge number sets the app's
    // icon badge to it.
    void presentLocalNotificationNow(const UILocalNotification& notification);
    const std::vector<UILocalNotification>& presentedLocalNotifications() const { return presentedNotifications_; }

    // The number on the app's icon; 0 shows none.
    long applicationIconBadgeNumber() const { return applicationIconBadgeNumber_; }
    void setApplicationIconBadgeNumber(long number) { applicationIconBadgeNumber_ = number; }

    // URLs the app asked the system to open in other applications. Only the schemes listed in the
    // user defaults' "OpenableURLSchemes" (an array of names) count as installed: opening such a URL
    // writes it into the data root's Outbox folder and prints its length.
    static constexpr const char* kOpenableURLSchemesKey = "OpenableURLSchemes";
    // A URL of a scheme this app registers goes to this app's delegate instead, later on the main
    // queue, as from another application (this app's bundle identifier as the source); the answer
    // is then true.
    bool openURL(const NSURL& url);
    bool canOpenURL(const NSURL& url) const;
    // The schemes of Info.plist's CFBundleURLTypes. "$(Name)" in a scheme stands for the user
    // defaults' string Name (a deployment's key: "db-$(DropboxAppKey)"); a scheme whose setting is
    // empty is left out.
    static std::vector<std::string> registeredURLSchemes();
    static bool isURLSchemeRegistered(const std::string& scheme);
    const std::vector<NSURL>& openedURLs() const { return openedURLs_; }

    // Background tasks: the app asks for time to finish work. The time runs only in the background:
    // from entering it, the app has backgroundTaskAllowance seconds on the dispatch clock; when
    // they are up, each task not yet ended hears its expiration handler (on the main queue), and
    // the tasks that are still not ended are ended with a warning (the platform would end the
    // process). Coming back to the foreground stops the time. No time left: begin answers
    // UIBackgroundTaskInvalid. Unlike the rest of the application object, begin and end may be called
    // from any thread, as on the platform; the handlers run on the main queue.
    UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    // Ending a task that is not running (ended already, or never begun) is the caller's fault: the
    // platform warns and counts it.
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
    std::size_t backgroundTaskCount() const;
    std::size_t invalidBackgroundTaskEndCount() const;
    // Seconds left in the background; in the foreground, the largest double (no limit).
    double backgroundTimeRemaining() const;
    // A setting. Default: 180 s, as the platform grants.
    double backgroundTaskAllowance() const { return backgroundTaskAllowance_; }
    void setBackgroundTaskAllowance(double seconds) { backgroundTaskAllowance_ = seconds; }

    // The status bar. With controller-based appearance (the platform's default) the top
    // controller decides: the highest visible window's root, or the controller presented over it
    // full screen (or capturing the status bar appearance), then its childViewControllerForStatusBar…
    // as long as they answer one. Without it, the application's own setters decide.
    bool isStatusBarHidden() const;
    UIStatusBarStyle statusBarStyle() const;
    void setStatusBarHiddenWithAnimation(bool hidden, UIStatusBarAnimation animation = UIStatusBarAnimation::None);
    void setStatusBarStyleAnimated(UIStatusBarStyle style, bool animated = false);
    bool viewControllerBasedStatusBarAppearance() const { return viewControllerBasedStatusBar_; }
    void setViewControllerBasedStatusBarAppearance(bool based) { viewControllerBasedStatusBar_ = based; }
    // The controllers that decide the status bar now (none without a visible window).
    static std::shared_ptr<UIViewController> statusBarHiddenController();
    static std::shared_ptr<UIViewController> statusBarStyleController();
    // The interface orientation (the screen's).
    UIInterfaceOrientation statusBarOrientation() const;

    bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible_; }
    void setNetworkActivityIndicatorVisible(bool visible) { networkActivityIndicatorVisible_ = visible; }

    // A fresh application without delegate (tests).
    void reset();

private:
    static std::optional<std::filesystem::path> copyFileInto(const std::filesystem::path& file, const std::filesystem::path& folder,
                                                             const std::string& folderName, std::string* error);

    UIApplication() = default;

    std::shared_ptr<UIApplicationDelegate> delegate_;
    UIApplicationState state_ = UIApplicationState::Inactive;
    std::vector<UILocalNotification> presentedNotifications_;
    std::vector<NSURL> openedURLs_;
    // Guards the background tasks and the deadline, which other threads read through begin and end.
    mutable std::mutex backgroundMutex_;
    std::map<UIBackgroundTaskIdentifier, std::function<void()>> backgroundTasks_;
    UIBackgroundTaskIdentifier nextBackgroundTask_ = 1;
    std::size_t invalidBackgroundTaskEnds_ = 0;
    double backgroundTaskAllowance_ = 180;
    std::optional<std::chrono::steady_clock::time_point> backgroundDeadline_;
    long applicationIconBadgeNumber_ = 0;
    // Bumped whenever a pending expiry no longer counts (foreground, reset).
    unsigned long backgroundGeneration_ = 0;
    bool networkActivityIndicatorVisible_ = false;
    bool statusBarHidden_ = false;
    UIStatusBarStyle statusBarStyle_ = UIStatusBarStyle::Default;
    bool viewControllerBasedStatusBar_ = true;

    void post(std::string_view notification);
    static std::shared_ptr<UIViewController> topStatusBarController();
    void scheduleBackgroundExpiry();
    void expireBackgroundTasks();
};

// The process entry: makes the delegate of the class registered under that name
// (ClassRegistry<UIApplicationDelegate>), launches with the options and runs the main run loop
// until the app terminates. No system hands launch options over here: the process entry passes
// them. Returns 0, or 1 when no delegate class has that name.
int UIApplicationMain(int argc, char** argv, std::string_view delegateClassName,
                      const UIApplicationLaunchOptions& launchOptions = {});
