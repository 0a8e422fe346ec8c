#pragma once
// The page frame laid over the review picture: it shades everything outside the quadrangle of its
// four corner handles, outlines the quadrangle, draws a 4 x 4 guide grid inside it, and lets the
// user drag the nearest corner (kept inside the picture) or double-tap to take the whole picture.

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "UIKit/CAShapeLayer.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIView.h"
#include "capture/FrameCorner.h"

class Frame;
class UIGestureRecognizer;
class UIPanGestureRecognizer;
class UITapGestureRecognizer;

// Implemented by the view that shows the picture under the frame.
class FrameDelegate {
public:
    virtual ~FrameDelegate() = default;
    virtual void frameDidChange(Frame& frame) = 0;
    // The area, in the frame's coordinates, that the corners may not leave.
    virtual CGRect boundsForFrameCorners() = 0;
    virtual void userDidTouchPoint(CGPoint point) = 0;
    virtual void userDidSelectCorner(CGPoint point) = 0;
    virtual void userDidEndSelectCorner() = 0;
};

class Frame : public UIView {
public:
    static std::shared_ptr<Frame> initWithFrame(CGRect frame);
    explicit Frame(CGRect frame);

    const std::shared_ptr<FrameCorner>& topLeft() const { return topLeft_; }
    const std::shared_ptr<FrameCorner>& topRight() const { return topRight_; }
    const std::shared_ptr<FrameCorner>& bottomLeft() const { return bottomLeft_; }
    const std::shared_ptr<FrameCorner>& bottomRight() const { return bottomRight_; }
    // The handle being dragged; none between drags.
    const std::shared_ptr<FrameCorner>& currentFrameCorner() const { return currentFrameCorner_; }
    CGPoint startLocation() const { return startLocation_; }
    CGPoint startCenter() const { return startCenter_; }

    bool noCrop() const { return noCrop_; }
    void setNoCrop(bool noCrop) { noCrop_ = noCrop; }

    std::shared_ptr<FrameDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<FrameDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<UITapGestureRecognizer>& doubleTapRecognizer() const { return doubleTapRecognizer_; }
    const std::shared_ptr<UIPanGestureRecognizer>& panRecognizer() const { return panRecognizer_; }

    // The shade with the outline, and the grid above it.
    const std::shared_ptr<CAShapeLayer>& maskLayer() const { return maskLayer_; }
    const std::shared_ptr<CAShapeLayer>& gridLayer() const { return gridLayer_; }

    void layoutSubviews() override;

    // The shade: the bounds grown by 5 points on every side, then the quadrangle of the handle
    // centres (top-left, top-right, bottom-right, bottom-left). Filled with the non-zero rule, the
    // two run opposite ways for an ordinary quadrangle, so its inside stays clear.
    std::array<std::vector<CGPoint>, 2> maskOutlines() const;
    UIBezierPathPtr maskPath() const;
    // Six segments dividing the quadrangle into 4 x 4 cells.
    std::vector<std::pair<CGPoint, CGPoint>> gridLines() const;
    UIBezierPathPtr gridPath() const;

    void doubleTap(UIGestureRecognizer& recognizer);
    void pan(UIGestureRecognizer& recognizer);

private:
    void setUp();
    void addLayers();
    UIViewPtr selfView();
    CGRect cornerBounds() const;
    std::shared_ptr<FrameCorner> nearestCorner(CGPoint point) const;
    void panBegan(CGPoint point);
    void panChanged(CGPoint point);
    void panEnded();

    std::shared_ptr<FrameCorner> topLeft_;
    std::shared_ptr<FrameCorner> topRight_;
    std::shared_ptr<FrameCorner> bottomLeft_;
    std::shared_ptr<FrameCorner> bottomRight_;
    std::shared_ptr<FrameCorner> currentFrameCorner_;
    CGPoint startLocation_ = CGPointZero;
    CGPoint startCenter_ = CGPointZero;
    bool noCrop_ = false;
    std::weak_ptr<FrameDelegate> delegate_;
    std::shared_ptr<UITapGestureRecognizer> doubleTapRecognizer_;
    std::shared_ptr<UIPanGestureRecognizer> panRecognizer_;
    std::shared_ptr<CAShapeLayer> maskLayer_;
    std::shared_ptr<CAShapeLayer> gridLayer_;
};
