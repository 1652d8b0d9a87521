// rpcgateway_server SCRIPT: runs the fake RPC gateway on a free loopback
// port as a child process (the demo, tests of the client in another
// process), prints "PORT <n>" on stdout and serves until SIGTERM/SIGINT or
// ten minutes. The script's lines: "plain" serves HTTP instead of HTTPS;
// "switches <vkeyon> <logon>" sets the report's switches.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "sandbox/rpcgateway/RpcGateway.h"

namespace {
std::atomic<bool> interrupted{false};
void onSignal(int) { interrupted = true; }
}  // namespace

int main(int argc, char** argv) {
    bool plain = false;
    std::string vkey, log;
    if (argc > 1) {
        std::ifstream in(argv[1]);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "plain") plain = true;
            if (word == "switches") words >> vkey >> log;
        }
    }
    sandbox::RpcGateway gateway(sandbox::RpcGateway::Options{!plain});
    if (!vkey.empty()) gateway.setSwitches(vkey, log);
    if (!gateway.start()) {
        std::fprintf(stderr, "cannot start the gateway\n");
        return 1;
    }
    ::signal(SIGTERM, onSignal);
    ::signal(SIGINT, onSignal);
    std::printf("PORT %d\n", gateway.port());
    std::fflush(stdout);
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!interrupted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gateway.stop();
    return 0;
}
