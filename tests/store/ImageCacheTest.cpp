#include <atomic>

#include <gtest/gtest.h>

#include "Dispatch/NSOperation.h"
#include "UIKit/UIScreen.h"
#include "store/FVEnvironment.h"
#include "store/FVImageCache.h"
#include "support/DataRoot.h"
#include "support/Images.h"

namespace fs = std::filesystem;

namespace {

class ImageCacheTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        UIScreen::mainScreen().setScale(2.0);
        file = dataRoot() / "Documents" / "documents" / "D" / "P" / "P-thumbnail.jpg";
    }
    void TearDown() override {
        waitForWrites();
        FVEnvironment::resetForTesting();
        UIScreen::mainScreen().reset();
        DataRootTest::TearDown();
    }
    static void waitForWrites() { FVEnvironment::sharedFVEnvironment().fileOperationQueue()->waitUntilAllOperationsAreFinished(); }

    std::shared_ptr<FVImageCache> cache(double maxSize, int sourceWidth, int sourceHeight) {
        return FVImageCache::initWithFilePathMaxSizeFallbackImageSource(file, maxSize, [=, this] {
            ++sourceCalls;
            return folivo::test::patternImage(sourceWidth, sourceHeight);
        });
    }

    fs::path file;
    std::atomic<int> sourceCalls{0};
};

TEST_F(ImageCacheTest, BuildsOnceThenServesTheFile) {
    auto thumbnails = cache(200, 800, 600);
    const UIImagePtr first = thumbnails->image();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), CGSizeMake(200, 150));
    waitForWrites();
    ASSERT_TRUE(fs::exists(file));
    const UIImagePtr second = cache(200, 800, 600)->image();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), CGSizeMake(200, 150));
    EXPECT_EQ(sourceCalls, 1);
}

TEST_F(ImageCacheTest, AFileOfAnotherSizeIsRebuilt) {
    cache(40, 800, 600)->image();
    waitForWrites();
    const UIImagePtr rebuilt = cache(200, 800, 600)->image();
    EXPECT_EQ(rebuilt->size(), CGSizeMake(200, 150));
    EXPECT_EQ(sourceCalls, 2);
    waitForWrites();
    EXPECT_EQ(cache(200, 800, 600)->image()->size(), CGSizeMake(200, 150));
    EXPECT_EQ(sourceCalls, 2);
}

TEST_F(ImageCacheTest, NoSourceMeansNoImageAndNoFile) {
    auto empty = FVImageCache::initWithFilePathMaxSizeFallbackImageSource(file, 200, [] { return UIImagePtr(); });
    EXPECT_FALSE(empty->image());
    waitForWrites();
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ImageCacheTest, ClearDropsAWriteStillQueued) {
    auto queue = FVEnvironment::sharedFVEnvironment().fileOperationQueue();
    queue->setSuspended(true);
    auto thumbnails = cache(200, 800, 600);
    thumbnails->image();
    thumbnails->clear();
    queue->setSuspended(false);
    waitForWrites();
    EXPECT_FALSE(fs::exists(file));
    thumbnails->image();
    waitForWrites();
    EXPECT_TRUE(fs::exists(file));
    thumbnails->clear();
    EXPECT_FALSE(fs::exists(file));
    thumbnails->clear();
}

}  // namespace
