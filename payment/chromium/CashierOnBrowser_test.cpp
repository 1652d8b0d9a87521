// The H5 cashier on the real browser, where pages run their own script and
// frames are real: which documents may end it (its page by script or by its
// host's redirect, or a player's tap on its link; not a foreign page, not a
// frame, not even with the player's tap on a frame's link into the page),
// each result reported once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "payment/AMPayServices.h"
#include "payment/AMPaySettings.h"
#include "payment/MQPCrashHandler.h"
#include "payment/MQPTrackManager.h"
#include "payment/MQPTrackModel.h"
#include "payment/MQPWebService.h"
#include "payment/MQPWebVC.h"
#include "platform/dispatch/Clock.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITestSupport.h"
#include "platform/webkit/ChromiumWebEngine.h"
#include "platform/webkit/UIWebView.h"
#include "sandbox/payment/FakeCashierSite.h"

namespace CashierOnBrowser_test {

using sandbox::payment::FakeCashierSite;

namespace {

constexpr const char* kMobileHost = "m.cashier.test";
constexpr double kBound = 60;  // real seconds: a cold browser on a loaded machine

class RecordingDelegate : public MQPWebServiceDelegate {
public:
    std::vector<Value> results;
    void webServiceCloseWithParams(MQPWebService&, const Value& result) override { results.push_back(result); }
    void webServiceOnJSAction(MQPWebService&, const Value&) override {}
};

class CashierOnBrowserTest : public UITest {
protected:
    void SetUp() override {
        if (WebEngine::chromiumExecutable().empty()) GTEST_SKIP() << "the browser is not installed";
        UITest::SetUp();
        started = true;
        PlatformClock::useRealTime();
        browser = std::make_shared<ChromiumWebEngine>();
        ASSERT_TRUE(browser->browser()) << "the browser did not start";
        WebEngine::setShared(browser);
        ASSERT_TRUE(site.start());
        AMPaySettings::override(D({{"MobileSiteHost", kMobileHost}}));
        MQPTrackManager::shared()->transactionWillStart(Value("order"));
        window = makeShownWindow();
        service = MQPWebService::initWithBundleNameSdkVersion("AmbrepaySDK.bundle", "3.5.7");
        service->setDelegate(delegate);
    }
    void TearDown() override {
        if (!started) return;
        service.reset();
        window.reset();
        MQPCrashHandler::stopTrack();
        AMPaySettings::reset();
        WebEngine::resetShared();
        browser.reset();
        UITest::TearDown();
    }
    size_t refusals() {
        auto log = MQPTrackManager::shared()->currentLog();
        if (!log) return 0;
        const std::string text = log->description();
        size_t n = 0;
        for (size_t at = text.find("untrusted"); at != std::string::npos; at = text.find("untrusted", at + 1)) ++n;
        return n;
    }
    // What a failed wait saw: the cashier's document, its title, its frame's
    // marks, the refusals logged and the results heard.
    std::string seen() {
        std::string where = "no cashier page";
        if (auto page = cashierPage())
            where = page->webView()->stringByEvaluatingJavaScriptFromString(
                "location.href+' | '+document.title+' | '+(document.body?document.body.innerText.slice(0,300):'')+"
                "' | frame: '+Array.from((document.querySelector('iframe')||{attributes:[]}).attributes)"
                ".map(function(a){return a.name;}).join(',')");
        auto log = MQPTrackManager::shared()->currentLog();
        const std::string track = log ? log->description() : "";
        return where + " | " + std::to_string(refusals()) + " refusals, " + std::to_string(delegate->results.size()) +
               " results | log: " + track.substr(track.size() > 600 ? track.size() - 600 : 0);
    }
    // Waits until the page's frame matches `selector` (the marks its
    // documents' words leave on it), or the cashier has ended.
    bool frameMarked(const std::string& selector) {
        return runUntil(
            [&] {
                if (!delegate->results.empty()) return true;
                // Not while the page loads: its document waits for the
                // cashier's decision, which waits for this main thread.
                auto page = cashierPage();
                return page && !page->webView()->isLoading() &&
                       page->webView()->stringByEvaluatingJavaScriptFromString("String(!!document.querySelector(\"" +
                                                                               selector + "\"))") == "true";
            },
            kBound);
    }
    size_t requestsFor(const std::string& path) {
        size_t n = 0;
        for (const auto& r : site.server().requests()) n += r.path == path;
        return n;
    }
    // The cashier's page shown now (null once the cashier has gone).
    std::shared_ptr<MQPWebVC> cashierPage() const {
        auto navi = service->naviVC();
        return navi ? std::dynamic_pointer_cast<MQPWebVC>(navi->topViewController()) : nullptr;
    }
    // A real while, for what the browser might still send.
    void settle(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        runUntil([&] { return std::chrono::steady_clock::now() >= until; }, seconds + 5);
    }
    // The site's scripted page with `params` (a query without its "?"). It
    // acts half a second after its load unless told otherwise, once the
    // cashier has read the page it finished.
    std::string scripted(std::string params, bool foreign = false) const {
        if (params.find("after=") == std::string::npos) params += "&after=500";
        return foreign ? site.foreignURL("/scripted?" + params) : site.url("/scripted?" + params);
    }

    // The player taps the middle of the cashier page's element that
    // `selector` finds, once it is there and the cashier has slid up.
    void tapElement(const std::string& selector, const char* what) {
        auto page = cashierPage();
        ASSERT_TRUE(page) << what << ": " << seen();
        auto web = page->webView();
        const std::string centre =
            "(function(){var e=document.querySelector(\"" + selector +
            "\");if(!e)return '';"
            "var r=e.getBoundingClientRect();return (r.left+r.width/2)+','+(r.top+r.height/2);})()";
        std::string where;
        ASSERT_TRUE(runUntil(
            [&] {
                if (web->isLoading() || !web->window()) return false;
                where = web->stringByEvaluatingJavaScriptFromString(centre);
                return where.find(',') != std::string::npos;
            },
            kBound))
            << what;
        settle(0.5);  // the cashier slides up
        const auto comma = where.find(',');
        const CGPoint inPage =
            CGPointMake(std::atof(where.substr(0, comma).c_str()), std::atof(where.substr(comma + 1).c_str()));
        ASSERT_TRUE(driver().tapAt(web->convertPointToView(inPage, nullptr)));
    }

    // The player taps the middle of the cashier page's frame once it has
    // loaded `loads` documents; returns once the frame's page has told the
    // cashier's page that its link was followed.
    void tapTheFrame(int loads = 1) {
        tapElement("iframe[data-loaded='" + std::to_string(loads) + "']", "the page's frame");
        if (HasFatalFailure()) return;
        auto web = cashierPage()->webView();
        ASSERT_TRUE(runUntil(
            [&] { return web->stringByEvaluatingJavaScriptFromString("document.title") == "Followed"; }, kBound))
            << "the tap reached the frame's link";
    }
    // The same once the frame's document says it is ready, tapped again
    // while the tap has not reached its link: a document that came without
    // a request of the app's may be drawn by a process of its own, a moment
    // after it runs. Returns too once the cashier has gone.
    void tapTheReadyFrame() {
        auto web = cashierPage()->webView();
        web->stringByEvaluatingJavaScriptFromString("document.title='Tapping'");
        auto followed = [&] {
            return !cashierPage() || web->stringByEvaluatingJavaScriptFromString("document.title") == "Followed";
        };
        for (int i = 0; i < 10; ++i) {
            tapElement("iframe[data-ready]", "the page's frame");
            if (HasFatalFailure() || runUntil(followed, 3)) return;
        }
        FAIL() << "the tap reached the frame's link: " << seen();
    }

    bool started = false;
    std::shared_ptr<ChromiumWebEngine> browser;
    FakeCashierSite site{kMobileHost};
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<MQPWebService> service;
};

}  // namespace

TEST_F(CashierOnBrowserTest, OnlyTheCashiersOwnDocumentEndsItAndItsResultIsReportedOnce) {
    const std::string end = FakeCashierSite::escape("sdklite://h5quit?result=x&resultStatus=9000");
    const std::string foreignEnd = FakeCashierSite::escape(scripted("title=Foreign&go=" + end, true));
    struct Case {
        const char* name;
        std::string url;  // the cashier opens here
        bool ends;
        bool tapFrame = false;  // the player taps the page's frame
        int frameLoads = 1;     // once it has loaded this many documents
    };
    const Case cases[] = {
        {"its page's script", scripted("go=" + end), true},
        {"its host's redirect", scripted("go=" + FakeCashierSite::escape(site.url("/end?result=x&resultStatus=9000"))),
         true},
        {"a foreign page it was sent to", scripted("go=" + foreignEnd), false},
        {"a foreign page with a load to the cashier's host on its way",
         scripted("go=" +
                  FakeCashierSite::escape(scripted(
                      "title=Foreign&go=" + FakeCashierSite::escape(site.url("/cashier?title=Next")) + "&then=" + end,
                      true))),
         false},
        {"a foreign frame of its page", scripted("frame=" + foreignEnd), false},
        // Another site's frame holds a link into the top document, and the player taps it.
        {"a foreign frame's link to the top, tapped",
         scripted("frame=" + FakeCashierSite::escape(site.foreignURL("/toplink?href=" + end))), false, true},
        // The frame of another site sends itself to a page of the cashier's
        // host whose link leads the top to the end, and the player taps it.
        {"a foreign frame sent to a page of its host, its link to the top tapped",
         scripted("frame=" + FakeCashierSite::escape(scripted(
                                 "title=Ad&go=" + FakeCashierSite::escape(site.url("/toplink?href=" + end)), true))),
         false, true, 2},
        {"a frame of its own host", scripted("frame=" + FakeCashierSite::escape(scripted("title=Framed&go=" + end))),
         false},
        // The frame comes once the page has loaded and stays; the page's own end follows.
        {"its page, after a frame came",
         scripted("frame=" + FakeCashierSite::escape(scripted("title=Ad", true)) +
                  "&frameAfter=200&after=1500&go=" + end),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->results.clear();
        const size_t refused = refusals();
        ASSERT_TRUE(service->openWithUrlH5mode(c.url, 0));
        if (c.tapFrame) {
            tapTheFrame(c.frameLoads);
            settle(1);  // what the browser might still send
            EXPECT_TRUE(delegate->results.empty()) << "ended with " << delegate->results[0].description();
            EXPECT_TRUE(service->isOpen());
            service->closeWithResult(Value());
            ASSERT_TRUE(runUntil([&] { return !service->isOpen(); }, kBound));
            continue;
        }
        if (c.ends) {
            ASSERT_TRUE(runUntil([&] { return !delegate->results.empty(); }, kBound)) << seen();
            settle(1);
            ASSERT_EQ(delegate->results.size(), 1u);
            EXPECT_TRUE(delegate->results[0].isEqual(D({{"result", "x"}, {"resultStatus", "9000"}})))
                << delegate->results[0].description();
            EXPECT_FALSE(service->isOpen());
            continue;
        }
        ASSERT_TRUE(runUntil([&] { return refusals() > refused; }, kBound)) << seen();
        settle(1);
        EXPECT_TRUE(delegate->results.empty());
        EXPECT_TRUE(service->isOpen());
        service->closeWithResult(Value());
        ASSERT_TRUE(runUntil([&] { return !service->isOpen(); }, kBound));
    }
}

// A frame's document that no request of the app's brought, put there by the
// frame itself (the site's /rewrite run in the frame): a link into the top and
// a script that sends the top to the end. None ends the cashier, neither by
// its script nor by the player's tap on its link; the cashier ends only by
// the player's close.
TEST_F(CashierOnBrowserTest, NoDocumentInAFrameLeadsTheTopHoweverItCameThere) {
    const std::string end = FakeCashierSite::escape("sdklite://h5quit?result=x&resultStatus=9000");
    struct Case {
        const char* name;
        std::string frame;  // the page's frame shows it first
    };
    auto itself = [&](const char* way) { return site.foreignURL(std::string("/rewrite?way=") + way + "&href=" + end); };
    const Case cases[] = {
        {"a foreign frame writes into a frame it made without a source", itself("blank")},
        {"a foreign frame sends itself to a blob: of its own", itself("blob")},
        {"a foreign frame sends itself to a data: URL", itself("data")},
        {"a foreign frame makes a srcdoc frame in itself", itself("srcdoc")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->results.clear();
        ASSERT_TRUE(service->openWithUrlH5mode(scripted("frame=" + FakeCashierSite::escape(c.frame)), 0));
        ASSERT_TRUE(frameMarked("iframe[data-ready]")) << seen();
        ASSERT_TRUE(delegate->results.empty())
            << "ended by the frame's script with " << delegate->results[0].description();
        tapTheReadyFrame();
        if (HasFatalFailure()) return;
        settle(2);  // what the browser might still send
        EXPECT_TRUE(delegate->results.empty()) << "ended with " << delegate->results[0].description();
        EXPECT_TRUE(service->isOpen());
        service->closeWithResult(Value());
        ASSERT_TRUE(runUntil([&] { return !service->isOpen(); }, kBound));
        ASSERT_EQ(delegate->results.size(), 1u);
        EXPECT_TRUE(delegate->results[0].isNil()) << "only the player's close ends it";
    }
}

// A window opened with a tap of the player's, by a link or a form aimed at a
// new window ("ad"), on the cashier's own page or in a frame of it: its page
// (the site's /rewrite, foreign but for one) would send its opener, or its
// opener's top, to the end, or put a document into the frame it came from.
// The browser names the top document as the asker of every navigation of the
// top, so the cashier could not tell such a window's from its page's own. No
// such window runs or asks for its page, the cashier's page and its frame
// stay as they were, and the cashier ends only by the player's close.
TEST_F(CashierOnBrowserTest, NoWindowItsPageOrAFrameOpensRunsOrLeadsTheTop) {
    const std::string end = FakeCashierSite::escape("sdklite://h5quit?result=x&resultStatus=9000");
    const std::string hostEnd = FakeCashierSite::escape(site.url("/end?result=x&resultStatus=9000"));
    struct Case {
        const char* name;
        std::string url;  // the cashier opens here
        bool inFrame;     // the window's link is in the page's frame, else the page's own
    };
    auto opens = [&](const char* how, const char* way) {
        const std::string window = site.foreignURL(std::string("/rewrite?way=") + way + "&href=" + hostEnd);
        return site.url(std::string("/opens?how=") + how + "&href=" + FakeCashierSite::escape(window));
    };
    auto framed = [&](const std::string& popupLink) { return scripted("frame=" + FakeCashierSite::escape(popupLink)); };
    auto fromForeignFrame = [&](const char* way) {
        return framed(site.foreignURL(std::string("/popuplink?way=") + way + "&href=" + end));
    };
    const Case cases[] = {
        {"the page's link opens a foreign window that sends its opener to the end", opens("link", "location"), false},
        {"the page's link opens a foreign window that sends its opener's top to the end", opens("link", "top"), false},
        {"the page's form opens a foreign window that sends its opener to the end", opens("post", "location"), false},
        {"a foreign frame's window sends the frame to about:blank and writes into it", fromForeignFrame("blank"), true},
        {"a foreign frame's window sends the frame to a blob: of its own", fromForeignFrame("blob"), true},
        {"a foreign frame's window sends the frame to a data: URL", fromForeignFrame("data"), true},
        {"a foreign frame's window makes a srcdoc frame in it", fromForeignFrame("srcdoc"), true},
        {"a foreign frame's window sends the top itself", fromForeignFrame("top"), true},
        {"a window of a frame of the cashier's host sends the top itself",
         framed(site.url("/popuplink?way=top&href=" + end)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->results.clear();
        const size_t asked = requestsFor("/rewrite");
        ASSERT_TRUE(service->openWithUrlH5mode(c.url, 0));
        if (c.inFrame) {
            tapTheFrame();
        } else {
            tapElement("#open", "the page's link");
            if (HasFatalFailure()) return;
            auto web = cashierPage()->webView();
            ASSERT_TRUE(runUntil(
                [&] {
                    return !cashierPage() ||
                           web->stringByEvaluatingJavaScriptFromString("document.title") == "Followed";
                },
                kBound))
                << "the tap reached the page's link: " << seen();
        }
        if (HasFatalFailure()) return;
        settle(3);  // the window's time to run
        EXPECT_TRUE(delegate->results.empty()) << "ended with " << delegate->results[0].description();
        EXPECT_EQ(requestsFor("/rewrite"), asked) << "the window asked for its page";
        const bool open = service->isOpen();
        EXPECT_TRUE(open);
        if (!open) continue;
        if (c.inFrame) {
            EXPECT_EQ(
                cashierPage()->webView()->stringByEvaluatingJavaScriptFromString(
                    "String(!!document.querySelector('iframe[data-ready],iframe[data-tried],iframe[data-threw]'))"),
                "false")
                << "the window ran: " << seen();
        }
        service->closeWithResult(Value());
        ASSERT_TRUE(runUntil([&] { return !service->isOpen(); }, kBound));
        ASSERT_EQ(delegate->results.size(), 1u);
        EXPECT_TRUE(delegate->results[0].isNil()) << "only the player's close ends it";
    }
}

// A player pays on the cashier's page by tapping its button: the link's
// navigation, answered by the cashier's host with the end URL, ends it paid.
TEST_F(CashierOnBrowserTest, APlayersTapOnItsPayButtonEndsItPaidOnce) {
    ASSERT_TRUE(service->openWithUrlH5mode(site.url("/checkout?title=Cashier&result=x&resultStatus=9000"), 0));
    tapElement("#pay", "the page's button");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(runUntil([&] { return !delegate->results.empty(); }, kBound));
    settle(1);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_TRUE(delegate->results[0].isEqual(D({{"result", "x"}, {"resultStatus", "9000"}})))
        << delegate->results[0].description();
    EXPECT_FALSE(service->isOpen());
}

}  // namespace CashierOnBrowser_test
