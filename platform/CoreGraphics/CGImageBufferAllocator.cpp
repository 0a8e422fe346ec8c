#include "CoreGraphics/CGImageBufferAllocator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define FOLIVO_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define FOLIVO_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define FOLIVO_POOL_POISON(p, n) ((void)(p), (void)(n))
#define FOLIVO_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr size_t kPooledBuffer = size_t{64} << 10;
constexpr size_t kLargeBuffer = size_t{4} << 20;
constexpr size_t kLargePage = size_t{2} << 20;

size_t roundUp(size_t n, size_t step) { return (n + step - 1) / step * step; }

// A mapping of our own: the pixels start at `data` (on a large-page boundary for large buffers)
// and may use `capacity` bytes; the pool matches requests on the capacity.
struct MappedBlock {
    void* mapping;
    size_t length;
    uchar* data;
    size_t capacity;
};

class BufferPool {
public:
    // A parked block of exactly this capacity, else null. The newest first: its pages are the
    // likeliest still to be in the caches.
    MappedBlock* take(size_t capacity) {
        std::lock_guard guard(lock_);
        for (auto it = parked_.rbegin(); it != parked_.rend(); ++it) {
            if ((*it)->capacity != capacity) continue;
            MappedBlock* block = *it;
            parked_.erase(std::next(it).base());
            bytes_ -= block->capacity;
            ++reused_;
            FOLIVO_POOL_UNPOISON(block->data, block->capacity);
            return block;
        }
        return nullptr;
    }

    void noteMapped() {
        std::lock_guard guard(lock_);
        ++mapped_;
    }

    // Parks the block, or unmaps it when it alone is beyond the limits; the oldest parked blocks
    // make room for it.
    void give(MappedBlock* block) {
        std::vector<MappedBlock*> evicted;
        {
            std::lock_guard guard(lock_);
            if (limits_.buffers == 0 || block->capacity > limits_.bytes) {
                evicted.push_back(block);
            } else {
                while (!parked_.empty() && (parked_.size() + 1 > limits_.buffers || bytes_ + block->capacity > limits_.bytes)) {
                    evicted.push_back(parked_.front());
                    bytes_ -= parked_.front()->capacity;
                    parked_.erase(parked_.begin());
                }
                FOLIVO_POOL_POISON(block->data, block->capacity);
                parked_.push_back(block);
                bytes_ += block->capacity;
            }
        }
        for (MappedBlock* b : evicted) unmap(b);
    }

    void releaseAll() {
        std::vector<MappedBlock*> all;
        {
            std::lock_guard guard(lock_);
            all.swap(parked_);
            bytes_ = 0;
        }
        for (MappedBlock* b : all) unmap(b);
    }

    void setLimits(CGImageBufferAllocator::PoolLimits limits) {
        {
            std::lock_guard guard(lock_);
            limits_ = limits;
        }
        releaseAll();
    }

    CGImageBufferAllocator::PoolLimits limits() {
        std::lock_guard guard(lock_);
        return limits_;
    }

    CGImageBufferAllocator::PoolStatistics statistics() {
        std::lock_guard guard(lock_);
        return {parked_.size(), bytes_, reused_, mapped_};
    }

    static void unmap(MappedBlock* block) {
        FOLIVO_POOL_UNPOISON(block->data, block->capacity);
        ::munmap(block->mapping, block->length);
        delete block;
    }

private:
    std::mutex lock_;
    std::vector<MappedBlock*> parked_;  // oldest first
    size_t bytes_ = 0;
    size_t reused_ = 0;
    size_t mapped_ = 0;
    CGImageBufferAllocator::PoolLimits limits_{12, size_t{192} << 20};
};

BufferPool& pool() {
    // Never destroyed: matrices anywhere in the process may still give buffers back at exit.
    static auto* instance = new BufferPool;
    return *instance;
}

// Large buffers start on a large-page boundary inside a mapping one large page longer.
MappedBlock* mapBlock(size_t capacity) {
    const bool large = capacity >= kLargeBuffer;
    const size_t length = large ? capacity + kLargePage : capacity;
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = large ? roundUp(start, kLargePage) : start;
    if (large) ::madvise(reinterpret_cast<void*>(aligned), length - (aligned - start), MADV_HUGEPAGE);
    pool().noteMapped();
    return new MappedBlock{p, length, reinterpret_cast<uchar*>(aligned), capacity};
}

// Requests are rounded up so that pictures of nearly the same size share buffers: to 64 KB, and
// large ones to whole large pages.
size_t capacityFor(size_t total) { return roundUp(total, total >= kLargeBuffer ? kLargePage : kPooledBuffer); }

class PooledMatAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP) {
                    CV_Assert(total <= step[i]);
                    total = step[i];
                } else {
                    step[i] = total;
                }
            }
            total *= static_cast<size_t>(sizes[i]);
        }
        auto* u = new cv::UMatData(this);
        u->size = total;
        if (data0) {
            u->data = u->origdata = static_cast<uchar*>(data0);
            u->flags |= cv::UMatData::USER_ALLOCATED;
            return u;
        }
        if (total >= kPooledBuffer) {
            const size_t capacity = capacityFor(total);
            MappedBlock* block = pool().take(capacity);
            if (!block) block = mapBlock(capacity);
            if (block) {
                u->data = u->origdata = block->data;
                u->userdata = block;
                return u;
            }
        }
        u->data = u->origdata = static_cast<uchar*>(cv::fastMalloc(total));  // raises when out of memory
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    // Runs once the last matrix sharing the buffer has let it go, so a pooled buffer is never in use.
    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        CV_Assert(u->urefcount == 0 && u->refcount == 0);
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
            if (u->userdata) pool().give(static_cast<MappedBlock*>(u->userdata));
            else cv::fastFree(u->origdata);
            u->origdata = nullptr;
            u->userdata = nullptr;
        }
        delete u;
    }
};

}  // namespace

#undef FOLIVO_POOL_POISON
#undef FOLIVO_POOL_UNPOISON

namespace CGImageBufferAllocator {

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never freed: matrices anywhere in the process may still point at it at exit.
        static auto* allocator = new PooledMatAllocator();
        cv::Mat::setDefaultAllocator(allocator);
    });
}

void releaseUnusedBuffers() { pool().releaseAll(); }

PoolLimits poolLimits() { return pool().limits(); }

void setPoolLimits(PoolLimits limits) { pool().setLimits(limits); }

PoolStatistics poolStatistics() { return pool().statistics(); }

}  // namespace CGImageBufferAllocator
