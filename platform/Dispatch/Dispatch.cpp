/*
 * Implements the dispatch queues and groups declared in Dispatch.h. The main queue hands each
 * block to the main run loop's FIFO, and concurrent queues submit every block to the shared thread
 * pool at their priority. Serial queues keep their own deque, drained by at most one pool task at
 * a time. Every block runs inside runBlock, which pushes its queue onto a thread-local stack so
 * isCurrent can answer. sync on the main and serial queues goes through runAndWait, which posts
 * with async and blocks until the block reports back. Groups count entered work and post their
 * held notifications when the count returns to zero.
 */
#include "Dispatch/Dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Dispatch/DispatchInternal.h"
#include "Dispatch/ThreadPool.h"

using dispatch_internal::BlockingScope;
using dispatch_internal::ThreadPool;

namespace {

// ---------------------------------------------------------------------------------------------
// Which queues the calling thread is running a block of (more than one inside a sync).

thread_local std::vector<const DispatchQueue*> tlsCurrentQueues;

// Pushes on construction and pops on destruction, so the stack stays balanced even when the block
// throws; the scopes live on the call stack and therefore always nest in push order.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const DispatchQueue* queue) { tlsCurrentQueues.push_back(queue); }
    ~CurrentQueueScope() { tlsCurrentQueues.pop_back(); }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;
};

// Scans the whole stack, not just its top. A block of serial queue S that calls sync on a
// concurrent queue runs that block on the same thread, so S still counts as current inside it.
bool runsBlockOf(const DispatchQueue* queue) {
    for (const DispatchQueue* q : tlsCurrentQueues)
        if (q == queue) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// The main thread: the one that ran the static initialisers, which is the process's first thread.

std::thread::id mainThreadId() {
    // A function-local static is set once, by whichever call comes first, to that caller's thread.
    static const std::thread::id id = std::this_thread::get_id();
    return id;
}

// Forces that first call during this file's static initialisation, so the recorded id is the
// thread running static initialisers rather than whichever thread first asks isMainThread.
[[maybe_unused]] const bool mainThreadRecorded = (mainThreadId(), true);

// Hands `block` to `post` and waits, as a blocked caller, until it has run; rethrows what it threw.
void runAndWait(const std::function<void(dispatch_block_t)>& post, dispatch_block_t block) {
    struct Waiter {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr error;
    };
    // Shared ownership keeps the waiter alive until both the caller and the posted closure have
    // let go of it.
    auto waiter = std::make_shared<Waiter>();
    post([waiter, block = std::move(block)] {
        // Catching here is required: an escaping exception would skip setting finished, and the
        // caller would wait forever.
        try {
            block();
        } catch (...) {
            waiter->error = std::current_exception();
        }
        // Setting finished under the mutex means the wait predicate cannot miss it; the same lock
        // also makes the error written above visible to the caller.
        std::lock_guard lock(waiter->mutex);
        waiter->finished = true;
        waiter->done.notify_all();
    });
    {
        // If the caller is a pool worker, this lets the pool start another thread, so the posted
        // block is not stuck behind the waiting caller.
        BlockingScope blocking;
        std::unique_lock lock(waiter->mutex);
        waiter->done.wait(lock, [&] { return waiter->finished; });
    }
    if (waiter->error) std::rethrow_exception(waiter->error);
}

class QueueBase : public DispatchQueue {
public:
    explicit QueueBase(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return runsBlockOf(this); }

protected:
    void runBlock(const dispatch_block_t& block) const {
        CurrentQueueScope scope(this);
        block();
    }

private:
    const std::string label_;
};

// ---------------------------------------------------------------------------------------------

class MainQueue final : public QueueBase {
public:
    MainQueue() : QueueBase("main-thread") {}

    // Capturing shared_from_this keeps the queue alive until the block has run on the main loop.
    void async(dispatch_block_t block) override {
        dispatch_internal::enqueueMainBlock(
            [self = shared_from_this(), block = std::move(block)] { static_cast<MainQueue&>(*self).runBlock(block); });
    }

    void sync(dispatch_block_t block) override {
        // The main thread is the one that drains the main FIFO, so posting and waiting there would
        // never return; the block runs inline instead, ahead of anything already queued.
        if (isMainThread()) {
            runBlock(block);
            return;
        }
        runAndWait([this](dispatch_block_t b) { async(std::move(b)); }, std::move(block));
    }

    bool isSerial() const override { return true; }
};

// Global queues and concurrent queues of one's own: every block goes to the pool on its own.
class ConcurrentQueue final : public QueueBase {
public:
    ConcurrentQueue(std::string label, DispatchQueuePriority priority) : QueueBase(std::move(label)), priority_(priority) {}

    // Each block is submitted to the pool on its own at this queue's priority, so blocks of one
    // concurrent queue may run side by side.
    void async(dispatch_block_t block) override {
        ThreadPool::shared().submit(priority_, [self = shared_from_this(), block = std::move(block)] {
            static_cast<ConcurrentQueue&>(*self).runBlock(block);
        });
    }

    // Nothing orders a concurrent queue's blocks, so the caller's thread runs the block itself.
    void sync(dispatch_block_t block) override { runBlock(block); }

    bool isSerial() const override { return false; }

private:
    const DispatchQueuePriority priority_;
};

// One block at a time, FIFO: a drain task on the pool runs the queued blocks in turn while there are
// any, and gives its worker back after a batch so that one busy queue cannot hold a worker forever.
class SerialQueue final : public QueueBase {
public:
    explicit SerialQueue(std::string label) : QueueBase(std::move(label)) {}

    void async(dispatch_block_t block) override {
        {
            // Only the call that finds draining_ false schedules a drain. For example, three
            // asyncs on an idle queue: the first sets draining_ and schedules, and the next two
            // only append.
            std::lock_guard lock(mutex_);
            blocks_.push_back(std::move(block));
            if (draining_) return;
            draining_ = true;
        }
        scheduleDrain();
    }

    void sync(dispatch_block_t block) override {
        // isCurrent sees only this thread's stack, which is where a block of this queue would be
        // waiting on itself.
        if (isCurrent()) {
            // The block would wait for the block that waits for it: a clear stop beats a silent hang.
            std::fprintf(stderr, "dispatch_sync called on serial queue '%s' from a block of that queue\n",
                         label().c_str());
            std::abort();
        }
        // The block goes to the back of the deque, so it runs after everything already queued, on
        // a pool thread.
        runAndWait([this](dispatch_block_t b) { async(std::move(b)); }, std::move(block));
    }

    bool isSerial() const override { return true; }

private:
    // Maximum number of blocks one drain task runs before handing its worker back.
    static constexpr int kBatch = 64;

    void scheduleDrain() {
        ThreadPool::shared().submit(DispatchQueuePriority::Default,
                                    [self = shared_from_this()] { static_cast<SerialQueue&>(*self).drain(); });
    }

    // Each block is popped under the lock but run without it, so a running block may call async on
    // this same queue.
    void drain() {
        for (int i = 0; i < kBatch; ++i) {
            dispatch_block_t block;
            {
                std::lock_guard lock(mutex_);
                if (blocks_.empty()) {
                    // draining_ is cleared under the same lock as the empty check. A racing async
                    // either appended before this check, so its block is popped, or sees draining_
                    // false and schedules a new drain.
                    draining_ = false;
                    return;
                }
                block = std::move(blocks_.front());
                blocks_.pop_front();
            }
            runBlock(block);
        }
        // After 64 blocks draining_ stays true, and a fresh drain task joins the back of the
        // pool's queue.
        scheduleDrain();
    }

    std::mutex mutex_;
    std::deque<dispatch_block_t> blocks_;
    bool draining_ = false;
};

void requireQueue(const dispatch_queue_t& queue) {
    if (!queue) throw std::invalid_argument("dispatch: null queue");
}

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == mainThreadId(); }

dispatch_queue_t dispatch_get_main_queue() {
    // Heap-allocated and never destroyed, for the same reason as the global queues below.
    static const dispatch_queue_t* queue = new dispatch_queue_t(std::make_shared<MainQueue>());
    return *queue;
}

// flags is ignored; each priority maps to one shared queue, created on first call.
dispatch_queue_t dispatch_get_global_queue(DispatchQueuePriority priority, unsigned long /*flags*/) {
    // Never destroyed: pool workers may still hold them while the process exits.
    static const dispatch_queue_t* high =
        new dispatch_queue_t(std::make_shared<ConcurrentQueue>("global.high-priority", DispatchQueuePriority::High));
    static const dispatch_queue_t* normal = new dispatch_queue_t(
        std::make_shared<ConcurrentQueue>("global.default-priority", DispatchQueuePriority::Default));
    static const dispatch_queue_t* background = new dispatch_queue_t(
        std::make_shared<ConcurrentQueue>("global.background-priority", DispatchQueuePriority::Background));
    switch (priority) {
        case DispatchQueuePriority::High: return *high;
        case DispatchQueuePriority::Default: return *normal;
        case DispatchQueuePriority::Background: return *background;
    }
    // Reached only for a value outside the enum's three named ones.
    return *normal;
}

dispatch_queue_t dispatch_queue_create(const std::string& label, DispatchQueueKind kind) {
    // Concurrent queues made here always use Default priority; any other kind yields a serial
    // queue.
    if (kind == DispatchQueueKind::Concurrent) return std::make_shared<ConcurrentQueue>(label, DispatchQueuePriority::Default);
    return std::make_shared<SerialQueue>(label);
}

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) {
    requireQueue(queue);
    queue->async(std::move(block));
}

void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block) {
    requireQueue(queue);
    queue->sync(std::move(block));
}

void dispatch_after(double seconds, const dispatch_queue_t& queue, dispatch_block_t block) {
    requireQueue(queue);
    // The due time is on the dispatch clock, virtual in tests; at that time the main loop queues
    // the block on queue rather than running it.
    dispatch_internal::scheduleDelayedBlock(DispatchClock::now() + dispatch_internal::secondsToDuration(seconds), queue,
                                            std::move(block));
}

// With std::call_once, a block that throws leaves the predicate unset, so the next call runs it
// again.
void dispatch_once(dispatch_once_t& predicate, const dispatch_block_t& block) { std::call_once(predicate, block); }

// ---------------------------------------------------------------------------------------------
// Groups

class DispatchGroup {
public:
    void enter() {
        std::lock_guard lock(mutex_);
        ++count_;
    }

    void leave() {
        std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notifications;
        {
            std::lock_guard lock(mutex_);
            // Checked before decrementing, so the count never goes below zero.
            if (count_ == 0) throw std::logic_error("dispatch_group_leave: unbalanced call (the group is empty)");
            if (--count_ > 0) return;
            // Held notifications are taken under the lock and posted after unlocking, so their
            // async calls never run under the group mutex.
            notifications.swap(notifications_);
            emptied_.notify_all();
        }
        for (auto& [queue, block] : notifications) queue->async(std::move(block));
        // Lets a main-thread waiter in waitFor recheck isEmpty.
        dispatch_internal::wakeMainRunLoop();
    }

    void notify(const dispatch_queue_t& queue, dispatch_block_t block) {
        {
            std::lock_guard lock(mutex_);
            // With the group already empty the block is posted at once; otherwise it waits for the
            // next leave that brings the count to zero, and fires only once.
            if (count_ > 0) {
                notifications_.emplace_back(queue, std::move(block));
                return;
            }
        }
        queue->async(std::move(block));
    }

    bool isEmpty() {
        std::lock_guard lock(mutex_);
        return count_ == 0;
    }

    bool waitFor(std::optional<std::chrono::steady_clock::time_point> deadline) {
        // The main thread turns the main loop instead of blocking, so main-queue blocks the group
        // is waiting on can still run.
        if (isMainThread()) return dispatch_internal::runMainLoopUntil([this] { return isEmpty(); }, deadline);
        BlockingScope blocking;
        std::unique_lock lock(mutex_);
        auto empty = [this] { return count_ == 0; };
        if (!deadline) {
            emptied_.wait(lock, empty);
            return true;
        }
        // wait_until returns the predicate's value, so an empty group at the deadline still yields
        // true.
        return emptied_.wait_until(lock, *deadline, empty);
    }

private:
    std::mutex mutex_;
    std::condition_variable emptied_;
    long count_ = 0;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notifications_;
};

namespace {
void requireGroup(const dispatch_group_t& group) {
    if (!group) throw std::invalid_argument("dispatch: null group");
}
}  // namespace

dispatch_group_t dispatch_group_create() { return std::make_shared<DispatchGroup>(); }

void dispatch_group_enter(const dispatch_group_t& group) {
    requireGroup(group);
    group->enter();
}

void dispatch_group_leave(const dispatch_group_t& group) {
    requireGroup(group);
    group->leave();
}

void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    requireGroup(group);
    requireQueue(queue);
    // Entering before posting means a wait started right after this call already sees the work.
    group->enter();
    queue->async([group, block = std::move(block)] {
        block();
        group->leave();
    });
}

void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    requireGroup(group);
    requireQueue(queue);
    group->notify(queue, std::move(block));
}

bool dispatch_group_wait(const dispatch_group_t& group, double timeoutSeconds) {
    requireGroup(group);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // A negative timeout means no deadline. With 0 the deadline is now, so the result is whether
    // the group is empty at that point.
    if (timeoutSeconds >= 0)
        deadline = std::chrono::steady_clock::now() + dispatch_internal::secondsToDuration(timeoutSeconds);
    return group->waitFor(deadline);
}
