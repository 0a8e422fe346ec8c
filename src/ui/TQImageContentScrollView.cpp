#include "ui/TQImageContentScrollView.h"

void TQImageContentScrollView::setUp() {
    TQContentScrollView::setUp();
    setCanCancelContentTouches(true);
    setClipsToBounds(true);
    auto view = imageView();
    std::weak_ptr<UIView> weakSelf = std::static_pointer_cast<UIView>(shared_from_this());
    view->setImageObserver([weakSelf] {
        if (auto self = std::static_pointer_cast<TQImageContentScrollView>(weakSelf.lock())) self->imageDidChange();
    });
}

std::shared_ptr<TQAsyncImageView> TQImageContentScrollView::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<TQAsyncImageView>();
        imageView_->setContentMode(UIViewContentMode::ScaleAspectFit);
        setContentView(imageView_);
    }
    return imageView_;
}

CGSize TQImageContentScrollView::contentViewContentSize() const {
    auto image = imageView_ ? imageView_->image() : nullptr;
    return image ? image->size() : CGSizeZero;
}

void TQImageContentScrollView::imageDidChange() {
    // Sized through the bounds so that a zoomed view (under its scale transform) takes the new size too.
    const CGSize size = imageView_->sizeThatFits(CGSizeZero);
    imageView_->setBounds(CGRectMake(0, 0, size.width, size.height));
    // A load that produced no picture leaves no size to fit to the screen.
    const CGSize content = contentViewContentSize();
    if (content.width > 0 && content.height > 0) setZoomLimits();
    layoutIfNeeded();
    setContentSize(imageView_->frame().size);
}
