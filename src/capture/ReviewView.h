#pragma once
// The review picture, scaled to fit and centred, with the page frame over it and the magnifier
// shown while a corner is dragged. Corners come in and go out as a Quadrangle normalised to the
// picture; in between they are kept in picture points (`scaledEdges`) and laid out in view points.

#include <memory>
#include <optional>
#include <string>

#include "CoreGraphics/CGAffineTransform.h"
#include "UIKit/UIImageView.h"
#include "capture/Frame.h"
#include "capture/MagnifierView.h"
#include "scanner/Quadrangle.h"

class ReviewView : public UIImageView, public FrameDelegate {
public:
    static std::shared_ptr<ReviewView> initWithFrame(CGRect frame);
    explicit ReviewView(CGRect frame);
    ~ReviewView() override;

    void setImage(UIImagePtr image) override;

    // The frame over the picture, made (hidden, flag off) on first use.
    std::shared_ptr<Frame> imageSelection();
    // Drops the frame; the next use makes a fresh one.
    void clearSelection();
    bool noCrop();
    void setNoCrop(bool noCrop);

    const std::optional<Quadrangle>& scaledEdges() const { return scaledEdges_; }
    void setScaledEdges(std::optional<Quadrangle> edges);
    // The corners normalised to 0..1 of the picture.
    void initializeSelectionWithEdges(const Quadrangle& edges);
    // The handles read back into picture points.
    Quadrangle selectedEdges();
    // The same normalised to 0..1 of the picture; every corner at (0, 0) without a picture.
    Quadrangle normalizedSelectedEdges();

    // None until the first corner is dragged.
    const std::shared_ptr<MagnifierView>& magnifierView() const { return magnifierView_; }

    // Picture points to view points: the picture scaled to fit and centred.
    double imageToViewScale() const;
    CGSize imageSizeInImageView() const;
    CGPoint imageOffsetInView() const;
    CGAffineTransform transformFromImageToImageViewCoordinates() const;
    CGPoint transformPointToImageView(CGPoint point) const;
    CGPoint transformPointFromImageView(CGPoint point) const;

    void layoutSubviews() override;

    // FrameDelegate
    void frameDidChange(Frame& frame) override;
    CGRect boundsForFrameCorners() override;
    void userDidTouchPoint(CGPoint point) override;
    void userDidSelectCorner(CGPoint point) override;
    void userDidEndSelectCorner() override;

    // Accessibility beyond what every view has: a hint, and the summary-element trait.
    const std::string& accessibilityHint() const { return accessibilityHint_; }
    bool isAccessibilitySummaryElement() const { return true; }

private:
    bool fillsWidth() const;
    // Whether view points can be taken back to picture points.
    bool mapsBack() const;
    CGPoint magnifierCenterForCornerPoint(CGPoint point) const;

    std::shared_ptr<Frame> imageSelection_;
    std::optional<Quadrangle> scaledEdges_;
    std::shared_ptr<MagnifierView> magnifierView_;
    std::string accessibilityHint_;
};
