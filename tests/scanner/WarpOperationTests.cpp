/*
 * Tests WarpOperation, the queued step that crops a photo to a normalised quadrangle, settles its
 * post-processing type and reports the result to a delegate. Most tests swap in EngineScript, a
 * scripted engine that answers with a fixed image and type and records what it was asked; the rest
 * use the real engine on a generated colour page. The fixture runs each operation on the
 * environment's operation queue under virtual time, collects log lines in a sink, and turns the
 * main run loop so the delegate's report arrives on the main thread. A parameterised table covers
 * each enhancement name with and without a crop, and with an engine that succeeds or fails.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "scanner/WarpOperation.h"
#include "store/FVEnvironment.h"
#include "store/Settings.h"
#include "support/CollectingSink.h"
#include "support/Images.h"
#include "tests/engine/SceneGenerator.h"

namespace {

// One delegate callback: the image and type it carried, and whether it came on the main thread.
struct Report {
    UIImagePtr image;
    int32_t postProcessingType;
    bool onMainThread;
};

class RecordingDelegate : public WarpOperationDelegate {
public:
    // Records each call in arrival order, with isMainThread() taken at the moment of the call.
    void didFinishWarpingWithImagePostProcessingRequired(const UIImagePtr& image, int32_t type) override {
        reports.push_back({image, type, isMainThread()});
    }
    std::vector<Report> reports;
};

// What the engine answers, and what it was asked.
struct EngineScript {
    std::optional<int32_t> detectedType;  // none: the warp fails
    UIImagePtr warped = folivo::test::solidImage(30, 40, cv::Vec4b(250, 250, 250, 255));
    // The counters are atomic because the engine runs on the queue's worker thread while the test
    // reads them from the main thread.
    std::atomic<int> warps{0};
    std::atomic<int> detections{0};
    // Left empty when no autodetect option was passed; the crop path always passes one, which the
    // table checks.
    std::optional<bool> autodetectAsked;
    Quadrangle pixelQuadrangle;

    // The lambdas capture this, so the script must outlive every operation that is given this
    // engine.
    WarpOperation::Engine engine() {
        WarpOperation::Engine e;
        e.warpWithQuadrangleOptions = [this](const UIImagePtr&, const Quadrangle& q,
                                             const Value::Dictionary& options) -> std::optional<WarpResult> {
            ++warps;
            pixelQuadrangle = q;
            const auto option = options.find(kWarpOptionAutodetectPostProcessing);
            if (option != options.end()) autodetectAsked = option->second.boolValue();
            if (!detectedType) return std::nullopt;
            // Like the engine: the type only when asked for.
            WarpResult result{warped, std::nullopt};
            // A missing option counts as asked, so a call without options still gets the detected
            // type. A failing script has already returned no result before this point.
            if (autodetectAsked.value_or(true)) result.postProcessingType = detectedType;
            return result;
        };
        // With no scripted type, detection answers Color.
        e.detectImageType = [this](const UIImagePtr&) {
            ++detections;
            return detectedType.value_or(kPostProcessingTypeColor);
        };
        return e;
    }
};

// Corners as fractions of the image. On the 64×48 photo, topLeft (0.25, 0.125) scales to (16, 6),
// which is the pixel quadrangle the crop path must pass to the engine.
Quadrangle normalisedPage() {
    Quadrangle q;
    q.setTopLeft({0.25, 0.125});
    q.setTopRight({0.75, 0.25});
    q.setBottomLeft({0.125, 0.875});
    q.setBottomRight({0.875, 0.75});
    return q;
}

// The warp as the review screen runs it: on the environment's serial queue, reporting on the main
// thread, on virtual time.
class WarpOperationTest : public ::testing::Test {
protected:
    // Each test starts with an empty main loop, virtual dispatch time, and the collecting sink as
    // the only log sink.
    void SetUp() override {
        RunLoop::main().reset();
        DispatchClock::useVirtualTime();
        Logging::removeAllSinks();
        Logging::addSink(sink_);
    }
    // Resets the shared environment and the main loop, then flushes so no pending line is left
    // before the sinks are dropped.
    void TearDown() override {
        FVEnvironment::resetForTesting();
        RunLoop::main().reset();
        Logging::flush();
        Logging::removeAllSinks();
    }

    // Sets every input before the operation is queued. The delegate is the fixture's shared_ptr,
    // and ADelegateGoneBeforeTheReportHearsNothing asserts that the operation does not keep it
    // alive.
    std::shared_ptr<WarpOperation> makeOperation(const UIImagePtr& image, const std::string& enhancement, bool noCrop,
                                                 const Quadrangle& quadrangle = normalisedPage()) {
        auto op = WarpOperation::create();
        op->setImage(image);
        op->setQuadrangle(quadrangle);
        op->setEnhancement(enhancement);
        op->setNoCrop(noCrop);
        op->setDelegate(delegate_);
        return op;
    }
    // Queues the operation, waits for the worker, then turns the main loop for the report.
    void run(const std::shared_ptr<WarpOperation>& op) {
        FVEnvironment::sharedFVEnvironment().operationQueue()->addOperation(op);
        op->waitUntilFinished();
        RunLoop::main().runUntilIdle();
    }
    // Queues the operation and waits for the worker alone, leaving the main loop unturned: a wait
    // on the main thread turns it, and would run the report the worker queues before it finishes.
    static bool finishOnTheWorker(const std::shared_ptr<WarpOperation>& op) {
        // The promise is shared, so the completion block's copy keeps it alive; the 60-second
        // limit turns a hang into a false return.
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> done = finished->get_future();
        op->setCompletionBlock([finished] { finished->set_value(); });
        FVEnvironment::sharedFVEnvironment().operationQueue()->addOperation(op);
        return done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    }
    // Flushes first, so lines that have not yet reached the sink are included.
    std::vector<std::string> logLines() {
        Logging::flush();
        return sink_->lines();
    }

    std::shared_ptr<folivo::test::CollectingSink> sink_ = std::make_shared<folivo::test::CollectingSink>();
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    UIImagePtr photo_ = folivo::test::patternImage(64, 48);
};

// An enhancement name and the type the operation must settle on for it.
struct Setting {
    std::string_view name;
    std::optional<int32_t> fixedType;  // none: the engine decides
};

const Setting kBlackAndWhite{DefaultEnhancementBlackAndWhite, kPostProcessingTypeBlackAndWhite};
const Setting kNone{DefaultEnhancementNone, kPostProcessingTypeNone};
const Setting kColor{DefaultEnhancementColor, kPostProcessingTypeColor};
// The only setting with no fixed type, so the only one that leaves the type to the engine.
const Setting kAutomatic{DefaultEnhacementAuto, std::nullopt};
// Names that only look like a known one are none of them: compared by their characters.
const Setting kUnknown{"DefaultEnhancementAuto", kPostProcessingTypeNone};
const Setting kOtherCase{"defaultenhancementcolor", kPostProcessingTypeNone};

// One table row: the setting, whether the crop is skipped, and the scripted engine answer.
struct Case {
    Setting setting;
    bool noCrop;
    std::optional<int32_t> engineType;  // none: the engine fails
};

// Keeps only the letters and digits of the setting's name, since parameter names allow nothing
// else but underscores, then adds the crop and engine parts, e.g.
// defaultenhancementcolor_Crop_EngineFails, or _Engine followed by the type's number.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    std::string name;
    for (char ch : c.setting.name)
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    name += c.noCrop ? "_NoCrop" : "_Crop";
    name += c.engineType ? "_Engine" + std::to_string(*c.engineType) : "_EngineFails";
    return name;
}

class PostProcessingTable : public WarpOperationTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PostProcessingTable, SettlesTheTypeAndTheImage) {
    const Case& c = GetParam();
    EngineScript script;
    script.detectedType = c.engineType;
    auto op = makeOperation(photo_, std::string(c.setting.name), c.noCrop);
    op->setEngine(script.engine());
    run(op);

    // A setting without a fixed type is the automatic one; every other name, known or not, has a
    // fixed type.
    const bool automatic = !c.setting.fixedType;
    ASSERT_EQ(delegate_->reports.size(), 1u);
    const Report& report = delegate_->reports[0];
    EXPECT_TRUE(report.onMainThread);
    // Without a crop the photo passes through untouched. The engine's warp is never called,
    // detection runs once and only for the automatic name, and its answer, Color when unscripted,
    // becomes the type.
    if (c.noCrop) {
        EXPECT_EQ(report.image, photo_) << "the very photo, not a copy";
        EXPECT_EQ(script.warps, 0);
        EXPECT_EQ(script.detections, automatic ? 1 : 0);
        EXPECT_EQ(report.postProcessingType, automatic ? script.detectedType.value_or(kPostProcessingTypeColor)
                                                       : *c.setting.fixedType);
        return;
    }
    // With a crop, detection is never called on its own: the type comes with the warp, from the
    // script or None when the warp fails. A fixed setting's type is reported even when the warp
    // fails and the image is null.
    EXPECT_EQ(script.detections, 0);
    EXPECT_EQ(script.warps, 1);
    EXPECT_EQ(script.autodetectAsked, automatic) << "the option is always passed, true only for the automatic name";
    EXPECT_EQ(script.pixelQuadrangle, normalisedPage().scaleForImage(photo_));
    EXPECT_EQ(report.image, c.engineType ? script.warped : nullptr);
    EXPECT_EQ(report.postProcessingType, automatic ? c.engineType.value_or(kPostProcessingTypeNone) : *c.setting.fixedType);
}

// Six settings, each with three engine answers when cropping and two when not, give 30 rows.
std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Setting& s : {kBlackAndWhite, kNone, kColor, kAutomatic, kUnknown, kOtherCase})
        for (bool noCrop : {false, true})
            for (std::optional<int32_t> engine :
                 {std::optional<int32_t>(kPostProcessingTypeBlackAndWhite), std::optional<int32_t>(kPostProcessingTypeColor),
                  std::optional<int32_t>()})
                // Without a crop the engine is never asked to warp, so it cannot fail.
                if (engine || !noCrop) cases.push_back({s, noCrop, engine});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Settings, PostProcessingTable, ::testing::ValuesIn(allCases()), caseName);

// The crop run uses the script; the no-crop run keeps the default engine, which the None setting
// never reaches. Dimensions print with six decimals, and the finish line gives the scripted 30×40
// image for the crop and the photo's own 64×48 without one.
TEST_F(WarpOperationTest, LogsEachStepAtErrorLevel) {
    EngineScript script;
    script.detectedType = kPostProcessingTypeColor;
    auto crop = makeOperation(photo_, std::string(DefaultEnhacementAuto), false);
    crop->setEngine(script.engine());
    run(crop);
    auto noCrop = makeOperation(photo_, std::string(DefaultEnhancementNone), true);
    run(noCrop);
    // Error-level lines reach the sinks before the call returns, without a flush.
    EXPECT_EQ(sink_->lines(),
              (std::vector<std::string>{
                  "Starting warp for image with dimensions : 64.000000 48.000000",
                  "Crop with quadrangle: " + normalisedPage().scaleForImage(photo_).description(),
                  "Warp finished with cropped image dimensions: 30.000000 40.000000",
                  "Starting warp for image with dimensions : 64.000000 48.000000",
                  "No crop request",
                  "Warp finished with cropped image dimensions: 64.000000 48.000000",
              }));
}

// A page of yellow paper photographed on a table, cropped by the engine itself.
struct RealPhoto {
    UIImagePtr image;
    Quadrangle page;  // normalised
};

// Built once and shared. The corners are divided by the 320×240 size, e.g. (70, 29) becomes
// (0.21875, about 0.1208), and are set by name in the scene's top-left, top-right, bottom-right,
// bottom-left order.
const RealPhoto& colourPagePhoto() {
    static const RealPhoto photo = [] {
        folivo::test::SceneOptions o;
        o.size = {320, 240};
        o.corners = {cv::Point2f(70, 29), cv::Point2f(256, 43), cv::Point2f(243, 216), cv::Point2f(57, 201)};
        o.colourPage = true;
        o.paperColor = cv::Scalar(70, 210, 245);
        const folivo::test::Scene scene = folivo::test::generateScene(o);
        cv::Mat rgbx;
        cv::cvtColor(scene.image, rgbx, cv::COLOR_BGR2RGBA);
        RealPhoto p{UIImage::imageWithMat(rgbx, CGImagePixelFormat::RGBX), {}};
        auto at = [&](int i) { return CGPointMake(o.corners[i].x / o.size.width, o.corners[i].y / o.size.height); };
        p.page.setTopLeft(at(0));
        p.page.setTopRight(at(1));
        p.page.setBottomRight(at(2));
        p.page.setBottomLeft(at(3));
        return p;
    }();
    return photo;
}

// No engine is set, so both runs use the real one. The automatic run must report Color for the
// yellow page and agree with detectImageType on its own output; the black-and-white run must give
// the same size with its fixed type.
TEST_F(WarpOperationTest, CropsARealPhotoWithTheEngine) {
    const RealPhoto& photo = colourPagePhoto();
    run(makeOperation(photo.image, std::string(DefaultEnhacementAuto), false, photo.page));
    run(makeOperation(photo.image, std::string(DefaultEnhancementBlackAndWhite), false, photo.page));

    ASSERT_EQ(delegate_->reports.size(), 2u);
    const Report& automatic = delegate_->reports[0];
    ASSERT_TRUE(automatic.image);
    // The straightened page alone: about the page's top side wide, smaller than the photo.
    EXPECT_NEAR(automatic.image->size().width, 186, 20);
    // The page's top side runs from x 70 to 256, 186 pixels, hence the ±20 window above; the
    // height only has to stay below the photo's 240.
    EXPECT_LT(automatic.image->size().height, 240);
    EXPECT_EQ(automatic.postProcessingType, kPostProcessingTypeColor);
    EXPECT_EQ(automatic.postProcessingType, UIImageDurideReva::detectImageType(automatic.image));

    const Report& blackAndWhite = delegate_->reports[1];
    ASSERT_TRUE(blackAndWhite.image);
    EXPECT_EQ(blackAndWhite.image->size(), automatic.image->size());
    EXPECT_EQ(blackAndWhite.postProcessingType, kPostProcessingTypeBlackAndWhite) << "whatever the page looks like";
}

// All four corners sit on (0.5, 0.5), so the real engine cannot make the warp. The automatic
// setting then reports None and the Color setting its fixed type, both with no image, and the
// finish line logs zero dimensions.
TEST_F(WarpOperationTest, AFailedWarpReportsNoImage) {
    Quadrangle degenerate;
    for (auto set : {&Quadrangle::setTopLeft, &Quadrangle::setTopRight, &Quadrangle::setBottomLeft, &Quadrangle::setBottomRight})
        (degenerate.*set)(CGPointMake(0.5, 0.5));
    run(makeOperation(colourPagePhoto().image, std::string(DefaultEnhacementAuto), false, degenerate));
    run(makeOperation(colourPagePhoto().image, std::string(DefaultEnhancementColor), false, degenerate));

    ASSERT_EQ(delegate_->reports.size(), 2u);
    EXPECT_EQ(delegate_->reports[0].image, nullptr);
    EXPECT_EQ(delegate_->reports[0].postProcessingType, kPostProcessingTypeNone);
    EXPECT_EQ(delegate_->reports[1].image, nullptr);
    EXPECT_EQ(delegate_->reports[1].postProcessingType, kPostProcessingTypeColor);
    EXPECT_EQ(logLines().back(), "Warp finished with cropped image dimensions: 0.000000 0.000000");
}

// The worker finishes while the main loop stays unturned, so no report can have arrived yet; one
// idle run of the loop then delivers exactly one.
TEST_F(WarpOperationTest, ReportsOnTheMainThreadWithoutHoldingUpTheQueue) {
    auto op = makeOperation(photo_, std::string(DefaultEnhancementNone), true);
    ASSERT_TRUE(finishOnTheWorker(op)) << "the worker does not wait for the main thread";
    EXPECT_TRUE(delegate_->reports.empty()) << "the report waits for the main loop";
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate_->reports.size(), 1u);
}

// The delegate is dropped after the worker has queued its report, so turning the loop runs that
// report with no delegate to reach. The last log line is still the finish line.
TEST_F(WarpOperationTest, ADelegateGoneBeforeTheReportHearsNothing) {
    std::weak_ptr<RecordingDelegate> gone = delegate_;
    auto op = makeOperation(photo_, std::string(DefaultEnhancementNone), true);
    ASSERT_TRUE(finishOnTheWorker(op));
    delegate_.reset();
    ASSERT_TRUE(gone.expired());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(logLines().back(), "Warp finished with cropped image dimensions: 64.000000 48.000000");
}

}  // namespace
