/*
 * Checks that steps run once in the order added and that bad or late additions are refused, on the
 * process-wide instance, which is why it is reset first.
 */
#include "platform/runtime/StartupSequence.h"

#include <gtest/gtest.h>

#include "platform/runtime/Log.h"

namespace {

TEST(StartupSequence, RunsOnceInOrder) {
    StartupSequence& seq = StartupSequence::shared();
    seq.resetForTesting();
    std::vector<std::string> ran;
    EXPECT_TRUE(seq.addStep("channel", [&] { ran.push_back("channel"); }));
    EXPECT_TRUE(seq.addStep("aggregator", [&] { ran.push_back("aggregator"); }));
    EXPECT_TRUE(seq.addStep("shell", [&] {
        ran.push_back("shell");
        // run() sets its flag before calling the steps, so a step already sees true.
        EXPECT_TRUE(StartupSequence::shared().hasRun());
    }));
    LogCapture log;
    EXPECT_FALSE(seq.addStep("channel", [] {}));  // same name twice
    EXPECT_FALSE(seq.addStep("empty", nullptr));
    EXPECT_EQ(seq.stepNames(), (std::vector<std::string>{"channel", "aggregator", "shell"}));
    EXPECT_FALSE(seq.hasRun());
    seq.run();
    seq.run();
    EXPECT_EQ(ran, (std::vector<std::string>{"channel", "aggregator", "shell"}));
    EXPECT_FALSE(seq.addStep("late", [] {}));
    EXPECT_TRUE(log.contains("late"));

    // The steps hold references to the local `ran`, so they must not stay registered.
    seq.resetForTesting();
    EXPECT_FALSE(seq.hasRun());
    EXPECT_TRUE(seq.stepNames().empty());
}

}  // namespace
