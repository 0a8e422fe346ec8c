/*
 * Builds the crop frame and keeps its shade and grid in step with the four corner handles.
 * initWithFrame constructs the view, then setUp adds the handles, the gestures and the two shape
 * layers; setUp needs shared_from_this, so it cannot run inside the constructor. Each layout pass
 * rebuilds both paths from the handle centres. A pan takes the nearest handle when it begins,
 * moves it by the finger's travel within the delegate's bounds, and reports each step. A double
 * tap puts the handles on the corners of those bounds.
 */
#include "capture/Frame.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIPanGestureRecognizer.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "ui/UIColor+FV.h"

namespace {

// Linear interpolation: a fraction of 0.25 from (0, 0) to (100, 40) gives (25, 10).
CGPoint pointBetween(CGPoint from, CGPoint to, CGFloat fraction) {
    return CGPointMake(from.x + (to.x - from.x) * fraction, from.y + (to.y - from.y) * fraction);
}

CGFloat distanceBetween(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Raised to the minimum first, then lowered to the maximum, so an empty area still gives a point.
CGPoint clampedToRect(CGPoint p, CGRect r) {
    // Example: for an area spanning x from 10 to 90, x = 120 becomes max(120, 10) = 120 and then
    // min(120, 90) = 90.
    p.x = std::min(std::max(p.x, CGRectGetMinX(r)), CGRectGetMaxX(r));
    p.y = std::min(std::max(p.y, CGRectGetMinY(r)), CGRectGetMaxY(r));
    return p;
}

// The outline must not be empty, because front() needs at least one point; maskOutlines always
// gives four.
void addOutline(UIBezierPath& path, const std::vector<CGPoint>& outline) {
    path.moveToPoint(outline.front());
    for (std::size_t i = 1; i < outline.size(); ++i) path.addLineToPoint(outline[i]);
    path.closePath();
}

}  // namespace

// Creation has two steps because setUp calls shared_from_this, which needs the view to be owned by
// a shared_ptr already.
std::shared_ptr<Frame> Frame::initWithFrame(CGRect frame) {
    auto view = std::make_shared<Frame>(frame);
    view->setUp();
    return view;
}

// The handles start on the corners of the frame's own size, whatever its origin. Each 80-point
// handle reaches outside the bounds, and clipping keeps that overhang invisible.
Frame::Frame(CGRect frame) : UIView(frame) {
    const CGFloat w = frame.size.width, h = frame.size.height;
    topLeft_ = FrameCorner::initWithPosition(CGPointMake(0, 0));
    topRight_ = FrameCorner::initWithPosition(CGPointMake(w, 0));
    bottomLeft_ = FrameCorner::initWithPosition(CGPointMake(0, h));
    bottomRight_ = FrameCorner::initWithPosition(CGPointMake(w, h));
    setClipsToBounds(true);
    setUserInteractionEnabled(true);
    setOpaque(false);
}

void Frame::setUp() {
    for (const auto& corner : {topLeft_, topRight_, bottomLeft_, bottomRight_}) addSubview(corner);
    // The recognizers belong to the view, so their closures hold only a weak reference; this keeps
    // the view from owning itself through them.
    std::weak_ptr<Frame> weakSelf = std::static_pointer_cast<Frame>(shared_from_this());
    doubleTapRecognizer_ = std::make_shared<UITapGestureRecognizer>([weakSelf](UIGestureRecognizer& g) {
        if (auto self = weakSelf.lock()) self->doubleTap(g);
    });
    // Two taps of one finger are needed, so single taps do nothing.
    doubleTapRecognizer_->setNumberOfTapsRequired(2);
    doubleTapRecognizer_->setNumberOfTouchesRequired(1);
    addGestureRecognizer(doubleTapRecognizer_);
    // The pan has default settings, so a drag anywhere on the frame moves a handle.
    panRecognizer_ = std::make_shared<UIPanGestureRecognizer>([weakSelf](UIGestureRecognizer& g) {
        if (auto self = weakSelf.lock()) self->pan(g);
    });
    addGestureRecognizer(panRecognizer_);
    addLayers();
}

void Frame::addLayers() {
    // Orange is used for both the outline stroke and the grid.
    const CGColor orange = UIColor::orangeColor()->CGColor();
    maskLayer_ = CAShapeLayer::layer();
    // The first path comes from the handle centres at construction time; layoutSubviews replaces
    // it afterwards.
    maskLayer_->setPath(maskPath());
    maskLayer_->setFillColor(UIColorFV::fvOutsideCropFrame()->CGColor());
    maskLayer_->setStrokeColor(orange);
    maskLayer_->setLineJoin(kCALineJoinRound);
    // A 3-point stroke lies half on each side of the path, so 1.5 points of the outline fall
    // inside the clear quadrangle.
    maskLayer_->setLineWidth(3);
    layer()->addSublayer(maskLayer_);
    gridLayer_ = CAShapeLayer::layer();
    gridLayer_->setPath(gridPath());
    gridLayer_->setStrokeColor(orange);
    gridLayer_->setLineWidth(1);
    // The single value 5 repeats, so the dashes are 5 points drawn and 5 points blank.
    gridLayer_->setLineDashPattern({5});
    layer()->addSublayer(gridLayer_);
}

void Frame::layoutSubviews() {
    UIView::layoutSubviews();
    // The paths are rebuilt only here, so any code that moves a handle must call setNeedsLayout
    // for the change to show.
    maskLayer_->setPath(maskPath());
    gridLayer_->setPath(gridPath());
}

std::array<std::vector<CGPoint>, 2> Frame::maskOutlines() const {
    const CGFloat w = bounds().size.width, h = bounds().size.height;
    // The outer rectangle lies 5 points beyond the bounds. Its 1.5-point half stroke therefore
    // ends 3.5 points outside and is clipped away, leaving only the quadrangle outlined.
    return {std::vector<CGPoint>{{-5, -5}, {-5, h + 5}, {w + 5, h + 5}, {w + 5, -5}},
            std::vector<CGPoint>{topLeft_->center(), topRight_->center(), bottomRight_->center(), bottomLeft_->center()}};
}

UIBezierPathPtr Frame::maskPath() const {
    auto path = UIBezierPath::bezierPath();
    for (const auto& outline : maskOutlines()) addOutline(*path, outline);
    return path;
}

std::vector<std::pair<CGPoint, CGPoint>> Frame::gridLines() const {
    const CGPoint tl = topLeft_->center(), tr = topRight_->center(), bl = bottomLeft_->center(),
                  br = bottomRight_->center();
    std::vector<std::pair<CGPoint, CGPoint>> lines;
    // Each fraction gives one line joining the top and bottom edges and one joining the left and
    // right edges, so there are 3 x 2 = 6 lines.
    for (CGFloat f : {0.25, 0.5, 0.75}) {
        lines.emplace_back(pointBetween(tl, tr, f), pointBetween(bl, br, f));
        lines.emplace_back(pointBetween(tl, bl, f), pointBetween(tr, br, f));
    }
    return lines;
}

UIBezierPathPtr Frame::gridPath() const {
    auto path = UIBezierPath::bezierPath();
    for (const auto& [from, to] : gridLines()) {
        // Each segment starts its own subpath, so the lines are never joined to each other.
        path->moveToPoint(from);
        path->addLineToPoint(to);
    }
    return path;
}

CGRect Frame::cornerBounds() const {
    // A frame that has lost its picture keeps its corners on itself.
    if (auto d = delegate()) return d->boundsForFrameCorners();
    // This is the fallback when the delegate is gone.
    return bounds();
}

std::shared_ptr<FrameCorner> Frame::nearestCorner(CGPoint point) const {
    std::shared_ptr<FrameCorner> nearest;
    // best is never compared before the first handle sets it, because !nearest lets the first
    // handle through.
    CGFloat best = 0;
    // Strictly nearer only, so that ties go to the earlier handle.
    for (const auto& corner : {topLeft_, topRight_, bottomLeft_, bottomRight_}) {
        const CGFloat d = distanceBetween(point, corner->center());
        // A point at equal distance from the top-left and top-right handles picks the top-left
        // handle.
        if (!nearest || d < best) {
            nearest = corner;
            best = d;
        }
    }
    return nearest;
}

void Frame::doubleTap(UIGestureRecognizer&) {
    const CGRect r = cornerBounds();
    topLeft_->setCenter(r.origin);
    topRight_->setCenter(CGPointMake(CGRectGetMaxX(r), CGRectGetMinY(r)));
    bottomLeft_->setCenter(CGPointMake(CGRectGetMinX(r), CGRectGetMaxY(r)));
    bottomRight_->setCenter(CGPointMake(CGRectGetMaxX(r), CGRectGetMaxY(r)));
    // The delegate is told before noCrop_ is set, so a delegate that reads noCrop during
    // frameDidChange still sees the old value.
    if (auto d = delegate()) d->frameDidChange(*this);
    // This stays true until the next drag begins, because panBegan clears it.
    noCrop_ = true;
    setNeedsDisplay();
    setNeedsLayout();
}

void Frame::pan(UIGestureRecognizer& recognizer) {
    // The location is taken in the frame's own coordinates, the same space as the handle centres.
    const CGPoint p = recognizer.locationInView(selfView());
    switch (recognizer.state()) {
        case UIGestureRecognizerState::Began: return panBegan(p);
        case UIGestureRecognizerState::Changed: return panChanged(p);
        // A drag the system takes away ends like a finished one, so no magnifier is left behind.
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Cancelled:
        case UIGestureRecognizerState::Failed: return panEnded();
        // A gesture that is still only possible does nothing.
        case UIGestureRecognizerState::Possible: return;
    }
}

void Frame::panBegan(CGPoint point) {
    // Any drag clears the whole-picture choice, even one that leaves the handle where it was.
    noCrop_ = false;
    // With four candidates, nearestCorner always returns a handle, so the dereference below always
    // has a target.
    currentFrameCorner_ = nearestCorner(point);
    startLocation_ = point;
    startCenter_ = currentFrameCorner_->center();
    // The frame is raised before the delegate is told, so anything the delegate adds as a subview
    // then still lies above the frame.
    if (auto parent = superview()) parent->bringSubviewToFront(selfView());
    if (auto d = delegate()) d->userDidSelectCorner(startCenter_);
}

void Frame::panChanged(CGPoint point) {
    // This ignores a Changed step that has no drag in progress.
    if (!currentFrameCorner_) return;
    // The handle moves by the finger's travel, not to the finger. Example: start centre (100,
    // 100), touch began at (130, 90), now at (140, 95), giving (110, 105).
    const CGPoint moved = CGPointMake(startCenter_.x + point.x - startLocation_.x, startCenter_.y + point.y - startLocation_.y);
    // The handle is kept inside the delegate's area, or inside the frame's bounds when there is no
    // delegate.
    const CGPoint center = clampedToRect(moved, cornerBounds());
    currentFrameCorner_->setCenter(center);
    // frameDidChange comes first so the delegate stores the new edges. The corner it reports
    // afterwards is the clamped centre, not the raw finger position.
    if (auto d = delegate()) {
        d->frameDidChange(*this);
        d->userDidTouchPoint(point);
        d->userDidSelectCorner(center);
    }
    // A layout pass is needed to rebuild the shade and grid around the moved handle.
    setNeedsLayout();
}

void Frame::panEnded() {
    // With no handle held, a late Changed step falls into the guard in panChanged.
    currentFrameCorner_.reset();
    if (auto d = delegate()) d->userDidEndSelectCorner();
}

// This works only while the view is owned by a shared_ptr, which initWithFrame ensures.
UIViewPtr Frame::selfView() { return std::static_pointer_cast<UIView>(shared_from_this()); }
