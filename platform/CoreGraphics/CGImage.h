#pragma once
// An immutable bitmap: 8-bit samples in a cv::Mat, rows top to bottom.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

enum class CGImagePixelFormat {
    RGBA,  // CV_8UC4, bytes R, G, B, A; alpha is straight (not premultiplied)
    RGBX,  // CV_8UC4, bytes R, G, B, then a byte that is ignored: the image is opaque
    Gray,  // CV_8UC1, device grey, opaque
};

// No bitmap may exceed these, whatever a file or a caller asks for.
inline constexpr std::uint64_t kCGImageMaxPixelCount = 100'000'000;
inline constexpr std::uint64_t kCGImageMaxSide = 32'767;

// True when width × height is a bitmap size we are willing to allocate (both sides at least 1).
bool CGImageSizeIsAllowed(std::uint64_t width, std::uint64_t height);

class CGImage;
using CGImageRef = std::shared_ptr<const CGImage>;

class CGImage {
public:
    // Wraps the pixels without copying: the caller hands the buffer over and writes to it no more.
    // nullptr for an empty Mat or one beyond the size limits; a Mat whose type does not fit the format
    // is a programming error (std::invalid_argument).
    static CGImageRef create(cv::Mat pixels, CGImagePixelFormat format);

    std::size_t width() const { return static_cast<std::size_t>(pixels_.cols); }
    std::size_t height() const { return static_cast<std::size_t>(pixels_.rows); }
    CGImagePixelFormat format() const { return format_; }
    bool hasAlpha() const { return format_ == CGImagePixelFormat::RGBA; }
    // Read only, although cv::Mat cannot say so.
    const cv::Mat& pixels() const { return pixels_; }

private:
    struct Private {};

public:
    CGImage(Private, cv::Mat pixels, CGImagePixelFormat format) : pixels_(std::move(pixels)), format_(format) {}

private:
    cv::Mat pixels_;
    CGImagePixelFormat format_;
};

inline std::size_t CGImageGetWidth(const CGImageRef& image) { return image ? image->width() : 0; }
inline std::size_t CGImageGetHeight(const CGImageRef& image) { return image ? image->height() : 0; }

// Device grey of an RGB sample, the integer BT.601 weights every grey path uses.
inline std::uint8_t CGGrayFromRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((4899u * r + 9617u * g + 1868u * b + 8192u) >> 14);
}
