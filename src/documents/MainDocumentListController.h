#pragma once
// The working document list, base of the all-documents and tag lists: opening a document, swipe
// deletion, a selection mode with select-all, merge, delete and export, the tablet's empty detail,
// auto-upload while the list is on screen, and the scan button with the image intake (camera,
// library, document picker, image files handed to the app), whose pages open on the new-page
// screen.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <vector>

#include "CoreData/NSManagedObjectID.h"
#include "Foundation/NSError.h"
#include "Foundation/NSURL.h"
#include "UIKit/UIImage.h"
#include "documents/DocumentListController.h"
#include "export/ExportWorkflow.h"
#include "export/StartExportViewController.h"
#include "intake/PickImageIntent.h"
#include "intake/ScanButton.h"

class NewPageViewController;

class Document;
class MainDocumentListController : public DocumentListController,
                                   public ScanButtonDelegate,
                                   public ImagePickerControllerDelegate,
                                   public StartExportViewControllerDelegate,
                                   public ExportWorkflowDelegate {
public:
    static constexpr CGFloat kScanButtonMargin = 15;
    static constexpr CGFloat kToolbarHeight = 44;
    static constexpr double kEditingAnimationDuration = 0.3;

    MainDocumentListController();
    ~MainDocumentListController() override;

    // Selection, in the order the table reports it (the order the user selected in).
    long selectedCount();
    std::vector<std::shared_ptr<Document>> selectedDocuments();
    std::vector<NSManagedObjectID> selectedDocumentsIDs();
    bool isEverythingSelected();

    // The floating button at the bottom left that starts a scan.
    const std::shared_ptr<ScanButton>& scanButton() const { return scanButton_; }
    CGPoint scanButtonDefaultOrigin();
    void updateCameraButtonPosition();
    // The sources of the image intake, each through a new intent owned by the list.
    void openCamera();
    void openLibrary();
    void openCloud();
    bool accessibilityPerformMagicTap() override;

    // An image file handed to the app, to be scanned.
    virtual void openImageURL(const NSURL& url);
    const std::vector<NSURL>& openedImageURLs() const { return openedImageURLs_; }

    // ScanButtonDelegate
    void scanButtonDidTapCameraButton(ScanButton&) override { openCamera(); }
    void scanButtonDidTapLibraryButton(ScanButton&) override { openLibrary(); }
    void scanButtonDidTapCloudButton(ScanButton&) override { openCloud(); }
    // ImagePickerControllerDelegate
    std::shared_ptr<UIViewController> imagePickerIntentViewControllerForPresenting(PickImageIntent& intent) override;
    UIViewPtr imagePickerIntentViewForPopover() override { return scanButton_; }
    CGRect imagePickerIntentRectForPopover() override;
    void imagePickerIntentDidPickImagePostProcessingType(PickImageIntent& intent, const UIImagePtr& image,
                                                         int32_t postProcessingType) override;
    void imagePickerIntentDidCancel(PickImageIntent& intent) override;
    // The new-page screen of a picked page: it closes back onto the list. A tag list adds its tag.
    virtual void configureNewPageViewController(NewPageViewController& controller);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void setEditingAnimated(bool editing, bool animated) override;
    virtual void setupTitle();

    void updateButtonsToMatchTableState();
    void editSelectAll();
    void editDeleteSelected();
    void editMergeSelected();
    void editExport();
    // On a tablet, the empty document screen beside the list.
    void loadDefaultViewController();
    std::shared_ptr<UIBarButtonItem> presentExportWorkflowFromBarButtonItem() const {
        return presentExportWorkflowFromBarButtonItem_.lock();
    }

    // FVTableViewDataSourceDelegate, FVTableViewDelegateDelegate
    void tableViewDataSourceDidChangeContent(FVTableViewDataSource& dataSource) override;
    void tableViewDataSourceDeleteObject(FVTableViewDataSource& dataSource, const std::shared_ptr<NSManagedObject>& object) override;
    void tableViewDelegateDidSelectItem(FVTableViewDelegate& delegate, const std::shared_ptr<NSManagedObject>& item) override;
    void tableViewDelegateDidDeselectItem(FVTableViewDelegate& delegate, const std::shared_ptr<NSManagedObject>& item) override;

    // StartExportViewControllerDelegate, ExportWorkflowDelegate
    void startExportViewControllerDidSelectPluginNameExportContainer(StartExportViewController& controller,
                                                                      const std::string& pluginName,
                                                                      const std::shared_ptr<ExportContainer>& container) override;
    void startExportViewControllerDismissed(StartExportViewController& controller) override;
    std::shared_ptr<UIBarButtonItem> presentFromBarButtonItemForExportWorkflow(ExportWorkflow*) override {
        return presentExportWorkflowFromBarButtonItem();
    }
    UIViewPtr presentFromViewForExportWorkflow(ExportWorkflow*) override { return nullptr; }

private:
    std::shared_ptr<PickImageIntent> makeIntent();
    // The file an intent was opened for, if any, no longer remembered.
    void showDocument(const std::shared_ptr<Document>& document);
    void confirmDeleteSelected();
    // Runs the store work away from the main thread under an overlay labelled with the text.
    // Runs `work` off the main thread under the overlay; an error it answers is shown under
    // `failureTitle` once the overlay is gone.
    void runUnderOverlay(const std::string& label, const std::string& failureTitle, std::function<std::optional<NSError>()> work);
    std::shared_ptr<MainDocumentListController> self();

    std::shared_ptr<ScanButton> scanButton_;
    std::weak_ptr<UIBarButtonItem> presentExportWorkflowFromBarButtonItem_;
    std::vector<NSURL> openedImageURLs_;
};
