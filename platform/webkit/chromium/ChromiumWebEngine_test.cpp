#include "platform/webkit/ChromiumWebEngine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/SecTrust.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "platform/webkit/WebPage.h"
#include "platform/webkit/WebResourceLoader.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"
#include "sandbox/ReplyGate.h"
#include "sandbox/TestCertificates.h"
#include "sandbox/WebTestPages.h"

using sandbox::FakeServer;

namespace {

constexpr double kBound = 60;  // real seconds: the browser starts cold on a loaded machine, within its start limit

class Recorder : public WebPageNavigationDelegate {
public:
    std::vector<std::string> events;
    std::vector<WebNavigationAction> actions;
    std::vector<Value> errors;
    std::vector<std::string> alerts;
    std::function<bool(const WebNavigationAction&)> allow = [](const WebNavigationAction&) { return true; };
    void pageDecidePolicyForNavigationAction(WebPage&, const WebNavigationAction& action,
                                             std::function<void(bool)> decide) override {
        actions.push_back(action);
        events.push_back("policy " + NSURL::path(action.request->URL()));
        decide(allow(action));
    }
    void pageDidStartNavigation(WebPage&, std::shared_ptr<WKNavigation>) override { events.push_back("start"); }
    void pageDidCommitNavigation(WebPage&, std::shared_ptr<WKNavigation>) override { events.push_back("commit"); }
    void pageDidFinishNavigation(WebPage&, std::shared_ptr<WKNavigation>) override { events.push_back("finish"); }
    void pageDidFailNavigationWithError(WebPage&, std::shared_ptr<WKNavigation>, const Value& error) override {
        errors.push_back(error);
        events.push_back("fail " + std::to_string(error.code()));
    }
    void pageRunAlertPanelWithMessage(WebPage&, const std::string& message, std::function<void()> done) override {
        alerts.push_back(message);
        done();
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (auto& e : events) n += e.rfind(prefix, 0) == 0;
        return n;
    }
};

// Messages with the frame each came from.
class FrameMessages : public WKScriptMessageHandler {
public:
    struct Seen {
        std::string body;
        bool mainFrame = false;
        std::string origin;
    };
    std::vector<Seen> seen;
    void userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                      std::shared_ptr<WKScriptMessage> message) override {
        auto frame = message->frameInfo();
        seen.push_back({message->body().isString() ? std::string(message->body().str()) : "",
                        frame && frame->mainFrame(), frame ? frame->securityOrigin()->text() : "?"});
    }
    const Seen* from(const std::string& body) const {
        for (auto& s : seen)
            if (s.body == body) return &s;
        return nullptr;
    }
};

// `url` with its host replaced: "localhost" is another site than 127.0.0.1.
std::string onHost(const std::string& url, const std::string& host) {
    auto at = url.find("127.0.0.1");
    return at == std::string::npos ? url : url.substr(0, at) + host + url.substr(at + 9);
}

sandbox::Reply htmlPage(const std::string& body) { return sandbox::Reply::text(200, body, "text/html"); }

class ChromiumPageTest : public PlatformTest {
public:
    void SetUp() override {
        PlatformTest::SetUp();
        if (WebEngine::chromiumExecutable().empty()) GTEST_SKIP() << "the browser is not installed";
        PlatformClock::useRealTime();  // the browser's own timers run in real time
        WKBrowsingContextController::resetRegisteredSchemes();
        sandbox::addWebTestPages(server);
        ASSERT_TRUE(server.start());
        engine = std::make_shared<ChromiumWebEngine>();
        // Started here, so the tests' bounds do not include a cold start.
        ASSERT_TRUE(engine->browser()) << "the browser did not start";
        recorder = std::make_shared<Recorder>();
    }
    void TearDown() override {
        page.reset();
        engine.reset();
        WKBrowsingContextController::resetRegisteredSchemes();
        PlatformTest::TearDown();
    }
    std::shared_ptr<WebPage> makePage(std::shared_ptr<WKWebViewConfiguration> config = nullptr) {
        auto p = WebPage::pageWithConfiguration(config, engine);
        p->setNavigationDelegate(recorder);
        return p;
    }
    bool loadAndWait(const std::string& path, size_t finishes = 1) {
        page->loadRequest(NSURLRequest::requestWithURL(Value::url(server.url(path))));
        bool ended = runUntil([&] { return recorder->count("finish") + recorder->count("fail") >= finishes; }, kBound);
        if (!ended) ADD_FAILURE() << path << " did not end: " << ::testing::PrintToString(recorder->events);
        return ended;
    }
    Value evaluate(const std::string& script, Value* error = nullptr) {
        bool done = false;
        Value result;
        page->evaluateJavaScriptCompletionHandler(script, [&](const Value& r, const Value& e) {
            result = r;
            if (error) *error = e;
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; }, kBound)) << script;
        return result;
    }

    std::string pathOfRequest() { return page->request() ? NSURL::path(page->request()->URL()) : ""; }

    FakeServer server;
    std::shared_ptr<ChromiumWebEngine> engine;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<WebPage> page;
};

TEST_F(ChromiumPageTest, WindowOpenOpensNothing) {
    page = makePage();
    ASSERT_TRUE(loadAndWait("/open"));
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("document.title"), "opened:null");
}

// A window a page opens with a tap, by a link or a form aimed at a new window
// (with or without the opener) or by window.open, from the top document or a
// frame of the same site or of another: the web views the platform stands in
// for open none without a delegate that makes one (this app has none). None
// runs its page (which would tell its opener's top "ran" and ask for /ran),
// none reaches the network (no server sees its request), the policy hears
// nothing of it, and the page stays shown: visible, and a tap on a frame of
// another site it shows afterwards lands (a window its opener can reach
// waits in its opener's process, and held every page there).
TEST_F(ChromiumPageTest, AWindowAPageOpensNeitherRunsNorReachesTheNetworkAndThePageStaysShown) {
    FakeServer other;
    const std::string window =
        "<title>window</title><script>try{opener.top.postMessage('ran','*');}catch(e){}"
        "fetch('/ran').catch(function(){});</script>";
    for (FakeServer* s : {&server, &other}) {
        s->route("GET", "/window", htmlPage(window));
        s->route("POST", "/window", htmlPage(window));
        s->route("GET", "/ran", htmlPage("ran"));
        s->route("GET", "/tapped",
                 htmlPage("<style>html,body{margin:0;height:100%}</style><script>addEventListener('click',"
                          "function(){parent.postMessage('landed','*');});</script>"));
        // A page that is one opener filling it (the query says which); used,
        // it tells its top "tapped". Its top notes the messages it hears.
        s->route("GET", "/opener", [](const sandbox::RecordedRequest& r) {
            const std::string head =
                "<title>opener</title><style>html,body{margin:0;height:100%}form{height:100%}#o{display:block;"
                "width:100%;height:100%;border:0}</style><script>window.heard=[];addEventListener('message',"
                "function(e){heard.push(e.data);if(e.data==='tapped'||e.data==='landed')document.title=e.data;});"
                "function tell(){top.postMessage('tapped','*');}</script>";
            const std::string how = sandbox::queryValue(r.query, "how");
            if (how == "form")
                return htmlPage(head +
                                "<form target='ad' method='post' action='/window' onsubmit='tell()'>"
                                "<button id='o'>open</button></form>");
            if (how == "script")
                return htmlPage(head +
                                "<a id='o' href='#' onclick=\"tell();window.open('/window','ad');"
                                "return false\">open</a>");
            const std::string attributes = how == "blank"      ? "target='_blank'"
                                           : how == "noopener" ? "target='ad' rel='noopener'"
                                                               : "target='ad'";
            return htmlPage(head + "<a id='o' " + attributes + " href='/window' onclick='tell()'>open</a>");
        });
    }
    ASSERT_TRUE(other.start());
    const std::string foreign = onHost(other.url(""), "localhost");
    // The top of a frame's opener: the frame fills the place the top's own opener would.
    server.route("GET", "/framed-opener", [&](const sandbox::RecordedRequest& r) {
        const std::string at = sandbox::queryValue(r.query, "frame") == "foreign" ? foreign : server.url("");
        return htmlPage(
            "<title>framed</title><style>html,body{margin:0}</style><script>window.heard=[];"
            "addEventListener('message',function(e){heard.push(e.data);"
            "if(e.data==='tapped'||e.data==='landed')document.title=e.data;});</script><iframe src='" +
            at + "/opener?how=" + sandbox::queryValue(r.query, "how") +
            "' style='position:absolute;border:0;left:0;top:0;width:200px;height:100px'></iframe>");
    });
    struct Case {
        const char* name;
        const char* how;    // how the opener opens its window
        const char* frame;  // "": the top document is the opener; "same" or "foreign": a frame is
    };
    const Case cases[] = {
        {"the top's link to a new window, without its opener", "blank", ""},
        {"the top's link to a named window", "named", ""},
        {"the top's link to a named window, without its opener", "noopener", ""},
        {"the top's form aimed at a named window", "form", ""},
        {"the top's script", "script", ""},
        {"a frame of the same site, its link to a named window", "named", "same"},
        {"a frame of another site, its link to a new window", "blank", "foreign"},
        {"a frame of another site, its link to a named window", "named", "foreign"},
        {"a frame of another site, its form aimed at a named window", "form", "foreign"},
        {"a frame of another site, its script", "script", "foreign"},
    };
    auto asked = [&](const std::string& path) {
        size_t n = 0;
        for (auto* s : {&server, &other})
            for (const auto& r : s->requests()) n += r.path == path;
        return n;
    };
    auto title = [&] { return page->stringByEvaluatingJavaScriptFromString("document.title"); };
    // A frame drawn by a process of its own is drawn a moment after its
    // load: the player taps again until the tap lands.
    auto tapUntil = [&](double x, double y, const char* landed) {
        for (int i = 0; i < 10; ++i) {
            page->session()->tap(x, y);
            if (runUntil([&] { return title() == landed; }, 2)) return true;
        }
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = std::make_shared<Recorder>();
        page = makePage();
        page->session()->setViewport(320, 240, 1);
        const std::string how = std::string("how=") + c.how;
        ASSERT_TRUE(loadAndWait(*c.frame ? "/framed-opener?" + how + "&frame=" + c.frame : "/opener?" + how));
        const size_t windows = asked("/window"), runs = asked("/ran");
        ASSERT_TRUE(tapUntil(100, 50, "tapped")) << "the tap reached the opener";
        runUntil([] { return false; }, 3);  // the window's time to run
        EXPECT_EQ(asked("/window"), windows) << "the window asked for its page";
        EXPECT_EQ(asked("/ran"), runs) << "the window ran";
        EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("String(heard.indexOf('ran'))"), "-1")
            << "the window ran";
        EXPECT_EQ(recorder->count("policy /window") + recorder->count("policy /ran"), 0u);
        // Shown: visible, and a frame of another site shown now is drawn and
        // takes the player's tap.
        EXPECT_TRUE(runUntil(
            [&] { return page->stringByEvaluatingJavaScriptFromString("document.visibilityState") == "visible"; }, 5))
            << page->stringByEvaluatingJavaScriptFromString("document.visibilityState");
        page->evaluateJavaScriptCompletionHandler(
            "var f=document.createElement('iframe');f.src='" + foreign +
                "/tapped';f.style.cssText='position:absolute;border:0;left:0;top:120px;width:200px;height:100px';"
                "f.onload=function(){document.title='framed';};document.body.appendChild(f);",
            nullptr);
        ASSERT_TRUE(runUntil([&] { return title() == "framed"; }, kBound)) << title();
        EXPECT_TRUE(tapUntil(100, 170, "landed")) << "the tap reached the frame shown afterwards";
    }
}

// The load in flight fails, and is loaded again in a new browser, as is the next.
TEST_F(ChromiumPageTest, AKilledBrowserFailsTheLoadWhichALoadInANewBrowserBringsAgain) {
    page = makePage();
    ASSERT_TRUE(loadAndWait("/page"));
    page->loadRequest(NSURLRequest::requestWithURL(Value::url(server.url("/slow"))));
    ASSERT_TRUE(runUntil([&] { return recorder->count("start") == 2; }, kBound));
    int pid = engine->browserProcessId();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(runUntil([&] { return recorder->count("finish") == 2; }, kBound))
        << ::testing::PrintToString(recorder->events);
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].domain(), WKErrorDomain);
    EXPECT_EQ(recorder->errors[0].code(), WKErrorWebContentProcessTerminated);
    EXPECT_EQ(pathOfRequest(), "/slow");
    EXPECT_NE(engine->browserProcessId(), pid);
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("1"), "1");  // the new browser answers
    ASSERT_TRUE(loadAndWait("/page?title=Again", 4));
    EXPECT_EQ(page->title().str(), "Again");
}

// The sockets and pipes process `pid` holds, by descriptor ("socket:[…]",
// "pipe:[…]": each names one object, whichever process holds it).
std::map<int, std::string> socketsAndPipes(const std::string& pid) {
    std::map<int, std::string> held;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + pid + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string target = std::filesystem::read_symlink(it->path(), ec).string();
        if (ec) continue;
        if (target.rfind("socket:[", 0) == 0 || target.rfind("pipe:[", 0) == 0)
            held[std::stoi(it->path().filename().string())] = target;
    }
    return held;
}

// A browser started again while the app has a load's connection open (and
// the test's server its end of it, in this process too) holds none of the
// app's sockets or pipes but its own pipe from the browser: a connection
// the app closes is closed.
TEST_F(ChromiumPageTest, ABrowserStartedAgainHoldsNoneOfTheAppsDescriptorsButItsPipe) {
    sandbox::ReplyGate gate;
    gate.hold();
    server.route("GET", "/held", [&](const sandbox::RecordedRequest&) {
        gate.wait("/held");
        return htmlPage("<title>held</title>");
    });
    page = makePage();
    ASSERT_TRUE(loadAndWait("/page"));
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    auto load = WebResourceLoader::load(NSURLRequest::requestWithURL(Value::url(server.url("/held"))), false,
                                        [loaded](WebResource) { *loaded = true; });
    ASSERT_TRUE(server.waitForRequests(2, std::chrono::seconds(10)));
    const int first = engine->browserProcessId();
    ::kill(first, SIGKILL);
    // The page is loaded again, in a new browser.
    ASSERT_TRUE(runUntil([&] { return recorder->count("finish") == 2; }, kBound))
        << ::testing::PrintToString(recorder->events);
    const int browser = engine->browserProcessId();
    ASSERT_NE(browser, first);
    ASSERT_FALSE(*loaded) << "the load's connection is open";
    const auto apps = socketsAndPipes("self");
    std::set<std::string> ours;
    for (const auto& [fd, object] : apps) ours.insert(object);
    std::map<int, std::string> shared;
    for (const auto& [fd, object] : socketsAndPipes(std::to_string(browser)))
        if (ours.count(object)) shared[fd] = object;
    ASSERT_EQ(shared.count(4), 1u) << "its pipe to the app";
    shared.erase(4);
    EXPECT_EQ(shared, (std::map<int, std::string>{})) << apps.size() << " of the app's";
    gate.releaseAll();
    EXPECT_TRUE(runUntil([&] { return loaded->load(); }, kBound));
}

// Loads asked for while the browser is being started in the background leave
// the main thread free (what is queued behind them runs before either
// starts), and then go in the order they were asked.
TEST_F(ChromiumPageTest, LoadsAskedForWhileTheBrowserStartsLeaveTheMainThreadFree) {
    engine = std::make_shared<ChromiumWebEngine>();  // its browser not started yet
    engine->prewarm();
    ASSERT_TRUE(runUntil([&] { return engine->browserStarting(); }, kBound));
    page = makePage();
    page->loadRequest(NSURLRequest::requestWithURL(Value::url(server.url("/page?title=One"))));
    page->loadRequest(NSURLRequest::requestWithURL(Value::url(server.url("/page?title=Two"))));
    bool ranBeforeAnyStart = false;
    dispatch_async(dispatch_get_main_queue(), [&] { ranBeforeAnyStart = recorder->count("start") == 0; });
    ASSERT_TRUE(runUntil([&] { return recorder->count("finish") == 1; }, kBound))
        << ::testing::PrintToString(recorder->events);
    EXPECT_TRUE(ranBeforeAnyStart);
    EXPECT_EQ(page->title().str(), "Two");
    EXPECT_EQ(recorder->count("fail " + std::to_string(NSURLErrorCancelled)), 1u);  // the first, replaced
}

TEST_F(ChromiumPageTest, TheSnapshotShowsThePageColourAndATapReachesThePage) {
    page = makePage();
    page->session()->setViewport(120, 80, 2);
    // Nothing of ours is shown before the first load: no picture.
    CGImageRef image;
    bool done = false;
    page->session()->snapshot([&](CGImageRef i) {
        image = i;
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }, kBound));
    EXPECT_EQ(image, nullptr);

    ASSERT_TRUE(loadAndWait("/colour?c=%2300ff00"));
    done = false;
    page->session()->snapshot([&](CGImageRef i) {
        image = i;
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }, kBound));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), 240u);
    EXPECT_EQ(CGImageGetHeight(image), 160u);
    uint32_t centre = image->argb32()[80 * 240 + 120];
    EXPECT_EQ(centre & 0xffffffu, 0x00ff00u);

    ASSERT_TRUE(loadAndWait("/tap", 2));
    page->session()->tap(30, 40);
    EXPECT_TRUE(runUntil(
        [&] { return page->stringByEvaluatingJavaScriptFromString("document.title") == "tapped 30,40"; }, kBound));
}

TEST_F(ChromiumPageTest, InlineDocumentsLoadWithAndWithoutABase) {
    page = makePage();
    const std::string html = "<title>inline \xc3\xa9</title><script>document.title += ' ' + location.protocol</script>";
    struct Case {
        Value base;
        const char* title;
    };
    // A base the browser cannot request (not the web's) is the page's URL;
    // the browser shows the bytes themselves.
    WKBrowsingContextController::registerSchemeForCustomProtocol(Value("myapp"));
    const Case cases[] = {
        {Value(), "inline \xc3\xa9 data:"},
        {Value::url(server.url("/base/")), "inline \xc3\xa9 http:"},
        {Value::url("file:///tmp/pages/"), "inline \xc3\xa9 data:"},
        {Value::url("myapp://elsewhere/base/"), "inline \xc3\xa9 data:"},
    };
    size_t loads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        page->loadDataMIMETypeCharacterEncodingNameBaseURL(Value::data(html.data(), html.size()), "", "", c.base);
        ASSERT_TRUE(runUntil([&] { return recorder->count("finish") + recorder->count("fail") > loads; }, kBound));
        ++loads;
        EXPECT_EQ(recorder->count("fail"), 0u);
        EXPECT_EQ(page->title().str(), c.title);
        if (c.base.isURL()) {
            EXPECT_EQ(NSURL::absoluteString(page->URL()), NSURL::absoluteString(c.base));
        }
    }
}

std::mutex gSeenMutex;
std::vector<std::string> gSeenBodies;

class PageProtocol : public NSURLProtocol {
    RT_CLASS(PageProtocol, NSURLProtocol)
    static bool canInitWithRequest(const NSURLRequest& r) { return NSURL::path(r.URL()) == "/record"; }
    void startLoading() override {
        const Bytes& body = request()->HTTPBody().bytes();
        {
            std::lock_guard<std::mutex> lock(gSeenMutex);
            gSeenBodies.emplace_back(body.begin(), body.end());
        }
        auto response = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(
            request()->URL(), 200, "HTTP/1.1", {{"Content-Type", "text/html"}});
        client()->URLProtocolDidReceiveResponseCacheStoragePolicy(*this, response, NSURLCacheStorageNotAllowed);
        std::string html = "<title>from the app</title>";
        client()->URLProtocolDidLoadData(*this, Value::data(html.data(), html.size()));
        client()->URLProtocolDidFinishLoading(*this);
    }
};

// Loads the app answers when the test says: each waits, its protocol kept,
// until `answer` hands it a body.
std::mutex gHeldMutex;
std::map<std::string, std::shared_ptr<NSURLProtocol>> gHeld;

class HeldProtocol : public NSURLProtocol {
    RT_CLASS(HeldProtocol, NSURLProtocol)
    static bool canInitWithRequest(const NSURLRequest& r) { return NSURL::path(r.URL()).rfind("/held/", 0) == 0; }
    void startLoading() override {
        std::lock_guard<std::mutex> lock(gHeldMutex);
        gHeld[NSURL::path(request()->URL())] = std::static_pointer_cast<NSURLProtocol>(shared_from_this());
    }
    static size_t held() {
        std::lock_guard<std::mutex> lock(gHeldMutex);
        return gHeld.size();
    }
    static void answer(const std::string& path, const Value& body) {
        std::shared_ptr<NSURLProtocol> p;
        {
            std::lock_guard<std::mutex> lock(gHeldMutex);
            p = gHeld[path];
        }
        ASSERT_TRUE(p) << path;
        auto response = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(
            p->request()->URL(), 200, "HTTP/1.1", {{"Content-Type", "application/octet-stream"}});
        p->client()->URLProtocolDidReceiveResponseCacheStoragePolicy(*p, response, NSURLCacheStorageNotAllowed);
        p->client()->URLProtocolDidLoadData(*p, body);
        p->client()->URLProtocolDidFinishLoading(*p);
    }
};

// Two 60 MB bodies go to the browser while the page fetches a small one and
// the app evaluates a script: the small answer and the script get there
// before the body still waiting. The browser is stopped while they are
// handed over, so the first body's write holds the pipe meanwhile.
TEST_F(ChromiumPageTest, ASmallAnswerAndAScriptGoBeforeABigBodyWaitingToBeWritten) {
    NSURLProtocol::registerClass<HeldProtocol>();
    WKBrowsingContextController::registerSchemeForCustomProtocol(Value("http"));
    page = makePage();
    ASSERT_TRUE(loadAndWait("/page"));
    // Each fetch notes itself when its answer arrives; a big one notes its
    // length too, once read.
    page->evaluateJavaScriptCompletionHandler(
        "window.order=[];window.sizes=[];['/held/big1','/held/big2','/held/small'].forEach(function(p){"
        "fetch(p).then(function(r){order.push(p);return r.arrayBuffer();})"
        ".then(function(b){sizes.push(b.byteLength);},function(e){order.push('E '+e);});});",
        nullptr);
    ASSERT_TRUE(runUntil([] { return HeldProtocol::held() == 3; }, kBound));
    const pid_t browser = engine->browserProcessId();
    const size_t kBig = 60 << 20;
    Bytes bytes(kBig);
    for (size_t i = 0; i < kBig; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    const Value big = Value::data(std::move(bytes));
    ::kill(browser, SIGSTOP);
    HeldProtocol::answer("/held/big1", big);
    HeldProtocol::answer("/held/big2", big);
    // Both bodies are on their way before the small one is answered.
    runUntil([] { return false; }, 1);
    HeldProtocol::answer("/held/small", Value::data("small", 5));
    // The browser goes on a moment after the script is asked for (an app
    // that waits for the pipe would be waiting then).
    std::thread resume([browser] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(browser, SIGCONT);
    });
    bool evaluated = false;
    page->evaluateJavaScriptCompletionHandler("order.push('script')",
                                              [&](const Value&, const Value&) { evaluated = true; });
    resume.join();
    ASSERT_TRUE(runUntil([&] { return evaluated; }, kBound));
    // Two 60 MB bodies through a browser under a sanitizer or a loaded machine take minutes.
    ASSERT_TRUE(
        runUntil([&] { return page->stringByEvaluatingJavaScriptFromString("sizes.length") == "3"; }, 3 * kBound));
    // The first body may be written before or after them; the other waits.
    const std::string order = page->stringByEvaluatingJavaScriptFromString("order.join(' ')");
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("order.length"), "4") << order;
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("order[3].indexOf('/held/big')"), "0") << order;
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("sizes.sort(function(a,b){return a-b}).join(' ')"),
              "5 " + std::to_string(kBig) + " " + std::to_string(kBig));
    NSURLProtocol::unregisterClass<HeldProtocol>();
    std::lock_guard<std::mutex> lock(gHeldMutex);
    gHeld.clear();
}

// The engine-parity suite posts from the app; here the page posts itself.
TEST_F(ChromiumPageTest, BytesThePagePostsItselfComeThroughThePause) {
    NSURLProtocol::registerClass<PageProtocol>();
    WKBrowsingContextController::registerSchemeForCustomProtocol(Value("http"));
    page = makePage();
    ASSERT_TRUE(loadAndWait("/page"));
    page->evaluateJavaScriptCompletionHandler(
        "fetch('/record',{method:'POST',body:new Uint8Array([0,255,128,1])}).then(function(){document.title='posted'},"
        "function(e){document.title='E '+e})",
        nullptr);
    ASSERT_TRUE(runUntil(
        [&] {
            std::lock_guard<std::mutex> lock(gSeenMutex);
            return gSeenBodies.size() == 1;
        },
        kBound));
    EXPECT_EQ(gSeenBodies[0], std::string("\x00\xff\x80\x01", 4));
    EXPECT_TRUE(
        runUntil([&] { return page->stringByEvaluatingJavaScriptFromString("document.title") == "posted"; }, kBound));
    NSURLProtocol::unregisterClass<PageProtocol>();
}

TEST_F(ChromiumPageTest, ScriptMessagesCarryTheFrameAndOriginTheyCameFrom) {
    FakeServer other;
    const std::string post = "<script>window.webkit.messageHandlers.m.postMessage(document.title)</script>";
    // What the handlers' script calls, called by a frame itself when the page
    // asks: a sandboxed frame runs in a process of its own, whose first
    // document the browser may run before the bridge is installed there.
    const std::string raw =
        "<script>addEventListener(&apos;message&apos;,function(){"
        "__pageMessage(JSON.stringify([&apos;m&apos;,document.title]))})</script>";
    other.route("GET", "/frame", [post](const sandbox::RecordedRequest& r) {
        return htmlPage("<title>" + r.query + "</title>" + post);
    });
    ASSERT_TRUE(other.start());
    server.route("GET", "/framed",
                 htmlPage("<title>main</title>" + post + "<iframe src='" + other.url("/frame?same-site") +
                          "'></iframe><iframe src='" + onHost(other.url("/frame?cross-site"), "localhost") +
                          "'></iframe><iframe src=\"data:text/html,<title>opaque</title>" + post +
                          "\"></iframe><iframe srcdoc=\"<title>srcdoc</title>" + post +
                          "\"></iframe><iframe sandbox='allow-scripts' srcdoc=\"<title>sandboxed</title>" + raw +
                          "\"></iframe>"));
    auto config = make<WKWebViewConfiguration>();
    auto handler = std::make_shared<FrameMessages>();
    config->userContentController()->addScriptMessageHandlerName(handler, "m");
    page = makePage(config);
    ASSERT_TRUE(loadAndWait("/framed"));
    auto bodies = [&] {
        std::string out;
        for (auto& s : handler->seen) out += s.body + " ";
        return out;
    };
    ASSERT_TRUE(runUntil([&] { return handler->seen.size() >= 5; }, kBound)) << bodies();
    page->stringByEvaluatingJavaScriptFromString(
        "document.querySelector('iframe[sandbox]').contentWindow.postMessage('go','*')");
    ASSERT_TRUE(runUntil([&] { return handler->seen.size() >= 6; }, kBound)) << bodies();

    const std::string pageOrigin = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string otherOrigin = "http://127.0.0.1:" + std::to_string(other.port());
    struct Expect {
        const char* body;
        bool mainFrame;
        std::string origin;
    };
    for (const auto& e :
         {Expect{"main", true, pageOrigin}, Expect{"same-site", false, otherOrigin},
          Expect{"cross-site", false, onHost(otherOrigin, "localhost")}, Expect{"opaque", false, "null"},
          // A document written into a frame is its parent's, unless sandboxed.
          Expect{"srcdoc", false, pageOrigin}, Expect{"sandboxed", false, "null"}}) {
        auto seen = handler->from(e.body);
        ASSERT_TRUE(seen) << e.body << " in " << bodies();
        EXPECT_EQ(seen->mainFrame, e.mainFrame) << e.body;
        EXPECT_EQ(seen->origin, e.origin) << e.body;
    }
}

TEST_F(ChromiumPageTest, FramesOfOtherSitesAndWorkersLoadTheirRequestsThroughThePlatform) {
    NSUserDefaults::standardUserDefaults()->registerDefaults(Value::dictionary({{"UserAgent", "Shell/2 Pay/3.5.7"}}));
    // The frame of another site and the page each start a worker that fetches.
    const std::string worker = "<script>new Worker('/worker.js')</script>";
    const sandbox::Reply workerScript =
        sandbox::Reply::text(200, "fetch('/sub?worker').then(function(){}, function(){})", "text/javascript");
    FakeServer other;
    other.route("GET", "/frame",
                htmlPage("<title>frame</title><img src='/sub.png'><script>fetch('/sub?fetch')</script>" + worker));
    other.route("GET", "/sub", sandbox::Reply::text(200, "sub"));
    other.route("GET", "/sub.png", sandbox::Reply::text(200, "png", "image/png"));
    other.route("GET", "/worker.js", workerScript);
    ASSERT_TRUE(other.start());
    server.route("GET", "/cross",
                 htmlPage("<title>cross</title><iframe src='" + onHost(other.url("/frame"), "localhost") +
                          "'></iframe>" + worker));
    server.route("GET", "/worker.js", workerScript);
    server.route("GET", "/sub", sandbox::Reply::text(200, "sub"));
    page = makePage();
    ASSERT_TRUE(loadAndWait("/cross"));
    auto subs = [&] {
        std::vector<sandbox::RecordedRequest> out;
        for (auto* s : {&other, &server})
            for (auto& r : s->requests())
                if (r.path.rfind("/sub", 0) == 0 || r.path == "/worker.js") out.push_back(r);
        return out;
    };
    auto targets = [&] {
        std::string out;
        for (auto& r : subs()) out += r.target + " ";
        return out;
    };
    // The frame's picture and fetch, its worker's script and fetch, the page's worker's script and fetch.
    ASSERT_TRUE(runUntil([&] { return subs().size() >= 6; }, kBound)) << targets();
    // The browser's own agent would mean it fetched them itself.
    for (auto& r : subs()) EXPECT_EQ(r.header("User-Agent"), "Shell/2 Pay/3.5.7") << r.target;
}

// A frame of another site fetches a body that never ends: the app gathers it
// up to its cap only, the request fails there, and the page goes on.
TEST_F(ChromiumPageTest, AnEndlessBodyFetchedByACrossSiteFrameFailsAtTheCapAndThePageGoesOn) {
    FakeServer other;
    other.route("GET", "/endless", sandbox::Reply::endlessBody(std::string(64 << 10, 'e'), "text/plain"));
    other.route("GET", "/frame",
                htmlPage("<script>fetch('/endless').then(function(r){return r.text();}).then("
                         "function(){parent.postMessage('loaded','*');},"
                         "function(){parent.postMessage('failed','*');});</script>"));
    ASSERT_TRUE(other.start());
    server.route("GET", "/host",
                 htmlPage("<title>host</title><script>addEventListener('message',function(e){document.title=e.data;})"
                          "</script><iframe src='" +
                          onHost(other.url("/frame"), "localhost") + "'></iframe>"));
    page = makePage();
    ASSERT_TRUE(loadAndWait("/host"));
    auto title = [&] { return page->stringByEvaluatingJavaScriptFromString("document.title"); };
    ASSERT_TRUE(runUntil([&] { return title() != "host"; }, 60));
    EXPECT_EQ(title(), "failed");
    EXPECT_TRUE(log().contains("/endless is larger than 64 MB"));
    ASSERT_TRUE(loadAndWait("/page?title=After", 2));
    EXPECT_EQ(page->title().str(), "After");
}

// A load the page drops (a fetch it aborts, a frame of another site it
// removes while the frame fetches) stops at its source: the server sees the
// connection close long before the body reaches its cap.
TEST_F(ChromiumPageTest, ALoadThePageDropsStopsAtItsSource) {
    auto slow = sandbox::Reply::endlessBody(std::string(64 << 10, 's'), "text/plain");
    slow.chunkDelay = std::chrono::milliseconds(50);  // the cap would take the load most of a minute
    server.route("GET", "/slow", slow);
    server.route("GET", "/slow-frame", htmlPage("<script>fetch('/slow').catch(function(){});</script>"));
    struct Case {
        const char* name;
        std::string page;
        const char* drop;
    };
    const Case cases[] = {
        {"a fetch the page aborts",
         "<title>aborts</title><script>window.ctl=new AbortController();"
         "fetch('/slow',{signal:ctl.signal}).catch(function(){});</script>",
         "ctl.abort()"},
        {"a frame of another site removed while it fetches",
         "<title>removes</title><iframe src='" + onHost(server.url("/slow-frame"), "localhost") + "'></iframe>",
         "document.querySelector('iframe').remove()"},
    };
    page = makePage();
    size_t loads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/drops", htmlPage(c.page));
        ASSERT_TRUE(loadAndWait("/drops", ++loads));
        const size_t before = server.endlessBytesSent();
        ASSERT_TRUE(runUntil([&] { return server.endlessBytesSent() > before; }, kBound));
        page->evaluateJavaScriptCompletionHandler(c.drop, nullptr);
        EXPECT_TRUE(runUntil([&] { return server.endlessBodiesEnded() == loads; }, kBound));
        EXPECT_LT(server.endlessBytesSent() - before, size_t{16} << 20);
    }
}

// Heads as a server sent them, whatever the browser would make of them: each
// of the page's fetches over http and https, and a document of each, ends
// within the bound, loaded with the fields the browser takes (a folded line
// unfolded, a field with a CR or a name that is no token left out) or failed
// (a NUL, which the transport refuses; two origins allowed, which the page
// refuses; a status the browser refuses). A load whose answer the browser
// refused stayed paused for ever.
TEST_F(ChromiumPageTest, EveryLoadEndsWhateverHeadsItsAnswersCarry) {
    const auto& certs = sandbox::TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(certs.caCertFile));
    const std::string open =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n"
        "Access-Control-Expose-Headers: *\r\n";
    const std::string close = "X-Last: kept\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    const std::string loaded = R"(loaded ok {"x-last":"kept"})";
    struct Case {
        const char* name;
        std::string head;
        std::string fetched;  // what the page reads of its fetch: its body and x- fields
        int documentError;    // 0: the document loads
    };
    const Case cases[] = {
        {"a folded line", open + "X-Folded: a\r\n b: c\r\n\tand more\r\n" + close,
         R"(loaded ok {"x-folded":"a b: c and more","x-last":"kept"})", 0},
        {"a bare CR", open + "X-A: v\rSet-Cookie: s=1\r\n" + close, loaded, 0},
        {"a name that is no token", open + "X Spaced: v\r\n" + close, loaded, 0},
        {"a NUL", open + std::string("X-N: a\0b\r\n", 11) + close, "failed", NSURLErrorCannotParseResponse},
        {"two Access-Control-Allow-Origin", open + "Access-Control-Allow-Origin: *\r\n" + close, "failed", 0},
        // The browser has no words of its own for the status, and refuses the answer.
        {"a status the browser does not take", "HTTP/1.1 299 Odd" + open.substr(open.find("\r\n")) + close, "failed",
         NSURLErrorBadServerResponse},
    };
    page = makePage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::RawOptions plain = sandbox::RawOptions::reply(c.head), tls = plain;
        tls.certFile = certs.serverCertFile;
        tls.keyFile = certs.serverKeyFile;
        sandbox::RawServer http(plain), https(tls);
        ASSERT_TRUE(http.start());
        ASSERT_TRUE(https.start());
        recorder->events.clear();
        ASSERT_TRUE(loadAndWait("/page"));
        page->evaluateJavaScriptCompletionHandler(
            "window.fetched={};[['http','" + http.baseURL() + "/f'],['https','" + https.baseURL() +
                "/f']].forEach(function(e){fetch(e[1]).then(function(r){return r.text().then(function(t){"
                "var h={};r.headers.forEach(function(v,n){if(n.indexOf('x-')==0)h[n]=v;});"
                "fetched[e[0]]='loaded '+t+' '+JSON.stringify(h);});},function(){fetched[e[0]]='failed';});});",
            nullptr);
        auto fetched = [&](const char* route) {
            return page->stringByEvaluatingJavaScriptFromString(std::string("fetched['") + route + "']||''");
        };
        EXPECT_TRUE(runUntil([&] { return !fetched("http").empty() && !fetched("https").empty(); }, kBound));
        EXPECT_EQ(fetched("http"), c.fetched);
        EXPECT_EQ(fetched("https"), c.fetched);
        // The same answer as the page's document.
        for (auto* server : {&http, &https}) {
            recorder->events.clear();
            page->loadRequest(NSURLRequest::requestWithURL(Value::url(server->baseURL() + "/document")));
            EXPECT_TRUE(runUntil([&] { return recorder->count("finish") + recorder->count("fail") > 0; }, kBound))
                << server->baseURL();
            const std::string end = c.documentError ? "fail " + std::to_string(c.documentError) : "finish";
            EXPECT_EQ(recorder->count(end), 1u)
                << server->baseURL() << ": " << ::testing::PrintToString(recorder->events);
        }
    }
    SecTrustSetExtraAnchors({});
}

// An app's URL protocol answers with fields as it made them: the page gets
// the fields the browser takes, a folded value as one line, and the load
// ends (before, the browser refused the whole answer and the fetch waited
// for ever).
class FieldsProtocol : public NSURLProtocol {
    RT_CLASS(FieldsProtocol, NSURLProtocol)
    static bool canInitWithRequest(const NSURLRequest& r) { return NSURL::path(r.URL()) == "/fields"; }
    void startLoading() override {
        const HTTPHeaderList fields = {
            {"Content-Type", "text/plain"},
            {"X-Folded", "a\r\n b\n\tc"},
            {"X-Bare", "v\rSet-Cookie: s=1"},
            {"X-Broken", "v\r\nw"},
            {"X-Nul", std::string("a\0b", 3)},
            {"X Spaced", "v"},
            {"X-Last", "kept"},
        };
        auto response = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(request()->URL(), 200,
                                                                                            "HTTP/1.1", fields);
        client()->URLProtocolDidReceiveResponseCacheStoragePolicy(*this, response, NSURLCacheStorageNotAllowed);
        client()->URLProtocolDidLoadData(*this, Value::data("ok", 2));
        client()->URLProtocolDidFinishLoading(*this);
    }
};

TEST_F(ChromiumPageTest, AnAppsAnswerReachesThePageWithTheFieldsTheBrowserTakes) {
    NSURLProtocol::registerClass<FieldsProtocol>();
    WKBrowsingContextController::registerSchemeForCustomProtocol(Value("http"));
    page = makePage();
    ASSERT_TRUE(loadAndWait("/page"));
    page->evaluateJavaScriptCompletionHandler(
        "window.fetched='';fetch('/fields').then(function(r){return r.text().then(function(t){var h={};"
        "r.headers.forEach(function(v,n){if(n.indexOf('x')==0)h[n]=v;});fetched=t+' '+JSON.stringify(h);});},"
        "function(){fetched='failed';});",
        nullptr);
    auto fetched = [&] { return page->stringByEvaluatingJavaScriptFromString("fetched"); };
    EXPECT_TRUE(runUntil([&] { return !fetched().empty(); }, kBound));
    EXPECT_EQ(fetched(), R"(ok {"x-folded":"a b c","x-last":"kept"})");
    NSURLProtocol::unregisterClass<FieldsProtocol>();
}

// A frame of another site holds a link to the top, and the player taps it:
// an ordinary page follows it, as the web does; a page that keeps such
// frames from the top stays where it is (the browser names the top
// document as the asker, so the page could not refuse it by its asker).
TEST_F(ChromiumPageTest, AForeignFramesTappedLinkToTheTopLeavesOnlyAPageThatAllowsIt) {
    server.route("GET", "/landed", htmlPage("<title>landed</title>"));
    FakeServer other;
    // The link fills the frame; the top page hears when it is followed.
    other.route("GET", "/ad",
                htmlPage("<style>html,body{margin:0;height:100%}a{display:block;height:100%}</style>"
                         "<a target='_top' href='" +
                         server.url("/landed") + "' onclick=\"parent.postMessage('followed','*')\">prize</a>"));
    ASSERT_TRUE(other.start());
    server.route("GET", "/framed",
                 htmlPage("<title>framed</title><style>html,body{margin:0}iframe{border:0;width:200px;"
                          "height:100px}</style><script>addEventListener('message',function(e){"
                          "if(e.data==='followed')document.title='followed';});</script><iframe src='" +
                          onHost(other.url("/ad"), "localhost") + "' onload='document.title=\"ready\"'></iframe>"));
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept from the top" : "the web's rule");
        recorder = std::make_shared<Recorder>();
        page = makePage();
        page->session()->setViewport(320, 200, 1);
        page->session()->setFramesKeptFromTop(kept);
        ASSERT_TRUE(loadAndWait("/framed"));
        ASSERT_TRUE(runUntil([&] { return page->stringByEvaluatingJavaScriptFromString("document.title") == "ready"; },
                             kBound));
        // A frame of another site is drawn by a process of its own, a moment
        // after its load: the player taps again until the tap lands.
        auto tapUntil = [&](const std::function<bool()>& landed) {
            for (int i = 0; i < 10; ++i) {
                page->session()->tap(100, 50);
                if (runUntil(landed, 2)) return true;
            }
            return false;
        };
        if (kept) {
            ASSERT_TRUE(tapUntil([&] {
                return page->stringByEvaluatingJavaScriptFromString("document.title") == "followed";
            })) << "the tap reached the frame's link";
            // What the browser might still send.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            runUntil([&] { return std::chrono::steady_clock::now() >= until; }, kBound);
            EXPECT_EQ(pathOfRequest(), "/framed");
            EXPECT_EQ(recorder->count("policy /landed"), 0u);
        } else {
            EXPECT_TRUE(tapUntil([&] { return pathOfRequest() == "/landed"; }))
                << ::testing::PrintToString(recorder->events);
        }
    }
}

// A game that leaves for another page and comes back with history.back(),
// which the browser may restore from its back-forward cache without asking
// for it again: the shown document is the game's once more.
TEST_F(ChromiumPageTest, APageTheBrowserBringsBackIsTheShownDocument) {
    page = makePage();
    ASSERT_TRUE(loadAndWait("/page?title=Game"));
    const std::string game = server.url("/page?title=Game");
    page->evaluateJavaScriptCompletionHandler("location.href='/page?title=Elsewhere'", nullptr);
    ASSERT_TRUE(runUntil([&] { return recorder->count("finish") == 2; }, kBound))
        << ::testing::PrintToString(recorder->events);
    EXPECT_EQ(page->title().str(), "Elsewhere");
    page->evaluateJavaScriptCompletionHandler("history.back()", nullptr);
    ASSERT_TRUE(runUntil([&] { return NSURL::absoluteString(page->URL()) == game; }, kBound))
        << NSURL::absoluteString(page->URL());
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("document.title"), "Game");
    EXPECT_TRUE(runUntil([&] { return page->title().str() == "Game"; }, kBound)) << page->title().str();
    EXPECT_EQ(pathOfRequest(), "/page");
}

// An anchor to a blob: document, clicked by the page's script as it loads or
// later, or tapped by the player: the game page stays as it is (its state
// kept, not loaded again), and the blob document never runs.
TEST_F(ChromiumPageTest, AnAnchorToABlobDocumentLeavesTheGamePageAsItIs) {
    server.route("GET", "/blob-anchor", [](const sandbox::RecordedRequest& r) {
        return htmlPage(
            "<title>game</title><style>body{margin:0}a{display:block;width:100px;height:100px}</style>"
            "<a id='a'>blob</a><script>window.state='kept';var a=document.getElementById('a');a.href="
            "URL.createObjectURL(new Blob(['<title>replaced</title><script>"
            "window.webkit.messageHandlers.m.postMessage(\\'blob ran\\')<\\/script>'],{type:'text/html'}));" +
            std::string(r.query == "onload" ? "addEventListener('load',function(){a.click();});" : "") + "</script>");
    });
    struct Case {
        const char* name;
        const char* path;
        std::function<void(WebPage&)> click;
    };
    const Case cases[] = {
        {"a script's click as the page loads", "/blob-anchor?onload", [](WebPage&) {}},
        {"a script's click later", "/blob-anchor",
         [](WebPage& p) { p.evaluateJavaScriptCompletionHandler("document.getElementById('a').click()", nullptr); }},
        {"a tap", "/blob-anchor", [](WebPage& p) { p.session()->tap(50, 50); }},
    };
    auto config = make<WKWebViewConfiguration>();
    auto messages = std::make_shared<FrameMessages>();
    config->userContentController()->addScriptMessageHandlerName(messages, "m");
    page = makePage(config);
    page->session()->setViewport(320, 240, 1);
    size_t loads = 0;
    auto asked = [&] {
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == "/blob-anchor";
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(loadAndWait(c.path, ++loads));
        c.click(*page);
        // The click's navigation has had its time.
        runUntil([] { return false; }, 2);
        EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("document.title"), "game");
        EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("window.state"), "kept");
        EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("location.protocol"), "http:");
        EXPECT_EQ(asked(), loads);
        EXPECT_EQ(recorder->count("start"), loads);
    }
    EXPECT_EQ(messages->seen.size(), 0u);
}

TEST_F(ChromiumPageTest, ATopLevelBlobNavigationIsStopped) {
    server.route("GET", "/blob",
                 htmlPage("<title>game</title><script>addEventListener('load',function(){location="
                          "URL.createObjectURL(new Blob(['<title>replaced</title>'],{type:'text/html'}));})"
                          "</script>"));
    page = makePage();
    ASSERT_TRUE(loadAndWait("/blob"));
    // The page's own navigation has had its time.
    runUntil([] { return false; }, 2);
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("document.title"), "game");
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("location.protocol"), "http:");
    EXPECT_TRUE(log().contains("dropped (not loadable)"));
}

// A process, told from a later one given the same number by its start time.
struct ProcessMark {
    pid_t pid;
    unsigned long long started;
    bool operator==(const ProcessMark&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const ProcessMark& m) { return out << "process " << m.pid; }
};

// The fields of /proc/<pid>/stat after the name: state, parent, ..., start time.
bool readStat(pid_t pid, char* state, pid_t* parent, unsigned long long* started) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string skip;
    fields >> *state >> *parent;
    for (int i = 0; i < 16; ++i) fields >> skip;  // the process group to the priority's fields
    return static_cast<bool>(fields >> *started);
}

// The processes descended from `root` now, by their parents.
std::vector<ProcessMark> descendantsOf(pid_t root) {
    std::map<pid_t, std::pair<pid_t, unsigned long long>> all;  // pid: parent, start
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        char state;
        pid_t parent;
        unsigned long long started;
        if (readStat(std::stoi(name), &state, &parent, &started)) all[std::stoi(name)] = {parent, started};
    }
    std::vector<ProcessMark> found;
    std::set<pid_t> family = {root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, info] : all)
            if (family.count(info.first) && family.insert(pid).second) {
                found.push_back({pid, info.second});
                grew = true;
            }
    }
    return found;
}

// Those of `marks` still running: neither gone nor ended awaiting their parent.
std::vector<ProcessMark> stillRunning(const std::vector<ProcessMark>& marks) {
    std::vector<ProcessMark> running;
    for (const auto& m : marks) {
        char state;
        pid_t parent;
        unsigned long long started;
        if (readStat(m.pid, &state, &parent, &started) && started == m.started && state != 'Z' && state != 'X')
            running.push_back(m);
    }
    return running;
}

// Each test's browsers make their folders in a temporary folder of the test's
// own, which must be empty once they are gone. With `pathLengths()` set, its
// path is made at least the first long, and the test is skipped where the
// outer temporary folder's path makes it longer than the second.
class ChromiumBrowserFolderTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        if (WebEngine::chromiumExecutable().empty()) GTEST_SKIP() << "the browser is not installed";
        PlatformClock::useRealTime();
        const std::string outer = std::filesystem::temp_directory_path().string();
        const size_t shortest = outer.size() + std::string("/vb-XXXXXX").size();
        const auto [least, most] = pathLengths();
        if (most != 0 && shortest > most) GTEST_SKIP() << "the temporary folder's path is too long";
        const size_t padding = shortest < least ? least - shortest : 0;
        folder_ = outer + "/vb-" + std::string(padding, 'x') + "XXXXXX";
        ASSERT_TRUE(::mkdtemp(folder_.data()));
        const char* before = std::getenv("TMPDIR");
        saved_ = before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("TMPDIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        if (!folder_.empty()) {
            if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
            else ::unsetenv("TMPDIR");
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
        PlatformTest::TearDown();
    }
    virtual std::pair<size_t, size_t> pathLengths() const { return {0, 0}; }
    std::vector<std::string> leftInFolder() const {
        std::vector<std::string> left;
        for (auto& entry : std::filesystem::directory_iterator(folder_)) left.push_back(entry.path().filename());
        return left;
    }
    // A browser with a page whose script ran: its page and service processes run.
    std::shared_ptr<ChromiumWebEngine> browserWithAPage() {
        auto engine = std::make_shared<ChromiumWebEngine>();
        if (!engine->browser()) return nullptr;
        auto page = WebPage::pageWithConfiguration(nullptr, engine);
        bool finished = false;
        page->evaluateJavaScriptCompletionHandler("1", [&](const Value&, const Value&) { finished = true; });
        EXPECT_TRUE(runUntil([&] { return finished; }, kBound));
        return engine;
    }

private:
    std::string folder_;
    std::optional<std::string> saved_;
};

TEST_F(ChromiumBrowserFolderTest, TheBrowserClosesWhenAskedAndLeavesNothingInTheTemporaryFolder) {
    auto engine = browserWithAPage();
    ASSERT_TRUE(engine);
    const auto helpers = descendantsOf(engine->browserProcessId());
    engine.reset();
    EXPECT_EQ(stillRunning(helpers), std::vector<ProcessMark>{});
    EXPECT_TRUE(leftInFolder().empty()) << ::testing::PrintToString(leftInFolder());
    EXPECT_FALSE(log().contains("killed"));
}

// The engine's pipe readers running in this process.
int readerThreads() {
    int readers = 0;
    for (auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        readers += name.rfind("web-browser-rea", 0) == 0;
    }
    return readers;
}

// A browser that ends by itself is stopped at once, though no page asks for a
// browser again: its process is waited for, its helpers end, its folder goes,
// and so does its reader, which stops it (nothing else here touches the
// engine until the end).
TEST_F(ChromiumBrowserFolderTest, AKilledBrowserIsWaitedForAndLeavesNothingThoughNoPageAsksAgain) {
    auto engine = browserWithAPage();
    ASSERT_TRUE(engine);
    const pid_t browser = engine->browserProcessId();
    const auto helpers = descendantsOf(browser);
    ASSERT_EQ(readerThreads(), 1);
    ::kill(browser, SIGKILL);
    auto waitedFor = [&] {
        char state = 0;
        pid_t parent = 0;
        unsigned long long started = 0;
        return !readStat(browser, &state, &parent, &started) || state != 'Z';
    };
    EXPECT_TRUE(runUntil([&] { return readerThreads() == 0; }, kBound)) << "its reader runs on";
    EXPECT_TRUE(waitedFor()) << "the browser is a zombie";
    EXPECT_EQ(stillRunning(helpers), std::vector<ProcessMark>{});
    EXPECT_TRUE(leftInFolder().empty()) << ::testing::PrintToString(leftInFolder());
    EXPECT_EQ(engine->browserProcessId(), 0);
    EXPECT_TRUE(log().contains("the browser ended"));
}

// The user's home is not the browser's: with HOME (and no folder of the
// environment's own) naming an empty folder, it stays empty while the
// browser runs a page and after it closes.
TEST_F(ChromiumBrowserFolderTest, TheBrowserWritesNothingIntoTheUsersHome) {
    std::string home = temporaryRoot() + "/user-home-XXXXXX";
    ASSERT_TRUE(::mkdtemp(home.data()));
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        ::unsetenv(name);
    }
    ::setenv("HOME", home.c_str(), 1);
    auto engine = browserWithAPage();
    const bool started = engine != nullptr;
    std::vector<std::string> whileRunning;
    for (auto& entry : std::filesystem::recursive_directory_iterator(home)) whileRunning.push_back(entry.path());
    engine.reset();
    std::vector<std::string> after;
    for (auto& entry : std::filesystem::recursive_directory_iterator(home)) after.push_back(entry.path());
    for (const auto& [name, value] : saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    ASSERT_TRUE(started);
    EXPECT_EQ(whileRunning, std::vector<std::string>{});
    EXPECT_EQ(after, std::vector<std::string>{});
    EXPECT_TRUE(leftInFolder().empty()) << ::testing::PrintToString(leftInFolder());
}

// A temporary folder whose path leaves no room for the browser's socket: the
// browser makes its socket folder there and ends at once. Each start fails,
// and neither the browser's folder nor its socket folder stays.
class LongTemporaryFolderTest : public ChromiumBrowserFolderTest {
protected:
    std::pair<size_t, size_t> pathLengths() const override { return {80, 0}; }
};

TEST_F(LongTemporaryFolderTest, ABrowserWithNoRoomForItsSocketFailsToStartAndLeavesNothing) {
    for (int start = 0; start < 3; ++start) {
        auto engine = std::make_shared<ChromiumWebEngine>();
        EXPECT_EQ(engine->browser(), nullptr);
        EXPECT_TRUE(leftInFolder().empty()) << "start " << start << ": " << ::testing::PrintToString(leftInFolder());
        engine.reset();
    }
}

// Sends `signal` to each of `marks` that is still the process marked.
void signalEach(const std::vector<ProcessMark>& marks, int signal) {
    for (const auto& m : stillRunning(marks)) ::kill(m.pid, signal);
}

// The browser's socket folder goes into the browser's folder, or beside it
// in the temporary folder when its path would be too long there.
struct SocketPlace {
    const char* name;
    size_t least, most;  // the test's temporary folder's path length
    friend std::ostream& operator<<(std::ostream& out, const SocketPlace& p) { return out << p.name; }
};

class KilledBrowserFolderTest : public ChromiumBrowserFolderTest, public ::testing::WithParamInterface<SocketPlace> {
protected:
    std::pair<size_t, size_t> pathLengths() const override { return {GetParam().least, GetParam().most}; }
};

INSTANTIATE_TEST_SUITE_P(SocketFolder, KilledBrowserFolderTest,
                         // Within up to 39 (its folder's name and the socket's path take 68 of the
                         // 107 a socket address holds); beside, the browser itself takes at most 54.
                         ::testing::Values(SocketPlace{"WithinItsFolder", 0, 39},
                                           SocketPlace{"BesideItsFolder", 48, 54}),
                         [](const auto& info) { return std::string(info.param.name); });

// The helpers of a killed browser outlive it, for as long as a loaded machine
// takes to run their ends, writing into its folder and making its paths again
// once removed: they are gone before the folder goes. Here the browser and its
// helpers are stopped, so it cannot answer the request to close and they
// cannot end by themselves.
TEST_P(KilledBrowserFolderTest, ABrowserThatDoesNotCloseIsKilledWithItsHelpersBeforeItsFolderGoes) {
    auto engine = browserWithAPage();
    ASSERT_TRUE(engine);
    const pid_t browser = engine->browserProcessId();
    const auto helpers = descendantsOf(browser);
    ASSERT_FALSE(helpers.empty());
    ::kill(browser, SIGSTOP);
    signalEach(helpers, SIGSTOP);
    engine.reset();
    EXPECT_TRUE(log().contains("killed"));
    EXPECT_EQ(stillRunning(helpers), std::vector<ProcessMark>{});
    // Any left are let go, and what they write is written once they have ended.
    signalEach(helpers, SIGCONT);
    runUntil([&] { return stillRunning(helpers).empty(); }, kBound);
    signalEach(helpers, SIGKILL);
    EXPECT_TRUE(leftInFolder().empty()) << ::testing::PrintToString(leftInFolder());
}

// A browser killed while the page's bodies are written to it (here it has
// stopped reading: the write waits) leaves the app running: the write fails
// as the browser's end, the page's load fails as for a crash, and the
// browser's folder and its socket folder are gone once the engine ends. The
// app itself does not ignore SIGPIPE here, as an app need not. The test holds
// the browser's end of the replies open meanwhile, so the reader sees no end
// and only the failed write tells the app.
TEST_P(KilledBrowserFolderTest, ABrowserKilledWhileBodiesAreWrittenLeavesTheAppRunningAndNothingBehind) {
    FakeServer server;
    std::atomic<pid_t> browser{0};
    server.route("GET", "/big", [&](const sandbox::RecordedRequest&) {
        ::kill(browser, SIGSTOP);  // the body now fills the pipe, and its write waits
        return htmlPage("<title>big</title>" + std::string(4 << 20, 'b'));
    });
    ASSERT_TRUE(server.start());
    struct sigaction ignored, deflt;
    std::memset(&deflt, 0, sizeof deflt);
    deflt.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &deflt, &ignored);
    auto engine = std::make_shared<ChromiumWebEngine>();
    ASSERT_TRUE(engine->browser());
    browser = engine->browserProcessId();
    auto recorder = std::make_shared<Recorder>();
    auto page = WebPage::pageWithConfiguration(nullptr, engine);
    page->setNavigationDelegate(recorder);
    page->loadRequest(NSURLRequest::requestWithURL(Value::url(server.url("/big"))));
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 1; }, kBound));
    runUntil([] { return false; }, 1);  // the body is on its way to the browser
    const int replies = ::open(("/proc/" + std::to_string(browser) + "/fd/4").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(replies, 0) << std::strerror(errno);
    ::kill(browser, SIGKILL);
    EXPECT_TRUE(runUntil([&] { return recorder->count("fail") == 1; }, kBound))
        << ::testing::PrintToString(recorder->events);
    ::close(replies);
    ::sigaction(SIGPIPE, &ignored, nullptr);
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].domain(), WKErrorDomain);
    EXPECT_EQ(recorder->errors[0].code(), WKErrorWebContentProcessTerminated);
    page.reset();
    engine.reset();
    EXPECT_TRUE(leftInFolder().empty()) << ::testing::PrintToString(leftInFolder());
}

}  // namespace

RT_REGISTER(PageProtocol);
RT_REGISTER(HeldProtocol);
