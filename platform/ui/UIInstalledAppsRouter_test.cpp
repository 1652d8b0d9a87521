/*
 * Sends URLs through UIApplication to a newly installed router and checks which app took them,
 * what was recorded and when reactions run. One test follows the whole round trip, from opening a
 * wallet URL to the delegate receiving the return URL. Another opens URLs from a global queue
 * while the test's thread waits.
 */
#include "platform/ui/UIInstalledAppsRouter.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/ui/UIApplicationDelegate.h"
#include "platform/ui/UITestSupport.h"

namespace {

// Keeps what reached the application. It is written on the main thread and read by the test there,
// so it needs no lock.
class ReturnURLDelegate : public UIApplicationDelegate {
public:
    rt::Optional<bool> applicationOpenURLOptions(const std::shared_ptr<UIApplication>&, const Value& url,
                                                 const Value& options) override {
        EXPECT_TRUE(NSThread::isMainThread());
        received.push_back(url.absoluteString());
        source = options[Value(UIApplicationOpenURLOptionsSourceApplicationKey)].str();
        return true;
    }
    std::vector<std::string> received;
    std::string source;
};

class InstalledAppsTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // A new router for each test, so that apps and recorded opens do not carry over.
        router_ = UIInstalledAppsRouter::installDefault();
    }
    std::shared_ptr<UIInstalledAppsRouter> router_;
};

TEST_F(InstalledAppsTest, SchemesDecideWhichAppOpensAURL) {
    // Installed in mixed case and opened below in lower and upper case, so both sides of the
    // comparison must ignore case.
    router_->installApp("wallet", {"AmbrePayClient"});
    struct Case {
        const char* url;
        const char* app;  // "" when no app takes it
    } cases[] = {
        {"https://example.com/box", "browser"}, {"http://example.com", "browser"},  {"app-settings:", "settings"},
        {"ambrepayclient://pay?x=1", "wallet"}, {"AMBREPAYCLIENT://pay", "wallet"}, {"weixin://nothing", ""},
        {"mailto:someone@example.com", ""},
    };
    for (const auto& c : cases) {
        const Value url = Value::url(c.url);
        ASSERT_TRUE(url.isURL()) << c.url;
        const bool expected = *c.app != '\0';
        EXPECT_EQ(app()->canOpenURL(url), expected) << c.url;
        EXPECT_EQ(app()->openURL(url), expected) << c.url;
        ASSERT_FALSE(router_->opens().empty());
        // The last record belongs to this URL even when no app took it, since such opens are kept
        // with an empty app name.
        EXPECT_EQ(router_->opens().back().app, c.app) << c.url;
    }
    // One https and one http URL; the canOpenURL calls add no records.
    EXPECT_EQ(router_->openedBy("browser").size(), 2u);
    EXPECT_FALSE(app()->canOpenURL(Value("https://example.com")));  // a text is no URL

    router_->removeApp("wallet");
    EXPECT_FALSE(app()->canOpenURL(Value::url("ambrepayclient://pay")));
}

TEST_F(InstalledAppsTest, AnAppCanAnswerWithAReturnURLOnTheMainQueue) {
    auto delegate = std::make_shared<ReturnURLDelegate>();
    app()->setDelegate(delegate);
    // The router stores the reaction, so a strong pointer captured in it would keep the router
    // alive for ever.
    std::weak_ptr<UIInstalledAppsRouter> weakRouter = router_;
    router_->installApp(
        "wallet", {"ambrepayclient"},
        [weakRouter](const Value& url, const Value&) {
            EXPECT_TRUE(NSThread::isMainThread());
            if (auto r = weakRouter.lock())
                r->openIntoApplication(
                    Value::url("QuorinAmbrePayScheme42://safepay/?result=" +
                               std::string(url.absoluteString().find("ok") != std::string::npos ? "9000" : "6001")),
                    "wallet");
        },
        "device.wallet");
    bool finished = false, success = false;
    app()->openURLOptionsCompletionHandler(Value::url("ambrepayclient://ambrepayclient/?ok"), Value(),
                                           [&](bool opened) { finished = true, success = opened; });
    // The reaction is only queued so far, and the main queue has not run since.
    EXPECT_TRUE(delegate->received.empty());  // the app reacts later, on the main queue
    // The answer takes two turns of the main queue: the reaction first, then the open it queues
    // itself.
    ASSERT_TRUE(runUntil([&] { return finished && !delegate->received.empty(); }));
    EXPECT_TRUE(success);
    EXPECT_EQ(delegate->received, (std::vector<std::string>{"QuorinAmbrePayScheme42://safepay/?result=9000"}));
    EXPECT_EQ(delegate->source, "device.wallet");
}

TEST_F(InstalledAppsTest, OpeningFromAnotherThreadWhileMainWaitsNeverBlocks) {
    std::atomic<int> reactions{0};
    router_->installApp("wallet", {"wallet-a", "wallet-b"}, [&](const Value&, const Value&) { ++reactions; });
    // The payment's wallet switch: synchronously on a global queue, the
    // first scheme that opens wins.
    std::string opened;
    // This thread waits for the block, so an openURL that needed the main queue before returning
    // would hang here.
    dispatch_sync(dispatch_get_global_queue(0, 0), [&] {
        for (const char* scheme : {"wallet-x", "wallet-a", "wallet-b"}) {
            if (UIApplication::sharedApplication()->openURL(Value::url(std::string(scheme) + "://pay"))) {
                opened = scheme;
                break;
            }
        }
    });
    EXPECT_EQ(opened, "wallet-a");
    // wallet-x is recorded though no app takes it, wallet-a is taken, and the loop ends before
    // wallet-b.
    EXPECT_EQ(router_->opens().size(), 2u);
    EXPECT_EQ(reactions.load(), 0);
    // Waiting also lets the queued reaction finish while the counter it refers to still exists.
    ASSERT_TRUE(runUntil([&] { return reactions.load() == 1; }));
}

}  // namespace
