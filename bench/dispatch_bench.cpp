// Main-queue round trips against a plain condition-variable hand-off, and
// timer scheduling throughput.
#include <benchmark/benchmark.h>
#include "bench/BenchSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/Testing.h"

namespace {

constexpr int kBatch = 1000;  // round trips per benchmark iteration

// A worker posts a block to the main queue and waits until main ran it.
void BM_MainQueueRoundTrip(benchmark::State& state) {
    bench::ProcessCost cost;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            std::mutex m;
            std::condition_variable cv;
            for (int i = 0; i < kBatch; ++i) {
                bool ran = false;
                dispatch_async(dispatch_get_main_queue(), [&] {
                    std::lock_guard lk(m);
                    ran = true;
                    cv.notify_one();
                });
                std::unique_lock lk(m);
                cv.wait(lk, [&] { return ran; });
            }
            // The end is handed over like every round trip, so the main thread
            // sees it at once (a bare wake-up would leave runUntil's slice of
            // the loop running out its time, up to 50 ms an iteration).
            dispatch_async(dispatch_get_main_queue(), [&] { done = true; });
        });
        runUntil([&] { return done.load(); }, 60);
        worker.join();
    }
    cost.report(state, state.iterations() * kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MainQueueRoundTrip)->Unit(benchmark::kMillisecond);

// The anchor: the same hand-off with one mutex and condition variable per side.
void BM_CondVarRoundTrip(benchmark::State& state) {
    bench::ProcessCost cost;
    for (auto _ : state) {
        std::mutex m;
        std::condition_variable toMain, toWorker;
        std::function<void()> pending;
        bool done = false;
        std::thread worker([&] {
            for (int i = 0; i < kBatch; ++i) {
                bool ran = false;
                {
                    std::lock_guard lk(m);
                    pending = [&] { ran = true; };
                    toMain.notify_one();
                }
                std::unique_lock lk(m);
                toWorker.wait(lk, [&] { return ran; });
            }
            std::lock_guard lk(m);
            done = true;
            toMain.notify_one();
        });
        std::unique_lock lk(m);
        for (;;) {
            toMain.wait(lk, [&] { return pending || done; });
            if (pending) {
                auto block = std::move(pending);
                pending = nullptr;
                block();
                toWorker.notify_one();
            } else {
                break;
            }
        }
        lk.unlock();
        worker.join();
    }
    cost.report(state, state.iterations() * kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_CondVarRoundTrip)->Unit(benchmark::kMillisecond);

// Scheduling and invalidating run-loop timers.
void BM_TimerSchedule(benchmark::State& state) {
    auto loop = NSRunLoop::mainRunLoop();
    for (auto _ : state) {
        auto timer = NSTimer::timerWithTimeInterval(60, false, [](auto&) {});
        loop->addTimerForMode(timer, NSDefaultRunLoopMode);
        timer->invalidate();
    }
    loop->runDuePass(NSDefaultRunLoopMode);  // drops the invalidated timers
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimerSchedule);

// Scheduling delayed blocks on the dispatch timer service.
void BM_DispatchAfterSchedule(benchmark::State& state) {
    auto queue = dispatch_queue_create("bench.after", nullptr);
    for (auto _ : state) dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 3600 * NSEC_PER_SEC), queue, [] {});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchAfterSchedule);

}  // namespace

int main(int argc, char** argv) {
    return bench::runAndReport(
        argc, argv, {{"main_queue_roundtrip_vs_condvar", "BM_MainQueueRoundTrip", "BM_CondVarRoundTrip", false}});
}
