#include "store/FVImageCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "Dispatch/NSOperation.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/SafeFile.h"
#include "UIKit/UIScreen.h"
#include "imaging/UIImage+WBImage.h"
#include "store/FVEnvironment.h"

namespace fs = std::filesystem;

namespace {

constexpr double kCacheJpegQuality = 0.75;

// The writes of each cache file, kept here because cache objects come and go with each access.
// A write takes a ticket before its picture is asked for; a clear voids every ticket taken so far;
// a written file replaces the cache file only when its ticket is neither void nor older than the one
// that landed last, so writes of one file land in the order they were asked for. The lock covers the
// bookkeeping, the unlink of a clear and the rename that lands a write, never encoding or flushing to
// disk, so no caller waits for another file's write. An entry lives only while tickets are out.
class CacheFileWrites {
public:
    using Hook = std::function<void(const fs::path&)>;

    static CacheFileWrites& shared() {
        // Never destroyed: a write on the file queue may still be running while the process exits.
        static auto* instance = new CacheFileWrites;
        return *instance;
    }

    std::uint64_t take(const fs::path& path) {
        std::lock_guard guard(lock_);
        Entry& entry = entries_[path];
        ++entry.pending;
        return ++entry.issued;
    }

    void release(const fs::path& path) {
        std::lock_guard guard(lock_);
        const auto it = entries_.find(path);
        if (it != entries_.end() && --it->second.pending == 0) entries_.erase(it);
    }

    bool isCurrent(const fs::path& path, std::uint64_t ticket) {
        std::lock_guard guard(lock_);
        return current(path, ticket);
    }

    // Voids the tickets taken so far, then runs `remove` before any write can land.
    template <typename Remove>
    void clear(const fs::path& path, Remove&& remove) {
        std::lock_guard guard(lock_);
        if (const auto it = entries_.find(path); it != entries_.end()) it->second.voidThrough = it->second.issued;
        remove();
    }

    // Runs `replace` while the ticket is current; true when it ran and succeeded.
    template <typename Replace>
    bool land(const fs::path& path, std::uint64_t ticket, Replace&& replace) {
        std::lock_guard guard(lock_);
        if (!current(path, ticket) || !replace()) return false;
        entries_[path].landed = ticket;
        return true;
    }

    std::size_t size() {
        std::lock_guard guard(lock_);
        return entries_.size();
    }

    void setHook(Hook hook) {
        std::lock_guard guard(lock_);
        hook_ = std::move(hook);
    }

    void runHook(const fs::path& path) {
        Hook hook;
        {
            std::lock_guard guard(lock_);
            hook = hook_;
        }
        if (hook) hook(path);
    }

private:
    struct Entry {
        std::uint64_t issued = 0;
        std::uint64_t voidThrough = 0;
        std::uint64_t landed = 0;
        unsigned pending = 0;
    };

    bool current(const fs::path& path, std::uint64_t ticket) const {
        const auto it = entries_.find(path);
        return it != entries_.end() && ticket > it->second.voidThrough && ticket > it->second.landed;
    }

    std::mutex lock_;
    std::map<fs::path, Entry> entries_;
    Hook hook_;
};

// A cache file's bytes, read into a buffer of the calling thread's that serves one file after
// another: a list drawing rows reads many small files, and mapping and unmapping each (with the
// TLB flush every unmapping costs) would cost more than reading it. Empty when the file is
// missing, is a symbolic link, is not a regular file, or is larger than any thumbnail can be.
class CacheFileBytes {
public:
    explicit CacheFileBytes(const fs::path& path) {
        const int fd = SafeFile::openRegular(path, O_RDONLY);
        if (fd < 0) return;
        if (::fstat(fd, &status_) == 0 && status_.st_size > 0 && status_.st_size <= kMaxCacheFileBytes) {
            const auto size = static_cast<std::size_t>(status_.st_size);
            std::vector<std::uint8_t>& buffer = threadBuffer();
            if (buffer.size() < size) buffer.resize(size);
            std::size_t done = 0;
            while (done < size) {
                const ssize_t n = ::pread(fd, buffer.data() + done, size - done, static_cast<off_t>(done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            if (done == size) bytes_ = {buffer.data(), size};
        }
        ::close(fd);
    }
    CacheFileBytes(const CacheFileBytes&) = delete;
    CacheFileBytes& operator=(const CacheFileBytes&) = delete;

    // Valid until the next CacheFileBytes of this thread.
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    // The file as it was opened (valid when bytes() is not empty).
    const struct stat& status() const { return status_; }

private:
    static constexpr off_t kMaxCacheFileBytes = 16 << 20;

    static std::vector<std::uint8_t>& threadBuffer() {
        thread_local std::vector<std::uint8_t> buffer;
        return buffer;
    }

    struct stat status_ {};
    std::span<const std::uint8_t> bytes_;
};

// Which file a decoded image came from: the same path holding another file (replaced by a
// rename, removed, written anew) never matches.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t changedNanoseconds = 0;

    static FileIdentity of(const struct stat& s) {
        return {s.st_dev, s.st_ino, s.st_size,
                static_cast<std::int64_t>(s.st_ctim.tv_sec) * 1'000'000'000 + s.st_ctim.tv_nsec};
    }
    bool operator==(const FileIdentity&) const = default;
};

// Decoded cache files kept in memory, so that a list scrolling back and forth over its rows reads
// and decodes each thumbnail once instead of mapping and decoding its file for every row drawn. An
// entry serves only while the file at its path is still the one it was decoded from (checked with
// one stat, without following links); a clear drops it at once. Bounded in entries and pixel bytes:
// the least recently drawn go first, so thumbnails of rows far from the screen are let go, and
// everything goes when the app is short of memory or in the background.
class DecodedCacheFiles {
public:
    static DecodedCacheFiles& shared() {
        // Never destroyed: the file queue may still be writing while the process exits.
        static auto* instance = new DecodedCacheFiles;
        return *instance;
    }

    UIImagePtr find(const fs::path& path, double maxSize, double scale) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
        std::lock_guard guard(lock_);
        const auto it = entries_.find(key(path, maxSize, scale));
        if (it == entries_.end()) return nullptr;
        if (!(it->second.identity == FileIdentity::of(status))) {
            drop(it);
            return nullptr;
        }
        order_.splice(order_.end(), order_, it->second.position);
        return it->second.image;
    }

    void insert(const fs::path& path, double maxSize, double scale, const struct stat& status, UIImagePtr image) {
        const std::size_t bytes = image->pixels().total() * image->pixels().elemSize();
        if (bytes > kMaxBytes / 4) return;  // a picture this large is no thumbnail of a row
        std::lock_guard guard(lock_);
        std::string k = key(path, maxSize, scale);
        if (const auto it = entries_.find(k); it != entries_.end()) drop(it);
        order_.push_back(k);
        entries_.emplace(std::move(k), Entry{std::move(image), FileIdentity::of(status), bytes, std::prev(order_.end())});
        bytes_ += bytes;
        while (entries_.size() > kMaxEntries || bytes_ > kMaxBytes) drop(entries_.find(order_.front()));
    }

    // Every entry of this file, whatever size or scale it was decoded for.
    void forget(const fs::path& path) {
        const std::string prefix = path.string() + '\0';
        std::lock_guard guard(lock_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->first.compare(0, prefix.size(), prefix) == 0) it = drop(it);
            else ++it;
        }
    }

    void empty() {
        std::lock_guard guard(lock_);
        entries_.clear();
        order_.clear();
        bytes_ = 0;
    }

private:
    // A screenful of rows many times over, each of a few kilobytes of pixels; thumbnails of the
    // document screen are larger and fewer.
    static constexpr std::size_t kMaxEntries = 2048;
    static constexpr std::size_t kMaxBytes = std::size_t{48} << 20;

    struct Entry {
        UIImagePtr image;
        FileIdentity identity;
        std::size_t bytes;
        std::list<std::string>::iterator position;
    };
    using Entries = std::unordered_map<std::string, Entry>;

    static std::string key(const fs::path& path, double maxSize, double scale) {
        return path.string() + '\0' + std::to_string(maxSize) + '\0' + std::to_string(scale);
    }

    Entries::iterator drop(Entries::iterator it) {
        bytes_ -= it->second.bytes;
        order_.erase(it->second.position);
        return entries_.erase(it);
    }

    std::mutex lock_;
    Entries entries_;
    std::list<std::string> order_;  // least recently used first
    std::size_t bytes_ = 0;
};

// The data in a new file beside `path`, flushed to disk; its path, or none when it could not be made.
std::optional<fs::path> writeBeside(const fs::path& path, const std::vector<std::uint8_t>& data) {
    std::string temporary;
    const int fd = NSFileManager::createTemporaryFileBeside(path, temporary);
    if (fd < 0) return std::nullopt;
    bool ok = true;
    for (std::size_t written = 0; ok && written < data.size();) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<std::size_t>(n);
    }
    // The temporary file is made private; give it the usual permissions.
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) return fs::path(temporary);
    ::unlink(temporary.c_str());
    return std::nullopt;
}

bool longestSideIs(const UIImagePtr& image, double maxSize) {
    const CGSize size = image->size();
    const double longest = size.width < size.height ? size.height : size.width;
    return longest == maxSize;
}

// The file's image when its longest side in points is exactly `maxSize`: from memory while the
// file is the one decoded before, else read and decoded (and kept for the next request).
UIImagePtr fittingFileImage(const fs::path& path, double maxSize, double scale) {
    auto& decoded = DecodedCacheFiles::shared();
    if (UIImagePtr known = decoded.find(path, maxSize, scale)) return known;
    const CacheFileBytes file(path);
    if (file.bytes().empty()) return nullptr;
    UIImagePtr cached = UIImage::imageWithData(file.bytes(), scale);
    if (!cached || !longestSideIs(cached, maxSize)) return nullptr;
    decoded.insert(path, maxSize, scale, file.status(), cached);
    return cached;
}

}  // namespace

// One ticket of one file, given back when its write has run or was never queued.
class FVImageCache::PendingWrite {
public:
    explicit PendingWrite(fs::path path) : path_(std::move(path)), ticket_(CacheFileWrites::shared().take(path_)) {}
    ~PendingWrite() { finish(); }
    PendingWrite(const PendingWrite&) = delete;
    PendingWrite& operator=(const PendingWrite&) = delete;

    std::uint64_t ticket() const { return ticket_; }
    void finish() {
        if (finished_) return;
        finished_ = true;
        CacheFileWrites::shared().release(path_);
    }

private:
    fs::path path_;
    std::uint64_t ticket_;
    bool finished_ = false;
};

std::shared_ptr<FVImageCache> FVImageCache::initWithFilePathMaxSizeFallbackImageSource(fs::path filePath,
                                                                                       double maxSize,
                                                                                       ImageSource source) {
    return std::make_shared<FVImageCache>(std::move(filePath), maxSize, std::move(source));
}

FVImageCache::FVImageCache(fs::path filePath, double maxSize, ImageSource source)
    : filePath_(std::move(filePath)), maxSize_(maxSize), source_(std::move(source)) {}

UIImagePtr FVImageCache::image() {
    const double scale = UIScreen::mainScreen().scale();
    if (UIImagePtr cached = fittingFileImage(filePath_, maxSize_, scale)) return cached;
    // Taken before the source is asked: a clear from here on (the picture changed) voids this write.
    auto pending = std::make_shared<PendingWrite>(filePath_);
    UIImagePtr source = source_ ? source_() : nullptr;
    if (!source) return nullptr;
    UIImagePtr scaled =
        UIImageWBImage::scaleWithMaxSizeQualityScale(source, maxSize_, CGInterpolationQuality::High, scale);
    if (!scaled) return nullptr;
    persist(scaled, std::move(pending));
    return scaled;
}

void FVImageCache::clear() {
    CacheFileWrites::shared().clear(filePath_, [this] {
        DecodedCacheFiles::shared().forget(filePath_);
        std::error_code ec;
        if (!fs::exists(filePath_, ec)) return;
        if (!fs::remove(filePath_, ec) && ec)
            std::cout << "Error while deleting image " << filePath_.string() << ": " << ec.message() << std::endl;
    });
}

void FVImageCache::persist(const UIImagePtr& image) { persist(image, std::make_shared<PendingWrite>(filePath_)); }

void FVImageCache::persist(const UIImagePtr& image, std::shared_ptr<PendingWrite> pending) {
    auto self = shared_from_this();
    FVEnvironment::sharedFVEnvironment().fileOperationQueue()->addOperationWithBlock([self, image, pending] {
        self->writeCacheFile(image, pending->ticket());
        pending->finish();
    });
}

void FVImageCache::writeCacheFile(const UIImagePtr& image, std::uint64_t ticket) {
    auto& writes = CacheFileWrites::shared();
    if (!writes.isCurrent(filePath_, ticket)) return;  // cleared or overtaken while it waited
    std::error_code ec;
    const fs::path directory = filePath_.parent_path();
    fs::create_directories(directory, ec);
    if (ec) std::cout << "Unable to create directory at path " << directory.string() << std::endl;
    const auto data = UIImageJPEGRepresentation(image, kCacheJpegQuality);
    if (data.empty()) return;
    const auto written = writeBeside(filePath_, data);
    if (!written) return;
    writes.runHook(filePath_);
    if (!writes.land(filePath_, ticket, [&] { return ::rename(written->c_str(), filePath_.c_str()) == 0; }))
        ::unlink(written->c_str());
}

void FVImageCache::emptyMemoryCache() { DecodedCacheFiles::shared().empty(); }

std::size_t FVImageCache::filesWithPendingWritesForTesting() { return CacheFileWrites::shared().size(); }

void FVImageCache::setBeforeReplaceHookForTesting(std::function<void(const fs::path&)> hook) {
    CacheFileWrites::shared().setHook(std::move(hook));
}
