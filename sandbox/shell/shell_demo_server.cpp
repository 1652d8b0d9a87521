// shell_demo_server PAGE_DIR [SECONDS]: the demo's shell-side servers as one
// process: the shell API (both bases, HTTPS with the test CA) and a static
// host that serves PAGE_DIR under /game/ (the demo game page). The shell API
// answers the game details with the page host's /game/ as the start URL.
//
// Prints, one a line, what a bundle needs to point at them, then "READY":
//   ShellGameServiceBaseURL <url>
//   ShellDataBaseURL <url>
//   TrustAnchorsPEMFile <path of the test CA>
//   PAGE <url of /game/>
// Serves until SECONDS pass (default 300) or SIGTERM/SIGINT; then prints each
// call the shell API received ("CALL <base> <path> <fields>").
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sandbox/FakeServer.h"
#include "sandbox/TestCertificates.h"
#include "sandbox/shell/FakeShellAPI.h"

namespace {

std::atomic<bool> interrupted{false};
void onSignal(int) { interrupted = true; }

std::string contentTypeOf(const std::string& name) {
    auto ends = [&](const char* suffix) {
        const std::string s(suffix);
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".png")) return "image/png";
    return "application/octet-stream";
}

// A file of the page folder; only plain names, nothing outside the folder.
sandbox::Reply servePage(const std::string& dir, const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    const size_t query = name.find('?');
    if (query != std::string::npos) name.resize(query);
    if (name.empty()) name = "indexapp.html";
    if (name.find("..") != std::string::npos || name.find('\\') != std::string::npos || name[0] == '.')
        return sandbox::Reply::text(404, "not found");
    std::ifstream in(dir + "/" + name, std::ios::binary);
    if (!in) return sandbox::Reply::text(404, "not found");
    std::stringstream body;
    body << in.rdbuf();
    return sandbox::Reply::text(200, body.str(), contentTypeOf(name));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PAGE_DIR [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string pageDir = argv[1];
    const int seconds = argc == 3 ? std::atoi(argv[2]) : 300;
    if (seconds <= 0) {
        std::fprintf(stderr, "SECONDS must be positive\n");
        return 2;
    }

    sandbox::ServerOptions pageOptions;
    pageOptions.lifetime = std::chrono::seconds(seconds);
    pageOptions.idleTimeout = std::chrono::milliseconds(0);
    sandbox::FakeServer pages(pageOptions);
    pages.route("GET", "/game/*",
                [pageDir](const sandbox::RecordedRequest& request) { return servePage(pageDir, request.path); });
    if (!pages.start()) {
        std::fprintf(stderr, "cannot start the page host\n");
        return 1;
    }
    sandbox::FakeShellAPI api;
    if (!api.start()) {
        std::fprintf(stderr, "cannot start the shell API\n");
        return 1;
    }
    api.setStartURL(pages.url("/game/"), pages.url("/game/launch.png"));

    ::signal(SIGTERM, onSignal);
    ::signal(SIGINT, onSignal);
    std::printf("ShellGameServiceBaseURL %s\n", api.gameServiceBase().c_str());
    std::printf("ShellDataBaseURL %s\n", api.dataBase().c_str());
    std::printf("TrustAnchorsPEMFile %s\n", sandbox::TestCertificates::shared().caCertFile.c_str());
    std::printf("PAGE %s\n", pages.url("/game/").c_str());
    std::printf("READY\n");
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!interrupted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& call : api.calls()) {
        std::string fields;
        for (const auto& key : call.keys()) fields += " " + key + "=" + call.field(key);
        std::printf("CALL %s %s%s%s\n", call.base.c_str(), call.path.c_str(), fields.c_str(),
                    call.failure.empty() ? "" : (" (refused: " + call.failure + ")").c_str());
    }
    pages.stop();
    return 0;
}
