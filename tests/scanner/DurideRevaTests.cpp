/*
 * Tests the UIImageDurideReva scanner functions and the Quadrangle type they exchange, on
 * synthetic images built with OpenCV. Quadrangle is checked for its default value, its text form
 * and the round trip between pixel and normalised coordinates. detectQuadrangle is checked for its
 * fallback when no page is found, for naming each corner of a generated page, and for honouring
 * the image's orientation flag. warpWithQuadrangleOptions, detectImageType and enhance are checked
 * for their option handling, output formats and sizes, and for the empty result each gives when
 * its input or the engine call fails.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/vxInterface.h"
#include "scanner/UIImage+DurideReva.h"
#include "tests/engine/SceneGenerator.h"

namespace {

// Converts the pixels from BGR to RGBA order first, then wraps them as an RGBX image at scale 1,
// so the fourth channel is carried in the X slot.
UIImagePtr imageFromBGR(const cv::Mat& bgr, UIImageOrientation orientation = UIImageOrientation::Up) {
    cv::Mat rgbx;
    cv::cvtColor(bgr, rgbx, cv::COLOR_BGR2RGBA);
    return UIImage::imageWithMat(rgbx, CGImagePixelFormat::RGBX, 1.0, orientation);
}

// A flat mid-grey single-channel image. cv::Mat takes rows first, so height comes before width.
UIImagePtr blankImage(int width, int height) {
    return UIImage::imageWithMat(cv::Mat(height, width, CV_8UC1, cv::Scalar(128)), CGImagePixelFormat::Gray);
}

// Builds the 640×480 scene once, on first use, and shares it with every test that calls this. Its
// corners are listed top-left, top-right, bottom-right, bottom-left, while the Quadrangle
// constructor takes top-left, top-right, bottom-left, bottom-right; the tests below map them by
// name.
const folivo::test::Scene& asymmetricScene() {
    static const folivo::test::Scene scene = [] {
        folivo::test::SceneOptions o;
        o.size = {640, 480};
        o.corners = {cv::Point2f(141, 58), cv::Point2f(512, 86), cv::Point2f(486, 432), cv::Point2f(115, 403)};
        return folivo::test::generateScene(o);
    }();
    return scene;
}

// Checks both coordinates and tags each failure with the corner's name.
void expectNear(CGPoint actual, cv::Point2f expected, double tolerance, const char* corner) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << corner;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << corner;
}

// A default Quadrangle has all corners at the origin. description prints the corners in
// constructor order, with plain number forms such as 2 and 8.25.
TEST(Quadrangle, StartsAtTheOriginAndDescribesItself) {
    Quadrangle q;
    EXPECT_EQ(q.topLeft(), CGPointZero);
    EXPECT_EQ(q.bottomRight(), CGPointZero);
    q = Quadrangle({1.5, 2}, {3, 4}, {5, 6}, {7, 8.25});
    EXPECT_EQ(q.description(),
              "Quadrangle[topLeft = {1.5, 2}, topRight = {3, 4}, bottomLeft = {5, 6}, bottomRight = {7, 8.25}]");
}

// normalizedForImage divides by the image size, e.g. 12.5 / 400 = 0.03125 across and 299 / 300
// down for a 400×300 image; scaleForImage multiplies back to within 1e-9 of the pixel corners.
TEST(Quadrangle, ScalesAndNormalisesByTheImageSize) {
    const UIImagePtr image = blankImage(400, 300);
    const Quadrangle pixels = Quadrangle({12.5, 7}, {390, 3}, {1, 299}, {399, 280.75});
    const Quadrangle normalised = pixels.normalizedForImage(image);
    EXPECT_DOUBLE_EQ(normalised.topLeft().x, 12.5 / 400);
    EXPECT_DOUBLE_EQ(normalised.bottomLeft().y, 299.0 / 300);
    const Quadrangle back = normalised.scaleForImage(image);
    for (const auto& [a, b] : {std::pair{back.topLeft(), pixels.topLeft()}, {back.topRight(), pixels.topRight()},
                               {back.bottomLeft(), pixels.bottomLeft()}, {back.bottomRight(), pixels.bottomRight()}}) {
        EXPECT_NEAR(a.x, b.x, 1e-9);
        EXPECT_NEAR(a.y, b.y, 1e-9);
    }
}

// A picture size and the far corner that detection must return for it, as fractions of width and
// height.
struct FallbackCase {
    int width, height;
    double farX, farY;
};

class DetectQuadrangleFallback : public ::testing::TestWithParam<FallbackCase> {};

// A flat grey picture has no page to find, so detection gives its fallback. That fallback must
// equal notFoundQuadrangle and be the rectangle from the origin to (farX, farY).
TEST_P(DetectQuadrangleFallback, NormalisesTheScaledBackSmallPicture) {
    const FallbackCase c = GetParam();
    const UIImagePtr image = blankImage(c.width, c.height);
    const Quadrangle q = UIImageDurideReva::detectQuadrangle(image);
    EXPECT_EQ(UIImageDurideReva::notFoundQuadrangle(image), q) << "the fallback is told exactly as detection gives it";
    EXPECT_EQ(q.topLeft(), CGPointZero);
    EXPECT_EQ(q.topRight(), CGPointMake(c.farX, 0));
    EXPECT_EQ(q.bottomLeft(), CGPointMake(0, c.farY));
    EXPECT_EQ(q.bottomRight(), CGPointMake(c.farX, c.farY));
}

// Camera-sized pictures expect a far corner a few pixels short of the edge, e.g. 4016 of 4032
// pixels across; the last two rows expect exactly 1 on both axes.
INSTANTIATE_TEST_SUITE_P(Table, DetectQuadrangleFallback,
                         ::testing::Values(FallbackCase{4032, 3024, 4016.0 / 4032, 3008.0 / 3024},
                                           FallbackCase{3264, 2448, 3251.0 / 3264, 2435.0 / 2448},
                                           FallbackCase{256, 192, 255.0 / 256, 191.0 / 192},
                                           FallbackCase{100, 60, 99.0 / 100, 59.0 / 60},
                                           // A long receipt and a small picture: well inside the 0.99 margin.
                                           FallbackCase{600, 4000, 578.0 / 600, 3984.0 / 4000},
                                           FallbackCase{80, 80, 79.0 / 80, 79.0 / 80},
                                           // Nothing to search: exactly the whole picture.
                                           FallbackCase{1, 1, 1, 1}, FallbackCase{2000, 3, 1, 1}));

// The tolerance is 8 pixels of the 640 width, 0.0125 normalised, which on the 480 height allows 6
// pixels. Each scene corner is divided by 640 and 480 before the comparison.
TEST(DetectQuadrangle, NamesEachCornerOfAnAsymmetricPage) {
    const folivo::test::Scene& scene = asymmetricScene();
    const Quadrangle q = UIImageDurideReva::detectQuadrangle(imageFromBGR(scene.image));
    const double tolerance = 8.0 / 640;
    auto normalised = [](cv::Point2f p) { return cv::Point2f(p.x / 640, p.y / 480); };
    expectNear(q.topLeft(), normalised(scene.corners[0]), tolerance, "topLeft");
    expectNear(q.topRight(), normalised(scene.corners[1]), tolerance, "topRight");
    expectNear(q.bottomRight(), normalised(scene.corners[2]), tolerance, "bottomRight");
    expectNear(q.bottomLeft(), normalised(scene.corners[3]), tolerance, "bottomLeft");
}

// A photo stored turned, with the flag that turns it back, is searched as it is shown.
TEST(DetectQuadrangle, WorksOnThePictureAsShown) {
    const folivo::test::Scene& scene = asymmetricScene();
    cv::Mat stored;
    // The stored pixels are the scene turned counterclockwise, 480 wide and 640 tall. The Right
    // flag makes size() report 640×480, and detection must give the same quadrangle as on the
    // upright scene.
    cv::rotate(scene.image, stored, cv::ROTATE_90_COUNTERCLOCKWISE);
    const UIImagePtr turned = imageFromBGR(stored, UIImageOrientation::Right);
    ASSERT_EQ(turned->size(), CGSizeMake(640, 480));
    EXPECT_EQ(UIImageDurideReva::detectQuadrangle(turned),
              UIImageDurideReva::detectQuadrangle(imageFromBGR(scene.image)));
}

// With no options the warp also classifies the page, black and white for this scene. Passing
// autodetect false leaves the type empty, and the pixels must match exactly, so classification
// leaves the image unchanged.
TEST(WarpWithQuadrangle, ClassifiesUnlessToldNot) {
    const folivo::test::Scene& scene = asymmetricScene();
    const UIImagePtr photo = imageFromBGR(scene.image);
    const Quadrangle page = UIImageDurideReva::detectQuadrangle(photo).scaleForImage(photo);

    const auto classified = UIImageDurideReva::warpWithQuadrangleOptions(photo, page, {});
    ASSERT_TRUE(classified);
    ASSERT_TRUE(classified->image);
    EXPECT_EQ(classified->image->pixelFormat(), CGImagePixelFormat::RGBX);
    EXPECT_EQ(classified->postProcessingType, kPostProcessingTypeBlackAndWhite);

    const auto plain = UIImageDurideReva::warpWithQuadrangleOptions(
        photo, page, {{std::string(kWarpOptionAutodetectPostProcessing), Value(false)}});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->postProcessingType);
    EXPECT_EQ(cv::norm(plain->image->pixels(), classified->image->pixels(), cv::NORM_INF), 0.0);
}

// Fractional corners must give the same pixels as their truncated whole values, e.g. 141.9 and
// 58.9 become 141 and 58.
TEST(WarpWithQuadrangle, TruncatesCornersAndImposesTheRatio) {
    const UIImagePtr photo = imageFromBGR(asymmetricScene().image);
    const Quadrangle fractional = Quadrangle({141.9, 58.9}, {512.9, 86.2}, {115.5, 403.99}, {486.1, 432.7});
    const Quadrangle whole = Quadrangle({141, 58}, {512, 86}, {115, 403}, {486, 432});
    const auto a = UIImageDurideReva::warpWithQuadrangleOptions(photo, fractional, {});
    const auto b = UIImageDurideReva::warpWithQuadrangleOptions(photo, whole, {});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(cv::norm(a->image->pixels(), b->image->pixels(), cv::NORM_INF), 0.0);

    // Top side 372 pixels; the estimate finds the page wider than tall, so 1.5 becomes 1 / 1.5.
    const auto imposed = UIImageDurideReva::warpWithQuadrangleOptions(
        photo, whole, {{std::string(kWarpOptionAspectRatio), Value(1.5)}});
    ASSERT_TRUE(imposed);
    // The width stays at the 372-pixel top side, and the inverted ratio gives 372 × (1 / 1.5) =
    // 248 rows.
    EXPECT_EQ(imposed->image->size(), CGSizeMake(372, 248));
}

// Each call must give no result: a negative ratio, all four corners on one point, a NaN
// coordinate, a coordinate of -1e12, and a null image.
TEST(WarpWithQuadrangle, GivesNoResultWhenTheWarpCannotBeMade) {
    const UIImagePtr photo = imageFromBGR(asymmetricScene().image);
    const Quadrangle page = Quadrangle({141, 58}, {512, 86}, {115, 403}, {486, 432});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(UIImageDurideReva::warpWithQuadrangleOptions(photo, page, {{std::string(kWarpOptionAspectRatio), Value(-2.0)}}));
    EXPECT_FALSE(UIImageDurideReva::warpWithQuadrangleOptions(photo, Quadrangle({9, 9}, {9, 9}, {9, 9}, {9, 9}), {}));
    EXPECT_FALSE(UIImageDurideReva::warpWithQuadrangleOptions(photo, Quadrangle({nan, 0}, {500, 0}, {0, 400}, {500, 400}), {}));
    EXPECT_FALSE(UIImageDurideReva::warpWithQuadrangleOptions(photo, Quadrangle({-1e12, 0}, {500, 0}, {0, 400}, {500, 400}), {}));
    EXPECT_FALSE(UIImageDurideReva::warpWithQuadrangleOptions(nullptr, page, {}));
}

// A light grey rendered page is classified black and white. 200×200 uniform noise from the fixed
// seed 5 is classified colour, and the fixed seed keeps that input the same on every run.
TEST(DetectImageType, ReturnsPostProcessingTypes) {
    const cv::Mat greyPage = folivo::test::renderPage({300, 400}, 2, false, cv::Scalar(235, 235, 235));
    EXPECT_EQ(UIImageDurideReva::detectImageType(imageFromBGR(greyPage)), kPostProcessingTypeBlackAndWhite);
    cv::Mat colour(200, 200, CV_8UC3);
    cv::RNG(5).fill(colour, cv::RNG::UNIFORM, 0, 256);
    EXPECT_EQ(UIImageDurideReva::detectImageType(imageFromBGR(colour)), kPostProcessingTypeColor);
}

// Only the black-and-white type gives a single-channel image. None, Color and the unlisted value 5
// all give RGBX, every result keeps the input size, and a null image gives no result.
TEST(Enhance, OnlyBlackAndWhiteGivesAGreyImage) {
    const UIImagePtr page = imageFromBGR(folivo::test::renderPage({300, 400}, 3, true, cv::Scalar(230, 235, 240)));
    const UIImagePtr grey = UIImageDurideReva::enhance(page, kPostProcessingTypeBlackAndWhite);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->pixelFormat(), CGImagePixelFormat::Gray);
    EXPECT_EQ(grey->size(), page->size());
    for (int32_t type : {kPostProcessingTypeNone, kPostProcessingTypeColor, 5}) {
        const UIImagePtr colour = UIImageDurideReva::enhance(page, type);
        ASSERT_TRUE(colour);
        EXPECT_EQ(colour->pixelFormat(), CGImagePixelFormat::RGBX) << type;
        EXPECT_EQ(colour->size(), page->size());
    }
    EXPECT_FALSE(UIImageDurideReva::enhance(nullptr, kPostProcessingTypeColor));
}

// One side beyond the engine's limit: every engine call on it fails, and each operation gives its
// own empty result instead of letting the failure out.
TEST(EngineFailures, EndInEachOperationsEmptyResult) {
    // A width one past vx::kMaxImageSide: detectImageType falls back to Color, enhance gives
    // nothing for each type, and a warp across the whole width gives nothing either.
    const UIImagePtr tooWide = blankImage(vx::kMaxImageSide + 1, 2);
    EXPECT_EQ(UIImageDurideReva::detectImageType(tooWide), kPostProcessingTypeColor);
    for (int32_t type : {kPostProcessingTypeNone, kPostProcessingTypeBlackAndWhite, kPostProcessingTypeColor}) {
        EXPECT_FALSE(UIImageDurideReva::enhance(tooWide, type)) << type;
    }
    EXPECT_FALSE(UIImageDurideReva::warpWithQuadrangleOptions(
        tooWide, Quadrangle({0, 0}, {32000, 0}, {0, 1}, {32000, 1}), {}));
}

}  // namespace
