/*
 * Pages through the delegate's content views in a horizontally paging scroll view while keeping at
 * most three of them alive: the page at windowIndex_ and its two neighbours. Scrolling updates
 * currentPageIndex_, slides the window by one page or rebuilds it after a jump, and reports a page
 * change to the delegate. Content views are tagged so reloadData can remove them, and each layout
 * pass places them again at their page's offset. init must run once the controller is owned by a
 * shared_ptr, because it hands itself out as the transitioning delegate.
 */
#include "ui/TQGalleryViewController.h"

#include <cmath>

void TQGalleryViewController::init() {
    setTransitioningDelegate(std::dynamic_pointer_cast<UIViewControllerTransitioningDelegate>(shared_from_this()));
}

std::shared_ptr<UIScrollView> TQGalleryViewController::pagingView() {
    if (!pagingView_) {
        pagingView_ = std::make_shared<UIScrollView>();
        pagingView_->setBackgroundColor(UIColor::blackColor());
        pagingView_->setPagingEnabled(true);
        // The controller itself receives the scroll callbacks; scrollViewDidScroll drives the
        // window.
        pagingView_->setDelegate(std::dynamic_pointer_cast<UIScrollViewDelegate>(shared_from_this()));
    }
    return pagingView_;
}

void TQGalleryViewController::setGalleryDelegate(std::weak_ptr<TQGalleryViewControllerDelegate> delegate) {
    galleryDelegate_ = std::move(delegate);
    // A new delegate may have different pages, so the window is rebuilt at once.
    reloadData();
}

void TQGalleryViewController::setCurrentPageIndex(long index) {
    currentPageIndex_ = index;
    const CGFloat width = pagingView()->bounds().size.width;
    // The animated scroll reaches scrollViewDidScroll, which moves the window and tells the
    // delegate.
    pagingView()->setContentOffsetAnimated(CGPointMake(static_cast<CGFloat>(index) * width, 0), true);
}

void TQGalleryViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setAutomaticallyAdjustsScrollViewInsets(false);
    setEdgesForExtendedLayout(UIRectEdgeAll);
    auto paging = pagingView();
    paging->setFrame(view()->bounds());
    paging->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view()->addSubview(paging);
    reloadData();
    // Shows the stored page at once, without animation; page 2 at width 320 starts at x = 640.
    paging->setContentOffset(CGPointMake(static_cast<CGFloat>(currentPageIndex_) * paging->bounds().size.width, 0));
}

long TQGalleryViewController::numberOfPages() {
    auto delegate = galleryDelegate_.lock();
    return delegate ? delegate->galleryViewControllerNumberOfContentViews(*this) : 0;
}

void TQGalleryViewController::discard(UIViewPtr& view) {
    if (view) view->removeFromSuperview();
    view.reset();
}

void TQGalleryViewController::reloadData() {
    auto paging = pagingView();
    auto subviews = paging->subviews();
    for (const auto& subview : subviews) {
        // Only tagged views are removed, so anything else the scroll view holds stays.
        if (subview->tag() == kContentViewTag) subview->removeFromSuperview();
    }
    previousContentView_.reset();
    currentContentView_.reset();
    nextContentView_.reset();
    // The window is rebuilt around currentPageIndex_; indices outside 0 to numberOfPages − 1 give
    // null views.
    windowIndex_ = currentPageIndex_;
    previousContentView_ = contentViewForIndex(currentPageIndex_ - 1);
    currentContentView_ = contentViewForIndex(currentPageIndex_);
    nextContentView_ = contentViewForIndex(currentPageIndex_ + 1);
}

UIViewPtr TQGalleryViewController::contentViewForIndex(long index) {
    // A positive page count means the delegate was alive when counted, which the lock below relies
    // on.
    if (index < 0 || index >= numberOfPages()) return nullptr;
    auto delegate = galleryDelegate_.lock();
    auto view = delegate->galleryViewControllerContentViewForIndex(*this, index);
    if (!view) return nullptr;
    view->setTag(kContentViewTag);
    pagingView()->addSubview(view);
    layoutContentViewForIndex(view, index);
    return view;
}

void TQGalleryViewController::layoutContentViewForIndex(const UIViewPtr& view, long index) {
    if (!view) return;
    if (auto scrollView = std::dynamic_pointer_cast<UIScrollView>(view)) {
        if (auto delegate = galleryDelegate_.lock()) {
            const UIEdgeInsets insets = delegate->galleryViewControllerInsets(*this);
            // Pages that are scroll views get the delegate's insets for both content and
            // indicators.
            scrollView->setContentInset(insets);
            scrollView->setScrollIndicatorInsets(insets);
        }
    }
    const CGSize size = pagingView()->bounds().size;
    view->setFrame(CGRectMake(static_cast<CGFloat>(index) * size.width, 0, size.width, size.height));
}

void TQGalleryViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // After a size change, each live page is moved to its new offset.
    layoutContentViewForIndex(previousContentView_, windowIndex_ - 1);
    layoutContentViewForIndex(currentContentView_, windowIndex_);
    layoutContentViewForIndex(nextContentView_, windowIndex_ + 1);
    auto paging = pagingView();
    const CGSize size = paging->bounds().size;
    const CGSize content{size.width * static_cast<CGFloat>(numberOfPages()), size.height};
    if (!(paging->contentSize() == content)) {
        paging->setContentSize(content);
        // When the content size changes, for example from 3 × 320 = 960 to 3 × 480 = 1440 on a
        // width change, the offset is reset so the same page stays in view.
        paging->setContentOffset(CGPointMake(static_cast<CGFloat>(currentPageIndex_) * size.width, 0));
    }
}

void TQGalleryViewController::scrollViewDidScroll(UIScrollView& scrollView) {
    if (&scrollView != pagingView_.get()) return;
    const CGFloat width = scrollView.bounds().size.width;
    // Before the first layout there is no page width to tell a page from the offset.
    if (!(width > 0)) return;
    // Rounds to the nearest page: offset 500 at width 320 gives 1.5625, which is page 2.
    currentPageIndex_ = std::lround(scrollView.contentOffset().x / width);
    if (currentPageIndex_ > numberOfPages() - 1 || currentPageIndex_ < 0) return;
    const long shown = windowIndex_;
    moveWindowToIndex(currentPageIndex_);
    // The delegate hears only when the window's page changes, not on every scroll step.
    if (currentPageIndex_ != shown) {
        if (auto delegate = galleryDelegate_.lock()) delegate->galleryViewControllerDidScrollToPageAtIndex(*this, currentPageIndex_);
    }
}

void TQGalleryViewController::moveWindowToIndex(long index) {
    if (index == windowIndex_) return;
    // One page forward keeps two views and fetches one: going from 4 to 5, view 3 is dropped, 4
    // becomes previous, 5 becomes current and 6 is asked for.
    if (index == windowIndex_ + 1) {
        discard(previousContentView_);
        previousContentView_ = std::move(currentContentView_);
        currentContentView_ = std::move(nextContentView_);
        nextContentView_ = nullptr;
        windowIndex_ = index;
        nextContentView_ = contentViewForIndex(index + 1);
    } else if (index == windowIndex_ - 1) {
        discard(nextContentView_);
        nextContentView_ = std::move(currentContentView_);
        currentContentView_ = std::move(previousContentView_);
        previousContentView_ = nullptr;
        windowIndex_ = index;
        previousContentView_ = contentViewForIndex(index - 1);
    } else {
        // A jump of more than one page: none of the live views stays in the window.
        discard(previousContentView_);
        discard(currentContentView_);
        discard(nextContentView_);
        windowIndex_ = index;
        previousContentView_ = contentViewForIndex(index - 1);
        currentContentView_ = contentViewForIndex(index);
        nextContentView_ = contentViewForIndex(index + 1);
    }
}
