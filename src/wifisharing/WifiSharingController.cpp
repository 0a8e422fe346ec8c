/*
 * Runs the Wi-Fi sharing screen. Set-up builds an HTTP server whose file-sharing handler asks a
 * FileSource, which carries each question to the main queue and answers it from the controller's
 * name-to-document map. Turning the switch on lists the documents again and restarts the server on
 * the configured address; turning it off stops the server; either way the one-row table and its
 * footer text are reloaded. A PDF is written on its first request, into this screen's own
 * UUID-named folder, and requests that arrive meanwhile for the same name wait in pendingPdfs_ and
 * are answered together. cleanupWifiSharing, run by the destructor if not before, stops the
 * server, drops the state and removes the folder.
 */
#include "wifisharing/WifiSharingController.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "Bonjour/BonjourPublisher.h"
#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSSortDescriptor.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSUUID.h"
#include "Logging/Logging.h"
#include "Reachability/Reachability.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITableViewCell.h"
#include "export/PdfGenerator.h"
#include "store/DocumentManager.h"
#include "store/FileHelpers.h"
#include "store/Settings.h"
#include "store/StringFormat.h"
#include "ui/UIViewController+FV.h"

namespace {

// Means "listen on every interface"; it is also the fallback when the setting is unset or empty,
// and the one case in which hostAddress looks up an interface address instead of using the
// listening address.
constexpr const char* kAllInterfaces = "0.0.0.0";

// Read again on each call, so a changed setting takes effect the next time the switch is turned
// on.
std::string listenAddressSetting() {
    auto value = Settings::sharedSettings().stringForKey(kWifiSharingListenAddressSetting);
    return value && !value->empty() ? *value : kAllInterfaces;
}

// The folders of the screens alive in this process; anything else under the base was left by an
// earlier run. Screens live on the main thread, the lock is for a release elsewhere.
std::mutex& liveSharingFoldersMutex() {
    static std::mutex mutex;
    return mutex;
}
// Read and changed only with liveSharingFoldersMutex held, in setupWifiSharing and
// cleanupWifiSharing.
std::set<std::filesystem::path>& liveSharingFolders() {
    static std::set<std::filesystem::path> folders;
    return folders;
}

// Removes the folder with everything in it; failures are logged and never thrown, and a folder
// that is already gone is no error.
void removeSharingFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) FVLogError("Error while removing wifi sharing directory: {}", ec.message());
}

}  // namespace

// Carries the server's questions to the main thread; the connection waits meanwhile.
class WifiSharingController::FileSource : public HTTPFileListSource {
public:
    // Held weakly: the controller owns this source through fileSource_, so a strong reference back
    // would keep the screen alive in a cycle.
    explicit FileSource(std::weak_ptr<WifiSharingController> controller) : controller_(std::move(controller)) {}

    // A screen that is already gone answers with an empty list, so the waiting connection still
    // gets its reply.
    void fileNames(std::function<void(std::vector<std::string>)> reply) override {
        dispatch_async(dispatch_get_main_queue(), [controller = controller_, reply = std::move(reply)] {
            auto screen = controller.lock();
            reply(screen ? screen->fileList() : std::vector<std::string>());
        });
    }

    // A gone screen answers with no path; otherwise the reply goes to the controller, which may
    // hold it until a PDF has been written.
    void pathForFileName(const std::string& name, std::function<void(std::optional<std::string>)> reply) override {
        dispatch_async(dispatch_get_main_queue(), [controller = controller_, name, reply = std::move(reply)] {
            auto screen = controller.lock();
            if (!screen) {
                reply(std::nullopt);
                return;
            }
            screen->pathForFileName(name, reply);
        });
    }

private:
    std::weak_ptr<WifiSharingController> controller_;
};

WifiSharingController::WifiSharingController() = default;

// cleanedUp_ makes this a no-op when cleanup has already run.
WifiSharingController::~WifiSharingController() { cleanupWifiSharing(); }

// Screens must be owned by a shared pointer, because loadView, viewDidLoad and setupWifiSharing
// all call self(), which relies on shared_from_this.
std::shared_ptr<WifiSharingController> WifiSharingController::init() { return std::make_shared<WifiSharingController>(); }

std::shared_ptr<WifiSharingController> WifiSharingController::self() {
    return std::static_pointer_cast<WifiSharingController>(shared_from_this());
}

void WifiSharingController::loadView() {
    tableView_ = std::make_shared<UITableView>(UIScreen::mainScreen().bounds(), UITableViewStyle::Grouped);
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The table receives only weak references, so it does not own the controller that owns it.
    tableView_->setDataSource(std::weak_ptr<UITableViewDataSource>(self()));
    tableView_->setDelegate(std::weak_ptr<UITableViewDelegate>(self()));
    setView(tableView_);
}

// The order matters: loadView has made tableView_, setupWifiSharing sets serverStatus_, and the
// footer label exists, all before reloadTable reads them.
void WifiSharingController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle(NSLocalizedString("Wifi Sharing"));
    serverSwitch_ = std::make_shared<UISwitch>();
    std::weak_ptr<WifiSharingController> weak = self();
    serverSwitch_->addTargetActionForControlEvents(
        [weak](UIControl&) {
            // The switch is owned by the screen, so its action holds the screen weakly.
            if (auto screen = weak.lock()) screen->switchServer();
        },
        UIControlEventValueChanged);
    setupWifiSharing();
    constexpr CGFloat kFooterMargin = 15;
    constexpr CGFloat kFooterHeight = 90;
    // The table gives its footer view its whole width, also as it turns: the label keeps the margins
    // inside a footer of its own.
    const CGFloat width = tableView_->bounds().size.width;
    // For example, a 320-point-wide table gives a 320×90 footer whose label is at x 15 and is 290
    // wide.
    auto footer = std::make_shared<UIView>(CGRectMake(0, 0, width, kFooterHeight));
    footerLabel_ = std::make_shared<UILabel>(CGRectMake(kFooterMargin, 0, width - 2 * kFooterMargin, kFooterHeight));
    footerLabel_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    footerLabel_->setNumberOfLines(0);
    footerLabel_->setTextAlignment(NSTextAlignment::Center);
    footerLabel_->setTextColor(UIColor::grayColor());
    footerLabel_->setFont(UIFont::systemFontOfSize(14));
    footer->addSubview(footerLabel_);
    tableView_->setTableFooterView(footer);
    reloadTable();
}

void WifiSharingController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    UIViewControllerFV::setupRevealToggle(*this);
}

void WifiSharingController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // This only stops serving; the server object, the folder and the document list stay until
    // cleanup.
    if (httpServer_) httpServer_->stop();
}

std::filesystem::path WifiSharingController::wifiServerFileDirectory() {
    return FileHelpers::filepathForFileInTempDirectory("wifi-server-files");
}

std::string WifiSharingController::stringBySanitizingFilename(std::string name) {
    // Every '#' becomes '-', so "Bill #3.pdf" is served as "Bill -3.pdf"; in a URL a '#' starts
    // the fragment, so the name could not otherwise be requested.
    std::replace(name.begin(), name.end(), '#', '-');
    return name;
}

void WifiSharingController::setupWifiSharing() {
    HTTPServer::Options options;
    options.listenAddress = listenAddressSetting();
    options.bonjourType = "_http._tcp.";
    options.bonjourDomain = "local.";
    httpServer_ = std::make_unique<HTTPServer>(options);
    // Pages are served from the "docroot" folder in the app bundle's resources.
    handler_ = std::make_shared<HTTPFileSharingHandler>(HTTPDocumentRoot(NSBundle::mainBundle().resourcePath() / "docroot"));
    fileSource_ = std::make_shared<FileSource>(self());
    handler_->setSource(fileSource_);
    // The lambda holds its own shared pointer to the handler, so the handler outlives any reset of
    // handler_ while the server is still using it.
    httpServer_->setHandler([handler = handler_](const HTTPRequest& request, const std::shared_ptr<HTTPResponder>& responder) {
        handler->handle(request, responder);
    });
    serverStatus_ = kServerOff;
    const auto base = wifiServerFileDirectory();
    {
        std::lock_guard lock(liveSharingFoldersMutex());
        auto& live = liveSharingFolders();
        // A second set-up first drops the screen's earlier folder, so each screen has at most one
        // folder in the live set.
        if (!sharingDirectory_.empty()) {
            live.erase(sharingDirectory_);
            removeSharingFolder(sharingDirectory_);
        }
        // The UUID keeps apart the folders of two screens that are alive at the same time.
        sharingDirectory_ = base / NSUUID().UUIDString();
        live.insert(sharingDirectory_);
        // What earlier runs left; the folders of other screens stay.
        std::error_code ec;
        // On the first run the base does not exist yet; the iterator then reports an error and the
        // loop ends at once.
        for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            if (!live.count(it->path())) removeSharingFolder(it->path());
        }
    }
    std::error_code ec;
    // Also creates the base, when it is missing.
    std::filesystem::create_directories(sharingDirectory_, ec);
    if (ec) FVLogError("Error while creating wifi sharing directory: {}", ec.message());
}

void WifiSharingController::cleanupWifiSharing() {
    if (cleanedUp_) return;
    cleanedUp_ = true;
    if (httpServer_) httpServer_->stop();
    // The source is detached from the handler before both are released.
    if (handler_) handler_->setSource({});
    httpServer_.reset();
    handler_.reset();
    fileSource_.reset();
    fileList_.clear();
    filenameToDocumentDict_.clear();
    pendingPdfs_.clear();
    // Empty when set-up never ran, so there is no folder to remove.
    if (sharingDirectory_.empty()) return;
    std::lock_guard lock(liveSharingFoldersMutex());
    liveSharingFolders().erase(sharingDirectory_);
    removeSharingFolder(sharingDirectory_);
    // The base goes with the last screen; while another screen lives it is not empty and stays.
    std::error_code ec;
    // remove fails on a directory that is not empty; the error code absorbs that failure, so the
    // base stays while it still holds another screen's folder.
    std::filesystem::remove(sharingDirectory_.parent_path(), ec);
}

void WifiSharingController::listDocuments() {
    std::vector<std::string> list;
    std::map<std::string, std::shared_ptr<Document>> map;
    NSFetchRequest request{std::string(Document::entityName())};
    request.setSortDescriptors({NSSortDescriptor("name", true, "caseInsensitiveCompare:")});
    NSError error;
    auto context = DocumentManager::sharedManager().managedObjectContext();
    // Without a context, or when the fetch fails, the failure is logged and the list ends up
    // empty.
    auto documents = context ? context->executeFetchRequestError(request, &error) : std::nullopt;
    if (!documents) {
        FVLogError("Error while listing the documents for the Wifi sharing: {}", error.localizedDescription());
        documents.emplace();
    }
    for (const auto& object : *documents) {
        auto document = std::dynamic_pointer_cast<Document>(object);
        if (!document) continue;
        const std::string name = stringBySanitizingFilename(document->filenameWithFilePath(false));
        // Two documents may give one name: the later gets a number, so both stay downloadable.
        std::string unique = name;
        // dot is where " n" is inserted: just before a final ".pdf", else at the end. Two
        // "Bill.pdf" give "Bill.pdf" and "Bill 2.pdf", and a third gives "Bill 3.pdf"; "Notes"
        // gives "Notes 2". The match is case-sensitive, so "A.PDF" gives "A.PDF 2".
        const auto dot = name.size() >= 4 && name.compare(name.size() - 4, 4, ".pdf") == 0 ? name.size() - 4 : name.size();
        for (int n = 2; map.count(unique); ++n) unique = name.substr(0, dot) + " " + std::to_string(n) + name.substr(dot);
        list.push_back(unique);
        map[unique] = document;
    }
    // The previous list and map are replaced together, only once the new ones are complete.
    fileList_ = std::move(list);
    filenameToDocumentDict_ = std::move(map);
}

std::shared_ptr<Document> WifiSharingController::documentForFileName(const std::string& name) const {
    auto it = filenameToDocumentDict_.find(name);
    // Unknown names, including every name asked before the first listing, give null.
    return it == filenameToDocumentDict_.end() ? nullptr : it->second;
}

void WifiSharingController::pathForFileName(const std::string& name,
                                            std::function<void(std::optional<std::string>)> reply) {
    // Only names produced by listDocuments are accepted, so the path always lies directly in this
    // screen's folder.
    auto document = documentForFileName(name);
    if (!document) {
        reply(std::nullopt);
        return;
    }
    const auto path = sharingDirectory_ / name;
    std::error_code ec;
    // An error while checking the file counts as no file, and a write is started.
    if (std::filesystem::is_regular_file(path, ec)) {
        reply(path.string());
        return;
    }
    // The first reply queued for a name starts the write; later ones wait for it.
    auto& waiting = pendingPdfs_[name];
    waiting.push_back(std::move(reply));
    if (waiting.size() > 1) return;  // already being written
    // The document is read here, on its context's thread; the PDF is written off it. The generator
    // writes under a temporary name and renames, so a half-written file is never served.
    auto snapshot = std::make_shared<PdfSnapshot>(
        PdfGenerator::instance().snapshotForDocument(*document, document->name(), document->tagStr()));
    std::weak_ptr<WifiSharingController> weak = self();
    // The replies are answered only if the screen still exists when the write ends.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [weak, snapshot, path, name] {
        NSError error;
        const bool written = PdfGenerator::instance().createPDFFile(path, *snapshot, "PDFSizeActual", &error);
        if (!written) FVLogError("Could not write the PDF for Wi-Fi sharing: {}", error.localizedDescription());
        // The result goes back to the main queue, the only place where pendingPdfs_ is touched.
        dispatch_async(dispatch_get_main_queue(), [weak, path, name, written] {
            auto screen = weak.lock();
            if (!screen) return;
            // Extracting removes the entry, so after a failed write the next request tries again;
            // the node is empty when cleanup has cleared the map in the meantime.
            auto node = screen->pendingPdfs_.extract(name);
            if (node.empty()) return;
            // Every waiting reply gets the same outcome: the path, or no path when the write
            // failed.
            for (auto& waiter : node.mapped()) waiter(written ? std::optional(path.string()) : std::nullopt);
        });
    });
}

void WifiSharingController::switchServer() {
    // After cleanup there is no server, and the switch does nothing.
    if (!httpServer_) return;
    if (serverSwitch_->isOn()) {
        if (Reachability::reachabilityForLocalWiFi()->currentReachabilityStatus() != NetworkStatus::ReachableViaWiFi) {
            // The switch turns itself back off, and the footer asks the user to turn on Wi-Fi.
            serverSwitch_->setOnAnimated(false, true);
            serverStatus_ = kServerWifiMissing;
        } else {
            // Listed on every start, so documents added since the last one appear.
            listDocuments();
            // Stopping first lets a running server restart with the current setting.
            httpServer_->stop();
            httpServer_->options().listenAddress = listenAddressSetting();
            // This must come after the listen address is set, because hostAddress reads the
            // server's listen address.
            httpServer_->options().bonjourAddress = hostAddress();
            NSError error;
            if (!httpServer_->start(&error)) {
                FVLogError("{}", error.localizedDescription());
                serverStatus_ = kServerStartFailed;
                serverSwitch_->setOnAnimated(false, true);
            } else {
                FVLogInfo("{}:{}", hostAddress(), httpServer_->port());
                serverStatus_ = kServerRunning;
            }
        }
    } else {
        httpServer_->stop();
        serverStatus_ = kServerOff;
    }
    reloadTable();
}

std::string WifiSharingController::hostAddress() const {
    // With no server, for example after cleanup, the address comes from the setting.
    const std::string listening = httpServer_ ? httpServer_->options().listenAddress : listenAddressSetting();
    if (listening != kAllInterfaces) return listening;
    auto named = Settings::sharedSettings().stringForKey(kWifiSharingInterfaceSetting);
    return named && !named->empty() ? BonjourPublisher::ipv4AddressOfInterface(*named) : BonjourPublisher::defaultRouteAddress();
}

std::string WifiSharingController::footerText() const {
    switch (serverStatus_) {
    case kServerRunning:
        return StringFormat::fill(NSLocalizedString("Stay on this page and visit http://%@:%d on your computer with your "
                                                    "web browser to access your files"),
                                  {hostAddress(), std::to_string(httpServer_ ? httpServer_->port() : 0)});
    case kServerWifiMissing: return NSLocalizedString("Please turn on Wifi to use Wifi sharing");
    case kServerStartFailed: return NSLocalizedString("Error while starting Wifi sharing");
    default: return NSLocalizedString("Using Wifi sharing you can quickly access your documents from your computer.");
    }
}

std::shared_ptr<UITableViewCell> WifiSharingController::tableViewCellForRowAtIndexPath(UITableView&, const NSIndexPath&) {
    // A new cell is made on each call, but every cell carries the same switch as its accessory.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "WifiSharingCell");
    cell->textLabel()->setText(NSLocalizedString("Wifi Sharing"));
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->setAccessoryView(serverSwitch_);
    return cell;
}

void WifiSharingController::reloadTable() {
    // Before loadView there is no table to reload.
    if (!tableView_) return;
    if (footerLabel_) footerLabel_->setText(footerText());
    tableView_->reloadData();
}

void WifiSharingController::done() {
    // This does nothing when the screen is not presented.
    if (auto presenter = presentingViewController()) presenter->dismissViewControllerAnimatedCompletion(true);
}
