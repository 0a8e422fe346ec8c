#pragma once
// The engine's conversions between platform images and engine images.
//
// An operation takes the image's size in points as its size in pixels, truncated to whole
// pixels. Upright images of scale 1, which is what every caller passes, are used as stored; any
// other image is first turned upright and scaled to its size in points, so that a Quadrangle
// taken with scaleForImage always matches the pixels the engine works on.

#include <cstdint>

#include <opencv2/core.hpp>

#include "UIKit/UIImage.h"
#include "engine/vxInterface.h"

namespace vx {

// The image's pixels at its size in points, upright: R, G, B, X / R, G, B, A (4 channels) or grey.
// Empty for a null image.
cv::Mat pixelsAtPointSize(const UIImagePtr& image);

// 3-channel B, G, R engine image.
cv::Mat createBGRImageFromUIImage(const UIImagePtr& image);
// 1-channel engine image, grey by the integer BT.601 weights.
cv::Mat createGrayImageFromUIImage(const UIImagePtr& image);
// A grey UIImage from a 1-channel image, an opaque RGB one from a 4-channel R, G, B, X image;
// nullptr for an empty image. The pixels are handed over, not copied: the caller keeps no use of
// them.
UIImagePtr createUIImageFromIplImage(const cv::Mat& image);

// The image stretched to w x h in grey by nearest-neighbour sampling.
ByteBuffer createScaledGrayBuffer(const UIImagePtr& image, int w, int h);
// Corner array in image pixels (top-left, bottom-left, top-right, bottom-right).
Corners detectQuadrangleForImage(const UIImagePtr& image, bool* found = nullptr);

}  // namespace vx
