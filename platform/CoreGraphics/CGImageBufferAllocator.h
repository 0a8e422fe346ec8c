#pragma once
// Pixel buffers of whole photos are tens of megabytes, and a fresh one is touched page by page:
// with 4 KB pages the first write to a 12 MP picture costs thousands of page faults, far more
// than the pixel work itself. This allocator gives the image matrices of at least 64 KB memory of
// their own, and keeps a few of those that are let go in a pool keyed by their size, so that the
// next page or scan of the same size writes into memory that is already there instead of faulting
// in (and having the kernel zero) fresh pages. Buffers of 4 MB and more are mapped in 2 MB steps and
// marked for large pages where the kernel offers them (transparent huge pages in "madvise" mode);
// smaller matrices come from the usual heap. Only where the bytes live changes, never what they are:
// a buffer from the pool holds whatever its last user left, as one from the heap may.
//
// A buffer is in the pool only once every matrix that shared it has let it go, and leaves it for
// exactly one new matrix. The pool is bounded (count and bytes) and gives everything back with
// releaseUnusedBuffers, which the app calls when the system says memory is low and when it goes
// to the background.

#include <cstddef>

namespace CGImageBufferAllocator {

// Makes it OpenCV's default allocator for every matrix made afterwards (matrices made before keep
// theirs). Once per process, at start-up; further calls do nothing.
void install();

// Unmaps every pooled buffer. Buffers in use are not touched; they return to the pool when let go.
void releaseUnusedBuffers();

struct PoolLimits {
    std::size_t buffers;
    std::size_t bytes;
};
// The default: 12 buffers and 192 MB, the working set of about two 12 MP scans.
PoolLimits poolLimits();
void setPoolLimits(PoolLimits limits);

struct PoolStatistics {
    std::size_t pooledBuffers = 0;  // waiting in the pool
    std::size_t pooledBytes = 0;
    std::size_t reused = 0;         // handed out from the pool since start
    std::size_t mapped = 0;         // made afresh since start
};
PoolStatistics poolStatistics();

}  // namespace CGImageBufferAllocator
