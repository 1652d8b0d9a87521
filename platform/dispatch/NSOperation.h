// NSOperation, NSBlockOperation and NSOperationQueue.
//
// An operation is a unit of work with observable state: isExecuting,
// isFinished, isCancelled and isReady are key-value observable (the runtime's
// KVO, delivered synchronously on the changing thread). The default `start`
// runs `main` on the calling thread and announces its state changes. An
// asynchronous subclass overrides `start`, `isExecuting`, `isFinished` and
// `isAsynchronous`, and must announce its changes itself with
// willChangeValueForKey / didChangeValueForKey("isExecuting" / "isFinished").
// Queues, dependants, completion blocks and waitUntilFinished learn of the end
// only through that "isFinished" notice, so a subclass that forgets it never
// completes (as on the original platform).
//
// A queue starts ready operations (all dependencies finished, or cancelled) in
// order of queue priority then of addition, at most
// maxConcurrentOperationCount at a time, each on a global dispatch queue (the
// main queue's on the main thread). A queue keeps its operations until they
// finish.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/Object.h"

enum NSOperationQueuePriority : long {
    NSOperationQueuePriorityVeryLow = -8,
    NSOperationQueuePriorityLow = -4,
    NSOperationQueuePriorityNormal = 0,
    NSOperationQueuePriorityHigh = 4,
    NSOperationQueuePriorityVeryHigh = 8,
};
inline constexpr long NSOperationQueueDefaultMaxConcurrentOperationCount = -1;

class NSOperation : public NSObject {
    RT_CLASS_DECLARED(NSOperation, NSObject)
public:
    NSOperation() = default;

    // Runs the operation on the calling thread: finishes at once when
    // cancelled, otherwise executing -> main() -> finished, with KVO notices.
    virtual void start();
    // The work; the default does nothing.
    virtual void main() {}
    // Marks the operation cancelled (the work itself should check isCancelled).
    virtual void cancel();
    virtual bool isCancelled() const;
    virtual bool isExecuting() const;
    virtual bool isFinished() const;
    // All dependencies finished (or this operation cancelled).
    virtual bool isReady() const;
    virtual bool isAsynchronous() const { return false; }
    virtual bool isConcurrent() const { return isAsynchronous(); }

    void addDependency(const std::shared_ptr<NSOperation>& op);
    void removeDependency(const std::shared_ptr<NSOperation>& op);
    std::vector<std::shared_ptr<NSOperation>> dependencies() const;

    // Runs once, after the operation finished, on the thread that finished it.
    std::function<void()> completionBlock() const;
    void setCompletionBlock(std::function<void()> block);
    // Blocks the calling thread until isFinished. Never call it from the
    // thread the operation needs to finish (for example, the main thread for
    // an operation of the main queue).
    void waitUntilFinished();

    // Observable ("queuePriority"): a queue re-orders its waiting work.
    NSOperationQueuePriority queuePriority() const;
    void setQueuePriority(NSOperationQueuePriority p);
    std::string name() const;
    void setName(const std::string& n);

    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value& change,
                                                     void* context) override;

protected:
    // Makes sure this operation learns of its own "isFinished" notices.
    void watchSelf();

private:
    mutable std::mutex opMutex_;
    std::condition_variable finishedCv_;
    bool executing_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    bool startClaimed_ = false;
    bool watchingSelf_ = false;
    bool completionRan_ = false;
    uint64_t finishNotices_ = 0;
    std::vector<std::shared_ptr<NSOperation>> dependencies_;
    std::function<void()> completion_;
    NSOperationQueuePriority priority_ = NSOperationQueuePriorityNormal;
    std::string name_;
};

// Runs its blocks one after the other in `main`.
class NSBlockOperation : public NSOperation {
    RT_CLASS_DECLARED(NSBlockOperation, NSOperation)
public:
    static std::shared_ptr<NSBlockOperation> blockOperationWithBlock(std::function<void()> block);
    void addExecutionBlock(std::function<void()> block);
    std::vector<std::function<void()>> executionBlocks() const;
    void main() override;

private:
    mutable std::mutex blocksMutex_;
    std::vector<std::function<void()>> blocks_;
};

class NSOperationQueue : public NSObject {
    RT_CLASS_DECLARED(NSOperationQueue, NSObject)
public:
    NSOperationQueue() = default;
    static std::shared_ptr<NSOperationQueue> create() { return make<NSOperationQueue>(); }
    // The queue whose operations run on the main queue, one at a time.
    static std::shared_ptr<NSOperationQueue> mainQueue();
    // The queue running the calling operation, or null.
    static std::shared_ptr<NSOperationQueue> currentQueue();

    // Runs `block` on the calling thread as this queue's work, when the queue
    // runs one operation at a time, is not the main queue, is not suspended
    // and has nothing waiting or running: meanwhile the queue counts one
    // running (its operations wait) and is the current queue. False, and
    // nothing run, otherwise.
    bool runHereIfIdle(const std::function<void()>& block);
    // An operation already in a queue, executing or finished is refused (logged).
    void addOperation(const std::shared_ptr<NSOperation>& op);
    void addOperationWithBlock(std::function<void()> block);
    void addOperationsWaitUntilFinished(const std::vector<std::shared_ptr<NSOperation>>& ops, bool wait);
    void cancelAllOperations();
    // Blocks until every operation finished. Never from an operation of this queue.
    void waitUntilAllOperationsAreFinished();
    std::vector<std::shared_ptr<NSOperation>> operations() const;
    size_t operationCount() const;

    long maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(long n);  // -1: as many as the pool allows
    bool isSuspended() const;
    void setSuspended(bool s);
    std::string name() const;
    void setName(const std::string& n);

    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value& change,
                                                     void* context) override;

private:
    struct Slot {
        std::shared_ptr<NSOperation> op;
        long priority;
        bool started = false;
    };
    using WaitKey = std::pair<long, uint64_t>;  // (-priority, order of addition)
    void pump();
    void finished(NSObject* op);
    void priorityChanged(NSObject* op);

    mutable std::mutex mutex_;
    std::condition_variable emptyCv_;
    std::map<uint64_t, Slot> slots_;  // by order of addition
    std::unordered_map<const NSOperation*, uint64_t> seqOf_;
    std::set<WaitKey> waiting_;  // not started yet, in start order
    uint64_t seq_ = 0;
    long running_ = 0;
    long maxConcurrent_ = NSOperationQueueDefaultMaxConcurrentOperationCount;
    bool suspended_ = false;
    bool isMain_ = false;
    std::string name_;
};
