#include "platform/dispatch/SignalStack.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"

namespace {

// Whether the calling thread has an alternate signal stack.
bool hasAlternateStack() {
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

// A handler that must survive a stack overflow runs on the alternate stack:
// every thread the platform starts has one.
TEST(SignalStack, ThreadsThePlatformStartsHaveOne) {
    std::atomic<int> pool{-1}, thread{-1};
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] { pool = hasAlternateStack(); });
    NSThread::detachNewThreadWithBlock([&] { thread = hasAlternateStack(); });
    ASSERT_TRUE(runUntil([&] { return pool >= 0 && thread >= 0; }, 10));
    EXPECT_EQ(pool, 1);
    EXPECT_EQ(thread, 1);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(SignalStack, AThreadMadeElsewhereGetsOneOnAskingAndKeepsIt) {
    std::atomic<int> before{-1}, after{-1}, same{-1};
    std::thread([&] {
        before = hasAlternateStack();
        SignalStack::ensureForThisThread();
        stack_t first{};
        sigaltstack(nullptr, &first);
        after = hasAlternateStack();
        SignalStack::ensureForThisThread();
        stack_t second{};
        sigaltstack(nullptr, &second);
        same = first.ss_sp == second.ss_sp;
    }).join();
    if (!kAddressSanitizer) {
        EXPECT_EQ(before, 0);  // the address sanitizer gives its threads one of its own
    }
    EXPECT_EQ(after, 1);
    EXPECT_EQ(same, 1);
}

}  // namespace
