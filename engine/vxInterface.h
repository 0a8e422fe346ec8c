#pragma once
// The scanning engine: page detection, perspective correction, image type and enhancement.
// Plain functions over OpenCV images and byte buffers; what a function returns belongs to the
// caller. Engine images are 8-bit with 1 channel (grey) or 3 channels (B, G, R); the pixels of
// platform images are 8-bit R, G, B, X (4 channels) or grey (1 channel).

#include <cstdint>

#include <opencv2/core.hpp>

#include "engine/vxEdgeMap.h"
#include "engine/vxEnhance.h"
#include "engine/vxLineSearch.h"
#include "engine/vxMatrix.h"
#include "engine/vxPerspective.h"
#include "engine/vxTypes.h"

namespace vx {

// Size of the small picture on which detection and the statistics run: the longer side becomes
// exactly 256 (a square counts as taller than wide), the other is scaled and truncated.
// scale = small / full for the longer side. A 0 x 0 picture gives 0 x 0 with scale 1.
struct ScaledSize {
    int width = 0;
    int height = 0;
    float scale = 1.0f;
};
ScaledSize computeScaledSize(int width, int height);

// True for an empty picture, or one so thin that its small picture is narrower than 2 pixels:
// there is nothing to search and detection gives the picture's own corners.
bool isTooSmallToSearch(int width, int height);

// The picture stretched to w x h by nearest-neighbour sampling (the same source pixels as
// cv::resize with INTER_NEAREST), in grey. Only the sampled pixels are read. Accepts grey,
// B, G, R and R, G, B, X pixels.
ByteBuffer createScaledGrayBuffer(const cv::Mat& pixels, int w, int h);

// Page corners in full-image pixels; the whole-image rectangle of the small picture, scaled
// back, when no page is found. `found`, when given, tells which of the two it is. An empty
// picture, or one too thin for the small picture to be at least 2 x 2, gives the picture's own
// corners without searching.
Corners detectQuadrangleForImage(const cv::Mat& pixels, bool* found = nullptr);
Corners detectQuadrangleInBuffer(const uint8_t* buffer, int w, int h, float scale, bool* found = nullptr);

// Conversions between platform pixels and engine images. Grey follows the integer BT.601 rule
// (4899 R + 9617 G + 1868 B + 8192) >> 14.
cv::Mat createBGRImageFromPixels(const cv::Mat& pixels);
cv::Mat createGrayImageFromPixels(const cv::Mat& pixels);
cv::Mat createRGBXImageFromBGR(const cv::Mat& image);

inline uint8_t grayFromRGB(int r, int g, int b) {
    return static_cast<uint8_t>((4899 * r + 9617 * g + 1868 * b + 8192) >> 14);
}

}  // namespace vx
