#include "app/TerminationSignals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/Testing.h"
#include "platform/ui/UITestSupport.h"

namespace termination_signals_test {

// A death test's child runs the fixture again and never reaches its tear-down:
// it takes the parent's folders, which the parent removes.
class TerminationSignalsDeathTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        shareFoldersWithDeathTestChildren();
    }
};

// In a child: the signal terminates the application on the main run loop
// (its will-terminate notice posted), and the process lives on to exit.
void signalEndsTheApplication(int signal) {
    bool noticed = false;
    auto token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        "UIApplicationWillTerminateNotification", Value(), nullptr, [&](const auto&) { noticed = true; });
    auto app = UIApplication::sharedApplication();
    TerminationSignals::install();
    std::raise(signal);
    if (app->isTerminated()) _exit(3);  // never inside the handler
    const bool ended = runUntil([&] { return app->isTerminated(); });
    _exit(ended && noticed && TerminationSignals::received() == signal ? 0 : 1);
}

TEST_F(TerminationSignalsDeathTest, TermIntAndHupEndTheApplicationAsItsOwnEndingDoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(signalEndsTheApplication(signal), testing::ExitedWithCode(0), "");
    }
}

TEST_F(TerminationSignalsDeathTest, ASecondSignalWhileTheEndingRunsEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TerminationSignals::install();
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            _exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

}  // namespace termination_signals_test
