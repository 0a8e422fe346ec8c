/*
 * Builds operations and operation queues on top of the dispatch queues. An NSOperation tracks
 * executing, finished and cancelled flags, weak dependencies, finish observers that run once when
 * it finishes, and a single readiness observer installed by the queue it joins. NSOperationQueue
 * keeps its data in a shared State. addOperation records an entry and hooks the operation's finish
 * to remove it. It also hooks each dependency's finish so readiness is checked again.
 * startReadyOperations sends ready, unstarted entries to the target dispatch queue within the
 * concurrency limit. Every finish runs that scan again, so work keeps flowing until the entries
 * run out. The main operation queue targets the main dispatch queue, one operation at a time.
 */
#include "Dispatch/NSOperation.h"

#include <stdexcept>

#include "Dispatch/DispatchInternal.h"

using dispatch_internal::BlockingScope;

// ---------------------------------------------------------------------------------------------
// NSOperation

void NSOperation::start() {
    // A second start, or a start after finishing, does nothing.
    if (executing_ || finished_) return;
    // A cancelled operation goes straight to finished without doing its work.
    if (cancelled_) {
        // finish still runs the completion block and observers, so the owning queue drops the
        // cancelled operation.
        finish();
        return;
    }
    // Reached only when start is called directly before the dependencies finish; a queue starts
    // only operations that are ready.
    if (!isReady()) throw std::logic_error("NSOperation::start: the operation's dependencies have not finished");
    setExecuting(true);
    // Finished also when main() throws, so that nobody waits for it forever.
    struct FinishOnExit {
        NSOperation& op;
        ~FinishOnExit() { op.finish(); }
    } finishOnExit{*this};
    main();
}

void NSOperation::cancel() {
    // exchange makes only the first cancel notify. Cancelling does not interrupt a running main(),
    // because start checks the flag only before calling it.
    if (finished_ || cancelled_.exchange(true)) return;
    // A cancelled operation is ready whatever its dependencies, so its queue may start it now.
    notifyQueueOfReadiness();
}

bool NSOperation::isReady() const {
    // Dependencies are copied so that no lock of this operation is held while other operations are
    // asked whether they finished.
    std::vector<std::weak_ptr<NSOperation>> dependencies;
    {
        std::lock_guard lock(mutex_);
        dependencies = dependencies_;
    }
    if (cancelled_) return true;
    // A dependency that no longer exists can never finish; it holds nothing back.
    for (const auto& weak : dependencies)
        if (auto dependency = weak.lock(); dependency && !dependency->isFinished()) return false;
    return true;
}

void NSOperation::addDependency(const std::shared_ptr<NSOperation>& op) {
    if (!op) throw std::invalid_argument("NSOperation::addDependency: null operation");
    if (op.get() == this) throw std::invalid_argument("NSOperation::addDependency: an operation cannot depend on itself");
    bool queued;
    {
        std::lock_guard lock(mutex_);
        dependencies_.push_back(op);
        // Once the operation is in a queue, the dependency's finish is hooked now; before that,
        // addOperation hooks every recorded dependency. A dependency that has already finished
        // gets no hook.
        queued = static_cast<bool>(readinessObserver_);
    }
    if (queued)
        op->addFinishObserver([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->notifyQueueOfReadiness();
        });
}

void NSOperation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}

void NSOperation::waitUntilFinished() {
    if (finished_) return;
    // The main thread turns the main loop so main-queue work, possibly this operation itself, can
    // progress.
    if (isMainThread()) {
        dispatch_internal::runMainLoopUntil([this] { return isFinished(); }, std::nullopt);
        return;
    }
    BlockingScope blocking;
    std::unique_lock lock(mutex_);
    // finish sets finished_ under mutex_ before notifying, so this wait cannot miss it.
    finishedCondition_.wait(lock, [this] { return finished_.load(); });
}

void NSOperation::setExecuting(bool executing) {
    std::lock_guard lock(mutex_);
    executing_ = executing;
}

void NSOperation::finish() {
    // The queue lets go of the operation when told; keep it alive to the end of this call.
    auto self = weak_from_this().lock();
    std::function<void()> completion;
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        // A second finish returns here, so the completion block and observers run at most once.
        if (finished_) return;
        executing_ = false;
        finished_ = true;
        // The callbacks are moved out under the lock and called after unlocking, so they may call
        // back into this operation.
        completion = std::move(completionBlock_);
        completionBlock_ = nullptr;
        observers.swap(finishObservers_);
        // The operation leaves its queue for good; dropping the observer also releases its weak
        // hold on the queue state.
        readinessObserver_ = nullptr;
    }
    finishedCondition_.notify_all();
    dispatch_internal::wakeMainRunLoop();
    if (completion) completion();
    // The completion block runs before the observers, and the observers include the queue's
    // removal of this entry.
    for (auto& observer : observers) observer();
}

bool NSOperation::addFinishObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    // Returning false tells the caller that no callback will come, so it must act on the finish
    // itself, as addOperation does.
    if (finished_) return false;
    finishObservers_.push_back(std::move(observer));
    return true;
}

void NSOperation::notifyQueueOfReadiness() {
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        // Called outside the lock: the observer scans the queue, and that scan calls isReady,
        // which takes this mutex.
        observer = readinessObserver_;
    }
    if (observer) observer();
}

// ---------------------------------------------------------------------------------------------
// NSBlockOperation

std::shared_ptr<NSBlockOperation> NSBlockOperation::blockOperationWithBlock(std::function<void()> block) {
    auto op = std::make_shared<NSBlockOperation>();
    op->addExecutionBlock(std::move(block));
    return op;
}

void NSBlockOperation::addExecutionBlock(std::function<void()> block) {
    if (isExecuting() || isFinished())
        throw std::logic_error("NSBlockOperation::addExecutionBlock: the operation has already started");
    std::lock_guard lock(blocksMutex_);
    blocks_.push_back(std::move(block));
}

// The blocks run one after another, in the order they were added, on the operation's thread (the
// platform may run them side by side; nothing may rely on either).
void NSBlockOperation::main() {
    std::vector<std::function<void()>> blocks;
    {
        std::lock_guard lock(blocksMutex_);
        // Copied so the blocks run without blocksMutex_ held.
        blocks = blocks_;
    }
    for (const auto& block : blocks) block();
}

// ---------------------------------------------------------------------------------------------
// NSOperationQueue

struct NSOperationQueue::State : std::enable_shared_from_this<NSOperationQueue::State> {
    struct Entry {
        std::shared_ptr<NSOperation> op;
        // Set once the operation has been handed to the target queue; the running count covers
        // exactly these entries.
        bool started = false;
    };

    mutable std::mutex mutex;
    std::condition_variable emptied;
    std::vector<Entry> entries;  // every operation added and not yet finished, in the order added
    long maxConcurrent = NSOperationQueueDefaultMaxConcurrentOperationCount;
    bool suspended = false;
    size_t running = 0;  // started and not yet finished
    std::string name = "NSOperationQueue";
    dispatch_queue_t target = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT);
    // Set while the queue holds operations, so that they still run when the caller drops the queue.
    std::shared_ptr<State> keepAlive;

    bool isEmpty() const {
        std::lock_guard lock(mutex);
        return entries.empty();
    }

    // Starts, in the order they were added, the ready operations that the concurrency limit allows.
    void startReadyOperations() {
        std::vector<std::shared_ptr<NSOperation>> toStart;
        {
            std::lock_guard lock(mutex);
            if (suspended) return;
            for (Entry& entry : entries) {
                // A negative limit means no limit, and 0 starts nothing. Example: limit 2, A
                // started, B not ready, C and D ready: C starts, running reaches 2, and D waits.
                if (maxConcurrent >= 0 && running >= static_cast<size_t>(maxConcurrent)) break;
                if (entry.started || !entry.op->isReady()) continue;
                entry.started = true;
                ++running;
                toStart.push_back(entry.op);
            }
        }
        // Dispatched outside the lock; start runs on the target queue.
        for (auto& op : toStart) target->async([op] { op->start(); });
    }

    void operationFinished(const NSOperation* op) {
        std::shared_ptr<NSOperation> released;
        std::shared_ptr<State> lastHold;  // may be the last reference: let go once this call is done
        {
            std::lock_guard lock(mutex);
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->op.get() != op) continue;
                // Only entries counted in running decrement it.
                if (it->started) --running;
                // The operation is released after the lock is dropped, so its destruction never
                // runs under the mutex.
                released = std::move(it->op);
                entries.erase(it);
                break;
            }
            if (entries.empty()) {
                // The State may hold its last reference only through keepAlive, so dropping it
                // here would destroy the mutex while locked; lastHold defers that to the end of
                // the call.
                lastHold = std::move(keepAlive);
                emptied.notify_all();
            }
        }
        dispatch_internal::wakeMainRunLoop();
        // A slot may have opened, so the scan runs again.
        startReadyOperations();
    }

    // Forgets every operation (the main queue, when the run loop is reset between tests).
    void forgetOperations() {
        // Dropped entries and the hold are destroyed after unlocking. Operations already running
        // later report a finish that finds no entry.
        std::vector<Entry> dropped;
        std::shared_ptr<State> lastHold;
        {
            std::lock_guard lock(mutex);
            dropped.swap(entries);
            running = 0;
            suspended = false;
            lastHold = std::move(keepAlive);
            emptied.notify_all();
        }
    }
};

NSOperationQueue::NSOperationQueue() : state_(std::make_shared<State>()) {}

NSOperationQueue::~NSOperationQueue() = default;

std::shared_ptr<NSOperationQueue> NSOperationQueue::create() { return std::make_shared<NSOperationQueue>(); }

std::shared_ptr<NSOperationQueue> NSOperationQueue::mainQueue() {
    // Never destroyed, like the main dispatch queue it starts its operations on.
    static const auto* queue = new std::shared_ptr<NSOperationQueue>([] {
        auto q = std::make_shared<NSOperationQueue>();
        q->isMain_ = true;
        q->state_->target = dispatch_get_main_queue();
        q->state_->maxConcurrent = 1;
        q->state_->name = "NSOperationQueue Main Queue";
        // The hook holds the State, so forgetting works for the life of the process.
        dispatch_internal::addRunLoopResetHook([state = q->state_] { state->forgetOperations(); });
        return q;
    }());
    return *queue;
}

void NSOperationQueue::addOperation(const std::shared_ptr<NSOperation>& op) {
    if (!op) throw std::invalid_argument("NSOperationQueue::addOperation: null operation");
    const std::weak_ptr<State> weakState = state_;
    std::vector<std::weak_ptr<NSOperation>> dependencies;
    {
        // The operation's own lock is held while joining, so a second queue or an already started
        // operation is rejected.
        std::lock_guard lock(op->mutex_);
        if (op->readinessObserver_)
            throw std::invalid_argument("NSOperationQueue::addOperation: the operation is already in a queue");
        if (op->executing_ || op->finished_)
            throw std::invalid_argument("NSOperationQueue::addOperation: the operation is executing or finished");
        // A weak reference, so a queued operation never keeps its queue alive.
        op->readinessObserver_ = [weakState] {
            if (auto state = weakState.lock()) state->startReadyOperations();
        };
        dependencies = op->dependencies_;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->entries.push_back({op});
        // The State keeps itself alive while it holds operations, so they run even after the
        // caller drops the queue.
        if (!state_->keepAlive) state_->keepAlive = state_;
    }
    const bool observed = op->addFinishObserver([weakState, raw = op.get()] {
        if (auto state = weakState.lock()) state->operationFinished(raw);
    });
    // The operation finished between the checks above and now, so its entry is removed here
    // directly.
    if (!observed) state_->operationFinished(op.get());
    // Dependencies that no longer exist or have already finished get no hook, and isReady already
    // ignores them.
    for (const auto& weak : dependencies) {
        if (auto dependency = weak.lock())
            dependency->addFinishObserver([weakOp = std::weak_ptr<NSOperation>(op)] {
                if (auto waiting = weakOp.lock()) waiting->notifyQueueOfReadiness();
            });
    }
    state_->startReadyOperations();
}

void NSOperationQueue::addOperationWithBlock(std::function<void()> block) {
    addOperation(NSBlockOperation::blockOperationWithBlock(std::move(block)));
}

void NSOperationQueue::setMaxConcurrentOperationCount(long count) {
    // The main queue runs one operation at a time, whatever it is told.
    if (isMain_) return;
    {
        std::lock_guard lock(state_->mutex);
        // A negative count restores the default; 0 stops new starts. The scan that follows starts
        // waiting operations at once when the limit rises.
        state_->maxConcurrent = count < 0 ? NSOperationQueueDefaultMaxConcurrentOperationCount : count;
    }
    state_->startReadyOperations();
}

long NSOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

std::vector<std::shared_ptr<NSOperation>> NSOperationQueue::operations() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::shared_ptr<NSOperation>> ops;
    ops.reserve(state_->entries.size());
    for (const auto& entry : state_->entries) ops.push_back(entry.op);
    return ops;
}

size_t NSOperationQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

void NSOperationQueue::cancelAllOperations() {
    for (const auto& op : operations()) op->cancel();
}

void NSOperationQueue::waitUntilAllOperationsAreFinished() {
    // A local copy keeps the State alive through the wait, even if the queue object goes away.
    const std::shared_ptr<State> state = state_;
    if (isMainThread()) {
        dispatch_internal::runMainLoopUntil([&state] { return state->isEmpty(); }, std::nullopt);
        return;
    }
    BlockingScope blocking;
    std::unique_lock lock(state->mutex);
    state->emptied.wait(lock, [&state] { return state->entries.empty(); });
}

void NSOperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(state_->mutex);
        state_->suspended = suspended;
    }
    // Suspension only stops new starts; operations already started keep running, and resuming runs
    // the scan again.
    if (!suspended) state_->startReadyOperations();
}

bool NSOperationQueue::isSuspended() const {
    std::lock_guard lock(state_->mutex);
    return state_->suspended;
}

void NSOperationQueue::setName(std::string name) {
    std::lock_guard lock(state_->mutex);
    state_->name = std::move(name);
}

const std::string& NSOperationQueue::name() const {
    std::lock_guard lock(state_->mutex);
    return state_->name;
}
