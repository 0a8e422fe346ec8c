#pragma once
// The document screen: a header with the document's title and tags, then its pages as a column of
// thumbnails in page order. A page opens in the page viewer; a swipe over a page offers to delete
// it; edit mode reorders pages and selects several to move, delete or export; the toolbar adds a
// page or exports the document. The screen follows its document: a new name or new tags refresh
// the title and header, and the document's deletion (anywhere) detaches the screen. Without a
// document (the tablet's detail before a choice) it says "No Document Selected".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIGestureRecognizer.h"
#include "documents/DocumentViewCell.h"
#include "documents/DocumentViewHeaderView.h"
#include "documents/EditDocumentIntention.h"
#include "export/ExportWorkflow.h"
#include "export/StartExportViewController.h"
#include "intake/PickImageIntent.h"
#include "pages/DocumentPagesScreen.h"
#include "store/Document.h"
#include "store/DocumentPage.h"
#include "ui/FVTableViewController.h"

// Reorders pages when the user drags a row in edit mode.
class DocumentViewDataSource : public FVTableViewDataSource {
public:
    void tableViewMoveRowAtIndexPathToIndexPath(UITableView& tableView, const NSIndexPath& from, const NSIndexPath& to) override;

private:
    void refreshVisibleCells();
};

// Row heights from the pages' shapes, and the editing look (selection marks, no delete controls).
class DocumentViewDelegate : public FVTableViewDelegate {
public:
    static constexpr CGFloat kRowPadding = 35;

    // A page as wide as high or higher gets the thumbnail's side; a wider one its shorter height.
    static CGFloat rowHeightForAspectRatio(double ratio);

    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView&, long) override { return 0; }
    UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
        return UITableViewCellEditingStyle::None;
    }
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(UITableView&, const NSIndexPath&) override;
    void tableViewWillDisplayCellForRowAtIndexPath(UITableView& tableView, UITableViewCell& cell, const NSIndexPath& indexPath) override;
};

class DocumentViewController : public FVTableViewController,
                               public DocumentPagesScreen,
                               public DocumentViewCellDelegate,
                               public ImagePickerControllerDelegate,
                               public StartExportViewControllerDelegate,
                               public ExportWorkflowDelegate {
public:
    static constexpr const char* kCellIdentifier = "DocumentViewCell";
    static constexpr CGFloat kHeaderHeight = 2 * DocumentViewHeaderView::kLineHeight;

    // Opens the screen of the page's document in the app's front container; the caller scrolls.
    static std::shared_ptr<DocumentViewController> loadDocumentAndScrollToPage(const std::shared_ptr<DocumentPage>& page);
    static std::shared_ptr<DocumentViewController> initWithDocument(std::shared_ptr<Document> document);

    DocumentViewController();
    ~DocumentViewController() override;
    void initialize() override;

    std::shared_ptr<Document> document() const override { return document_; }
    // Observes the new document's name and tags; nil detaches the screen, its header and its edit
    // intention from the old one.
    void setDocument(std::shared_ptr<Document> document);

    std::optional<NSIndexPath> indexPathOfCellToScrollTo() const { return indexPathOfCellToScrollTo_; }
    void setIndexPathOfCellToScrollTo(std::optional<NSIndexPath> indexPath) override { indexPathOfCellToScrollTo_ = indexPath; }
    double scrollPositionBeforeOpeningPageView() const { return scrollPositionBeforeOpeningPageView_; }
    const std::optional<NSIndexPath>& editingIndexPath() const { return editingIndexPath_; }
    const std::shared_ptr<UIGestureRecognizer>& editingDeleteModeGestureRecognizer() const { return editingDeleteModeGestureRecognizer_; }
    const std::shared_ptr<UIGestureRecognizer>& deleteGestureRecognizer() const { return deleteGestureRecognizer_; }
    const std::shared_ptr<UIGestureRecognizer>& openCameraLongPressGestureRecognizer() const {
        return openCameraLongPressGestureRecognizer_;
    }
    const std::shared_ptr<UIBarButtonItem>& addPageBarButtonItem() const { return addPageBarButtonItem_; }
    std::shared_ptr<UIBarButtonItem> presentExportWorkflowFromBarButtonItem() const {
        return presentExportWorkflowFromBarButtonItem_.lock();
    }
    const std::shared_ptr<DocumentViewHeaderView>& headerView() const { return headerView_; }
    const std::shared_ptr<EditDocumentIntention>& editDocumentIntention() const { return editDocumentIntention_; }

    long selectedCount();
    std::vector<std::shared_ptr<DocumentPage>> selectedPages();
    bool isEverythingSelected();

    std::shared_ptr<NSFetchedResultsController> fetchedResultsController() override;
    std::shared_ptr<UITableViewCell> cellForPage(const std::shared_ptr<DocumentPage>& page) override;
    void scrollToCellForPage(const std::shared_ptr<DocumentPage>& page) override;
    std::string debugDescription() const override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void setEditingAnimated(bool editing, bool animated) override;

    void updateTitle();
    std::shared_ptr<UIBarButtonItem> rightButtonItem(bool deleteMode);
    void loadToolbar() { updateButtonsToMatchTableState(); }
    void updateButtonsToMatchTableState();
    // Stores the shape of every page picture whose stored ratio is still 0, without touching any
    // modification date, then fetches the pages again.
    void updatePagesAspectRatios(NSFetchedResultsController& controller);
    // Puts the list back where it was when the viewer opened; once.
    void restoreScrollPositionBeforeOpeningPageView() override;

    void tableViewDataSourceConfigureCellWithObject(FVTableViewDataSource& dataSource, UITableViewCell& cell,
                                                    const std::shared_ptr<NSManagedObject>& object) override;
    void tableViewDataSourceDidChangeContent(FVTableViewDataSource& dataSource) override;
    void tableViewDelegateDidSelectItem(FVTableViewDelegate& delegate, const std::shared_ptr<NSManagedObject>& item) override;
    void tableViewDelegateDidDeselectItem(FVTableViewDelegate& delegate, const std::shared_ptr<NSManagedObject>& item) override;

    void openPageViewControllerWithIndex(long index);
    void handleDataModelChange(const NSNotification& notification);

    // Commands
    void startEditingDeleteModeForIndexPath(const NSIndexPath& indexPath);
    void doneEditingDeleteMode();
    void deleteGestureRecognizerSwiped(UIGestureRecognizer& recognizer);
    void handleEditingDeleteModeGestureRecognizer(UIGestureRecognizer& recognizer);
    void userTappedDeleteForCell(DocumentViewCell& cell) override;
    void deleteRowAtIndexPath(const NSIndexPath& indexPath);
    void editSelectAll();
    void editDeleteSelected();
    void editMoveSelected();
    void exportPages();
    void openImagePicker();
    void openCamera();
    void openCameraLongPressGestureRecognizerPressed(UIGestureRecognizer& recognizer);

    // ImagePickerControllerDelegate
    std::shared_ptr<UIViewController> imagePickerIntentViewControllerForPresenting(PickImageIntent& intent) override;
    std::shared_ptr<UIBarButtonItem> imagePickerIntentBarButtonItemForPopover() override;
    UIViewPtr imagePickerIntentViewForPopover() override { return view(); }
    CGRect imagePickerIntentRectForPopover() override { return view()->bounds(); }
    void imagePickerIntentDidPickImagePostProcessingType(PickImageIntent& intent, const UIImagePtr& image,
                                                         int32_t postProcessingType) override;
    void imagePickerIntentDidCancel(PickImageIntent& intent) override;

    // The export sheet and workflow
    void startExportViewControllerDidSelectPluginNameExportContainer(StartExportViewController& controller,
                                                                      const std::string& pluginName,
                                                                      const std::shared_ptr<ExportContainer>& container) override;
    void startExportViewControllerDismissed(StartExportViewController& controller) override;
    std::shared_ptr<UIBarButtonItem> presentFromBarButtonItemForExportWorkflow(ExportWorkflow*) override {
        return presentExportWorkflowFromBarButtonItem();
    }
    UIViewPtr presentFromViewForExportWorkflow(ExportWorkflow*) override { return nullptr; }

    // A failed save of the screen's changes: logged, undone in the context, and the user told.
    static void reportFailedSave(const std::shared_ptr<NSManagedObjectContext>& context, const NSError& error,
                                 const std::string& message);

protected:
    std::shared_ptr<FVTableViewDataSource> makeTableViewDataSource() override;
    std::shared_ptr<FVTableViewDelegate> makeTableViewDelegate() override;
    void registerCells(UITableView& tableView) override;

private:
    std::shared_ptr<DocumentViewController> self();
    void makeInterface();
    void followDocumentChanges();
    void reloadRowsOfChangedPictures(const NSNotification& notification);
    std::shared_ptr<PickImageIntent> makePickImageIntent();
    void removePagesAndSave(const std::vector<std::shared_ptr<DocumentPage>>& pages);
    void setSideMenuPanEnabled(bool enabled);

    std::shared_ptr<Document> document_;
    // What the title and header last showed, to tell a change of name or tags.
    std::string shownTitle_;
    std::string shownTags_;
    std::optional<NSIndexPath> indexPathOfCellToScrollTo_;
    double scrollPositionBeforeOpeningPageView_ = -1;
    std::optional<NSIndexPath> editingIndexPath_;
    std::shared_ptr<UIGestureRecognizer> editingDeleteModeGestureRecognizer_;
    std::shared_ptr<UIGestureRecognizer> deleteGestureRecognizer_;
    std::shared_ptr<UIGestureRecognizer> openCameraLongPressGestureRecognizer_;
    std::shared_ptr<UIBarButtonItem> addPageBarButtonItem_;
    std::weak_ptr<UIBarButtonItem> presentExportWorkflowFromBarButtonItem_;
    std::shared_ptr<DocumentViewHeaderView> headerView_;
    std::shared_ptr<EditDocumentIntention> editDocumentIntention_;
    bool observingStore_ = false;
};
