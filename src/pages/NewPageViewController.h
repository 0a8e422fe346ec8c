#pragma once
// The screen after a scan or a pick: the straightened picture as the one page of a page viewer,
// enhanced as chosen for it; the user may choose another enhancement, turn the page, export it,
// save it into a document, or drop it with Cancel.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "pages/PageViewController.h"

class NewPageViewController : public PageViewController {
public:
    // Told once when the screen is done with its picture: saved (true), or dropped (false) by
    // Cancel or by the screen being closed from elsewhere.
    using FinishBlock = std::function<void(bool saved)>;

    static constexpr double kFirstEnhancementDelay = 0.01;

    // Makes the screen, presents it from the app's root container and tells the rating prompt.
    static std::shared_ptr<NewPageViewController> loadImagePostProcessingType(const UIImagePtr& image, int32_t postProcessingType);

    // The picture as it arrived, and the page as it will be saved. Enhancement and turning write
    // them from other queues, hence the lock.
    UIImagePtr originalImage() const;
    void setOriginalImage(UIImagePtr image);
    UIImagePtr image() const;
    void setImage(UIImagePtr image);
    bool firstLoad() const { return firstLoad_; }
    void setFinishBlock(FinishBlock block) { finishBlock_ = std::move(block); }

    void saveImage();
    void back();
    void pictureSettings();
    void enhance(int32_t postProcessingType);
    void enhance();

    ToolbarControllerClass toolbarControllerClass() const override { return &makeToolbar<NewPageViewToolbarController>; }
    std::shared_ptr<ExportContainer> exportContainer() override;
    void rotateBackground(UIImageOrientation orientation) override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    long galleryViewControllerNumberOfContentViews(TQGalleryViewController&) override { return 1; }
    UIViewPtr galleryViewControllerContentViewForIndex(TQGalleryViewController& gallery, long index) override;

private:
    std::shared_ptr<NewPageViewController> self();
    void configureContentScrollViewWithIndex(const std::shared_ptr<TQImageContentScrollView>& view, long index);
    void enhancementDidFinish(const UIImagePtr& enhanced, int32_t postProcessingType);
    void finish(bool saved);

    mutable std::mutex imagesMutex_;
    UIImagePtr originalImage_;
    UIImagePtr image_;
    bool firstLoad_ = false;
    FinishBlock finishBlock_;
};
