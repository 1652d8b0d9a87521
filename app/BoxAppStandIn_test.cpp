#include "app/BoxAppStandIn.h"

#include "platform/dispatch/Testing.h"
#include "platform/ui/UIApplicationDelegate.h"
#include "platform/ui/UITestSupport.h"

namespace {

// Plays the application's side of the hand-over: it keeps the URLs in the order they arrive, and
// the source application of the latest one only.
class ReturnURLDelegate : public UIApplicationDelegate {
public:
    rt::Optional<bool> applicationOpenURLOptions(const std::shared_ptr<UIApplication>&, const Value& url,
                                                 const Value& options) override {
        received.push_back(url.absoluteString());
        source = options[Value(UIApplicationOpenURLOptionsSourceApplicationKey)].str();
        return true;
    }
    std::vector<std::string> received;
    std::string source;
};

class BoxAppTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        router = UIInstalledAppsRouter::installDefault();
        box = BoxAppStandIn::install(router);
        app()->setDelegate(delegate);
    }
    // Opens `url` as the SDK does and lets the box app react.
    bool open(const std::string& url) {
        // Asks pile up over a test, so the wait is for one more than there were before this open,
        // not for a fixed number.
        size_t before = box->asks().size();
        bool opened = app()->openURL(Value::url(url));
        if (opened) {
            EXPECT_TRUE(runUntil([&] { return box->asks().size() > before; }));
        }
        // The ask is recorded before its answer is delivered, so the queue is drained here;
        // otherwise a check that nothing came back could pass too early.
        drainMainRunLoop();
        return opened;
    }

    std::shared_ptr<UIInstalledAppsRouter> router;
    std::shared_ptr<BoxAppStandIn> box;
    std::shared_ptr<ReturnURLDelegate> delegate = std::make_shared<ReturnURLDelegate>();
};

TEST_F(BoxAppTest, AQuickLoginAskIsAnsweredWithTheReturnURL) {
    EXPECT_TRUE(app()->canOpenURL(Value::url("tavoBox://quickLogin&77")));
    ASSERT_TRUE(open("tavoBox://quickLogin&77"));
    EXPECT_EQ(delegate->received, std::vector<std::string>{"QuorinAmbrePayScheme77://QUO_QUICK&boxplayer&boxpass1"});
    EXPECT_EQ(delegate->source, "device.box");
    auto asks = box->asks();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].url, "tavoBox://quickLogin&77");
    EXPECT_EQ(asks[0].command, "quickLogin");
    EXPECT_EQ(asks[0].gameId, "77");
    EXPECT_TRUE(asks[0].answered);
    EXPECT_EQ(router->openedBy("box").size(), 1u);
}

TEST_F(BoxAppTest, AnswerFormsAndOtherAsks) {
    struct Case {
        BoxAppStandIn::Answer answer;
        const char* returned;  // nullptr: none
    } cases[] = {
        {BoxAppStandIn::Answer::ExtraPiece, "QuorinAmbrePayScheme9://QUO_QUICK&u_1&box&p.2"},
        {BoxAppStandIn::Answer::NoPassword, "QuorinAmbrePayScheme9://QUO_QUICK&u_1"},
        {BoxAppStandIn::Answer::None, nullptr},
    };
    box->setAccount("u_1", "p.2");
    for (const auto& c : cases) {
        delegate->received.clear();
        box->setAnswer(c.answer);
        ASSERT_TRUE(open("tavoBox://quickLogin&9"));
        if (c.returned) {
            EXPECT_EQ(delegate->received, std::vector<std::string>{c.returned});
        } else {
            EXPECT_TRUE(delegate->received.empty());
            EXPECT_FALSE(box->asks().back().answered);
        }
    }
    // The rebate page and a bare launch are recorded, never answered.
    delegate->received.clear();
    box->setAnswer(BoxAppStandIn::Answer::QuickLogin);
    ASSERT_TRUE(open("tavoBox://fanliURL"));
    ASSERT_TRUE(open("tavoBox://"));
    // Without an "&" the whole rest is the command and the game id stays empty, which opened()
    // does not answer even with the QuickLogin form set.
    ASSERT_TRUE(open("tavoBox://quickLogin"));  // no game id: nothing to answer to
    EXPECT_TRUE(delegate->received.empty());
    auto asks = box->asks();
    // Three asks from the loop above and three from here, so the rebate page, the bare launch and
    // the ask without a game id are at 3, 4 and 5.
    ASSERT_EQ(asks.size(), 6u);
    EXPECT_EQ(asks[3].command, "fanliURL");
    EXPECT_EQ(asks[4].command, "");
    EXPECT_FALSE(asks[5].answered);
}

TEST_F(BoxAppTest, NotInstalledAndUnaskedReturns) {
    box->sendUnaskedReturn("77");
    ASSERT_TRUE(runUntil([&] { return !delegate->received.empty(); }));
    EXPECT_EQ(delegate->received[0], BoxAppStandIn::returnURL("77", "boxplayer", "boxpass1"));
    // An unasked return goes straight to the router and never through opened(), so no ask is
    // recorded.
    EXPECT_TRUE(box->asks().empty());

    box->uninstall();
    EXPECT_FALSE(app()->canOpenURL(Value::url("tavoBox://quickLogin&77")));
    EXPECT_FALSE(app()->openURL(Value::url("tavoBox://quickLogin&77")));
    EXPECT_TRUE(app()->canOpenURL(Value::url("https://box.test/dazidid/welcome/box?ag=9")));  // the browser
}

}  // namespace
