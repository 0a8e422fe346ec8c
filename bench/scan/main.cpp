// One scan from a photo file to a stored page, as the app does it: decode the JPEG, detect the
// page, straighten it (learning its type), enhance it, and store it as a new document (JPEG
// encoding, the page file, the store's transaction). The photo is a generated 12 MP (4032 x 3024)
// JPEG. Each stage is also measured on its own, and BM_OpenCVRecipe runs the usual OpenCV recipe
// for the same job on the same photo (decode, Canny and contours, perspective warp, background
// division and adaptive threshold, encode) so that the two are compared within one run.
//
// Argument: threads (1, or 0 for all). Each benchmark reports the peak resident memory reached
// while it ran (peak_MB).
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/support/MemoryPeak.h"
#include "CoreGraphics/CGImageBufferAllocator.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "UIKit/UIImage.h"
#include "imaging/UIImage+WBImage.h"
#include "scanner/UIImage+DurideReva.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "tests/engine/SceneGenerator.h"

namespace {

const std::filesystem::path& scanPhotoFile() {
    static const std::filesystem::path file = [] {
        const cv::Size size(4032, 3024);
        folivo::test::SceneOptions options = folivo::test::randomSceneOptions(42, size);
        const auto scene = folivo::test::generateScene(options);
        auto path = std::filesystem::temp_directory_path() / ("folivo-bench-scan-" + std::to_string(::getpid()) + ".jpg");
        cv::imwrite(path.string(), scene.image, {cv::IMWRITE_JPEG_QUALITY, 92});
        return path;
    }();
    return file;
}

class ScanSetup {
public:
    explicit ScanSetup(benchmark::State& state) : state_(state) {
        const int threads = static_cast<int>(state.range(0));
        cv::setNumThreads(threads == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : threads);
        bench::resetPeakResident();
        state.SetLabel(threads == 1 ? "1 thread" : "all threads");
    }
    ~ScanSetup() { state_.counters["peak_MB"] = static_cast<double>(bench::peakResidentKilobytes()) / 1024.0; }

private:
    benchmark::State& state_;
};

UIImagePtr scanDecode() {
    auto photo = UIImage::imageWithContentsOfFile(scanPhotoFile());
    return UIImageWBImage::rotate(photo, photo->imageOrientation());
}

WarpResult scanStraighten(const UIImagePtr& photo) {
    const Quadrangle corners = UIImageDurideReva::detectQuadrangle(photo);
    return *UIImageDurideReva::warpWithQuadrangleOptions(photo, corners.scaleForImage(photo), {});
}

// False when the store refused the page: the benchmark stops with the store's error.
bool scanStore(const UIImagePtr& page, benchmark::State& state) {
    auto& manager = DocumentManager::sharedManager();
    auto context = manager.privateManagedObjectContext();
    bool saved = false;
    context->performBlockAndWait([&] {
        auto document = manager.createDocumentInManagedObjectContext(context);
        document->addPageWithImageInManagedObjectContext(page, context);
        NSError error;
        saved = context->save(&error);
        if (!saved) state.SkipWithError(("the store did not save the page: " + error.localizedDescription()).c_str());
        context->reset();
    });
    RunLoop::main().runUntilIdle();
    return saved;
}

void BM_PhotoFileToStoredPage(benchmark::State& state) {
    scanPhotoFile();
    ScanSetup setup(state);
    for (auto _ : state) {
        const auto straight = scanStraighten(scanDecode());
        if (!scanStore(UIImageDurideReva::enhance(straight.image, straight.postProcessingType.value_or(kPostProcessingTypeColor)),
                       state))
            break;
    }
}

void BM_Decode(benchmark::State& state) {
    scanPhotoFile();
    ScanSetup setup(state);
    for (auto _ : state) benchmark::DoNotOptimize(scanDecode());
}

void BM_DetectAndWarp(benchmark::State& state) {
    const auto photo = scanDecode();
    ScanSetup setup(state);
    for (auto _ : state) benchmark::DoNotOptimize(scanStraighten(photo));
}

void BM_Enhance(benchmark::State& state) {
    const auto straight = scanStraighten(scanDecode());
    ScanSetup setup(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(UIImageDurideReva::enhance(straight.image, straight.postProcessingType.value_or(kPostProcessingTypeColor)));
}

void BM_EncodeAndStore(benchmark::State& state) {
    const auto straight = scanStraighten(scanDecode());
    const auto page = UIImageDurideReva::enhance(straight.image, straight.postProcessingType.value_or(kPostProcessingTypeColor));
    ScanSetup setup(state);
    for (auto _ : state) {
        if (!scanStore(page, state)) break;
    }
}

// The recipe as tutorials and answers give it: find the page's outline on a copy 500 pixels high
// (grey, Gaussian blur, Canny, the largest contour with four corners), warp the full photo onto
// the page's rectangle, divide the grey page by its background (dilated, then box-blurred),
// threshold it adaptively and encode the result. It runs on OpenCV's own heap buffers, as such a program would.
std::vector<uint8_t> openCVRecipe(const std::vector<uint8_t>& file) {
    const cv::Mat photo = cv::imdecode(file, cv::IMREAD_COLOR);
    const double ratio = photo.rows / 500.0;
    cv::Mat small, gray, edges;
    cv::resize(photo, small, cv::Size(static_cast<int>(photo.cols / ratio), 500));
    cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(gray, gray, cv::Size(5, 5), 0);
    cv::Canny(gray, edges, 75, 200);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    std::sort(contours.begin(), contours.end(),
              [](const auto& a, const auto& b) { return cv::contourArea(a) > cv::contourArea(b); });
    std::vector<cv::Point2f> corners = {{0, 0}, {static_cast<float>(small.cols - 1), 0},
                                        {static_cast<float>(small.cols - 1), static_cast<float>(small.rows - 1)},
                                        {0, static_cast<float>(small.rows - 1)}};
    for (size_t i = 0; i < std::min<size_t>(contours.size(), 5); ++i) {
        std::vector<cv::Point> approx;
        cv::approxPolyDP(contours[i], approx, 0.02 * cv::arcLength(contours[i], true), true);
        if (approx.size() != 4) continue;
        // Top-left has the smallest x + y, bottom-right the largest; top-right the smallest y - x.
        std::sort(approx.begin(), approx.end(), [](cv::Point a, cv::Point b) { return a.x + a.y < b.x + b.y; });
        const bool firstIsTopRight = approx[1].y - approx[1].x < approx[2].y - approx[2].x;
        corners = {approx[0], firstIsTopRight ? approx[1] : approx[2], approx[3], firstIsTopRight ? approx[2] : approx[1]};
        break;
    }
    for (auto& c : corners) c *= static_cast<float>(ratio);
    const float width = std::max(cv::norm(corners[1] - corners[0]), cv::norm(corners[2] - corners[3]));
    const float height = std::max(cv::norm(corners[3] - corners[0]), cv::norm(corners[2] - corners[1]));
    const std::vector<cv::Point2f> target = {{0, 0}, {width - 1, 0}, {width - 1, height - 1}, {0, height - 1}};
    cv::Mat page, pageGray, background, divided, binary;
    cv::warpPerspective(photo, page, cv::getPerspectiveTransform(corners, target),
                        cv::Size(static_cast<int>(width), static_cast<int>(height)));
    cv::cvtColor(page, pageGray, cv::COLOR_BGR2GRAY);
    // The paper's brightness: text dilated away, then a box blur.
    cv::dilate(pageGray, background, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    cv::blur(background, background, cv::Size(21, 21));
    cv::divide(pageGray, background, divided, 255);
    cv::adaptiveThreshold(divided, binary, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 15, 10);
    std::vector<uint8_t> out;
    cv::imencode(".jpg", binary, out, {cv::IMWRITE_JPEG_QUALITY, 75});
    return out;
}

void BM_OpenCVRecipe(benchmark::State& state) {
    std::ifstream in(scanPhotoFile(), std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cv::MatAllocator* appAllocator = cv::Mat::getDefaultAllocator();
    cv::Mat::setDefaultAllocator(cv::Mat::getStdAllocator());
    {
        ScanSetup setup(state);
        for (auto _ : state) benchmark::DoNotOptimize(openCVRecipe(file));
    }
    cv::Mat::setDefaultAllocator(appAllocator);
}

}  // namespace

BENCHMARK(BM_PhotoFileToStoredPage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVRecipe)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectAndWarp)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Enhance)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeAndStore)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Large blocks go back to the system when freed, so the peak follows the live images.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // FOLIVO_BENCH_PLAIN_BUFFERS=1 measures with the heap's buffers, as before the large-page ones.
    const char* plain = std::getenv("FOLIVO_BENCH_PLAIN_BUFFERS");
    if (!plain || std::string(plain) != "1") CGImageBufferAllocator::install();
    const auto root = std::filesystem::temp_directory_path() / ("folivo-bench-scan-root-" + std::to_string(::getpid()));
    DataRoot::setPathForTesting(root);
    DataRoot::path();
    NSUserDefaults::resetStandardUserDefaults();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DocumentManager::resetSharedManagerForTesting();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::remove(scanPhotoFile(), ec);
    return 0;
}
