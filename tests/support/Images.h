#pragma once
// Small generated pictures for the image tests (header only: only binaries that link UIKit use it).

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "CoreGraphics/PlatformLog.h"
#include "UIKit/UIImage.h"

namespace folivo::test {

// RGBX pixels that tell every position apart (for sides up to 256): R = column, G = row.
inline cv::Mat positionPattern(int width, int height) {
    cv::Mat m(height, width, CV_8UC4);
    for (int v = 0; v < height; ++v) {
        for (int u = 0; u < width; ++u) {
            m.at<cv::Vec4b>(v, u) = cv::Vec4b(static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(v),
                                              static_cast<std::uint8_t>((u * 7 + v * 13) & 0xFF), 255);
        }
    }
    return m;
}

// The RGBA (or RGBX) pixel at (x, y).
inline cv::Vec4b px(const UIImagePtr& image, int x, int y) { return image->pixels().at<cv::Vec4b>(y, x); }

inline UIImagePtr patternImage(int width, int height, UIImageOrientation orientation = UIImageOrientation::Up,
                               double scale = 1.0) {
    return UIImage::imageWithMat(positionPattern(width, height), CGImagePixelFormat::RGBX, scale, orientation);
}

inline UIImagePtr solidImage(int width, int height, cv::Vec4b rgba, CGImagePixelFormat format = CGImagePixelFormat::RGBX,
                             double scale = 1.0, UIImageOrientation orientation = UIImageOrientation::Up) {
    return UIImage::imageWithMat(cv::Mat(height, width, CV_8UC4, cv::Scalar(rgba[0], rgba[1], rgba[2], rgba[3])), format,
                                 scale, orientation);
}

// Collects what the platform stand-ins log while it lives.
class LogCapture {
public:
    LogCapture() {
        previous_ = platform_log::setHandler([this](std::string_view m) { lines_.emplace_back(m); });
    }
    ~LogCapture() { platform_log::setHandler(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }

private:
    platform_log::Handler previous_;
    std::vector<std::string> lines_;
};

}  // namespace folivo::test
