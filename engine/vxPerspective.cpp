#include "engine/vxPerspective.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vx {

namespace {

// Truncation toward zero that stays defined for values beyond the integer range: those are
// pinned far outside any image size, where the size checks refuse them.
int64_t truncatePinned(double v) {
    constexpr double kLimit = 4e9;
    if (!(v > -kLimit))
        return static_cast<int64_t>(-kLimit);
    if (!(v < kLimit))
        return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(v);
}

int pinToInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, -static_cast<int64_t>(INT_MAX), INT_MAX));
}

bool allFinite(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

Vec3f homogeneousPoint(cv::Point p) {
    return {static_cast<float>(p.x), static_cast<float>(p.y), 1.0f};
}

// k * m - base, with the scale applied in 32-bit floats.
Vec3f scaleAndSubtract(double k, const Vec3f& m, const Vec3f& base) {
    const auto factor = static_cast<float>(k);
    Vec3f out{};
    for (int i = 0; i < 3; ++i) {
        const float scaled = m[i] * factor + 0.0f;
        out[i] = scaled - base[i];
    }
    return out;
}

// Homogeneous source positions of one output row: a chain of additions that cannot be
// shortened without changing its roundings.
void stepAlongRow(Vec3f p, const Vec3f c0, size_t n, float* __restrict xs, float* __restrict ys,
                  float* __restrict zs) {
    for (size_t u = 0; u < n; ++u) {
        if (u > 0)
            p = add(p, c0);
        xs[u] = p[0];
        ys[u] = p[1];
        zs[u] = p[2];
    }
}

// Positions to pixels, one independent division per pixel, which the compiler can vectorise.
void projectRow(size_t n, float* __restrict xs, float* __restrict ys, const float* __restrict zs) {
    for (size_t u = 0; u < n; ++u) {
        // z == 0 maps to infinity: the position is then not a number or infinite and fails the
        // bounds test, like every other point that is not in the photo.
        const auto s = static_cast<float>(1.0 / static_cast<double>(zs[u]));
        xs[u] = xs[u] * s;
        ys[u] = ys[u] * s;
    }
}

// Channels pixels of 3 (B, G, R) or 4 (R, G, B, X; the fourth is written 255).
template <int Channels>
void sampleRow(const uint8_t* __restrict image, size_t step, float width, float height, size_t n,
               const float* __restrict xs, const float* __restrict ys, uint8_t* __restrict out) {
    for (size_t u = 0; u < n; ++u, out += Channels) {
        const float x = xs[u];
        const float y = ys[u];
        // Truncation toward zero keeps positions in (-1, 0) on the first column or row.
        if (x > -1.0f && x < width && y > -1.0f && y < height) {
            const uint8_t* src = image + static_cast<size_t>(static_cast<int>(y)) * step +
                                 Channels * static_cast<size_t>(static_cast<int>(x));
            out[0] = src[0];
            out[1] = src[1];
            out[2] = src[2];
            if constexpr (Channels == 4)
                out[3] = 255;
        } else {
            // Outside the photo: white paper.
            for (int c = 0; c < Channels; ++c)
                out[c] = 255;
        }
    }
}

// Fills output rows [begin, end) by inverse mapping with nearest-neighbour sampling.
template <int Channels>
void warpRows(const cv::Mat& image, cv::Mat& out, const std::vector<Vec3f>& rowStart, const Vec3f& c0,
              int begin, int end) {
    const auto n = static_cast<size_t>(out.cols);
    std::vector<float> xs(n), ys(n), zs(n);
    for (int v = begin; v < end; ++v) {
        stepAlongRow(rowStart[static_cast<size_t>(v)], c0, n, xs.data(), ys.data(), zs.data());
        projectRow(n, xs.data(), ys.data(), zs.data());
        sampleRow<Channels>(image.data, image.step, static_cast<float>(image.cols), static_cast<float>(image.rows), n,
                            xs.data(), ys.data(), out.ptr<uint8_t>(v));
    }
}

}  // namespace

float estimateFocalLength(cv::Size imageSize) {
    return 0.8888889f * static_cast<float>(std::max(imageSize.width, imageSize.height));
}

float estimateAspectRatio(cv::Size imageSize, const Corners& corners) {
    const float f = estimateFocalLength(imageSize);
    const auto cx = static_cast<float>(imageSize.width / 2);
    const auto cy = static_cast<float>(imageSize.height / 2);
    const Mat3f K = {f, 0.0f, cx, 0.0f, f, cy, 0.0f, 0.0f, 1.0f};

    const Vec3f m1 = homogeneousPoint(corners[kTopLeft]);
    const Vec3f m2 = homogeneousPoint(corners[kBottomLeft]);
    const Vec3f m3 = homogeneousPoint(corners[kTopRight]);
    const Vec3f m4 = homogeneousPoint(corners[kBottomRight]);

    const Vec3f m14 = crossProduct3(m1, m4);
    const double k2 = dotProduct3(m14, m3) / dotProduct3(crossProduct3(m2, m4), m3);
    const double k3 = dotProduct3(m14, m2) / dotProduct3(crossProduct3(m3, m4), m2);
    const Vec3f d2 = scaleAndSubtract(k2, m2, m1);  // along the left side: the page's height
    const Vec3f d3 = scaleAndSubtract(k3, m3, m1);  // along the top side: the page's width

    Mat3f kInverse{};
    invert3(K, kInverse);
    const std::vector<float> q =
        multiplyTransposed(std::vector<float>(kInverse.begin(), kInverse.end()), 3, 3);
    Mat3f Q{};
    std::copy(q.begin(), q.end(), Q.begin());

    const float a = multiplyRowByColumn(multiplyRowByMatrix(d2, Q), d2);
    const float b = multiplyRowByColumn(multiplyRowByMatrix(d3, Q), d3);
    return std::sqrt(a / b);
}

cv::Size computeWarpSize(cv::Size imageSize, const Corners& corners, float aspectRatio) {
    const float estimate = estimateAspectRatio(imageSize, corners);
    float r = estimate;
    if (aspectRatio != kEstimateAspectRatio) {
        // Keep the imposed ratio on the same side of 1 as the estimate: portrait stays portrait.
        r = (estimate - 1.0f) * (aspectRatio - 1.0f) < 0.0f ? 1.0f / aspectRatio : aspectRatio;
    }
    if (!std::isfinite(r))
        throw Exception(kErrorBadROISize);

    const cv::Point tl = corners[kTopLeft];
    const cv::Point tr = corners[kTopRight];
    const double dx = static_cast<double>(tl.x) - tr.x;
    const double dy = static_cast<double>(tl.y) - tr.y;
    int64_t width = truncatePinned(std::sqrt(dx * dx + dy * dy));
    int64_t height = truncatePinned(static_cast<float>(width) * r);

    const int64_t longer = std::max(imageSize.width, imageSize.height);
    if (height > width && height > longer) {
        height = longer;
        width = truncatePinned(static_cast<float>(longer) / r);
    } else if (height <= width && width > longer) {
        width = longer;
        height = truncatePinned(static_cast<float>(longer) * r);
    }
    return {pinToInt(width), pinToInt(height)};
}

Mat3f computeHomography(const Corners& corners, cv::Size outputSize) {
    const int right = outputSize.width - 1;
    const int bottom = outputSize.height - 1;
    const std::pair<cv::Point, cv::Point> correspondences[4] = {
        {corners[kTopLeft], {0, 0}},
        {corners[kBottomLeft], {0, bottom}},
        {corners[kTopRight], {right, 0}},
        {corners[kBottomRight], {right, bottom}},
    };

    std::vector<float> a;
    a.reserve(8 * 9);
    for (const auto& [from, to] : correspondences) {
        const int64_t x = from.x, y = from.y, u = to.x, v = to.y;
        const auto fx = static_cast<float>(x);
        const auto fy = static_cast<float>(y);
        auto f = [](int64_t product) { return static_cast<float>(product); };
        a.insert(a.end(), {fx, fy, 1.0f, 0.0f, 0.0f, 0.0f, f(-u * x), f(-u * y), f(-u)});
        a.insert(a.end(), {0.0f, 0.0f, 0.0f, fx, fy, 1.0f, f(-v * x), f(-v * y), f(-v)});
    }
    std::vector<float> normal = multiplyTransposed(a, 8, 9);
    std::vector<float> values, vectors;
    jacobiEigen(normal, 9, values, vectors);

    // The eigenvector of the smallest eigenvalue (the last row) spans the solution.
    Mat3f h{};
    std::copy(vectors.begin() + 8 * 9, vectors.end(), h.begin());
    return h;
}

cv::Mat warpImage(const cv::Mat& image, const Corners& corners, float aspectRatio) {
    if (image.type() != CV_8UC3 && image.type() != CV_8UC4)
        throw std::invalid_argument("warpImage: an 8-bit 3- or 4-channel image is expected");
    if (image.empty())
        throw Exception(kErrorBadROISize);
    checkImageSize(image.cols, image.rows);

    const cv::Size outputSize = computeWarpSize(image.size(), corners, aspectRatio);
    if (outputSize.width < 1 || outputSize.height < 1 ||
        static_cast<int64_t>(outputSize.width) * outputSize.height > kMaxImagePixels)
        throw Exception(kErrorBadROISize);

    const Mat3f h = computeHomography(corners, outputSize);
    Mat3f hInverse{};
    if (!allFinite(h.data(), h.size()) || !invert3(h, hInverse) ||
        !allFinite(hInverse.data(), hInverse.size()))
        throw Exception(kErrorBadROISize);

    const Vec3f c0 = {hInverse[0], hInverse[3], hInverse[6]};
    const Vec3f c1 = {hInverse[1], hInverse[4], hInverse[7]};
    const Vec3f c2 = {hInverse[2], hInverse[5], hInverse[8]};

    // Each row's starting point is stepped from the previous one, as the sequential walk does,
    // so that rows can then be filled in any order with the same bytes.
    std::vector<Vec3f> rowStart(static_cast<size_t>(outputSize.height));
    rowStart[0] = c2;
    for (size_t v = 1; v < rowStart.size(); ++v)
        rowStart[v] = add(rowStart[v - 1], c1);

    cv::Mat out(outputSize, image.type());
    cv::parallel_for_(cv::Range(0, outputSize.height), [&](const cv::Range& rows) {
        if (image.channels() == 4)
            warpRows<4>(image, out, rowStart, c0, rows.start, rows.end);
        else
            warpRows<3>(image, out, rowStart, c0, rows.start, rows.end);
    });
    return out;
}

}  // namespace vx
