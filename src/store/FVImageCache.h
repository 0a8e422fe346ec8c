#pragma once
// One derived image (a scaled-down copy of a larger picture) kept as a JPEG file and rebuilt from
// its source when the file is missing or of another size. Holds no image in memory: every request
// reads the file again, so a cache object can be made for each access.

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
    // Removes the file now; a write of this file still queued is dropped, so a thumbnail of the
    // picture as it was before never comes back.
    void clear();
    // Queues the file write on the environment's file queue and returns at once.
    void persist(const UIImagePtr& image);
    void writeCacheFile(const UIImagePtr& image, unsigned long long generation);

    const std::filesystem::path& filePath() const { return filePath_; }
    void setFilePath(std::filesystem::path path) { filePath_ = std::move(path); }
    double maxSize() const { return maxSize_; }
    void setMaxSize(double maxSize) { maxSize_ = maxSize; }
    const ImageSource& fallbackImageSource() const { return source_; }
    void setFallbackImageSource(ImageSource source) { source_ = std::move(source); }

private:
    std::filesystem::path filePath_;
    double maxSize_;
    ImageSource source_;
};
