#pragma once
// The working document list, base of the all-documents and tag lists: opening a document, swipe
// deletion, a selection mode with select-all, merge, delete and export, the tablet's empty detail,
// auto-upload while the list is on screen, and image files handed to the app.
//
// Until the camera and picker intake and the new-page screen are wired in, the scan button is a
// plain button whose sources only log, and an opened image file goes to the review screen; the
// reviewed page is kept here (scannedPages).

#include <cstdint>
#include <memory>
#include <vector>

#include "CoreData/NSManagedObjectID.h"
#include "Foundation/NSURL.h"
#include "UIKit/UIImage.h"
#include "documents/DocumentListController.h"
#include "documents/StartExportViewController.h"

class Document;
class ReviewRecorder;

// A page the review screen gave back.
struct ScannedPage {
    UIImagePtr image;
    int32_t postProcessingType = 0;
};

class MainDocumentListController : public DocumentListController,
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
    const UIViewPtr& scanButton() const { return scanButton_; }
    CGPoint scanButtonDefaultOrigin();
    void updateCameraButtonPosition();
    virtual void openCamera();
    virtual void openLibrary();
    virtual void openCloud();
    bool accessibilityPerformMagicTap() override;

    // An image file handed to the app, to be scanned.
    virtual void openImageURL(const NSURL& url);
    const std::vector<NSURL>& openedImageURLs() const { return openedImageURLs_; }
    // The pages reviewed so far, oldest first.
    const std::vector<ScannedPage>& scannedPages() const;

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

protected:
    // The scan button; a plain button until the scan button with its three sources is wired in.
    virtual UIViewPtr makeScanButton();

private:
    void showDocument(const std::shared_ptr<Document>& document);
    void confirmDeleteSelected();
    // Runs the store work away from the main thread under an overlay labelled with the text.
    void runUnderOverlay(const std::string& label, std::function<void()> work);
    void reviewImage(const UIImagePtr& image);
    std::shared_ptr<MainDocumentListController> self();

    UIViewPtr scanButton_;
    std::weak_ptr<UIBarButtonItem> presentExportWorkflowFromBarButtonItem_;
    std::vector<NSURL> openedImageURLs_;
    std::shared_ptr<ReviewRecorder> reviewRecorder_;
};
