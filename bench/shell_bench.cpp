// The game shell against the browser and the static host it stands between.
//
// shell_cold_start_vs_browser: from starting the application process (a fresh
// device folder, the demo bundle pointed at the demo's fake servers, the
// browser engine) until the demo page's "isSimulator" message is seen, against
// the browser alone, driven over the same debugging pipe by the platform's
// engine, loading the same page from the same host until the same message
// arrives. Our time over the anchor's.
//
// asset_cache_hit_vs_static: a cached game asset (64 KB) loaded the way the
// page's requests are loaded while the interception switch is on (through the
// asset cache's URL protocol, answered from the cache), against the same file
// loaded the same way from the static host without the protocol. Our time
// over the anchor's.
//
// Both need the browser and the demo's programs; without the browser the cold
// start comparison is skipped (no RATIO line).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/Testing.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/webkit/ChromiumWebEngine.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "platform/webkit/WKUserContentController.h"
#include "platform/webkit/WebEngine.h"
#include "platform/webkit/WebPage.h"
#include "platform/webkit/WebResourceLoader.h"
#include "sandbox/FakeServer.h"
#include "sandbox/ProgramPath.h"
#include "shell/BaseOnRedirectRequestURLProtocol.h"
#include "shell/TQDatasManager.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

#ifndef VELTO_GAME_PATH
#error "VELTO_GAME_PATH names the application program"
#endif

// A child process with its standard output on a pipe, in a process group of
// its own (the application starts the browser beside itself).
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string pending;

    bool spawn(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(fds[1]);
        if (failed != 0) {
            ::close(fds[0]);
            pid = -1;
            return false;
        }
        out = fds[0];
        return true;
    }
    // The next line of output; nullopt at its end.
    std::optional<std::string> readLine() {
        for (;;) {
            const size_t end = pending.find('\n');
            if (end != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return line;
            }
            char buffer[4096];
            const ssize_t n = ::read(out, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            pending.append(buffer, static_cast<size_t>(n));
        }
    }
    // Ends the child and everything it started in its group, and reaps it;
    // also the groups of its own children that lead one (the application's
    // browser does): one left to wind down by itself takes a second or two
    // of the processors from whatever is measured next.
    void stop() {
        if (pid <= 0) return;
        const std::vector<pid_t> groups = childGroups(pid);
        ::kill(-pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) break;
            if (i == 99) {
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            usleep(50000);
        }
        ::kill(-pid, SIGKILL);  // browser processes left in the group
        for (pid_t group : groups) ChromiumWebEngine::endProcessGroup(group);
        if (out >= 0) ::close(out);
        pid = -1;
        out = -1;
    }

private:
    struct Process {
        long pid = 0, parent = 0, group = 0;
        char state = 0;
    };
    static std::vector<Process> processes() {
        std::vector<Process> out;
        std::error_code ec;
        for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
            std::ifstream in(it->path() / "stat");
            std::string stat;
            if (!std::getline(in, stat)) continue;
            // "pid (name) state ppid pgrp ...": the name may hold anything but the last ')'.
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            Process p;
            p.pid = std::atol(stat.c_str());
            if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &p.state, &p.parent, &p.group) == 3)
                out.push_back(p);
        }
        return out;
    }
    // The process groups led by children of `parent` (not its own).
    static std::vector<pid_t> childGroups(pid_t parent) {
        std::vector<pid_t> groups;
        for (const Process& p : processes())
            if (p.parent == parent && p.group == p.pid && p.group != parent)
                groups.push_back(static_cast<pid_t>(p.group));
        return groups;
    }
};

// Folders this program made; those still there are removed at its end.
std::vector<std::string>& madeFolders() {
    static NeverDestroyed<std::vector<std::string>> folders;
    return *folders;
}

std::string tempFolder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    madeFolders().push_back(pattern);
    return pattern;
}

// The demo's fake servers, with a demo bundle they configured; started once.
struct DemoServers {
    Child child;
    std::string bundle;
    std::string page;  // the demo page's URL
    bool ok = false;

    DemoServers() {
        const std::string work = tempFolder("shell_bench");
        bundle = work + "/VeltoGame.app";
        fs::copy(pathFromProgram(APP_BUNDLE), bundle, fs::copy_options::recursive);
        if (!child.spawn({pathFromProgram(DEMO_SERVERS_PATH), pathFromProgram(DEMO_GAME_DIR), "--seconds", "3600",
                          "--bundle", bundle}))
            return;
        while (auto line = child.readLine()) {
            if (line->rfind("PAGE ", 0) == 0) page = line->substr(5) + "indexapp.html";
            if (*line == "READY") {
                ok = !page.empty();
                break;
            }
        }
    }
    ~DemoServers() { child.stop(); }
};

DemoServers* demoServers = nullptr;  // started on first use, stopped at the end

DemoServers& demo() {
    if (!demoServers) demoServers = new DemoServers();
    return *demoServers;
}

void BM_ShellColdStart(benchmark::State& state) {
    if (WebEngine::chromiumExecutable().empty()) return state.SkipWithError("the browser is not installed");
    if (!demo().ok) return state.SkipWithError("the demo's fake servers did not start");
    for (auto _ : state) {
        const std::string device = tempFolder("shell_bench_device");
        const auto start = std::chrono::steady_clock::now();
        Child app;
        if (!app.spawn({pathFromProgram(VELTO_GAME_PATH), "--bundle", demo().bundle, "--device", device, "--web-engine",
                        "chromium", "--time-limit", "60", "--stay"})) {
            state.SkipWithError("cannot start the application");
            break;
        }
        bool seen = false;
        while (auto line = app.readLine()) {
            if (line->find("\"isSimulator\"") != std::string::npos) {
                seen = true;
                break;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        app.stop();
        std::error_code ignored;
        fs::remove_all(device, ignored);
        if (!seen) {
            state.SkipWithError("the page never posted isSimulator");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

class IsSimulatorSeen : public WKScriptMessageHandler {
public:
    std::atomic<bool> seen{false};
    void userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                      std::shared_ptr<WKScriptMessage>) override {
        seen = true;
        NSRunLoop::mainRunLoop()->wakeUp();
    }
};

void BM_BrowserAlone(benchmark::State& state) {
    if (WebEngine::chromiumExecutable().empty()) return state.SkipWithError("the browser is not installed");
    if (!demo().ok) return state.SkipWithError("the demo's fake servers did not start");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto engine = std::make_shared<ChromiumWebEngine>();
        auto config = make<WKWebViewConfiguration>();
        auto handler = std::make_shared<IsSimulatorSeen>();
        config->userContentController()->addScriptMessageHandlerName(handler, "isSimulator");
        auto page = WebPage::pageWithConfiguration(config, engine);
        page->loadRequest(NSURLRequest::requestWithURL(Value::url(demo().page)));
        const bool seen = runUntil([&] { return handler->seen.load(); }, 60);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        page.reset();
        engine.reset();
        if (!seen) {
            state.SkipWithError("the page never posted isSimulator");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// --- the asset cache ------------------------------------------------------------

constexpr size_t kAssetSize = 64 << 10;

struct AssetHost {
    sandbox::FakeServer server;
    std::string url;
    bool ok = false;

    AssetHost() : server(options()) {
        const std::string folder = tempFolder("shell_bench_assets");
        fs::create_directories(folder + "/img");
        std::ofstream(folder + "/img/hero.png", std::ios::binary) << std::string(kAssetSize, 'p');
        server.mount("/assets/", folder);
        ok = server.start();
        url = server.url("/assets/img/hero.png");
        // The shell's state the cache folder is named by, in a device folder of this run.
        DeviceFolder::setPath(tempFolder("shell_bench_cache_device"));
        TQDatasManager::manager()->setGameId(Value("1001"));
    }
    static sandbox::ServerOptions options() {
        sandbox::ServerOptions o;
        o.lifetime = std::chrono::minutes(30);
        o.idleTimeout = std::chrono::minutes(30);
        o.maxRequests = 100000000;
        return o;
    }
};

AssetHost& assets() {
    static NeverDestroyed<AssetHost> host;
    return *host;
}

// One load as the page's loader makes it; the body's size, 0 on failure. The
// loader answers on its own thread, while the cache's side of a load needs the
// main loop: the wait runs it in short slices (the same for both sides).
size_t loadAsset(const std::string& url, bool* routed) {
    struct Box {
        std::mutex mutex;
        std::optional<WebResource> resource;
    };
    auto box = std::make_shared<Box>();
    auto handle = WebResourceLoader::load(NSURLRequest::requestWithURL(Value::url(url)), false, [box](WebResource r) {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->resource = std::move(r);
    });
    auto loop = NSRunLoop::mainRunLoop();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(box->mutex);
            if (box->resource) break;
        }
        if (std::chrono::steady_clock::now() > end) return 0;
        loop->runForRealSeconds(0.0002);
    }
    std::lock_guard<std::mutex> lock(box->mutex);
    if (!box->resource->error.isNil()) return 0;
    if (routed) *routed = box->resource->routed;
    return box->resource->body.bytes().size();
}

void interception(bool on) {
    if (on) {
        NSURLProtocol::registerClass<BaseOnRedirectRequestURLProtocol>();
        WKBrowsingContextController::registerSchemeForCustomProtocol(Value("http"));
    } else {
        NSURLProtocol::unregisterClass<BaseOnRedirectRequestURLProtocol>();
        WKBrowsingContextController::resetRegisteredSchemes();
    }
}

void BM_AssetCacheHit(benchmark::State& state) {
    if (!assets().ok) return state.SkipWithError("the asset host did not start");
    interception(true);
    bool routed = false;
    if (loadAsset(assets().url, &routed) != kAssetSize || !routed) {  // fills the cache
        interception(false);
        return state.SkipWithError("the asset was not loaded through the cache");
    }
    const size_t before = assets().server.requestCount();
    for (auto _ : state) {
        if (loadAsset(assets().url, nullptr) != kAssetSize) {
            state.SkipWithError("a cached load failed");
            break;
        }
    }
    interception(false);
    if (assets().server.requestCount() != before) state.SkipWithError("the cache went to the host");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAssetSize));
}

void BM_StaticHost(benchmark::State& state) {
    if (!assets().ok) return state.SkipWithError("the asset host did not start");
    interception(false);
    for (auto _ : state) {
        if (loadAsset(assets().url, nullptr) != kAssetSize) {
            state.SkipWithError("a load from the host failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAssetSize));
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    benchmark::RegisterBenchmark("BM_ShellColdStart", BM_ShellColdStart)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BrowserAlone", BM_BrowserAlone)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_AssetCacheHit", BM_AssetCacheHit)->UseRealTime()->MinTime(0.3);
    benchmark::RegisterBenchmark("BM_StaticHost", BM_StaticHost)->UseRealTime()->MinTime(0.3);
    const int status =
        bench::runAndReport(argc, argv,
                            {{"shell_cold_start_vs_browser", "BM_ShellColdStart", "BM_BrowserAlone", false},
                             {"asset_cache_hit_vs_static", "BM_AssetCacheHit", "BM_StaticHost", false}});
    delete demoServers;
    for (const std::string& folder : madeFolders()) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    return status;
}
