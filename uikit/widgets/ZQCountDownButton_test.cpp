/*
 * Checks the countdown button by moving the fixture's clock in whole seconds and reading the
 * normal-state title after each step. The cases cover the full count, titles from callbacks,
 * counts below 2, stopping, restarting, destruction in mid-count and touches. The fixture makes a
 * new button for each test, so no count carries over.
 */
#include "uikit/widgets/ZQCountDownButton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UITestSupport.h"

namespace {

class ZQCountDownButtonTest : public UITest {
protected:
    std::shared_ptr<ZQCountDownButton> button = makeView<ZQCountDownButton>(CGRectMake(0, 0, 100, 40));
    std::string title() const { return button->titleForState(UIControlStateNormal).str(); }
    // The titles seen after each of `ticks` seconds.
    std::vector<std::string> tick(int ticks) {
        // The title is read after each step, so entry i belongs to second i + 1.
        std::vector<std::string> titles;
        for (int i = 0; i < ticks; ++i) {
            advance(1.0);
            titles.push_back(title());
        }
        return titles;
    }
};

TEST_F(ZQCountDownButtonTest, CountsDownOncePerSecondAndEndsAtTheNthTick) {
    button->setTitleForState(Value("获取验证码"), UIControlStateNormal);
    button->setEnabled(false);
    button->startWithSecond(3);
    EXPECT_TRUE(log().contains("倒计时内部函数调用成功"));
    EXPECT_EQ(title(), "获取验证码") << "the title is the caller's at start";
    // From 3, the first two ticks lower the count to 2 and 1 and the third ends it. The fourth
    // second repeats the finish title because no timer is left to change it.
    EXPECT_EQ(tick(4), (std::vector<std::string>{"2秒", "1秒", "重新获取", "重新获取"}));
    EXPECT_FALSE(button->timer()->isValid());
    // Stopping puts the count back to its starting value, so 3 is expected here, not 0.
    EXPECT_EQ(button->second(), 3);
    EXPECT_FALSE(button->isEnabled()) << "enabling again is the caller's task";
}

TEST_F(ZQCountDownButtonTest, CallbacksGiveTheTitles) {
    std::vector<int32_t> seen;
    button->didChange([&](ZQCountDownButton&, int32_t s) {
        seen.push_back(s);
        return Value("还剩" + std::to_string(s));
    });
    button->didFinished([](ZQCountDownButton&, int32_t total) { return Value("done " + std::to_string(total)); });
    button->startWithSecond(30);
    // Ticks 1 to 29 show 29 down to 1, so index 28 holds the last count. The 30th tick calls the
    // finish block instead, which leaves 29 calls of the change block.
    auto titles = tick(30);
    EXPECT_EQ(titles.front(), "还剩29");
    EXPECT_EQ(titles[28], "还剩1");
    EXPECT_EQ(titles.back(), "done 30");
    EXPECT_EQ(seen.size(), 29u);
}

TEST_F(ZQCountDownButtonTest, ShortCountsEndAtTheFirstTick) {
    // The same button is started again after each ended count, so this also covers starting over
    // an invalid timer.
    for (int32_t count : {1, 0, -5}) {
        button->setTitleForState(Value("start"), UIControlStateNormal);
        button->startWithSecond(count);
        EXPECT_EQ(tick(1), std::vector<std::string>{"重新获取"}) << count;
        EXPECT_FALSE(button->timer()->isValid()) << count;
    }
}

TEST_F(ZQCountDownButtonTest, StopEndsACountAndDoesNothingWhenIdle) {
    button->setTitleForState(Value("idle"), UIControlStateNormal);
    button->stop();
    EXPECT_EQ(title(), "idle");
    button->startWithSecond(10);
    // Three ticks from 10 leave 7.
    tick(3);
    EXPECT_EQ(title(), "7秒");
    button->stop();
    EXPECT_EQ(title(), "重新获取");
    EXPECT_EQ(button->second(), 10);
    button->setTitleForState(Value("later"), UIControlStateNormal);
    // Two more seconds leave the caller's title in place, which shows that no tick follows a stop.
    EXPECT_EQ(tick(2), (std::vector<std::string>{"later", "later"}));
    button->stop();
    EXPECT_EQ(title(), "later");
}

TEST_F(ZQCountDownButtonTest, RestartReplacesTheRunningTimer) {
    button->startWithSecond(10);
    tick(2);
    // Held here because the restart puts a new timer in the button.
    auto first = button->timer();
    button->startWithSecond(5);
    EXPECT_FALSE(first->isValid());
    // Were the old timer still ticking on this button, one second would lower 5 by two and show 3.
    EXPECT_EQ(tick(1), std::vector<std::string>{"4秒"}) << "one timer ticks, once a second";
}

TEST_F(ZQCountDownButtonTest, AButtonThatGoesAwayStopsCounting) {
    button->startWithSecond(10);
    auto timer = button->timer();
    // Drops the test's reference in mid-count; the timer is kept apart so that its state can still
    // be read.
    button.reset();
    advance(1);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(ZQCountDownButtonTest, TouchHandlerGetsTheButtonAndItsTag) {
    auto window = makeShownWindow();
    window->addSubview(button);
    button->setTag(42);
    int64_t tag = 0;
    int calls = 0;
    button->addToucheHandler([&](ZQCountDownButton&, int64_t t) {
        tag = t;
        ++calls;
    });
    // The button is 100 x 40 at the window's origin, so this is its centre.
    driver().tapAt(CGPointMake(50, 20));
    advance(0.1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tag, 42);
}

}  // namespace
