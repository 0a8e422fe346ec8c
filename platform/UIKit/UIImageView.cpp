/*
 * Keeps an image and an optional highlighted image, and draws whichever applies into a rectangle
 * worked out from the bounds and the content mode. Setting a new image drops the cached intrinsic
 * size and asks for a redraw. The sizing methods report the image's own size, or zero or no metric
 * when there is no image.
 */
#include "UIKit/UIImageView.h"

#include <algorithm>

UIImageView::UIImageView() : UIImageView(CGRectZero) {}

// Touches are off by default, so they reach the views beneath.
UIImageView::UIImageView(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }

UIImageView::UIImageView(UIImagePtr image) : UIImageView(CGRectZero) {
    image_ = std::move(image);
    // The frame starts at the origin with the image's size; a null image keeps the zero frame.
    if (image_) setFrame(CGRectMake(0, 0, image_->size().width, image_->size().height));
}

void UIImageView::setImage(UIImagePtr image) {
    // Pointers are compared, so setting the same image again neither invalidates the layout nor
    // redraws.
    if (image == image_) return;
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

CGSize UIImageView::sizeThatFits(CGSize) const { return image_ ? image_->size() : CGSizeZero; }

CGSize UIImageView::intrinsicContentSize() const {
    return image_ ? image_->size() : CGSize{UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
}

CGRect UIImageView::imageRect() const {
    const CGRect b = bounds();
    if (!image_) return b;
    const CGSize s = image_->size();
    // An empty or negative image size would divide by zero below, so the whole bounds are used
    // instead.
    if (s.width <= 0 || s.height <= 0) return b;
    const CGFloat sx = b.size.width / s.width, sy = b.size.height / s.height;
    // Example: in bounds 200×100 an image of 50×50 gives sx 4 and sy 2; aspect fit takes 2
    // (100×100 at x 50, y 0), and aspect fill takes 4 (200×200 at x 0, y -50, running past the top
    // and bottom).
    auto centred = [&](CGFloat scale) {
        const CGFloat w = s.width * scale, h = s.height * scale;
        return CGRectMake(b.origin.x + (b.size.width - w) / 2, b.origin.y + (b.size.height - h) / 2, w, h);
    };
    switch (contentMode()) {
        case UIViewContentMode::ScaleToFill:
        case UIViewContentMode::Redraw: return b;
        case UIViewContentMode::ScaleAspectFit: return centred(std::min(sx, sy));
        case UIViewContentMode::ScaleAspectFill: return centred(std::max(sx, sy));
        case UIViewContentMode::Center: return centred(1);
        // The edge and corner modes keep the image at its own size, pinned to that edge and
        // centred on the other axis.
        case UIViewContentMode::Top: return CGRectMake(b.origin.x + (b.size.width - s.width) / 2, b.origin.y, s.width, s.height);
        case UIViewContentMode::Bottom:
            return CGRectMake(b.origin.x + (b.size.width - s.width) / 2, CGRectGetMaxY(b) - s.height, s.width, s.height);
        case UIViewContentMode::Left: return CGRectMake(b.origin.x, b.origin.y + (b.size.height - s.height) / 2, s.width, s.height);
        case UIViewContentMode::Right:
            return CGRectMake(CGRectGetMaxX(b) - s.width, b.origin.y + (b.size.height - s.height) / 2, s.width, s.height);
        case UIViewContentMode::TopLeft: return CGRectMake(b.origin.x, b.origin.y, s.width, s.height);
        case UIViewContentMode::TopRight: return CGRectMake(CGRectGetMaxX(b) - s.width, b.origin.y, s.width, s.height);
        case UIViewContentMode::BottomLeft: return CGRectMake(b.origin.x, CGRectGetMaxY(b) - s.height, s.width, s.height);
        case UIViewContentMode::BottomRight:
            return CGRectMake(CGRectGetMaxX(b) - s.width, CGRectGetMaxY(b) - s.height, s.width, s.height);
    }
    return b;
}

void UIImageView::drawRect(CGRect) {
    // The highlighted image is drawn only while highlighted and when it is set; otherwise the
    // plain image is drawn, and nothing is drawn when neither is set.
    auto shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (shown) shown->drawInRect(imageRect());
}
