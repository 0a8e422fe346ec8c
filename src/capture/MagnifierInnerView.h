#pragma once
// The round lens of the magnifier: the picture around one point, one picture pixel per point, with
// that point at the centre under a cross-hair. Where the picture ends, the black background shows.

#include <optional>

#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

// What one drawing cuts out of the picture and where it goes (in the lens's own coordinates).
struct MagnifierCut {
    CGRect source;       // in picture pixels, on whole pixels
    CGRect destination;  // same size; the position keeps the source point at the centre
};

class MagnifierInnerView : public UIView {
public:
    static constexpr CGFloat kCrossHairLength = 30;

    static std::shared_ptr<MagnifierInnerView> initWithFrame(CGRect frame);
    explicit MagnifierInnerView(CGRect frame);

    UIImagePtr sourceImage() const { return sourceImage_; }
    void setSourceImage(UIImagePtr image);
    CGPoint sourceImagePosition() const { return sourceImagePosition_; }
    void setSourceImagePosition(CGPoint position);
    CGFloat magnifierDiameter() const { return bounds().size.width; }

    // The part of a picture of that size that a lens of that diameter shows around the position;
    // none when the lens lies wholly off the picture.
    static std::optional<MagnifierCut> cutAround(CGPoint position, CGSize imageSize, CGFloat diameter);

    void drawRect(CGRect rect) override;

private:
    void applyLook();
    const CGImageRef& sourceImageRef();
    void drawCutOut();
    void drawCrossHair() const;

    UIImagePtr sourceImage_;
    CGImageRef sourceImageRef_;
    CGPoint sourceImagePosition_ = CGPointZero;
};
