/*
 * Runs the delegate through a real launch of the shared application and checks what it leaves
 * behind: shell state, requests, window, log lines and forwarded calls. A recording channel entry
 * stands at the far end of the aggregator, so the orientation and URL tests see what passes
 * through it.
 */
#include "shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "aggregator/QuorinSDKEntry.h"
#include "aggregator/ZEZIVeltoChannelCooperater.h"
#include "platform/ui/UIWindow.h"
#include "shell/ShellAppTestSupport.h"
#include "shell/ViewController.h"

namespace {

// A channel entry that answers the orientation question and records URLs.
class OrientationEntry : public QuorinSDKEntry {
public:
    // The mask handed back to the aggregator; tests change it between questions.
    int64_t orientation = 2;
    int asked = 0;
    std::vector<Value> urls;
    int64_t applicationSupportedInterfaceOrientationsForWindow(const Value&, const Value&) override {
        ++asked;
        return orientation;
    }
    // Both URL callbacks append to one list, so a test can count deliveries without knowing which
    // route the aggregator took.
    void applicationHandleOpenURL(const Value&, const Value& url) override { urls.push_back(url); }
    void applicationOpenURLOptions(const Value&, const Value& url, const Value&) override { urls.push_back(url); }
};

class AppDelegateTest : public ShellAppTest {
protected:
    // Adds the four launch keys to a copy of the base dictionary, which keeps its other entries.
    Value infoDictionary() const override {
        Value info = ShellAppTest::infoDictionary().mutableCopy();
        info.set(Value("game_id"), Value("2002"));
        info.set(Value("provider_id"), Value("88"));
        info.set(Value("productKey"), Value("pk-2002"));
        info.set(Value("productCode"), Value("pc-2002"));
        return info;
    }
    void TearDown() override {
        // The entry is installed through a static call, so it is taken out here to keep one test's
        // recorder from serving the next.
        QuorinSDKEntry::installEntry(nullptr);
        ShellAppTest::TearDown();
    }
    // Callers must keep the returned pointer for as long as they need the delegate. The check is
    // EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value.
    std::shared_ptr<AppDelegate> launch() {
        auto delegate = make<AppDelegate>();
        app()->setDelegate(delegate);
        EXPECT_TRUE(app()->launch());
        return delegate;
    }
    std::shared_ptr<UIApplication> app() const { return UIApplication::sharedApplication(); }
};

TEST_F(AppDelegateTest, LaunchSeedsTheStateReportsGameStartBeforeTheWindowAndShowsTheController) {
    // Registered before launch so the window's appearance lands in the same event list as the
    // requests, which makes their order testable.
    auto token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        UIWindowDidBecomeVisibleNotification, Value(), nullptr,
        [this](const NSNotification&) { events.push_back("window visible"); });
    auto delegate = launch();
    NSNotificationCenter::defaultCenter()->removeObserver(token.get());

    auto state = TQDatasManager::manager();
    EXPECT_EQ(state->gameId().str(), "2002");
    EXPECT_EQ(state->providerId().str(), "88");
    EXPECT_TRUE(state->webIsOn());
    // Guards the index below. With "request gameStart" at position 0, finding "window visible"
    // anywhere in the list proves that it came later.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "request gameStart");
    EXPECT_NE(std::find(events.begin(), events.end(), "window visible"), events.end());

    auto window = delegate->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_FALSE(window->isHidden());
    EXPECT_TRUE(CGRectEqualToRect(window->frame(), UIScreen::mainScreen()->bounds()));
    EXPECT_TRUE(std::dynamic_pointer_cast<ViewController>(window->rootViewController()));
    EXPECT_EQ(AppDelegate::shareAppDelegate(), delegate);

    // The launch asks for the game's details too; the two may reach the fake in either order.
    ASSERT_TRUE(waitForCalls(2));
    // Picks the call by name, so the arrival order does not matter.
    const auto start = onlyCall("gameStart");
    EXPECT_EQ(start.field("gameId"), "2002");
    EXPECT_EQ(start.failure, "");
}

TEST_F(AppDelegateTest, TheInitResultIsOnlyLogged) {
    auto delegate = launch();  // the application holds its delegate weakly
    for (const auto& [code, line] : {std::pair{0, "初始化成功"}, std::pair{-1, "渠道初始化失败"}}) {
        // Posting through the centre, instead of calling zeziQpInitResult() directly, also tests
        // the observer registered during launch.
        NSNotificationCenter::defaultCenter()->postNotificationName(
            kZeziQPInitDidFinishedNotification, Value(), Value::dictionary({{Value("error"), Value(int64_t(code))}}));
        EXPECT_TRUE(log().contains(line)) << code;
    }
    // Logging the result leaves the launch's own requests alone.
    EXPECT_TRUE(waitForCalls(2));
}

TEST_F(AppDelegateTest, OnlyChannelTypes39And1803DecideTheOrientation) {
    auto entry = std::make_shared<OrientationEntry>();
    QuorinSDKEntry::installEntry(entry);
    auto delegate = launch();
    struct Case {
        const char* channelType;
        int64_t channelMask;
        // Types 39 and 1803 get their own mask back, while 977 and 40 get 24 whatever the channel
        // says. Type 40 sits right beside 39, so a range check in place of an exact match would
        // fail here.
        uint64_t answer;
    } cases[] = {{"39", 2, 2}, {"1803", 30, 30}, {"977", 2, 24}, {"40", 26, 24}};
    for (const Case& c : cases) {
        ZEZIVeltoChannelCooperater::defaultCooperater()->setChannelCfgDic(D({{"channel_type", c.channelType}}));
        entry->orientation = c.channelMask;
        // The entry is shared by all rounds, so the count is compared with its value just before
        // the question.
        const int before = entry->asked;
        auto answer = delegate->applicationSupportedInterfaceOrientationsForWindow(app(), delegate->window());
        ASSERT_TRUE(answer.isImplemented());
        EXPECT_EQ(answer.value(), c.answer) << c.channelType;
        // The aggregator is asked even where its answer is dropped.
        EXPECT_EQ(entry->asked, before + 1) << c.channelType;
    }
}

TEST_F(AppDelegateTest, EveryOpenedURLIsForwardedAndClaimed) {
    auto entry = std::make_shared<OrientationEntry>();
    QuorinSDKEntry::installEntry(entry);
    auto delegate = launch();
    const Value url = Value::url("QuorinAmbrePayScheme2002://safepay/?r=1");
    EXPECT_TRUE(app()->openURLIntoApplication(url, D({})));
    auto handled = delegate->applicationHandleOpenURL(app(), url);
    ASSERT_TRUE(handled.isImplemented());
    EXPECT_TRUE(handled.value());
    // One URL came through the application and one through the direct call. A lost or doubled
    // delivery would change the total of 2.
    EXPECT_EQ(entry->urls.size(), 2u);
    // Nobody recognises an activity; it is still claimed.
    EXPECT_TRUE(delegate->applicationContinueUserActivityRestorationHandler(app(), Value("activity"), nullptr));
}

}  // namespace
