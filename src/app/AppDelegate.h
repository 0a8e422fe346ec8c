#pragma once
// The application's delegate: brings the app up in a fixed order, answers the app's life and
// routes what other applications open.

#include <chrono>
#include <memory>

#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"
#include "app/AppDelegateServices.h"
#include "app/FVRevealViewController.h"
#include "menu/MenuViewController.h"

class TQNotificationCenter;

class AppDelegate : public UIApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate();
    explicit AppDelegate(std::shared_ptr<AppDelegateServices> services);

    // Registers the class under "AppDelegate", the name the process entry asks for.
    static void registerClass();
    // The application's delegate, when it is one of these.
    static std::shared_ptr<AppDelegate> sharedDelegate();

    std::shared_ptr<UIWindow> window() const { return window_; }
    void setWindow(std::shared_ptr<UIWindow> window) { window_ = std::move(window); }
    std::shared_ptr<FVRevealViewController> revealController() const { return revealController_; }
    void setRevealController(std::shared_ptr<FVRevealViewController> controller) { revealController_ = std::move(controller); }
    std::shared_ptr<MenuViewController> menuViewController() const { return menuViewController_; }
    void setMenuViewController(std::shared_ptr<MenuViewController> controller) { menuViewController_ = std::move(controller); }
    std::shared_ptr<TQNotificationCenter> notificationCenter() const { return notificationCenter_; }
    void setNotificationCenter(std::shared_ptr<TQNotificationCenter> center) { notificationCenter_ = std::move(center); }

    bool applicationDidFinishLaunchingWithOptions(UIApplication& application, const UIApplicationLaunchOptions& options) override;
    void initUI();
    void setupLoggers();
    void setupNotificationCenter();

    bool applicationOpenURLSourceApplicationAnnotation(UIApplication& application, const NSURL& url,
                                                       const std::string& sourceApplication, const std::any& annotation) override;
    bool handleOpenURL(const NSURL& url);
    void import(const NSURL& url);
    void scanImageFile(const NSURL& url);

    void applicationWillTerminate(UIApplication& application) override;
    void applicationWillEnterForeground(UIApplication& application) override;
    void applicationDidEnterBackground(UIApplication& application) override;
    void applicationDidReceiveMemoryWarning(UIApplication& application) override;
    void applicationDidReceiveLocalNotification(UIApplication& application, const UILocalNotification& notification) override;

    const std::shared_ptr<AppDelegateServices>& services() const { return services_; }

private:
    // The screens reach the root container and the window through the screen kit.
    void installScreenKitHooks();
    // Tells the user when the store could not be opened, instead of an empty list that looks fine.
    void alertWhenTheStoreIsNotOpen();

    std::shared_ptr<AppDelegateServices> services_;
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<FVRevealViewController> revealController_;
    std::shared_ptr<MenuViewController> menuViewController_;
    std::shared_ptr<TQNotificationCenter> notificationCenter_;
    // Files of the data root older than this are not being written by this process.
    std::chrono::system_clock::time_point launchTime_;
    // The file the launch was handed, if any.
    std::optional<std::filesystem::path> launchFile_;
};
