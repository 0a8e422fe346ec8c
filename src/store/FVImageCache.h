#pragma once
// One derived image (a scaled-down copy of a larger picture) kept as a JPEG file and rebuilt from
// its source when the file is missing or of another size. A cache object holds nothing itself, so
// one can be made for each access; the files' decoded images are shared by all of them in a
// bounded memory cache that serves a file only while it is the file they were decoded from.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "UIKit/UIImage.h"

class FVImageCache : public std::enable_shared_from_this<FVImageCache> {
public:
    using ImageSource = std::function<UIImagePtr()>;

    static std::shared_ptr<FVImageCache> initWithFilePathMaxSizeFallbackImageSource(std::filesystem::path filePath,
                                                                                      double maxSize,
                                                                                      ImageSource source);
    FVImageCache(std::filesystem::path filePath, double maxSize, ImageSource source);

    UIImagePtr image();
    // Removes the file now. A write of this file that is queued or under way, or that will come of
    // an image() that asked its source before this clear, is dropped: a thumbnail of the picture as
    // it was before never comes back. Never waits for a write.
    void clear();
    // Queues the file write on the environment's file queue and returns at once.
    void persist(const UIImagePtr& image);
    // The queued work: encodes and writes the file unless a clear or a later write of the same file
    // came after `ticket` was taken.
    void writeCacheFile(const UIImagePtr& image, std::uint64_t ticket);

    const std::filesystem::path& filePath() const { return filePath_; }
    void setFilePath(std::filesystem::path path) { filePath_ = std::move(path); }
    double maxSize() const { return maxSize_; }
    void setMaxSize(double maxSize) { maxSize_ = maxSize; }
    const ImageSource& fallbackImageSource() const { return source_; }
    void setFallbackImageSource(ImageSource source) { source_ = std::move(source); }

    // Lets go of every decoded file kept in memory (the app is short of memory or in the background).
    static void emptyMemoryCache();

    // Files with a write still to come; each is forgotten once its last write has run.
    static std::size_t filesWithPendingWritesForTesting();
    // Called on the file queue with the cache file's path once the new content is on disk and just
    // before it replaces the file; null to remove.
    static void setBeforeReplaceHookForTesting(std::function<void(const std::filesystem::path&)> hook);

private:
    class PendingWrite;
    void persist(const UIImagePtr& image, std::shared_ptr<PendingWrite> pending);

    std::filesystem::path filePath_;
    double maxSize_;
    ImageSource source_;
};
