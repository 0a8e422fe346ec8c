#pragma once
// The folder picker: one level of a connector's folder tree per screen. Each picker makes its own
// connector, lists its folder once (when it is first shown) and pushes a new picker for every folder
// the user opens. The plug-in table's pick level decides how a folder is picked: without one, every
// picker has "Select", which takes the folder on show; with level n, a tap on a folder at depth n
// picks it.
//
// A listing that never answers must not keep the loading overlay over the app: after
// `listingTimeLimit()` seconds (the user default "FolderListTimeLimit", 30 without one) the picker
// hides it and says so; an answer that comes later is ignored.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"
#include "export/Engine.h"
#include "export/ExportDirectoryItem.h"

class ExportDirectoryPickerViewController;

class ExportDirectoryPickerViewControllerDelegate {
public:
    virtual ~ExportDirectoryPickerViewControllerDelegate() = default;
    virtual void exportDirectoryPickerDidPickDirectory(ExportDirectoryPickerViewController& picker,
                                                       const std::shared_ptr<ExportDirectoryItem>& directory) = 0;
    virtual void exportDirectoryPickerDidCancel(ExportDirectoryPickerViewController& picker) = 0;
};

class ExportDirectoryPickerViewController : public UIViewController, public ExportEngineDirectoryContentDelegate {
public:
    static constexpr std::string_view kTimeLimitKey = "FolderListTimeLimit";
    static constexpr double kDefaultTimeLimit = 30;

    // A picker over a new connector of the same class as `engine` (the class is what matters; the
    // instance is not kept), starting at `directory`, or at the connector's root without one.
    ExportDirectoryPickerViewController(const Engine& engine, std::shared_ptr<ExportDirectoryItem> directory = nullptr);
    ~ExportDirectoryPickerViewController() override;
    static std::shared_ptr<ExportDirectoryPickerViewController> initWithEngineClass(const Engine& engine);
    static std::shared_ptr<ExportDirectoryPickerViewController> initWithEngineClassDirectory(
        const Engine& engine, std::shared_ptr<ExportDirectoryItem> directory);

    // Seconds a listing may take before the picker gives up waiting.
    static double listingTimeLimit();

    const std::shared_ptr<Engine>& engine() const { return engine_; }
    std::shared_ptr<ExportDirectoryPickerViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ExportDirectoryPickerViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<ExportDirectoryItem>& currentDirectory() const { return currentDirectory_; }
    const std::vector<std::shared_ptr<ExportDirectoryItem>>& content() const { return content_; }
    const std::optional<int64_t>& hierarchyLevel() const { return hierarchyLevel_; }
    uint64_t currentHierarchyLevel() const { return currentHierarchyLevel_; }
    void setCurrentHierarchyLevel(uint64_t level) { currentHierarchyLevel_ = level; }
    // How many listings this picker has asked its connector for (one in its life).
    int loadRequests() const { return loadRequests_; }

    std::shared_ptr<UITableView> tableView();
    std::shared_ptr<ExportDirectoryItem> directoryItemAtIndexPath(const NSIndexPath& indexPath) const;
    // Tells the delegate the folder on show is picked ("Select").
    void chooseDirectory();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void engineDidLoadContentForDirectory(Engine& engine, const std::vector<std::shared_ptr<ExportDirectoryItem>>& content,
                                          const std::shared_ptr<ExportDirectoryItem>& directory) override;
    void engineFailedToLoadContentForDirectoryWithError(Engine& engine, const NSError& error) override;

private:
    class PickerTableSource;
    friend class PickerTableSource;

    // A folder row opens its folder unless it sits at the pick level.
    bool tapPicks() const;
    void didSelectRow(const NSIndexPath& indexPath);
    void loadContent();
    void listingTimedOut(uint64_t request);

    std::shared_ptr<Engine> engine_;
    std::weak_ptr<ExportDirectoryPickerViewControllerDelegate> delegate_;
    std::shared_ptr<ExportDirectoryItem> currentDirectory_;
    std::vector<std::shared_ptr<ExportDirectoryItem>> content_;
    std::optional<int64_t> hierarchyLevel_;
    uint64_t currentHierarchyLevel_ = 0;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<PickerTableSource> source_;
    int loadRequests_ = 0;
    // The listing being waited for (0: none); an answer or the time limit ends the wait.
    uint64_t pendingRequest_ = 0;
    uint64_t lastRequest_ = 0;
};
