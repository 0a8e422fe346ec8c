#pragma once
// The full-screen page viewer: a gallery that is its own delegate, pages between a black top bar
// and a black bottom bar, turning the page on show and the export sheet for what is on show. The
// document page viewer and the new-page screen derive from it and provide the pages.

#include <memory>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIImage.h"
#include "export/ExportWorkflow.h"
#include "export/StartExportViewController.h"
#include "pages/PageViewToolbarController.h"
#include "store/Document.h"
#include "store/Tag.h"
#include "ui/TQGalleryViewController.h"
#include "ui/TQImageContentScrollView.h"

class PageViewController : public TQGalleryViewController,
                           public TQGalleryViewControllerDelegate,
                           public StartExportViewControllerDelegate,
                           public ExportWorkflowDelegate {
public:
    using ToolbarControllerClass = std::shared_ptr<PageViewToolbarController> (*)();

    static constexpr double kZoomOutDuration = 0.1;
    static constexpr double kTurnDuration = 0.2;

    std::shared_ptr<Document> currentDocument() const { return currentDocument_.lock(); }
    void setCurrentDocument(const std::shared_ptr<Document>& document) { currentDocument_ = document; }
    std::shared_ptr<Tag> currentTag() const { return currentTag_.lock(); }
    void setCurrentTag(const std::shared_ptr<Tag>& tag) { currentTag_ = tag; }
    std::shared_ptr<UIViewController> dismissToViewController() const { return dismissToViewController_.lock(); }
    void setDismissToViewController(const std::shared_ptr<UIViewController>& controller) { dismissToViewController_ = controller; }
    int32_t postProcessingType() const { return postProcessingType_; }
    void setPostProcessingType(int32_t type) { postProcessingType_ = type; }
    std::shared_ptr<PageViewToolbarController> toolbarController();

    // The image of the current page's image view.
    UIImagePtr displayImage() const;
    void setDisplayImage(const UIImagePtr& image);
    // The image fitted to the main screen's longer side at its scale; an image that fits is kept.
    static UIImagePtr displayImageForImage(const UIImagePtr& image);

    // Hooks of the subclasses.
    virtual ToolbarControllerClass toolbarControllerClass() const;
    virtual std::shared_ptr<ExportContainer> exportContainer() { return nullptr; }
    // Turns the subclass's own images; runs off the main thread.
    virtual void rotateBackground(UIImageOrientation) {}

    void rotateLeft() { rotate(UIImageOrientation::Left); }
    void rotateRight() { rotate(UIImageOrientation::Right); }
    virtual void rotate(UIImageOrientation orientation);
    void showExportPanel();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool prefersStatusBarHidden() const override { return false; }
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }

    long galleryViewControllerNumberOfContentViews(TQGalleryViewController&) override { return 0; }
    UIViewPtr galleryViewControllerContentViewForIndex(TQGalleryViewController&, long) override { return nullptr; }
    UIEdgeInsets galleryViewControllerInsets(TQGalleryViewController&) override;

    void startExportViewControllerDidSelectPluginNameExportContainer(StartExportViewController& sheet,
                                                                    const std::string& pluginName,
                                                                    const std::shared_ptr<ExportContainer>& container) override;
    void startExportViewControllerDismissed(StartExportViewController& sheet) override;
    std::shared_ptr<UIBarButtonItem> presentFromBarButtonItemForExportWorkflow(ExportWorkflow*) override { return nullptr; }
    UIViewPtr presentFromViewForExportWorkflow(ExportWorkflow*) override;

protected:
    template <class Toolbar>
    static std::shared_ptr<PageViewToolbarController> makeToolbar() {
        return std::make_shared<Toolbar>();
    }
    std::shared_ptr<TQImageContentScrollView> currentImageContentView() const;

private:
    // The turn of a page whose own picture is on screen.
    void turnLoadedPage(const std::shared_ptr<TQImageContentScrollView>& page, UIImageOrientation orientation);
    void turnImageView(const std::shared_ptr<TQImageContentScrollView>& scrollView, UIImageOrientation orientation,
                       const dispatch_group_t& group);

    std::weak_ptr<Document> currentDocument_;
    std::weak_ptr<Tag> currentTag_;
    std::weak_ptr<UIViewController> dismissToViewController_;
    int32_t postProcessingType_ = 0;
    std::shared_ptr<PageViewToolbarController> toolbarController_;
};
