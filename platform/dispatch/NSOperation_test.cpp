/*
 * Tests operations and operation queues with GoogleTest: which state changes are announced and in
 * what order, when completion blocks run, and how dependencies, concurrency limits, suspension and
 * priorities decide what starts. Recorder turns KVO notices into strings that a test compares as a
 * list, while ManualOperation lets the test thread choose the moment an operation finishes. Blocks
 * capture test locals by reference, so the tests wait for the queue before reading results or
 * leaving scope. Where an order is expected from one queue, its concurrency is limited to one.
 */
#include "platform/dispatch/NSOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"

namespace {

// Records every KVO notice it gets as "key=value".
class Recorder : public NSObject {
public:
    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value&,
                                                     void*) override {
        auto* op = dynamic_cast<NSOperation*>(object);
        // The value is read from the operation during the notice, not taken from the change
        // argument, so the list shows what an observer would see at that moment. A key other than
        // the first two is read as isCancelled, which fits the three keys that watch registers.
        bool v = keyPath == "isExecuting"  ? op->isExecuting()
                 : keyPath == "isFinished" ? op->isFinished()
                                           : op->isCancelled();
        std::lock_guard lk(m);
        notices.push_back(keyPath + "=" + (v ? "1" : "0"));
    }
    // Returns a copy made under the lock, because notices may arrive on a queue's thread while the
    // test reads.
    std::vector<std::string> get() {
        std::lock_guard lk(m);
        return notices;
    }
    void watch(const std::shared_ptr<NSOperation>& op) {
        for (auto* key : {"isExecuting", "isFinished", "isCancelled"})
            op->addObserverForKeyPathOptionsContext(this, key, NSKeyValueObservingOptionNew, nullptr);
    }

private:
    std::mutex m;
    std::vector<std::string> notices;
};

// An asynchronous operation that finishes when told to, announcing its state
// by hand; `announceFinish` false models a subclass that forgets to.
class ManualOperation : public NSOperation {
public:
    explicit ManualOperation(bool announceFinish = true) : announce_(announceFinish) {}
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return executing_; }
    bool isFinished() const override { return finished_; }
    // Returns with the operation still executing; finish() ends it later, from whichever thread
    // calls it.
    void start() override {
        willChangeValueForKey("isExecuting");
        executing_ = true;
        didChangeValueForKey("isExecuting");
        // Set last, so a test that sees `started` knows the isExecuting notice has already gone
        // out.
        started = true;
    }
    void finish() {
        if (announce_) willChangeValueForKey("isFinished");
        if (announce_) willChangeValueForKey("isExecuting");
        // Both flags change before either didChange call, so an observer told about isExecuting
        // already finds isFinished true. The will and did calls nest, with isFinished outermost.
        executing_ = false;
        finished_ = true;
        if (announce_) didChangeValueForKey("isExecuting");
        if (announce_) didChangeValueForKey("isFinished");
    }
    std::atomic<bool> started{false};

private:
    bool announce_;
    std::atomic<bool> executing_{false}, finished_{false};
};

TEST(Operation, PlainOperationAnnouncesExecutingThenFinished) {
    auto op = NSBlockOperation::blockOperationWithBlock([] {});
    auto rec = make<Recorder>();
    rec->watch(op);
    // A plain bool is enough here: start() is called directly, without a queue, and the completion
    // block is expected to have run by the time it returns.
    bool completed = false;
    op->setCompletionBlock([&] { completed = true; });
    op->start();
    EXPECT_EQ(rec->get(), (std::vector<std::string>{"isExecuting=1", "isExecuting=0", "isFinished=1"}));
    EXPECT_TRUE(completed);
}

TEST(Operation, CancelledBeforeStartFinishesWithoutRunning) {
    bool ran = false;
    auto op = NSBlockOperation::blockOperationWithBlock([&] { ran = true; });
    auto rec = make<Recorder>();
    rec->watch(op);
    op->cancel();
    // Cancelling does not make the operation unready, so the queue can still pick it up and move
    // it to finished.
    EXPECT_TRUE(op->isReady());
    auto queue = NSOperationQueue::create();
    queue->addOperation(op);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(op->isFinished());
    // No isExecuting notice is expected, because the block was skipped.
    EXPECT_EQ(rec->get(), (std::vector<std::string>{"isCancelled=1", "isFinished=1"}));
}

TEST(OperationQueue, AsynchronousOperationCompletesOnlyWhenItAnnouncesFinished) {
    auto queue = NSOperationQueue::create();
    auto good = make<ManualOperation>();
    auto silent = make<ManualOperation>(/*announceFinish=*/false);
    std::atomic<bool> goodCompleted{false};
    good->setCompletionBlock([&] { goodCompleted = true; });
    queue->addOperation(good);
    queue->addOperation(silent);
    // Both must have started before the count is checked and before finish() is called, or start()
    // could set executing_ again after the finish.
    ASSERT_TRUE(runUntil([&] { return good->started && silent->started; }));
    EXPECT_EQ(queue->operationCount(), 2u);
    good->finish();
    silent->finish();
    // Checked without waiting: the isFinished notice sent inside finish() must itself lead to the
    // completion block.
    EXPECT_TRUE(goodCompleted);
    EXPECT_EQ(queue->operations(), (std::vector<std::shared_ptr<NSOperation>>{silent}))
        << "an operation that never announces isFinished stays in its queue";
}

TEST(OperationQueue, DependenciesOrderWorkAcrossQueues) {
    auto a = NSOperationQueue::create();
    auto b = NSOperationQueue::create();
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const char* s) {
        std::lock_guard lk(m);
        order.push_back(s);
    };
    auto first = make<ManualOperation>();
    auto second = NSBlockOperation::blockOperationWithBlock([&] { note("second"); });
    auto third = NSBlockOperation::blockOperationWithBlock([&] { note("third"); });
    second->addDependency(first);
    third->addDependency(second);
    EXPECT_FALSE(second->isReady());
    // Added in reverse order of the chain, and over two queues, so neither insertion order nor a
    // single queue's order can produce the expected result by chance.
    b->addOperation(third);
    a->addOperation(second);
    a->addOperation(first);
    ASSERT_TRUE(runUntil([&] { return first->started.load(); }));
    // The predicate stays false, so this uses up its whole time limit and gives a wrongly released
    // operation a chance to run.
    runUntil([] { return false; }, 0.02);
    EXPECT_TRUE(order.empty());
    // Noted before finish(), since finishing may release `second` on another thread at once.
    note("first");
    first->finish();
    a->waitUntilAllOperationsAreFinished();
    b->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(OperationQueue, MaxConcurrencyIsNeverExceeded) {
    // A limit of 1 checks strictly serial work; 3 with 24 operations leaves plenty waiting while
    // the slots are full.
    const struct {
        long max;
        int ops;
    } cases[] = {{1, 12}, {3, 24}};
    for (auto& c : cases) {
        auto queue = NSOperationQueue::create();
        queue->setMaxConcurrentOperationCount(c.max);
        std::atomic<int> running{0}, peak{0}, done{0};
        for (int i = 0; i < c.ops; ++i) {
            queue->addOperationWithBlock([&] {
                int now = ++running;
                int p = peak;
                // Raises `peak` to `now` without losing a higher value from another thread. With
                // now 3 and p 2 it tries to store 3; if another thread got there first, the failed
                // exchange reloads p as 3 and the loop ends.
                while (now > p && !peak.compare_exchange_weak(p, now)) {
                }
                // Gives other operations a chance to overlap while this one still counts as
                // running.
                std::this_thread::yield();
                --running;
                ++done;
            });
        }
        queue->waitUntilAllOperationsAreFinished();
        EXPECT_EQ(done, c.ops);
        // An upper bound, not equality: the scheduler need not fill every slot.
        EXPECT_LE(peak, c.max);
        EXPECT_EQ(queue->operationCount(), 0u);
    }
}

TEST(OperationQueue, SuspendedQueueStartsNothingAndPriorityOrdersWaitingWork) {
    auto queue = NSOperationQueue::create();
    // One at a time, so the start order is also the order of the entries and the vector needs no
    // lock.
    queue->setMaxConcurrentOperationCount(1);
    queue->setSuspended(true);
    std::vector<std::string> order;
    auto low = NSBlockOperation::blockOperationWithBlock([&] { order.push_back("low"); });
    auto high = NSBlockOperation::blockOperationWithBlock([&] { order.push_back("high"); });
    low->setQueuePriority(NSOperationQueuePriorityLow);
    high->setQueuePriority(NSOperationQueuePriorityVeryHigh);
    // The low one goes in first, so insertion order alone would give the wrong result.
    queue->addOperation(low);
    queue->addOperation(high);
    runUntil([] { return false; }, 0.02);
    EXPECT_TRUE(order.empty());
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"high", "low"}));
}

TEST(OperationQueue, PriorityChangedWhileWaitingReordersTheWaitingWork) {
    auto queue = NSOperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    queue->setSuspended(true);
    std::vector<std::string> order;
    std::vector<std::shared_ptr<NSOperation>> ops;
    for (const char* name : {"a", "b", "c"}) {
        // `name` is captured by value because the loop variable changes; it points to a string
        // literal, so it stays valid.
        ops.push_back(NSBlockOperation::blockOperationWithBlock([&order, name] { order.push_back(name); }));
        queue->addOperation(ops.back());
    }
    // Changed after the operations were added: c becomes high, b keeps its default and a becomes
    // low, which exactly reverses the insertion order.
    ops[2]->setQueuePriority(NSOperationQueuePriorityHigh);
    ops[0]->setQueuePriority(NSOperationQueuePriorityLow);
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a"}));
}

TEST(OperationQueue, MainQueueRunsOnMainAndCurrentQueueIsKnown) {
    bool onMain = false;
    std::shared_ptr<NSOperationQueue> current;
    NSOperationQueue::mainQueue()->addOperationWithBlock([&] {
        onMain = NSThread::isMainThread();
        current = NSOperationQueue::currentQueue();
    });
    // Waits for the queue to be empty, not just for the block to run, so both captured results are
    // set by then.
    ASSERT_TRUE(runUntil([&] { return NSOperationQueue::mainQueue()->operationCount() == 0; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(current, NSOperationQueue::mainQueue());
    // Outside an operation there is no current queue.
    EXPECT_EQ(NSOperationQueue::currentQueue(), nullptr);
}

TEST(OperationQueue, AddOperationsAndWaitAndRefuseFinishedOnes) {
    auto queue = NSOperationQueue::create();
    std::atomic<int> ran{0};
    std::vector<std::shared_ptr<NSOperation>> ops;
    for (int i = 0; i < 5; ++i) ops.push_back(NSBlockOperation::blockOperationWithBlock([&] { ++ran; }));
    queue->addOperationsWaitUntilFinished(ops, true);
    EXPECT_EQ(ran, 5);
    // The queue lets go of finished work just after it finishes, on the
    // finishing thread, so the count can lag the wait by a moment.
    queue->waitUntilAllOperationsAreFinished();
    // An assertion, because the refusal below proves something only if the count starts at zero.
    ASSERT_EQ(queue->operationCount(), 0u);
    queue->addOperation(ops[0]);  // finished: refused
    EXPECT_EQ(queue->operationCount(), 0u);
}

}  // namespace
