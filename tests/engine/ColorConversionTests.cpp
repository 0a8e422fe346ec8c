// The statistics of the type test and of the colour enhancement come from OpenCV's 8-bit
// BGR-to-YCrCb and BGR-to-HSV conversions, and the grey images from its grey conversion. These
// pins check, for every one of the 2^24 colours, that the conversions compute the classic integer
// formulas the engine was tuned with.

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/vxInterface.h"

namespace {

uint8_t saturate(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

cv::Vec3b ycrcbFormula(int b, int g, int r) {
    constexpr int shift = 14, half = 1 << (shift - 1), delta = 128 << shift;
    const int y = (b * 1868 + g * 9617 + r * 4899 + half) >> shift;
    const int cr = ((r - y) * 11682 + delta + half) >> shift;
    const int cb = ((b - y) * 9241 + delta + half) >> shift;
    return {saturate(y), saturate(cr), saturate(cb)};
}

cv::Vec3b hsvFormula(int b, int g, int r) {
    constexpr int shift = 12, half = 1 << (shift - 1);
    const int v = std::max({b, g, r});
    const int diff = v - std::min({b, g, r});
    const int sdiv = v == 0 ? 0 : static_cast<int>(std::lrint((255 << shift) / (1.0 * v)));
    const int hdiv = diff == 0 ? 0 : static_cast<int>(std::lrint((180 << shift) / (6.0 * diff)));
    const int s = (diff * sdiv + half) >> shift;
    int h = v == r ? g - b : v == g ? b - r + 2 * diff : r - g + 4 * diff;
    h = (h * hdiv + half) >> shift;
    if (h < 0)
        h += 180;
    return {saturate(h), static_cast<uint8_t>(s), static_cast<uint8_t>(v)};
}

// One 256 x 256 plane of colours (green down, red across) per blue value.
template <typename Formula>
void expectConversionMatches(int code, Formula formula) {
    cv::Mat plane(256, 256, CV_8UC3), converted;
    for (int b = 0; b < 256; ++b) {
        for (int g = 0; g < 256; ++g)
            for (int r = 0; r < 256; ++r)
                plane.at<cv::Vec3b>(g, r) = cv::Vec3b(static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                                                      static_cast<uint8_t>(r));
        cv::cvtColor(plane, converted, code);
        for (int g = 0; g < 256; ++g)
            for (int r = 0; r < 256; ++r)
                ASSERT_EQ(converted.at<cv::Vec3b>(g, r), formula(b, g, r)) << "b=" << b << " g=" << g << " r=" << r;
    }
}

TEST(ColorConversionPin, BGRToYCrCbIsTheIntegerFormulaForEveryColour) {
    expectConversionMatches(cv::COLOR_BGR2YCrCb, ycrcbFormula);
}

TEST(ColorConversionPin, BGRToHSVIsTheIntegerFormulaForEveryColour) {
    expectConversionMatches(cv::COLOR_BGR2HSV, hsvFormula);
}

// Both grey paths, the full image and the sampled detection buffer, use the integer BT.601
// weights; the full image gets them from OpenCV's 8-bit conversion, pinned here for every colour.
TEST(GrayConversion, UsesIntegerBT601ForEveryColourInBothGreyPaths) {
    cv::Mat rgbx(256, 256, CV_8UC4), bgr;
    for (int b = 0; b < 256; ++b) {
        for (int g = 0; g < 256; ++g)
            for (int r = 0; r < 256; ++r)
                rgbx.at<cv::Vec4b>(g, r) = cv::Vec4b(static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                                     static_cast<uint8_t>(b), 255);
        cv::cvtColor(rgbx, bgr, cv::COLOR_RGBA2BGR);
        const cv::Mat fromRGBX = vx::createGrayImageFromPixels(rgbx);
        const cv::Mat fromBGR = vx::createGrayImageFromPixels(bgr);
        const vx::ByteBuffer sampled = vx::createScaledGrayBuffer(rgbx, 256, 256);
        for (int g = 0; g < 256; ++g) {
            for (int r = 0; r < 256; ++r) {
                const int expected = (4899 * r + 9617 * g + 1868 * b + 8192) >> 14;
                ASSERT_EQ(fromRGBX.at<uint8_t>(g, r), expected) << "r=" << r << " g=" << g << " b=" << b;
                ASSERT_EQ(fromBGR.at<uint8_t>(g, r), expected) << "r=" << r << " g=" << g << " b=" << b;
                ASSERT_EQ(sampled[static_cast<size_t>(g) * 256 + r], expected);
            }
        }
    }
    cv::Mat back;
    cv::cvtColor(bgr, back, cv::COLOR_BGR2RGBA);
    EXPECT_EQ(cv::norm(vx::createBGRImageFromPixels(back), bgr, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(vx::createRGBXImageFromBGR(bgr), back, cv::NORM_INF), 0.0);
}

}  // namespace
