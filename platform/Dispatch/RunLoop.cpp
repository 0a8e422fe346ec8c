// The dispatch clock, the main run loop and its timers.

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Dispatch/ThreadPool.h"
#include "Dispatch/DispatchInternal.h"
#include "Dispatch/RunLoopIdle.h"

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The dispatch clock

namespace {

std::atomic<bool> gVirtualTime{false};
std::atomic<Clock::rep> gVirtualTicks{0};

// Moves virtual time forward to `when`; virtual time never goes back.
void moveVirtualTimeTo(Clock::time_point when) {
    const Clock::rep target = when.time_since_epoch().count();
    Clock::rep current = gVirtualTicks.load();
    while (current < target && !gVirtualTicks.compare_exchange_weak(current, target)) {
    }
}

}  // namespace

DispatchClock::time_point DispatchClock::now() {
    if (gVirtualTime.load()) return time_point(Clock::duration(gVirtualTicks.load()));
    return Clock::now();
}

void DispatchClock::useVirtualTime() {
    // Already virtual: the current moment is the virtual one, so nothing moves.
    if (gVirtualTime.load()) return;
    gVirtualTicks.store(Clock::now().time_since_epoch().count());
    gVirtualTime.store(true);
}

void DispatchClock::useRealTime() {
    gVirtualTime.store(false);
    dispatch_internal::wakeMainRunLoop();
}

bool DispatchClock::isVirtual() { return gVirtualTime.load(); }

void DispatchClock::advance(double seconds) {
    // Real time cannot be moved; only a test's virtual clock can.
    if (!gVirtualTime.load()) return;
    gVirtualTicks.fetch_add(dispatch_internal::secondsToDuration(seconds).count());
    dispatch_internal::wakeMainRunLoop();
}

// ---------------------------------------------------------------------------------------------
// The main run loop's state

namespace {

// Something the run loop holds until a time: a scheduled timer, or a delayed block and its queue.
struct TimedEntry {
    std::shared_ptr<NSTimer> timer;
    dispatch_queue_t queue;
    dispatch_block_t block;
};

struct LoopState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<dispatch_block_t> mainBlocks;
    // Ordered by due time; entries due at the same time keep the order they were added in.
    std::multimap<Clock::time_point, TimedEntry> timed;
    // Bumped by every wake-up, so that a waiting main thread knows to look again.
    uint64_t generation = 0;
    bool stopRequested = false;
    std::vector<std::function<void()>> resetHooks;
};

// Never destroyed: other threads may post to the main queue while the process exits.
LoopState& loopState() {
    static LoopState* state = new LoopState();
    return *state;
}

void requireMainThread(const char* what) {
    if (!isMainThread()) throw std::logic_error(std::string("RunLoop::") + what + " must be called on the main thread");
}

std::optional<Clock::time_point> nextDueTime() {
    LoopState& s = loopState();
    std::lock_guard lock(s.mutex);
    if (s.timed.empty()) return std::nullopt;
    return s.timed.begin()->first;
}

}  // namespace

// NSTimer's friend: schedules, fires and removes timers on the main run loop.
class RunLoopTimers {
public:
    static void schedule(const std::shared_ptr<NSTimer>& timer) {
        {
            std::lock_guard timerLock(timer->mutex_);
            timer->fireDate_ = DispatchClock::now() + dispatch_internal::secondsToDuration(timer->interval_);
            insertLocked(timer);
        }
        dispatch_internal::wakeMainRunLoop();
    }

    // Takes the timer out of the run loop, if it is there.
    static void unschedule(const NSTimer* timer) {
        std::shared_ptr<NSTimer> removed;  // released after the lock: its block's captures may dispatch
        LoopState& s = loopState();
        std::lock_guard lock(s.mutex);
        for (auto it = s.timed.begin(); it != s.timed.end(); ++it) {
            if (it->second.timer.get() != timer) continue;
            removed = std::move(it->second.timer);
            s.timed.erase(it);
            break;
        }
    }

    // Fires a timer that fell due at `due`, then schedules its next firing or lets it go.
    // Returns whether it fired.
    static bool fireDue(const std::shared_ptr<NSTimer>& timer, Clock::time_point due) {
        if (!timer->isValid()) return false;
        timer->block_(*timer);
        std::lock_guard timerLock(timer->mutex_);
        if (!timer->valid_) return true;
        if (!timer->repeats_) {
            timer->valid_ = false;
            return true;
        }
        // The next firing on the timer's own schedule; firings missed while the loop was busy are
        // skipped rather than run in a burst.
        const Clock::duration interval = dispatch_internal::secondsToDuration(timer->interval_);
        Clock::time_point next = due + interval;
        const Clock::time_point now = DispatchClock::now();
        if (next <= now) next = due + interval * ((now - due) / interval + 1);
        timer->fireDate_ = next;
        insertLocked(timer);
        return true;
    }

    static void markInvalid(NSTimer& timer) {
        std::lock_guard timerLock(timer.mutex_);
        timer.valid_ = false;
    }

private:
    // With the timer's lock held (the only order in which the two locks are ever nested).
    static void insertLocked(const std::shared_ptr<NSTimer>& timer) {
        LoopState& s = loopState();
        std::lock_guard lock(s.mutex);
        s.timed.emplace(timer->fireDate_, TimedEntry{timer, nullptr, nullptr});
        ++s.generation;
        s.wake.notify_all();
    }
};

namespace {

struct PassResult {
    size_t blocksRun = 0;
    bool progressed = false;
};

// One turn of the loop: hands on everything timed that is due by `now`, then runs the main-queue
// blocks that are waiting (not those that they queue in turn; the next turn runs those).
PassResult runPass(Clock::time_point now) {
    LoopState& s = loopState();
    PassResult result;
    for (;;) {
        Clock::time_point due;
        TimedEntry entry;
        {
            std::lock_guard lock(s.mutex);
            if (s.timed.empty() || s.timed.begin()->first > now) break;
            auto first = s.timed.begin();
            due = first->first;
            entry = std::move(first->second);
            s.timed.erase(first);
        }
        result.progressed = true;
        if (entry.timer) {
            if (RunLoopTimers::fireDue(entry.timer, due)) ++result.blocksRun;
        } else {
            entry.queue->async(std::move(entry.block));
        }
    }

    size_t waiting;
    {
        std::lock_guard lock(s.mutex);
        waiting = s.mainBlocks.size();
    }
    for (size_t i = 0; i < waiting; ++i) {
        dispatch_block_t block;
        {
            std::lock_guard lock(s.mutex);
            // A block may have reset the loop.
            if (s.mainBlocks.empty()) break;
            block = std::move(s.mainBlocks.front());
            s.mainBlocks.pop_front();
        }
        block();
        block = nullptr;
        ++result.blocksRun;
        result.progressed = true;
    }
    return result;
}

// Turns the loop until `done()`, the real-time deadline, or forever. Between turns it sleeps until
// main work arrives, something wakes it, a timer falls due (real time), or `poll` passes, which
// is how predicates on state that nobody announces are noticed.
bool turnUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline, Clock::duration poll) {
    LoopState& s = loopState();
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard lock(s.mutex);
            seen = s.generation;
        }
        if (done()) return true;
        if (deadline && Clock::now() >= *deadline) return false;
        if (runPass(DispatchClock::now()).progressed) continue;

        Clock::time_point wakeAt = Clock::now() + poll;
        if (deadline) wakeAt = std::min(wakeAt, *deadline);
        std::unique_lock lock(s.mutex);
        if (!DispatchClock::isVirtual() && !s.timed.empty()) wakeAt = std::min(wakeAt, s.timed.begin()->first);
        s.wake.wait_until(lock, wakeAt, [&] { return !s.mainBlocks.empty() || s.generation != seen; });
    }
}

constexpr Clock::duration kUserPredicatePoll = std::chrono::milliseconds(1);
// Waits inside the dispatch layer are woken when what they wait for happens; this is a backstop.
constexpr Clock::duration kInternalWaitPoll = std::chrono::milliseconds(50);
constexpr Clock::duration kForever = std::chrono::hours(24 * 365);

}  // namespace

namespace dispatch_internal {

Clock::duration secondsToDuration(double seconds) {
    // Also turns NaN into zero; a century stands for "never" without overflowing the clock.
    if (!(seconds > 0)) return Clock::duration::zero();
    seconds = std::min(seconds, 100.0 * 365 * 24 * 3600);
    return std::chrono::round<Clock::duration>(std::chrono::duration<double>(seconds));
}

void enqueueMainBlock(std::function<void()> block) {
    LoopState& s = loopState();
    std::lock_guard lock(s.mutex);
    s.mainBlocks.push_back(std::move(block));
    s.wake.notify_all();
}

void scheduleDelayedBlock(Clock::time_point due, dispatch_queue_t queue, std::function<void()> block) {
    LoopState& s = loopState();
    std::lock_guard lock(s.mutex);
    s.timed.emplace(due, TimedEntry{nullptr, std::move(queue), std::move(block)});
    ++s.generation;
    s.wake.notify_all();
}

void wakeMainRunLoop() {
    LoopState& s = loopState();
    std::lock_guard lock(s.mutex);
    ++s.generation;
    s.wake.notify_all();
}

bool runMainLoopUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline) {
    return turnUntil(done, deadline, kInternalWaitPoll);
}

void addRunLoopResetHook(std::function<void()> hook) {
    LoopState& s = loopState();
    std::lock_guard lock(s.mutex);
    s.resetHooks.push_back(std::move(hook));
}

}  // namespace dispatch_internal

// ---------------------------------------------------------------------------------------------
// RunLoop

RunLoop& RunLoop::main() {
    static RunLoop loop;
    return loop;
}

size_t RunLoop::runUntilIdle() {
    requireMainThread("runUntilIdle");
    // One moment for the whole call, so that a fast repeating timer cannot keep it busy forever.
    const Clock::time_point now = DispatchClock::now();
    size_t total = 0;
    for (;;) {
        const PassResult pass = runPass(now);
        total += pass.blocksRun;
        if (!pass.progressed) return total;
    }
}

void RunLoop::runFor(double seconds) {
    requireMainThread("runFor");
    if (!DispatchClock::isVirtual()) {
        turnUntil([] { return false; }, Clock::now() + dispatch_internal::secondsToDuration(seconds), kForever);
        // What fell due within the span fires even if the last wait overran it.
        runUntilIdle();
        return;
    }
    const Clock::time_point end = DispatchClock::now() + dispatch_internal::secondsToDuration(seconds);
    for (;;) {
        runUntilIdle();
        const std::optional<Clock::time_point> next = nextDueTime();
        if (!next || *next > end) break;
        moveVirtualTimeTo(*next);
    }
    moveVirtualTimeTo(end);
    runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    requireMainThread("runUntil");
    std::optional<Clock::time_point> deadline;
    if (timeoutSeconds >= 0) deadline = Clock::now() + dispatch_internal::secondsToDuration(timeoutSeconds);
    return turnUntil(done, deadline, kUserPredicatePoll);
}

bool RunLoop::runUntilBackgroundWorkEnds(double timeoutSeconds) {
    return runUntil([] { return dispatch_internal::ThreadPool::shared().isQuiet(); }, timeoutSeconds);
}

bool dispatch_idle::mainLoopHasNothingDue(double horizonSeconds) {
    LoopState& s = loopState();
    const Clock::time_point now = DispatchClock::now();
    const Clock::time_point horizon = now + dispatch_internal::secondsToDuration(horizonSeconds);
    std::lock_guard lock(s.mutex);
    if (!s.mainBlocks.empty()) return false;
    for (const auto& [due, entry] : s.timed) {
        if (due > horizon) break;
        if (!entry.timer || due <= now) return false;
    }
    return true;
}

namespace {
std::atomic<long> gOutsideWork{0};
}  // namespace

// The outside work first: its end comes after the main block it queued, which the later looks see.
bool dispatch_idle::backgroundIsQuiet() {
    return gOutsideWork.load() <= 0 && dispatch_internal::ThreadPool::shared().isQuiet();
}

void dispatch_idle::beginOutsideWork() { gOutsideWork.fetch_add(1); }

void dispatch_idle::endOutsideWork() { gOutsideWork.fetch_sub(1); }

void RunLoop::run() {
    requireMainThread("run");
    LoopState& s = loopState();
    // A stop that came before the loop ran ends it at once, as on the platform.
    turnUntil(
        [&s] {
            std::lock_guard lock(s.mutex);
            return std::exchange(s.stopRequested, false);
        },
        std::nullopt, kForever);
}

void RunLoop::stop() {
    LoopState& s = loopState();
    std::lock_guard lock(s.mutex);
    s.stopRequested = true;
    ++s.generation;
    s.wake.notify_all();
}

void RunLoop::reset() {
    LoopState& s = loopState();
    // Taken out under the lock, destroyed after it: the blocks' captures may dispatch as they go.
    std::deque<dispatch_block_t> blocks;
    std::multimap<Clock::time_point, TimedEntry> timed;
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(s.mutex);
        blocks.swap(s.mainBlocks);
        timed.swap(s.timed);
        s.stopRequested = false;
        ++s.generation;
        hooks = s.resetHooks;
    }
    for (auto& [due, entry] : timed)
        if (entry.timer) RunLoopTimers::markInvalid(*entry.timer);
    for (auto& hook : hooks) hook();
}

// ---------------------------------------------------------------------------------------------
// NSTimer

NSTimer::NSTimer(double interval, bool repeats, std::function<void(NSTimer&)> block)
    // As on the platform, a non-positive interval becomes 0.1 ms.
    : interval_(interval > 0 ? interval : 0.0001), repeats_(repeats), block_(std::move(block)) {}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double interval, bool repeats,
                                                                 std::function<void(NSTimer&)> block) {
    auto timer = std::make_shared<NSTimer>(interval, repeats, std::move(block));
    RunLoopTimers::schedule(timer);
    return timer;
}

void NSTimer::invalidate() {
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        valid_ = false;
    }
    RunLoopTimers::unschedule(this);
}

bool NSTimer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

void NSTimer::fire() {
    if (!isValid()) return;
    // The caller may hold the only other reference and drop it in the block.
    auto self = weak_from_this().lock();
    block_(*this);
    if (!repeats_) invalidate();
}
