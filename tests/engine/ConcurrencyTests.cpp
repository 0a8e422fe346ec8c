/*
 * Runs the whole engine on generated scenes, from corner detection through the warp, type
 * detection and both enhancements. It checks that every output is byte for byte the same whether
 * the calls run in turn, on eight threads at once, or with OpenCV using one thread or several.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include "engine/vxInterface.h"
#include "tests/engine/SceneGenerator.h"

namespace {

// Holds everything one run produces, so expectSame can compare two runs field by field.
struct Results {
    vx::Corners corners{};
    bool found = false;
    cv::Mat warped, colour, blackAndWhite;
    vx::ImageType type = 0;
};

Results runEngine(const cv::Mat& photo) {
    Results r;
    r.corners = vx::detectQuadrangleForImage(photo, &r.found);
    r.warped = vx::warpImage(photo, r.corners, vx::kEstimateAspectRatio);
    r.type = vx::detectImageType(r.warped);
    r.colour = vx::createEnhancedImage(r.warped, vx::kImageTypeColor);
    // The black-and-white image is enhanced from the grey version of the warp, and the colour one
    // from the warp itself.
    r.blackAndWhite = vx::createEnhancedImage(vx::createGrayImageFromPixels(r.warped), vx::kImageTypeLowChroma);
    return r;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
    // Two empty matrices of the same size and type count as equal without calling norm.
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

void expectSame(const Results& a, const Results& b) {
    EXPECT_EQ(a.corners, b.corners);
    EXPECT_EQ(a.found, b.found);
    EXPECT_EQ(a.type, b.type);
    EXPECT_TRUE(same(a.warped, b.warped));
    EXPECT_TRUE(same(a.colour, b.colour));
    EXPECT_TRUE(same(a.blackAndWhite, b.blackAndWhite));
}

std::vector<cv::Mat> photos(int count) {
    std::vector<cv::Mat> out;
    for (int i = 0; i < count; ++i)
        out.push_back(folivo::test::generateScene(
                          folivo::test::randomSceneOptions(static_cast<uint32_t>(300 + i), {480, 360}))
                          .image);
    return out;
}

// The engine keeps no shared state: eight calls at once give what the same calls give in turn.
TEST(EngineConcurrency, EightThreadsAtOnceMatchTheSequentialResults) {
    const std::vector<cv::Mat> inputs = photos(8);
    std::vector<Results> sequential;
    for (const cv::Mat& p : inputs)
        sequential.push_back(runEngine(p));

    // Sized before the threads start, so each thread writes only its own slot and the vector never
    // grows while they run.
    std::vector<Results> parallel(inputs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < inputs.size(); ++i)
        threads.emplace_back([&, i] { parallel[i] = runEngine(inputs[i]); });
    for (std::thread& t : threads)
        t.join();

    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        expectSame(parallel[i], sequential[i]);
    }
}

// Row-parallel loops of the warp, the grey conversion and both enhancements split the rows
// differently with every thread count; the bytes must not depend on it.
TEST(EngineConcurrency, RowParallelLoopsGiveTheBytesOfOneThread) {
    const std::vector<cv::Mat> inputs = photos(2);
    // The thread count is saved and restored at the end. Using at least four threads makes the
    // second run split the rows differently from the first.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    std::vector<Results> oneThread;
    for (const cv::Mat& p : inputs)
        oneThread.push_back(runEngine(p));
    cv::setNumThreads(std::max(threads, 4));
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        expectSame(runEngine(inputs[i]), oneThread[i]);
    }
    cv::setNumThreads(threads);
}

}  // namespace
