// Engine benchmarks on generated 8 and 12 megapixel photos, on one thread and on all of them.
// Each benchmark reports the peak resident memory reached while it ran (peak_MB) and how much of
// it the benchmark added to what the process held before (added_MB). Large blocks are always
// given back to the system when freed, so that the resident size follows the live images.
//
// Arguments: photo (0: 8 MP 3264 x 2448, 1: 12 MP 4032 x 3024), threads (1, or 0 for all).

#include <malloc.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/support/MemoryPeak.h"
#include "engine/vxInterface.h"
#include "tests/engine/SceneGenerator.h"

namespace {

struct Photo {
    cv::Mat bgr;   // the engine's colour image
    cv::Mat rgbx;  // the platform's pixels, as a decoded photo holds them
    vx::Corners page{};
    vx::Corners whole{};
};

const Photo& photo(int which) {
    static std::map<int, Photo> cache;
    auto it = cache.find(which);
    if (it != cache.end())
        return it->second;
    const cv::Size size = which == 0 ? cv::Size(3264, 2448) : cv::Size(4032, 3024);
    folivo::test::SceneOptions o = folivo::test::randomSceneOptions(42, size);
    o.jpegQuality = 90;
    const folivo::test::Scene scene = folivo::test::generateScene(o);
    Photo p;
    p.bgr = scene.image;
    cv::cvtColor(p.bgr, p.rgbx, cv::COLOR_BGR2RGBA);
    p.page = {cv::Point(scene.corners[0]), cv::Point(scene.corners[3]), cv::Point(scene.corners[1]),
              cv::Point(scene.corners[2])};
    p.whole = {cv::Point(0, 0), cv::Point(0, size.height - 1), cv::Point(size.width - 1, 0),
               cv::Point(size.width - 1, size.height - 1)};
    return cache.emplace(which, std::move(p)).first->second;
}

// Sets the thread count for the benchmark and measures its memory peak.
class Setup {
public:
    explicit Setup(benchmark::State& state) : state_(state) {
        const int threads = static_cast<int>(state.range(1));
        cv::setNumThreads(threads == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : threads);
        bench::resetPeakResident();
        base_ = bench::residentKilobytes();
        state.SetLabel(state.range(0) == 0 ? "8MP" : "12MP");
    }
    ~Setup() {
        const long peak = bench::peakResidentKilobytes();
        state_.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
        state_.counters["added_MB"] = static_cast<double>(peak - base_) / 1024.0;
    }

private:
    benchmark::State& state_;
    long base_ = 0;
};

void BM_DetectQuadrangle(benchmark::State& state) {
    const Photo& p = photo(static_cast<int>(state.range(0)));
    Setup setup(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(vx::detectQuadrangleForImage(p.rgbx));
}

void BM_WarpPage(benchmark::State& state) {
    const Photo& p = photo(static_cast<int>(state.range(0)));
    Setup setup(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(vx::warpImage(p.bgr, p.page, vx::kEstimateAspectRatio));
}

void BM_DetectImageType(benchmark::State& state) {
    const Photo& p = photo(static_cast<int>(state.range(0)));
    const cv::Mat page = vx::warpImage(p.bgr, p.page, vx::kEstimateAspectRatio);
    Setup setup(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(vx::detectImageType(page));
}

void BM_EnhanceColor(benchmark::State& state) {
    const Photo& p = photo(static_cast<int>(state.range(0)));
    Setup setup(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(vx::createEnhancedImage(p.bgr, vx::kImageTypeColor));
}

void BM_EnhanceBlackAndWhite(benchmark::State& state) {
    const Photo& p = photo(static_cast<int>(state.range(0)));
    const cv::Mat grey = vx::createGrayImageFromPixels(p.rgbx);
    Setup setup(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(vx::createEnhancedImage(grey, vx::kImageTypeLowChroma));
}

// What a scan costs after the user accepts the corners: the warp of the whole photo (the largest
// page the photo can give), its classification and its enhancement in the chosen mode.
void BM_WarpAndEnhanceWholePhoto(benchmark::State& state, vx::ImageType mode) {
    const Photo& p = photo(static_cast<int>(state.range(0)));
    Setup setup(state);
    for (auto _ : state) {
        const cv::Mat page = vx::warpImage(p.bgr, p.whole, vx::kEstimateAspectRatio);
        benchmark::DoNotOptimize(vx::detectImageType(page));
        const cv::Mat input = mode == vx::kImageTypeLowChroma ? vx::createGrayImageFromPixels(page) : page;
        benchmark::DoNotOptimize(vx::createEnhancedImage(input, mode));
    }
}

void photoArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"photo", "threads"});
    for (int photo : {0, 1})
        for (int threads : {1, 0})
            b->Args({photo, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_DetectQuadrangle)->Apply(photoArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarpPage)->Apply(photoArgs);
BENCHMARK(BM_DetectImageType)->Apply(photoArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnhanceColor)->Apply(photoArgs);
BENCHMARK(BM_EnhanceBlackAndWhite)->Apply(photoArgs);
BENCHMARK_CAPTURE(BM_WarpAndEnhanceWholePhoto, colour, vx::kImageTypeColor)->Apply(photoArgs);
BENCHMARK_CAPTURE(BM_WarpAndEnhanceWholePhoto, blackAndWhite, vx::kImageTypeLowChroma)->Apply(photoArgs);

}  // namespace

int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
