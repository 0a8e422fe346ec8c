#pragma once
// Shares the stored documents with a computer on the same Wi-Fi network: a switch starts and stops
// a small web server that lists the documents and hands each out as a PDF, made on its first
// request. Sharing lasts only while the screen is on show.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HTTPServer/HTTPFileSharing.h"
#include "HTTPServer/HTTPServer.h"
#include "UIKit/UILabel.h"
#include "UIKit/UISwitch.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"
#include "store/Document.h"

inline constexpr const char* kWifiSharingListenAddressSetting = "WifiSharingListenAddress";
// The interface whose address the screen shows when the server listens on every interface.
inline constexpr const char* kWifiSharingInterfaceSetting = "WifiSharingInterface";

class WifiSharingController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    enum ServerStatus : int { kServerOff = 0, kServerRunning = 1, kServerWifiMissing = 2, kServerStartFailed = 3 };

    WifiSharingController();
    ~WifiSharingController() override;
    static std::shared_ptr<WifiSharingController> init();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void switchServer();
    void setupWifiSharing();
    void cleanupWifiSharing();
    void listDocuments();
    void done();
    // Where every screen keeps its PDFs: "wifi-server-files" in the temporary directory.
    static std::filesystem::path wifiServerFileDirectory();
    // This screen's own folder under it, made at set-up and removed when the screen goes. The menu
    // makes a new screen before it releases the one on show, so a shared folder would be emptied
    // and removed under the new screen's feet.
    const std::filesystem::path& sharingDirectory() const { return sharingDirectory_; }
    static std::string stringBySanitizingFilename(std::string name);

    HTTPServer* httpServer() const { return httpServer_.get(); }
    std::shared_ptr<UISwitch> serverSwitch() const { return serverSwitch_; }
    int serverStatus() const { return serverStatus_; }
    const std::vector<std::string>& fileList() const { return fileList_; }
    std::shared_ptr<Document> documentForFileName(const std::string& name) const;
    std::string footerText() const;
    // The address to give the browser: the listening address when it is a specific one, else the
    // IPv4 address of the interface of the default route (or of the one the settings name).
    std::string hostAddress() const;

    // The server's questions, asked on the main thread.
    void pathForFileName(const std::string& name, std::function<void(std::optional<std::string>)> reply);

    // Table
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return 1; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
    std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(UITableView&, const NSIndexPath&) override {
        return std::nullopt;
    }

private:
    class FileSource;
    std::shared_ptr<WifiSharingController> self();

    void reloadTable();

    std::shared_ptr<UITableView> tableView_;
    // The state's text under the switch row. The table draws no section footers, so it is the
    // table's footer view.
    std::shared_ptr<UILabel> footerLabel_;
    std::unique_ptr<HTTPServer> httpServer_;
    std::shared_ptr<HTTPFileSharingHandler> handler_;
    std::shared_ptr<FileSource> fileSource_;
    std::shared_ptr<UISwitch> serverSwitch_;
    int serverStatus_ = kServerOff;
    std::vector<std::string> fileList_;
    std::map<std::string, std::shared_ptr<Document>> filenameToDocumentDict_;
    // Replies waiting for a PDF being written, by file name.
    std::map<std::string, std::vector<std::function<void(std::optional<std::string>)>>> pendingPdfs_;
    std::filesystem::path sharingDirectory_;
    bool cleanedUp_ = false;
};
