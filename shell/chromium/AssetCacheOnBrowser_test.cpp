// The asset cache under the real browser: the game's page on one host loads
// assets of another host by script and as a cross-origin image, through the
// game's web view (every plain-http load goes through the cache). Real time
// (the browser's timers are real); skipped where the browser is missing.
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/dispatch/Clock.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/webkit/ChromiumWebEngine.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"
#include "shell/BaseOnRedirectRequestURLProtocol.h"
#include "shell/ShellTestSupport.h"
#include "shell/TQWebView.h"

namespace asset_cache_on_browser_test {

using sandbox::FakeServer;
using sandbox::RecordedRequest;
using sandbox::Reply;

constexpr double kBound = 60;  // a cold browser on a loaded machine

// The asset host's answer to `path`: a 7×5 badge, a level, or nothing.
Reply assetAnswer(const std::string& path) {
    if (path == "/img/badge.svg")
        return Reply::text(200, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"5\"></svg>",
                           "image/svg+xml");
    if (path == "/levels/one.level") return Reply::text(200, std::string(3000, 'L'), "application/octet-stream");
    return Reply::text(404, "no such file");
}

class AssetCacheOnBrowserTest : public ShellAPITest {
protected:
    void SetUp() override {
        if (WebEngine::chromiumExecutable().empty()) GTEST_SKIP() << "the browser is not installed";
        ShellAPITest::SetUp();
        started = true;
        if (HasFatalFailure()) return;
        PlatformClock::useRealTime();
        UIApplication::resetSharedApplicationForTesting();
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        WKBrowsingContextController::resetRegisteredSchemes();
        browser = std::make_shared<ChromiumWebEngine>();
        ASSERT_TRUE(browser->browser()) << "the browser did not start";
        WebEngine::setShared(browser);
        TQDatasManager::manager()->setWebIsOn(true);
    }
    void TearDown() override {
        if (!started) return;
        view.reset();
        NSURLProtocol::unregisterClass<BaseOnRedirectRequestURLProtocol>();
        WKBrowsingContextController::resetRegisteredSchemes();
        WebEngine::resetShared();
        browser.reset();
        ShellAPITest::TearDown();
        UIApplication::resetSharedApplicationForTesting();
    }
    std::string title() {
        auto box = std::make_shared<std::optional<std::string>>();
        view->evaluateJavaScriptCompletionHandler("document.title", [box](const Value& result, const Value&) {
            *box = result.isString() ? std::string(result.str()) : std::string();
        });
        runUntil([&] { return box->has_value(); }, kBound);
        return box->value_or("");
    }
    // The page's title once it starts with `prefix`.
    std::string titleStartingWith(const std::string& prefix) {
        std::string seen;
        runUntil(
            [&] {
                seen = title();
                return seen.rfind(prefix, 0) == 0;
            },
            kBound);
        return seen;
    }

    bool started = false;
    std::shared_ptr<ChromiumWebEngine> browser;
    std::shared_ptr<TQWebView> view;
};

// The asset host allows every origin; the page's own host is another origin
// (another port). Each round is a new document: nothing the browser kept of
// the last one stands in for the load.
TEST_F(AssetCacheOnBrowserTest, CrossOriginFetchAndImageOfACacheableAssetLoadFilledAndThenCached) {
    FakeServer assets;
    assets.setFallback([&](const RecordedRequest& r) {
        Reply reply = assetAnswer(r.path);
        reply.headers.push_back({"Access-Control-Allow-Origin", "*"});
        return reply;
    });
    ASSERT_TRUE(assets.start());
    FakeServer game;
    game.route("GET", "/game/indexapp.html",
               Reply::text(200,
                           "<title>loading</title><script>(async()=>{const r=[];"
                           "const n=Number(sessionStorage.round||0)+1;sessionStorage.round=n;"
                           "try{const t=await (await fetch('" +
                               assets.url("/levels/one.level") +
                               "')).text();r.push('fetch '+t.length);}catch(e){r.push('fetch failed');}"
                               "await new Promise(done=>{const i=new Image();i.crossOrigin='anonymous';"
                               "i.onload=()=>{r.push('image '+i.naturalWidth);done();};"
                               "i.onerror=()=>{r.push('image failed');done();};i.src='" +
                               assets.url("/img/badge.svg") +
                               "';});document.title='round '+n+': '+r.join(', ');})();</script>",
                           "text/html"));
    ASSERT_TRUE(game.start());

    const std::string loaded = ": fetch 3000, image 7";
    view = TQWebView::webViewWithFrameURL(CGRectMake(0, 0, 390, 844), game.url("/game/indexapp.html"));
    EXPECT_EQ(titleStartingWith("round 1: "), "round 1" + loaded) << "filled";
    size_t firstRound = assets.requestCount();
    EXPECT_GE(firstRound, 2u);

    // Served from the cache: the asset host is not asked again.
    view->evaluateJavaScriptCompletionHandler("location.reload()", [](const Value&, const Value&) {});
    EXPECT_EQ(titleStartingWith("round 2: "), "round 2" + loaded) << "cached";
    EXPECT_EQ(assets.requestCount(), firstRound);
    EXPECT_TRUE(log().contains("/img/badge.svg]"));  // the lookup served the file
}

// The asset host answers each origin with that origin (and says so in Vary),
// as servers that allow a list of origins do. The game's page reads an asset,
// then a frame of another origin reads it too, by script and as a crossOrigin
// image; then the game moves to another host (as after an update, or from
// http to https) and reads it again. Each reader is allowed: a cached answer
// is the one the server gives that reader's origin.
TEST_F(AssetCacheOnBrowserTest, AnAssetAllowedOnlyToTheAskingOriginLoadsForEveryOrigin) {
    FakeServer assets;
    assets.setFallback([&](const RecordedRequest& r) {
        Reply reply = assetAnswer(r.path);
        std::string origin = r.header("Origin");
        if (!origin.empty()) reply.headers.push_back({"Access-Control-Allow-Origin", origin});
        reply.headers.push_back({"Vary", "Origin"});
        return reply;
    });
    ASSERT_TRUE(assets.start());
    // What a reader ("page" or "frame") sees of the level by script and of the badge as a crossOrigin image.
    const std::string reads = "try{const t=await (await fetch('" + assets.url("/levels/one.level") +
                              "')).text();r.push(who+' fetch '+t.length);}catch(e){r.push(who+' fetch failed');}"
                              "await new Promise(done=>{const i=new Image();i.crossOrigin='anonymous';"
                              "i.onload=()=>{r.push(who+' image '+i.naturalWidth);done();};"
                              "i.onerror=()=>{r.push(who+' image failed');done();};i.src='" +
                              assets.url("/img/badge.svg") + "';});";
    FakeServer frames;
    frames.route("GET", "/frame/index.html",
                 Reply::text(200,
                             "<script>(async()=>{const r=[];const who='frame';" + reads +
                                 "parent.postMessage(r.join(', '),'*');})();</script>",
                             "text/html"));
    ASSERT_TRUE(frames.start());
    const Reply page = Reply::text(200,
                                   "<title>loading</title><script>(async()=>{const r=[];const who='page';" + reads +
                                       "r.push(await new Promise(done=>{addEventListener('message',e=>done(String("
                                       "e.data)));const f=document.createElement('iframe');f.src='" +
                                       frames.url("/frame/index.html") +
                                       "';document.documentElement.appendChild(f);}));"
                                       "document.title=location.search.slice(1)+': '+r.join(', ');})();</script>",
                                   "text/html");
    FakeServer game, moved;
    game.route("GET", "/game/indexapp.html", page);
    moved.route("GET", "/game/indexapp.html", page);
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(moved.start());

    const std::string loaded = ": page fetch 3000, page image 7, frame fetch 3000, frame image 7";
    view = TQWebView::webViewWithFrameURL(CGRectMake(0, 0, 390, 844), game.url("/game/indexapp.html?first"));
    EXPECT_EQ(titleStartingWith("first: "), "first" + loaded);
    auto go = [&](const std::string& url) {
        view->evaluateJavaScriptCompletionHandler("location.href='" + url + "'", [](const Value&, const Value&) {});
    };
    go(game.url("/game/indexapp.html?again"));
    EXPECT_EQ(titleStartingWith("again: "), "again" + loaded);
    go(moved.url("/game/indexapp.html?moved"));
    EXPECT_EQ(titleStartingWith("moved: "), "moved" + loaded);
}

// Heads as the asset host sent them, on the cache's route: each asset the
// page fetches is filled, then served from the cache, and every load ends
// within the bound, loaded or failed. So does one whose headers file, kept
// before such fields were left out, holds a field the browser would not take
// (a NUL in a value, a CR in a name). A load whose answer the browser refused
// stayed paused for ever, and the game with it.
TEST_F(AssetCacheOnBrowserTest, EveryAssetLoadEndsWhateverHeadsItsHostSent) {
    const std::string open = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    const std::string close = "Content-Length: 5\r\nConnection: close\r\n\r\nasset";
    const std::string allowed = "Access-Control-Allow-Origin: *\r\n";
    struct Case {
        const char* name;
        std::string head;
        const char* fetched;         // what the page reads: the body, or "failed"
        std::string keptLines = "";  // added to the file's kept headers after its fill
    };
    const Case cases[] = {
        {"a folded line", open + "Access-Control-Allow-Origin:\r\n *\r\nX-Folded: a\r\n b: c\r\n" + close, "asset"},
        {"a bare CR", open + allowed + "X-A: v\rSet-Cookie: s=1\r\n" + close, "asset"},
        {"a NUL", open + allowed + std::string("X-N: a\0b\r\n", 11) + close, "failed"},
        {"two Access-Control-Allow-Origin", open + allowed + allowed + close, "failed"},
        {"a headers file kept with a NUL and a CR", open + allowed + close, "asset",
         std::string("Access-Control-Expose-Headers: X") + '\0' + "Y\nAccess-Control-Max-Age\r: 5\n"},
    };
    FakeServer game;
    game.route("GET", "/game/indexapp.html", Reply::text(200, "<title>game</title>", "text/html"));
    ASSERT_TRUE(game.start());
    view = TQWebView::webViewWithFrameURL(CGRectMake(0, 0, 390, 844), game.url("/game/indexapp.html"));
    ASSERT_EQ(titleStartingWith("game"), "game");
    const std::string headersFolder =
        BaseOnRedirectRequestURLProtocol::cacheFolder() + "/" + TQAssetCacheStore::kHeadersFolderName;
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::RawServer assets(sandbox::RawOptions::reply(c.head));
        ASSERT_TRUE(assets.start());
        const std::string file = "row" + std::to_string(++row) + ".png";
        for (std::string when : {"filled", "cached"}) {
            SCOPED_TRACE(when);
            if (when == "cached" && !c.keptLines.empty()) {
                // Lines such a file could hold: the kept headers, as read, pass on what they hold.
                std::string kept;
                for (auto& entry : std::filesystem::recursive_directory_iterator(headersFolder))
                    if (entry.path().filename() == file) kept = entry.path();
                ASSERT_FALSE(kept.empty());
                std::ofstream(kept, std::ios::app) << c.keptLines;
            }
            view->evaluateJavaScriptCompletionHandler(
                "window.fetched='';fetch('" + assets.baseURL() + "/img/" + file +
                    "').then(function(r){return r.text();}).then(function(t){fetched=t;},"
                    "function(){fetched='failed';});",
                [](const Value&, const Value&) {});
            auto fetched = [&] {
                auto box = std::make_shared<std::optional<std::string>>();
                view->evaluateJavaScriptCompletionHandler("fetched", [box](const Value& result, const Value&) {
                    *box = result.isString() ? std::string(result.str()) : std::string();
                });
                runUntil([&] { return box->has_value(); }, kBound);
                return box->value_or("");
            };
            std::string seen;
            EXPECT_TRUE(runUntil(
                [&] {
                    seen = fetched();
                    return !seen.empty();
                },
                kBound));
            EXPECT_EQ(seen, c.fetched);
        }
        // Filled once, then served from the cache.
        if (std::string(c.fetched) != "failed") {
            EXPECT_EQ(assets.connectionCount(), 1u);
        }
    }
}

}  // namespace asset_cache_on_browser_test
