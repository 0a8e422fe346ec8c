#pragma once
// Types, limits and failure values shared by every part of the scanning engine.

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace vx {

// The engine's failure value. The only failure a caller is expected to handle is
// kErrorBadROISize from the warp; the other codes report input the engine refuses.
class Exception {
public:
    explicit Exception(int32_t errorCode) : code(errorCode) {}
    int32_t code;
};

// The warp cannot make its output image (a side below one pixel, a ratio or homography that is
// not a number, a singular homography, an output beyond the size limit).
inline constexpr int32_t kErrorBadROISize = -25;
// An input image larger than kMaxImageSide or kMaxImagePixels.
inline constexpr int32_t kErrorImageTooLarge = -10;

// Pictures beyond these limits are refused before anything of their size is allocated.
inline constexpr int kMaxImageSide = 32767;
inline constexpr int64_t kMaxImagePixels = 100'000'000;

bool isImageSizeAllowed(int width, int height);
// Throws Exception(kErrorImageTooLarge) when the size is beyond the limits.
void checkImageSize(int width, int height);

// A quadrangle inside the engine: always in the order top-left, bottom-left, top-right,
// bottom-right, which differs from the property order of the app's Quadrangle.
using Corners = std::array<cv::Point, 4>;
enum CornerIndex : int { kTopLeft = 0, kBottomLeft = 1, kTopRight = 2, kBottomRight = 3 };

// The engine's own page classification; the same numbers select the enhancement
// (1 black and white, any other value colour).
using ImageType = int32_t;
inline constexpr ImageType kImageTypeLowChroma = 1;
inline constexpr ImageType kImageTypeColor = 3;

using ByteBuffer = std::vector<uint8_t>;

}  // namespace vx
