/*
 * Tests the vx perspective engine: the focal-length estimate, the output size that computeWarpSize
 * derives from a quadrangle and an aspect ratio, and warpImage itself, including the error codes
 * it throws for outputs it cannot make. Every quadrangle is built with quad, whose arguments run
 * top-left, bottom-left, top-right, bottom-right. The size tests and the warp tests are tied
 * together: a warp's output must have exactly the size computeWarpSize reports for the same photo,
 * corners and ratio. Random photos come from a fixed seed, so each run sees the same pixels.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/vxInterface.h"

namespace {

using vx::Corners;

// The argument order is that of Corners itself; the corner-mark test relies on vx::kTopLeft and
// the other corner indices picking the same entries.
Corners quad(cv::Point tl, cv::Point bl, cv::Point tr, cv::Point br) { return {tl, bl, tr, br}; }

// Corners sit on the outermost pixels, so the sides are one pixel shorter than the image: a 640 x
// 480 photo gives a top side 639 long and a left side 479 long.
Corners wholeImage(cv::Size s) { return quad({0, 0}, {0, s.height - 1}, {s.width - 1, 0}, {s.width - 1, s.height - 1}); }

cv::Mat randomImage(cv::Size size, int seed) {
    cv::Mat m(size, CV_8UC3);
    // Every channel of every pixel is drawn from 0 to 255 (the upper bound 256 is exclusive), and
    // the same seed always gives the same image.
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// Gives 0 when the warp succeeds. Only vx::Exception is caught, so other exceptions, such as the
// std::invalid_argument for a two-channel photo, still reach the test.
int warpFailureCode(const cv::Mat& image, const Corners& c, float ratio) {
    try {
        vx::warpImage(image, c, ratio);
    } catch (const vx::Exception& e) {
        return e.code;
    }
    return 0;
}

TEST(EstimateFocalLength, IsEightNinthsOfTheLongerSide) {
    // The exact float comparison needs the engine to multiply the longer side by this same float
    // constant; swapping width and height must not change the result.
    EXPECT_EQ(vx::estimateFocalLength({4000, 3000}), 0.8888889f * 4000.0f);
    EXPECT_EQ(vx::estimateFocalLength({3000, 4000}), 0.8888889f * 4000.0f);
}

TEST(ComputeWarpSize, FullUprightRectangleHasNoPerspective) {
    for (const cv::Size s : {cv::Size(640, 480), cv::Size(3264, 2448), cv::Size(4000, 3000)}) {
        const float e = vx::estimateAspectRatio(s, wholeImage(s));
        // For the whole photo the estimate is the ratio of the side lengths, 479 / 639 ≈ 0.7496
        // for 640 x 480.
        EXPECT_NEAR(e, static_cast<float>(s.height - 1) / static_cast<float>(s.width - 1), 1e-5) << s;
        const cv::Size out = vx::computeWarpSize(s, wholeImage(s), vx::kEstimateAspectRatio);
        // The width is the top side's length, here one pixel less than the photo's width.
        EXPECT_EQ(out.width, s.width - 1) << s;
        // The height is width × ratio truncated; float rounding can land just under the whole
        // number and lose a pixel, so one row short is accepted.
        EXPECT_GE(out.height, s.height - 2) << s;
        EXPECT_LE(out.height, s.height - 1) << s;
    }
}

struct RatioCase {
    float imposed;
    cv::Size expected;
};

class ImposedRatio : public ::testing::TestWithParam<RatioCase> {};

// On the whole of a 640 x 480 photo (estimate about 0.75, top side 639 pixels long).
TEST_P(ImposedRatio, StaysOnTheSideOfOneOfTheEstimate) {
    const RatioCase c = GetParam();
    // The photo's longer side is 640, so the width 639 is never cut here and only the height
    // changes with the ratio.
    EXPECT_EQ(vx::computeWarpSize({640, 480}, wholeImage({640, 480}), c.imposed), c.expected);
}

// Each row is height = int(639 × r) once r is put on the estimate's side of one: 639 / 1.414 ≈
// 451.9 gives 451. Negative ratios are used as given, so -0.5 gives -319.5, which truncates toward
// zero to -319.
INSTANTIATE_TEST_SUITE_P(Table, ImposedRatio,
                         ::testing::Values(RatioCase{1.414f, {639, 451}},   // turned into 1 / 1.414
                                           RatioCase{0.5f, {639, 319}},     // 319.5 truncated
                                           RatioCase{2.0f, {639, 319}},     // 1 / 2
                                           RatioCase{1.0f, {639, 639}},
                                           RatioCase{-2.0f, {639, -1278}},  // refused by the warp
                                           RatioCase{-0.5f, {639, -319}}));

TEST(ComputeWarpSize, NeverExceedsThePhotosLongerSide) {
    const cv::Size photo(640, 480);
    // Top side 1040 pixels long, landscape page: the width is cut to 640.
    const Corners wide = quad({-200, 0}, {-200, 479}, {840, 0}, {840, 479});
    // The quadrangle is 1040 wide and 479 tall, so the estimate is below one, as for a landscape
    // page.
    const float r = vx::estimateAspectRatio(photo, wide);
    ASSERT_LT(r, 1.0f);
    EXPECT_EQ(vx::computeWarpSize(photo, wide, vx::kEstimateAspectRatio),
              cv::Size(640, static_cast<int>(640.0f * r)));
    // A portrait page taller than the photo is long: the height is cut and the width follows.
    const Corners tall = quad({200, -300}, {200, 900}, {500, -300}, {500, 900});
    // The quadrangle is 300 wide and 1200 tall, so the estimate is above one. The long side is
    // capped at 640 and the other side is derived from it.
    const float rt = vx::estimateAspectRatio(photo, tall);
    ASSERT_GT(rt, 1.0f);
    EXPECT_EQ(vx::computeWarpSize(photo, tall, vx::kEstimateAspectRatio),
              cv::Size(static_cast<int>(640.0f / rt), 640));
}

TEST(ComputeWarpSize, TruncatesTheTopSide) {
    const cv::Size photo(100, 100);
    // The top side runs from (0, 0) to (3, 4), so it is exactly 5 long.
    EXPECT_EQ(vx::computeWarpSize(photo, quad({0, 0}, {0, 40}, {3, 4}, {3, 44}), 1.0f).width, 5);
    // A top side of √2 ≈ 1.414 truncates to a width of 1.
    EXPECT_EQ(vx::computeWarpSize(photo, quad({0, 0}, {0, 40}, {1, 1}, {1, 41}), 1.0f).width, 1);
}

// Marks of 5 x 5 pixels around each corner, so that sampling one pixel off still finds them.
TEST(WarpImage, MapsTheCornersOntoTheOutputCorners) {
    cv::Mat photo(200, 300, CV_8UC3, cv::Scalar(128, 128, 128));
    const Corners c = quad({40, 30}, {60, 170}, {250, 20}, {270, 180});
    const cv::Vec3b colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}};
    // Each mark is a 5 x 5 square centred on its corner. All corners are at least 20 pixels inside
    // the 300 x 200 photo, so every square fits.
    for (size_t i = 0; i < 4; ++i)
        photo(cv::Rect(c[i].x - 2, c[i].y - 2, 5, 5)).setTo(cv::Scalar(colours[i][0], colours[i][1], colours[i][2]));
    const cv::Mat out = vx::warpImage(photo, c, vx::kEstimateAspectRatio);
    ASSERT_EQ(out.type(), CV_8UC3);
    EXPECT_EQ(out.size(), vx::computeWarpSize(photo.size(), c, vx::kEstimateAspectRatio));
    // Each output corner must show the colour placed on the matching input corner, which proves
    // the warp keeps the corner order.
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), colours[vx::kTopLeft]);
    EXPECT_EQ(out.at<cv::Vec3b>(out.rows - 1, 0), colours[vx::kBottomLeft]);
    EXPECT_EQ(out.at<cv::Vec3b>(0, out.cols - 1), colours[vx::kTopRight]);
    EXPECT_EQ(out.at<cv::Vec3b>(out.rows - 1, out.cols - 1), colours[vx::kBottomRight]);
}

// The homography comes from a 32-bit eigen solver: positions land within a tiny fraction of a
// pixel of the exact ones, and truncation sends the few that fall just below a whole number to
// the neighbour.
TEST(WarpImage, WholeImageRectangleGivesThePhotoBack) {
    const cv::Mat photo = randomImage({640, 480}, 3);
    const cv::Mat out = vx::warpImage(photo, wholeImage(photo.size()), vx::kEstimateAspectRatio);
    // For this photo the height comes out exactly 479, with no lost row.
    ASSERT_EQ(out.size(), cv::Size(639, 479));
    // The comparison gives 255 or 0 for each channel. reshape(1) makes it single-channel, because
    // countNonZero takes one channel, and total() × 3 counts every channel value.
    const cv::Mat same = out == photo(cv::Rect(0, 0, out.cols, out.rows));
    EXPECT_GT(cv::countNonZero(same.reshape(1)), 0.99 * static_cast<double>(same.total()) * 3);
}

TEST(WarpImage, PixelsOutsideThePhotoAreWhite) {
    const cv::Mat photo(80, 120, CV_8UC3, cv::Scalar(0, 0, 0));
    // The quadrangle reaches 20 pixels past every edge of the black photo, so the output's corners
    // sample outside it and its centre samples inside it.
    const cv::Mat out =
        vx::warpImage(photo, quad({-20, -20}, {-20, 99}, {139, -20}, {139, 99}), vx::kEstimateAspectRatio);
    // Rules out a degenerate output before its centre row is indexed.
    ASSERT_GT(out.rows, 40);
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(out.at<cv::Vec3b>(out.rows - 1, out.cols - 1), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(out.at<cv::Vec3b>(out.rows / 2, out.cols / 2), cv::Vec3b(0, 0, 0));
}

TEST(WarpImage, RefusesOutputsItCannotMake) {
    const cv::Mat photo = randomImage({120, 90}, 4);
    const Corners page = quad({10, 10}, {12, 80}, {100, 8}, {110, 85});
    // Negative ratios would give a negative height, as in the ratio table, and are refused.
    EXPECT_EQ(warpFailureCode(photo, page, -2.0f), vx::kErrorBadROISize);
    EXPECT_EQ(warpFailureCode(photo, page, -0.3f), vx::kErrorBadROISize);
    EXPECT_EQ(warpFailureCode(photo, page, std::numeric_limits<float>::quiet_NaN()), vx::kErrorBadROISize);
    EXPECT_EQ(warpFailureCode(photo, page, std::numeric_limits<float>::infinity()), vx::kErrorBadROISize);
    EXPECT_EQ(warpFailureCode(photo, page, 0.0001f), vx::kErrorBadROISize) << "height truncated to 0";
    // The top-left and top-right corners coincide, so the width is 0.
    EXPECT_EQ(warpFailureCode(photo, quad({5, 5}, {5, 60}, {5, 5}, {50, 60}), vx::kEstimateAspectRatio),
              vx::kErrorBadROISize)
        << "top side of length 0";
    // An empty photo is refused with the same code as an impossible output size.
    EXPECT_EQ(warpFailureCode(cv::Mat(0, 0, CV_8UC3), page, vx::kEstimateAspectRatio), vx::kErrorBadROISize);
}

// Quadrangles a user can drag into shape: each ends in a defined image or the warp's failure.
TEST(WarpImage, DegenerateQuadranglesGiveAnImageOrFail) {
    const cv::Mat photo = randomImage({120, 90}, 5);
    // Coordinates at the extremes of int probe the side-length arithmetic of the engine.
    const int big = std::numeric_limits<int>::max();
    const Corners cases[] = {
        quad({30, 30}, {30, 30}, {30, 30}, {30, 30}),                 // one point
        quad({10, 10}, {50, 50}, {90, 90}, {110, 110}),               // all on a line
        quad({10, 10}, {10, 80}, {100, 10}, {55, 45}),                // three on a line
        quad({100, 10}, {10, 80}, {10, 10}, {100, 80}),               // crossed: a bow tie
        quad({10, 80}, {10, 10}, {100, 80}, {100, 10}),               // upside down
        quad({-big, -big}, {-big, big}, {big, -big}, {big, big}),     // beyond any picture
        quad({0, 0}, {0, 1}, {1, 0}, {big, big}),
    };
    // Success must give a three-channel image whose width is at least one and whose sides are no
    // longer than the photo's longer side, 120. Any exception other than vx::Exception escapes and
    // fails the test.
    for (const Corners& c : cases) {
        try {
            const cv::Mat out = vx::warpImage(photo, c, vx::kEstimateAspectRatio);
            EXPECT_EQ(out.type(), CV_8UC3);
            EXPECT_GE(out.cols, 1);
            EXPECT_LE(out.cols, 120);
            EXPECT_LE(out.rows, 120);
        } catch (const vx::Exception& e) {
            EXPECT_EQ(e.code, vx::kErrorBadROISize);
        }
    }
}

TEST(WarpImage, BoundsItsOutputAndItsInput) {
    // A 32767-pixel-long photo allows sides of 32767: a square of 30000 would be 900 megapixels.
    const cv::Mat strip(1, 32767, CV_8UC3, cv::Scalar::all(0));
    // The 30000 sides stay under the photo's longer side of 32767, so only the total area can
    // cause the refusal.
    EXPECT_EQ(warpFailureCode(strip, quad({0, 0}, {0, 30000}, {30000, 0}, {30000, 30000}), 1.0f),
              vx::kErrorBadROISize);
    const cv::Mat tooLong(1, 40000, CV_8UC3, cv::Scalar::all(0));
    // A photo whose side exceeds the engine's limit is refused with its own code, before any
    // output size matters.
    EXPECT_EQ(warpFailureCode(tooLong, wholeImage(tooLong.size()), 1.0f), vx::kErrorImageTooLarge);
    // The wrong pixel format is a std::invalid_argument rather than a vx::Exception, so
    // warpFailureCode cannot be used for it.
    EXPECT_THROW(vx::warpImage(cv::Mat(10, 10, CV_8UC2), wholeImage({10, 10}), 1.0f), std::invalid_argument);
}

}  // namespace
