/*
 * Every engine image comes from pixelsAtPointSize, and the UIImage overloads here only pass its
 * pixels on to the engine's pixel-based calls. The way back, createUIImageFromIplImage, takes only
 * grey or four-channel images.
 */
#include "scanner/vxUIImage.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace vx {

namespace {

// Whole pixels of a size in points, truncated; sizes that are not numbers or below 0 give 0.
int wholePixels(CGFloat points) {
    // NaN fails this test as well as negatives; 1200.7 gives 1200, and very large sizes stop at
    // INT32_MAX.
    if (!(points >= 0.0))
        return 0;
    return static_cast<int>(std::min<CGFloat>(points, static_cast<CGFloat>(INT32_MAX)));
}

}  // namespace

cv::Mat pixelsAtPointSize(const UIImagePtr& image) {
    if (!image || !image->CGImage())
        return {};
    const cv::Mat& stored = image->pixels();
    const CGSize size = image->size();
    const cv::Size target(wholePixels(size.width), wholePixels(size.height));
    // On this path the returned cv::Mat shares the stored pixels rather than copying them.
    if (image->imageOrientation() == UIImageOrientation::Up && stored.size() == target)
        return stored;
    cv::Mat turned = UIImage::uprightPixels(stored, image->imageOrientation());
    // A target of zero width or height gives an empty Mat of the stored type instead of a resize
    // to nothing.
    if (turned.size() == target || target.area() == 0)
        return target.area() == 0 ? cv::Mat(target, stored.type()) : turned;
    // Drawn at its size in points, as the platform's drawing scales it.
    cv::Mat scaled;
    // Area averaging when shrinking and linear when enlarging; for example, 2400 x 1800 stored for
    // 1200 x 900 points uses INTER_AREA.
    cv::resize(turned, scaled, target, 0, 0, target.area() < turned.size().area() ? cv::INTER_AREA : cv::INTER_LINEAR);
    return scaled;
}

cv::Mat createBGRImageFromUIImage(const UIImagePtr& image) { return createBGRImageFromPixels(pixelsAtPointSize(image)); }

cv::Mat createGrayImageFromUIImage(const UIImagePtr& image) { return createGrayImageFromPixels(pixelsAtPointSize(image)); }

UIImagePtr createUIImageFromIplImage(const cv::Mat& image) {
    if (image.empty())
        return nullptr;
    if (image.type() == CV_8UC1)
        return UIImage::imageWithMat(image, CGImagePixelFormat::Gray);
    if (image.type() == CV_8UC4)
        return UIImage::imageWithMat(image, CGImagePixelFormat::RGBX);
    // Three-channel B, G, R results must be turned to R, G, B, X before this call.
    throw std::invalid_argument("createUIImageFromIplImage: a grey or R, G, B, X image is expected");
}

ByteBuffer createScaledGrayBuffer(const UIImagePtr& image, int w, int h) {
    return createScaledGrayBuffer(pixelsAtPointSize(image), w, h);
}

Corners detectQuadrangleForImage(const UIImagePtr& image, bool* found) {
    return detectQuadrangleForImage(pixelsAtPointSize(image), found);
}

}  // namespace vx
