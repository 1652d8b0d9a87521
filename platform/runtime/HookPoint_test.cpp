/*
 * Exercises a call point whose base function can be wrapped by installed replacements, where a
 * replacement receives the next callable inward as `original`. The tests check the order of the
 * calls and the result they build up. They also check that a reset or a restorer brings back an
 * earlier chain, and that a replacement may leave out the inner call.
 */
#include "platform/runtime/HookPoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HookPoint, BaseAloneThenChainedReplacements) {
    std::vector<std::string> calls;
    HookPoint<int(int)> resume("resume", [&](int x) {
        calls.push_back("base " + std::to_string(x));
        return x;
    });
    EXPECT_EQ(resume(1), 1);

    resume.install([&](int x, const std::function<int(int)>& original) {
        calls.push_back("first");
        return original(x + 1) * 10;
    });
    resume.install([&](int x, const std::function<int(int)>& original) {
        calls.push_back("second");
        return original(x) + 5;
    });
    EXPECT_EQ(resume.installedCount(), 2);
    // The newest replacement runs outermost: `second` passes 1 on, `first` raises it to 2, the
    // base returns 2, and the way back gives 2 * 10 = 20, then 20 + 5 = 25.
    EXPECT_EQ(resume(1), 25);  // second(first(base(2)))
    EXPECT_EQ(calls, (std::vector<std::string>{"base 1", "second", "first", "base 2"}));

    resume.reset();
    calls.clear();
    EXPECT_EQ(resume(3), 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"base 3"}));
}

// A test's own replacement goes with its restorer, and what was installed
// before it (once per process, as the keyboard installs itself) stays.
TEST(HookPoint, ARestorerPutsBackTheChainAsItWas) {
    HookPoint<int(int)> hook("hook", [](int x) { return x; });
    hook.install([](int x, const std::function<int(int)>& original) { return original(x) * 10; });
    {
        auto restore = hook.restorer();
        hook.install([](int x, const std::function<int(int)>& original) { return original(x) + 1; });
        EXPECT_EQ(hook(2), 21);
        hook.reset();
        EXPECT_EQ(hook(2), 2);
    }
    // Leaving the scope undoes both the extra replacement and the reset, so the earlier one
    // applies again: 2 * 10 = 20.
    EXPECT_EQ(hook(2), 20);
    EXPECT_EQ(hook.installedCount(), 1);
}

TEST(HookPoint, ReplacementMaySkipOriginalAndReferencesPassThrough) {
    struct Window {
        int delivered = 0;
    };
    HookPoint<void(Window&)> sendEvent("sendEvent", [](Window& w) { ++w.delivered; });
    int seen = 0;
    sendEvent.install([&](Window& w, const std::function<void(Window&)>& original) {
        ++seen;
        // `seen` is odd on calls 1 and 3, so two of the four events reach the base.
        if (seen % 2) original(w);  // swallow every other event
    });
    Window w;
    for (int i = 0; i < 4; ++i) sendEvent(w);
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(w.delivered, 2);
    sendEvent.install(nullptr);  // ignored
    EXPECT_EQ(sendEvent.installedCount(), 1);
}

}  // namespace
