// Churn and crash: a helper program churns a disk cache and reports each
// finished change; the test kills it at varied moments, reopens the cache and
// checks that the database is sound, that every reported value not since
// removed reads back byte for byte, and that rows and files agree.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "imagekit/cache/ChurnTestSupport.h"
#include "imagekit/cache/ZQDiskCache.h"
#include "platform/foundation/SQLiteDatabase.h"
#include "platform/foundation/TemporaryDevice.h"
#include "sandbox/ProgramPath.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// How many reported changes a helper may live through at most. The helper
// and its checksums run instrumented under the sanitizers, several times
// slower, and the suites run in parallel: fewer changes a round keep the test
// within its time limit there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kMostChangesBeforeKill = 100;
#else
constexpr int kMostChangesBeforeKill = 300;
#endif

// The key's last reported state: a version written, or nullopt once removed.
using Expected = std::map<std::string, std::optional<uint64_t>>;

// Runs the helper until it has reported `killAfter` changes, then kills it.
// A slow reader lets the helper's reports pile up in the pipe.
void churnAndKill(const std::string& folder, uint64_t seed, int killAfter, bool slowReader, Expected& expected) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string seedText = std::to_string(seed);
    std::string helper = pathFromProgram(CHURN_HELPER_PATH);
    char* argv[] = {helper.data(), const_cast<char*>(folder.c_str()), seedText.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    std::string pending;
    Expected beforeTrim;  // what a trim in progress may have removed
    int reported = 0;
    bool ready = false, killed = false;
    // Read to the end even after the kill: the helper runs on until the signal
    // lands, and a removal or trim it announced in that time has happened.
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 60000), 0) << "the helper stopped reporting";
        char buffer[4096];
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n == 0 && killed) break;
        ASSERT_GT(n, 0) << "the helper ended by itself";
        if (slowReader) ::usleep(2000);  // the helper runs ahead of its reader, as under load
        pending.append(buffer, size_t(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::istringstream line(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            std::string what, key;
            line >> what >> key;
            if (what == "READY") {
                ready = true;
            } else if (what == "W") {
                line >> *(expected[key] = uint64_t(0));
            } else if (what == "R") {
                expected[key] = std::nullopt;
            } else if (what == "T") {
                beforeTrim = expected;
                for (auto& [k, v] : expected) v = std::nullopt;
            } else if (what == "K") {
                for (std::string kept = key; !kept.empty(); kept.clear(), line >> kept)
                    expected[kept] = beforeTrim[kept];
            }
            if (ready && what != "READY" && ++reported >= killAfter && !killed) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the helper failed: status " << status;
}

void verify(const std::string& folder, const Expected& expected) {
    {
        auto db = SQLiteDatabase::open(folder + "/manifest.sqlite");
        ASSERT_TRUE(db);
        auto check = db->prepare("pragma integrity_check;");
        ASSERT_TRUE(check.next());
        EXPECT_EQ(check.textAt(0), "ok");
    }
    auto cache = ZQDiskCache::initWithPathInlineThreshold(folder, churn::kThreshold);
    ASSERT_TRUE(cache);
    cache->setCustomArchiveBlock([](const Value& o) { return o; });
    cache->setCustomUnarchiveBlock([](const Value& b) { return b; });

    // Rows and files agree: each named file is there with its row's size, each file has a row.
    std::map<std::string, int64_t> named;
    {
        auto db = SQLiteDatabase::open(folder + "/manifest.sqlite");
        auto rows = db->prepare("select filename, size from manifest where filename is not null;");
        while (rows.next())
            if (!rows.textAt(0).empty()) named[std::string(rows.textAt(0))] = rows.integerAt(1);
    }
    std::map<std::string, int64_t> files;
    for (auto& e : fs::directory_iterator(folder + "/data")) files[e.path().filename().string()] = e.file_size();
    EXPECT_EQ(named, files);

    for (int i = 0; i < churn::kKeyCount; ++i) {
        std::string key = churn::keyName(i);
        Value v = cache->objectForKey(key);
        auto found = v.isData() ? churn::versionOf(key, v.bytes()) : std::nullopt;
        if (v.isData()) {
            ASSERT_TRUE(found) << key << " is damaged";
            EXPECT_EQ(v.bytes(), churn::makeValue(key, *found)) << key;
        }
        auto it = expected.find(key);
        if (it == expected.end() || !it->second) continue;  // never written, or removed since
        ASSERT_TRUE(found) << key << " version " << *it->second << " was reported and is gone";
        // A write that finished after the last report may have replaced it.
        EXPECT_GE(*found, *it->second) << key;
    }
}

}  // namespace

TEST(DiskCacheChurn, KilledAtVariedMomentsEveryReportedValueSurvives) {
    TemporaryDevice device;
    // CHURN_SEED=<n> repeats a run.
    const char* given = std::getenv("CHURN_SEED");
    const uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
    // Printed at once, so that a run that times out still names its seed.
    std::fprintf(stderr, "churn seed %llu\n", static_cast<unsigned long long>(seed));
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 rng(seed);
    const std::string folder = device.root + "/churn";
    Expected expected;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        churnAndKill(folder, seed + uint64_t(round), 5 + int(rng() % kMostChangesBeforeKill), round % 2 == 1, expected);
        if (HasFatalFailure()) return;
        verify(folder, expected);
        if (HasFatalFailure()) return;
    }
}
