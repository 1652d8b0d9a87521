// The web view over the browser engine against the browser driven bare over
// the same pipe, on the same page of a local fake server:
//  - cold start: a new engine, the first WKWebView and its load until the
//    navigation delegate hears "did finish", against spawning the browser,
//    opening a target and navigating until Page.loadEventFired;
//  - bridge round trip: 10,000 times a page message to a main-thread handler
//    that answers with evaluateJavaScript (which makes the page post the
//    next), against a bare binding answered on the thread that reads the pipe.
// First it prints the growth of the app's peak memory while a frame of
// another site fetches a body that never ends, which the app gathers only up
// to its cap for one page resource, and while it fetches 50 such bodies at
// once, each from a host of its own so that all 50 run together, which all
// the page's loads gather together only up to their budget:
//   PEAK webview_endless_frame <megabytes> baseline <megabytes, a small body> cap <megabytes>
//   PEAK webview_endless_many <megabytes> baseline <megabytes, 50 small bodies> budget <megabytes>
//        fetches 50 together <most endless bodies the servers had open at once>
// and the same two through the game's asset protocol, as the shell routes
// every plain-http load of the game (webview_endless_frame_http,
// webview_endless_many_http). Each line ends with what the allocator had
// ("heap <MB> kept <MB> held <MB>", see AtPeak), which tells memory in use
// from memory freed but kept. Each is measured in a process of its own (this
// program run again with `--peak frame`, `many`, `frame_http` or
// `many_http`): memory an earlier measurement left to the allocator would
// hide a later one's growth.
// Skipped (no RATIO lines) when the browser is not installed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Testing.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/TemporaryDevice.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/ui/UIApplication.h"
#include "platform/webkit/ChromiumWebEngine.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "platform/webkit/WKUserContentController.h"
#include "platform/webkit/WKWebView.h"
#include "platform/webkit/WebResourceLoader.h"
#include "sandbox/FakeServer.h"
#include "shell/BaseOnRedirectRequestURLProtocol.h"
#include "shell/TQDatasManager.h"

namespace {

constexpr int kRoundTrips = 10000;
constexpr double kBound = 60;  // real seconds for any one wait

// The page both sides load: next() posts the next number, to the bare
// binding when there is one, else to the "bench" message handler.
const char* kPage =
    "<html><head><title>bench</title><script>var i=0;function next(){if(window.rawBench){rawBench(String(i++));}"
    "else{window.webkit.messageHandlers.bench.postMessage(i++);}}</script></head><body>bench</body></html>";

sandbox::FakeServer& server() {
    static sandbox::FakeServer* s = [] {
        sandbox::ServerOptions o;
        o.lifetime = std::chrono::minutes(30);
        o.idleTimeout = std::chrono::minutes(30);
        auto* fs = new sandbox::FakeServer(o);
        fs->route("GET", "/bench", sandbox::Reply::text(200, kPage, "text/html"));
        fs->start();
        return fs;
    }();
    return *s;
}

std::string pageURL() { return server().url("/bench"); }

// --- ours ---------------------------------------------------------------------

class FinishWaiter : public WKNavigationDelegate {
public:
    int finished = 0, failed = 0;
    void webViewDidFinishNavigation(WKWebView&, std::shared_ptr<WKNavigation>) override { ++finished; }
    void webViewDidFailNavigationWithError(WKWebView&, std::shared_ptr<WKNavigation>, const Value&) override {
        ++failed;
    }
};

class Answerer : public WKScriptMessageHandler {
public:
    std::weak_ptr<WKWebView> view;
    int received = 0;
    void userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                      std::shared_ptr<WKScriptMessage>) override {
        if (++received >= kRoundTrips) return;
        if (auto v = view.lock()) v->evaluateJavaScriptCompletionHandler("next()", [](const Value&, const Value&) {});
    }
};

// A new engine with a view on the page, loaded; null when it did not load.
std::shared_ptr<WKWebView> loadedView(std::shared_ptr<WKWebViewConfiguration> config,
                                      const std::shared_ptr<FinishWaiter>& waiter) {
    auto view = make<WKWebView>();
    view->initWithFrameConfiguration(CGRectMake(0, 0, 390, 844), std::move(config));
    view->setNavigationDelegate(waiter);
    view->loadRequest(NSURLRequest::requestWithURL(Value::url(pageURL())));
    if (!runUntil([&] { return waiter->finished + waiter->failed > 0; }, kBound) || waiter->finished == 0)
        return nullptr;
    return view;
}

void oursColdStart(benchmark::State& state) {
    for (auto _ : state) {
        auto engine = std::make_shared<ChromiumWebEngine>();
        WebEngine::setShared(engine);
        auto waiter = std::make_shared<FinishWaiter>();
        auto view = loadedView(nullptr, waiter);
        state.PauseTiming();
        if (!view) state.SkipWithError("the page did not load");
        view.reset();
        WebEngine::resetShared();
        engine.reset();
        state.ResumeTiming();
    }
}

void oursBridgeRoundTrip(benchmark::State& state) {
    auto engine = std::make_shared<ChromiumWebEngine>();
    WebEngine::setShared(engine);
    auto config = make<WKWebViewConfiguration>();
    auto answerer = std::make_shared<Answerer>();
    config->userContentController()->addScriptMessageHandlerName(answerer, "bench");
    auto waiter = std::make_shared<FinishWaiter>();
    auto view = loadedView(config, waiter);
    if (!view) state.SkipWithError("the page did not load");
    answerer->view = view;
    for (auto _ : state) {
        if (!view) break;
        answerer->received = 0;
        view->evaluateJavaScriptCompletionHandler("i=0;next()", [](const Value&, const Value&) {});
        if (!runUntil([&] { return answerer->received >= kRoundTrips; }, kBound))
            state.SkipWithError("the round trips did not end");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRoundTrips);
    view.reset();
    WebEngine::resetShared();
}

// --- the anchor: the browser alone over the pipe ---------------------------------

class BareBrowser {
public:
    ~BareBrowser() { stop(); }

    bool start() {
        std::string executable = WebEngine::chromiumExecutable();
        char pattern[] = "/tmp/bench-browser-XXXXXX";
        if (executable.empty() || !::mkdtemp(pattern)) return false;
        folder_ = pattern;
        int toBrowser[2], fromBrowser[2];
        if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0) return false;
        // Started as the engine starts its browser, so that the ratio compares like starts.
        std::vector<std::string> args = ChromiumWebEngine::launchArguments(executable, folder_);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log = folder_ + "/browser.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
        posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> env = ChromiumWebEngine::launchEnvironment(folder_);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int rc = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        writeFd_ = toBrowser[1];
        readFd_ = fromBrowser[0];
        return rc == 0;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
        if (writeFd_ >= 0) ::close(writeFd_);
        if (readFd_ >= 0) ::close(readFd_);
        writeFd_ = readFd_ = -1;
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
            folder_.clear();
        }
    }

    int send(const std::string& method, const Value& params, const std::string& session = "") {
        int id = ++nextId_;
        Value message = Value::mutableDictionary({{"id", id}, {"method", Value(method)}});
        if (!params.isNil()) message.set("params", params);
        if (!session.empty()) message.set("sessionId", Value(session));
        std::string text = NSJSONSerialization::stringWithJSONObject(message).value_or("{}");
        text.push_back('\0');
        for (size_t off = 0; off < text.size();) {
            ssize_t n = ::write(writeFd_, text.data() + off, text.size() - off);
            if (n <= 0) return -1;
            off += static_cast<size_t>(n);
        }
        return id;
    }

    // The next message (nil when the pipe ended).
    Value read() {
        for (;;) {
            size_t end = buffer_.find('\0');
            if (end != std::string::npos) {
                Value message = NSJSONSerialization::JSONObjectWithBytes(std::string_view(buffer_).substr(0, end));
                buffer_.erase(0, end + 1);
                return message;
            }
            char chunk[65536];
            ssize_t n = ::read(readFd_, chunk, sizeof chunk);
            if (n <= 0) return Value();
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // Sends and reads until its reply (events before it are dropped).
    Value call(const std::string& method, const Value& params, const std::string& session = "") {
        int id = send(method, params, session);
        for (;;) {
            Value m = read();
            if (m.isNil()) return Value();
            if (m["id"].isNumber() && m["id"].integerValue() == id) return m["result"];
        }
    }

    // Reads until the event `method` of `session`.
    bool waitFor(const std::string& method, const std::string& session) {
        for (;;) {
            Value m = read();
            if (m.isNil()) return false;
            if (m.stringForKey("method") == method && m.stringForKey("sessionId") == session) return true;
        }
    }

    // A new page with a flattened session; its session id.
    std::string openPage() {
        std::string target =
            call("Target.createTarget", Value::dictionary({{"url", "about:blank"}})).stringForKey("targetId");
        return call("Target.attachToTarget", Value::dictionary({{"targetId", Value(target)}, {"flatten", true}}))
            .stringForKey("sessionId");
    }

    bool load(const std::string& session) {
        send("Page.navigate", Value::dictionary({{"url", Value(pageURL())}}), session);
        return waitFor("Page.loadEventFired", session);
    }

private:
    std::string folder_;
    pid_t pid_ = 0;
    int writeFd_ = -1, readFd_ = -1;
    int nextId_ = 0;
    std::string buffer_;
};

void anchorColdStart(benchmark::State& state) {
    for (auto _ : state) {
        auto browser = std::make_unique<BareBrowser>();
        bool ok = browser->start();
        std::string session = ok ? browser->openPage() : "";
        if (!session.empty()) {
            browser->call("Page.enable", Value(), session);
            ok = browser->load(session);
        }
        state.PauseTiming();
        if (!ok || session.empty()) state.SkipWithError("the bare browser did not load the page");
        browser.reset();
        state.ResumeTiming();
    }
}

void anchorBridgeRoundTrip(benchmark::State& state) {
    BareBrowser browser;
    std::string session = browser.start() ? browser.openPage() : "";
    if (session.empty()) {
        state.SkipWithError("the bare browser did not start");
        for (auto _ : state) {
        }
        return;
    }
    browser.call("Page.enable", Value(), session);
    browser.call("Runtime.enable", Value(), session);
    browser.call("Runtime.addBinding", Value::dictionary({{"name", "rawBench"}}), session);
    if (!browser.load(session)) state.SkipWithError("the bare browser did not load the page");
    const Value next = Value::dictionary({{"expression", "next()"}});
    for (auto _ : state) {
        browser.send("Runtime.evaluate", Value::dictionary({{"expression", "i=0;next()"}}), session);
        int received = 0;
        while (received < kRoundTrips) {
            Value m = browser.read();
            if (m.isNil()) {
                state.SkipWithError("the pipe ended");
                break;
            }
            if (m.stringForKey("method") != "Runtime.bindingCalled") continue;
            if (++received < kRoundTrips) browser.send("Runtime.evaluate", next, session);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRoundTrips);
}

// --- the app's memory against an endless body ---------------------------------

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
size_t statusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':') return std::stoull(line.substr(n + 1)) * 1024;
    return 0;
}

// How the frame's fetches are served and loaded.
struct FrameLoads {
    std::string resource;  // "endless" or "small"
    int count = 1;         // fetches made at once
    // Each fetch to a host of its own (a fake server on a port of its own),
    // so that no per-host connection limit holds any back; else all to the
    // frame's host.
    bool spread = false;
    // Through the game's asset protocol, as the shell routes every plain-http
    // load of the game, rather than the loader's own session.
    bool assetProtocol = false;
};

// What the allocator had over the whole process while a measurement ran, as
// seen every few milliseconds: the most in use, and what it kept freed (not
// given back to the system) when the resident memory was at its highest;
// and the most the page's loads held of their budget.
struct AtPeak {
    double inUse = 0, kept = 0, held = 0;  // megabytes
};

class PeakSampler {
public:
    PeakSampler()
        : thread_([this] {
              size_t top = 0;
              while (!stop_) {
                  const size_t rss = statusBytes("VmRSS");
                  const struct mallinfo2 m = ::mallinfo2();
                  const int64_t held = WebResourceLoader::heldBytes();
                  seen_.inUse = std::max(seen_.inUse, megabytes(m.uordblks + m.hblkhd));
                  seen_.held = std::max(seen_.held, megabytes(size_t(std::max<int64_t>(0, held))));
                  if (rss > top) {
                      top = rss;
                      seen_.kept = megabytes(m.fordblks);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~PeakSampler() { stop(); }
    PeakSampler(const PeakSampler&) = delete;
    PeakSampler& operator=(const PeakSampler&) = delete;

    AtPeak stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

private:
    static double megabytes(size_t bytes) { return double(bytes) / (1 << 20); }
    std::atomic<bool> stop_{false};
    AtPeak seen_;
    std::thread thread_;
};

// What one measurement saw.
struct FramePeak {
    AtPeak atPeak;
    double megabytes = -1;  // growth of the peak; -1 when the fetches did not end
    std::string outcome;    // "loaded" when every fetch did, else "failed"
    int together = 0;       // most endless bodies the servers had open at once
};

// Counts the endless bodies the servers have open: it only grows when one
// starts, so its most is seen at a start.
struct OpenBodies {
    std::vector<sandbox::FakeServer*> servers;
    std::atomic<int> started{0};
    std::atomic<int> most{0};

    void noteStart() {
        int ended = 0;
        for (auto* s : servers) ended += static_cast<int>(s->endlessBodiesEnded());
        const int open = ++started - ended;
        for (int m = most.load(); open > m && !most.compare_exchange_weak(m, open);) {
        }
    }
};

sandbox::ServerOptions longLived(size_t threads) {
    sandbox::ServerOptions o;
    o.lifetime = std::chrono::minutes(10);
    o.idleTimeout = std::chrono::minutes(10);
    o.threads = threads;  // an endless body holds a worker for as long as it runs
    return o;
}

// Serves the frame's resources (fetched across origins when spread) on `server`.
void routeResources(sandbox::FakeServer& server, const std::shared_ptr<OpenBodies>& open) {
    server.route("GET", "/endless", [open](const sandbox::RecordedRequest&) {
        open->noteStart();
        auto reply = sandbox::Reply::endlessBody(std::string(64 << 10, 'e'), "text/plain");
        reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
        return reply;
    });
    server.route("GET", "/small", [](const sandbox::RecordedRequest&) {
        auto reply = sandbox::Reply::text(200, std::string(64 << 10, 's'));
        reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
        return reply;
    });
}

// The asset protocol routes every plain-http load while this lives, as the
// game's web view does while its switch is on.
class AssetProtocolRoute {
public:
    explicit AssetProtocolRoute(bool on) : on_(on) {
        if (!on_) return;
        TQDatasManager::manager()->setGameId(Value("1001"));
        NSURLProtocol::registerClass<BaseOnRedirectRequestURLProtocol>();
        WKBrowsingContextController::registerSchemeForCustomProtocol(Value("http"));
    }
    ~AssetProtocolRoute() {
        if (!on_) return;
        NSURLProtocol::unregisterClass<BaseOnRedirectRequestURLProtocol>();
        WKBrowsingContextController::resetRegisteredSchemes();
    }
    AssetProtocolRoute(const AssetProtocolRoute&) = delete;
    AssetProtocolRoute& operator=(const AssetProtocolRoute&) = delete;

private:
    bool on_;
};

// The growth of the app's peak memory while a page whose frame of another
// site fetches `loads.resource` `loads.count` times at once loads.
FramePeak framePeak(const FrameLoads& loads) {
    FramePeak result;
    auto open = std::make_shared<OpenBodies>();
    const int hosts = loads.spread ? loads.count : 0;
    sandbox::FakeServer frameHost(longLived(size_t(loads.spread ? 4 : loads.count + 4)));
    std::vector<std::unique_ptr<sandbox::FakeServer>> resourceHosts;
    for (int i = 0; i < hosts; ++i) resourceHosts.push_back(std::make_unique<sandbox::FakeServer>(longLived(2)));
    open->servers.push_back(&frameHost);
    for (auto& h : resourceHosts) open->servers.push_back(h.get());
    // Stopped before any is destroyed: a handler still running reads them all.
    struct StopAll {
        std::vector<sandbox::FakeServer*> servers;
        ~StopAll() {
            for (auto* s : servers) s->stop();
        }
    } stopAll{open->servers};

    routeResources(frameHost, open);
    for (auto& h : resourceHosts) {
        routeResources(*h, open);
        if (!h->start()) return result;
    }
    // The i-th fetch's URL: on the frame's own host, or on host i.
    std::string bases = "[";
    for (int i = 0; i < hosts; ++i) {
        std::string base = resourceHosts[size_t(i)]->url("");
        base.replace(base.find("127.0.0.1"), 9, "localhost");
        bases += (i ? ",'" : "'") + base + "'";
    }
    bases += "]";
    frameHost.route("GET", "/frame", [n = loads.count, bases](const sandbox::RecordedRequest& r) {
        return sandbox::Reply::text(200,
                                    "<script>var n=" + std::to_string(n) + ",bases=" + bases +
                                        ",ended=0,loaded=0;function end(){if(++ended==n)"
                                        "parent.postMessage(loaded==n?'loaded':'failed','*');}"
                                        "for(var i=0;i<n;i++)fetch((bases.length?bases[i]:'')+'/" +
                                        r.query +
                                        "?'+i).then(function(r){return r.text();}).then("
                                        "function(){loaded++;end();},end);</script>",
                                    "text/html");
    });
    if (!frameHost.start()) return result;
    std::string frame = frameHost.url("/frame?" + loads.resource);
    frame.replace(frame.find("127.0.0.1"), 9, "localhost");  // another site: a process and a target of its own
    server().route("GET", "/frame-host", [frame](const sandbox::RecordedRequest&) {
        return sandbox::Reply::text(200,
                                    "<title>host</title><script>addEventListener('message',function(e){"
                                    "window.webkit.messageHandlers.bench.postMessage(e.data);})</script>"
                                    "<iframe src='" +
                                        frame + "'></iframe>",
                                    "text/html");
    });
    struct Outcome : WKScriptMessageHandler {
        std::string text;
        void userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                          std::shared_ptr<WKScriptMessage> message) override {
            text = message->body().isString() ? std::string(message->body().str()) : "?";
        }
    };
    AssetProtocolRoute route(loads.assetProtocol);
    auto engine = std::make_shared<ChromiumWebEngine>();
    WebEngine::setShared(engine);
    if (!engine->browser()) return result;
    auto outcome = std::make_shared<Outcome>();
    auto config = make<WKWebViewConfiguration>();
    config->userContentController()->addScriptMessageHandlerName(outcome, "bench");
    auto view = make<WKWebView>();
    view->initWithFrameConfiguration(CGRectMake(0, 0, 390, 844), config);
    const size_t before = statusBytes("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    PeakSampler sampler;
    view->loadRequest(NSURLRequest::requestWithURL(Value::url(server().url("/frame-host"))));
    const bool ended = runUntil([&] { return !outcome->text.empty(); }, 240);
    result.atPeak = sampler.stop();
    const size_t peak = statusBytes("VmHWM");
    result.outcome = outcome->text;
    result.together = open->most.load();
    view.reset();
    WebEngine::resetShared();
    if (ended) result.megabytes = peak > before ? double(peak - before) / (1 << 20) : 0.0;
    return result;
}

std::string oneDecimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// One PEAK line: the endless bodies against small ones, so that what the
// browser's pages cost the app anyway shows beside it.
//   frame: one fetch, against the cap of one page resource;
//   many: 50 fetches at once, each to a host of its own, against the budget
//         of all the page's loads together.
// With the suffix "_http", the same through the game's asset protocol.
// False when the fetches did not end as they should (said on the output).
bool printEndlessPeak(std::string_view which) {
    const bool http = which.size() > 5 && which.substr(which.size() - 5) == "_http";
    const bool many = which.substr(0, 4) == "many";
    FrameLoads loads;
    loads.count = many ? 50 : 1;
    loads.spread = many;
    loads.assetProtocol = http;
    loads.resource = "small";
    const FramePeak baseline = framePeak(loads);
    loads.resource = "endless";
    const FramePeak grown = framePeak(loads);
    const std::string name = std::string("webview_endless_") + (many ? "many" : "frame") + (http ? "_http" : "");
    if (baseline.outcome != "loaded" || grown.outcome != "failed") {
        // An empty outcome: the page never said (the browser, or the wait, ended first).
        std::printf("%s: the frame's fetches ended unexpectedly: small bodies '%s', endless ones '%s'\n", name.c_str(),
                    baseline.outcome.c_str(), grown.outcome.c_str());
        return false;
    }
    const std::string atPeak = " heap " + oneDecimal(grown.atPeak.inUse) + " kept " + oneDecimal(grown.atPeak.kept) +
                               " held " + oneDecimal(grown.atPeak.held);
    if (!many) {
        std::printf("PEAK %s %.1f baseline %.1f cap %lld%s\n", name.c_str(), grown.megabytes, baseline.megabytes,
                    static_cast<long long>(WebResourceLoader::kMaximumBodyBytes >> 20), atPeak.c_str());
        return true;
    }
    std::printf("PEAK %s %.1f baseline %.1f budget %lld fetches %d together %d%s\n", name.c_str(), grown.megabytes,
                baseline.megabytes, static_cast<long long>(WebResourceLoader::kMostHeldBytes >> 20), loads.count,
                grown.together, atPeak.c_str());
    return true;
}

}  // namespace

constexpr const char* kPeaks[] = {"frame", "many", "frame_http", "many_http"};

// Runs this program again for the one PEAK line `name`, and prints what it
// printed; a run that printed no PEAK line says so, with how it ended.
void printPeakOfOwnProcess(const char* self, const std::string& name) {
    const std::string what = "webview_endless_" + name;
    // exec: the run replaces the shell, so a signal that ends it is seen as such.
    std::string command = "exec '" + std::string(self) + "' --peak " + name;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) {
        std::printf("%s: its run could not start (%s)\n", what.c_str(), std::strerror(errno));
        return;
    }
    bool peak = false;
    char line[512];
    while (std::fgets(line, sizeof line, child)) {
        peak = peak || std::strncmp(line, "PEAK ", 5) == 0;
        std::fputs(line, stdout);
    }
    const int status = ::pclose(child);
    if (peak && status == 0) return;
    std::string how = status == -1          ? "could not be waited for"
                      : WIFSIGNALED(status) ? "was ended by signal " + std::to_string(WTERMSIG(status))
                      : WIFEXITED(status)   ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                            : "ended with wait status " + std::to_string(status);
    std::printf("%s: its run %s%s\n", what.c_str(), how.c_str(), peak ? "" : ", printing no PEAK line");
}

int main(int argc, char** argv) {
    if (WebEngine::chromiumExecutable().empty()) {
        std::printf("the browser is not installed: nothing measured\n");
        return 0;
    }
    const bool peakOnly = argc == 3 && std::string_view(argv[1]) == "--peak";
    if (!peakOnly) {
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) > 0) {
            for (const char* which : kPeaks) printPeakOfOwnProcess(self, which);
        }
        std::fflush(stdout);
    }
    TemporaryDevice device("com.bench.webkit");
    UIApplication::sharedApplication();
    PlatformClock::useRealTime();
    if (peakOnly) {
        for (const char* which : kPeaks)
            if (std::string_view(argv[2]) == which) return printEndlessPeak(which) ? 0 : 1;
        std::printf("%s: no such measurement\n", argv[2]);
        return 2;
    }
    for (auto* b : {benchmark::RegisterBenchmark("oursColdStart", oursColdStart),
                    benchmark::RegisterBenchmark("anchorColdStart", anchorColdStart),
                    benchmark::RegisterBenchmark("oursBridgeRoundTrip", oursBridgeRoundTrip),
                    benchmark::RegisterBenchmark("anchorBridgeRoundTrip", anchorBridgeRoundTrip)})
        b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    // Times: ours over the anchor's.
    return bench::runAndReport(argc, argv,
                               {{"webview_cold_start", "oursColdStart", "anchorColdStart", false},
                                {"webview_bridge_roundtrip", "oursBridgeRoundTrip", "anchorBridgeRoundTrip", false}});
}
