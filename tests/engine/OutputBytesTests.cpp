// The bytes the engine makes, pinned: each picture of a small table goes through the grey
// conversion, the warp and both enhancements, and the digest of every result must stay what it
// was when these figures were taken. Faster code paths have to give exactly these bytes.
//
// FOLIVO_PRINT_OUTPUT_DIGESTS=1 prints the present digests in the table's form instead of
// checking them (for a deliberate change of the engine's output, never to make a test pass).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/vxInterface.h"
#include "tests/engine/SceneGenerator.h"

namespace {

// FNV-1a over the size, the type and the pixels row by row (padding never counts).
uint64_t outputDigest(const cv::Mat& m) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    };
    const int header[3] = {m.cols, m.rows, m.type()};
    mix(reinterpret_cast<const uint8_t*>(header), sizeof header);
    for (int y = 0; y < m.rows; ++y)
        mix(m.ptr<uint8_t>(y), m.cols * m.elemSize());
    return h;
}

struct PictureDigests {
    uint64_t gray = 0;           // createGrayImageFromPixels of the R, G, B, X pixels
    uint64_t grayFromBGR = 0;    // createGrayImageFromPixels of the B, G, R pixels
    uint64_t bgrFromRGBX = 0;    // createBGRImageFromPixels of the R, G, B, X pixels
    uint64_t warped = 0;         // warpImage with the detected corners (0 when it refuses)
    uint64_t colour = 0;         // createEnhancedImage type 3 of the picture
    uint64_t blackAndWhite = 0;  // createEnhancedImage type 1 of its grey
    int type = 0;                // detectImageType
};

cv::Mat rgbxOf(const cv::Mat& bgr) {
    cv::Mat rgbx;
    cv::cvtColor(bgr, rgbx, cv::COLOR_BGR2RGBA);
    return rgbx;
}

PictureDigests digestsOf(const cv::Mat& bgr) {
    PictureDigests d;
    const cv::Mat rgbx = rgbxOf(bgr);
    const cv::Mat gray = vx::createGrayImageFromPixels(rgbx);
    d.gray = outputDigest(gray);
    d.grayFromBGR = outputDigest(vx::createGrayImageFromPixels(bgr));
    d.bgrFromRGBX = outputDigest(vx::createBGRImageFromPixels(rgbx));
    try {
        d.warped = outputDigest(vx::warpImage(bgr, vx::detectQuadrangleForImage(rgbx), vx::kEstimateAspectRatio));
    } catch (const vx::Exception&) {
        d.warped = 0;
    }
    d.colour = outputDigest(vx::createEnhancedImage(bgr, vx::kImageTypeColor));
    d.blackAndWhite = outputDigest(vx::createEnhancedImage(gray, vx::kImageTypeLowChroma));
    d.type = vx::detectImageType(bgr);
    return d;
}

cv::Mat noise(cv::Size size, uint64_t seed, int low, int high) {
    cv::Mat m(size, CV_8UC3);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, low, high);
    return m;
}

cv::Mat scene(uint32_t seed, cv::Size size, bool colourPage) {
    auto options = folivo::test::randomSceneOptions(seed, size);
    options.colourPage = colourPage;
    return folivo::test::generateScene(options).image;
}

// A grey document: the scene with its colour taken out, in three equal channels.
cv::Mat blackAndWhiteScene(uint32_t seed, cv::Size size) {
    cv::Mat gray, bgr;
    cv::cvtColor(scene(seed, size, false), gray, cv::COLOR_BGR2GRAY);
    cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

// A gradient over every value with a band of saturated colours, at an odd size.
cv::Mat gradient(cv::Size size) {
    cv::Mat m(size, CV_8UC3);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(x * 255 / std::max(1, m.cols - 1)),
                                              static_cast<uint8_t>(y * 255 / std::max(1, m.rows - 1)),
                                              static_cast<uint8_t>((x * 7 + y * 13) & 255));
    return m;
}

struct Picture {
    const char* name;
    cv::Mat (*make)();
};

const Picture kPictures[] = {
    {"colour page 640x480", [] { return scene(71, {640, 480}, true); }},
    {"black-and-white page 480x640", [] { return blackAndWhiteScene(72, {480, 640}); }},
    {"odd size 333x257", [] { return scene(73, {333, 257}, true); }},
    {"odd size gradient 101x77", [] { return gradient({101, 77}); }},
    {"noise 257x129", [] { return noise({257, 129}, 74, 0, 256); }},
    {"dim noise 151x149", [] { return noise({151, 149}, 75, 20, 90); }},
    {"one pixel wide 1x300", [] { return noise({1, 300}, 76, 0, 256); }},
    {"one pixel high 300x1", [] { return noise({300, 1}, 77, 0, 256); }},
    {"one pixel 1x1", [] { return noise({1, 1}, 78, 0, 256); }},
    {"stripes under 50 pixels 49x53", [] { return gradient({49, 53}); }},
};

// Taken with the engine as it stood before its buffers and loops were reworked for speed.
const PictureDigests kExpected[] = {
    {0xa0b27598613211c2ull, 0xa0b27598613211c2ull, 0x5c8f305fb89379c5ull, 0x1da843d14a80ce0cull, 0x5bd9405306d0dc25ull, 0x6757c17ff6d89839ull, 1},  // colour page 640x480
    {0x08839f3549ac0532ull, 0x08839f3549ac0532ull, 0x969dad2aed58acf2ull, 0x3355b25b01e7dcaeull, 0x763a588bfeef4c50ull, 0x02907424222b48e7ull, 1},  // black-and-white page 480x640
    {0xbefbb786602770c3ull, 0xbefbb786602770c3ull, 0xcd1da3718364031eull, 0xb6c5d67ec1bbd94bull, 0xf4188cf97241c68bull, 0x88cfdb85db25c3b2ull, 3},  // odd size 333x257
    {0x8fdbc925c39e4ceaull, 0x8fdbc925c39e4ceaull, 0xe5a41da1772d11edull, 0xefe6bba6d3e45ff3ull, 0x53b9fb560af6883cull, 0xa0a5185aebdde3acull, 3},  // odd size gradient 101x77
    {0x700a899c252a071aull, 0x700a899c252a071aull, 0xf0f5ebac49ffa131ull, 0x052db2af0a953452ull, 0x8f110771e1551a15ull, 0xeec434caea55885cull, 3},  // noise 257x129
    {0x78e3cb22b90674ebull, 0x78e3cb22b90674ebull, 0x30bf1ddb99b2497dull, 0x001d5ab4a401f6a2ull, 0xe824f4f323d530cdull, 0x27ea6ca7e33059e8ull, 3},  // dim noise 151x149
    {0x9405bcf5c914c99aull, 0x9405bcf5c914c99aull, 0xcaace55577ef0136ull, 0x0000000000000000ull, 0xfebb2065108db961ull, 0x9f68e5344e87dd8cull, 3},  // one pixel wide 1x300
    {0xa415107209a737e0ull, 0xa415107209a737e0ull, 0xb69c72ee5521b7d5ull, 0x0000000000000000ull, 0xbc9954368d177b3aull, 0xe8ddcf28ff6c15fbull, 3},  // one pixel high 300x1
    {0x5e5f89b7363021e6ull, 0x5e5f89b7363021e6ull, 0x429f971d4ed79fd3ull, 0x0000000000000000ull, 0xbc50781c719f5183ull, 0x5e5f2cb7362f83dfull, 1},  // one pixel 1x1
    {0x69d60951ac60673full, 0x69d60951ac60673full, 0x2b559dea00dddc22ull, 0x11e971b24cb5c957ull, 0x39276ec22a89a7b0ull, 0x980d9631fab3176dull, 3},  // stripes under 50 pixels 49x53
};

bool printing() {
    const char* v = std::getenv("FOLIVO_PRINT_OUTPUT_DIGESTS");
    return v && std::string(v) == "1";
}

void printDigests(const PictureDigests& d, const char* name) {
    std::printf("    {0x%016llxull, 0x%016llxull, 0x%016llxull, 0x%016llxull, 0x%016llxull, 0x%016llxull, %d},  // %s\n",
                static_cast<unsigned long long>(d.gray), static_cast<unsigned long long>(d.grayFromBGR),
                static_cast<unsigned long long>(d.bgrFromRGBX), static_cast<unsigned long long>(d.warped),
                static_cast<unsigned long long>(d.colour), static_cast<unsigned long long>(d.blackAndWhite), d.type,
                name);
}

void expectDigests(const PictureDigests& got, const PictureDigests& want, const std::string& name) {
    EXPECT_EQ(got.gray, want.gray) << name << ": grey of R, G, B, X";
    EXPECT_EQ(got.grayFromBGR, want.grayFromBGR) << name << ": grey of B, G, R";
    EXPECT_EQ(got.bgrFromRGBX, want.bgrFromRGBX) << name << ": B, G, R of R, G, B, X";
    EXPECT_EQ(got.warped, want.warped) << name << ": warp";
    EXPECT_EQ(got.colour, want.colour) << name << ": colour enhancement";
    EXPECT_EQ(got.blackAndWhite, want.blackAndWhite) << name << ": black-and-white enhancement";
    EXPECT_EQ(got.type, want.type) << name << ": image type";
}

TEST(EngineOutputBytes, EveryPictureOfTheTableGivesTheBytesItAlwaysGave) {
    constexpr size_t count = sizeof kPictures / sizeof kPictures[0];
    if (printing()) {
        for (const Picture& p : kPictures) printDigests(digestsOf(p.make()), p.name);
        GTEST_SKIP() << "digests printed";
    }
    ASSERT_EQ(sizeof kExpected / sizeof kExpected[0], count);
    for (size_t i = 0; i < count; ++i) expectDigests(digestsOf(kPictures[i].make()), kExpected[i], kPictures[i].name);
}

bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && outputDigest(a) == outputDigest(b);
}

// Platform pixels (R, G, B, X) go through the warp, the type test and the colour enhancement
// without a conversion to B, G, R: each gives the engine image's result in the platform's order,
// the fourth byte 255 whatever the picture held there.
TEST(EngineOutputBytes, PlatformPixelsGiveTheSameResultsAsEngineImages) {
    for (const Picture& p : kPictures) {
        const cv::Mat bgr = p.make();
        cv::Mat rgba = rgbxOf(bgr);
        rgba.forEach<cv::Vec4b>([](cv::Vec4b& px, const int*) { px[3] = static_cast<uint8_t>(px[0] ^ 0x5A); });
        EXPECT_EQ(vx::detectImageType(rgba), vx::detectImageType(bgr)) << p.name;
        EXPECT_TRUE(sameBytes(vx::createEnhancedImage(rgba, vx::kImageTypeColor),
                              rgbxOf(vx::createEnhancedImage(bgr, vx::kImageTypeColor))))
            << p.name << ": colour enhancement";
        const vx::Corners corners = vx::detectQuadrangleForImage(rgba);
        cv::Mat fromBGR, fromRGBA;
        try {
            fromBGR = rgbxOf(vx::warpImage(bgr, corners, vx::kEstimateAspectRatio));
        } catch (const vx::Exception&) {
            EXPECT_THROW(vx::warpImage(rgba, corners, vx::kEstimateAspectRatio), vx::Exception) << p.name;
            continue;
        }
        fromRGBA = vx::warpImage(rgba, corners, vx::kEstimateAspectRatio);
        EXPECT_TRUE(sameBytes(fromRGBA, fromBGR)) << p.name << ": warp";
    }
}

// The benchmark's photo: a 12 MP scene through a JPEG of quality 92, as the scan benchmark makes
// and decodes it, then detected, warped, classified and enhanced as one scan does.
TEST(EngineOutputBytes, TheBenchmarkPhotoGivesTheBytesItAlwaysGave) {
    const cv::Mat photo = folivo::test::generateScene(folivo::test::randomSceneOptions(42, {4032, 3024})).image;
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", photo, jpeg, {cv::IMWRITE_JPEG_QUALITY, 92}));
    const cv::Mat decoded = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    const PictureDigests d = digestsOf(decoded);
    // The page as the scan stores it: the straightened photo, enhanced.
    const PictureDigests page = digestsOf(vx::warpImage(decoded, vx::detectQuadrangleForImage(decoded), vx::kEstimateAspectRatio));
    if (printing()) {
        printDigests(d, "benchmark photo");
        printDigests(page, "its straightened page");
        GTEST_SKIP() << "digests printed";
    }
    expectDigests(d,
                  {0x89c1f2cd6173a8a0ull, 0x89c1f2cd6173a8a0ull, 0xdf91853977722405ull, 0x35aaf40cec7285cdull,
                   0x7b11a13b032b714eull, 0xac23a79079abd49full, 3},
                  "benchmark photo");
    expectDigests(page,
                  {0x7851ef435dc2c120ull, 0x7851ef435dc2c120ull, 0x35aaf40cec7285cdull, 0xeac322e0cb71cad8ull,
                   0x76703cf4825c8bc8ull, 0xb5da20367e5f92f4ull, 1},
                  "its straightened page");
}

}  // namespace
