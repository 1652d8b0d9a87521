// velto_game --help: what it prints is what a run does; here the time limit
// a run takes when none is given (a plain run, one with the scripted player,
// one that walks the user centre too).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <sstream>
#include <string>

#include "sandbox/ProgramPath.h"

extern char** environ;

namespace velto_game_help_test {

// The program's standard output for `--help`, and its exit status (-1 when it did not exit).
struct HelpRun {
    std::string out;
    int status = -1;
};

HelpRun help() {
    HelpRun run;
    int pipe[2];
    if (::pipe(pipe) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = pathFromProgram(VELTO_GAME), flag = "--help";
    char* argv[] = {program.data(), flag.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (rc == 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, size_t(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(pipe[0]);
    return run;
}

TEST(VeltoGameHelpTest, TheTimeLimitLineGivesTheDefaultOfEachKindOfRun) {
    const HelpRun run = help();
    ASSERT_EQ(run.status, 0);
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line) && line.rfind("  --time-limit", 0) != 0) {
    }
    ASSERT_EQ(line.rfind("  --time-limit", 0), 0u) << run.out;
    for (const char* stated : {"default 90", "180 with a player", "300 with --player-centre"})
        EXPECT_NE(line.find(stated), std::string::npos) << "\"" << stated << "\" not in: " << line;
}

}  // namespace velto_game_help_test
