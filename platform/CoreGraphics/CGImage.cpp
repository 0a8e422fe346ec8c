/*
 * Checks a Mat before wrapping it as an immutable image: an empty Mat gives null, a type that does
 * not fit the format throws, and a size beyond the limits is logged and gives null. Otherwise the
 * buffer is moved into a shared CGImage.
 */
#include "CoreGraphics/CGImage.h"

#include <stdexcept>
#include <string>

#include "CoreGraphics/PlatformLog.h"

bool CGImageSizeIsAllowed(std::uint64_t width, std::uint64_t height) {
    // With both sides at most 32,767 the 64-bit product cannot overflow; 32,767 × 32,767 is still
    // refused by the pixel-count limit.
    return width >= 1 && height >= 1 && width <= kCGImageMaxSide && height <= kCGImageMaxSide &&
           width * height <= kCGImageMaxPixelCount;
}

CGImageRef CGImage::create(cv::Mat pixels, CGImagePixelFormat format) {
    if (pixels.empty()) return nullptr;
    // RGBA and RGBX share CV_8UC4.
    const int expected = format == CGImagePixelFormat::Gray ? CV_8UC1 : CV_8UC4;
    if (pixels.type() != expected) throw std::invalid_argument("CGImage: the Mat's type does not match the pixel format");
    if (!CGImageSizeIsAllowed(static_cast<std::uint64_t>(pixels.cols), static_cast<std::uint64_t>(pixels.rows))) {
        platform_log::error("CGImage: a bitmap of " + std::to_string(pixels.cols) + " x " + std::to_string(pixels.rows) +
                            " pixels is beyond the size limits");
        return nullptr;
    }
    return std::make_shared<const CGImage>(Private{}, std::move(pixels), format);
}
