#include "platform/dispatch/NSOperation.h"

#include <algorithm>
#include <limits>

#include "platform/runtime/Log.h"

RT_REGISTER(NSOperation)
RT_CLASS_DEFINED(NSOperation)
RT_REGISTER(NSBlockOperation)
RT_CLASS_DEFINED(NSBlockOperation)
RT_REGISTER(NSOperationQueue)
RT_CLASS_DEFINED(NSOperationQueue)

namespace {

int kSelfContext;        // an operation watching its own state
int kDependencyContext;  // an operation watching a dependency
int kQueueContext;       // a queue watching its operations
constexpr const char* kWatchedKeys[] = {"isFinished", "isReady", "queuePriority"};

// A queue watches each operation it holds for these keys, from before the
// operation is visible in the queue until its slot is gone.
void watchQueuedOperation(NSOperation& op, NSObject* queue) {
    for (auto* key : kWatchedKeys) op.addObserverForKeyPathOptionsContext(queue, key, 0, &kQueueContext);
}
void unwatchQueuedOperation(NSOperation& op, NSObject* queue) {
    for (auto* key : kWatchedKeys) op.removeObserverForKeyPathContext(queue, key, &kQueueContext);
}

thread_local NSOperationQueue* tCurrentQueue = nullptr;

struct CurrentQueueScope {
    NSOperationQueue* saved;
    explicit CurrentQueueScope(NSOperationQueue* q) : saved(tCurrentQueue) { tCurrentQueue = q; }
    ~CurrentQueueScope() { tCurrentQueue = saved; }
};

}  // namespace

// ---------------------------------------------------------------------------
// NSOperation

void NSOperation::watchSelf() {
    {
        std::lock_guard lk(opMutex_);
        if (watchingSelf_) return;
        watchingSelf_ = true;
    }
    addObserverForKeyPathOptionsContext(this, "isFinished", 0, &kSelfContext);
}

void NSOperation::start() {
    watchSelf();
    {
        // Claimed under the lock: two threads starting the same operation
        // must not both run main().
        std::lock_guard lk(opMutex_);
        if (startClaimed_ || executing_ || finished_) return;
        startClaimed_ = true;
    }
    if (isCancelled()) {
        willChangeValueForKey("isFinished");
        {
            std::lock_guard lk(opMutex_);
            finished_ = true;
        }
        didChangeValueForKey("isFinished");
        return;
    }
    willChangeValueForKey("isExecuting");
    {
        std::lock_guard lk(opMutex_);
        executing_ = true;
    }
    didChangeValueForKey("isExecuting");
    main();
    willChangeValueForKey("isExecuting");
    willChangeValueForKey("isFinished");
    {
        std::lock_guard lk(opMutex_);
        executing_ = false;
        finished_ = true;
    }
    didChangeValueForKey("isExecuting");
    didChangeValueForKey("isFinished");
}

void NSOperation::cancel() {
    {
        std::lock_guard lk(opMutex_);
        if (cancelled_ || finished_) return;
    }
    willChangeValueForKey("isCancelled");
    willChangeValueForKey("isReady");
    {
        std::lock_guard lk(opMutex_);
        cancelled_ = true;
    }
    didChangeValueForKey("isCancelled");
    didChangeValueForKey("isReady");
}

bool NSOperation::isCancelled() const {
    std::lock_guard lk(opMutex_);
    return cancelled_;
}

bool NSOperation::isExecuting() const {
    std::lock_guard lk(opMutex_);
    return executing_;
}

bool NSOperation::isFinished() const {
    std::lock_guard lk(opMutex_);
    return finished_;
}

bool NSOperation::isReady() const {
    std::vector<std::shared_ptr<NSOperation>> deps;
    {
        std::lock_guard lk(opMutex_);
        if (cancelled_) return true;
        deps = dependencies_;
    }
    return std::all_of(deps.begin(), deps.end(), [](auto& d) { return d->isFinished(); });
}

void NSOperation::addDependency(const std::shared_ptr<NSOperation>& op) {
    if (!op || op.get() == this) return;
    {
        std::lock_guard lk(opMutex_);
        if (std::find(dependencies_.begin(), dependencies_.end(), op) != dependencies_.end()) return;
    }
    willChangeValueForKey("isReady");
    {
        std::lock_guard lk(opMutex_);
        dependencies_.push_back(op);
    }
    op->addObserverForKeyPathOptionsContext(this, "isFinished", 0, &kDependencyContext);
    didChangeValueForKey("isReady");
}

void NSOperation::removeDependency(const std::shared_ptr<NSOperation>& op) {
    if (!op) return;
    {
        std::lock_guard lk(opMutex_);
        auto it = std::find(dependencies_.begin(), dependencies_.end(), op);
        if (it == dependencies_.end()) return;
    }
    willChangeValueForKey("isReady");
    {
        std::lock_guard lk(opMutex_);
        std::erase(dependencies_, op);
    }
    op->removeObserverForKeyPathContext(this, "isFinished", &kDependencyContext);
    didChangeValueForKey("isReady");
}

std::vector<std::shared_ptr<NSOperation>> NSOperation::dependencies() const {
    std::lock_guard lk(opMutex_);
    return dependencies_;
}

std::function<void()> NSOperation::completionBlock() const {
    std::lock_guard lk(opMutex_);
    return completion_;
}

void NSOperation::setCompletionBlock(std::function<void()> block) {
    {
        std::lock_guard lk(opMutex_);
        completion_ = std::move(block);
    }
    // Watching only after the block is in place: a finish notice in between
    // would otherwise mark the completion as run without running it.
    watchSelf();
}

void NSOperation::waitUntilFinished() {
    watchSelf();
    std::unique_lock lk(opMutex_);
    // Subclasses keep their own state: ask them, re-checking at each notice.
    // The notice count is read before asking, so a notice that lands between
    // the answer and the wait is not slept through. The periodic re-check
    // covers subclasses that change state without a notice.
    for (;;) {
        const uint64_t seen = finishNotices_;
        lk.unlock();
        const bool done = isFinished();
        lk.lock();
        if (done) return;
        finishedCv_.wait_for(lk, std::chrono::milliseconds(100), [&] { return finishNotices_ != seen; });
    }
}

NSOperationQueuePriority NSOperation::queuePriority() const {
    std::lock_guard lk(opMutex_);
    return priority_;
}

void NSOperation::setQueuePriority(NSOperationQueuePriority p) {
    {
        std::lock_guard lk(opMutex_);
        if (priority_ == p) return;
    }
    willChangeValueForKey("queuePriority");
    {
        std::lock_guard lk(opMutex_);
        priority_ = p;
    }
    didChangeValueForKey("queuePriority");
}

std::string NSOperation::name() const {
    std::lock_guard lk(opMutex_);
    return name_;
}

void NSOperation::setName(const std::string& n) {
    std::lock_guard lk(opMutex_);
    name_ = n;
}

void NSOperation::observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object,
                                                              const Value& change, void* context) {
    if (context == &kSelfContext) {
        if (keyPath != "isFinished" || !isFinished()) return;
        std::function<void()> completion;
        {
            std::lock_guard lk(opMutex_);
            ++finishNotices_;
            finishedCv_.notify_all();
            if (completionRan_) return;
            completionRan_ = true;
            // Released after running: the block often captures this operation.
            completion = std::move(completion_);
        }
        if (completion) completion();
        return;
    }
    if (context == &kDependencyContext) {
        willChangeValueForKey("isReady");
        didChangeValueForKey("isReady");
        return;
    }
    NSObject::observeValueForKeyPathOfObjectChangeContext(keyPath, object, change, context);
}

// ---------------------------------------------------------------------------
// NSBlockOperation

std::shared_ptr<NSBlockOperation> NSBlockOperation::blockOperationWithBlock(std::function<void()> block) {
    auto op = make<NSBlockOperation>();
    op->addExecutionBlock(std::move(block));
    return op;
}

void NSBlockOperation::addExecutionBlock(std::function<void()> block) {
    if (!block) return;
    std::lock_guard lk(blocksMutex_);
    blocks_.push_back(std::move(block));
}

std::vector<std::function<void()>> NSBlockOperation::executionBlocks() const {
    std::lock_guard lk(blocksMutex_);
    return blocks_;
}

void NSBlockOperation::main() {
    for (auto& block : executionBlocks()) block();
}

// ---------------------------------------------------------------------------
// NSOperationQueue

std::shared_ptr<NSOperationQueue> NSOperationQueue::mainQueue() {
    static auto* main = [] {
        auto q = make<NSOperationQueue>();
        q->isMain_ = true;
        q->maxConcurrent_ = 1;
        q->name_ = "NSOperationQueue Main Queue";
        return new std::shared_ptr<NSOperationQueue>(q);
    }();
    return *main;
}

std::shared_ptr<NSOperationQueue> NSOperationQueue::currentQueue() {
    if (tCurrentQueue) return std::static_pointer_cast<NSOperationQueue>(tCurrentQueue->shared_from_this());
    return nullptr;
}

void NSOperationQueue::addOperation(const std::shared_ptr<NSOperation>& op) {
    if (!op) return;
    if (op->isExecuting() || op->isFinished()) {
        LogWrite("*** -[NSOperationQueue addOperation:]: operation is executing or finished and cannot be enqueued");
        return;
    }
    auto isQueued = [&] { return seqOf_.count(op.get()) > 0; };
    {
        std::lock_guard lk(mutex_);
        if (isQueued()) return;
    }
    // The queue watches the operation before the operation can be seen in
    // the queue: once it is there, another thread's pump may start it, and a
    // finish announced before the queue watched it would be missed, leaving
    // its slot taken for ever (a serial queue would then stop).
    watchQueuedOperation(*op, this);
    bool duplicate;
    {
        std::lock_guard lk(mutex_);
        duplicate = isQueued();  // added by another thread meanwhile
        if (!duplicate) {
            // Read under the queue's lock, so a change races only with the
            // notice that re-orders it.
            const long priority = op->queuePriority();
            seqOf_[op.get()] = seq_;
            slots_.emplace(seq_, Slot{op, priority});
            waiting_.insert({-priority, seq_});
            ++seq_;
        }
    }
    if (duplicate) {
        unwatchQueuedOperation(*op, this);
        return;
    }
    // Finished elsewhere before its slot existed: its notice found no slot.
    if (op->isFinished()) finished(op.get());
    else pump();
}

bool NSOperationQueue::runHereIfIdle(const std::function<void()>& block) {
    if (!block) return false;
    {
        std::lock_guard lk(mutex_);
        if (isMain_ || suspended_ || maxConcurrent_ != 1 || running_ > 0 || !waiting_.empty()) return false;
        ++running_;
    }
    {
        CurrentQueueScope scope(this);
        block();
    }
    {
        std::lock_guard lk(mutex_);
        if (--running_ == 0 && slots_.empty()) emptyCv_.notify_all();
    }
    pump();
    return true;
}

void NSOperationQueue::addOperationWithBlock(std::function<void()> block) {
    addOperation(NSBlockOperation::blockOperationWithBlock(std::move(block)));
}

void NSOperationQueue::addOperationsWaitUntilFinished(const std::vector<std::shared_ptr<NSOperation>>& ops, bool wait) {
    for (auto& op : ops) addOperation(op);
    if (wait)
        for (auto& op : ops)
            if (op) op->waitUntilFinished();
}

void NSOperationQueue::cancelAllOperations() {
    for (auto& op : operations()) op->cancel();
}

void NSOperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lk(mutex_);
    emptyCv_.wait(lk, [&] { return slots_.empty() && running_ == 0; });
}

std::vector<std::shared_ptr<NSOperation>> NSOperationQueue::operations() const {
    std::lock_guard lk(mutex_);
    std::vector<std::shared_ptr<NSOperation>> ops;
    for (auto& [seq, s] : slots_) ops.push_back(s.op);
    return ops;
}

size_t NSOperationQueue::operationCount() const {
    std::lock_guard lk(mutex_);
    return slots_.size();
}

long NSOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lk(mutex_);
    return maxConcurrent_;
}

void NSOperationQueue::setMaxConcurrentOperationCount(long n) {
    {
        std::lock_guard lk(mutex_);
        if (isMain_) return;
        maxConcurrent_ = n;
    }
    pump();
}

bool NSOperationQueue::isSuspended() const {
    std::lock_guard lk(mutex_);
    return suspended_;
}

void NSOperationQueue::setSuspended(bool s) {
    {
        std::lock_guard lk(mutex_);
        suspended_ = s;
    }
    pump();
}

std::string NSOperationQueue::name() const {
    std::lock_guard lk(mutex_);
    return name_;
}

void NSOperationQueue::setName(const std::string& n) {
    std::lock_guard lk(mutex_);
    name_ = n;
}

// Operations are asked about readiness and priority without the queue's lock
// held: subclasses answer under locks of their own, which may be held while
// they announce changes to this queue. Every change that can let an operation
// start (an addition, a finish, a readiness notice, resuming, a larger width)
// is followed by a pump whose look at the slots comes after the change, so a
// pump that finds nothing to do never hides work from a later one.
void NSOperationQueue::pump() {
    constexpr size_t kBatch = 16;
    auto full = [&] { return suspended_ || (maxConcurrent_ >= 0 && running_ >= maxConcurrent_); };
    std::vector<std::shared_ptr<NSOperation>> toStart;
    // Walks the waiting work in start order, a batch at a time, asking each
    // operation whether it is ready until the free places are taken: a long
    // backlog costs nothing while the queue is full.
    WaitKey from{std::numeric_limits<long>::min(), 0};
    for (bool more = true; more;) {
        std::vector<std::pair<WaitKey, std::shared_ptr<NSOperation>>> batch;
        {
            std::lock_guard lk(mutex_);
            if (full()) break;
            for (auto it = waiting_.lower_bound(from); it != waiting_.end() && batch.size() < kBatch; ++it)
                batch.emplace_back(*it, slots_.at(it->second).op);
        }
        more = batch.size() == kBatch;
        if (batch.empty()) break;
        from = {batch.back().first.first, batch.back().first.second + 1};
        for (auto& [key, op] : batch) {
            if (!op->isReady()) continue;
            std::lock_guard lk(mutex_);
            if (full()) {
                more = false;
                break;
            }
            auto it = waiting_.find(key);
            if (it == waiting_.end()) continue;  // started, finished or re-ordered meanwhile
            waiting_.erase(it);
            slots_.at(key.second).started = true;
            ++running_;
            toStart.push_back(op);
        }
    }
    if (toStart.empty()) return;
    auto self = std::static_pointer_cast<NSOperationQueue>(shared_from_this());
    const auto queue =
        isMain_ ? dispatch_get_main_queue() : dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    for (auto& op : toStart) {
        dispatch_async(queue, [self, op] {
            CurrentQueueScope scope(self.get());
            op->start();
        });
    }
}

void NSOperationQueue::finished(NSObject* object) {
    auto* finishedOp = dynamic_cast<NSOperation*>(object);
    if (!finishedOp || !finishedOp->isFinished()) return;
    std::shared_ptr<NSOperation> op;
    {
        std::lock_guard lk(mutex_);
        auto seq = seqOf_.find(finishedOp);
        if (seq == seqOf_.end()) return;
        auto it = slots_.find(seq->second);
        seqOf_.erase(seq);
        if (it == slots_.end()) return;
        op = it->second.op;
        if (it->second.started) --running_;
        else waiting_.erase({-it->second.priority, it->first});
        slots_.erase(it);
        if (slots_.empty()) emptyCv_.notify_all();
    }
    unwatchQueuedOperation(*op, this);
    pump();
}

void NSOperationQueue::priorityChanged(NSObject* object) {
    {
        std::lock_guard lk(mutex_);
        auto seq = seqOf_.find(dynamic_cast<const NSOperation*>(object));
        if (seq == seqOf_.end()) return;
        auto& slot = slots_.at(seq->second);
        if (slot.started) return;
        waiting_.erase({-slot.priority, seq->second});
        slot.priority = slot.op->queuePriority();
        waiting_.insert({-slot.priority, seq->second});
    }
    pump();
}

void NSOperationQueue::observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object,
                                                                   const Value& change, void* context) {
    if (context != &kQueueContext) {
        NSObject::observeValueForKeyPathOfObjectChangeContext(keyPath, object, change, context);
        return;
    }
    if (keyPath == "isFinished") finished(object);
    else if (keyPath == "queuePriority") priorityChanged(object);
    else pump();
}
