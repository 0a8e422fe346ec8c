/*
 * Checks page detection from the bottom up: the small picture size and its grey buffer, the Hough
 * search for border lines in near and far bands, and the test that drops near-duplicate lines. It
 * also covers the band of points sampled along a side, the scoring and rejection of candidate
 * quadrangles, and the sorting and scaling of their corners. The last tests run the full detector
 * on generated scenes and compare its result with the generator's clockwise corners after
 * reordering them into the engine's order. Without a page the detector reports not found and
 * returns the corners of the whole picture.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/vxInterface.h"
#include "tests/engine/SceneGenerator.h"

namespace {

using vx::Corners;

// Takes the corners in the engine's order: top-left, bottom-left, top-right, bottom-right.
Corners corners(cv::Point tl, cv::Point bl, cv::Point tr, cv::Point br) { return {tl, bl, tr, br}; }

// Far corner of the whole-image fallback, for pictures without a page.
struct FallbackCase {
    // Size of the test picture in pixels.
    int width, height;
    // Expected far corner: the small picture's last column and row, multiplied by 1 / scale and
    // truncated. For 4032 x 3024, 255 * 15.75 = 4016.25 gives 4016.
    int farX, farY;
};

class WholeImageFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(WholeImageFallback, FarCornerComesFromTheSmallPictureScaledBack) {
    const FallbackCase c = GetParam();
    const cv::Mat blank(c.height, c.width, CV_8UC1, cv::Scalar(128));
    // Starts as true so that the test sees the detector clear it.
    bool found = true;
    const Corners q = vx::detectQuadrangleForImage(blank, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(q, corners({0, 0}, {0, c.farY}, {c.farX, 0}, {c.farX, c.farY}));
}

// For 300 x 300 the small picture is 256 x 256, and 255 * 300 / 256 = 298.8 gives 298. For 100 x
// 60 the factor is 100 / 256, so 255 becomes 99.
INSTANTIATE_TEST_SUITE_P(Table, WholeImageFallback,
                         ::testing::Values(FallbackCase{4032, 3024, 4016, 3008},  // 1/scale 15.75
                                           FallbackCase{3264, 2448, 3251, 2435},  // 1/scale 12.75
                                           FallbackCase{3024, 4032, 3008, 4016},
                                           FallbackCase{256, 192, 255, 191},      // scale exactly 1
                                           FallbackCase{100, 60, 99, 59},         // enlarged
                                           FallbackCase{300, 300, 298, 298},      // square: height 256
                                           // Too thin for a 2 x 2 small picture: its own corners.
                                           FallbackCase{2000, 10, 1999, 9}, FallbackCase{5000, 2, 4999, 1},
                                           FallbackCase{1, 1, 0, 0}, FallbackCase{0, 0, 0, 0}));

// The longer side is scaled to 256 and the shorter one in proportion: 3024 * 256 / 4032 = 192. An
// empty size stays empty.
TEST(ComputeScaledSize, LongerSideBecomes256AndSquaresCountAsTall) {
    const vx::ScaledSize wide = vx::computeScaledSize(4032, 3024);
    EXPECT_EQ(wide.width, 256);
    EXPECT_EQ(wide.height, 192);
    EXPECT_EQ(wide.scale, 256.0f / 4032.0f);
    const vx::ScaledSize square = vx::computeScaledSize(512, 512);
    EXPECT_EQ(square.height, 256);
    EXPECT_EQ(square.scale, 0.5f);
    const vx::ScaledSize empty = vx::computeScaledSize(0, 0);
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 0);
}

// The three sizes enlarge, shrink and keep the 131 x 97 picture, so every sampling direction is
// covered.
TEST(ScaledGrayBuffer, SamplesTheSamePixelsAsNearestNeighbourResizeWithIntegerGrey) {
    cv::Mat rgbx(97, 131, CV_8UC4);
    cv::randu(rgbx, cv::Scalar::all(0), cv::Scalar::all(256));
    for (const cv::Size small : {cv::Size(256, 189), cv::Size(40, 29), cv::Size(131, 97)}) {
        const vx::ByteBuffer buffer = vx::createScaledGrayBuffer(rgbx, small.width, small.height);
        cv::Mat resized;
        cv::resize(rgbx, resized, small, 0, 0, cv::INTER_NEAREST);
        for (int y = 0; y < small.height; ++y) {
            for (int x = 0; x < small.width; ++x) {
                const cv::Vec4b p = resized.at<cv::Vec4b>(y, x);
                // Fixed-point luma weights that sum to 16384 (2^14) are applied to channels 0, 1
                // and 2 (R, G, B). Adding 8192 makes the shift round to nearest.
                const int grey = (4899 * p[0] + 9617 * p[1] + 1868 * p[2] + 8192) >> 14;
                ASSERT_EQ(buffer[static_cast<size_t>(y) * small.width + x], grey) << x << "," << y;
            }
        }
    }
}

// An edge map with one vertical segment at x = 20 in the near band of the vertical family.
vx::ByteBuffer verticalSegment(int w, int h, int x, int length) {
    // Sets length pixels of column x to 255, starting at row y = 10; every other pixel is 0.
    vx::ByteBuffer edges(static_cast<size_t>(w) * h, 0);
    for (int y = 10; y < 10 + length; ++y)
        edges[static_cast<size_t>(y) * w + x] = 255;
    return edges;
}

// 40 edge pixels on the line are not enough, while 41 give exactly one line with rho 20.
TEST(HoughLines, NeedsMoreThanFortyVotes) {
    const int w = 100, h = 80;
    EXPECT_TRUE(vx::houghLines(verticalSegment(w, h, 20, 40).data(), w, h, vx::LineFamily::Vertical).empty());
    const std::vector<vx::line> lines =
        vx::houghLines(verticalSegment(w, h, 20, 41).data(), w, h, vx::LineFamily::Vertical);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rho, 20.0f);
    EXPECT_NEAR(lines[0].theta, CV_PI / 2, 1e-6);  // a vertical line's direction angle
    EXPECT_NEAR(lines[0].x, 20.0f, 1e-4);
    EXPECT_NEAR(lines[0].y, 0.0f, 1e-4);
    // The horizontal family does not see it.
    EXPECT_TRUE(vx::houghLines(verticalSegment(w, h, 20, 41).data(), w, h, vx::LineFamily::Horizontal).empty());
}

TEST(HoughLines, SearchesOnlyTheBandsNearTheBorders) {
    const int w = 100, h = 80;
    // 0.4 w .. 0.6 w is never searched; the far band ends before w.
    EXPECT_TRUE(vx::houghLines(verticalSegment(w, h, 50, 60).data(), w, h, vx::LineFamily::Vertical).empty());
    // The segment at x = 70 lies in the far band and is found with rho 70.
    const std::vector<vx::line> far =
        vx::houghLines(verticalSegment(w, h, 70, 60).data(), w, h, vx::LineFamily::Vertical);
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].rho, 70.0f);
}

// The stored line has rho 30 and angle 0.2. A candidate is new only if it differs by more than 5
// in rho or by more than 5 degrees (0.08726646 rad) in angle. So exactly 5 and 5 degrees still
// count as a duplicate, while 6 in rho, or 0.1 rad (about 5.7 degrees), is new. An empty list
// accepts any line.
TEST(IsNewLine, RejectsLinesWithinFiveOfDistanceAndFiveDegrees) {
    const std::vector<vx::line> list = {{0, 0, 0.2f, 30.0f}};
    EXPECT_FALSE(vx::isNewLine(list, 35.0f, 0.2f + 0.08726646f));
    EXPECT_TRUE(vx::isNewLine(list, 36.0f, 0.2f));
    EXPECT_TRUE(vx::isNewLine(list, 30.0f, 0.2f + 0.1f));
    EXPECT_TRUE(vx::isNewLine({}, 30.0f, 0.2f));
}

// A band of width 3 is the walked line repeated at offsets -1, 0 and +1 across the walk, one
// offset after another. A Y walk shifts x, and an X walk shifts y.
TEST(RasterizeEdgeBand, ShiftsTheSideLineAcrossTheWalk) {
    using P = cv::Point;
    EXPECT_EQ(vx::rasterizeEdgeBand({5, 2}, {5, 4}, 3, vx::WalkAxis::Y),
              (std::vector<P>{{4, 2}, {4, 3}, {4, 4}, {5, 2}, {5, 3}, {5, 4}, {6, 2}, {6, 3}, {6, 4}}));
    // Walking along x from (0, 0) to (4, 2), the line's y is x / 2 truncated: 0, 0, 1, 1, 2.
    EXPECT_EQ(vx::rasterizeEdgeBand({0, 0}, {4, 2}, 3, vx::WalkAxis::X),
              (std::vector<P>{{0, -1}, {1, -1}, {2, 0}, {3, 0}, {4, 1},  //
                              {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2},    //
                              {0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}}));
}

TEST(EvaluateQuadrangle, RejectsImplausiblePagesAndMeasuresEdgeSupport) {
    const int W = 100, H = 80;
    // The page outline is drawn on an otherwise empty 100 x 80 edge map, so every side lies on
    // edges.
    cv::Mat edges(H, W, CV_8UC1, cv::Scalar(0));
    const Corners page = corners({10, 8}, {12, 70}, {88, 10}, {90, 72});
    cv::line(edges, page[vx::kTopLeft], page[vx::kTopRight], 255);
    cv::line(edges, page[vx::kTopRight], page[vx::kBottomRight], 255);
    cv::line(edges, page[vx::kBottomRight], page[vx::kBottomLeft], 255);
    cv::line(edges, page[vx::kBottomLeft], page[vx::kTopLeft], 255);

    vx::QuadInfo q;
    q.corners = page;
    ASSERT_TRUE(vx::evaluateQuadrangle(q, edges));
    // The diagonals are (80, 64) and (76, -60): |80 * -60 - 64 * 76| = 9664, and half of that is
    // 4832.
    EXPECT_EQ(q.area, 4832);  // half the cross product of the diagonals
    EXPECT_NEAR(q.edgeSupport, 1.0f, 0.1f);  // a thin outline fully on edges

    struct Rejected {
        const char* why;
        Corners c;
    };
    // The small case covers 20 x 20 = 400 pixels, against a fifth of 8000, which is 1600.
    const Rejected rejected[] = {
        {"zero-length side", corners({10, 8}, {10, 8}, {88, 10}, {90, 72})},
        {"below a fifth of the picture", corners({40, 30}, {40, 50}, {60, 30}, {60, 50})},
        {"corner at x = W", corners({0, 0}, {0, H - 1}, {W, 0}, {W - 1, H - 1})},
        {"centre outside the middle fifth", corners({0, 0}, {0, H - 1}, {W - 1, 0}, {W - 1, 50})},
    };
    for (const Rejected& r : rejected) {
        vx::QuadInfo candidate;
        candidate.corners = r.c;
        EXPECT_FALSE(vx::evaluateQuadrangle(candidate, edges)) << r.why;
    }
    // Corners on column W - 1 and row H - 1 lie inside the picture and are accepted, unlike those
    // at x = W.
    vx::QuadInfo lastColumn;
    lastColumn.corners = corners({0, 0}, {0, H - 1}, {W - 1, 0}, {W - 1, H - 1});
    EXPECT_TRUE(vx::evaluateQuadrangle(lastColumn, edges));
}

// Whether left and right, top and bottom, or both pairs are swapped, sorting restores the same
// corner order.
TEST(SortQuadCorners, ExchangesSwappedSides) {
    const Corners right = corners({10, 10}, {10, 90}, {90, 10}, {90, 90});
    Corners leftRight = corners({90, 10}, {90, 90}, {10, 10}, {10, 90});
    vx::sortQuadCorners(leftRight);
    EXPECT_EQ(leftRight, right);
    Corners upDown = corners({10, 90}, {10, 10}, {90, 90}, {90, 10});
    vx::sortQuadCorners(upDown);
    EXPECT_EQ(upDown, right);
    Corners both = corners({90, 90}, {90, 10}, {10, 90}, {10, 10});
    vx::sortQuadCorners(both);
    EXPECT_EQ(both, right);
}

// 191 * 15.75 = 3008.25 gives 3008. -3 * 0.5 = -1.5 gives -1 and 2.5 gives 2, so truncation is
// toward zero.
TEST(ScaleQuad, MultipliesInFloatAndTruncates) {
    EXPECT_EQ(vx::scaleQuad(corners({0, 0}, {0, 191}, {255, 0}, {255, 191}), 15.75f),
              corners({0, 0}, {0, 3008}, {4016, 0}, {4016, 3008}));
    EXPECT_EQ(vx::scaleQuad(corners({-3, 5}, {1, 1}, {1, 1}, {1, 1}), 0.5f),
              corners({-1, 2}, {0, 0}, {0, 0}, {0, 0}));
}

// The background is 40 and the rectangle 200. A freshly made Mat is continuous, so
// datastart..dataend covers every pixel row by row.
vx::ByteBuffer rectangleBuffer(int w, int h, cv::Rect r) {
    cv::Mat m(h, w, CV_8UC1, cv::Scalar(40));
    m(r).setTo(200);
    return vx::ByteBuffer(m.datastart, m.dataend);
}

TEST(DetectQuadrangleCore, FindsACentredPageAndNothingElse) {
    const int w = 256, h = 192;
    Corners c;
    // The rectangle spans x 40..214 and y 30..159, and each found corner must lie within 2 pixels
    // on each axis.
    ASSERT_TRUE(vx::detectQuadrangleCore(rectangleBuffer(w, h, {40, 30, 175, 130}).data(), w, h, c));
    const Corners expected = corners({40, 30}, {40, 159}, {214, 30}, {214, 159});
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(c[i].x, expected[i].x, 2) << "corner " << i;
        EXPECT_NEAR(c[i].y, expected[i].y, 2) << "corner " << i;
    }
    // 50 x 50 = 2500 pixels is under a fifth of 256 * 192 = 49152, which is about 9830.
    EXPECT_FALSE(vx::detectQuadrangleCore(rectangleBuffer(w, h, {100, 70, 50, 50}).data(), w, h, c))
        << "a page must cover a fifth of the picture";
    EXPECT_FALSE(vx::detectQuadrangleCore(rectangleBuffer(w, h, {100, 20, 150, 150}).data(), w, h, c))
        << "a page's centre must lie in the middle fifth";
}

// Index 3 of the clockwise order is bottom-left, so the result comes out as top-left, bottom-left,
// top-right, bottom-right.
std::array<cv::Point2f, 4> engineOrder(const std::array<cv::Point2f, 4>& clockwise) {
    // clockwise: top-left, top-right, bottom-right, bottom-left
    return {clockwise[0], clockwise[3], clockwise[1], clockwise[2]};
}

// A page whose four corners are all far apart and differently placed, so that any mix-up of the
// corner order shows.
TEST(DetectQuadrangle, NamesTheCornersOfAnAsymmetricPage) {
    folivo::test::SceneOptions o;
    o.size = {640, 480};
    // The corners are given in the generator's clockwise order, and each found corner must lie
    // within 8 pixels of the truth on each axis.
    o.corners = {cv::Point2f(141, 58), cv::Point2f(512, 86), cv::Point2f(486, 432), cv::Point2f(115, 403)};
    o.background = folivo::test::SceneBackground::Wood;
    const folivo::test::Scene scene = folivo::test::generateScene(o);
    bool found = false;
    const Corners c = vx::detectQuadrangleForImage(scene.image, &found);
    ASSERT_TRUE(found);
    const auto truth = engineOrder(scene.corners);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(c[i].x, truth[i].x, 8) << "corner " << i;
        EXPECT_NEAR(c[i].y, truth[i].y, 8) << "corner " << i;
    }
}

// Twelve seeded scenes alternate landscape and portrait. A scene counts when its page is found and
// its worst corner lies within 2 % of the diagonal, which is 16 pixels for 640 x 480. At least 10
// of the 12 scenes must count.
TEST(DetectQuadrangle, FindsMostGeneratedPagesAccurately) {
    int accurate = 0;
    const int scenes = 12;
    for (int i = 0; i < scenes; ++i) {
        const cv::Size size = i % 2 == 0 ? cv::Size(640, 480) : cv::Size(480, 640);
        const folivo::test::Scene scene =
            folivo::test::generateScene(folivo::test::randomSceneOptions(static_cast<uint32_t>(100 + i), size));
        bool found = false;
        const Corners c = vx::detectQuadrangleForImage(scene.image, &found);
        const auto truth = engineOrder(scene.corners);
        double worst = 0;
        for (size_t k = 0; k < 4; ++k)
            worst = std::max(worst, std::hypot(c[k].x - double{truth[k].x}, c[k].y - double{truth[k].y}));
        accurate += found && worst < 0.02 * std::hypot(size.width, size.height);
    }
    EXPECT_GE(accurate, 10) << "of " << scenes;
}

}  // namespace
