#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "CoreGraphics/CGImageBufferAllocator.h"
#include "scanner/UIImage+DurideReva.h"
#include "tests/engine/SceneGenerator.h"

namespace {

cv::Mat bufferTestPage() {
    const auto bgr = folivo::test::renderPage({1400, 1900}, 3, true, cv::Scalar(236, 240, 242));
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    return rgba;
}

// The app's buffers for large pictures change where pixels live, never what they are: the
// enhancement of a page gives the same bytes from matrices of the large-page allocator, whose
// regions, copies and releases behave as the heap's do.
TEST(ImageBufferTest, LargePageBuffersKeepThePixels) {
    const cv::Mat heapPage = bufferTestPage();
    const auto heapResult = UIImageDurideReva::enhance(UIImage::imageWithMat(heapPage.clone(), CGImagePixelFormat::RGBX), 1);
    CGImageBufferAllocator::install();
    CGImageBufferAllocator::install();
    const cv::Mat page = bufferTestPage();
    ASSERT_GE(page.total() * page.elemSize(), size_t{4} << 20) << "a buffer of the large kind";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page.data) % (size_t{2} << 20), 0u);
    EXPECT_EQ(cv::norm(page, heapPage, cv::NORM_INF), 0);
    const auto result = UIImageDurideReva::enhance(UIImage::imageWithMat(page.clone(), CGImagePixelFormat::RGBX), 1);
    ASSERT_TRUE(result && heapResult);
    EXPECT_EQ(cv::norm(result->pixels(), heapResult->pixels(), cv::NORM_INF), 0);

    cv::Mat region = page(cv::Rect(100, 200, 300, 400)).clone();
    cv::Mat small(10, 10, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    EXPECT_EQ(cv::norm(region, heapPage(cv::Rect(100, 200, 300, 400)), cv::NORM_INF), 0);
    EXPECT_EQ(small.at<cv::Vec4b>(9, 9), cv::Vec4b(1, 2, 3, 4));
}

// A buffer goes back to the pool only when the last matrix sharing it lets it go, and the next
// matrix of its size gets it; one still shared is never handed out again.
TEST(ImageBufferTest, PoolReusesOnlyBuffersNoMatrixHolds) {
    CGImageBufferAllocator::install();
    CGImageBufferAllocator::releaseUnusedBuffers();
    const auto before = CGImageBufferAllocator::poolStatistics();
    cv::Mat first(700, 900, CV_8UC3);
    uchar* const firstPixels = first.data;
    cv::Mat stillHeld = first;
    first.release();
    cv::Mat second(700, 900, CV_8UC3);
    EXPECT_NE(second.data, firstPixels) << "still held by another matrix";
    stillHeld.release();
    EXPECT_EQ(CGImageBufferAllocator::poolStatistics().pooledBuffers, 1u);
    cv::Mat third(700, 900, CV_8UC3);
    EXPECT_EQ(third.data, firstPixels);
    EXPECT_EQ(CGImageBufferAllocator::poolStatistics().reused, before.reused + 1);
    EXPECT_EQ(CGImageBufferAllocator::poolStatistics().pooledBuffers, 0u);

    second.release();
    third.release();
    EXPECT_EQ(CGImageBufferAllocator::poolStatistics().pooledBuffers, 2u);
    CGImageBufferAllocator::releaseUnusedBuffers();
    EXPECT_EQ(CGImageBufferAllocator::poolStatistics().pooledBuffers, 0u);
    EXPECT_EQ(CGImageBufferAllocator::poolStatistics().pooledBytes, 0u);
}

// The pool keeps no more than its limits; the oldest buffers go first.
TEST(ImageBufferTest, PoolStaysWithinItsLimits) {
    CGImageBufferAllocator::install();
    const auto limits = CGImageBufferAllocator::poolLimits();
    CGImageBufferAllocator::setPoolLimits({2, size_t{64} << 20});
    {
        std::vector<cv::Mat> mats;
        for (int i = 0; i < 5; ++i) mats.emplace_back(500 + 10 * i, 500, CV_8UC4);
    }
    EXPECT_EQ(CGImageBufferAllocator::poolStatistics().pooledBuffers, 2u);
    { cv::Mat tooLarge(6000, 3000, CV_8UC4); }  // 72 MB: more than the pool may hold
    EXPECT_LE(CGImageBufferAllocator::poolStatistics().pooledBytes, size_t{64} << 20);
    CGImageBufferAllocator::setPoolLimits(limits);
    EXPECT_EQ(CGImageBufferAllocator::poolStatistics().pooledBuffers, 0u);
}

// Two scans at once draw on the same pool: each gets the pages it gets alone, so no buffer of one
// was handed to the other while in use. (Under AddressSanitizer a pooled buffer is poisoned, so a
// stage writing into one it no longer holds is reported too.)
TEST(ImageBufferTest, TwoScansAtOnceKeepTheirOwnBuffers) {
    CGImageBufferAllocator::install();
    auto scan = [](const UIImagePtr& photo) {
        const auto straight = UIImageDurideReva::warpWithQuadrangleOptions(photo, UIImageDurideReva::detectQuadrangle(photo).scaleForImage(photo), {});
        std::vector<cv::Mat> out;
        if (!straight) return out;
        out.push_back(straight->image->pixels().clone());
        for (int32_t type : {1, 2})
            if (auto page = UIImageDurideReva::enhance(straight->image, type)) out.push_back(page->pixels().clone());
        return out;
    };
    std::vector<UIImagePtr> photos;
    for (uint32_t seed : {41u, 42u}) {
        cv::Mat rgba;
        cv::cvtColor(folivo::test::generateScene(folivo::test::randomSceneOptions(seed, {900, 700})).image, rgba,
                     cv::COLOR_BGR2RGBA);
        photos.push_back(UIImage::imageWithMat(rgba, CGImagePixelFormat::RGBX));
    }
    const std::vector<cv::Mat> alone[2] = {scan(photos[0]), scan(photos[1])};
    ASSERT_EQ(alone[0].size(), 3u);
    ASSERT_EQ(alone[1].size(), 3u);
    std::vector<std::thread> scanners;
    bool mismatch[2] = {false, false};
    for (int s = 0; s < 2; ++s)
        scanners.emplace_back([&, s] {
            for (int round = 0; round < 4; ++round) {
                const auto pages = scan(photos[s]);
                for (size_t i = 0; i < pages.size() && i < alone[s].size(); ++i)
                    if (pages.size() != alone[s].size() || cv::norm(pages[i], alone[s][i], cv::NORM_INF) != 0) mismatch[s] = true;
            }
        });
    for (auto& t : scanners) t.join();
    EXPECT_FALSE(mismatch[0]);
    EXPECT_FALSE(mismatch[1]);
    EXPECT_GT(CGImageBufferAllocator::poolStatistics().reused, 0u);
}

}  // namespace
