// The process at exit: no work starts once the exit has begun, on the pool or
// on a thread of its own (a run loop's passes), and the exit waits a bounded
// time for the work still running before anything is torn down. Each case
// exits a child process while work runs; work that meets a destroyed static,
// or a block that starts after the exit began, ends the child with a code of
// its own (and the address sanitizer reports a destroyed static's memory read
// there).
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

constexpr int kMetDestroyedStatic = 3;
constexpr int kStartedAfterExitBegan = 4;

// A static with a destructor, made after the pool started (so destroyed
// before an exit handler the pool registered would run). Once destroyed it
// gives work still running a moment to meet it.
struct Witness {
    std::string text = std::string(200, 'w');
    std::atomic<bool> alive{true};
    ~Witness() {
        alive = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
};

Witness& witness() {
    static Witness w;
    return w;
}

// A block's work: the witness and the JSON reader (whose library keeps statics
// of its own that the exit destroys).
void touchStatics() {
    Witness& w = witness();
    if (!w.alive || w.text[199] != 'w') _exit(kMetDestroyedStatic);
    (void)NSJSONSerialization::JSONObjectWithBytes(R"({"a":[1,2,{"b":"c"}]})");
}

std::atomic<int> gStarted{0};

// Blocks that each touch the statics for about 20 ms; waits until a few run.
void startBusyBlocks(int count) {
    witness();
    for (int i = 0; i < count; ++i) {
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] {
            gStarted.fetch_add(1);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            while (std::chrono::steady_clock::now() < until) touchStatics();
        });
    }
    while (gStarted.load() < 4) std::this_thread::yield();
}

void exitFromTheMainThreadWhileBlocksRun() {
    startBusyBlocks(200);
    std::exit(0);
}

void exitFromABlockWhileOthersRun() {
    startBusyBlocks(200);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [] { std::exit(0); });
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

std::atomic<bool> gExitBegan{false};
std::atomic<int> gSubmittedLate{0};

// Blocks that never end on their own: each, once it sees the exit begin (an
// exit handler says so), submits more work (to a global and a serial queue,
// now and after a delay) that must never start, though the pool has idle room.
// The handler gives the pool's threads a moment to take it; the exit waits for
// the looping blocks only its bounded time.
void submitFromBlocksDuringTheExit() {
    static dispatch_queue_t serial = dispatch_queue_create("exit-test", DISPATCH_QUEUE_SERIAL);
    constexpr int kLoopers = 2;
    for (int i = 0; i < kLoopers; ++i) {
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] {
            gStarted.fetch_add(1);
            while (!gExitBegan.load()) std::this_thread::yield();
            auto late = [] { _exit(kStartedAfterExitBegan); };
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), late);
            dispatch_async(serial, late);
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 0), serial, late);
            gSubmittedLate.fetch_add(1);
            for (;;) std::this_thread::yield();
        });
    }
    while (gStarted.load() < kLoopers) std::this_thread::yield();
    std::atexit([] {
        gExitBegan = true;
        while (gSubmittedLate.load() < kLoopers) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    std::exit(0);
}

// A run-loop thread (as the network threads and the browser's reader are)
// whose performs touch the statics and queue the next one, for ever.
void touchOnARunLoopThreadForEver(const std::shared_ptr<NSRunLoop>& loop) {
    loop->performBlock([loop] {
        gStarted.fetch_add(1);
        touchStatics();
        touchOnARunLoopThreadForEver(loop);
    });
}

void exitFromTheMainThreadWhileARunLoopThreadWorks() {
    witness();
    static NeverDestroyed<std::shared_ptr<NSThread>> thread(NSThread::startRunLoopThread("exit-test"));
    touchOnARunLoopThreadForEver((*thread)->runLoop());
    while (gStarted.load() < 4) std::this_thread::yield();
    std::exit(0);
}

// An exit called on a thread of its own, the pool having started before the
// statics were made (so its exit handler would run after they are gone).
void exitFromAThreadOfItsOwnWhileBlocksRun() {
    auto group = dispatch_group_create();
    dispatch_group_async(group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] {});
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
    startBusyBlocks(200);
    NSThread::detachNewThreadWithBlock([] { std::exit(0); });
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

struct ExitCase {
    const char* name;
    void (*run)();
};

class DispatchExitDeathTest : public testing::TestWithParam<ExitCase> {};

TEST_P(DispatchExitDeathTest, ExitsCleanlyWhileBlocksRun) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an exit under running threads is checked by the plain and address-sanitizer runs";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(GetParam().run(), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Exits, DispatchExitDeathTest,
                         testing::Values(ExitCase{"FromTheMainThread", exitFromTheMainThreadWhileBlocksRun},
                                         ExitCase{"FromABlock", exitFromABlockWhileOthersRun},
                                         ExitCase{"WhileBlocksSubmitMore", submitFromBlocksDuringTheExit},
                                         ExitCase{"WhileARunLoopThreadWorks",
                                                  exitFromTheMainThreadWhileARunLoopThreadWorks},
                                         ExitCase{"FromAThreadOfItsOwn", exitFromAThreadOfItsOwnWhileBlocksRun}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
