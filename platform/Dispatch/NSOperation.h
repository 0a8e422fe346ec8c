#pragma once
// Operations and operation queues: units of work with a life cycle (ready, executing, finished,
// cancelled), dependencies, and queues that run them with a maximum concurrency.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"

class NSOperationQueue;

class NSOperation : public std::enable_shared_from_this<NSOperation> {
public:
    virtual ~NSOperation() = default;

    // A plain operation does its work in main(); when main() returns it is finished.
    virtual void main() {}
    // A concurrent operation overrides start() and isConcurrent(), marks itself executing, and
    // publishes its own end later with finish() (possibly from another thread or a callback).
    virtual void start();
    virtual bool isConcurrent() const { return false; }

    void cancel();
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const { return executing_; }
    bool isFinished() const { return finished_; }
    bool isReady() const;

    // Dependencies are held weakly: one that no longer exists can never finish and holds nothing back.
    void addDependency(const std::shared_ptr<NSOperation>& op);
    // Runs on the thread that finished the operation, once, after it is finished.
    void setCompletionBlock(std::function<void()> block);
    // Blocks until the operation has finished (on the main thread, the main queue keeps turning).
    void waitUntilFinished();

    void setName(std::string name) { name_ = std::move(name); }
    const std::string& name() const { return name_; }

protected:
    void setExecuting(bool executing);
    // Marks the operation finished, wakes waiters, runs the completion block and tells its queue.
    void finish();

private:
    friend class NSOperationQueue;
    // Registers a block run once when the operation finishes; false (and not kept) when it already has.
    bool addFinishObserver(std::function<void()> observer);
    // Tells the queue holding the operation that it may have become ready.
    void notifyQueueOfReadiness();

    std::string name_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    std::condition_variable finishedCondition_;
    std::vector<std::weak_ptr<NSOperation>> dependencies_;
    std::function<void()> completionBlock_;
    std::vector<std::function<void()>> finishObservers_;  // queues waiting for this operation
    std::function<void()> readinessObserver_;              // set while a queue holds the operation
};

// Runs its blocks one after another in the order they were added (the platform may run them side by
// side; nothing may rely on either).
class NSBlockOperation : public NSOperation {
public:
    static std::shared_ptr<NSBlockOperation> blockOperationWithBlock(std::function<void()> block);
    void addExecutionBlock(std::function<void()> block);
    void main() override;

private:
    std::mutex blocksMutex_;
    std::vector<std::function<void()>> blocks_;
};

class NSOperationQueue : public std::enable_shared_from_this<NSOperationQueue> {
public:
    static constexpr long NSOperationQueueDefaultMaxConcurrentOperationCount = -1;

    static std::shared_ptr<NSOperationQueue> create();
    // The queue whose operations start on the main thread, one at a time (its maximum stays 1).
    static std::shared_ptr<NSOperationQueue> mainQueue();

    // Operations start in the order added, as they become ready. A queue that its creator drops
    // still runs what it holds. Throws std::invalid_argument for an operation already in a queue,
    // executing or finished.
    void addOperation(const std::shared_ptr<NSOperation>& op);
    void addOperationWithBlock(std::function<void()> block);
    void setMaxConcurrentOperationCount(long count);
    long maxConcurrentOperationCount() const;
    std::vector<std::shared_ptr<NSOperation>> operations() const;
    size_t operationCount() const;
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    void setSuspended(bool suspended);
    bool isSuspended() const;
    void setName(std::string name);
    const std::string& name() const;

    NSOperationQueue();
    virtual ~NSOperationQueue();

private:
    struct State;
    std::shared_ptr<State> state_;
    bool isMain_ = false;
};
