#pragma once
// A full-screen gallery: pages side by side in a horizontally paging scroll view. Only the page on
// show and its two neighbours exist as views; each is asked of the delegate when its index enters
// that window and dropped when it leaves.

#include <memory>

#include "UIKit/UIEdgeInsets.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIViewControllerTransitioning.h"

class TQGalleryViewController;

class TQGalleryViewControllerDelegate {
public:
    virtual ~TQGalleryViewControllerDelegate() = default;
    virtual long galleryViewControllerNumberOfContentViews(TQGalleryViewController& gallery) = 0;
    // A configured view for the page; the gallery adds, tags and frames it.
    virtual UIViewPtr galleryViewControllerContentViewForIndex(TQGalleryViewController& gallery, long index) = 0;
    // Given to every page view that is a scroll view, as content and scroll-indicator insets.
    virtual UIEdgeInsets galleryViewControllerInsets(TQGalleryViewController& gallery) = 0;
    // After scrolling has brought another page on show.
    virtual void galleryViewControllerDidScrollToPageAtIndex(TQGalleryViewController&, long) {}
};

class TQGalleryViewController : public UIViewController,
                                public UIScrollViewDelegate,
                                public UIViewControllerTransitioningDelegate {
public:
    // The tag that tells page views from the scroll view's own subviews.
    static constexpr long kContentViewTag = 1;

    static std::shared_ptr<TQGalleryViewController> create() { return createAs<TQGalleryViewController>(); }
    // Makes a gallery of a subclass; it becomes its own transitioning delegate.
    template <class Gallery, class... Args>
    static std::shared_ptr<Gallery> createAs(Args&&... args) {
        auto gallery = std::make_shared<Gallery>(std::forward<Args>(args)...);
        static_cast<TQGalleryViewController&>(*gallery).init();
        return gallery;
    }

    std::weak_ptr<TQGalleryViewControllerDelegate> galleryDelegate() const { return galleryDelegate_; }
    void setGalleryDelegate(std::weak_ptr<TQGalleryViewControllerDelegate> delegate);
    long currentPageIndex() const { return currentPageIndex_; }
    void setCurrentPageIndex(long index);
    UIViewPtr currentContentView() const { return currentContentView_; }
    UIViewPtr previousContentView() const { return previousContentView_; }
    UIViewPtr nextContentView() const { return nextContentView_; }
    std::shared_ptr<UIScrollView> pagingView();
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animatedTransitioning() const { return animatedTransitioning_; }
    void setAnimatedTransitioning(std::shared_ptr<UIViewControllerAnimatedTransitioning> animator) {
        animatedTransitioning_ = std::move(animator);
    }

    void reloadData();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override { return true; }
    UIStatusBarAnimation preferredStatusBarUpdateAnimation() const override { return UIStatusBarAnimation::Fade; }

    void scrollViewDidScroll(UIScrollView& scrollView) override;

    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForPresentedControllerPresentingControllerSourceController(
        const std::shared_ptr<UIViewController>&, const std::shared_ptr<UIViewController>&,
        const std::shared_ptr<UIViewController>&) override {
        return animatedTransitioning_;
    }
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        const std::shared_ptr<UIViewController>&) override {
        return animatedTransitioning_;
    }

protected:
    void init();

private:
    long numberOfPages();
    UIViewPtr contentViewForIndex(long index);
    void layoutContentViewForIndex(const UIViewPtr& view, long index);
    void moveWindowToIndex(long index);
    static void discard(UIViewPtr& view);

    std::weak_ptr<TQGalleryViewControllerDelegate> galleryDelegate_;
    long currentPageIndex_ = 0;
    // The index the live views were made around: the last page on show that lay among the pages.
    // It parts from currentPageIndex only while the offset is past either end.
    long windowIndex_ = 0;
    UIViewPtr previousContentView_;
    UIViewPtr currentContentView_;
    UIViewPtr nextContentView_;
    std::shared_ptr<UIScrollView> pagingView_;
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animatedTransitioning_;
};
