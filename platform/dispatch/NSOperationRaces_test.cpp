// Operation queues under contention: many threads adding work, asynchronous
// operations finishing on other threads, dependencies finishing while their
// dependants are being added. Every operation must run exactly once and every
// completion block must run; a lost hand-over shows up as a queue that stops
// starting work, caught by a real-time guard instead of a hang.
#include "platform/dispatch/NSOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kGuard = std::chrono::seconds(20);  // generous: sanitizer builds are slow

// Counts runs and completions per operation index, and lets a thread wait
// for the last completion with a real-time guard.
class Ledger {
public:
    explicit Ledger(size_t n) : runs_(n), completions_(n) {}

    void ran(size_t i) { ++runs_[i]; }
    void completed(size_t i) {
        ++completions_[i];
        std::lock_guard lk(m_);
        if (++completed_ == completions_.size()) cv_.notify_all();
    }
    bool allCompleted() {
        std::lock_guard lk(m_);
        return completed_ >= completions_.size();
    }
    // The benchmark-thread shape: a plain thread blocked on a condition.
    bool waitAll() {
        std::unique_lock lk(m_);
        return cv_.wait_for(lk, kGuard, [&] { return completed_ >= completions_.size(); });
    }
    // Indexes whose run or completion count is not exactly one.
    std::string faults() const {
        std::string out;
        int shown = 0;
        for (size_t i = 0; i < runs_.size() && shown < 10; ++i) {
            if (runs_[i] == 1 && completions_[i] == 1) continue;
            out += " #" + std::to_string(i) + " runs=" + std::to_string(runs_[i].load()) +
                   " completions=" + std::to_string(completions_[i].load());
            ++shown;
        }
        return out;
    }
    size_t size() const { return runs_.size(); }

private:
    std::vector<std::atomic<int>> runs_, completions_;
    std::mutex m_;
    std::condition_variable cv_;
    size_t completed_ = 0;
};

// Tracks how many operations of one queue run at once.
struct Width {
    std::atomic<int> now{0}, peak{0};
    void enter() {
        int n = ++now;
        int p = peak;
        while (n > p && !peak.compare_exchange_weak(p, n)) {
        }
    }
    void leave() { --now; }
};

// Whether the queue lets go of all its operations before the guard; a queue
// that missed a finish keeps a slot for ever.
bool drains(NSOperationQueue& queue) {
    const auto end = Steady::now() + kGuard;
    while (queue.operationCount() > 0) {
        if (Steady::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

std::shared_ptr<NSBlockOperation> countedOperation(Ledger& ledger, size_t i, Width* width = nullptr) {
    auto op = NSBlockOperation::blockOperationWithBlock([&ledger, i, width] {
        if (width) width->enter();
        ledger.ran(i);
        if (width) width->leave();
    });
    op->setCompletionBlock([&ledger, i] { ledger.completed(i); });
    return op;
}

// Runs `body(t)` on `n` threads released together, and joins them.
template <class Body>
void onThreads(int n, Body body) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            body(t);
        });
    go = true;
    for (auto& th : threads) th.join();
}

// An asynchronous operation whose work ends on a thread of its own, which
// announces the end (the shape of network and request operations).
class HandOffOperation : public NSOperation {
public:
    HandOffOperation(Ledger& ledger, size_t index) : ledger_(ledger), index_(index) {}
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return executing_; }
    bool isFinished() const override { return finished_; }
    void start() override {
        if (started_.exchange(true)) return;
        willChangeValueForKey("isExecuting");
        executing_ = true;
        didChangeValueForKey("isExecuting");
        auto self = std::static_pointer_cast<HandOffOperation>(shared_from_this());
        std::thread([self] {
            self->ledger_.ran(self->index_);
            self->willChangeValueForKey("isFinished");
            self->willChangeValueForKey("isExecuting");
            self->executing_ = false;
            self->finished_ = true;
            self->didChangeValueForKey("isExecuting");
            self->didChangeValueForKey("isFinished");
        }).detach();
    }

private:
    Ledger& ledger_;
    size_t index_;
    std::atomic<bool> started_{false}, executing_{false}, finished_{false};
};

struct QueueShape {
    const char* name;
    long maxConcurrent;
};
constexpr QueueShape kShapes[] = {{"serial", 1}, {"width 3", 3}, {"unbounded", -1}};

TEST(OperationQueueRaces, EveryOperationAddedByManyThreadsRunsOnceAndCompletes) {
    constexpr int kProducers = 6;
    constexpr int kPerProducer = 400;
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        auto queue = NSOperationQueue::create();
        queue->setMaxConcurrentOperationCount(shape.maxConcurrent);
        Ledger ledger(kProducers * kPerProducer);
        Width width;
        onThreads(kProducers, [&](int t) {
            for (int k = 0; k < kPerProducer; ++k) {
                const size_t i = static_cast<size_t>(t) * kPerProducer + k;
                if (k % 2) {
                    queue->addOperation(countedOperation(ledger, i, &width));
                } else {
                    queue->addOperationWithBlock([&ledger, &width, i] {
                        width.enter();
                        ledger.ran(i);
                        width.leave();
                        ledger.completed(i);
                    });
                }
            }
        });
        ASSERT_TRUE(ledger.waitAll()) << "lost:" << ledger.faults() << " left in queue " << queue->operationCount();
        ASSERT_TRUE(drains(*queue)) << queue->operationCount() << " finished operations still held";
        EXPECT_EQ(ledger.faults(), "");
        if (shape.maxConcurrent > 0) {
            EXPECT_LE(width.peak, shape.maxConcurrent);
        }
    }
}

TEST(OperationQueueRaces, AsynchronousOperationsFinishingOnOtherThreadsFreeTheirSlot) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 150;
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        auto queue = NSOperationQueue::create();
        queue->setMaxConcurrentOperationCount(shape.maxConcurrent);
        Ledger ledger(kProducers * kPerProducer);
        onThreads(kProducers, [&](int t) {
            for (int k = 0; k < kPerProducer; ++k) {
                const size_t i = static_cast<size_t>(t) * kPerProducer + k;
                auto op = make<HandOffOperation>(ledger, i);
                op->setCompletionBlock([&ledger, i] { ledger.completed(i); });
                queue->addOperation(op);
            }
        });
        ASSERT_TRUE(ledger.waitAll()) << "lost:" << ledger.faults() << " left in queue " << queue->operationCount();
        ASSERT_TRUE(drains(*queue)) << queue->operationCount() << " finished operations still held";
        EXPECT_EQ(ledger.faults(), "");
    }
}

// Dependants are added while what they depend on is finishing on another
// queue; each chain must still run in order.
TEST(OperationQueueRaces, DependantsAddedWhileTheirDependenciesFinishRunInOrder) {
    constexpr int kChains = 300;
    auto upstream = NSOperationQueue::create();
    auto downstream = NSOperationQueue::create();
    downstream->setMaxConcurrentOperationCount(1);
    Ledger ledger(2 * kChains);
    std::vector<std::atomic<int>> order(kChains);  // 1 after the first link, 2 after the second in order
    onThreads(2, [&](int t) {
        for (int c = t; c < kChains; c += 2) {
            auto first = NSBlockOperation::blockOperationWithBlock([&, c] {
                ledger.ran(2 * c);
                int expected = 0;
                order[c].compare_exchange_strong(expected, 1);
            });
            first->setCompletionBlock([&ledger, c] { ledger.completed(2 * c); });
            auto second = NSBlockOperation::blockOperationWithBlock([&, c] {
                ledger.ran(2 * c + 1);
                int expected = 1;
                order[c].compare_exchange_strong(expected, 2);
            });
            second->setCompletionBlock([&ledger, c] { ledger.completed(2 * c + 1); });
            upstream->addOperation(first);
            second->addDependency(first);  // may land before, during or after `first` finishes
            downstream->addOperation(second);
        }
    });
    ASSERT_TRUE(ledger.waitAll()) << "lost:" << ledger.faults();
    EXPECT_EQ(ledger.faults(), "");
    for (int c = 0; c < kChains; ++c) EXPECT_EQ(order[c], 2) << "chain " << c << " ran out of order";
}

// Threads wait for the whole queue while others keep adding to it. The
// waiters run detached, sharing state they own, so that a queue that never
// empties fails the test at the guard instead of hanging it.
TEST(OperationQueueRaces, WaitingForAllWhileOthersAddReturnsOnlyWhenEmpty) {
    constexpr int kRounds = 200;
    struct Shared {
        std::shared_ptr<NSOperationQueue> queue = NSOperationQueue::create();
        Ledger ledger{2 * kRounds};
        std::atomic<int> sawUnfinished{0};
        std::mutex m;
        std::condition_variable cv;
        int done = 0;
    };
    auto shared = std::make_shared<Shared>();
    shared->queue->setMaxConcurrentOperationCount(2);
    for (int t = 0; t < 2; ++t)
        std::thread([shared, t] {
            for (int r = 0; r < kRounds; ++r) {
                auto op = countedOperation(shared->ledger, 2 * static_cast<size_t>(r) + t);
                shared->queue->addOperation(op);
                shared->queue->waitUntilAllOperationsAreFinished();
                if (!op->isFinished()) ++shared->sawUnfinished;
            }
            std::lock_guard lk(shared->m);
            ++shared->done;
            shared->cv.notify_all();
        }).detach();
    {
        std::unique_lock lk(shared->m);
        ASSERT_TRUE(shared->cv.wait_for(lk, kGuard, [&] { return shared->done == 2; }))
            << "a wait for all never returned; left in queue " << shared->queue->operationCount();
    }
    EXPECT_TRUE(shared->ledger.waitAll()) << "lost:" << shared->ledger.faults();
    EXPECT_EQ(shared->sawUnfinished, 0);
    EXPECT_EQ(shared->ledger.faults(), "");
}

// Suspending and resuming while others add never strands work.
TEST(OperationQueueRaces, SuspendAndResumeWhileAddingStrandsNothing) {
    constexpr int kPerProducer = 300;
    auto queue = NSOperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    Ledger ledger(2 * kPerProducer);
    onThreads(3, [&](int t) {
        if (t == 2) {
            for (int k = 0; k < 200; ++k) queue->setSuspended(k % 2 == 0);
            queue->setSuspended(false);
            return;
        }
        for (int k = 0; k < kPerProducer; ++k)
            queue->addOperation(countedOperation(ledger, static_cast<size_t>(t) * kPerProducer + k));
    });
    ASSERT_TRUE(ledger.waitAll()) << "lost:" << ledger.faults() << " left in queue " << queue->operationCount();
    EXPECT_EQ(ledger.faults(), "");
}

// The main operation queue fed from other threads while the main thread
// runs its run loop until everything completed.
TEST(OperationQueueRaces, MainQueueFedFromOtherThreadsCompletesEverything) {
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 300;
    Ledger ledger(kProducers * kPerProducer);
    std::atomic<int> offMain{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t)
        producers.emplace_back([&, t] {
            for (int k = 0; k < kPerProducer; ++k) {
                const size_t i = static_cast<size_t>(t) * kPerProducer + k;
                auto op = NSBlockOperation::blockOperationWithBlock([&, i] {
                    if (!NSThread::isMainThread()) ++offMain;
                    ledger.ran(i);
                });
                op->setCompletionBlock([&ledger, i] { ledger.completed(i); });
                NSOperationQueue::mainQueue()->addOperation(op);
            }
        });
    const bool done = runUntil([&] { return ledger.allCompleted(); }, 20.0);
    for (auto& p : producers) p.join();
    ASSERT_TRUE(done) << "lost:" << ledger.faults() << " left in queue "
                      << NSOperationQueue::mainQueue()->operationCount();
    EXPECT_EQ(ledger.faults(), "");
    EXPECT_EQ(offMain, 0);
    EXPECT_TRUE(runUntil([] { return NSOperationQueue::mainQueue()->operationCount() == 0; }));
}

}  // namespace
