#pragma once
// Queues in the shape of the phone's dispatch library: one main queue drained by the main run loop,
// global concurrent queues by priority on a shared thread pool, serial queues, delayed work,
// once-only guards and groups.
//
// Time: every delay (dispatch_after, timers) is measured on the dispatch clock. In the app it follows
// the real monotonic clock; a test switches it to a virtual clock (DispatchClock::useVirtualTime) and
// moves it forward with RunLoop::main().runFor(seconds), so timed behaviour is tested without sleeping.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

using dispatch_block_t = std::function<void()>;

class DispatchQueue;
using dispatch_queue_t = std::shared_ptr<DispatchQueue>;

enum class DispatchQueuePriority { High, Default, Background };
inline constexpr DispatchQueuePriority DISPATCH_QUEUE_PRIORITY_HIGH = DispatchQueuePriority::High;
inline constexpr DispatchQueuePriority DISPATCH_QUEUE_PRIORITY_DEFAULT = DispatchQueuePriority::Default;
inline constexpr DispatchQueuePriority DISPATCH_QUEUE_PRIORITY_BACKGROUND = DispatchQueuePriority::Background;

enum class DispatchQueueKind { Serial, Concurrent };

// A queue of blocks. Serial queues run one block at a time in FIFO order; concurrent queues run
// blocks side by side on the pool. The main queue is serial and runs only on the main thread,
// when the main run loop turns.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    virtual ~DispatchQueue() = default;
    virtual void async(dispatch_block_t block) = 0;
    // Runs the block and waits for it; what the block throws comes out of sync. On a serial queue it
    // runs after what is already queued. Calling sync on the serial queue one is already running on
    // could only deadlock: it stops the process with a message instead.
    // The main queue's sync from the main thread runs the block at once instead of hanging.
    virtual void sync(dispatch_block_t block) = 0;
    virtual const std::string& label() const = 0;
    virtual bool isSerial() const = 0;
    // True while the calling thread is running a block of this queue.
    virtual bool isCurrent() const = 0;
};

dispatch_queue_t dispatch_get_main_queue();
dispatch_queue_t dispatch_get_global_queue(DispatchQueuePriority priority, unsigned long flags = 0);
dispatch_queue_t dispatch_queue_create(const std::string& label, DispatchQueueKind kind = DispatchQueueKind::Serial);

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block);
// Queues the block on the queue once `seconds` have passed on the dispatch clock.
void dispatch_after(double seconds, const dispatch_queue_t& queue, dispatch_block_t block);

using dispatch_once_t = std::once_flag;
void dispatch_once(dispatch_once_t& predicate, const dispatch_block_t& block);

// True on the thread that runs the main run loop (the thread that first touched the main queue,
// normally the process's first thread).
bool isMainThread();

// ---------------------------------------------------------------------------------------------
// Groups

class DispatchGroup;
using dispatch_group_t = std::shared_ptr<DispatchGroup>;

dispatch_group_t dispatch_group_create();
void dispatch_group_enter(const dispatch_group_t& group);
// Throws std::logic_error when the group is already empty (an unbalanced leave).
void dispatch_group_leave(const dispatch_group_t& group);
void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
// Waits until the group is empty or `timeoutSeconds` of real time pass (negative: forever).
// Returns true when the group emptied. Waiting on the main thread keeps the main queue turning.
bool dispatch_group_wait(const dispatch_group_t& group, double timeoutSeconds = -1);

// ---------------------------------------------------------------------------------------------
// The dispatch clock

class DispatchClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    // Now on the dispatch clock: real steady time, or the virtual time of a test.
    static time_point now();
    // Switches to virtual time, starting from the current moment. Tests call this first.
    static void useVirtualTime();
    static void useRealTime();
    static bool isVirtual();
    // Moves virtual time forward (RunLoop::runFor does this while firing what falls due).
    static void advance(double seconds);
};

// ---------------------------------------------------------------------------------------------
// The main run loop

class RunLoop {
public:
    static RunLoop& main();

    // Runs main-queue blocks, due timers and due delayed blocks until nothing is ready; never
    // advances virtual time. Returns the number of blocks run.
    size_t runUntilIdle();
    // Runs the loop for `seconds`: with virtual time, moves the clock forward step by step to each
    // due time within the span and fires what falls due (waiting for work handed to other queues
    // to come back is the caller's business); with real time, waits and runs for that long.
    void runFor(double seconds);
    // Runs until `done()` is true, or `timeoutSeconds` of real time pass (negative: forever); like
    // runUntilIdle it never advances virtual time. Returns done().
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds = 10);
    // The app's loop: runs until stop() is called; a stop that came before it ends it at once.
    void run();
    void stop();

    // Turns the loop until no block is queued on or running in the pool behind the other queues
    // (work there may wait for the main queue), or `timeoutSeconds` of real time pass. Tests call it
    // so that no background work outlives them. Returns whether the pool went quiet.
    bool runUntilBackgroundWorkEnds(double timeoutSeconds = 30);
    // Forgets every queued main block, delayed block and timer (timers become invalid), and the
    // main operation queue's operations (between tests).
    void reset();
    // Turning the loop is the main thread's business: from another thread these throw std::logic_error.
};

// ---------------------------------------------------------------------------------------------
// Timers on the main run loop

class NSTimer : public std::enable_shared_from_this<NSTimer> {
public:
    // Schedules a timer on the main run loop. The block gets the timer. A one-shot timer fires once
    // and invalidates itself; a repeating one fires every `interval` seconds until invalidated.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, bool repeats,
                                                                   std::function<void(NSTimer&)> block);
    void invalidate();
    bool isValid() const;
    double timeInterval() const { return interval_; }
    // Fires now (and for a repeating timer, keeps its schedule).
    void fire();

    NSTimer(double interval, bool repeats, std::function<void(NSTimer&)> block);

private:
    friend class RunLoopTimers;
    double interval_;
    bool repeats_;
    std::function<void(NSTimer&)> block_;
    mutable std::mutex mutex_;
    bool valid_ = true;
    DispatchClock::time_point fireDate_;
};
