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

}  // namespace
