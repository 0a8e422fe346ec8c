/*
 * Checks the enhancement engine step by step: the percentile lookup in a histogram, the stretch
 * table built from two percentiles, the colour path that sends each pixel through the tables S and
 * V, and the black-and-white path for grey pages. It then checks how createEnhancedImage picks the
 * mode from the type, rejects inputs whose channel count does not match, and handles empty and
 * oversized pictures. Last, it checks how the chroma measure tells grey pages from colour ones.
 */
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/vxInterface.h"
#include "tests/engine/SceneGenerator.h"

namespace {

// The counts total 100, and the result is the first bin whose running count reaches the fraction
// of the given total. 1 % and 5 % are met at bin 10 (5 counts), 6 % needs bin 20 (95) and 99 %
// needs bin 200 (100).
TEST(HistogramPercentile, ReturnsTheFirstBinReachingTheTarget) {
    vx::Histogram h{};
    h[10] = 5;
    h[20] = 90;
    h[200] = 5;
    EXPECT_EQ(vx::histogramPercentile(h, 100, 0.01f), 10);
    EXPECT_EQ(vx::histogramPercentile(h, 100, 0.05f), 10);
    EXPECT_EQ(vx::histogramPercentile(h, 100, 0.06f), 20);
    EXPECT_EQ(vx::histogramPercentile(h, 100, 0.99f), 200);
    // When the counts never reach the target the result falls back to 0, and an empty histogram
    // with total 0 also gives 0.
    EXPECT_EQ(vx::histogramPercentile(h, 2500, 0.6f), 0) << "target 1500 is never reached";
    EXPECT_EQ(vx::histogramPercentile(vx::Histogram{}, 0, 0.5f), 0);
}

// A span of 230 is kept as it is, with values outside it only clamped. A span of 120 is spread
// linearly onto 38..216, so 180 maps to 120 * 178 / 120 + 38 = 216. A zero span splits at its
// single value: 150 and below go to 38, anything above goes to 216.
TEST(StretchTable, SpreadsNarrowRangesAndKeepsWideOnes) {
    const vx::StretchTable identity = vx::buildStretchTable(10, 240);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(identity[i], std::clamp(i, 10, 240));
    const vx::StretchTable narrow = vx::buildStretchTable(60, 180);
    EXPECT_EQ(narrow[0], 38);
    EXPECT_EQ(narrow[60], 38);
    EXPECT_EQ(narrow[120], 127);  // 60 * 178 / 120 + 38
    EXPECT_EQ(narrow[180], 216);
    EXPECT_EQ(narrow[255], 216);
    const vx::StretchTable flat = vx::buildStretchTable(150, 150);
    EXPECT_EQ(flat[150], 38);
    EXPECT_EQ(flat[151], 216);
}

// Every colour through the table-driven image loop equals the per-pixel rule, for the tables of
// several small copies: the optimised path is byte-identical to the plain one.
TEST(ColorEnhancement, ImageLoopEqualsThePixelRuleForEveryColour) {
    // Holds each of the 2^24 colours once: pixel i keeps its low byte in channel 0, the next byte
    // in channel 1 and the high byte in channel 2.
    cv::Mat all(4096, 4096, CV_8UC3);
    for (int i = 0; i < 4096 * 4096; ++i)
        all.at<cv::Vec3b>(i / 4096, i % 4096) =
            cv::Vec3b(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i >> 16));

    // A narrow-range copy and a full-range noise copy give different table pairs, so the check
    // does not rest on one pair.
    cv::Mat lowContrast(96, 128, CV_8UC3), random(96, 128, CV_8UC3);
    cv::RNG(11).fill(lowContrast, cv::RNG::UNIFORM, cv::Scalar(90, 100, 110), cv::Scalar(140, 150, 160));
    cv::RNG(12).fill(random, cv::RNG::UNIFORM, 0, 256);
    for (const cv::Mat& small : {lowContrast, random}) {
        vx::StretchTable S{}, V{};
        vx::colorStretchTables(small, S, V);
        cv::Mat out;
        vx::enhanceColor(all, small, out);
        // ASSERT stops at the first mismatching colour instead of reporting up to 16 million
        // failures.
        for (int i = 0; i < 4096 * 4096; ++i) {
            cv::Vec3b expected = all.at<cv::Vec3b>(i / 4096, i % 4096);
            vx::enhanceColorPixel(expected[0], expected[1], expected[2], S, V);
            ASSERT_EQ(out.at<cv::Vec3b>(i / 4096, i % 4096), expected) << "colour " << i;
        }
    }
}

// A pixel with three equal channels stays grey, and each channel takes the value table's entry for
// its level.
TEST(ColorEnhancement, FlatGreyPixelsGoThroughTheValueTable) {
    cv::Mat small(10, 10, CV_8UC3);
    cv::RNG(3).fill(small, cv::RNG::UNIFORM, 60, 180);
    vx::StretchTable S{}, V{};
    vx::colorStretchTables(small, S, V);
    for (int v : {0, 37, 128, 255}) {
        uint8_t b = static_cast<uint8_t>(v), g = b, r = b;
        vx::enhanceColorPixel(b, g, r, S, V);
        EXPECT_EQ(b, V[v]);
        EXPECT_EQ(g, V[v]);
        EXPECT_EQ(r, V[v]);
    }
}

// Paper at 190 carries bars of 30, each 6 rows tall, every 20 rows. (42, 100) lies in the first
// bar, and (150, 200) lies between two bars.
TEST(BlackAndWhiteEnhancement, PaperTurnsWhiteAndTextKeepsItsStretchedGrey) {
    cv::Mat page(300, 400, CV_8UC1, cv::Scalar(190));
    for (int y = 40; y < 260; y += 20)
        page(cv::Rect(40, y, 320, 6)).setTo(30);
    const cv::Mat out = vx::createEnhancedImage(page, vx::kImageTypeLowChroma);
    // The expected text level comes from the 1st and 99th percentiles of channel 0 of the 256 x
    // 192 small copy of this 400 x 300 page.
    const vx::StretchTable table = vx::buildStretchTable(
        vx::histogramPercentile(vx::histogramOf(vx::createSmallCopy(page), 0), 256 * 192, 0.01f),
        vx::histogramPercentile(vx::histogramOf(vx::createSmallCopy(page), 0), 256 * 192, 0.99f));
    ASSERT_EQ(out.type(), CV_8UC1);
    EXPECT_EQ(out.at<uint8_t>(10, 10), 255);
    EXPECT_EQ(out.at<uint8_t>(150, 200), 255);
    EXPECT_EQ(out.at<uint8_t>(42, 100), table[30]);
    EXPECT_LT(table[30], 100);
}

TEST(BlackAndWhiteEnhancement, DarkPhotoWhitensEverythingAbove80) {
    // Mostly 20 with sparse specks of 60: the specks stretch to 216, yet every block's bright
    // mean stays below 100 and is taken as 100.
    cv::Mat dark(200, 300, CV_8UC1, cv::Scalar(20));
    // In the full picture the specks cover about one pixel in 81, under 1 %, so the 99th
    // percentile falls on 60.
    for (int y = 3; y < 200; y += 9)
        for (int x = 5; x < 300; x += 9)
            dark.at<uint8_t>(y, x) = 60;
    const cv::Mat out = vx::createEnhancedImage(dark, vx::kImageTypeLowChroma);
    EXPECT_EQ(out.at<uint8_t>(3, 5), 255);
    EXPECT_EQ(out.at<uint8_t>(0, 0), 20);
    EXPECT_EQ(cv::countNonZero(out == 255), cv::countNonZero(dark == 60));
}

// The sizes include a single pixel and one-pixel rows and columns; the output keeps its size and
// has a single value throughout.
TEST(BlackAndWhiteEnhancement, FlatImageStaysFlat) {
    for (const cv::Size s : {cv::Size(173, 121), cv::Size(1, 1), cv::Size(500, 1), cv::Size(1, 300)}) {
        const cv::Mat flat(s, CV_8UC1, cv::Scalar(150));
        const cv::Mat out = vx::createEnhancedImage(flat, vx::kImageTypeLowChroma);
        ASSERT_EQ(out.size(), s);
        double lo = 0, hi = 0;
        cv::minMaxLoc(out, &lo, &hi);
        EXPECT_EQ(lo, hi) << s;
    }
}

// Types 0, 2, 3 and 7 all take the three-channel colour path, and type 1 takes the one-channel
// grey path.
TEST(CreateEnhancedImage, ChoosesTheModeByTypeAndChecksTheChannels) {
    const cv::Mat colour(40, 60, CV_8UC3, cv::Scalar(10, 120, 200));
    const cv::Mat grey(40, 60, CV_8UC1, cv::Scalar(120));
    for (vx::ImageType type : {0, 2, 3, 7}) {
        const cv::Mat out = vx::createEnhancedImage(colour, type);
        EXPECT_EQ(out.type(), CV_8UC3) << type;
        EXPECT_EQ(out.size(), colour.size());
    }
    EXPECT_EQ(vx::createEnhancedImage(grey, 1).type(), CV_8UC1);
    // A grey image given a colour type, or a colour image given type 1, throws invalid_argument
    // with the check's text.
    for (const auto& [image, type] : {std::pair{grey, 2}, std::pair{colour, 1}}) {
        try {
            vx::createEnhancedImage(image, type);
            ADD_FAILURE() << "a channel mismatch must not pass";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "img->nChannels == outputChannels");
        }
    }
    // An empty picture gives an empty result, and a 900-wide row passes, while a 40000-wide row
    // raises the engine's too-large error.
    EXPECT_TRUE(vx::createEnhancedImage(cv::Mat(0, 0, CV_8UC3), 3).empty());
    EXPECT_EQ(vx::createEnhancedImage(cv::Mat(1, 900, CV_8UC3, cv::Scalar::all(9)), 3).size(), cv::Size(900, 1));
    try {
        vx::createEnhancedImage(cv::Mat(1, 40000, CV_8UC3, cv::Scalar::all(0)), 3);
        ADD_FAILURE() << "beyond the size limit";
    } catch (const vx::Exception& e) {
        EXPECT_EQ(e.code, vx::kErrorImageTooLarge);
    }
}

// Builds a one-row, three-channel image: first channel 100, second channel from cr, third channel
// 128.
cv::Mat ycrcbWithChroma(const std::vector<int>& cr) {
    cv::Mat m(1, static_cast<int>(cr.size()), CV_8UC3);
    for (size_t i = 0; i < cr.size(); ++i)
        m.at<cv::Vec3b>(0, static_cast<int>(i)) = cv::Vec3b(100, static_cast<uint8_t>(cr[i]), 128);
    return m;
}

TEST(ImageType, ChromaDeviationOfExactly765CountsAsColour) {
    // 40 pixels around a mean of 128: deviations summing to 306 give 306 / 40 = 7.65.
    std::vector<int> cr;
    // 13 pairs deviate by 8 from 128 and 7 pairs deviate by 7: 26 * 8 + 14 * 7 = 306.
    for (int i = 0; i < 13; ++i)
        cr.insert(cr.end(), {120, 136});
    for (int i = 0; i < 7; ++i)
        cr.insert(cr.end(), {121, 135});
    // The value 7.65 itself falls on the colour side of the comparison.
    EXPECT_FALSE(vx::isLowChroma(ycrcbWithChroma(cr)));
    cr[38] = 122;  // 305 / 40 = 7.625 ... and the mean moves by 1/40
    cr[39] = 134;
    EXPECT_TRUE(vx::isLowChroma(ycrcbWithChroma(cr)));
}

// The colour picture fills 240 x 200 of the 400 x 300 page, which is 40 % of its pixels. Channels
// 0 and 2 vary with position, and channel 1 is 90.
TEST(ImageType, TellsGreyPagesFromColourOnes) {
    const cv::Mat greyPage = folivo::test::renderPage({300, 400}, 1, false, cv::Scalar(235, 235, 235));
    cv::Mat colourPage = greyPage.clone();  // a page with a large colour picture
    for (int y = 100; y < 300; ++y)
        for (int x = 30; x < 270; ++x)
            colourPage.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(x), 90, static_cast<uint8_t>(y));
    EXPECT_EQ(vx::detectImageType(greyPage), vx::kImageTypeLowChroma);
    EXPECT_EQ(vx::detectImageType(colourPage), vx::kImageTypeColor);
    cv::Mat vivid(50, 50, CV_8UC3);
    cv::RNG(1).fill(vivid, cv::RNG::UNIFORM, 0, 256);
    EXPECT_EQ(vx::detectImageType(vivid), vx::kImageTypeColor);
    // An empty picture is reported as colour and a uniform grey row as low chroma, while a
    // one-channel image throws.
    EXPECT_EQ(vx::detectImageType(cv::Mat(0, 0, CV_8UC3)), vx::kImageTypeColor);
    EXPECT_EQ(vx::detectImageType(cv::Mat(1, 700, CV_8UC3, cv::Scalar::all(80))), vx::kImageTypeLowChroma);
    EXPECT_THROW(vx::detectImageType(cv::Mat(5, 5, CV_8UC1)), std::invalid_argument);
}

}  // namespace
