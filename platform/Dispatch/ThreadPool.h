#pragma once
// The worker threads behind every queue but the main one. Work is taken by priority (high, then
// default, then background) and in FIFO order within a priority.
//
// The pool keeps as many running workers as the machine has cores (at least four), but a worker that waits
// for other work does not count: waits inside the dispatch layer say so (BlockingScope), and a
// watchdog adds a worker when queued work has not moved for a while (a block waiting on something
// of its own). Extra workers leave after a few idle seconds.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "Dispatch/Dispatch.h"

namespace dispatch_internal {

class ThreadPool {
public:
    // The process's pool. It is never destroyed, so that workers still running at exit never
    // touch a destroyed pool.
    static ThreadPool& shared();

    void submit(DispatchQueuePriority priority, std::function<void()> task);

    // True when no work is queued and no worker is running a block.
    bool isQuiet();

    static bool isWorkerThread();
    void enterBlocking();
    void leaveBlocking();

private:
    ThreadPool();
    void spawnIfStarvedLocked();
    void spawnLocked();
    void workerLoop();
    void watchdogLoop();

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable watchdogWake_;
    std::deque<std::function<void()>> queues_[3];
    size_t pending_ = 0;
    size_t threads_ = 0;
    size_t idle_ = 0;
    size_t blocked_ = 0;
    size_t running_ = 0;
    uint64_t taken_ = 0;
    bool watchdogStarted_ = false;
    const size_t target_;
    const size_t maxThreads_;
};

}  // namespace dispatch_internal
