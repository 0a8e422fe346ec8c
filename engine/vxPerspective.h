#pragma once
// Perspective correction: from the photo and the page's four corners (in photo pixels) to the
// flat page, sized from the page's top side and its estimated or imposed height-to-width ratio.

#include <opencv2/core.hpp>

#include "engine/vxMatrix.h"
#include "engine/vxTypes.h"

namespace vx {

// Ratio value that asks the warp to estimate the page's ratio.
inline constexpr float kEstimateAspectRatio = -1.0f;

// Focal length in pixels of the pinhole camera assumed for the estimate: 8/9 of the longer side.
float estimateFocalLength(cv::Size imageSize);

// Height-to-width ratio of the rectangle of which the quadrangle is the perspective image. A
// degenerate quadrangle gives an infinity or NaN.
float estimateAspectRatio(cv::Size imageSize, const Corners& corners);

// Output size (width, height) for the warp. A side can come out 0 or negative (only for an
// imposed negative ratio); throws Exception(kErrorBadROISize) when the ratio is not a number.
cv::Size computeWarpSize(cv::Size imageSize, const Corners& corners, float aspectRatio);

// Homography mapping photo pixels (x, y, 1) to output pixels (u, v, w) up to scale, from the
// corners to the corners of an output of the given size.
Mat3f computeHomography(const Corners& corners, cv::Size outputSize);

// The straightened page: a new 8-bit image. Output pixels whose source lies outside the photo are
// white. Throws Exception(kErrorBadROISize) when no output image can be made (see
// kErrorBadROISize), Exception(kErrorImageTooLarge) for a photo beyond the size limits.
// `image` is an engine image (B, G, R), which gives B, G, R; or platform pixels (R, G, B, X), which
// give R, G, B, X with X 255: the same pixels in the platform's order, with no conversion of the
// whole photo on the way in or out.
cv::Mat warpImage(const cv::Mat& image, const Corners& corners, float aspectRatio);

}  // namespace vx
