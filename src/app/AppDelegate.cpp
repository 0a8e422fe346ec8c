/*
 * Brings the app up and routes what other apps open to the right place. Launch records the launch
 * time and any handed file, builds the window, starts crash reporting and logging, opens the
 * store, builds the reveal container over the menu, then queues four background sweeps that use
 * the launch time to tell this run's files from earlier runs'. Opened URLs are sorted by kind and
 * go to the cloud link, the import queue or the document list. Every outside effect goes through
 * the services object, so a test can put recording services in its place. A shared pointer must
 * own the delegate, because the screen-kit hooks take a weak reference to it.
 */
#include "app/AppDelegate.h"

#include "CoreGraphics/CGImageBufferAllocator.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/ClassRegistry.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScreen.h"
#include "import/NSURL+AppDelegate.h"
#include "documents/FVFrontViewController.h"
#include "documents/FVNavigationController.h"
#include "documents/FVSplitViewController.h"
#include "documents/MainDocumentListController.h"
#include "plugins/dropbox/DropboxAccountLink.h"
#include "store/FVImageCache.h"
#include "ui/TQNotificationCenter.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIViewController+FV.h"

AppDelegate::AppDelegate() : AppDelegate(std::make_shared<AppDelegateServices>()) {}

AppDelegate::AppDelegate(std::shared_ptr<AppDelegateServices> services) : services_(std::move(services)) {}

std::shared_ptr<AppDelegate> AppDelegate::sharedDelegate() {
    return std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication().delegate());
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication&, const UIApplicationLaunchOptions& options) {
    // Taken first because initUI hands it to the sweeps: any file written after this moment is
    // newer than the cut-off and survives them.
    launchTime_ = std::chrono::system_clock::now();
    // The handed-over file was copied into the inbox just before the launch: the sweep of what
    // earlier runs left there must not take it.
    if (auto url = options.find(UIApplicationLaunchOptionsURLKey); url != options.end()) {
        const auto* launchURL = std::any_cast<NSURL>(&url->second);
        // The pointer form of any_cast gives null when the value is not an NSURL, so another type
        // is skipped instead of throwing. Only a file URL names an inbox copy that must be kept.
        if (launchURL && launchURL->isFileURL()) launchFile_ = launchURL->filePath();
    }
    window_ = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    window_->setTintColor(UIColor::orangeColor());
    window_->setBackgroundColor(UIColor::whiteColor());
    // Installed before initUI so the hooks exist when the screens are built. Until initUI sets
    // revealController_, the reveal hook hands back null.
    installScreenKitHooks();

    services_->crashReporterStartWithAPIKey(services_->crashReportAPIKey());
    services_->crashReporterSetUserIdentifier(services_->debugID());

    // The sinks are added before the store opens, so every message logged from here on reaches all
    // four of them.
    setupLoggers();
    services_->openDocumentStore();
    initUI();
    window_->makeKeyAndVisible();
    // Runs after openDocumentStore, because it reads the outcome of that call.
    alertWhenTheStoreIsNotOpen();
    setupNotificationCenter();

    services_->analyticsSetSecureTransportEnabled(true);
    services_->analyticsStartSession(services_->analyticsAPIKey());

    // The URL itself arrives afterwards through the open-URL call.
    auto url = options.find(UIApplicationLaunchOptionsURLKey);
    if (url == options.end()) return true;
    const auto* launchURL = std::any_cast<NSURL>(&url->second);
    // No launch URL gives true. A URL that is present but is not an NSURL, or cannot be handled,
    // gives false.
    return launchURL && NSURLAppDelegate::canHandleURL(*launchURL);
}

void AppDelegate::installScreenKitHooks() {
    // shared_from_this throws std::bad_weak_ptr unless a shared pointer owns the delegate, and
    // registerClass creates it with make_shared. The hooks hold it weakly, so the static hooks do
    // not keep it alive.
    std::weak_ptr<AppDelegate> weakSelf = shared_from_this();
    UIViewControllerFV::revealControllerProvider = [weakSelf]() -> std::shared_ptr<UIViewController> {
        auto self = weakSelf.lock();
        return self ? self->revealController_ : nullptr;
    };
    UIViewControllerFV::applicationWindowProvider = [weakSelf]() -> std::shared_ptr<UIWindow> {
        auto self = weakSelf.lock();
        return self ? self->window_ : nullptr;
    };
    // Toggles only when the candidate is a reveal container. False tells the caller that nothing
    // was done.
    UIViewControllerFV::revealToggleHandler = [](UIViewController& candidate) {
        auto* reveal = dynamic_cast<RevealViewController*>(&candidate);
        if (!reveal) return false;
        reveal->toggleLeftViewAnimated(true);
        return true;
    };
}

void AppDelegate::alertWhenTheStoreIsNotOpen() {
    const auto problem = services_->documentStoreProblem();
    if (!problem) return;
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("The document store could not be opened"),
                                      *problem + "\n" + NSLocalizedString("The store file is left as it is."));
}

void AppDelegate::setupLoggers() {
    services_->addLogSink(services_->crashReportLogSink());
    services_->addLogSink(services_->systemLogSink());
    services_->addLogSink(services_->consoleLogSink());
    services_->addLogSink(services_->fileLogSink());
}

void AppDelegate::initUI() {
    services_->ratingPromptAppLaunched(true);

    menuViewController_ = std::make_shared<MenuViewController>();
    auto menuNavigation = UINavigationController::initWithRootViewController(menuViewController_);

    std::shared_ptr<UIViewController> front;
    // The phone gets a navigation stack. Every other idiom, the pad among them, gets the split
    // view.
    if (UI_USER_INTERFACE_IDIOM() != UIUserInterfaceIdiom::Phone) {
        front = FVSplitViewController::splitViewControllerWithDocumentListController();
    } else {
        front = FVNavigationController::navigationControllerWithDocumentListController();
    }

    revealController_ = std::make_shared<FVRevealViewController>(front, menuNavigation);
    revealController_->setDelegate(std::static_pointer_cast<RevealViewControllerDelegate>(menuViewController_));
    window_->setRootViewController(revealController_);

    // Runs synchronously on the launch thread, before any of the background sweeps below is
    // queued.
    services_->markAllRunningExportsAsFailed();

    // The blocks capture the services pointer, not the delegate, so they keep the services alive
    // by themselves. The four run on the background queue with no order among them.
    auto services = services_;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND), [services] { services->emptyTemporaryDirectory(); });
    const auto launch = launchTime_;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND), [services] { services->sweepStoreLeftovers(); });
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND),
                   [services, launch] { services->sweepExportLeftovers(launch); });
    // The handed file was copied into the inbox before launchTime_ was taken, so age alone would
    // sweep it; keep, a copy of launchFile_, spares it.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND),
                   [services, launch, keep = launchFile_] { services->sweepInboxLeftovers(launch, keep); });
}

void AppDelegate::setupNotificationCenter() { notificationCenter_ = services_->createNotificationCenter(); }

bool AppDelegate::applicationOpenURLSourceApplicationAnnotation(UIApplication&, const NSURL& url, const std::string&,
                                                                const std::any&) {
    return handleOpenURL(url);
}

bool AppDelegate::handleOpenURL(const NSURL& url) {
    switch (NSURLAppDelegate::supportedURL(url)) {
    case NSURLAppDelegate::SupportedURLCloudSignIn: {
        auto link = services_->dropboxAccountLink();
        if (!link || !link->handleOpenURL(url)) return true;
        // Taking the URL is not enough: success is reported only once the account is actually
        // linked.
        if (link->isLinked()) {
            FVLogInfo("App linked successfully with Dropbox!");
            return true;
        }
        return false;
    }
    case NSURLAppDelegate::SupportedURLInApp:
        // In-app URLs are recognised, but this method answers false for them.
        return false;
    case NSURLAppDelegate::SupportedURLPDF:
        import(url);
        return true;
    case NSURLAppDelegate::SupportedURLImage:
        scanImageFile(url);
        return true;
    default:
        return false;
    }
}

void AppDelegate::import(const NSURL& url) {
    FVLogInfo("Import: {}", url.absoluteString());
    services_->analyticsLogEvent("IMPORT");
    services_->operationQueue()->addOperation(services_->fileImportOperationWithURL(url));
}

void AppDelegate::scanImageFile(const NSURL& url) {
    services_->analyticsLogEvent("SCAN_FROM_URL");
    FVLogInfo("Scan image file: {}", url.absoluteString());
    // Needs the window's root to be the reveal container; otherwise nothing is opened after the
    // analytics event.
    auto reveal = std::dynamic_pointer_cast<FVRevealViewController>(window_ ? window_->rootViewController() : nullptr);
    if (!reveal) return;
    auto front = reveal->frontViewController();
    auto container = std::dynamic_pointer_cast<FVFrontViewController>(front);
    // The menu may have put another kind of screen at the root: the list comes back to take the file.
    auto list = container ? container->restoredDocumentListController() : nullptr;
    // Setting the same front again and showing it brings the front container forward. The image
    // opens in the completion, after that is done.
    reveal->setFrontViewController(front);
    reveal->showFrontViewControllerAnimated(true, [list, url] {
        if (list) list->openImageURL(url);
        else FVLogWarn("No document list to open the image in: {}", url.absoluteString());
    });
}

void AppDelegate::applicationWillTerminate(UIApplication&) { services_->documentManagerWillTerminate(); }

void AppDelegate::applicationWillEnterForeground(UIApplication&) { services_->ratingPromptAppEnteredForeground(true); }

namespace {

// Memory that is only kept to make the next scan or scroll faster: reused picture buffers and
// decoded thumbnails. All of it is made again when needed.
void releaseRebuildableMemory() {
    CGImageBufferAllocator::releaseUnusedBuffers();
    FVImageCache::emptyMemoryCache();
}

}  // namespace

// Entering the background and a memory warning both free the same rebuildable memory.
void AppDelegate::applicationDidEnterBackground(UIApplication&) { releaseRebuildableMemory(); }

void AppDelegate::applicationDidReceiveMemoryWarning(UIApplication&) { releaseRebuildableMemory(); }

void AppDelegate::applicationDidReceiveLocalNotification(UIApplication&, const UILocalNotification&) {}

void AppDelegate::registerClass() {
    // Creating the delegate with make_shared is what lets installScreenKitHooks call
    // shared_from_this.
    ClassRegistry<UIApplicationDelegate>::shared().registerClass("AppDelegate", [] { return std::make_shared<AppDelegate>(); });
}
