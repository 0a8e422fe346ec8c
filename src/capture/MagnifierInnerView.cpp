#include "capture/MagnifierInnerView.h"

#include <algorithm>
#include <cmath>

#include "CoreGraphics/CGContext.h"
#include "UIKit/CALayer.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"

std::shared_ptr<MagnifierInnerView> MagnifierInnerView::initWithFrame(CGRect frame) {
    return std::make_shared<MagnifierInnerView>(frame);
}

MagnifierInnerView::MagnifierInnerView(CGRect frame) : UIView(frame) { applyLook(); }

void MagnifierInnerView::applyLook() {
    setBackgroundColor(UIColor::clearColor());
    // The view and its layer share one background here, so the layer's black is set last.
    auto look = layer();
    look->setBackgroundColor(UIColor::blackColor()->CGColor());
    look->setCornerRadius(bounds().size.height / 2);
    look->setMasksToBounds(true);
    look->setBorderColor(UIColor::whiteColor()->CGColor());
    look->setBorderWidth(3);
}

void MagnifierInnerView::setSourceImage(UIImagePtr image) {
    if (image == sourceImage_) return;
    sourceImage_ = std::move(image);
    sourceImageRef_.reset();
    setNeedsDisplay();
}

void MagnifierInnerView::setSourceImagePosition(CGPoint position) {
    sourceImagePosition_ = position;
    setNeedsDisplay();
}

const CGImageRef& MagnifierInnerView::sourceImageRef() {
    if (!sourceImageRef_ && sourceImage_) sourceImageRef_ = sourceImage_->CGImage();
    return sourceImageRef_;
}

std::optional<MagnifierCut> MagnifierInnerView::cutAround(CGPoint p, CGSize imageSize, CGFloat diameter) {
    const CGFloat r = diameter / 2;
    const CGFloat x0 = std::floor(std::max<CGFloat>(p.x - r, 0)), x1 = std::ceil(std::min(p.x + r, imageSize.width));
    const CGFloat y0 = std::floor(std::max<CGFloat>(p.y - r, 0)), y1 = std::ceil(std::min(p.y + r, imageSize.height));
    if (!(x1 > x0 && y1 > y0)) return std::nullopt;
    // Picture point q shows at q - p + r, whichever edges cut the lens off.
    return MagnifierCut{CGRectMake(x0, y0, x1 - x0, y1 - y0), CGRectMake(x0 - p.x + r, y0 - p.y + r, x1 - x0, y1 - y0)};
}

void MagnifierInnerView::drawRect(CGRect) {
    // No clearing first: the whole tree is drawn afresh into one context each time, so there is
    // nothing stale here, and clearing would take away the black background under the lens.
    drawCutOut();
    drawCrossHair();
}

void MagnifierInnerView::drawCutOut() {
    auto context = UIGraphicsGetCurrentContext();
    const CGImageRef& bitmap = sourceImageRef();
    if (!context || !bitmap) return;
    const CGSize size = CGSizeMake(CGImageGetWidth(bitmap), CGImageGetHeight(bitmap));
    const auto cut = cutAround(sourceImagePosition_, size, magnifierDiameter());
    if (!cut) return;
    const cv::Rect rect(static_cast<int>(cut->source.origin.x), static_cast<int>(cut->source.origin.y),
                        static_cast<int>(cut->source.size.width), static_cast<int>(cut->source.size.height));
    auto piece = CGImage::create(bitmap->pixels()(rect).clone(), bitmap->format());
    if (!piece) return;
    // Drawn upright in a flipped space, as the bitmap's first row goes to the top of its rectangle.
    const CGFloat h = bounds().size.height;
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, 0, h);
    CGContextScaleCTM(context, 1, -1);
    const CGRect d = cut->destination;
    CGContextDrawImage(context, CGRectMake(d.origin.x, h - d.origin.y - d.size.height, d.size.width, d.size.height), piece);
    CGContextRestoreGState(context);
}

void MagnifierInnerView::drawCrossHair() const {
    const CGFloat cx = CGRectGetMidX(bounds()), cy = CGRectGetMidY(bounds()), half = kCrossHairLength / 2;
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint(CGPointMake(cx - half, cy));
    path->addLineToPoint(CGPointMake(cx + half, cy));
    path->moveToPoint(CGPointMake(cx, cy - half));
    path->addLineToPoint(CGPointMake(cx, cy + half));
    path->setLineWidth(1);
    UIColor::grayColor()->setStroke();
    path->stroke();
}
