#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/vxInterface.h"

namespace {

using vx::ByteBuffer;

ByteBuffer constantBuffer(int w, int h, uint8_t v) { return ByteBuffer(static_cast<size_t>(w) * h, v); }

TEST(PadMirror, RepeatsTheEdgePixelAndLeavesTheCornerSquaresZero) {
    // 3 x 2 source:  1 2 3 / 4 5 6, border of 2 needs w, h >= 2.
    const ByteBuffer src = {1, 2, 3, 4, 5, 6};
    const ByteBuffer grid = vx::padMirror(src.data(), 3, 2, 2);
    const ByteBuffer expected = {
        0, 0, 4, 5, 6, 0, 0,  //
        0, 0, 1, 2, 3, 0, 0,  //
        2, 1, 1, 2, 3, 3, 2,  //
        5, 4, 4, 5, 6, 6, 5,  //
        0, 0, 4, 5, 6, 0, 0,  //
        0, 0, 1, 2, 3, 0, 0,  //
    };
    EXPECT_EQ(grid, expected);
    EXPECT_EQ(vx::cropPadding(grid.data(), 7, 6, 2), src);
}

TEST(PadMirror, RefusesASourceNarrowerThanItsBorder) {
    const ByteBuffer src = {1, 2, 3};
    EXPECT_THROW(vx::padMirror(src.data(), 3, 1, 2), std::invalid_argument);
}

TEST(GaussianBlur, FlatBufferStaysFlatExceptTheCornerPixels) {
    const int w = 12, h = 9;
    const ByteBuffer src = constantBuffer(w, h, 100);
    const ByteBuffer out = vx::gaussianBlur5x5(src.data(), w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool nearCorner = (x < 2 || x >= w - 2) && (y < 2 || y >= h - 2);
            const uint8_t v = out[static_cast<size_t>(y) * w + x];
            if (nearCorner)
                EXPECT_LT(v, 100) << x << "," << y;
            else
                EXPECT_EQ(v, 100) << x << "," << y;
        }
    }
    EXPECT_EQ(out[0], 90);  // 100 * 248 / 273, the zero corner square missing 25 of the weights
    EXPECT_EQ(out[static_cast<size_t>(h) * w - 1], 90);
}

TEST(GaussianBlur, MatchesTheDirectTwentyFiveTermSum) {
    static const int kernel[5][5] = {{1, 4, 7, 4, 1}, {4, 16, 26, 16, 4}, {7, 26, 41, 26, 7},
                                     {4, 16, 26, 16, 4}, {1, 4, 7, 4, 1}};
    const int w = 37, h = 23;
    ByteBuffer src(static_cast<size_t>(w) * h);
    cv::RNG rng(7);
    for (auto& v : src)
        v = static_cast<uint8_t>(rng.uniform(0, 256));
    const ByteBuffer out = vx::gaussianBlur5x5(src.data(), w, h);
    const ByteBuffer grid = vx::padMirror(src.data(), w, h, 2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int ky = 0; ky < 5; ++ky)
                for (int kx = 0; kx < 5; ++kx)
                    sum += kernel[ky][kx] * grid[static_cast<size_t>(y + ky) * (w + 4) + x + kx];
            ASSERT_EQ(out[static_cast<size_t>(y) * w + x], sum / 273) << x << "," << y;
        }
    }
}

TEST(DetectEdges, AllZeroBufferHasNoEdges) {
    const ByteBuffer src = constantBuffer(30, 20, 0);
    EXPECT_EQ(vx::detectEdges(src.data(), 30, 20, 0.35f, 0.9f), constantBuffer(30, 20, 0));
}

// A bright band between two dark areas: each side gives a line one pixel wide; the last row and
// column of the map never hold edges, the first ones can.
TEST(DetectEdges, StripeGivesTwoThinLinesAndKeepsTheLastRowAndColumnEmpty) {
    const int w = 40, h = 30;
    ByteBuffer src = constantBuffer(w, h, 40);
    for (int y = 0; y < h; ++y)
        for (int x = 15; x < 25; ++x)
            src[static_cast<size_t>(y) * w + x] = 200;
    const ByteBuffer edges = vx::detectEdges(src.data(), w, h, 0.35f, 0.9f);
    auto at = [&](int x, int y) { return edges[static_cast<size_t>(y) * w + x]; };

    for (int y = 0; y < h - 1; ++y) {
        std::vector<int> columns;
        for (int x = 0; x < w; ++x) {
            EXPECT_TRUE(at(x, y) == 0 || at(x, y) == 255);
            if (at(x, y) != 0)
                columns.push_back(x);
        }
        ASSERT_EQ(columns.size(), 2u) << "row " << y;
        EXPECT_NEAR(columns[0], 14.5, 1.0);
        EXPECT_NEAR(columns[1], 24.5, 1.0);
    }
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(at(x, h - 1), 0);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(at(w - 1, y), 0);

    // Turned by 90 degrees the band crosses the first column: edges reach it.
    ByteBuffer across = constantBuffer(w, h, 40);
    for (int y = 10; y < 20; ++y)
        for (int x = 0; x < w; ++x)
            across[static_cast<size_t>(y) * w + x] = 200;
    const ByteBuffer acrossEdges = vx::detectEdges(across.data(), w, h, 0.35f, 0.9f);
    int firstColumn = 0;
    for (int y = 0; y < h; ++y)
        firstColumn += acrossEdges[static_cast<size_t>(y) * w] != 0;
    EXPECT_EQ(firstColumn, 2);
}

// One straight step edge through the centre for a direction of the gradient (the bright side's
// normal, in degrees): the edge pixels inside the inner window, each checked to lie on the step.
int stepEdgePixels(int degrees) {
    const int size = 64;
    const double angle = degrees * CV_PI / 180.0;
    const double nx = std::cos(angle), ny = std::sin(angle);
    const double c = size / 2.0;
    ByteBuffer src(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            src[static_cast<size_t>(y) * size + x] = ((x - c) * nx + (y - c) * ny) > 0 ? 210 : 50;
    const ByteBuffer blurred = vx::gaussianBlur5x5(src.data(), size, size);
    const ByteBuffer edges = vx::detectEdges(blurred.data(), size, size, 0.35f, 0.9f);
    int count = 0;
    for (int y = 4; y < size - 4; ++y) {
        for (int x = 4; x < size - 4; ++x) {
            if (edges[static_cast<size_t>(y) * size + x] == 0)
                continue;
            ++count;
            EXPECT_LE(std::abs((x - c) * nx + (y - c) * ny), 1.5)
                << "stray edge at " << x << "," << y << " for " << degrees << " degrees";
        }
    }
    return count;
}

// Every octant of the suppression keeps the step and nothing else, and the eight octants agree:
// a step and its mirror images give the same number of edge pixels. Axis-aligned steps give a
// full line one pixel wide. Slanted ones come out dashed, because the interpolation table is
// applied to the upward difference gy; the pinned counts keep that as it is.
TEST(DetectEdges, StepEdgesAgreeAcrossAllEightOctants) {
    for (int a : {0, 20, 35}) {
        const int count = stepEdgePixels(a);
        for (int mirrored : {90 - a, 90 + a, 180 - a, 180 + a, 270 - a, 270 + a, (360 - a) % 360})
            EXPECT_EQ(stepEdgePixels(mirrored), count) << a << " against " << mirrored << " degrees";
    }
    EXPECT_EQ(stepEdgePixels(0), 56);
    EXPECT_EQ(stepEdgePixels(20), 20);
    EXPECT_EQ(stepEdgePixels(35), 35);
}

TEST(Hysteresis, ThresholdsComeFromTheMagnitudeHistogram) {
    // One row of 100 candidates with magnitudes 1 .. 100: highCount = 90, so the high threshold
    // is 90 and the low one trunc(90 * 0.35 + 0.5) = 32. The walk from the strong end continues
    // over every magnitude above 32.
    const int columns = 104, rows = 3;
    std::vector<int32_t> magnitude(static_cast<size_t>(columns) * rows, 0);
    vx::ByteBuffer marks(magnitude.size(), 0);
    for (int i = 0; i < 100; ++i) {
        magnitude[static_cast<size_t>(columns) + 2 + i] = i + 1;
        marks[static_cast<size_t>(columns) + 2 + i] = 128;
    }
    vx::ByteBuffer edges(marks.size(), 7);
    vx::applyHysteresis(magnitude.data(), marks.data(), rows, columns, edges.data(), 0.35f, 0.9f);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(edges[static_cast<size_t>(columns) + 2 + i], i + 1 > 32 ? 255 : 0) << "magnitude " << i + 1;
    EXPECT_EQ(edges[0], 0);
}

// A path of a million candidates in one connected snake: a walk that nested one call per pixel
// would need far more stack than a thread has.
TEST(Hysteresis, FollowsAVeryLongEdgeWithoutRecursion) {
    const int side = 1002;  // border ring of 0 around 1000 x 1000
    const size_t count = static_cast<size_t>(side) * side;
    std::vector<int32_t> magnitude(count, 50);
    vx::ByteBuffer edge(count, 0);
    for (int y = 1; y < side - 1; ++y)
        for (int x = 1; x < side - 1; ++x)
            edge[static_cast<size_t>(y) * side + x] = 128;
    // Walls every other row, open at alternating ends, make the snake.
    for (int y = 2; y < side - 2; y += 2) {
        for (int x = 1; x < side - 1; ++x)
            edge[static_cast<size_t>(y) * side + x] = 0;
        const int gap = (y / 2) % 2 == 0 ? 1 : side - 2;
        edge[static_cast<size_t>(y) * side + gap] = 128;
    }
    const size_t start = static_cast<size_t>(side) + 1;
    edge[start] = 255;
    vx::followEdges(edge.data() + start, magnitude.data() + start, 49, side);
    size_t left = 0;
    for (uint8_t v : edge)
        left += v == 128;
    EXPECT_EQ(left, 0u);

    // Magnitude equal to the low threshold does not continue the walk.
    std::vector<int32_t> weak(count, 49);
    vx::ByteBuffer again(count, 0);
    again[start] = 255;
    again[start + 1] = 128;
    vx::followEdges(again.data() + start, weak.data() + start, 49, side);
    EXPECT_EQ(again[start + 1], 128);
}

}  // namespace
