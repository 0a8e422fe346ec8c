#include "scanner/UIImage+DurideReva.h"

#include <cmath>
#include <exception>
#include <limits>

#include "engine/vxLineSearch.h"
#include "scanner/vxUIImage.h"

namespace UIImageDurideReva {

namespace {

int32_t postProcessingTypeFor(vx::ImageType type) {
    return type == vx::kImageTypeLowChroma ? kPostProcessingTypeBlackAndWhite : kPostProcessingTypeColor;
}

// A corner coordinate truncated toward zero to a 32-bit integer; none when it is not a number or
// outside the integer range (a corner dragged anywhere must not make the conversion undefined).
std::optional<int> truncatedCoordinate(CGFloat v) {
    if (!(v > static_cast<CGFloat>(std::numeric_limits<int32_t>::min()) - 1.0 &&
          v < static_cast<CGFloat>(std::numeric_limits<int32_t>::max()) + 1.0))
        return std::nullopt;
    return static_cast<int>(v);
}

std::optional<cv::Point> truncatedPoint(CGPoint p) {
    const auto x = truncatedCoordinate(p.x);
    const auto y = truncatedCoordinate(p.y);
    if (!x || !y)
        return std::nullopt;
    return cv::Point(*x, *y);
}

// Runs one engine call; any failure of the engine, of OpenCV or of memory ends in the fallback, so
// that no exception leaves the interface for the background queue that called it.
template <typename Result, typename Work>
Result orFallback(Result fallback, Work&& work) {
    try {
        return work();
    } catch (const vx::Exception&) {
        return fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

Quadrangle wholeImage() {
    Quadrangle q;
    q.setTopRight(CGPointMake(1, 0));
    q.setBottomLeft(CGPointMake(0, 1));
    q.setBottomRight(CGPointMake(1, 1));
    return q;
}

std::optional<WarpResult> warp(const UIImagePtr& image, const Quadrangle& quadrangle, const Value::Dictionary& options) {
    const auto autodetect = options.find(kWarpOptionAutodetectPostProcessing);
    const bool classify = autodetect == options.end() || autodetect->second.boolValue();
    const auto ratioOption = options.find(kWarpOptionAspectRatio);
    const float aspectRatio =
        ratioOption == options.end() ? vx::kEstimateAspectRatio : static_cast<float>(ratioOption->second.doubleValue());

    const auto tl = truncatedPoint(quadrangle.topLeft());
    const auto bl = truncatedPoint(quadrangle.bottomLeft());
    const auto tr = truncatedPoint(quadrangle.topRight());
    const auto br = truncatedPoint(quadrangle.bottomRight());
    if (!tl || !bl || !tr || !br)
        return std::nullopt;
    const vx::Corners corners = {*tl, *bl, *tr, *br};

    // Colour photos are straightened in the platform's R, G, B, X order, as they are stored: the
    // same pixels as through B, G, R, without converting the whole photo there and back.
    cv::Mat straightened;
    {
        const cv::Mat pixels = vx::pixelsAtPointSize(image);
        const cv::Mat source = pixels.channels() == 4 ? pixels : vx::createBGRImageFromPixels(pixels);
        try {
            straightened = vx::warpImage(source, corners, aspectRatio);
        } catch (const vx::Exception&) {
            return std::nullopt;
        }
    }

    WarpResult result;
    if (classify)
        result.postProcessingType = postProcessingTypeFor(vx::detectImageType(straightened));
    if (straightened.channels() == 3) {
        const cv::Mat rgbx = vx::createRGBXImageFromBGR(straightened);
        straightened = rgbx;
    }
    result.image = vx::createUIImageFromIplImage(straightened);
    if (!result.image)
        return std::nullopt;
    return result;
}

Quadrangle normalisedCorners(const vx::Corners& c, CGSize size) {
    auto normalised = [&size](cv::Point p) {
        return CGPointMake(static_cast<CGFloat>(p.x) / size.width, static_cast<CGFloat>(p.y) / size.height);
    };
    Quadrangle q;
    q.setTopLeft(normalised(c[vx::kTopLeft]));
    q.setTopRight(normalised(c[vx::kTopRight]));
    q.setBottomLeft(normalised(c[vx::kBottomLeft]));
    q.setBottomRight(normalised(c[vx::kBottomRight]));
    return q;
}

Quadrangle searchQuadrangle(const UIImagePtr& image) {
    if (!image)
        return wholeImage();
    const CGSize size = image->size();
    const cv::Mat pixels = vx::pixelsAtPointSize(image);
    // Nothing to search in an empty or very thin picture: the whole of it, exactly, so that the
    // capture screens recognise it as a photo without a page.
    if (vx::isTooSmallToSearch(pixels.cols, pixels.rows))
        return wholeImage();
    return normalisedCorners(vx::detectQuadrangleForImage(pixels), size);
}

// The engine's own answer when its search finds nothing, worked out the way it works it out.
Quadrangle searchFallback(const UIImagePtr& image) {
    if (!image)
        return wholeImage();
    const CGSize size = image->size();
    // The pixels' size as the search sees them (truncated points); upright photos are not copied.
    const cv::Size pixels = vx::pixelsAtPointSize(image).size();
    if (vx::isTooSmallToSearch(pixels.width, pixels.height))
        return wholeImage();
    const vx::ScaledSize scaled = vx::computeScaledSize(pixels.width, pixels.height);
    const int right = scaled.width - 1;
    const int bottom = scaled.height - 1;
    vx::Corners corners = {cv::Point(0, 0), cv::Point(0, bottom), cv::Point(right, 0), cv::Point(right, bottom)};
    if (scaled.scale != 1.0f)
        corners = vx::scaleQuad(corners, 1.0f / scaled.scale);
    return normalisedCorners(corners, size);
}

UIImagePtr enhanced(const UIImagePtr& image, int32_t postProcessingType) {
    if (postProcessingType == kPostProcessingTypeBlackAndWhite)
        return vx::createUIImageFromIplImage(
            vx::createEnhancedImage(vx::createGrayImageFromUIImage(image), vx::kImageTypeLowChroma));
    const cv::Mat pixels = vx::pixelsAtPointSize(image);
    if (pixels.channels() == 4)
        return vx::createUIImageFromIplImage(vx::createEnhancedImage(pixels, vx::kImageTypeColor));
    const cv::Mat colour = vx::createEnhancedImage(vx::createBGRImageFromPixels(pixels), vx::kImageTypeColor);
    return vx::createUIImageFromIplImage(vx::createRGBXImageFromBGR(colour));
}

}  // namespace

// A page that cannot be searched is treated as one that was not found: the whole picture.
Quadrangle detectQuadrangle(const UIImagePtr& image) {
    return orFallback(wholeImage(), [&] { return searchQuadrangle(image); });
}

Quadrangle notFoundQuadrangle(const UIImagePtr& image) {
    return orFallback(wholeImage(), [&] { return searchFallback(image); });
}

std::optional<WarpResult> warpWithQuadrangleOptions(const UIImagePtr& image, const Quadrangle& quadrangle,
                                                    const Value::Dictionary& options) {
    return orFallback<std::optional<WarpResult>>(std::nullopt, [&] { return warp(image, quadrangle, options); });
}

// A picture that cannot be classified is enhanced in colour, which keeps everything it shows.
int32_t detectImageType(const UIImagePtr& image) {
    return orFallback(kPostProcessingTypeColor,
                      [&] {
                          const cv::Mat pixels = vx::pixelsAtPointSize(image);
                          return postProcessingTypeFor(vx::detectImageType(
                              pixels.channels() == 4 ? pixels : vx::createBGRImageFromPixels(pixels)));
                      });
}

UIImagePtr enhance(const UIImagePtr& image, int32_t postProcessingType) {
    return orFallback<UIImagePtr>(nullptr, [&] { return enhanced(image, postProcessingType); });
}

}  // namespace UIImageDurideReva
