// The H5 cashier on the real browser, where pages run their own script and
// frames are real: which documents may end it (its page by script or by its
// host's redirect; not a foreign page, not a frame), each result reported once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "payment/AMPayServices.h"
#include "payment/AMPaySettings.h"
#include "payment/MQPCrashHandler.h"
#include "payment/MQPTrackManager.h"
#include "payment/MQPTrackModel.h"
#include "payment/MQPWebService.h"
#include "platform/dispatch/Clock.h"
#include "platform/ui/UITestSupport.h"
#include "platform/webkit/ChromiumWebEngine.h"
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
        if (c.ends) {
            ASSERT_TRUE(runUntil([&] { return !delegate->results.empty(); }, kBound));
            settle(1);
            ASSERT_EQ(delegate->results.size(), 1u);
            EXPECT_TRUE(delegate->results[0].isEqual(D({{"result", "x"}, {"resultStatus", "9000"}})))
                << delegate->results[0].description();
            EXPECT_FALSE(service->isOpen());
            continue;
        }
        ASSERT_TRUE(runUntil([&] { return refusals() > refused; }, kBound));
        settle(1);
        EXPECT_TRUE(delegate->results.empty());
        EXPECT_TRUE(service->isOpen());
        service->closeWithResult(Value());
        ASSERT_TRUE(runUntil([&] { return !service->isOpen(); }, kBound));
    }
}

}  // namespace CashierOnBrowser_test
