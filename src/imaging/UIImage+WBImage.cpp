/*
 * Redraws images into new contexts: turning a picture upright by an orientation, shrinking it to a
 * maximum side, to width and height limits or by a ratio, clipping it to rounded corners, and
 * tinting it with a colour under a blend mode. Most methods open an image context, set its
 * transform, draw, and finish with finishImageContext; imageWithRoundedCorners instead draws into
 * a bitmap context of its own. The max-size overloads all lead to scaleWithMaxSizeQualityScale,
 * supplying High quality and the main screen's scale. A null image gives null, though rotate first
 * throws for an out-of-range orientation.
 */
#include "imaging/UIImage+WBImage.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "CoreGraphics/CGImage.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"

namespace UIImageWBImage {
namespace {

constexpr double pi = std::numbers::pi;

// Takes the current image context's picture and closes the context.
UIImagePtr finishImageContext() {
    // The picture must be taken before the context is ended.
    UIImagePtr result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
}

// The transform that puts the picture upright into `rect` of a y-up user space (the native space of a
// bitmap context, or an image context flipped by the caller).
CGAffineTransform uprightInYUpSpace(const UIImage& image, CGRect rect) {
    // The sides come from the stored pixels and are swapped when the orientation swaps sides, so
    // rect receives the upright width and height. For example, a stored 400×300 picture with a
    // side-swapping orientation is treated as 300 wide and 400 high.
    const CGFloat w = static_cast<CGFloat>(image.CGImage()->width());
    const CGFloat h = static_cast<CGFloat>(image.CGImage()->height());
    const bool swaps = UIImageOrientationSwapsSides(image.imageOrientation());
    const CGFloat uprightW = swaps ? h : w, uprightH = swaps ? w : h;
    // The second matrix scales the upright sides onto rect's sides and flips y so that upright y 0
    // lands on rect's far edge, at origin.y plus height.
    return CGAffineTransformConcat(UIImageOrientationTransform(image.imageOrientation(), w, h),
                                   CGAffineTransformMake(rect.size.width / uprightW, 0, 0, -rect.size.height / uprightH,
                                                         rect.origin.x, rect.origin.y + rect.size.height));
}

}  // namespace

UIImagePtr rotate(const UIImagePtr& image, UIImageOrientation orientation) {
    // The orientation is checked before the null test, so an out-of-range value throws even for a
    // null image.
    if (!UIImageOrientationIsValid(static_cast<int>(orientation))) {
        throw std::invalid_argument("rotate: orientation out of range");
    }
    if (!image) return nullptr;
    // An upright picture is returned as it is, without being redrawn.
    if (orientation == UIImageOrientation::Up) return image;
    const CGFloat W = static_cast<CGFloat>(CGImageGetWidth(image->CGImage()));
    const CGFloat H = static_cast<CGFloat>(CGImageGetHeight(image->CGImage()));
    const bool quarterTurn = UIImageOrientationSwapsSides(orientation);

    // Quarter-turn orientations get a context with swapped sides. For example, a stored 400×300
    // picture draws into 300×400.
    UIGraphicsBeginImageContext(quarterTurn ? CGSizeMake(H, W) : CGSizeMake(W, H));
    const CGContextRef context = UIGraphicsGetCurrentContext();
    // The context's own transform is changed first, and the per-orientation transform is then
    // appended to it, so the draw uses both together.
    if (quarterTurn) {
        CGContextScaleCTM(context, -1, 1);
        CGContextTranslateCTM(context, -H, 0);
    } else {
        CGContextScaleCTM(context, 1, -1);
        CGContextTranslateCTM(context, 0, -H);
    }
    CGAffineTransform t = CGAffineTransformIdentity;
    switch (orientation) {
        case UIImageOrientation::Up: break;
        case UIImageOrientation::Down:
            t = CGAffineTransformTranslate(t, W, H);
            t = CGAffineTransformRotate(t, pi);
            break;
        case UIImageOrientation::Left:
            t = CGAffineTransformTranslate(t, 0, W);
            t = CGAffineTransformRotate(t, -pi / 2);
            break;
        case UIImageOrientation::Right:
            t = CGAffineTransformTranslate(t, H, 0);
            t = CGAffineTransformRotate(t, pi / 2);
            break;
        case UIImageOrientation::UpMirrored:
            t = CGAffineTransformTranslate(t, W, 0);
            t = CGAffineTransformScale(t, -1, 1);
            break;
        case UIImageOrientation::DownMirrored:
            t = CGAffineTransformTranslate(t, 0, H);
            t = CGAffineTransformScale(t, 1, -1);
            break;
        // A left-mirrored picture is stored transposed: pixel (u, v) belongs at (v, u).
        case UIImageOrientation::LeftMirrored:
            t = CGAffineTransformScale(t, -1, 1);
            t = CGAffineTransformRotate(t, pi / 2);
            break;
        // A right-mirrored picture is stored mirrored across the other diagonal: (u, v) belongs at
        // (H - v, W - u).
        case UIImageOrientation::RightMirrored:
            t = CGAffineTransformTranslate(t, H, W);
            t = CGAffineTransformScale(t, -1, 1);
            t = CGAffineTransformRotate(t, -pi / 2);
            break;
    }
    CGContextConcatCTM(context, t);
    // The picture is always drawn into a W×H rectangle; only the combined transform turns and
    // mirrors it.
    CGContextDrawImage(context, CGRectMake(0, 0, W, H), image->CGImage());
    return finishImageContext();
}

UIImagePtr rotateAndScaleFromCameraWithMaxSize(const UIImagePtr& image, CGFloat maxSize) {
    if (!image) return nullptr;
    // The picture is turned by its own orientation flag and then shrunk; an upright picture goes
    // straight to scaling.
    return scaleWithMaxSize(rotate(image, image->imageOrientation()), maxSize);
}

UIImagePtr scaleWithMaxSize(const UIImagePtr& image, CGFloat maxSize) {
    return scaleWithMaxSizeQuality(image, maxSize, CGInterpolationQuality::High);
}

UIImagePtr scaleWithMaxSizeQuality(const UIImagePtr& image, CGFloat maxSize, CGInterpolationQuality quality) {
    // The main screen's scale is used, so the output has that many pixels per point.
    return scaleWithMaxSizeQualityScale(image, maxSize, quality, UIScreen::mainScreen().scale());
}

UIImagePtr scaleWithMaxSizeQualityScale(const UIImagePtr& image, CGFloat maxSize, CGInterpolationQuality quality,
                                        CGFloat scale) {
    if (!image) return nullptr;
    const CGSize size = image->size();
    // A picture within maxSize on both sides is returned unchanged; this scaler only shrinks.
    if (size.width <= maxSize && size.height <= maxSize) return image;
    const CGFloat ratio = size.width / size.height;
    // The longer side becomes maxSize. At a maxSize of 1000, 3000×2000 gives 1000×666.67 and
    // 2000×3000 gives 666.67×1000, while a square falls to the second branch and gets maxSize both
    // ways.
    const CGSize newSize = ratio > 1 ? CGSizeMake(maxSize, maxSize / ratio) : CGSizeMake(ratio * maxSize, maxSize);

    // Opaque: transparent parts come out black.
    UIGraphicsBeginImageContextWithOptions(newSize, true, scale);
    const CGContextRef context = UIGraphicsGetCurrentContext();
    CGContextSetInterpolationQuality(context, quality);
    // One factor, taken from the width, is applied to both axes, so the aspect ratio is kept.
    const CGFloat factor = newSize.width / size.width;
    CGContextScaleCTM(context, factor, factor);
    // Drawn upright by the image's orientation flag, so that the picture fills the size it was
    // measured by (its point size has the orientation applied).
    image->drawInRect(CGRectMake(0, 0, size.width, size.height));
    return finishImageContext();
}

UIImagePtr scaleImageWithMaxWidthMaxHeight(const UIImagePtr& image, CGFloat maxWidth, CGFloat maxHeight) {
    if (!image) return nullptr;
    // This works on the stored pixel sides, not the point size, and CGContextDrawImage does not
    // apply the orientation flag.
    const CGFloat W = static_cast<CGFloat>(CGImageGetWidth(image->CGImage()));
    const CGFloat H = static_cast<CGFloat>(CGImageGetHeight(image->CGImage()));
    if (W <= maxWidth && H <= maxHeight) return image;
    // One factor for both sides, from whichever limit binds: the picture shrinks into both limits and
    // never grows. Whole pixels, never past a limit.
    const CGFloat factor = std::min(maxWidth / W, maxHeight / H);
    // For example, 3000×2000 into 1000×1000 gives a factor of min(0.333, 0.5) and a size of
    // 1000×667.
    const CGFloat newW = std::min(std::round(W * factor), std::floor(maxWidth));
    const CGFloat newH = std::min(std::round(H * factor), std::floor(maxHeight));

    UIGraphicsBeginImageContextWithOptions(CGSizeMake(newW, newH), false, 1.0);
    const CGContextRef context = UIGraphicsGetCurrentContext();
    // Medium quality exists on every platform we run on.
    CGContextSetInterpolationQuality(context, CGInterpolationQuality::Medium);
    // The flip turns the image context's y-down space into y-up, so the raw bitmap draws right
    // side up.
    CGContextTranslateCTM(context, 0, newH);
    CGContextScaleCTM(context, 1, -1);
    CGContextDrawImage(context, CGRectMake(0, 0, newW, newH), image->CGImage());
    return finishImageContext();
}

UIImagePtr scaleWithRatioQuality(const UIImagePtr& image, CGFloat ratio, CGInterpolationQuality quality) {
    if (!image) return nullptr;
    // Ratios of 1 or more return the picture itself. For example, 400×300 at 0.5 gives 200×150 at
    // scale 1.
    if (ratio >= 1.0) return image;
    const CGSize size = image->size();
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(size.width * ratio, size.height * ratio), false, 1.0);
    const CGContextRef context = UIGraphicsGetCurrentContext();
    CGContextSetInterpolationQuality(context, quality);
    CGContextScaleCTM(context, ratio, ratio);
    image->drawInRect(CGRectMake(0, 0, size.width, size.height));
    return finishImageContext();
}

UIImagePtr imageWithRoundedCorners(const UIImagePtr& image, CGFloat radius) {
    if (!image) return nullptr;
    const CGSize size = image->size();
    // The bitmap is the point size with fractions truncated, so anything under 1 point, or NaN,
    // gives null.
    const CGFloat w = std::trunc(size.width), h = std::trunc(size.height);
    if (!(w >= 1 && h >= 1)) return nullptr;
    const CGContextRef context =
        CGBitmapContextCreate(static_cast<std::size_t>(w), static_cast<std::size_t>(h), CGImagePixelFormat::RGBA);
    if (!context) return nullptr;

    CGContextBeginPath(context);
    const CGRect rect = CGRectMake(0, 0, w, h);
    // A radius that is zero, negative or NaN clips to the plain rectangle.
    if (!(radius > 0)) {
        CGContextAddRect(context, rect);
    } else {
        // Built in a space where the corner radius is 1.
        CGContextSaveGState(context);
        // In the scaled space the arcs have radius 1, which is radius pixels. For example, w 100,
        // h 50 and radius 10 give fw 10, fh 5 and ten-pixel corners. Path points are fixed as they
        // are added, so restoring the state afterwards keeps the rounded path.
        CGContextScaleCTM(context, radius, radius);
        const CGFloat fw = w / radius, fh = h / radius;
        CGContextMoveToPoint(context, fw, fh / 2);
        CGContextAddArcToPoint(context, fw, fh, fw / 2, fh, 1);
        CGContextAddArcToPoint(context, 0, fh, 0, fh / 2, 1);
        CGContextAddArcToPoint(context, 0, 0, fw / 2, 0, 1);
        CGContextAddArcToPoint(context, fw, 0, fw, fh / 2, 1);
        CGContextClosePath(context);
        CGContextRestoreGState(context);
    }
    CGContextClosePath(context);
    CGContextClip(context);
    // The clip keeps only the inside of the path, while the picture is placed upright across the
    // full rect.
    context->drawImage(*image->CGImage(), uprightInYUpSpace(*image, rect));
    // Scale 1 gives one point per bitmap pixel.
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(context), 1.0);
}

UIImagePtr imageWithColorBlendMode(const UIImagePtr& image, const UIColorPtr& color, CGBlendMode blendMode) {
    if (!image) return nullptr;
    const CGFloat s = image->scale();
    const CGSize size = image->size();
    // This works in pixels. For example, a 20×20-point image at scale 2 gives a 40×40 context at
    // scale 1, and the result gets scale 2 back, so it is again 20 points.
    const CGRect rect = CGRectMake(0, 0, s * size.width, s * size.height);
    UIGraphicsBeginImageContextWithOptions(rect.size, false, 1.0);
    const CGContextRef context = UIGraphicsGetCurrentContext();
    if (color) CGContextSetFillColorWithColor(context, color->CGColor());
    else CGContextSetFillColorWithColor(context, CGColor{0, 0, 0, 0});
    // The flip gives the y-up space that uprightInYUpSpace expects.
    CGContextTranslateCTM(context, 0, rect.size.height);
    CGContextScaleCTM(context, 1, -1);
    // The blend mode is set before the image is drawn, so it applies to drawing the image as well
    // as to the fill.
    CGContextSetBlendMode(context, blendMode);
    if (context) {
        const CGAffineTransform placement = uprightInYUpSpace(*image, rect);
        context->drawImage(*image->CGImage(), placement);
        // After this clip, the fill below reaches only where the image's mask lets it through.
        context->clipToMask(*image->CGImage(), placement);
    }
    CGContextAddRect(context, rect);
    CGContextFillPath(context);
    const UIImagePtr drawn = finishImageContext();
    if (!drawn) return nullptr;
    // The result is rewrapped with the source's scale and the Up orientation, since the picture
    // has already been drawn upright.
    return UIImage::imageWithCGImage(drawn->CGImage(), s, UIImageOrientation::Up);
}

UIImagePtr imageWithColor(const UIImagePtr& image, const UIColorPtr& color) {
    // Difference is the blend mode used when none is given.
    return imageWithColorBlendMode(image, color, CGBlendMode::Difference);
}

UIImagePtr imageNamedWithColorBlendMode(const std::string& name, const UIColorPtr& color, CGBlendMode blendMode) {
    return imageWithColorBlendMode(UIImage::imageNamed(name), color, blendMode);
}

UIImagePtr imageNamedWithColor(const std::string& name, const UIColorPtr& color) {
    return imageNamedWithColorBlendMode(name, color, CGBlendMode::Difference);
}

}  // namespace UIImageWBImage
