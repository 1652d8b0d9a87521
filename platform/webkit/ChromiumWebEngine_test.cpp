// The browser engine without a browser: what a start finds of runs that
// ended without removing their folders, and starts of stand-ins for a
// browser that ends as it starts.
#include "platform/webkit/ChromiumWebEngine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/PlatformTest.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class BrowserFolderSweepTest : public PlatformTest {
protected:
    // A browser folder as an engine makes it, with a profile file inside.
    fs::path makeFolder(const std::string& suffix, bool withLock = true) {
        fs::path folder = fs::path(temporaryRoot()) / "tmp" / (std::string(ChromiumWebEngine::kFolderPrefix) + suffix);
        fs::create_directories(folder / "profile");
        std::ofstream(folder / "profile" / "Cookies") << "session=1";
        if (withLock) std::ofstream(folder / ChromiumWebEngine::kLockFileName);
        return folder;
    }
    std::string tmp() const { return temporaryRoot() + "/tmp"; }
    // A process leading a group of its own, as the engine starts its browser,
    // whose arguments end with `argument`.
    static pid_t startGroupLeader(const std::string& argument) {
        std::vector<std::string> args = {"/bin/sh", "-c", "sleep 60; :", "sh", argument};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        return failed == 0 ? pid : -1;
    }
};

TEST_F(BrowserFolderSweepTest, OnlyFoldersWhoseProcessEndedAreRemoved) {
    fs::path ended = makeFolder("ended1");
    fs::path running = makeFolder("running");
    fs::path unlocked = makeFolder("nolock", false);
    fs::create_directories(tmp() + "/other-folder");
    // A running engine holds its lock for as long as its browser runs.
    int held = ::open((running / ChromiumWebEngine::kLockFileName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(ChromiumWebEngine::removeStaleFolders(tmp()), 1);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(running / "profile" / "Cookies"));
    EXPECT_TRUE(fs::exists(unlocked / "profile" / "Cookies"));  // not known to be an engine's
    EXPECT_TRUE(fs::exists(tmp() + "/other-folder"));
    EXPECT_TRUE(log().contains("removed 1 browser folder"));

    ::close(held);  // that run ends too
    EXPECT_EQ(ChromiumWebEngine::removeStaleFolders(tmp()), 1);
    EXPECT_FALSE(fs::exists(running));
}

TEST_F(BrowserFolderSweepTest, ABrowserLeftRunningByAnEndedRunIsEndedBeforeItsFolderGoes) {
    fs::path orphaned = makeFolder("orphan");
    fs::path other = makeFolder("other");
    // Each lock file names a running process: the browser of its folder, and one that is not.
    const pid_t browser = startGroupLeader("--user-data-dir=" + (orphaned / "profile").string());
    const pid_t stranger = startGroupLeader("--user-data-dir=" + (fs::path(tmp()) / "elsewhere" / "profile").string());
    ASSERT_GT(browser, 0);
    ASSERT_GT(stranger, 0);
    std::ofstream(orphaned / ChromiumWebEngine::kLockFileName) << browser << "\n";
    std::ofstream(other / ChromiumWebEngine::kLockFileName) << stranger << "\n";

    EXPECT_EQ(ChromiumWebEngine::removeStaleFolders(tmp()), 2);
    EXPECT_FALSE(fs::exists(orphaned));
    EXPECT_FALSE(fs::exists(other));
    int status = 0;
    ASSERT_EQ(::waitpid(browser, &status, WNOHANG), browser) << "the folder's browser still runs";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(::waitpid(stranger, &status, WNOHANG), 0) << "a process of another folder was ended";
    ::kill(-stranger, SIGKILL);
    ::waitpid(stranger, &status, 0);
}

// A browser whose folder's path left no room for its socket's made its
// socket folder beside it: the sweep removes that too, named by the lock
// file or by the profile's link to the socket, and nothing else of the name.
TEST_F(BrowserFolderSweepTest, TheSocketFolderBesideAnEndedRunsFolderGoesWithIt) {
    const fs::path named = fs::path(tmp()) / "org.chromium.Chromium.named";
    const fs::path linked = fs::path(tmp()) / "org.chromium.Chromium.linked";
    const fs::path another = fs::path(tmp()) / "org.chromium.Chromium.another";
    const fs::path elsewhere = fs::path(temporaryRoot()) / "org.chromium.Chromium.elsewhere";
    for (const auto& socketFolder : {named, linked, another, elsewhere}) {
        fs::create_directories(socketFolder);
        std::ofstream(socketFolder / "SingletonCookie") << "1";
    }
    fs::path byLock = makeFolder("bylock");
    std::ofstream(byLock / ChromiumWebEngine::kLockFileName) << "999999999\n" << named.string() << "\n";
    fs::path byLink = makeFolder("bylink");
    fs::create_symlink(linked / "SingletonSocket", byLink / "profile" / "SingletonSocket");
    // A lock file naming a folder outside the temporary folder: not the browser's.
    fs::path outside = makeFolder("outside");
    std::ofstream(outside / ChromiumWebEngine::kLockFileName) << "999999999\n" << elsewhere.string() << "\n";

    EXPECT_EQ(ChromiumWebEngine::removeStaleFolders(tmp()), 3);
    EXPECT_FALSE(fs::exists(named));
    EXPECT_FALSE(fs::exists(linked));
    EXPECT_TRUE(fs::exists(another / "SingletonCookie"));
    EXPECT_TRUE(fs::exists(elsewhere / "SingletonCookie"));
}

TEST_F(BrowserFolderSweepTest, ALinkNamedLikeAFolderIsNeverFollowed) {
    // A link in a shared temporary folder points elsewhere: neither it nor
    // what it points to is the engine's to remove.
    fs::path target = fs::path(temporaryRoot()) / "precious";
    fs::create_directories(target);
    std::ofstream(target / ChromiumWebEngine::kLockFileName);
    std::ofstream(target / "keep") << "1";
    fs::create_directories(tmp());
    fs::create_directory_symlink(target, tmp() + "/" + ChromiumWebEngine::kFolderPrefix + "link");

    EXPECT_EQ(ChromiumWebEngine::removeStaleFolders(tmp()), 0);
    EXPECT_TRUE(fs::exists(target / "keep"));
    EXPECT_TRUE(fs::is_symlink(tmp() + "/" + ChromiumWebEngine::kFolderPrefix + "link"));
}

TEST_F(BrowserFolderSweepTest, AMissingTemporaryFolderRemovesNothing) {
    EXPECT_EQ(ChromiumWebEngine::removeStaleFolders(temporaryRoot() + "/absent"), 0);
}

// A stand-in for the browser: a script run in its place, with its pipe on
// fds 3 (commands) and 4 (messages).
struct EndingBrowser {
    const char* name;
    const char* script;
    friend std::ostream& operator<<(std::ostream& out, const EndingBrowser& b) { return out << b.name; }
};

// Browsers that end as they start, started with the engine's temporary
// folder set to a folder of the test's own.
class EndingBrowserTest : public PlatformTest, public ::testing::WithParamInterface<EndingBrowser> {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        fs::create_directories(tmp());
        const char* before = std::getenv("TMPDIR");
        saved_ = before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("TMPDIR", tmp().c_str(), 1);
    }
    void TearDown() override {
        if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        PlatformTest::TearDown();
    }
    std::string tmp() const { return temporaryRoot() + "/tmp"; }
    std::vector<std::string> leftInTemporaryFolder() const {
        std::vector<std::string> left;
        for (auto& entry : fs::directory_iterator(tmp())) left.push_back(entry.path().filename());
        return left;
    }
    // The engine's pipe readers still running in this process.
    static int readerThreads() {
        int readers = 0;
        for (auto& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            readers += name.rfind("web-browser-rea", 0) == 0;
        }
        return readers;
    }

private:
    std::optional<std::string> saved_;
};

INSTANTIATE_TEST_SUITE_P(
    StandIn, EndingBrowserTest,
    ::testing::Values(EndingBrowser{"ExitsAtOnce", "exit 1\n"},
                      // Answers its first command with an error, then sends a long run of
                      // messages (no command's answer) and exits: the engine has given up
                      // the start while its reader still reads them.
                      EndingBrowser{"RefusesAndTalksOn",
                                    "head -c 1 <&3 >/dev/null\n"
                                    "exec 3<&-\n"
                                    "{ printf '{\"id\":1,\"error\":{\"code\":-32000,\"message\":\"no\"}}\\000'\n"
                                    "  yes '{}' | head -n 300000 | tr '\\n' '\\000'; } >&4\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each start fails; the app goes on; nothing of the browsers stays in the
// temporary folder, and no reader of theirs runs on.
TEST_P(EndingBrowserTest, StartsOfABrowserThatEndsLeaveTheAppAndNothingBehind) {
    const std::string executable = temporaryRoot() + "/browser";
    std::ofstream(executable) << "#!/bin/sh\n" << GetParam().script;
    fs::permissions(executable, fs::perms::owner_all);
    for (int start = 0; start < 20; ++start) {
        auto engine = std::make_shared<ChromiumWebEngine>(executable);
        EXPECT_EQ(engine->browser(), nullptr);
        EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string>{}) << "start " << start;
        engine.reset();
    }
    EXPECT_TRUE(runUntil([] { return readerThreads() == 0; }, 10)) << readerThreads() << " readers left";
}

}  // namespace
