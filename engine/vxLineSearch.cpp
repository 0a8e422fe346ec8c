/*
 * Finds a page as four straight edges in a small grey picture. detectQuadrangleCore blurs the
 * picture and takes its edge map. It then runs houghLines twice, once for near-vertical and once
 * for near-horizontal lines, each over 41 angles within plus or minus 20 degrees, keeping up to
 * four peaks near each of the picture's two opposite sides. findBestQuadrangle sorts the lines
 * into top, bottom, left and right and intersects every combination. It filters the resulting
 * quadrangles by size, position and centre, and scores the survivors by area times the edge pixels
 * found along their sides; the winner's corners are put in order before they are returned.
 */
#include "engine/vxLineSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "engine/vxEdgeMap.h"
#include "engine/vxMatrix.h"

namespace vx {

namespace {

constexpr double kPi = 3.1415926535897932384626433832795;
constexpr int kAngleCount = 41;             // 1-degree steps over +-20 degrees
constexpr double kHalfSpan = 0.3490658402442932;  // 20 degrees
constexpr float kAngleStep = 0.017453292f;  // 1 degree
constexpr int kLinesPerBand = 4;
constexpr int kMinVotes = 40;               // a line needs more votes than this

class Accumulator {
public:
    // The grid has one spare row and column on each side that stay 0, so the peak test can read n
    // - 1, n + 1, r - 1 and r + 1 at the edges without bounds checks.
    explicit Accumulator(int numrho)
        : stride_(numrho + 2), votes_(static_cast<size_t>(kAngleCount + 2) * (numrho + 2), 0) {}
    // n in -1 .. kAngleCount, r in -1 .. numrho
    int32_t& at(int n, int r) { return votes_[static_cast<size_t>(n + 1) * stride_ + (r + 1)]; }

private:
    int stride_;
    std::vector<int32_t> votes_;
};

}  // namespace

bool detectQuadrangleCore(const uint8_t* buffer, int w, int h, Corners& corners) {
    ByteBuffer edges;
    {
        // The blurred copy lives only in this scope, so it is freed before the vote grids are
        // built.
        const ByteBuffer blurred = gaussianBlur5x5(buffer, w, h);
        edges = detectEdges(blurred.data(), w, h, 0.35f, 0.9f);
    }
    // header wraps edges without copying, so edges must outlive every use of header, which it does
    // here.
    const cv::Mat header(h, w, CV_8UC1, edges.data(), static_cast<size_t>(w));
    std::vector<line> lines = houghLines(edges.data(), w, h, LineFamily::Vertical);
    const std::vector<line> horizontal = houghLines(edges.data(), w, h, LineFamily::Horizontal);
    lines.insert(lines.end(), horizontal.begin(), horizontal.end());
    return findBestQuadrangle(lines, header, corners);
}

std::vector<line> houghLines(const uint8_t* edges, int w, int h, LineFamily family) {
    // numrho = 2(w + h) + 1 and half = w + h. A pixel with j < w and i < h has |rho| below w + h,
    // so r = rho + half stays within 0 .. numrho - 1. E.g. 256 x 192 gives 897 bins with half 448.
    const int numrho = cvRound((2.0 * (w + h) + 1) / 1.0);
    const int half = (numrho - 1) / 2;
    const double familyAngle = family == LineFamily::Vertical ? 0.0 : kPi / 2;
    const auto startAngle = static_cast<float>(familyAngle - kHalfSpan);

    float sinTab[kAngleCount];
    float cosTab[kAngleCount];
    // The angle advances by float addition, so the n-th angle is the sum of n float steps; sin and
    // cos are then taken in double.
    float angle = startAngle;
    for (int n = 0; n < kAngleCount; ++n) {
        sinTab[n] = static_cast<float>(std::sin(static_cast<double>(angle)));
        cosTab[n] = static_cast<float>(std::cos(static_cast<double>(angle)));
        angle += kAngleStep;
    }

    Accumulator acc(numrho);
    for (int i = 0; i < h; ++i) {
        const uint8_t* row = edges + static_cast<size_t>(i) * w;
        for (int j = 0; j < w; ++j) {
            if (row[j] == 0)
                continue;
            const auto fj = static_cast<float>(j);
            const auto fi = static_cast<float>(i);
            for (int n = 0; n < kAngleCount; ++n) {
                // cvRound: nearest integer, halves to even.
                const int r = cvRound(fj * cosTab[n] + fi * sinTab[n]) + half;
                // Every edge pixel votes once at each of the 41 angles.
                ++acc.at(n, r);
            }
        }
    }

    const int dim = family == LineFamily::Vertical ? w : h;
    struct Band {
        int begin, end;
    };
    // The bands cover only non-negative rho: 0 .. 0.4 dim and 0.6 dim .. dim, the lines near each
    // of the two opposite sides, with the middle fifth left out. For dim 256 and half 448 they are
    // r 448 .. 549 and 601 .. 703.
    const Band bands[2] = {
        {half, static_cast<int>(half + 0.4 * dim)},
        {static_cast<int>(half + 0.6 * dim),
         static_cast<int>(static_cast<float>(half) + static_cast<float>(dim))},
    };

    std::vector<line> lines;
    for (const Band& band : bands) {
        // Each pass rescans the band for the strongest remaining peak. Peaks already taken, and
        // any within 5 of rho and 5 degrees of them, fail isNewLine, so each pass finds the next
        // one. This gives up to 4 lines per band and 8 per family.
        for (int found = 0; found < kLinesPerBand; ++found) {
            int best = 0;
            float bestRho = 0.0f;
            float bestTheta = 0.0f;
            for (int r = band.begin; r < band.end; ++r) {
                for (int n = 0; n < kAngleCount; ++n) {
                    const int v = acc.at(n, r);
                    // A local maximum above 40 votes. The test is strict against r - 1 and n - 1
                    // and >= against r + 1 and n + 1, so of two equal neighbouring cells only one
                    // counts.
                    if (v > kMinVotes && v > best && v > acc.at(n, r - 1) && v >= acc.at(n, r + 1) &&
                        v > acc.at(n - 1, r) && v >= acc.at(n + 1, r)) {
                        const auto rho = static_cast<float>(r - half);
                        // theta here is the offset from startAngle, which isNewLine compares
                        // against the offsets already found in this same call.
                        const float theta = static_cast<float>(n) * kAngleStep;
                        if (isNewLine(lines, rho, theta)) {
                            best = v;
                            bestRho = rho;
                            bestTheta = theta;
                        }
                    }
                }
            }
            // No cell qualified, so later passes over this band would find nothing either.
            if (best == 0)
                break;
            line found_line;
            found_line.rho = bestRho;
            found_line.theta = bestTheta;
            lines.push_back(found_line);
        }
    }

    for (line& l : lines) {
        // startAngle + theta is the angle phi of the line's normal, and direction = pi/2 - phi. So
        // x = rho cos phi and y = rho sin phi, the foot of the perpendicular from the origin.
        // Vertical lines end with direction in 70 .. 110 degrees and horizontal ones in -20 .. 20,
        // which findBestQuadrangle splits at pi/4.
        const float sum = startAngle + l.theta;
        const auto direction = static_cast<float>(kPi / 2 - static_cast<double>(sum));
        l.theta = direction;
        l.x = l.rho * std::sin(direction);
        l.y = l.rho * std::cos(direction);
    }
    return lines;
}

// Compares raw rho and angle offsets, so only lines from the same houghLines call are meaningfully
// compared.
bool isNewLine(const std::vector<line>& lines, float rho, float theta) {
    constexpr float kRhoTolerance = 5.0f;
    constexpr float kThetaTolerance = 0.08726646f;  // 5 degrees
    for (const line& l : lines) {
        if (std::fabs(rho - l.rho) <= kRhoTolerance && std::fabs(theta - l.theta) <= kThetaTolerance)
            return false;
    }
    return true;
}

bool findBestQuadrangle(const std::vector<line>& lines, const cv::Mat& edgeImage, Corners& corners) {
    // Fewer than four lines cannot give one line for each side; an empty side list later leaves no
    // candidates and also returns false.
    if (lines.size() < 4)
        return false;
    const int W = edgeImage.cols;
    const int H = edgeImage.rows;
    std::vector<line> top, bottom, left, right;
    for (const line& l : lines) {
        // Near-horizontal lines are split at the middle row by y and near-vertical ones at the
        // middle column by x, both using integer halves.
        if (std::fabs(static_cast<double>(l.theta)) < kPi / 4) {
            (l.y < static_cast<float>(H / 2) ? top : bottom).push_back(l);
        } else {
            (l.x < static_cast<float>(W / 2) ? left : right).push_back(l);
        }
    }

    std::vector<QuadInfo> candidates;
    for (const line& t : top) {
        for (const line& l : left) {
            for (const line& b : bottom) {
                for (const line& r : right) {
                    QuadInfo candidate;
                    candidate.corners = intersectLines(l, r, t, b);
                    if (evaluateQuadrangle(candidate, edgeImage)) {
                        // Area times edgeSupport (0 .. 3), truncated to int.
                        candidate.score = static_cast<int32_t>(static_cast<float>(candidate.area) *
                                                               candidate.edgeSupport);
                        candidates.push_back(candidate);
                    }
                }
            }
        }
    }

    float bestScore = 0.0f;
    const QuadInfo* chosen = nullptr;
    for (const QuadInfo& candidate : candidates) {
        // Strictly greater, so the first of equal scores wins and a score of 0 is never chosen.
        // chosen points into candidates, which is no longer changed.
        if (static_cast<float>(candidate.score) > bestScore) {
            bestScore = static_cast<float>(candidate.score);
            chosen = &candidate;
        }
    }
    if (chosen == nullptr)
        return false;
    corners = chosen->corners;
    sortQuadCorners(corners);
    return true;
}

Corners intersectLines(const line& left, const line& right, const line& top, const line& bottom) {
    // With theta holding direction, (sin, cos) is the line's unit normal and (x, y) lies on the
    // line, giving the homogeneous line s X + c Y - (s x + c y) = 0.
    auto homogeneous = [](const line& l) -> Vec3f {
        const double s = std::sin(static_cast<double>(l.theta));
        const double c = std::cos(static_cast<double>(l.theta));
        return {static_cast<float>(s), static_cast<float>(c),
                static_cast<float>(-s * static_cast<double>(l.x) - c * static_cast<double>(l.y))};
    };
    const Vec3f vl = homogeneous(left), vr = homogeneous(right);
    const Vec3f vt = homogeneous(top), vb = homogeneous(bottom);
    // A near-vertical and a near-horizontal line meet at 50 degrees or more, so Z stays well away
    // from 0 and the quotients stay within a few picture sizes.
    auto point = [](const Vec3f& p) {
        // The cross product of two homogeneous lines is their meeting point; dividing by Z and
        // casting truncates toward 0.
        return cv::Point(static_cast<int>(p[0] / p[2]), static_cast<int>(p[1] / p[2]));
    };
    Corners out;
    out[kTopLeft] = point(crossProduct3(vl, vt));
    out[kBottomLeft] = point(crossProduct3(vl, vb));
    out[kTopRight] = point(crossProduct3(vr, vt));
    out[kBottomRight] = point(crossProduct3(vr, vb));
    return out;
}

bool evaluateQuadrangle(QuadInfo& candidate, const cv::Mat& edgeImage) {
    const int W = edgeImage.cols;
    const int H = edgeImage.rows;
    const cv::Point tl = candidate.corners[kTopLeft];
    const cv::Point bl = candidate.corners[kBottomLeft];
    const cv::Point tr = candidate.corners[kTopRight];
    const cv::Point br = candidate.corners[kBottomRight];

    auto squaredLength = [](cv::Point a, cv::Point b) {
        const auto dx = static_cast<float>(a.x - b.x);
        const auto dy = static_cast<float>(a.y - b.y);
        return dx * dx + dy * dy;
    };
    const std::pair<cv::Point, cv::Point> segments[] = {{tl, tr}, {tr, br}, {bl, br},
                                                       {tl, bl}, {tl, br}, {bl, tr}};
    for (const auto& [a, b] : segments) {
        // All four sides and both diagonals must have non-zero length, which rejects any two
        // coinciding corners.
        if (!(squaredLength(a, b) > 0.0f))
            return false;
    }

    // Half the absolute cross product of the diagonals tl-br and bl-tr, in integers with truncated
    // halving. E.g. the square (0, 0), (0, 100), (100, 0), (100, 100) gives |(-100)(100) -
    // (-100)(-100)| / 2 = 20000 / 2 = 10000.
    candidate.area = std::abs((tl.x - br.x) * (bl.y - tr.y) - (bl.x - tr.x) * (tl.y - br.y)) / 2;
    if (static_cast<float>(candidate.area) < kMinQuadAreaRatio * static_cast<float>(W) * static_cast<float>(H))
        return false;

    for (const cv::Point& p : candidate.corners) {
        if (p.x < 0 || p.x >= W || p.y < 0 || p.y >= H)
            return false;
    }

    const int cx = (tl.x + br.x) / 2;
    const int cy = (tl.y + br.y) / 2;
    // The midpoint of the tl-br diagonal must fall strictly inside the middle fifth on both axes,
    // e.g. 102.4 < cx < 153.6 for W = 256.
    if (!(0.4 * H < cy && cy < 0.6 * H && 0.4 * W < cx && cx < 0.6 * W))
        return false;

    // Left and right sides are walked along y, and top and bottom along x, each as a band 3 pixels
    // wide.
    std::vector<cv::Point> band = rasterizeEdgeBand(tl, bl, 3, WalkAxis::Y);
    for (const auto& [p0, p1, axis] : {std::tuple{tr, br, WalkAxis::Y}, std::tuple{tl, tr, WalkAxis::X},
                                       std::tuple{bl, br, WalkAxis::X}}) {
        const std::vector<cv::Point> more = rasterizeEdgeBand(p0, p1, 3, axis);
        band.insert(band.end(), more.begin(), more.end());
    }
    int hits = 0;
    for (const cv::Point& p : band) {
        // Band points can step one pixel outside the picture; those count as misses but still
        // count in the total.
        if (p.x >= 0 && p.x <= W - 1 && p.y >= 0 && p.y <= H - 1 &&
            edgeImage.ptr<uint8_t>(p.y)[p.x] != 0)
            ++hits;
    }
    // hits / (3 n) times 3 is the mean number of edge pixels per step across the 3-wide band, from
    // 0 to 3.
    candidate.edgeSupport = static_cast<float>(hits) / static_cast<float>(band.size()) * 3.0f;
    return true;
}

std::vector<cv::Point> rasterizeEdgeBand(cv::Point p0, cv::Point p1, int bandWidth, WalkAxis axis) {
    const bool walkY = axis == WalkAxis::Y;
    const int a0 = walkY ? p0.y : p0.x;
    const int a1 = walkY ? p1.y : p1.x;
    const int b0 = walkY ? p0.x : p0.y;
    const int b1 = walkY ? p1.x : p1.y;
    // n counts both ends; a single point (a0 == a1) gives n = 1 and skips the division.
    const int n = std::abs(a0 - a1) + 1;
    const int start = std::min(a0, a1);

    std::vector<int> across(static_cast<size_t>(bandWidth) * n);
    std::vector<cv::Point> points(static_cast<size_t>(bandWidth) * n);
    for (int k = 0; k < bandWidth * n; ++k) {
        const int a = start + k % n;
        int b;
        // The first n points lie one pixel to the low side of the line, interpolated from p0 with
        // truncating division; each further block of n is one pixel higher. E.g. p0 (10, 0) and p1
        // (12, 4) walked along y give n = 5, and at a = 2 the quotient is 4 / 4 = 1, giving x =
        // 10, 11 and 12.
        if (k < n) {
            const int quotient = a1 == a0 ? 0 : ((a - a0) * (b1 - b0)) / (a1 - a0);
            b = b0 + quotient - 1;
        } else {
            b = across[static_cast<size_t>(k - n)] + 1;
        }
        across[static_cast<size_t>(k)] = b;
        points[static_cast<size_t>(k)] = walkY ? cv::Point(b, a) : cv::Point(a, b);
    }
    return points;
}

void sortQuadCorners(Corners& c) {
    // Only two comparisons: the top and bottom pairs swap as a whole if TL lies below BL, then the
    // left and right pairs swap if TL lies right of TR.
    if (c[kTopLeft].y > c[kBottomLeft].y) {
        std::swap(c[kTopLeft], c[kBottomLeft]);
        std::swap(c[kTopRight], c[kBottomRight]);
    }
    if (c[kTopLeft].x > c[kTopRight].x) {
        std::swap(c[kTopLeft], c[kTopRight]);
        std::swap(c[kBottomLeft], c[kBottomRight]);
    }
}

Corners scaleQuad(const Corners& corners, float factor) {
    Corners out;
    for (size_t i = 0; i < corners.size(); ++i) {
        // Each coordinate is multiplied in float and truncated toward 0.
        out[i] = cv::Point(static_cast<int>(static_cast<float>(corners[i].x) * factor),
                           static_cast<int>(static_cast<float>(corners[i].y) * factor));
    }
    return out;
}

}  // namespace vx
