// scripts/demo builds only in a build folder of this checkout: DEMO_BUILD
// naming any other folder is refused before anything is installed,
// configured or built.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace demo_script_test {

namespace fs = std::filesystem;

// The script's exit status with DEMO_BUILD set to `build` (-1 when it did not exit).
int runDemoWith(const std::string& build) {
    const std::string script = (fs::path(PROJECT_SOURCE) / "scripts" / "demo").string();
    std::vector<std::string> env = {"DEMO_BUILD=" + build};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DEMO_BUILD=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = script;
    char* argv[] = {arg0.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, script.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemoScriptTest, ABuildFolderOutsideTheCheckoutIsRefusedUntouched) {
    const fs::path elsewhere = fs::path(testing::TempDir()) / ("demo-build-" + std::to_string(::getpid()));
    fs::create_directories(elsewhere);
    for (const std::string& build : {elsewhere.string(), std::string("../outside"), std::string("build/../.."),
                                     std::string("src"), std::string("build-x/nested"), std::string("build ")}) {
        SCOPED_TRACE(build);
        EXPECT_EQ(runDemoWith(build), 2);
    }
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing configured there";
    fs::remove_all(elsewhere);
}

}  // namespace demo_script_test
