#pragma once
// Pixel buffers of whole photos are tens of megabytes, and a fresh one is touched page by page:
// with 4 KB pages the first write to a 12 MP picture costs thousands of page faults, far more
// than the pixel work itself. This allocator gives the image matrices of at least 4 MB memory of
// their own, mapped in 2 MB steps and marked for large pages where the kernel offers them
// (transparent huge pages in "madvise" mode); smaller matrices come from the usual heap. Only
// where the bytes live changes, never what they are.

namespace CGImageBufferAllocator {

// Makes it OpenCV's default allocator for every matrix made afterwards (matrices made before keep
// theirs). Once per process, at start-up; further calls do nothing.
void install();

}  // namespace CGImageBufferAllocator
