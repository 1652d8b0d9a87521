/*
 * Checks the random source through its public functions: argument handling, forced failure, even
 * spread, and distinct output across threads and a fork. The spread tests are statistical, with
 * bounds set many standard deviations from the expected count so that chance alone practically
 * never fails them. The forced failure is a process-wide switch, so the test that sets it also
 * clears it.
 */
#include "platform/security/SecRandom.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>
#include <thread>

namespace {

TEST(SecRandom, FillsBuffersAndNeverRepeats) {
    std::set<std::vector<uint8_t>> seen;
    for (int i = 0; i < 100; ++i) {
        std::vector<uint8_t> buf(16);
        ASSERT_EQ(SecRandomCopyBytes(kSecRandomDefault, buf.size(), buf.data()), 0);
        // insert reports false in second when the same 16 bytes were seen before.
        EXPECT_TRUE(seen.insert(buf).second);
    }
    // Requests above the generator's per-call limit are served in pieces.
    auto big = Crypto::randomBytes(5000);
    ASSERT_EQ(big.size(), 5000u);
    // A piece left unfilled would show up here: the vector starts zeroed, so its bytes would push
    // the count for 0 far past 60.
    std::array<int, 256> counts{};
    for (uint8_t b : big) ++counts[b];
    for (int c : counts) EXPECT_LT(c, 60);  // expected about 20 each
}

// A zero count is accepted before the pointer is looked at, which is why null passes in the second
// case but not in the first.
TEST(SecRandom, BadArguments) {
    EXPECT_EQ(SecRandomCopyBytes(kSecRandomDefault, 4, nullptr), -1);
    EXPECT_EQ(SecRandomCopyBytes(kSecRandomDefault, 0, nullptr), 0);
    EXPECT_EQ(Crypto::randomUniform(0), 0u);
    EXPECT_EQ(Crypto::randomUniform(1), 0u);
}

TEST(SecRandom, RandomTextDrawsFromItsAlphabet) {
    // Three letters over 3600 draws give about 1200 each, with a standard deviation near 28.
    auto text = Crypto::randomText(3600, "ab0");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->size(), 3600u);
    for (char c : {'a', 'b', '0'}) {
        auto n = std::count(text->begin(), text->end(), c);
        EXPECT_GT(n, 1000);
        EXPECT_LT(n, 1400);
    }
    EXPECT_EQ(Crypto::randomText(0, "ab"), std::string());
    EXPECT_FALSE(Crypto::randomText(4, "a"));
}

// A generator that cannot be seeded reports it: zeroed bytes come with -1,
// and a text is refused rather than made of the alphabet's first letter.
TEST(SecRandom, AFailingGeneratorIsReportedNotHidden) {
    Crypto::setGeneratorFailsForTesting(true);
    // The non-zero filling proves that the zeros come from the failing call.
    std::vector<uint8_t> buf(8, 0xAA);
    EXPECT_EQ(SecRandomCopyBytes(kSecRandomDefault, buf.size(), buf.data()), -1);
    EXPECT_EQ(buf, std::vector<uint8_t>(8, 0));
    EXPECT_FALSE(Crypto::randomText(10, "0123456789"));
    Crypto::setGeneratorFailsForTesting(false);
    EXPECT_TRUE(Crypto::randomText(10, "0123456789"));
}

TEST(SecRandom, UniformStaysInRangeAndCoversIt) {
    // The expected count is 36000 / 36 = 1000 for each value, with a standard deviation near 31.
    std::array<int, 36> counts{};
    for (int i = 0; i < 36000; ++i) {
        uint32_t r = Crypto::randomUniform(36);
        ASSERT_LT(r, 36u);
        ++counts[r];
    }
    for (int c : counts) {
        EXPECT_GT(c, 700);
        EXPECT_LT(c, 1300);
    }
}

TEST(SecRandom, ThreadsDrawDistinctValues) {
    // Sized up front so that each thread writes its own slots, t * 200 + i, without a lock or a
    // reallocation.
    std::vector<std::array<uint8_t, 16>> results(8 * 200);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                SecRandomCopyBytes(kSecRandomDefault, 16, results[t * 200 + i].data());
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::array<uint8_t, 16>> distinct(results.begin(), results.end());
    EXPECT_EQ(distinct.size(), results.size());
}

TEST(SecRandom, ForkedChildDoesNotRepeatTheParent) {
    Crypto::randomBytes(8);  // make sure the parent is seeded before forking
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The child starts with a copy of the seeded state. Without the process id check in the
    // generator, both sides would produce the same next 32 bytes.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto child = Crypto::randomBytes(32);
        ssize_t n = write(fds[1], child.data(), child.size());
        // _exit leaves at once, so the child runs neither the remaining tests nor the exit
        // handlers copied from the parent.
        _exit(n == 32 ? 0 : 1);
    }
    auto parent = Crypto::randomBytes(32);
    std::vector<uint8_t> child(32);
    ASSERT_EQ(read(fds[0], child.data(), child.size()), 32);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_NE(parent, child);
}

}  // namespace
