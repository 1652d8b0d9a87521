// The runtime's process-wide state outlives every thread: a worker still
// looking up classes, logging and describing values while the process exits
// must not meet a destroyed registry. The exit runs in a child process; under
// AddressSanitizer a registry freed by the static destructors is reported
// there and the child does not exit cleanly.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/runtime/Log.h"
#include "platform/runtime/Object.h"

namespace {

class ExitProbe : public NSObject {
    RT_CLASS(ExitProbe, NSObject)
    RT_PROPERTY(int64_t, count, setCount)
};

}  // namespace

RT_REGISTER(ExitProbe);

namespace {

void exitWhileThreadsUseTheRuntime() {
    std::atomic<int> rounds{0};
    for (int i = 0; i < 4; ++i) {
        std::thread([&rounds] {
            auto probe = make<ExitProbe>();
            for (;;) {
                LogCapture capture;
                probe->setValueForKey(Value(NSClassFromString("ExitProbe") != nullptr), "count");
                (void)A({probe->valueForKey("count"), Value::box("{CGPoint=dd}", std::array<double, 2>{1, 2})})
                    .description();
                rounds.fetch_add(1, std::memory_order_relaxed);
            }
        }).detach();
    }
    while (rounds.load(std::memory_order_relaxed) < 1000) std::this_thread::yield();
    std::exit(0);
}

TEST(ProcessExitDeathTest, RegistriesOutliveThreadsRunningAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileThreadsUseTheRuntime(), testing::ExitedWithCode(0), "");
}

}  // namespace
