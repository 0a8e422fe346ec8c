#pragma once
// Finds the page in the small grey picture: near-vertical and near-horizontal lines by a Hough
// transform restricted to bands near the borders, then the best quadrangle made of one line for
// each side, scored by its area and by how much of its outline lies on edges.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/vxTypes.h"

namespace vx {

// A line: (x, y) is the foot of the perpendicular from the origin, rho the signed distance
// along the normal. While lines are searched `theta` is the angle offset inside the family;
// in the final list it is the direction angle pi/2 - phi (phi the angle of the normal), so
// that the line is X sin(theta) + Y cos(theta) = rho.
struct line {
    float x = 0.0f;
    float y = 0.0f;
    float theta = 0.0f;
    float rho = 0.0f;
};

enum class LineFamily { Vertical, Horizontal };
enum class WalkAxis { X, Y };

struct QuadInfo {
    Corners corners{};
    float edgeSupport = 0.0f;  // share of the outline on edges, 1 for all of it
    int32_t area = 0;
    int32_t score = 0;
};

// The least share of the picture that a page must cover.
inline constexpr float kMinQuadAreaRatio = 0.2f;

// Runs the blur, the edge map, the line search and the quadrangle choice on a w x h grey buffer
// (w, h >= 2). Returns whether a page was found; then `corners` holds it in buffer pixels.
bool detectQuadrangleCore(const uint8_t* buffer, int w, int h, Corners& corners);

// Up to 4 lines from the near band and 4 from the far band of one family, strongest first.
std::vector<line> houghLines(const uint8_t* edges, int w, int h, LineFamily family);

// False when the list already holds a line within 5 of rho and 5 degrees of theta.
bool isNewLine(const std::vector<line>& lines, float rho, float theta);

// `edgeImage` is the w x h edge map (8-bit, one channel).
bool findBestQuadrangle(const std::vector<line>& lines, const cv::Mat& edgeImage, Corners& corners);

Corners intersectLines(const line& left, const line& right, const line& top, const line& bottom);

// Fills area and edgeSupport; false when the quadrangle is implausible as a page.
bool evaluateQuadrangle(QuadInfo& candidate, const cv::Mat& edgeImage);

// The side's integer line shifted by -1, 0, +1 ... across the walk direction, bandWidth strips.
std::vector<cv::Point> rasterizeEdgeBand(cv::Point p0, cv::Point p1, int bandWidth, WalkAxis axis);

// Puts the corners in top-left, bottom-left, top-right, bottom-right order when a line pair came
// out swapped.
void sortQuadCorners(Corners& corners);

// Every coordinate converted to float, multiplied by `factor` and truncated toward zero.
Corners scaleQuad(const Corners& corners, float factor);

}  // namespace vx
