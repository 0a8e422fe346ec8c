#include "Dispatch/ThreadPool.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "Dispatch/DispatchInternal.h"

namespace dispatch_internal {

namespace {

thread_local bool tlsIsWorker = false;

// How long queued work may sit untouched, with every worker busy, before the watchdog adds one.
constexpr auto kStallTime = std::chrono::milliseconds(50);
// How long a worker beyond the core count stays idle before it leaves.
constexpr auto kIdleExtraWorkerLifetime = std::chrono::seconds(5);

size_t priorityIndex(DispatchQueuePriority priority) {
    switch (priority) {
        case DispatchQueuePriority::High: return 0;
        case DispatchQueuePriority::Default: return 1;
        case DispatchQueuePriority::Background: return 2;
    }
    return 1;
}

}  // namespace

ThreadPool& ThreadPool::shared() {
    static ThreadPool* pool = new ThreadPool();
    return *pool;
}

ThreadPool::ThreadPool()
    : target_(std::max<size_t>(4, std::thread::hardware_concurrency())), maxThreads_(256) {}

bool ThreadPool::isWorkerThread() { return tlsIsWorker; }

bool ThreadPool::isQuiet() {
    std::lock_guard lock(mutex_);
    return pending_ == 0 && running_ == 0;
}

void ThreadPool::submit(DispatchQueuePriority priority, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queues_[priorityIndex(priority)].push_back(std::move(task));
    ++pending_;
    if (!watchdogStarted_) {
        watchdogStarted_ = true;
        std::thread([this] { watchdogLoop(); }).detach();
    }
    spawnIfStarvedLocked();
    workAvailable_.notify_one();
    watchdogWake_.notify_one();
}

void ThreadPool::enterBlocking() {
    std::lock_guard lock(mutex_);
    ++blocked_;
    spawnIfStarvedLocked();
}

void ThreadPool::leaveBlocking() {
    std::lock_guard lock(mutex_);
    --blocked_;
}

// Starts a worker when queued work outnumbers the idle workers and fewer than `target_` workers
// are doing work (workers waiting inside the dispatch layer are not doing work).
void ThreadPool::spawnIfStarvedLocked() {
    const size_t running = threads_ - idle_ - blocked_;
    if (pending_ > idle_ && running < target_ && threads_ < maxThreads_) spawnLocked();
}

void ThreadPool::spawnLocked() {
    ++threads_;
    try {
        std::thread([this] { workerLoop(); }).detach();
    } catch (const std::system_error&) {
        // The system refuses more threads: the workers there are will take the work in time.
        --threads_;
    }
}

void ThreadPool::workerLoop() {
    tlsIsWorker = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (pending_ > 0) {
            auto& queue = *std::find_if(std::begin(queues_), std::end(queues_),
                                        [](const auto& q) { return !q.empty(); });
            std::function<void()> task = std::move(queue.front());
            queue.pop_front();
            --pending_;
            ++taken_;
            ++running_;
            lock.unlock();
            task();
            // The block's captures go before the lock is taken again: their destructors may dispatch.
            task = nullptr;
            lock.lock();
            --running_;
            continue;
        }
        ++idle_;
        const bool gotWork = workAvailable_.wait_for(lock, kIdleExtraWorkerLifetime, [this] { return pending_ > 0; });
        --idle_;
        if (!gotWork && threads_ > target_) {
            --threads_;
            return;
        }
    }
}

void ThreadPool::watchdogLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        watchdogWake_.wait(lock, [this] { return pending_ > 0; });
        const uint64_t takenBefore = taken_;
        lock.unlock();
        std::this_thread::sleep_for(kStallTime);
        lock.lock();
        // Work was waiting all along and no worker took any: every worker is stuck in a block.
        if (pending_ > 0 && taken_ == takenBefore && idle_ == 0 && threads_ < maxThreads_) spawnLocked();
    }
}

BlockingScope::BlockingScope() : onWorker_(ThreadPool::isWorkerThread()) {
    if (onWorker_) ThreadPool::shared().enterBlocking();
}

BlockingScope::~BlockingScope() {
    if (onWorker_) ThreadPool::shared().leaveBlocking();
}

}  // namespace dispatch_internal
