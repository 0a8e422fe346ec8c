#pragma once
// Pieces shared by the dispatch and operation sources; not for use outside platform/Dispatch.

#include <chrono>
#include <functional>
#include <optional>

#include "Dispatch/Dispatch.h"

namespace dispatch_internal {

// Marks the calling thread as waiting for other work for as long as it lives. On a pool worker the
// pool starts another thread if queued work would otherwise have none, so that waiting for work
// queued behind oneself on the same pool never deadlocks.
class BlockingScope {
public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    bool onWorker_;
};

// Appends a block to the main queue's FIFO, drained by the main run loop.
void enqueueMainBlock(std::function<void()> block);

// Holds a block until `due` on the dispatch clock, then the main run loop queues it on `queue`.
void scheduleDelayedBlock(std::chrono::steady_clock::time_point due, dispatch_queue_t queue,
                          std::function<void()> block);

// Wakes the main thread if it is waiting in the run loop, so that it looks again at what it waits for.
void wakeMainRunLoop();

// On the main thread: turns the main run loop until `done()` or until the real-time deadline passes.
// Returns done().
bool runMainLoopUntil(const std::function<bool()>& done,
                      std::optional<std::chrono::steady_clock::time_point> deadline);

// Called by RunLoop::reset() after it has forgotten its own work (the main operation queue uses it).
void addRunLoopResetHook(std::function<void()> hook);

// Seconds as a steady-clock duration; negative counts as zero.
std::chrono::steady_clock::duration secondsToDuration(double seconds);

}  // namespace dispatch_internal
