/*
 * Runs blocks on queues, after delays, in groups and from timer sources, on top of one shared
 * thread pool and the main run loop. A submitted block goes straight to the pool (global queues),
 * waits in the queue's item list until pump may start it (serial and concurrent), or waits for the
 * main run loop to drain it (main). Delayed blocks and timer firings wait in the timer service,
 * which passes them on to their queue when due. Queues, groups, semaphores and sources have a
 * mutex each, and a thread-local stack records which queues' blocks a thread is inside.
 */
#include "platform/dispatch/Dispatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/ProcessExit.h"
#include "platform/dispatch/SignalStack.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

struct DispatchQueueAttr {
    bool concurrent;
    // An index as priorityIndex returns it, not a QOS class or a DISPATCH_QUEUE_PRIORITY value.
    int priority;
};
struct DispatchSourceType {
    int kind;
};

const DispatchQueueAttr gDispatchConcurrentAttr{true, 0};
const DispatchSourceType gDispatchSourceTypeTimer{1};

namespace {

constexpr int kPriorities = 4;  // 0 high .. 3 background

// Takes priorities and QOS classes alike, since callers pass either as a long. A value that
// matches none of those listed gets 1, the default list.
int priorityIndex(long priority) {
    if (priority == DISPATCH_QUEUE_PRIORITY_HIGH || priority == (long)QOS_CLASS_USER_INTERACTIVE ||
        priority == (long)QOS_CLASS_USER_INITIATED)
        return 0;
    if (priority == DISPATCH_QUEUE_PRIORITY_LOW || priority == (long)QOS_CLASS_UTILITY) return 2;
    if (priority == DISPATCH_QUEUE_PRIORITY_BACKGROUND || priority == (long)QOS_CLASS_BACKGROUND) return 3;
    return 1;
}

// The shared pool: jobs by priority on a base of one thread per processor.
// When jobs wait while no job has started for a short while (every thread is
// blocked, typically waiting for work queued behind it), a watchdog adds a
// thread, up to a cap; threads above the base leave after a while idle.
//
// Idle threads wait on their own condition, and a new job wakes the one that
// went idle last: its processor is the likeliest to be awake still, and a
// wake-up of a processor that has gone to sleep costs far more than the job.
//
// At exit the pool closes as the exit begins (ProcessExit): from then on no
// thread takes a job (jobs submitted later are kept, never run), and the jobs
// already running are work the exit waits for, a bounded time.
class Pool {
public:
    static Pool& shared() {
        static Pool* pool = [] {
            static NeverDestroyed<Pool> p;  // threads outlive statics
            return &*p;
        }();
        return *pool;
    }

    // Wakes after unlocking: a thread woken under the lock would at once
    // block on it again, one more sleep and wake-up per job.
    void submit(int priority, std::function<void()> job) {
        std::shared_ptr<Idler> told;
        {
            std::lock_guard lk(m_);
            jobs_[priority].push_back(std::move(job));
            ++pending_;
            if (closed_) return;
            if (!idle_.empty()) {
                told = std::move(idle_.back());
                idle_.pop_back();
                // Set under m_ before the notify, so the wait's predicate sees it whenever the
                // thread gets to look. The entry leaves idle_ in the same step, so the next submit
                // picks another thread.
                told->told = true;
            } else if (threads_ < base_) {
                // Below the base there is no need to wait for a stall. The new thread finds the
                // job once it gets m_.
                spawn();
                return;
            }
        }
        // With nobody idle and the base full, the watchdog is told instead; it adds a thread only
        // if no job starts within kStallTime.
        if (told) told->cv.notify_one();
        else watchCv_.notify_one();
    }

    // The exit's closing step: no job starts from now on.
    void close() {
        std::lock_guard lk(m_);
        closed_ = true;
    }

private:
    static constexpr int kMaxThreads = 64;
    static constexpr auto kStallTime = std::chrono::milliseconds(5);
    static constexpr auto kIdleTime = std::chrono::seconds(10);  // then threads above the base leave

    // An idle thread; `told` is set (under m_) when a job is meant for it.
    // Shared, so that a waker notifying after unlocking never outlives it.
    struct Idler {
        std::condition_variable cv;
        bool told = false;
    };

    friend class NeverDestroyed<Pool>;

    // At least four threads, also where hardware_concurrency returns 0 because it cannot tell.
    Pool() : base_(std::max(4, static_cast<int>(std::thread::hardware_concurrency()))) {
        ProcessExit::addClosingStep([this] { close(); });
        std::thread([this] { watch(); }).detach();
    }

    // Called with m_ held.
    void spawn() {
        // Counted here and not in the new thread, so that the next submit already sees it and does
        // not spawn past the base.
        ++threads_;
        std::thread([this] { work(); }).detach();
    }

    // A closed pool's threads stay here until the process ends.
    [[noreturn]] void park(std::unique_lock<std::mutex>& lk) {
        // The wait gives up m_, so a parked thread does not block submit or close.
        for (;;) parkCv_.wait(lk);
    }

    // Samples started_, sits out the stall time, then compares: jobs pending and none started
    // means the running threads are stuck. With a base of 4, four blocked jobs and a fifth
    // waiting, a fifth thread comes about 5 ms after the watchdog wakes.
    void watch() {
        pthread_setname_np(pthread_self(), "dispatch-watch");
        std::unique_lock lk(m_);
        for (;;) {
            watchCv_.wait(lk, [&] { return pending_ > 0; });
            const uint64_t before = started_;
            // The full stall time, whatever submissions notify meanwhile:
            // cut short, a busy moment would look like a stall.
            const auto until = std::chrono::steady_clock::now() + kStallTime;
            while (watchCv_.wait_until(lk, until) == std::cv_status::no_timeout) {
            }
            if (closed_) park(lk);
            // A single start within the window shows that the pool still moves; the next round
            // takes a fresh sample.
            if (pending_ == 0 || started_ != before) continue;
            if (!idle_.empty()) {
                // Idle threads while jobs wait: should not happen, but a
                // wake-up too many costs nothing. Wake them all.
                for (auto& w : idle_) {
                    w->told = true;
                    w->cv.notify_one();
                }
                // A told thread does not take itself off the list, so the waker has to.
                idle_.clear();
            } else if (threads_ < kMaxThreads) {
                // One thread a round, so a pool stuck on many blocked jobs grows step by step,
                // about 5 ms apart.
                spawn();
            }
        }
    }

    // Takes the next job by priority; none once the pool is closed.
    std::function<void()> take() {
        if (closed_) return nullptr;
        // Called with m_ held. A list gets its turn only when those before it are empty; within a
        // list, jobs leave in the order they came.
        for (auto& q : jobs_) {
            if (!q.empty()) {
                auto job = std::move(q.front());
                q.pop_front();
                return job;
            }
        }
        return nullptr;
    }

    // The life of a pool thread: take a job under m_, run it with m_ free, go idle when there is
    // none. The only way out is an idle time-out above the base.
    void work() {
        // Named, or it would carry on the name of whichever thread spawned it.
        pthread_setname_np(pthread_self(), "dispatch-pool");
        SignalStack::ensureForThisThread();
        ProcessExit::watchThisThread();
        auto self = std::make_shared<Idler>();
        std::unique_lock lk(m_);
        for (;;) {
            if (closed_) park(lk);
            if (std::function<void()> job = take()) {
                // Both counters change under the same hold of m_ that took the job, so the
                // watchdog cannot see it gone from the list but not yet started.
                --pending_;
                ++started_;
                lk.unlock();
                {
                    ProcessExit::Work work;
                    // Refused: the job stays as it is, its captures undestroyed.
                    if (!work) ProcessExit::park();
                    job();
                    // Destroys the captures while m_ is free. Left to the end of the if, they
                    // would go with m_ locked again, and a destructor that submits a job would
                    // deadlock.
                    job = nullptr;
                }
                lk.lock();
                continue;
            }
            // Told or not, every return looks at the jobs again; a thread
            // told to wake whose job a busy thread took just goes idle again.
            self->told = false;
            idle_.push_back(self);
            const bool told = self->cv.wait_for(lk, kIdleTime, [&] { return self->told; });
            if (!told) {
                // Not told means no waker removed the entry, so find is sure to meet it.
                idle_.erase(std::find(idle_.begin(), idle_.end(), self));
                // m_ stays held from this check to the return, so submit cannot count on a thread
                // that is leaving. If a job waits or the thread belongs to the base, it goes round
                // again.
                if (pending_ == 0 && threads_ > base_ && !closed_) {
                    --threads_;
                    ProcessExit::stopWatchingThisThread();
                    return;
                }
            }
        }
    }

    std::mutex m_;
    std::condition_variable watchCv_;
    std::condition_variable parkCv_;  // never notified
    std::deque<std::function<void()>> jobs_[kPriorities];
    const int base_;
    // Jobs in the lists that no thread has taken yet.
    int pending_ = 0;
    std::vector<std::shared_ptr<Idler>> idle_;  // the thread that went idle last at the back
    // Pool threads, running and idle; the watchdog is not among them.
    int threads_ = 0;
    // Jobs taken so far; the watchdog only compares two readings for equality.
    uint64_t started_ = 0;
    bool closed_ = false;
};

// Innermost queue at the back. It is a stack because a sync block may run inline inside a block of
// another queue. The pointers are raw, so whoever opens a QueueScope must keep the queue alive
// until it closes.
thread_local std::vector<DispatchQueue*> tQueueStack;

struct QueueScope {
    explicit QueueScope(DispatchQueue* q) { tQueueStack.push_back(q); }
    ~QueueScope() { tQueueStack.pop_back(); }
};

}  // namespace

// The state behind a dispatch_queue_t. Waiting blocks sit in items; running and barrierRunning
// cover those handed to the pool and not yet finished. Each job in the pool holds the queue, so it
// outlives the release of its last outside handle while blocks are in progress.
struct DispatchQueue : std::enable_shared_from_this<DispatchQueue> {
    enum class Kind { Main, Global, Serial, Concurrent };
    struct Item {
        dispatch_block_t block;
        bool barrier;
    };

    Kind kind;
    std::string label;
    std::atomic<int> priority{1};
    std::mutex m;
    std::deque<Item> items;
    // Non-barrier blocks handed over and not finished, including those the pool has yet to start
    // and one run by dispatch_run_here_if_idle. At most 1 on a serial queue.
    int running = 0;
    bool barrierRunning = false;
    int suspendCount = 0;
    // Weak, so a queue does not keep its target alive; once the target is gone, the lookup in
    // dispatch_get_specific ends here.
    std::weak_ptr<DispatchQueue> target;
    std::map<const void*, std::pair<void*, void (*)(void*)>> specifics;
    NSRunLoop::Token mainSource = 0;

    DispatchQueue(Kind k, std::string l, int prio) : kind(k), label(std::move(l)), priority(prio) {}
    ~DispatchQueue() {
        for (auto& [key, v] : specifics)
            if (v.second) v.second(v.first);
    }

    void enqueue(dispatch_block_t block, bool barrier) {
        if (!block) return;
        // A global queue keeps no items and no counts, so barriers and suspension have no effect
        // on it.
        if (kind == Kind::Global) {
            auto self = shared_from_this();
            Pool::shared().submit(priority, [self, block = std::move(block)] {
                QueueScope scope(self.get());
                block();
            });
            return;
        }
        if (kind == Kind::Main) {
            {
                std::lock_guard lk(m);
                // The barrier flag is dropped because drainMain takes the items in order and has
                // no use for it.
                items.push_back({std::move(block), false});
            }
            NSRunLoop::mainRunLoop()->signalSource(mainSource);
            return;
        }
        std::unique_lock lk(m);
        // On a serial queue a barrier is an ordinary item, as its width of 1 already keeps blocks
        // apart.
        items.push_back({std::move(block), barrier && kind == Kind::Concurrent});
        pump(lk);
    }

    // Starts what may start now. Called with `m` held.
    void pump(std::unique_lock<std::mutex>& lk) {
        (void)lk;
        if (suspendCount > 0) return;
        const int width = kind == Kind::Serial ? 1 : 1 << 30;
        // A head that cannot start stops the loop even if later items could start; this is what
        // keeps the order around barriers. With A and B running and a barrier and C waiting,
        // nothing starts until A and B have both ended; then the barrier runs alone, and C starts
        // after it.
        while (!items.empty()) {
            auto& head = items.front();
            if (head.barrier) {
                if (running > 0 || barrierRunning) break;
                // Set at the hand-over and not when the block begins, or the next turn of this
                // loop would start items alongside the barrier.
                barrierRunning = true;
            } else {
                if (barrierRunning || running >= width) break;
                ++running;
            }
            // submit takes the pool's lock while m is held. The pool runs and destroys jobs with
            // its own lock free, so the two are not taken in the opposite order.
            start(std::move(items.front()));
            items.pop_front();
        }
    }

    // Makes one pool job of one item: run the block, give back its place, pump again. That last
    // pump moves a serial queue on, since its next block reaches the pool only after the previous
    // one has returned.
    void start(Item item) {
        auto self = shared_from_this();
        Pool::shared().submit(priority, [self, item = std::move(item)] {
            {
                QueueScope scope(self.get());
                item.block();
            }
            std::unique_lock lk(self->m);
            if (item.barrier) self->barrierRunning = false;
            else --self->running;
            self->pump(lk);
        });
    }

    // Main queue: runs what was queued when the drain began, in order.
    void drainMain() {
        size_t n;
        {
            std::lock_guard lk(m);
            // A fixed count, so that blocks which queue further main-queue blocks cannot hold the
            // run loop here. With three queued and the second adding one, three run now and the
            // source is signalled again for the fourth.
            n = items.size();
        }
        QueueScope scope(this);
        for (size_t i = 0; i < n; ++i) {
            dispatch_block_t block;
            {
                std::lock_guard lk(m);
                // Checked before each block, as the one before may have suspended the queue or run
                // the run loop and drained the items in a nested call.
                if (items.empty() || suspendCount > 0) return;
                block = std::move(items.front().block);
                items.pop_front();
            }
            block();
        }
        std::lock_guard lk(m);
        if (!items.empty()) NSRunLoop::mainRunLoop()->signalSource(mainSource);
    }

    // Looks through the whole stack: a block of A that runs a block of B inline is still inside A,
    // and a sync back to A from there must be noticed.
    bool isCurrent() const { return std::find(tQueueStack.begin(), tQueueStack.end(), this) != tQueueStack.end(); }
};

// --- the timer service: hands delayed work over at its due time -------------

namespace {

// One thread that sleeps until the earliest deadline in a heap and then calls that entry's
// handOver. It serves all delayed blocks and timer sources, so a handOver should only queue work;
// a slow one holds up every later deadline.
class TimerService {
public:
    static TimerService& shared() {
        static NeverDestroyed<TimerService> s;
        return *s;
    }

    void schedule(double deadline, std::function<void()> handOver) {
        std::lock_guard lk(m_);
        items_.push({deadline, seq_++, std::move(handOver)});
        changed_ = true;
        cv_.notify_all();
        // Done under m_, the lock that guards items_, as poke asks. The service then counts as
        // busy until it sleeps again with the new deadline taken into account.
        PlatformClock::poke(handle_);
    }

private:
    struct Entry {
        double deadline;
        uint64_t seq;
        std::function<void()> handOver;
        // Equal deadlines fall back on seq, so entries due at the same moment are handed over in
        // the order they were scheduled.
        bool operator>(const Entry& o) const { return deadline != o.deadline ? deadline > o.deadline : seq > o.seq; }
    };

    friend class NeverDestroyed<TimerService>;

    // Returns once the service thread is in its loop, so that advance sees it.
    TimerService() {
        std::thread([this] { run(); }).detach();
        std::unique_lock lk(m_);
        // run sets started_ and handle_ under one hold of m_, so handle_ is there before the first
        // schedule pokes it.
        cv_.wait(lk, [&] { return started_; });
    }

    void run() {
        pthread_setname_np(pthread_self(), "dispatch-timers");
        ClockActive active;
        std::unique_lock lk(m_);
        started_ = true;
        handle_ = ClockActive::currentThreadHandle();
        cv_.notify_all();
        for (;;) {
            const double now = PlatformClock::monotonic();
            if (!items_.empty() && items_.top().deadline <= now) {
                // top() is const, hence the cast. Moving handOver out leaves deadline and seq,
                // which the heap compares during pop, as they were.
                auto handOver = std::move(const_cast<Entry&>(items_.top()).handOver);
                items_.pop();
                lk.unlock();
                handOver();
                // Destroyed before m_ is taken again: the captures may be the last hold on a queue
                // or a source, and what is destroyed with them may call schedule.
                handOver = nullptr;
                lk.lock();
                continue;
            }
            const double next = items_.empty() ? PlatformClock::kForever : items_.top().deadline;
            changed_ = false;
            ClockSleep sleep(
                next, [this] { cv_.notify_all(); }, /*holdWhenDue=*/true);
            if (changed_) continue;
            // The wake callback notifies without m_, so it may come just before the wait begins.
            // In virtual time the wait is a short slice, so such a miss only delays the next look
            // at the clock.
            const double wait = PlatformClock::realWaitFor(next);
            if (wait > 0) cv_.wait_for(lk, std::chrono::duration<double>(wait));
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> items_;
    uint64_t seq_ = 0;
    bool changed_ = false;
    bool started_ = false;
    std::shared_ptr<void> handle_;
};

dispatch_queue_t makeMainQueue() {
    auto q = std::make_shared<DispatchQueue>(DispatchQueue::Kind::Main, "main-thread", 0);
    std::weak_ptr<DispatchQueue> weak = q;
    q->mainSource = NSRunLoop::mainRunLoop()->addSignalSource([weak] {
        if (auto main = weak.lock()) main->drainMain();
    });
    return q;
}

// Queues the block and waits until it has run. The block can be captured by reference because this
// frame stays until done is set. Done is shared because the worker may still be notifying or
// unlocking when the waiter has already returned.
void runAndWait(const dispatch_queue_t& queue, dispatch_block_t block, bool barrier) {
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    queue->enqueue(
        [&block, done] {
            block();
            std::lock_guard lk(done->m);
            done->done = true;
            done->cv.notify_all();
        },
        barrier);
    std::unique_lock lk(done->m);
    // A plain wait and not PlatformClock::waitUntil, as there is no deadline that advance could
    // move to.
    done->cv.wait(lk, [&] { return done->done; });
}

}  // namespace

// --- time ---------------------------------------------------------------------

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
    if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
    // A dispatch_time_t is a monotonic reading in nanoseconds. With the clock at 12.5 s, now plus
    // 250000000 gives 12750000000.
    const double base = when == DISPATCH_TIME_NOW ? PlatformClock::monotonic() : static_cast<double>(when) / 1e9;
    // Held at 1 ns or more: a large negative delta would otherwise leave the unsigned range, and a
    // result of 0 would read as DISPATCH_TIME_NOW.
    const double t = std::max(1e-9, base + static_cast<double>(delta) / 1e9);
    if (t >= 1.8e10) return DISPATCH_TIME_FOREVER - 1;
    return static_cast<dispatch_time_t>(std::llround(t * 1e9));
}

dispatch_time_t dispatch_walltime(const void*, int64_t delta) { return dispatch_time(DISPATCH_TIME_NOW, delta); }

// Turns a dispatch time back into a deadline for the clock: 12750000000 gives 12.7499999994, just
// short of 12.75.
double dispatch_time_to_monotonic(dispatch_time_t t) {
    if (t == DISPATCH_TIME_FOREVER) return PlatformClock::kForever;
    if (t == DISPATCH_TIME_NOW) return PlatformClock::monotonic();
    // A time in whole nanoseconds may lie up to half a nanosecond after the
    // clock reading it was made from. Read it that much early, so that a wait
    // for "now + d" ends when the clock reaches exactly now + d (virtual time
    // stops there, and would otherwise never pass the deadline).
    return (static_cast<double>(t) - 0.6) / 1e9;
}

// --- queues -------------------------------------------------------------------

dispatch_queue_t dispatch_get_main_queue() {
    static NeverDestroyed<dispatch_queue_t> main(makeMainQueue());
    return *main;
}

dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long) {
    // One queue for each pool list, made on the first call; index, label and priority go together.
    // The flags argument is ignored.
    static const NeverDestroyed<std::array<dispatch_queue_t, kPriorities>> globals([] {
        static const char* labels[kPriorities] = {"root.user-initiated-qos", "root.default-qos", "root.utility-qos",
                                                  "root.background-qos"};
        std::array<dispatch_queue_t, kPriorities> g;
        for (int i = 0; i < kPriorities; ++i)
            g[i] = std::make_shared<DispatchQueue>(DispatchQueue::Kind::Global, labels[i], i);
        return g;
    }());
    return (*globals)[priorityIndex(priority)];
}

namespace {
// Never destroyed: queues may be made on other threads while the process exits.
struct AttrTable {
    std::mutex mutex;
    std::map<std::pair<bool, int>, DispatchQueueAttr*> attrs;
};
AttrTable& attrTable() {
    static NeverDestroyed<AttrTable> t;
    return *t;
}
}  // namespace

// Equal pairs of concurrency and priority share one attribute, which is never freed, so callers
// can keep the pointer without owning it. The last argument is ignored.
dispatch_queue_attr_t dispatch_queue_attr_make_with_qos_class(dispatch_queue_attr_t attr, dispatch_qos_class_t qos,
                                                              int) {
    const bool concurrent = attr && attr->concurrent;
    const int prio = priorityIndex(static_cast<long>(qos));
    std::lock_guard lk(attrTable().mutex);
    auto& slot = attrTable().attrs[{concurrent, prio}];
    if (!slot) slot = new DispatchQueueAttr{concurrent, prio};
    return slot;
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr) {
    const bool concurrent = attr && attr->concurrent;
    // No attribute means a serial queue on the default list.
    const int prio = attr ? attr->priority : 1;
    return std::make_shared<DispatchQueue>(concurrent ? DispatchQueue::Kind::Concurrent : DispatchQueue::Kind::Serial,
                                           label ? label : "", prio);
}

const char* dispatch_queue_get_label(const dispatch_queue_t& queue) { return queue ? queue->label.c_str() : ""; }

// Takes a pointer so that null can ask for the innermost queue whose block this thread is running;
// outside any block the answer is an empty string.
const char* dispatch_queue_get_label(const dispatch_queue_t* queue) {
    if (queue) return dispatch_queue_get_label(*queue);
    return tQueueStack.empty() ? "" : tQueueStack.back()->label.c_str();
}

// Takes two things from the target: its priority, copied now and used for blocks handed to the
// pool from here on, and its specifics, which dispatch_get_specific reaches through the weak link.
// Main and global queues cannot be retargeted.
void dispatch_set_target_queue(const dispatch_queue_t& queue, const dispatch_queue_t& target) {
    if (!queue || !target || queue->kind == DispatchQueue::Kind::Main || queue->kind == DispatchQueue::Kind::Global)
        return;
    std::lock_guard lk(queue->m);
    queue->target = target;
    queue->priority = target->priority.load();
}

// Only keeps further blocks from starting; those already handed to the pool still run. Calls nest,
// and each needs its own dispatch_resume.
void dispatch_suspend(const dispatch_queue_t& queue) {
    if (!queue || queue->kind == DispatchQueue::Kind::Global) return;
    std::lock_guard lk(queue->m);
    ++queue->suspendCount;
}

void dispatch_resume(const dispatch_queue_t& queue) {
    if (!queue || queue->kind == DispatchQueue::Kind::Global) return;
    std::unique_lock lk(queue->m);
    // Going on to -1 would make the next dispatch_suspend bring the count to 0 and so have no
    // effect.
    if (queue->suspendCount == 0) {
        LogWrite("dispatch_resume: queue \"" + queue->label + "\" was not suspended");
        return;
    }
    if (--queue->suspendCount > 0) return;
    if (queue->kind == DispatchQueue::Kind::Main) {
        // A drain that ran during the suspension returned without signalling again, so the waiting
        // blocks need a new signal.
        if (!queue->items.empty()) NSRunLoop::mainRunLoop()->signalSource(queue->mainSource);
        return;
    }
    queue->pump(lk);
}

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) {
    if (queue) queue->enqueue(std::move(block), false);
}

void dispatch_barrier_async(const dispatch_queue_t& queue, dispatch_block_t block) {
    if (queue) queue->enqueue(std::move(block), true);
}

// Decides where a sync block runs: inline where nothing has to be waited for or where the wait
// could not end, otherwise through runAndWait.
static void syncOn(const dispatch_queue_t& queue, dispatch_block_t block, bool barrier) {
    if (!queue || !block) return;
    switch (queue->kind) {
        case DispatchQueue::Kind::Main:
            // This thread is the one that drains the main queue, so waiting for it here would
            // never end. The block runs ahead of any already queued.
            if (NSThread::isMainThread()) {
                QueueScope scope(queue.get());
                block();
                return;
            }
            break;
        // A global queue has no order to keep, so the calling thread does the work instead of
        // blocking while a pool thread does it.
        case DispatchQueue::Kind::Global: {
            QueueScope scope(queue.get());
            block();
            return;
        }
        case DispatchQueue::Kind::Serial:
        case DispatchQueue::Kind::Concurrent:
            // A serial queue would start the block only after the one calling us has ended. A
            // barrier would wait for running to reach 0, and the caller's own block is counted
            // there.
            if (queue->isCurrent() && (queue->kind == DispatchQueue::Kind::Serial || barrier)) {
                LogWrite("dispatch_sync onto the current queue \"" + queue->label +
                         "\" would deadlock; running the block inline");
                block();
                return;
            }
            if (queue->isCurrent()) {  // a non-barrier sync from inside a concurrent queue may run alongside
                block();
                return;
            }
            break;
    }
    runAndWait(queue, std::move(block), barrier);
}

void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block) { syncOn(queue, std::move(block), false); }

void dispatch_barrier_sync(const dispatch_queue_t& queue, dispatch_block_t block) {
    syncOn(queue, std::move(block), true);
}

// Runs the block on the calling thread as if the queue had started it, provided the queue is
// serial, not suspended and has nothing running or waiting. Otherwise it returns false with the
// block not run. Setting running to 1 claims the queue: blocks queued meanwhile wait for the pump
// at the end.
bool dispatch_run_here_if_idle(const dispatch_queue_t& queue, const dispatch_block_t& block) {
    if (!queue || !block || queue->kind != DispatchQueue::Kind::Serial) return false;
    {
        std::lock_guard lk(queue->m);
        if (queue->suspendCount > 0 || queue->running > 0 || !queue->items.empty()) return false;
        queue->running = 1;
    }
    {
        QueueScope scope(queue.get());
        block();
    }
    std::unique_lock lk(queue->m);
    --queue->running;
    queue->pump(lk);
    return true;
}

void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block) {
    // A block that would never come due is dropped here instead of staying in the heap for good.
    if (!queue || !block || when == DISPATCH_TIME_FOREVER) return;
    TimerService::shared().schedule(dispatch_time_to_monotonic(when), [queue, block = std::move(block)]() mutable {
        // Wrapped at the due time and not when scheduled, so that advance waits only for blocks
        // that are due. The block still queues behind whatever the queue already holds.
        queue->enqueue(PlatformClock::trackDueWork(std::move(block)), false);
    });
}

// The block is captured by reference, which holds because the wait keeps this frame until every
// iteration has left the group. Do not call it from a block of the serial queue it is given: the
// iterations would wait for that block to end. Zero iterations return at once.
void dispatch_apply(size_t iterations, const dispatch_queue_t& queue, const std::function<void(size_t)>& block) {
    if (!queue || !block) return;
    auto group = dispatch_group_create();
    for (size_t i = 0; i < iterations; ++i) dispatch_group_async(group, queue, [&block, i] { block(i); });
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
}

void dispatch_once(dispatch_once_t* predicate, const dispatch_block_t& block) {
    if (!predicate) return;
    // Other callers wait until the first call's block has returned. A null block still uses up the
    // predicate.
    std::call_once(*predicate, [&] {
        if (block) block();
    });
}

void dispatch_queue_set_specific(const dispatch_queue_t& queue, const void* key, void* context,
                                 void (*destructor)(void*)) {
    if (!queue || !key) return;
    // The old pair is copied out and its destructor called after unlocking, so the destructor may
    // itself use functions that take this queue's lock.
    std::pair<void*, void (*)(void*)> old{nullptr, nullptr};
    {
        std::lock_guard lk(queue->m);
        auto it = queue->specifics.find(key);
        if (it != queue->specifics.end()) old = it->second;
        // A null context removes the key.
        if (context) queue->specifics[key] = {context, destructor};
        else queue->specifics.erase(key);
    }
    if (old.first && old.second) old.second(old.first);
}

void* dispatch_queue_get_specific(const dispatch_queue_t& queue, const void* key) {
    if (!queue) return nullptr;
    std::lock_guard lk(queue->m);
    auto it = queue->specifics.find(key);
    return it == queue->specifics.end() ? nullptr : it->second.first;
}

// Starts at the innermost queue of this thread and follows the targets; the first non-null value
// wins. Outside any queue's block the result is null.
void* dispatch_get_specific(const void* key) {
    if (tQueueStack.empty()) return nullptr;
    dispatch_queue_t q = tQueueStack.back()->shared_from_this();
    while (q) {
        if (void* v = dispatch_queue_get_specific(q, key)) return v;
        std::lock_guard lk(q->m);
        q = q->target.lock();
    }
    return nullptr;
}

// Null outside a block run by a queue, also on the main thread.
dispatch_queue_t dispatch_current_queue() {
    if (tQueueStack.empty()) return nullptr;
    return tQueueStack.back()->shared_from_this();
}

// --- groups -------------------------------------------------------------------

struct DispatchGroup {
    std::mutex m;
    std::condition_variable cv;
    // Enters not yet matched by a leave.
    long count = 0;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notifies;
};

dispatch_group_t dispatch_group_create() { return std::make_shared<DispatchGroup>(); }

void dispatch_group_enter(const dispatch_group_t& group) {
    if (!group) return;
    std::lock_guard lk(group->m);
    ++group->count;
}

void dispatch_group_leave(const dispatch_group_t& group) {
    if (!group) return;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notifies;
    {
        std::lock_guard lk(group->m);
        if (group->count == 0) {
            LogWrite("dispatch_group_leave: unbalanced call ignored");
            return;
        }
        if (--group->count > 0) return;
        // Swapped out under the lock so that each notify fires once, even if the group is entered
        // again at once; they are queued after unlocking.
        notifies.swap(group->notifies);
        group->cv.notify_all();
    }
    for (auto& [q, b] : notifies) dispatch_async(q, std::move(b));
}

void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!group || !queue) return;
    // Entered before the block is queued, so that a wait or notify right after this call already
    // counts it.
    dispatch_group_enter(group);
    dispatch_async(queue, [group, block = std::move(block)] {
        // A null block still leaves the group; otherwise its count would never return to 0.
        if (block) block();
        dispatch_group_leave(group);
    });
}

void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!group || !queue || !block) return;
    {
        std::lock_guard lk(group->m);
        // The check and the store share one hold of the lock. Otherwise the last leave could fall
        // between them, and the notify would stay behind unfired.
        if (group->count > 0) {
            group->notifies.emplace_back(queue, std::move(block));
            return;
        }
    }
    dispatch_async(queue, std::move(block));
}

// Returns 0 once the count is 0, and a non-zero value if the deadline came first. The group is
// left as it was either way, so a caller may wait again.
long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout) {
    if (!group) return 0;
    std::unique_lock lk(group->m);
    const bool ok =
        PlatformClock::waitUntil(lk, group->cv, dispatch_time_to_monotonic(timeout), [&] { return group->count == 0; });
    return ok ? 0 : 49;
}

// --- semaphores ---------------------------------------------------------------

struct DispatchSemaphore {
    std::mutex m;
    std::condition_variable cv;
    // Never below 0, since waiting threads are counted apart in waiters.
    long value = 0;
    long waiters = 0;
};

dispatch_semaphore_t dispatch_semaphore_create(long value) {
    if (value < 0) return nullptr;
    auto s = std::make_shared<DispatchSemaphore>();
    s->value = value;
    return s;
}

long dispatch_semaphore_signal(const dispatch_semaphore_t& sem) {
    if (!sem) return 0;
    std::lock_guard lk(sem->m);
    ++sem->value;
    sem->cv.notify_one();
    // Counts every thread still inside dispatch_semaphore_wait, including one that an earlier
    // signal released but that has not run yet.
    return sem->waiters > 0 ? 1 : 0;
}

long dispatch_semaphore_wait(const dispatch_semaphore_t& sem, dispatch_time_t timeout) {
    if (!sem) return 0;
    std::unique_lock lk(sem->m);
    ++sem->waiters;
    const bool ok =
        PlatformClock::waitUntil(lk, sem->cv, dispatch_time_to_monotonic(timeout), [&] { return sem->value > 0; });
    --sem->waiters;
    if (!ok) return 49;
    // Taken under the same hold of the lock that saw a value above 0, so two waiters cannot take
    // the same unit. A time-out leaves the value alone.
    --sem->value;
    return 0;
}

// --- timer sources ------------------------------------------------------------

struct DispatchSource : std::enable_shared_from_this<DispatchSource> {
    std::mutex m;
    dispatch_queue_t queue;
    dispatch_block_t handler;
    dispatch_block_t cancelHandler;
    double start = PlatformClock::kForever;  // monotonic
    double interval = PlatformClock::kForever;
    double nextFire = PlatformClock::kForever;
    // An entry in the timer service cannot be withdrawn. It carries the generation it was made
    // with instead, and fired ignores it when the number has moved on.
    uint64_t generation = 0;
    int suspendCount = 1;  // sources begin suspended
    bool cancelled = false;
    bool activated = false;
    unsigned long merged = 0;  // firings while suspended
    std::atomic<unsigned long> data{0};

    // Called with m held.
    void scheduleNext() {
        // The last test stops sources with no timer set and one-shot timers that have already
        // fired.
        if (cancelled || suspendCount > 0 || !(nextFire < PlatformClock::kForever)) return;
        const uint64_t gen = ++generation;
        auto self = shared_from_this();  // a resumed source lives until cancelled
        // schedule takes the service's lock while m is held. The service calls fired with its own
        // lock free, so the two threads cannot block each other.
        TimerService::shared().schedule(nextFire, [self, gen] { self->fired(gen); });
    }

    void fired(uint64_t gen) {
        std::unique_lock lk(m);
        if (gen != generation || cancelled) return;
        if (interval < PlatformClock::kForever) {
            const double now = PlatformClock::monotonic();
            // Counted from the due time and not from now, so a late firing does not shift the
            // beat. With nextFire 10, interval 2 and now 15, beat 12 has passed, so floor(5 / 2) +
            // 1 = 3 intervals lead to 16; the beats at 12 and 14 are skipped.
            double next = nextFire + interval;
            if (next <= now) next = nextFire + (std::floor((now - nextFire) / interval) + 1) * interval;
            nextFire = next;
        } else {
            nextFire = PlatformClock::kForever;
        }
        // Nothing more is scheduled while suspended: this beat is noted, and dispatch_resume works
        // out the others from nextFire.
        if (suspendCount > 0) {
            ++merged;
            return;
        }
        deliver(1);
        scheduleNext();
    }

    // Called with m held.
    void deliver(unsigned long count) {
        auto self = shared_from_this();
        dispatch_async(queue, PlatformClock::trackDueWork([self, count] {
                           dispatch_block_t h;
                           {
                               std::lock_guard lk(self->m);
                               if (self->cancelled) return;
                               // Looked up when the event runs, not when it was queued, so a
                               // handler replaced in between takes effect. It is copied and called
                               // with m free, so it may cancel or reset its own source.
                               h = self->handler;
                           }
                           // Set before the handler, which reads it through
                           // dispatch_source_get_data.
                           self->data = count;
                           if (h) h();
                       }));
    }
};

dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t, unsigned long,
                                         const dispatch_queue_t& queue) {
    if (type != DISPATCH_SOURCE_TYPE_TIMER) return nullptr;
    auto s = std::make_shared<DispatchSource>();
    s->queue = queue ? queue : dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    return s;
}

void dispatch_source_set_timer(const dispatch_source_t& source, dispatch_time_t start, uint64_t intervalNs, uint64_t) {
    if (!source) return;
    std::lock_guard lk(source->m);
    source->start = dispatch_time_to_monotonic(start);
    // DISPATCH_TIME_FOREVER makes a one-shot timer. An interval of 0 becomes a microsecond, which
    // also keeps the divisions by interval elsewhere from dividing by zero.
    source->interval = intervalNs == DISPATCH_TIME_FOREVER ? PlatformClock::kForever
                                                           : std::max(1e-6, static_cast<double>(intervalNs) / 1e9);
    source->nextFire = source->start;
    source->merged = 0;
    // Disarms the entry of the old schedule also while suspended, when scheduleNext returns before
    // it raises the number.
    ++source->generation;
    source->scheduleNext();
}

void dispatch_source_set_event_handler(const dispatch_source_t& source, dispatch_block_t handler) {
    if (!source) return;
    std::lock_guard lk(source->m);
    source->handler = std::move(handler);
}

void dispatch_source_set_cancel_handler(const dispatch_source_t& source, dispatch_block_t handler) {
    if (!source) return;
    std::lock_guard lk(source->m);
    source->cancelHandler = std::move(handler);
}

void dispatch_source_cancel(const dispatch_source_t& source) {
    if (!source) return;
    dispatch_block_t cancelHandler;
    {
        std::lock_guard lk(source->m);
        // A second cancel stops here, so the cancel handler is queued at most once.
        if (source->cancelled) return;
        source->cancelled = true;
        ++source->generation;
        cancelHandler = std::move(source->cancelHandler);
        source->handler = nullptr;  // breaks cycles through the handler's captures
    }
    if (cancelHandler) dispatch_async(source->queue, std::move(cancelHandler));
}

long dispatch_source_testcancel(const dispatch_source_t& source) {
    if (!source) return 0;
    std::lock_guard lk(source->m);
    return source->cancelled ? 1 : 0;
}

unsigned long dispatch_source_get_data(const dispatch_source_t& source) { return source ? source->data.load() : 0; }

void dispatch_resume(const dispatch_source_t& source) {
    if (!source) return;
    std::lock_guard lk(source->m);
    if (source->suspendCount == 0) {
        LogWrite("dispatch_resume: source was not suspended");
        return;
    }
    source->activated = true;
    if (--source->suspendCount > 0) return;
    // Beats that fell while suspended are counted into one event; the timer
    // then continues in phase with the next beat after now.
    const double now = PlatformClock::monotonic();
    // With interval 2, a beat at 10 merged and nextFire at 12, a resume at 15 finds floor(3 / 2) +
    // 1 = 2 more beats (12 and 14). The event then reports 3, and the next beat is 16.
    if (source->merged > 0 && source->interval < PlatformClock::kForever && source->nextFire <= now) {
        const double missed = std::floor((now - source->nextFire) / source->interval) + 1;
        source->merged += static_cast<unsigned long>(missed);
        source->nextFire += missed * source->interval;
    }
    if (source->merged > 0 && !source->cancelled) {
        source->deliver(source->merged);
        source->merged = 0;
    }
    ++source->generation;
    // Scheduled anew even if an entry from before the suspension is still waiting; that one has an
    // older generation and does nothing.
    source->scheduleNext();
}

// Acts only as the first start. A source that was resumed before is left alone, so this call does
// not undo a later dispatch_suspend.
void dispatch_activate(const dispatch_source_t& source) {
    if (!source) return;
    bool first;
    {
        std::lock_guard lk(source->m);
        first = !source->activated && source->suspendCount > 0;
    }
    // Called after unlocking, because dispatch_resume takes the same lock.
    if (first) dispatch_resume(source);
}

void dispatch_suspend(const dispatch_source_t& source) {
    if (!source) return;
    std::lock_guard lk(source->m);
    // The entry in the timer service stays; if it comes due before the resume, fired adds it to
    // merged.
    ++source->suspendCount;
}
