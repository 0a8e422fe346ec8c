/*
 * Finds edges in an 8-bit greyscale image in steps: the source is mirror-padded, Sobel gradients
 * and their L1 magnitude are taken, non-maximum suppression marks candidate pixels, and hysteresis
 * keeps the candidates linked to strong ones. Padded buffers are one pixel wider on each side, so
 * every neighbour lookup inside them stays in range. The final edge map is cropped back to the
 * source size. The 5x5 Gaussian blur uses the same padding and cropping helpers.
 */
#include "engine/vxEdgeMap.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vx {

namespace {

// kNoEdge is 0, so buffers created zeroed start with no marks.
constexpr uint8_t kNoEdge = 0;
constexpr uint8_t kCandidate = 128;
constexpr uint8_t kEdge = 255;

// Magnitudes are counted per integer value; in detectEdges the largest possible value is 2040,
// well inside this range.
constexpr int kHistogramBins = 32768;

// Neighbour order of the edge walk; dy counts upwards.
constexpr std::array<int, 8> kStepX = {1, 1, 0, -1, -1, -1, 0, 1};
// Index 0 is the pixel to the right and index 2 the pixel above; the order fixes which branch the
// walk follows first.
constexpr std::array<int, 8> kStepY = {0, 1, 1, 1, 0, -1, -1, -1};

struct WalkFrame {
    // Relative to the pointers walkEdges receives, so one offset indexes both the edge and the
    // magnitude buffers.
    std::ptrdiff_t offset;  // from the walk's starting position
    // Neighbour index still to try; 8 means the frame is finished.
    int nextNeighbour;
};

// The walk keeps the order of a recursive depth-first search, but on a list of its own: a long
// connected edge would otherwise nest one call per pixel on the caller's (possibly small) stack.
void walkEdges(uint8_t* edge, const int32_t* magnitude, int16_t lowThreshold, int columns,
               std::vector<WalkFrame>& stack) {
    // With y counting upwards, a step up is minus one row. For example, with 10 columns, step (1,
    // 1) is offset 1 - 10 = -9.
    std::array<std::ptrdiff_t, 8> neighbourOffset{};
    for (int i = 0; i < 8; ++i)
        neighbourOffset[i] = kStepX[i] - static_cast<std::ptrdiff_t>(kStepY[i]) * columns;

    // The caller's vector is reused across walks, so its capacity survives from one seed to the
    // next.
    stack.clear();
    stack.push_back({0, 0});
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        if (frame.nextNeighbour == 8) {
            stack.pop_back();
            continue;
        }
        // The reference from back() is used only before push_back, which may reallocate the
        // vector.
        const std::ptrdiff_t at = frame.offset + neighbourOffset[frame.nextNeighbour++];
        // Only unclaimed candidates strictly above the low threshold join. Marking them kEdge
        // before pushing means no pixel is pushed twice. The starting pixel itself must already be
        // marked by the caller.
        if (edge[at] == kCandidate && magnitude[at] > lowThreshold) {
            edge[at] = kEdge;
            stack.push_back({at, 0});
        }
    }
}

}  // namespace

// Requires 0 <= p <= w and p <= h. The edge pixel itself is repeated: with p = 2, a row a b c d e
// becomes b a a b c d e e d. The four p-by-p corners are not written and stay 0.
ByteBuffer padMirror(const uint8_t* source, int w, int h, int p) {
    if (w < p || h < p || p < 0)
        throw std::invalid_argument("padMirror: the source is narrower than its border");
    const int W = w + 2 * p;
    const int H = h + 2 * p;
    ByteBuffer grid(static_cast<size_t>(W) * H, 0);
    auto at = [&](int x, int y) -> uint8_t& { return grid[static_cast<size_t>(y) * W + x]; };
    auto src = [&](int x, int y) { return source[static_cast<size_t>(y) * w + x]; };

    for (int r = 0; r < p; ++r) {
        for (int c = 0; c < w; ++c) {
            at(p + c, r) = src(c, p - 1 - r);
            at(p + c, p + h + r) = src(c, h - 1 - r);
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int k = 0; k < p; ++k) {
            at(k, y + p) = src(p - 1 - k, y);
            at(p + w + k, y + p) = src(w - 1 - k, y);
        }
        std::memcpy(&at(p, y + p), source + static_cast<size_t>(y) * w, static_cast<size_t>(w));
    }
    return grid;
}

// Undoes padMirror. W and H must each be at least 2p; nothing is checked.
ByteBuffer cropPadding(const uint8_t* grid, int W, int H, int p) {
    const int w = W - 2 * p;
    const int h = H - 2 * p;
    ByteBuffer out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * w], grid + static_cast<size_t>(y + p) * W + p,
                    static_cast<size_t>(w));
    return out;
}

ByteBuffer gaussianBlur5x5(const uint8_t* source, int w, int h) {
    static constexpr int kKernel[5][5] = {{1, 4, 7, 4, 1},
                                          {4, 16, 26, 16, 4},
                                          {7, 26, 41, 26, 7},
                                          {4, 16, 26, 16, 4},
                                          {1, 4, 7, 4, 1}};
    // The two padded rows on each side let every kernel tap read inside the grid.
    const ByteBuffer grid = padMirror(source, w, h, 2);
    const size_t W = static_cast<size_t>(w) + 4;
    ByteBuffer out(static_cast<size_t>(w) * h);
    // Whole rows at a time, one kernel weight after the other, so that the loop over x runs on
    // vectors; integer sums do not depend on their order.
    std::vector<int32_t> sum(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        for (int ky = 0; ky < 5; ++ky) {
            const uint8_t* row = &grid[static_cast<size_t>(y + ky) * W];
            for (int kx = 0; kx < 5; ++kx) {
                const int32_t k = kKernel[ky][kx];
                const uint8_t* __restrict in = row + kx;
                int32_t* __restrict acc = sum.data();
                for (int x = 0; x < w; ++x)
                    acc[x] += k * in[x];
            }
        }
        // The kernel weights sum to 273 and division truncates: a flat area of 100 gives 27300 /
        // 273 = 100, while a sum of 27299 gives 99.
        uint8_t* o = &out[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x)
            o[x] = static_cast<uint8_t>(sum[static_cast<size_t>(x)] / 273);
    }
    return out;
}

ByteBuffer detectEdges(const uint8_t* source, int w, int h, float lowFraction, float highFraction) {
    const int W = w + 2;
    const int H = h + 2;
    const size_t count = static_cast<size_t>(W) * H;
    std::vector<int32_t> gx(count, 0), gy(count, 0), magnitude(count, 0);
    {
        // The scope frees the padded copy before the later full-size buffers are allocated.
        const ByteBuffer grid = padMirror(source, w, h, 1);
        for (int y = 1; y <= h; ++y) {
            const uint8_t* up = &grid[static_cast<size_t>(y - 1) * W];
            const uint8_t* mid = &grid[static_cast<size_t>(y) * W];
            const uint8_t* down = &grid[static_cast<size_t>(y + 1) * W];
            for (int x = 1; x <= w; ++x) {
                const int dx = (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) -
                               (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
                // Row above minus row below: positive where brightness falls going down.
                const int dy = (up[x - 1] + 2 * up[x] + up[x + 1]) -
                               (down[x - 1] + 2 * down[x] + down[x + 1]);
                const size_t i = static_cast<size_t>(y) * W + x;
                gx[i] = dx;
                gy[i] = dy;
                // The L1 magnitude is at most 4*255 + 4*255 = 2040.
                magnitude[i] = std::abs(dx) + std::abs(dy);
            }
        }
    }
    ByteBuffer marks(count, 0);
    nonMaxSuppression(magnitude.data(), gx.data(), gy.data(), H, W, marks.data());
    // The gradients are not needed after suppression; assigning empty vectors releases their
    // memory before hysteresis allocates its own buffers.
    gx = {};
    gy = {};
    ByteBuffer edges(count, 0);
    applyHysteresis(magnitude.data(), marks.data(), H, W, edges.data(), lowFraction, highFraction);
    return cropPadding(edges.data(), W, H, 1);
}

// Marks each interior pixel kCandidate or kNoEdge by comparing its magnitude with interpolated
// magnitudes on both sides along the gradient. The outermost ring is set to kNoEdge.
void nonMaxSuppression(const int32_t* magnitude, const int32_t* gx, const int32_t* gy, int rows,
                       int columns, uint8_t* marks) {
    const size_t C = static_cast<size_t>(columns);
    for (int c = 0; c < columns; ++c) {
        marks[c] = kNoEdge;
        marks[static_cast<size_t>(rows - 1) * C + c] = kNoEdge;
    }
    for (int r = 0; r < rows; ++r) {
        marks[static_cast<size_t>(r) * C] = kNoEdge;
        marks[static_cast<size_t>(r) * C + C - 1] = kNoEdge;
    }

    // The last two rows and columns are never visited and keep whatever they hold (0).
    for (int r = 1; r <= rows - 3; ++r) {
        for (int c = 1; c <= columns - 3; ++c) {
            const size_t i = static_cast<size_t>(r) * C + c;
            const int32_t m = magnitude[i];
            // A zero magnitude is never an edge, and skipping it also avoids dividing by zero
            // below.
            if (m == 0) {
                marks[i] = kNoEdge;
                continue;
            }
            const int32_t ix = gx[i];
            const int32_t iy = gy[i];
            // The gradient is normalised by the L1 magnitude, so |xp| + |yp| = 1.
            const float xp = static_cast<float>(-ix) / static_cast<float>(m);
            const float yp = static_cast<float>(iy) / static_cast<float>(m);
            // Here a positive dy is the row below, the opposite of kStepY's convention.
            auto M = [&](int dx, int dy) {
                return magnitude[static_cast<size_t>(static_cast<std::ptrdiff_t>(i) + dx +
                                                     static_cast<std::ptrdiff_t>(dy) * columns)];
            };
            auto f = [](int32_t v) { return static_cast<float>(v); };

            float m1 = 0.0f;
            float m2 = 0.0f;
            // The signs of ix and iy, and which of the two is larger in size, choose one of eight
            // octants. Each octant interpolates between a side neighbour and a diagonal neighbour.
            if (ix >= 0) {
                if (iy >= 0) {
                    if (ix >= iy) {
                        m1 = f(m - M(-1, 0)) * xp + f(M(-1, -1) - M(-1, 0)) * yp;
                        m2 = f(m - M(1, 0)) * xp + f(M(1, 1) - M(1, 0)) * yp;
                    } else {
                        m1 = f(M(0, -1) - M(-1, -1)) * xp + f(M(0, -1) - m) * yp;
                        m2 = f(M(0, 1) - M(1, 1)) * xp + f(M(0, 1) - m) * yp;
                    }
                } else {
                    if (ix >= -iy) {
                        m1 = f(m - M(-1, 0)) * xp + f(M(-1, 0) - M(-1, 1)) * yp;
                        m2 = f(m - M(1, 0)) * xp + f(M(1, 0) - M(1, -1)) * yp;
                    } else {
                        m1 = f(M(0, 1) - M(-1, 1)) * xp + f(m - M(0, 1)) * yp;
                        m2 = f(M(0, -1) - M(1, -1)) * xp + f(m - M(0, -1)) * yp;
                    }
                }
            } else {
                if (iy >= 0) {
                    if (-ix >= iy) {
                        m1 = f(M(1, 0) - m) * xp + f(M(1, -1) - M(1, 0)) * yp;
                        m2 = f(M(-1, 0) - m) * xp + f(M(-1, 1) - M(-1, 0)) * yp;
                    } else {
                        m1 = f(M(1, -1) - M(0, -1)) * xp + f(M(0, -1) - m) * yp;
                        m2 = f(M(-1, 1) - M(0, 1)) * xp + f(M(0, 1) - m) * yp;
                    }
                } else {
                    if (-ix > -iy) {
                        m1 = f(M(1, 0) - m) * xp + f(M(1, 0) - M(1, 1)) * yp;
                        m2 = f(M(-1, 0) - m) * xp + f(M(-1, 0) - M(-1, -1)) * yp;
                    } else {
                        m1 = f(M(1, 1) - M(0, 1)) * xp + f(m - M(0, 1)) * yp;
                        m2 = f(M(-1, -1) - M(0, -1)) * xp + f(m - M(0, -1)) * yp;
                    }
                }
            }

            // A pixel becomes a candidate only when both differences are non-positive and m2 is
            // not zero.
            if (m1 > 0.0f || m2 > 0.0f)
                marks[i] = kNoEdge;
            else if (m2 == 0.0f)
                marks[i] = kNoEdge;
            else
                marks[i] = kCandidate;
        }
    }
}

// Copies the candidates, then picks a high threshold from the candidates' magnitude distribution
// and a low one as a fraction of it. Every candidate at or above high seeds a walk that claims
// connected candidates above low. Whatever is left unclaimed becomes kNoEdge.
void applyHysteresis(const int32_t* magnitude, const uint8_t* marks, int rows, int columns,
                     uint8_t* edges, float lowFraction, float highFraction) {
    const size_t C = static_cast<size_t>(columns);
    const size_t count = static_cast<size_t>(rows) * C;
    for (size_t i = 0; i < count; ++i)
        edges[i] = marks[i] == kCandidate ? kCandidate : kNoEdge;
    // Clearing the outer ring means no walk can claim a border pixel. The walk therefore never
    // steps from one and never reads outside the buffer.
    for (int r = 0; r < rows; ++r) {
        edges[static_cast<size_t>(r) * C] = kNoEdge;
        edges[static_cast<size_t>(r) * C + C - 1] = kNoEdge;
    }
    for (int c = 0; c < columns; ++c) {
        edges[c] = kNoEdge;
        edges[static_cast<size_t>(rows - 1) * C + c] = kNoEdge;
    }

    std::vector<int32_t> histogram(kHistogramBins, 0);
    for (size_t i = 0; i < count; ++i) {
        // A magnitude of 8-bit Sobel gradients stays far below the histogram's range.
        if (edges[i] == kCandidate && magnitude[i] >= 0 && magnitude[i] < kHistogramBins)
            ++histogram[static_cast<size_t>(magnitude[i])];
    }
    int maximum = 0;
    int candidates = 0;
    // Bin 0 is skipped, so maximum and candidates count only nonzero magnitudes. With no
    // candidates at all, both stay 0.
    for (int bin = 1; bin < kHistogramBins; ++bin) {
        if (histogram[bin] != 0) {
            maximum = bin;
            candidates += histogram[bin];
        }
    }

    // For example, 100 candidates with highFraction 0.7 give highCount 70. high is the first
    // magnitude at which the cumulative count from bin 1 reaches 70.
    const int highCount =
        static_cast<int>(static_cast<double>(static_cast<float>(candidates) * highFraction) + 0.5);
    int high = 1;
    int total = histogram[1];
    // The search stops at maximum - 1, so high never exceeds that value. When maximum is 2 or
    // less, high stays 1.
    while (high < maximum - 1 && total < highCount) {
        ++high;
        total += histogram[high];
    }
    // For example, high 40 with lowFraction 0.4 gives 16.5, which rounds to a low threshold of 16.
    const auto low = static_cast<int16_t>(
        static_cast<int>(static_cast<double>(static_cast<float>(high) * lowFraction) + 0.5));

    std::vector<WalkFrame> stack;
    for (size_t i = 0; i < count; ++i) {
        // The seed is marked before its walk, so later iterations skip pixels that earlier walks
        // already claimed.
        if (edges[i] == kCandidate && magnitude[i] >= high) {
            edges[i] = kEdge;
            walkEdges(edges + i, magnitude + i, low, columns, stack);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (edges[i] != kEdge)
            edges[i] = kNoEdge;
    }
}

// Walks once from the given pixel; both pointers must point at the same position in their buffers.
// The buffer's outer ring must hold no candidates, as applyHysteresis arranges, or the walk can
// read outside it.
void followEdges(uint8_t* edge, const int32_t* magnitude, int16_t lowThreshold, int columns) {
    std::vector<WalkFrame> stack;
    walkEdges(edge, magnitude, lowThreshold, columns, stack);
}

}  // namespace vx
