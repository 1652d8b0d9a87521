// velto_game --help: what it prints is what a run does; here the time limit
// a run takes when none is given (a plain run, one with the scripted player,
// one that walks the user centre too). And an option it cannot take (unknown,
// without its value, or with a value it cannot use) ends the run at once with
// the usage text, as a missing --bundle does.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/ProgramPath.h"

extern char** environ;

namespace velto_game_help_test {

// What the program wrote on its standard output and error, and its exit
// status (-1 when it did not exit by itself within `seconds`: it is killed).
struct ProgramRun {
    std::string out, err;
    int status = -1;
};

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    return text;
}

ProgramRun run(std::vector<std::string> args, int seconds = 30) {
    ProgramRun result;
    int out[2], err[2];
    if (::pipe(out) != 0) return result;
    if (::pipe(err) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::string program = pathFromProgram(VELTO_GAME);
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc == 0) {
        // A run that took the option for a good one would go on for its road's
        // whole time: it is ended, and counts as not refused.
        std::thread reader([&] { result.err = readAll(err[0]); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        } else if (WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        }
        result.out = readAll(out[0]);
        reader.join();
    }
    ::close(out[0]);
    ::close(err[0]);
    return result;
}

TEST(VeltoGameHelpTest, TheTimeLimitLineGivesTheDefaultOfEachKindOfRun) {
    const ProgramRun help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    std::istringstream lines(help.out);
    std::string line;
    while (std::getline(lines, line) && line.rfind("  --time-limit", 0) != 0) {
    }
    ASSERT_EQ(line.rfind("  --time-limit", 0), 0u) << help.out;
    for (const char* stated : {"default 90", "180 with a player", "300 with --player-centre"})
        EXPECT_NE(line.find(stated), std::string::npos) << "\"" << stated << "\" not in: " << line;
}

// Each row is otherwise a run that would start: a real bundle, a device
// folder of its own, the headless engine.
TEST(VeltoGameHelpTest, AnOptionItCannotTakeEndsTheRunWithTheUsageText) {
    struct Case {
        std::vector<std::string> options;
        const char* said;  // what the first line says is wrong
    };
    const Case cases[] = {
        {{"--time-limit", "abc"}, "--time-limit"},    {{"--time-limit=abc"}, "--time-limit"},
        {{"--time-limit", "10s"}, "--time-limit"},    {{"--time-limit", "-5"}, "--time-limit"},
        {{"--time-limit", "0"}, "--time-limit"},      {{"--time-limit", "nan"}, "--time-limit"},
        {{"--time-limit", "inf"}, "--time-limit"},    {{"--time-limit", "1e999"}, "--time-limit"},
        {{"--time-limit", ""}, "--time-limit"},       {{"--time-limit"}, "--time-limit"},
        {{"--time-limit", "--stay"}, "--time-limit"}, {{"--out"}, "--out"},
        {{"--web-engine="}, "--web-engine"},          {{"--stay=yes"}, "--stay"},
        {{"--time-limt", "5"}, "--time-limt"},        {{"extra"}, "extra"},
    };
    const auto device = std::filesystem::temp_directory_path() / ("velto-help-" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        std::vector<std::string> args{
            "--bundle", pathFromProgram(APP_BUNDLE), "--device", device.string(), "--web-engine", "headless"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramRun r = run(args);
        const std::string shown = ::testing::PrintToString(c.options);
        EXPECT_EQ(r.status, 2) << shown << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << shown << "\n" << r.err;
        EXPECT_NE(r.err.find("usage: velto_game --bundle DIR"), std::string::npos) << shown << "\n" << r.err;
        EXPECT_EQ(r.out, "") << shown;
    }
    std::filesystem::remove_all(device);
}

}  // namespace velto_game_help_test
