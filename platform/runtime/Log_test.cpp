/*
 * Checks that nested captures see the lines logged while they live, that lines from several
 * threads arrive whole, and how much of a secret LogRedact shows.
 */
#include "platform/runtime/Log.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Log, CaptureRecordsLinesWithoutStamp) {
    LogCapture outer;
    {
        LogCapture inner;
        LogWrite("first line");
        EXPECT_EQ(inner.lines(), (std::vector<std::string>{"first line"}));
    }
    LogWrite("second");
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"first line", "second"}));
    EXPECT_TRUE(outer.contains("cond"));
    EXPECT_FALSE(outer.contains("third"));
    outer.clear();
    EXPECT_TRUE(outer.lines().empty());
}

TEST(Log, LinesFromThreadsStayWhole) {
    LogCapture log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) LogWrite("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    auto lines = log.lines();
    // Four threads with 50 lines each; none may be lost or recorded twice.
    ASSERT_EQ(lines.size(), 200u);
    // A reverse search from position 0 can match only at the start, so this tests the prefix.
    for (const auto& l : lines) EXPECT_EQ(l.rfind("thread ", 0), 0u);
}

TEST(Log, RedactNeverShowsTheSecret) {
    struct Case {
        const char* secret;
        // "abcde" and "abcd" stand on either side of the limit: five characters show two, four
        // show none.
        const char* shown;
    } cases[] = {{"s3cr3tTokenValue", "s3***"}, {"abcde", "ab***"}, {"abcd", "***"}, {"", "***"}};
    for (const auto& c : cases) EXPECT_EQ(LogRedact(c.secret), c.shown);
}

}  // namespace
