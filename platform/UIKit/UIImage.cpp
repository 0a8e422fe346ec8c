/*
 * Maps each of the eight orientations to three things: whether it swaps width and height, an
 * affine transform from stored pixel coordinates to upright ones, and the OpenCV turn or flip that
 * makes the pixels upright. The factories check the bitmap, orientation and scale before making
 * the shared image. drawInRect first tries the nine-piece stretch when cap insets are set.
 * Otherwise it applies the orientation transform, then a scale and move into the rectangle, and
 * draws into the thread's current context.
 */
#include "UIKit/UIImage.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIGraphics.h"

// This accepts exactly the enum's values, 0 through 7.
bool UIImageOrientationIsValid(int value) { return value >= 0 && value <= 7; }

bool UIImageOrientationSwapsSides(UIImageOrientation o) {
    return o == UIImageOrientation::Left || o == UIImageOrientation::Right || o == UIImageOrientation::LeftMirrored ||
           o == UIImageOrientation::RightMirrored;
}

// {a, b, c, d, tx, ty} maps (u, v) to (a·u + c·v + tx, b·u + d·v + ty). For Left that gives x = v
// and y = w − u.
CGAffineTransform UIImageOrientationTransform(UIImageOrientation o, CGFloat w, CGFloat h) {
    switch (o) {
        case UIImageOrientation::Up: return {1, 0, 0, 1, 0, 0};
        case UIImageOrientation::Down: return {-1, 0, 0, -1, w, h};            // (w - u, h - v)
        case UIImageOrientation::Left: return {0, -1, 1, 0, 0, w};             // (v, w - u)
        case UIImageOrientation::Right: return {0, 1, -1, 0, h, 0};            // (h - v, u)
        case UIImageOrientation::UpMirrored: return {-1, 0, 0, 1, w, 0};       // (w - u, v)
        case UIImageOrientation::DownMirrored: return {1, 0, 0, -1, 0, h};     // (u, h - v)
        case UIImageOrientation::LeftMirrored: return {0, 1, 1, 0, 0, 0};      // (v, u)
        case UIImageOrientation::RightMirrored: return {0, -1, -1, 0, h, w};   // (h - v, w - u)
    }
    // Only a value outside the enum, such as a cast int, reaches this line.
    throw std::invalid_argument("UIImageOrientation: value out of range");
}

UIImage::UIImage(Private, CGImageRef image, CGFloat scale, UIImageOrientation orientation)
    : image_(std::move(image)), scale_(scale), orientation_(orientation) {}

UIImagePtr UIImage::imageWithCGImage(CGImageRef image, CGFloat scale, UIImageOrientation orientation) {
    if (!image) return nullptr;
    if (!UIImageOrientationIsValid(static_cast<int>(orientation))) {
        throw std::invalid_argument("UIImage: orientation out of range");
    }
    // NaN, infinities, zero and negatives all become 1.
    if (!(std::isfinite(scale) && scale > 0)) scale = 1.0;
    return std::make_shared<UIImage>(Private{}, std::move(image), scale, orientation);
}

UIImagePtr UIImage::imageWithMat(cv::Mat pixels, CGImagePixelFormat format, CGFloat scale, UIImageOrientation orientation) {
    return imageWithCGImage(CGImage::create(std::move(pixels), format), scale, orientation);
}

CGSize UIImage::size() const {
    const CGFloat w = static_cast<CGFloat>(image_->width()) / scale_;
    const CGFloat h = static_cast<CGFloat>(image_->height()) / scale_;
    // A 4000 × 3000 bitmap at scale 2 with orientation Right is 1500 × 2000 points.
    return UIImageOrientationSwapsSides(orientation_) ? CGSizeMake(h, w) : CGSizeMake(w, h);
}

void UIImage::drawInRect(CGRect rect) const {
    const CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) return;
    // If the stretch refuses, the picture is drawn scaled as a whole.
    if (!(capInsets_ == UIEdgeInsetsZero) && drawStretchedInRect(rect)) return;
    const CGFloat w = static_cast<CGFloat>(image_->width()), h = static_cast<CGFloat>(image_->height());
    const bool swaps = UIImageOrientationSwapsSides(orientation_);
    // The transform's output is in upright pixels. For Right, 400 × 300 stored becomes 300 × 400,
    // so a 150 × 200 rectangle scales by 0.5 each way.
    const CGFloat uprightW = swaps ? h : w, uprightH = swaps ? w : h;
    CGAffineTransform t = UIImageOrientationTransform(orientation_, w, h);
    // Concat applies the orientation first, then the scale and move.
    t = CGAffineTransformConcat(t, CGAffineTransformMake(rect.size.width / uprightW, 0, 0, rect.size.height / uprightH,
                                                         rect.origin.x, rect.origin.y));
    context->drawImage(*image_, t);
}

void UIImage::drawAtPoint(CGPoint point) const {
    const CGSize s = size();
    drawInRect(CGRectMake(point.x, point.y, s.width, s.height));
}

cv::Mat UIImage::uprightPixels(const cv::Mat& stored, UIImageOrientation orientation) {
    cv::Mat out;
    switch (orientation) {
    // This returns a header sharing the stored pixels; every other case fills a new buffer.
    case UIImageOrientation::Up: return stored;
    case UIImageOrientation::Down: cv::rotate(stored, out, cv::ROTATE_180); break;
    case UIImageOrientation::Left: cv::rotate(stored, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    case UIImageOrientation::Right: cv::rotate(stored, out, cv::ROTATE_90_CLOCKWISE); break;
    case UIImageOrientation::UpMirrored: cv::flip(stored, out, 1); break;
    case UIImageOrientation::DownMirrored: cv::flip(stored, out, 0); break;
    case UIImageOrientation::LeftMirrored: cv::transpose(stored, out); break;
    // Transposing then turning a half turn mirrors across the other diagonal.
    case UIImageOrientation::RightMirrored:
        cv::transpose(stored, out);
        cv::rotate(out, out, cv::ROTATE_180);
        break;
    }
    return out;
}
