// The application process stopped by SIGTERM, SIGINT or SIGHUP: it ends through its
// own exit path, so the browser it started is closed and its folder (the
// profile with cookies, history and storage) is gone, as after a normal end.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/webkit/ChromiumWebEngine.h"
#include "platform/webkit/WebEngine.h"

extern char** environ;

namespace velto_game_signals_test {

namespace fs = std::filesystem;

std::vector<fs::path> browserFolders(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind(ChromiumWebEngine::kFolderPrefix, 0) == 0)
            found.push_back(entry.path());
    return found;
}

// Waits (real time: the child is a process of its own) until `done`.
bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class VeltoGameSignalsTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (WebEngine::chromiumExecutable().empty()) GTEST_SKIP() << "the browser is not installed";
        root = fs::path(testing::TempDir()) / ("velto-signals-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "device");
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The app with the browser, against no servers, until stopped.
    void start() {
        const std::string tmp = "TMPDIR=" + (root / "tmp").string();
        std::vector<std::string> args = {VELTO_GAME,     "--bundle", APP_BUNDLE, "--device", (root / "device").string(),
                                         "--web-engine", "chromium", "--stay"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {tmp};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const std::string log = (root / "app.log").string();
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(posix_spawn(&pid, VELTO_GAME, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    fs::path root;
    pid_t pid = 0;
};

TEST_P(VeltoGameSignalsTest, TheSignalEndsTheAppThroughItsExitAndTheBrowsersFolderGoes) {
    start();
    // The browser starts with the app; its profile is written as it runs.
    ASSERT_TRUE(waitFor(
        [&] {
            auto found = browserFolders(root / "tmp");
            return found.size() == 1 && fs::exists(found[0] / "profile");
        },
        60));
    ASSERT_EQ(::kill(pid, GetParam()), 0);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60));
    pid = 0;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + GetParam());
    EXPECT_TRUE(browserFolders(root / "tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, VeltoGameSignalsTest, testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& info) {
    return std::string(info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Int" : "Hup");
});

}  // namespace velto_game_signals_test
