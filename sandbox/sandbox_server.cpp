// sandbox_server SCRIPT: runs one scripted fake server (see ServerScript.h) on
// a free loopback port, prints "PORT <n>" on stdout, and serves until its
// lifetime or idle time-out ends, or until SIGTERM/SIGINT.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "sandbox/ServerScript.h"

namespace {
std::atomic<bool> interrupted{false};
void onSignal(int) { interrupted = true; }
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    sandbox::ServerScript script;
    std::string error;
    if (!sandbox::ServerScript::parse(text.str(), script, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 2;
    }
    sandbox::FakeServer server(script.options);
    script.applyTo(server);
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the server\n");
        return 1;
    }
    ::signal(SIGTERM, onSignal);
    ::signal(SIGINT, onSignal);
    std::printf("PORT %d\n", server.port());
    std::fflush(stdout);
    // The server stops itself at the end of its lifetime; poll for that or a signal.
    while (!interrupted && server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.stop();
    return 0;
}
