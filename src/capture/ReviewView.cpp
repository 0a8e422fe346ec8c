/*
 * Shows the captured picture scaled to fit and lays the crop frame over it, converting between
 * picture and view coordinates. The chosen corners live in scaledEdges_, in picture coordinates.
 * layoutSubviews maps them into the view to place the handles, and every frame change maps the
 * handles back and stores them, so the two stay in step when the view is resized. While a corner
 * is dragged, a magnifier shows the picture around it, placed away from the finger.
 */
#include "capture/ReviewView.h"

#include <cmath>

#include "Foundation/NSBundle.h"
#include "UIKit/UIDevice.h"

namespace {

// The platform's single-precision thirds, rounded half away from zero.
CGFloat roundedFraction(CGFloat length, float fraction) { return std::round(length * static_cast<double>(fraction)); }

// A picture with a zero side would make the scale below divide by zero, so the mapping code treats
// it like no picture.
bool hasArea(const UIImagePtr& image) {
    return image && image->size().width > 0 && image->size().height > 0;
}

}  // namespace

std::shared_ptr<ReviewView> ReviewView::initWithFrame(CGRect frame) { return std::make_shared<ReviewView>(frame); }

ReviewView::ReviewView(CGRect frame) : UIImageView(frame) {
    // Aspect fit matches the mapping below: one scale for both axes, with the picture centred
    // along the other axis.
    setContentMode(UIViewContentMode::ScaleAspectFit);
    setUserInteractionEnabled(true);
    setIsAccessibilityElement(true);
    setAccessibilityLabel(NSLocalizedString("Preview"));
    accessibilityHint_ = NSLocalizedString("Previews the frame of the detected document.");
}

ReviewView::~ReviewView() {
    // The frame's delegate is cleared as this view goes away.
    if (imageSelection_) imageSelection_->setDelegate({});
}

void ReviewView::setImage(UIImagePtr image) {
    UIImageView::setImage(std::move(image));
    // Corner points given to the magnifier refer to the picture on show, so it cuts from that one.
    if (magnifierView_) magnifierView_->setSourceImage(this->image());
    setNeedsLayout();
}

// ---------------------------------------------------------------------------------------------
// The frame

std::shared_ptr<Frame> ReviewView::imageSelection() {
    // The frame is made on first use; every caller goes through here, so at most one frame exists
    // at a time.
    if (imageSelection_) return imageSelection_;
    const CGRect b = bounds();
    auto selection = Frame::initWithFrame(b);
    selection->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    const CGFloat w = b.size.width, h = b.size.height;
    selection->topLeft()->setCenter(CGPointMake(0, 0));
    // Until edges are set, the handles sit on the last point inside the bounds, not on the edge
    // itself.
    selection->topRight()->setCenter(CGPointMake(w - 1, 0));
    selection->bottomLeft()->setCenter(CGPointMake(0, h - 1));
    selection->bottomRight()->setCenter(CGPointMake(w - 1, h - 1));
    // This requires the review view itself to be owned by a shared_ptr.
    selection->setDelegate(std::static_pointer_cast<ReviewView>(shared_from_this()));
    // The frame stays hidden until layoutSubviews finds edges to show.
    selection->setHidden(true);
    addSubview(selection);
    imageSelection_ = selection;
    return selection;
}

void ReviewView::clearSelection() {
    if (!imageSelection_) return;
    // After this, the next imageSelection call builds a fresh frame with noCrop false and default
    // handle positions.
    imageSelection_->setDelegate({});
    imageSelection_->removeFromSuperview();
    imageSelection_.reset();
}

// Reading or setting noCrop creates the frame if there is none yet.
bool ReviewView::noCrop() { return imageSelection()->noCrop(); }

void ReviewView::setNoCrop(bool noCrop) { imageSelection()->setNoCrop(noCrop); }

// ---------------------------------------------------------------------------------------------
// Corners

void ReviewView::setScaledEdges(std::optional<Quadrangle> edges) {
    // The edges are kept in picture coordinates; the handles move only on the next layout pass.
    scaledEdges_ = std::move(edges);
    setNeedsLayout();
}

// This goes through setScaledEdges, so the handles follow at the next layout.
void ReviewView::initializeSelectionWithEdges(const Quadrangle& edges) { setScaledEdges(edges.scaleForImage(image())); }

Quadrangle ReviewView::selectedEdges() {
    // A view of no size cannot say where its handles are in the picture: keep what was there.
    if (!mapsBack()) return scaledEdges_.value_or(Quadrangle());
    // Each handle centre is mapped through the inverse of the picture-to-view transform.
    auto selection = imageSelection();
    Quadrangle q;
    q.setTopLeft(transformPointFromImageView(selection->topLeft()->center()));
    q.setTopRight(transformPointFromImageView(selection->topRight()->center()));
    q.setBottomLeft(transformPointFromImageView(selection->bottomLeft()->center()));
    q.setBottomRight(transformPointFromImageView(selection->bottomRight()->center()));
    return q;
}

Quadrangle ReviewView::normalizedSelectedEdges() {
    // With no picture, or one with a zero side, the result is an empty Quadrangle.
    if (!hasArea(image())) return Quadrangle();
    return selectedEdges().normalizedForImage(image());
}

// ---------------------------------------------------------------------------------------------
// Mapping

bool ReviewView::fillsWidth() const {
    // Example: a 3000 x 4000 picture (ratio 1.333) in a 320 x 480 view (ratio 1.5): 1.333 < 1.5,
    // so the picture fills the width.
    const CGSize i = image()->size(), v = bounds().size;
    return i.height / i.width < v.height / v.width;
}

double ReviewView::imageToViewScale() const {
    // With no usable picture the scale is 0, which mapsBack rejects.
    if (!hasArea(image())) return 0;
    const CGSize i = image()->size(), v = bounds().size;
    // The division is done in single precision. Continuing the example, the scale is 320 / 3000,
    // about 0.1067.
    if (fillsWidth()) return static_cast<double>(static_cast<float>(v.width) / static_cast<float>(i.width));
    return static_cast<double>(static_cast<float>(v.height) / static_cast<float>(i.height));
}

bool ReviewView::mapsBack() const {
    const double s = imageToViewScale();
    // A view of zero size gives a scale of 0 or a non-finite one, and either makes the transform
    // impossible to invert.
    return s > 0 && std::isfinite(s);
}

CGSize ReviewView::imageSizeInImageView() const {
    if (!hasArea(image())) return CGSizeZero;
    const double s = imageToViewScale();
    return CGSizeMake(image()->size().width * s, image()->size().height * s);
}

CGPoint ReviewView::imageOffsetInView() const {
    if (!hasArea(image())) return CGPointZero;
    const double s = imageToViewScale();
    const CGSize i = image()->size(), v = bounds().size;
    // Continuing the example: the picture is 426.7 high in the view, so it starts (480 - 426.7) /
    // 2 = 26.7 from the top.
    if (fillsWidth()) return CGPointMake(0, (v.height - s * i.height) * 0.5);
    return CGPointMake((v.width - s * i.width) * 0.5, 0);
}

CGAffineTransform ReviewView::transformFromImageToImageViewCoordinates() const {
    const double s = imageToViewScale();
    const CGPoint offset = imageOffsetInView();
    // Scale first, then offset: picture point (3000, 4000) maps to (320, 453.3) in the example.
    return CGAffineTransformMake(s, 0, 0, s, offset.x, offset.y);
}

CGPoint ReviewView::transformPointToImageView(CGPoint point) const {
    return CGPointApplyAffineTransform(point, transformFromImageToImageViewCoordinates());
}

CGPoint ReviewView::transformPointFromImageView(CGPoint point) const {
    // This relies on mapsBack, since a zero scale has no inverse.
    return CGPointApplyAffineTransform(point, CGAffineTransformInvert(transformFromImageToImageViewCoordinates()));
}

CGRect ReviewView::boundsForFrameCorners() {
    const CGPoint offset = imageOffsetInView();
    const CGSize size = imageSizeInImageView();
    // This is the picture's rectangle inside the view; the frame keeps dragged handles within it.
    return CGRectMake(offset.x, offset.y, size.width, size.height);
}

// ---------------------------------------------------------------------------------------------
// Layout

void ReviewView::layoutSubviews() {
    UIImageView::layoutSubviews();
    // Without a picture, the frame is neither created nor moved.
    if (!image()) return;
    auto selection = imageSelection();
    // The frame shows only while there are edges to place.
    selection->setHidden(!scaledEdges_);
    if (!scaledEdges_) return;
    selection->topLeft()->setCenter(transformPointToImageView(scaledEdges_->topLeft()));
    selection->topRight()->setCenter(transformPointToImageView(scaledEdges_->topRight()));
    selection->bottomLeft()->setCenter(transformPointToImageView(scaledEdges_->bottomLeft()));
    selection->bottomRight()->setCenter(transformPointToImageView(scaledEdges_->bottomRight()));
    // The frame's own layout then rebuilds the shade and grid around the moved handles.
    selection->setNeedsLayout();
}

// ---------------------------------------------------------------------------------------------
// The frame's delegate

void ReviewView::frameDidChange(Frame&) { setScaledEdges(selectedEdges()); }

// This does nothing; the magnifier follows the clamped corner through userDidSelectCorner instead.
void ReviewView::userDidTouchPoint(CGPoint) {}

void ReviewView::userDidSelectCorner(CGPoint point) {
    if (!magnifierView_) {
        // The magnifier is made once, 150 points square, and kept between drags.
        magnifierView_ = MagnifierView::initWithFrame(CGRectMake(0, 0, MagnifierView::kSize, MagnifierView::kSize));
        magnifierView_->setSourceImage(image());
    }
    // Adding it again puts it on top, above the frame that raised itself in panBegan.
    addSubview(magnifierView_);
    magnifierView_->setCenter(magnifierCenterForCornerPoint(point));
    // The lens gets the corner in picture coordinates, which the lens uses as the pixel position
    // at its centre.
    magnifierView_->setSourceImagePosition(transformPointFromImageView(point));
}

void ReviewView::userDidEndSelectCorner() {
    // The magnifier is only removed, so the next drag reuses it with the same picture.
    if (magnifierView_) magnifierView_->removeFromSuperview();
}

// Away from the finger: across from the corner on a phone, a third of the way in on a tablet.
CGPoint ReviewView::magnifierCenterForCornerPoint(CGPoint p) const {
    const CGRect b = bounds();
    const CGSize m = magnifierView_->frame().size;
    // A point exactly on the vertical middle counts as right, and one exactly on the horizontal
    // middle counts as upper.
    const bool left = p.x < CGRectGetMidX(b), upper = p.y <= CGRectGetMidY(b);
    constexpr float kTwoThirds = 2.0f / 3.0f, kOneThird = 1.0f / 3.0f;
    const CGFloat w = b.size.width, h = b.size.height;
    if (UIDeviceIsPhoneClass()) {
        // On a phone, a left corner puts the magnifier at the top right, an upper right corner at
        // the bottom left, and a lower right corner at the top left.
        if (left) return CGPointMake(CGRectGetMaxX(b) - m.width / 2, m.height / 2);
        if (upper) return CGPointMake(m.width / 2, CGRectGetMaxY(b) - m.height / 2);
        return CGPointMake(m.width / 2, m.height / 2);
    }
    // On a tablet the magnifier goes to a third-point of the view; for 768 x 1024, a left corner
    // gives (512, 341).
    if (left) return CGPointMake(roundedFraction(w, kTwoThirds), roundedFraction(h, kOneThird));
    if (upper) return CGPointMake(roundedFraction(w, kOneThird), roundedFraction(h, kTwoThirds));
    return CGPointMake(roundedFraction(w, kOneThird), roundedFraction(h, kOneThird));
}
