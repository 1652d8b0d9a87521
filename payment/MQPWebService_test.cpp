// The H5 cashier on the headless engine against the fake cashier site: how
// pages end the payment, which pages may, bridge and native calls, failed
// loads, the user-agent mark and the cashier's views.
#include "payment/MQPWebService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "payment/AMPayH5WapViewToolbar.h"
#include "payment/AMPayServices.h"
#include "payment/AMPaySettings.h"
#include "payment/MQPCrashHandler.h"
#include "payment/MQPTrackManager.h"
#include "payment/MQPTrackModel.h"
#include "payment/MQPWebProgress.h"
#include "payment/MQPWebVC.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/LandscapeTestSupport.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITestSupport.h"
#include "platform/webkit/HeadlessWebEngine.h"
#include "sandbox/ProgramPath.h"
#include "sandbox/payment/FakeCashierSite.h"

namespace MQPWebService_test {

using sandbox::payment::FakeCashierSite;

namespace {

constexpr const char* kMobileHost = "m.cashier.test";

class RecordingDelegate : public MQPWebServiceDelegate {
public:
    std::vector<Value> results;
    std::vector<Value> actions;
    void webServiceCloseWithParams(MQPWebService&, const Value& result) override { results.push_back(result); }
    void webServiceOnJSAction(MQPWebService&, const Value& data) override { actions.push_back(data); }
};

class RecordingOpener : public AMPayURLOpener {
public:
    std::vector<std::string> opened;
    bool canOpenURL(const std::string&) override { return true; }
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
};

class WebCashierTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        engine = std::make_shared<HeadlessWebEngine>();
        WebEngine::setShared(engine);
        ASSERT_TRUE(site.start());
        AMPaySettings::override(D({{"MobileSiteHost", kMobileHost}}));
        AMPayServices::setURLOpener(opener);
        MQPTrackManager::shared()->transactionWillStart(Value("order"));
        NSUserDefaults::standardUserDefaults()->registerDefaults(D({{"UserAgent", "TestAgent/1.0"}}));
        window = makeShownWindow();
        service = MQPWebService::initWithBundleNameSdkVersion("AmbrepaySDK.bundle", "3.5.7");
        service->setDelegate(delegate);
    }
    void TearDown() override {
        service.reset();
        window.reset();
        MQPCrashHandler::stopTrack();
        AMPayServices::setURLOpener(nullptr);
        AMPaySettings::reset();
        WebEngine::resetShared();
        UITest::TearDown();
    }

    // The engine's page of the cashier page on top.
    std::shared_ptr<HeadlessWebPage> page() {
        auto vc = service->currentWebVC();
        auto request = vc ? vc->webView()->request() : nullptr;
        const std::string shown = request ? NSURL::absoluteString(request->URL()) : std::string();
        auto pages = engine->pages();
        for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
            if (NSURL::absoluteString((*it)->URL()) == shown) return *it;
        }
        return engine->lastPage();
    }
    std::string registeredUserAgent() {
        Value agent = NSUserDefaults::standardUserDefaults()->stringForKey("UserAgent");
        return agent.isString() ? std::string(agent.str()) : std::string();
    }
    bool topPageLoaded() {
        auto vc = service->currentWebVC();
        return vc && !vc->webView()->isLoading() && vc->webView()->request();
    }
    // Opens the cashier at `url` of the site and waits for the page.
    void openAt(const std::string& url, int h5mode = 0) {
        const size_t before = site.server().requestCount();
        ASSERT_TRUE(service->openWithUrlH5mode(url, h5mode));
        ASSERT_TRUE(runUntil([&] { return site.server().requestCount() > before && topPageLoaded(); }, 60));
        advance(0.3);  // the slide up
    }
    // The page goes to `url` (a link or a script setting the location);
    // `reachesSite`: the site sees a request for it.
    void pageGoesTo(const std::string& url, bool reachesSite = true) {
        const size_t before = site.server().requestCount();
        page()->followLink(url);
        if (reachesSite) runUntil([&] { return site.server().requestCount() > before; }, 15);
        // The reply (often a redirect the cashier refuses) comes back on the main queue.
        runUntil([] { return false; }, 0.3);
        advance(0.3);  // a slide down, if any
    }
    size_t trackedLoadErrors() {
        auto log = MQPTrackManager::shared()->currentLog();
        if (!log) return 0;
        const std::string text = log->description();
        size_t n = 0;
        for (size_t at = text.find("webloaderr"); at != std::string::npos; at = text.find("webloaderr", at + 1)) ++n;
        return n;
    }

    std::shared_ptr<HeadlessWebEngine> engine;
    FakeCashierSite site{kMobileHost};
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<MQPWebService> service;
};

}  // namespace

TEST(MQPWebVCParsing, QueriesAndSubstrings) {
    Value pairs = MQPWebVC::resultDicWithQuery("result=x&resultStatus=9000&sign=YWI=&result=y&lone");
    EXPECT_EQ(pairs.count(), 2u) << pairs.description();
    EXPECT_EQ(pairs["result"].str(), "y");  // a later piece wins
    EXPECT_TRUE(pairs["sign"].isNil());     // a further "=" drops the piece
    EXPECT_EQ(pairs["resultStatus"].str(), "9000");

    Value params = MQPWebVC::dictionaryFromString(Value("title=%E6%94%AF%E4%BB%98&sign=YWI=&empty=&=v"));
    EXPECT_EQ(params["title"].str(), "支付");
    EXPECT_EQ(params["sign"].str(), "YWI=");  // kept after the first "="
    EXPECT_EQ(params.count(), 2u);
    EXPECT_TRUE(MQPWebVC::dictionaryFromString(Value("a")).isNil());
    EXPECT_TRUE(MQPWebVC::dictionaryFromString(Value()).isNil());

    struct Case {
        const char* text;
        const char* start;
        const char* end;
        Value expected;
    } cases[] = {
        {"func=title&cbId=3&data=x", "func=", "&cbId=", Value("title")},
        {"func=title&cbId=3&data=x", "&data=", "", Value("x")},
        {"no marker here", "func=", "&cbId=", Value("no marker here")},
        {"", "func=", "", Value()},
        {"abc", "", "", Value()},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(MQPWebVC::subStrInStr(c.text, c.start, c.end).isEqual(c.expected)) << c.text;
}

TEST(MQPWebVCParsing, PageResults) {
    struct Case {
        const char* name;
        std::string base64;
        Value expected;
    } cases[] = {
        {"two pieces, the last with a status wins",
         FakeCashierSite::pageResult("loc:setResult('m1','4000','r1');loc:setResult('m2','9000','r2');"
                                     "loc:setResult('m3','','r3')"),
         D({{"memo", "m2"}, {"result", "r2"}, {"resultStatus", "9000"}})},
        {"fewer than 7 parts: empty result", FakeCashierSite::pageResult("loc:setResult('m','6001')"),
         D({{"memo", "m"}, {"result", ""}, {"resultStatus", "6001"}})},
        {"no status", FakeCashierSite::pageResult("loc:setResult('m','','r')"), Value()},
        {"other pieces only", FakeCashierSite::pageResult("loc:back();x"), Value()},
        {"not Base64", "%%%", Value()},
        {"no name", "e30=", Value()},  // {}
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(MQPWebVC::resultFromPageResult(c.base64).isEqual(c.expected))
            << c.name << ": " << MQPWebVC::resultFromPageResult(c.base64).description();
    }
}

TEST_F(WebCashierTest, PagesOfTheCashierEndThePayment) {
    struct Case {
        const char* name;
        std::string path;
        bool returnForm;
        Value expected;
    } cases[] = {
        {"end with a result", "/end?result=x&resultStatus=9000", false, D({{"result", "x"}, {"resultStatus", "9000"}})},
        {"end without a query", "/end", false, Value()},
        {"end with another host", "/end-other", false, Value()},
        {"the quit URL", "/quit", false,
         D({{"memo", "session超时或者界面加载异常，用户点击退出"}, {"result", ""}, {"resultStatus", "6001"}})},
        {"the return URL", "/return?resultStatus=9000&memo=ok", true, D({{"resultStatus", "9000"}, {"memo", "ok"}})},
    };
    const std::string original = registeredUserAgent();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->results.clear();
        service->setParamsStr(c.returnForm ? Value(site.returnPrefix()) : Value());
        openAt(site.url("/cashier"));
        ASSERT_TRUE(service->naviVC());
        EXPECT_EQ(service->naviVC()->view()->superview(), window);
        pageGoesTo(site.url(c.path));
        ASSERT_EQ(delegate->results.size(), 1u);
        EXPECT_TRUE(delegate->results[0].isEqual(c.expected)) << delegate->results[0].description();
        EXPECT_FALSE(service->naviVC());
        EXPECT_FALSE(service->maskView());
        EXPECT_EQ(registeredUserAgent(), original);
    }
}

TEST_F(WebCashierTest, ForeignPagesNeitherEndTheCashierNorCallTheBridge) {
    openAt(site.url("/cashier"));
    pageGoesTo(site.foreignURL("/cashier?title=Foreign"));  // an empty host list lets it load
    ASSERT_TRUE(service->isOpen());
    const size_t tracked = trackedLoadErrors();
    pageGoesTo(site.foreignURL("/end?result=x&resultStatus=9000"));
    pageGoesTo(site.foreignURL("/quit"));
    pageGoesTo(site.foreignURL("/bridge?cmd=setTitle&title=Hijacked"));
    EXPECT_TRUE(delegate->results.empty());
    EXPECT_TRUE(service->isOpen());
    EXPECT_NE(std::string(service->currentWebVC()->titleLabel()->text().str()), "Hijacked");
    EXPECT_EQ(trackedLoadErrors(), tracked + 3);

    // A listed host is trusted as the cashier's own.
    service->setWhiteHostList(A({"127.0.0.1", "localhost"}));
    pageGoesTo(site.foreignURL("/bridge?cmd=setTitle&title=Listed"));
    EXPECT_EQ(std::string(service->currentWebVC()->titleLabel()->text().str()), "Listed");
}

TEST_F(WebCashierTest, AForeignRedirectCannotEndTheCashierWhileItsPageIsShown) {
    openAt(site.url("/cashier"));
    const size_t tracked = trackedLoadErrors();
    // The cashier's page is still the document when the foreign site's redirect asks to end it.
    pageGoesTo(site.foreignURL("/end?result=x&resultStatus=9000"));
    pageGoesTo(site.foreignURL("/bridge?cmd=setTitle&title=Hijacked"));
    EXPECT_TRUE(delegate->results.empty());
    ASSERT_TRUE(service->isOpen());
    EXPECT_NE(std::string(service->currentWebVC()->titleLabel()->text().str()), "Hijacked");
    EXPECT_EQ(trackedLoadErrors(), tracked + 2);

    // The refused chain is over: the cashier's own redirect still ends it.
    pageGoesTo(site.url("/end?result=y&resultStatus=9000"));
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_TRUE(delegate->results[0].isEqual(D({{"result", "y"}, {"resultStatus", "9000"}})))
        << delegate->results[0].description();
}

// An end URL is judged by the document that asks for it: the cashier's page in
// the main frame (its origin: scheme, host and port), or a redirect its origin
// answered for a navigation that page began. A foreign page that has a load to
// the cashier's host on its way is still a foreign page, and one that sends
// the page to the cashier's end does not end it.
TEST_F(WebCashierTest, TheDocumentThatAsksDecidesWhetherTheCashierEnds) {
    FakeCashierSite otherPort{kMobileHost};  // the cashier's host name, another port
    ASSERT_TRUE(otherPort.start());
    const std::string end = "sdklite://h5quit?result=x&resultStatus=9000";
    const Value paid = D({{"result", "x"}, {"resultStatus", "9000"}});
    const std::string exit = "ambrepayjsbridge://onExit?result=" +
                             FakeCashierSite::escape(FakeCashierSite::pageResult("loc:setResult('done','9000','r')"));
    auto fromFrame = [&](const std::string& frameURL, const std::string& url) {
        page()->followLinkFrom(url, WebMessageFrame::originOfURL(frameURL, false), WKNavigationTypeOther);
    };
    struct Case {
        const char* name;
        std::function<void()> ask;
        bool ends;
    };
    const Case cases[] = {
        {"the cashier's page by script", [&] { page()->followLink(end, WKNavigationTypeOther); }, true},
        {"the cashier's page by a link", [&] { page()->followLink(end); }, true},
        {"a redirect the cashier's host answered", [&] { pageGoesTo(site.url("/end?result=x&resultStatus=9000")); },
         true},
        {"a foreign page with a load to the cashier's host on its way",
         [&] {
             pageGoesTo(site.foreignURL("/cashier?title=Foreign"));
             page()->followLink(site.url("/cashier?title=Next"));
             page()->followLink(end, WKNavigationTypeOther);
         },
         false},
        {"a foreign page's bridge exit with a load to the cashier's host on its way",
         [&] {
             pageGoesTo(site.foreignURL("/cashier?title=Foreign"));
             page()->followLink(site.url("/cashier?title=Next"));
             page()->followLink(exit, WKNavigationTypeOther);
         },
         false},
        {"a page of the cashier's host on another port",
         [&] {
             pageGoesTo(otherPort.url("/cashier?title=Other"), false);
             page()->followLink(end, WKNavigationTypeOther);
         },
         false},
        {"a foreign page sending itself to the cashier's end",
         [&] {
             pageGoesTo(site.foreignURL("/cashier?title=Foreign"));
             pageGoesTo(site.url("/end?result=x&resultStatus=9000"));
         },
         false},
        {"a foreign frame sending the page to the cashier's end",
         [&] {
             const size_t before = site.server().requestCount();
             page()->followLinkFrom(site.url("/end?result=x&resultStatus=9000"),
                                    WebMessageFrame::originOfURL(site.foreignURL("/cashier?title=Ad"), false),
                                    WKNavigationTypeLinkActivated, true);
             runUntil([&] { return site.server().requestCount() > before; }, 15);
         },
         false},
        {"a foreign frame of the cashier's page", [&] { fromFrame(site.foreignURL("/cashier?title=Ad"), end); }, false},
        {"a frame of the cashier's own host", [&] { fromFrame(site.url("/cashier?title=Framed"), end); }, false},
        {"a foreign frame's bridge exit", [&] { fromFrame(site.foreignURL("/cashier?title=Ad"), exit); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->results.clear();
        openAt(site.url("/cashier"));
        const size_t tracked = trackedLoadErrors();
        c.ask();
        runUntil([] { return false; }, 0.3);
        advance(0.3);
        if (c.ends) {
            ASSERT_EQ(delegate->results.size(), 1u);
            EXPECT_TRUE(delegate->results[0].isEqual(paid)) << delegate->results[0].description();
            EXPECT_FALSE(service->isOpen());
            continue;
        }
        EXPECT_TRUE(delegate->results.empty());
        EXPECT_TRUE(service->isOpen());
        EXPECT_EQ(trackedLoadErrors(), tracked + 1);
        service->closeWithResult(Value());
        advance(0.3);
    }
}

// A page's own end is reported once, however often the page asks.
TEST_F(WebCashierTest, TheCashiersEndIsReportedOnce) {
    openAt(site.url("/cashier"));
    auto document = page();
    // While the cashier slides down the page is still there and may ask again.
    document->followLink("sdklite://h5quit?result=x&resultStatus=9000", WKNavigationTypeOther);
    document->followLink("sdklite://h5quit?result=x&resultStatus=6001", WKNavigationTypeOther);
    document->followLink(site.url("/end?result=y&resultStatus=9000"));
    runUntil([] { return false; }, 0.3);
    advance(0.3);
    document->followLink("sdklite://h5quit?result=z&resultStatus=9000", WKNavigationTypeOther);
    advance(0.3);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(delegate->results[0]["resultStatus"].str(), "9000");
}

// Frames load on their own and never finish as the page does: none of that
// holds the page's own end back, and none of it closes the cashier.
TEST_F(WebCashierTest, FramesNeitherHoldThePagesEndBackNorCloseTheCashier) {
    openAt(site.url("/cashier"));
    auto document = page();
    document->followLink(site.foreignURL("/cashier?title=Ad"), WKNavigationTypeOther, false);
    document->followLink(site.url("/cashier?title=Frame"), WKNavigationTypeOther, false);
    runUntil([] { return false; }, 0.3);
    advance(0.3);
    ASSERT_TRUE(service->isOpen());
    document->followLink("sdklite://h5quit?result=y&resultStatus=9000", WKNavigationTypeOther);
    advance(0.3);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_TRUE(delegate->results[0].isEqual(D({{"result", "y"}, {"resultStatus", "9000"}})))
        << delegate->results[0].description();

    // With a host list, a frame of an unlisted host is refused and tracked; the cashier stays.
    delegate->results.clear();
    service->setWhiteHostList(A({"127.0.0.1"}));
    openAt(site.url("/cashier"));
    document = page();
    const size_t tracked = trackedLoadErrors();
    document->followLink(site.foreignURL("/cashier?title=Ad"), WKNavigationTypeOther, false);
    // Nor does a frame hand the player over to the wallet.
    document->followLink("ambrepays://platformapi/startapp?appId=1", WKNavigationTypeLinkActivated, false);
    runUntil([] { return false; }, 0.3);
    advance(0.3);
    EXPECT_TRUE(service->isOpen());
    EXPECT_TRUE(delegate->results.empty());
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_EQ(trackedLoadErrors(), tracked + 1);
}

TEST_F(WebCashierTest, AnUnlistedHostClosesOnceWithNoResult) {
    service->setWhiteHostList(A({"127.0.0.1"}));
    openAt(site.url("/cashier"));
    const size_t tracked = trackedLoadErrors();
    // The quit URL's host is not listed: the first refusal decides, so its own result never comes.
    pageGoesTo(site.quitURL(), false);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_TRUE(delegate->results[0].isNil());
    EXPECT_EQ(trackedLoadErrors(), tracked + 1);
}

TEST_F(WebCashierTest, ASecondCloseIsIgnored) {
    openAt(site.url("/cashier"));
    service->closeWithResult(D({{"resultStatus", "9000"}}));
    service->closeWithResult(D({{"resultStatus", "4000"}}));
    advance(0.3);
    service->closeWithResult(D({{"resultStatus", "6001"}}));  // closed already
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(delegate->results[0]["resultStatus"].str(), "9000");
    // The next open reports again.
    openAt(site.url("/cashier"));
    service->closeWithResult(Value());
    advance(0.3);
    EXPECT_EQ(delegate->results.size(), 2u);
}

// The back item waits for the page's glide to end before it acts; a glide
// slow enough to look still counts as ended, so the player's tap on back
// acts at once there (and only waits while the page visibly moves).
TEST_F(WebCashierTest, TheBackItemWaitsOnlyForAPageThatLooksMoving) {
    for (const bool stillLooking : {false, true}) {
        SCOPED_TRACE(stillLooking ? "the glide looks still" : "the glide looks moving");
        openAt(site.url("/cashier"));
        auto vc = service->currentWebVC();
        ASSERT_TRUE(vc);
        auto scroll = vc->webView()->scrollView();
        const CGSize size = scroll->bounds().size;
        scroll->setContentSize(CGSizeMake(size.width, size.height * 20));
        const CGFloat x = scroll->bounds().origin.x + size.width / 2, top = scroll->bounds().origin.y;
        ASSERT_TRUE(driver().drag(scroll, {CGPointMake(x, top + size.height - 20), CGPointMake(x, top + 20)}, 0.1))
            << driver().lastFailure();
        ASSERT_TRUE(scroll->isDecelerating());
        if (stillLooking) {
            for (int i = 0; i < 400 && scroll->looksMoving(); ++i) advance(0.02);
        } else {
            advance(0.2);
        }
        ASSERT_TRUE(scroll->isDecelerating()) << "the glide ended before the tap";
        ASSERT_EQ(scroll->looksMoving(), !stillLooking);
        const size_t before = delegate->results.size();
        ASSERT_TRUE(driver().tap(vc->backItem()->customView())) << driver().lastFailure();
        advance(0.4);  // the cashier slides down as it closes
        if (stillLooking) {
            EXPECT_EQ(delegate->results.size(), before + 1) << "the back item waited for a page that looks still";
        } else {
            ASSERT_TRUE(scroll->isDecelerating());
            EXPECT_EQ(delegate->results.size(), before) << "the back item acted while the page moves";
            for (int i = 0; i < 400 && scroll->isDecelerating(); ++i) advance(0.05);
            advance(0.4);
            EXPECT_EQ(delegate->results.size(), before + 1) << "the back item acted once the glide ended";
        }
        advance(0.5);
    }
}

TEST_F(WebCashierTest, BridgeAndNativeCalls) {
    openAt(site.url("/cashier?title=Pay"));
    EXPECT_EQ(std::string(service->currentWebVC()->titleLabel()->text().str()), "Pay");
    pageGoesTo(site.url("/bridge?cmd=setTitle&title=%E6%94%AF%E4%BB%98"));
    EXPECT_EQ(std::string(service->currentWebVC()->titleLabel()->text().str()), "支付");
    pageGoesTo(site.url("/native?func=action&data=" + FakeCashierSite::escape("{\"k\":\"v\"}")));
    ASSERT_EQ(delegate->actions.size(), 1u);
    EXPECT_EQ(delegate->actions[0]["k"].str(), "v");

    // pushWindow: a second page on the same cashier; back pops it.
    pageGoesTo(site.url("/native?func=pushWindow&data=" +
                        FakeCashierSite::escape("{\"url\":\"" + site.url("/cashier?title=Second") + "\"}")));
    ASSERT_EQ(service->naviVC()->viewControllers().size(), 2u);
    ASSERT_TRUE(runUntil([&] { return topPageLoaded(); }, 15));
    service->back();
    advance(0.5);
    EXPECT_EQ(service->naviVC()->viewControllers().size(), 1u);

    // exit with the page's result.
    pageGoesTo(site.url("/bridge?cmd=onExit&result=" +
                        FakeCashierSite::escape(FakeCashierSite::pageResult("loc:setResult('done','9000','r')"))));
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_TRUE(delegate->results[0].isEqual(D({{"memo", "done"}, {"result", "r"}, {"resultStatus", "9000"}})));
}

TEST_F(WebCashierTest, WalletLinksOpenTheWalletAndNeverLoad) {
    openAt(site.url("/cashier"));
    pageGoesTo(site.url("/wallet"));
    ASSERT_EQ(opener->opened.size(), 1u);
    EXPECT_EQ(opener->opened[0], "ambrepays://platformapi/startapp?appId=1");
    EXPECT_TRUE(service->isOpen());
    EXPECT_TRUE(delegate->results.empty());
}

TEST_F(WebCashierTest, FailedLoads) {
    // Without a return-URL prefix the page stays.
    const size_t tracked = trackedLoadErrors();
    ASSERT_TRUE(service->openWithUrlH5mode(site.failingURL(), 0));
    ASSERT_TRUE(runUntil([&] { return trackedLoadErrors() > tracked; }, 15));
    advance(0.3);
    EXPECT_TRUE(service->isOpen());
    EXPECT_TRUE(delegate->results.empty());
    service->closeWithResult(Value());
    advance(0.3);
    delegate->results.clear();

    // In the return-URL form it closes with "6002".
    service->setParamsStr(site.returnPrefix());
    const size_t trackedAgain = trackedLoadErrors();
    ASSERT_TRUE(service->openWithUrlH5mode(site.failingURL(), 0));
    ASSERT_TRUE(runUntil([&] { return trackedLoadErrors() > trackedAgain; }, 15));
    advance(0.3);  // the slide down
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_TRUE(delegate->results[0].isEqual(D({{"memo", "web加载失败"}, {"result", ""}, {"resultStatus", "6002"}})));
}

TEST_F(WebCashierTest, TheUserAgentIsMarkedWhileOpen) {
    NSUserDefaults::standardUserDefaults()->registerDefaults(D({{"UserAgent", "Agent/1.0"}}));
    openAt(site.url("/cashier"));
    const std::string sent = site.server().lastRequest().header("User-Agent");
    EXPECT_EQ(sent.rfind("Agent/1.0 AmbrepaySDK(", 0), 0u) << sent;
    EXPECT_EQ(sent.substr(sent.size() - 7), "/3.5.7)") << sent;
    service->closeWithResult(Value());
    advance(0.3);
    EXPECT_EQ(registeredUserAgent(), "Agent/1.0");

    // Already marked: nothing registered at open; the close cuts the mark and the blank.
    NSUserDefaults::standardUserDefaults()->registerDefaults(D({{"UserAgent", "Agent/1.0 AmbrepaySDK(x/1/2)"}}));
    openAt(site.url("/cashier"));
    EXPECT_EQ(registeredUserAgent(), "Agent/1.0 AmbrepaySDK(x/1/2)");
    service->closeWithResult(Value());
    advance(0.3);
    EXPECT_EQ(registeredUserAgent(), "Agent/1.0");

    // A mark at the very start leaves an empty agent, never a bad cut.
    service->setUserAgent(Value("AmbrepaySDK(x/1/2)"));
    service->resumeSDKUA();
    EXPECT_EQ(registeredUserAgent(), "");

    // An empty URL shows nothing and leaves the agent as it was.
    NSUserDefaults::standardUserDefaults()->registerDefaults(D({{"UserAgent", "Agent/2.0"}}));
    EXPECT_FALSE(service->openWithUrlH5mode("", 0));
    EXPECT_EQ(registeredUserAgent(), "Agent/2.0");
    EXPECT_FALSE(service->naviVC());
}

// Without the navigation bar the toolbar shows from the first load on and
// stays after each load (a page that loaded may offer no way out of its
// own), along with the progress line on its top edge.
TEST_F(WebCashierTest, WithoutANavigationBarTheToolbarStaysFromTheFirstLoadOn) {
    openAt(site.url("/cashier"), 1);
    auto vc = service->currentWebVC();
    ASSERT_TRUE(service->naviVC()->isNavigationBarHidden());
    ASSERT_TRUE(vc->toolbar());
    EXPECT_FALSE(vc->toolbar()->isHidden()) << "kept once loaded";
    EXPECT_EQ(vc->progress()->superview(), vc->toolbar());
    const std::string next = site.url("/cashier?title=Next");
    pageGoesTo(next);
    ASSERT_TRUE(runUntil(
        [&] { return topPageLoaded() && NSURL::absoluteString(vc->webView()->request()->URL()) == next; }, 15));
    EXPECT_FALSE(vc->toolbar()->isHidden()) << "kept once the next page loaded";
}

// Without the navigation bar the toolbar is the way out of a page that never
// came: a main document that answers with an HTTP error or fails keeps it,
// and the player's tap on its close button closes the cashier with no result.
TEST_F(WebCashierTest, WithoutANavigationBarAnErrorPageKeepsTheToolbarsClose) {
    struct Case {
        const char* name;
        std::string url;
    } cases[] = {{"not found", site.url("/missing")}, {"refused connection", site.failingURL()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->results.clear();
        const size_t tracked = trackedLoadErrors();
        const size_t asked = site.server().requestCount();
        ASSERT_TRUE(service->openWithUrlH5mode(c.url, 1));
        auto vc = service->currentWebVC();
        ASSERT_TRUE(runUntil(
            [&] {
                return !vc->webView()->isLoading() && vc->progress() && !vc->progress()->isRunning() &&
                       (site.server().requestCount() > asked || trackedLoadErrors() > tracked);
            },
            15));
        advance(0.3);  // the slide up
        updateScreen();
        ASSERT_TRUE(vc->toolbar());
        EXPECT_FALSE(vc->toolbar()->isHidden());
        auto tapped = driver().tap(vc->toolbar()->shutDownButton());
        ASSERT_TRUE(tapped) << tapped.reason;
        advance(0.3);  // the slide down
        ASSERT_EQ(delegate->results.size(), 1u);
        EXPECT_TRUE(delegate->results[0].isNil());
        EXPECT_FALSE(service->isOpen());
    }
}

TEST_F(WebCashierTest, StatusBarAndReleaseWhileOpen) {
    app()->setStatusBarHidden(false);
    app()->setStatusBarStyle(UIStatusBarStyle(1));
    const std::string original = registeredUserAgent();
    openAt(site.url("/cashier"));
    EXPECT_EQ(app()->statusBarStyle(), UIStatusBarStyleDefault);
    auto nav = service->naviVC();
    service.reset();  // released while open
    EXPECT_EQ(nav->view()->superview(), nullptr);
    EXPECT_EQ(app()->statusBarStyle(), UIStatusBarStyle(1));
    EXPECT_EQ(registeredUserAgent(), original);
    EXPECT_TRUE(delegate->results.empty());
}

// 390 x 844 points, safe area 47 on top and 34 below (in landscape 21 below
// and 47 at both sides, where the status bar of a notched phone is gone): the
// web view sits under the status bar, between the side strips and above the
// bottom safe area, and follows a turn 0.2 s later; while the toolbar shows
// it ends where the toolbar starts, the toolbar's buttons above the bottom
// safe area and its background down to the edge.
TEST_F(WebCashierTest, TheCashierFollowsTheOrientation) {
    app()->setStatusBarHidden(false);
    app()->setStatusBarOrientation(UIInterfaceOrientationPortrait);
    openAt(site.url("/cashier"), 1);  // with the toolbar
    auto vc = service->currentWebVC();
    ASSERT_TRUE(vc && vc->toolbar());
    EXPECT_DOUBLE_EQ(MQPWebVC::safeAreaHeight(), 34);
    EXPECT_TRUE(CGRectEqualToRect(vc->webView()->frame(), CGRectMake(0, 47, 390, 719)))
        << NSStringFromCGRect(vc->webView()->frame());
    EXPECT_TRUE(CGRectEqualToRect(vc->toolbar()->frame(), CGRectMake(0, 766, 390, 78)));

    struct Case {
        UIInterfaceOrientation orientation;
        CGRect view, web, toolbar;
    } cases[] = {
        {UIInterfaceOrientationLandscapeRight, CGRectMake(0, 0, 844, 390), CGRectMake(47, 0, 750, 325),
         CGRectMake(0, 325, 844, 65)},
        {UIInterfaceOrientationPortrait, CGRectMake(0, 0, 390, 844), CGRectMake(0, 47, 390, 719),
         CGRectMake(0, 766, 390, 78)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const CGRect before = vc->webView()->frame();
        app()->setStatusBarOrientation(c.orientation);
        advance(0.15);
        EXPECT_TRUE(CGRectEqualToRect(vc->webView()->frame(), before)) << "not before 0.2 s";
        advance(0.1);
        EXPECT_TRUE(CGRectEqualToRect(vc->view()->frame(), c.view)) << NSStringFromCGRect(vc->view()->frame());
        EXPECT_TRUE(CGRectEqualToRect(vc->webView()->frame(), c.web)) << NSStringFromCGRect(vc->webView()->frame());
        EXPECT_TRUE(CGRectEqualToRect(vc->toolbar()->frame(), c.toolbar)) << NSStringFromCGRect(vc->toolbar()->frame());
    }
    // The toolbar hidden by the app: the page takes its place again.
    service->setToolbarHidden(true);
    EXPECT_TRUE(CGRectEqualToRect(vc->webView()->frame(), CGRectMake(0, 47, 390, 763)))
        << NSStringFromCGRect(vc->webView()->frame());

    // A controller gone before its turn is due is left alone.
    std::weak_ptr<MQPWebVC> weak = vc;
    vc.reset();
    app()->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
    service.reset();
    advance(0.3);
    EXPECT_TRUE(weak.expired());
}

// Opened while the game is held in landscape, on both phones: the page lies
// inside the safe area as the toolbar's buttons do, clear of the notch's
// side strips (47 on the notched phone, 844 x 390) and of the home
// indicator's band, and ends where the toolbar starts; the toolbar's
// background runs from edge to edge, its buttons reached by taps.
TEST_F(WebCashierTest, HeldInLandscapeThePageKeepsInsideTheSafeArea) {
    struct Case {
        landscape_test::Profile profile;
        CGRect web, toolbar, shutDown, refresh;  // on the screen
    } cases[] = {
        {landscape_test::Profile::Plain, CGRectMake(0, 0, 844, 346), CGRectMake(0, 346, 844, 44),
         CGRectMake(20, 357, 22, 22), CGRectMake(802, 357, 22, 22)},
        {landscape_test::Profile::Notched, CGRectMake(47, 0, 750, 325), CGRectMake(0, 325, 844, 65),
         CGRectMake(67, 336, 22, 22), CGRectMake(755, 336, 22, 22)},
    };
    app()->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);  // the game's
    for (const auto& c : cases) {
        SCOPED_TRACE(landscape_test::nameOf(c.profile));
        landscape_test::holdInLandscape(c.profile);
        openAt(site.url("/cashier"), 1);  // with the toolbar
        auto vc = service->currentWebVC();
        ASSERT_TRUE(vc && vc->toolbar());
        updateScreen();
        landscape_test::LandscapeChecks checks(driver());
        EXPECT_TRUE(checks.clear(vc->webView()));
        const std::pair<std::shared_ptr<UIView>, CGRect> frames[] = {
            {vc->webView(), c.web},
            {vc->toolbar(), c.toolbar},
            {vc->toolbar()->shutDownButton(), c.shutDown},
            {vc->toolbar()->refreshButton(), c.refresh},
        };
        for (const auto& [view, expected] : frames)
            EXPECT_TRUE(CGRectEqualToRect(landscape_test::onScreen(view), expected))
                << landscape_test::describe(view) << ", not " << landscape_test::rectText(expected);
        EXPECT_TRUE(checks.reachable(vc->toolbar()->refreshButton()));
        EXPECT_TRUE(checks.reachable(vc->toolbar()->shutDownButton()));
        auto tapped = driver().tap(vc->toolbar()->shutDownButton());
        ASSERT_TRUE(tapped) << tapped.reason;
        advance(0.3);  // the slide down
        EXPECT_FALSE(service->isOpen());
    }
}

// The bars' pictures come from the SDK bundle's drawn images: the back item
// shows its chevron with the label after it, the refresh item only its icon
// (right edge at 45), the toolbar its background and buttons; without the
// images the items keep their labels and still work.
TEST_F(WebCashierTest, BarItemsAndTheToolbarShowTheBundlesImages) {
    for (bool withImages : {true, false}) {
        SCOPED_TRACE(withImages ? "with images" : "without images");
        if (withImages) {
            std::filesystem::copy(
                std::filesystem::path(pathFromProgram(PAYMENT_RESOURCE_DIR)) / "AmbrepaySDK.bundle",
                std::filesystem::path(bundlePath()) / "AmbrepaySDK.bundle",
                std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        }
        service =
            MQPWebService::initWithBundleNameSdkVersion(withImages ? "AmbrepaySDK.bundle" : "Missing.bundle", "3.5.7");
        service->setDelegate(delegate);
        openAt(site.url("/cashier"), 1);
        auto vc = service->currentWebVC();
        ASSERT_TRUE(vc && vc->toolbar());

        auto views = [](const std::shared_ptr<UIBarButtonItem>& item) {
            for (auto& v : item->customView()->subviews())
                if (v->className() == "UIView") return v->subviews();  // the button's container
            return std::vector<std::shared_ptr<UIView>>{};
        };
        auto images = [](const std::vector<std::shared_ptr<UIView>>& list) {
            std::vector<std::shared_ptr<UIImageView>> out;
            for (auto& v : list)
                if (auto i = std::dynamic_pointer_cast<UIImageView>(v); i && i->image()) out.push_back(i);
            return out;
        };
        auto labels = [](const std::vector<std::shared_ptr<UIView>>& list) {
            std::vector<std::shared_ptr<UILabel>> out;
            for (auto& v : list)
                if (auto l = std::dynamic_pointer_cast<UILabel>(v)) out.push_back(l);
            return out;
        };
        const auto backImages = images(views(vc->backItem()));
        const auto backLabels = labels(views(vc->backItem()));
        const auto refreshImages = images(views(vc->refreshItem()));
        ASSERT_EQ(backLabels.size(), 1u);
        EXPECT_EQ(backLabels[0]->text().str(), "返回");
        EXPECT_TRUE(labels(views(vc->refreshItem())).empty());
        EXPECT_EQ(vc->refreshItem()->customView()->accessibilityLabel().str(), "刷新");
        if (withImages) {
            ASSERT_EQ(backImages.size(), 1u);
            EXPECT_TRUE(CGRectEqualToRect(backImages[0]->frame(), CGRectMake(15, 11, 12, 22)))
                << NSStringFromCGRect(backImages[0]->frame());
            EXPECT_DOUBLE_EQ(backLabels[0]->frame().origin.x, 31);
            ASSERT_EQ(refreshImages.size(), 1u);
            EXPECT_TRUE(CGRectEqualToRect(refreshImages[0]->frame(), CGRectMake(23, 11, 22, 22)));
            EXPECT_TRUE(vc->toolbar()->bgImageView()->image());
            for (auto& button : {vc->toolbar()->shutDownButton(), vc->toolbar()->refreshButton()}) {
                auto normal = button->backgroundImageForState(UIControlStateNormal);
                auto pressed = button->backgroundImageForState(UIControlStateHighlighted);
                ASSERT_TRUE(normal && pressed);
                EXPECT_TRUE(CGSizeEqualToSize(normal->size(), CGSizeMake(22, 22)));
                EXPECT_NE(normal->CGImage()->argb32(), pressed->CGImage()->argb32()) << "pressed looks different";
            }
        } else {
            EXPECT_TRUE(backImages.empty());
            EXPECT_DOUBLE_EQ(backLabels[0]->frame().origin.x, 15);
            EXPECT_TRUE(refreshImages.empty());
            EXPECT_FALSE(vc->toolbar()->bgImageView()->image());
        }
        // The items act whatever they show.
        const size_t before = site.server().requestCount();
        std::dynamic_pointer_cast<UIControl>(vc->refreshItem()->customView())
            ->sendActionsForControlEvents(UIControlEventTouchUpInside);
        EXPECT_TRUE(runUntil([&] { return site.server().requestCount() > before; }, 15)) << "refresh reloads";
        service.reset();
    }
}

}  // namespace MQPWebService_test
