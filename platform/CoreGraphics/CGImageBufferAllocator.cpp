#include "CoreGraphics/CGImageBufferAllocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>

#include <opencv2/core.hpp>

namespace {

constexpr size_t kLargeBuffer = size_t{4} << 20;
constexpr size_t kLargePage = size_t{2} << 20;

class LargePageMatAllocator : public cv::MatAllocator {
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
        if (total >= kLargeBuffer && mapLarge(total, u)) return u;
        u->data = u->origdata = static_cast<uchar*>(cv::fastMalloc(total));  // raises when out of memory
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        CV_Assert(u->urefcount == 0 && u->refcount == 0);
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
            // A mapped buffer keeps its mapped length in userdata; the heap's have none.
            if (u->userdata) ::munmap(u->origdata, reinterpret_cast<uintptr_t>(u->userdata));
            else cv::fastFree(u->origdata);
            u->origdata = nullptr;
        }
        delete u;
    }

private:
    // The pixels start on a large-page boundary inside a mapping one large page longer; origdata
    // keeps the mapping's start for the unmapping.
    static bool mapLarge(size_t total, cv::UMatData* u) {
        const size_t length = (total + kLargePage - 1) / kLargePage * kLargePage + kLargePage;
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        const uintptr_t start = reinterpret_cast<uintptr_t>(p);
        const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
        ::madvise(reinterpret_cast<void*>(aligned), length - (aligned - start), MADV_HUGEPAGE);
        u->origdata = static_cast<uchar*>(p);
        u->data = reinterpret_cast<uchar*>(aligned);
        u->userdata = reinterpret_cast<void*>(static_cast<uintptr_t>(length));
        return true;
    }
};

}  // namespace

namespace CGImageBufferAllocator {

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never freed: matrices anywhere in the process may still point at it at exit.
        static auto* allocator = new LargePageMatAllocator();
        cv::Mat::setDefaultAllocator(allocator);
    });
}

}  // namespace CGImageBufferAllocator
