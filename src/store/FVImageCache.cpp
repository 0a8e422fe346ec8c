#include "store/FVImageCache.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <system_error>

#include "Dispatch/NSOperation.h"
#include "Foundation/NSFileManager.h"
#include "UIKit/UIScreen.h"
#include "imaging/UIImage+WBImage.h"
#include "store/FVEnvironment.h"

namespace fs = std::filesystem;

namespace {

constexpr double kCacheJpegQuality = 0.75;

// Cache objects come and go with each access, so the write generation of each file is kept here:
// a clear moves it on, and a queued write of an older generation is dropped. The same lock covers
// the check and the write, so a clear never lands between them.
struct FileGenerations {
    std::mutex lock;
    std::map<fs::path, unsigned long long> generation;
};

FileGenerations& generations() {
    // Never destroyed: a write on the file queue may still be running while the process exits.
    static auto* instance = new FileGenerations;
    return *instance;
}

}  // namespace

std::shared_ptr<FVImageCache> FVImageCache::initWithFilePathMaxSizeFallbackImageSource(fs::path filePath,
                                                                                       double maxSize,
                                                                                       ImageSource source) {
    return std::make_shared<FVImageCache>(std::move(filePath), maxSize, std::move(source));
}

FVImageCache::FVImageCache(fs::path filePath, double maxSize, ImageSource source)
    : filePath_(std::move(filePath)), maxSize_(maxSize), source_(std::move(source)) {}

UIImagePtr FVImageCache::image() {
    const double scale = UIScreen::mainScreen().scale();
    std::error_code ec;
    if (fs::exists(filePath_, ec)) {
        std::ifstream in(filePath_, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto cached = UIImage::imageWithData(bytes, scale)) {
            const CGSize size = cached->size();
            const double longest = size.width < size.height ? size.height : size.width;
            if (longest == maxSize_) return cached;
        }
    }
    UIImagePtr source = source_ ? source_() : nullptr;
    if (!source) return nullptr;
    UIImagePtr scaled =
        UIImageWBImage::scaleWithMaxSizeQualityScale(source, maxSize_, CGInterpolationQuality::High, scale);
    if (!scaled) return nullptr;
    persist(scaled);
    return scaled;
}

void FVImageCache::clear() {
    auto& g = generations();
    std::lock_guard guard(g.lock);
    ++g.generation[filePath_];
    std::error_code ec;
    if (!fs::exists(filePath_, ec)) return;
    if (!fs::remove(filePath_, ec) && ec)
        std::cout << "Error while deleting image " << filePath_.string() << ": " << ec.message() << std::endl;
}

void FVImageCache::persist(const UIImagePtr& image) {
    unsigned long long generation;
    {
        auto& g = generations();
        std::lock_guard guard(g.lock);
        generation = g.generation[filePath_];
    }
    auto self = shared_from_this();
    FVEnvironment::sharedFVEnvironment().fileOperationQueue()->addOperationWithBlock(
        [self, image, generation] { self->writeCacheFile(image, generation); });
}

void FVImageCache::writeCacheFile(const UIImagePtr& image, unsigned long long generation) {
    std::error_code ec;
    const fs::path directory = filePath_.parent_path();
    fs::create_directories(directory, ec);
    if (ec) std::cout << "Unable to create directory at path " << directory.string() << std::endl;
    const auto data = UIImageJPEGRepresentation(image, kCacheJpegQuality);
    if (data.empty()) return;
    auto& g = generations();
    std::lock_guard guard(g.lock);
    if (g.generation[filePath_] != generation) return;
    NSFileManager::defaultManager().writeDataToFileAtomically(data, filePath_, nullptr);
}
