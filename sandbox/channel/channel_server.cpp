// channel_server [--tls] KEYFILE: runs the fake channel API on a free
// loopback port with the key table in KEYFILE (64 integers 0-65535, blank
// separated), prints "PORT <n>" and serves until SIGTERM/SIGINT or two hours.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "sandbox/channel/ChannelServer.h"

namespace {
std::atomic<bool> interrupted{false};
void onSignal(int) { interrupted = true; }
}  // namespace

int main(int argc, char** argv) {
    bool tls = false;
    std::string keyFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--tls") tls = true;
        else keyFile = a;
    }
    std::ifstream in(keyFile);
    sandbox::channel::ChannelServerOptions options;
    options.tls = tls;
    for (auto& k : options.key) {
        long v = -1;
        if (!(in >> v) || v < 0 || v > 65535) {
            std::fprintf(stderr, "usage: %s [--tls] KEYFILE (64 integers 0-65535)\n", argv[0]);
            return 2;
        }
        k = static_cast<uint16_t>(v);
    }
    sandbox::channel::ChannelServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the server\n");
        return 1;
    }
    ::signal(SIGTERM, onSignal);
    ::signal(SIGINT, onSignal);
    std::printf("PORT %d\n", server.port());
    std::fflush(stdout);
    auto end = std::chrono::steady_clock::now() + std::chrono::hours(2);
    while (!interrupted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.stop();
    return 0;
}
