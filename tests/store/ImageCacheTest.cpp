#include <atomic>
#include <future>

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
        FVImageCache::setBeforeReplaceHookForTesting(nullptr);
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

// A clear that lands after image() asked its source (the picture changed under it) but before the
// scaled image is handed to the file queue still drops that write.
TEST_F(ImageCacheTest, ClearBetweenSourceAndSaveDropsTheWrite) {
    auto stale = FVImageCache::initWithFilePathMaxSizeFallbackImageSource(file, 200, [this] {
        FVImageCache(file, 0, nullptr).clear();
        return folivo::test::patternImage(800, 600);
    });
    EXPECT_TRUE(stale->image());
    waitForWrites();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(FVImageCache::filesWithPendingWritesForTesting(), 0u);

    cache(200, 800, 600)->image();
    waitForWrites();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(FVImageCache::filesWithPendingWritesForTesting(), 0u);
}

// The writer is held after its data is on disk and before it replaces the file. Meanwhile the
// caller clears that file and builds another one: neither call waits for the held write (were one
// to, the test would never end), and the held write, now stale, does not put the file back.
TEST_F(ImageCacheTest, ClearDuringAWriteNeitherWaitsNorLosesToIt) {
    std::promise<void> reached, go;
    std::shared_future<void> released = go.get_future().share();
    FVImageCache::setBeforeReplaceHookForTesting([&, released, first = true](const fs::path& path) mutable {
        if (path != file || !std::exchange(first, false)) return;
        reached.set_value();
        released.wait();
    });
    cache(200, 800, 600)->image();
    reached.get_future().wait();

    const fs::path other = file.parent_path() / "Q-thumbnail.jpg";
    auto otherCache = FVImageCache::initWithFilePathMaxSizeFallbackImageSource(
        other, 40, [] { return folivo::test::patternImage(80, 60); });
    EXPECT_TRUE(otherCache->image());
    FVImageCache(file, 0, nullptr).clear();
    otherCache->clear();
    go.set_value();
    waitForWrites();

    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(fs::directory_iterator(file.parent_path()), fs::directory_iterator());  // no stray temporaries
    EXPECT_EQ(FVImageCache::filesWithPendingWritesForTesting(), 0u);
}

// Two writes of one file that run out of order: the one asked for first finds the later one landed
// and is dropped.
TEST_F(ImageCacheTest, AnOlderWriteNeverReplacesANewerOne) {
    auto queue = FVEnvironment::sharedFVEnvironment().fileOperationQueue();
    queue->setSuspended(true);
    cache(40, 800, 600)->image();
    cache(200, 800, 600)->image();
    const auto writes = queue->operations();
    ASSERT_EQ(writes.size(), 2u);
    writes[0]->addDependency(writes[1]);
    queue->setSuspended(false);
    waitForWrites();

    EXPECT_EQ(cache(200, 800, 600)->image()->size(), CGSizeMake(200, 150));
    EXPECT_EQ(sourceCalls, 2);
    EXPECT_EQ(FVImageCache::filesWithPendingWritesForTesting(), 0u);
}

// A file once decoded is served from memory, without reading it again, for as long as it is the
// same file: a clear, a rewrite with another picture or its removal behind the cache's back is
// seen at the next request, and emptying the memory cache makes the next request read the file.
TEST_F(ImageCacheTest, DecodedFilesAreKeptInMemoryWhileTheFileIsTheSame) {
    cache(200, 800, 600)->image();
    waitForWrites();
    const UIImagePtr decoded = cache(200, 800, 600)->image();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(cache(200, 800, 600)->image(), decoded) << "served from memory";
    EXPECT_NE(cache(40, 800, 600)->image(), decoded) << "another size is another entry";
    waitForWrites();  // the 40-point rebuild replaced the file
    const UIImagePtr small = cache(40, 800, 600)->image();
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), CGSizeMake(40, 30));
    EXPECT_NE(cache(200, 800, 600)->image(), decoded) << "the file changed";
    waitForWrites();

    const UIImagePtr again = cache(200, 800, 600)->image();
    ASSERT_EQ(cache(200, 800, 600)->image(), again);
    FVImageCache::emptyMemoryCache();
    const UIImagePtr reread = cache(200, 800, 600)->image();
    EXPECT_NE(reread, again);
    EXPECT_EQ(cache(200, 800, 600)->image(), reread);

    fs::remove(file);
    const int calls = sourceCalls;
    EXPECT_TRUE(cache(200, 800, 600)->image());
    EXPECT_EQ(sourceCalls, calls + 1) << "a removed file is rebuilt, not served from memory";
    waitForWrites();
    const UIImagePtr rebuilt = cache(200, 800, 600)->image();
    FVImageCache(file, 0, nullptr).clear();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(cache(200, 800, 600)->image(), rebuilt);
    EXPECT_EQ(sourceCalls, calls + 2);
}

}  // namespace
