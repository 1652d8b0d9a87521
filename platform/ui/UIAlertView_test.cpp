/*
 * Drives alerts through taps, typing and direct calls, and compares the delegate calls recorded by
 * Listener with the expected sequence. advance() moves time past the fades, so checks before it
 * see the state during a fade and checks after it the finished state. The fixture dismisses
 * whatever a test leaves on screen, because the list of shown alerts is shared by all tests in the
 * process.
 */
#include "platform/ui/UIAlertView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UITestSupport.h"

namespace {

using Log = std::vector<std::string>;

// Writes each call as text with its button index, so one comparison checks order, count and
// arguments together.
class Listener : public UIAlertViewDelegate {
public:
    Log log;
    bool enableFirstOther = true;
    void alertViewClickedButtonAtIndex(UIAlertView&, int64_t i) override {
        log.push_back("clicked " + std::to_string(i));
    }
    void willPresentAlertView(UIAlertView&) override { log.push_back("willPresent"); }
    void didPresentAlertView(UIAlertView&) override { log.push_back("didPresent"); }
    void alertViewWillDismissWithButtonIndex(UIAlertView&, int64_t i) override {
        log.push_back("willDismiss " + std::to_string(i));
    }
    void alertViewDidDismissWithButtonIndex(UIAlertView&, int64_t i) override {
        log.push_back("didDismiss " + std::to_string(i));
    }
    bool alertViewShouldEnableFirstOtherButton(UIAlertView& alert) override {
        // Field 0 can be used without a null check because the alert asks this only when it has
        // text fields.
        return enableFirstOther && alert.textFieldAtIndex(0)->hasText();
    }
};

class UIAlertViewTest : public UITest {
protected:
    void TearDown() override {
        // Not animated, so each alert leaves the shared list at once without time having to
        // advance. -1 names no button.
        for (auto& a : UIAlertView::visibleAlertViews()) a->dismissWithClickedButtonIndexAnimated(-1, false);
        UITest::TearDown();
    }
    std::shared_ptr<UIAlertView> alert(const std::shared_ptr<Listener>& delegate, const Value& cancel,
                                       std::vector<Value> others) {
        auto a = make<UIAlertView>();
        a->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(Value("提示"), Value("渠道禁止登录"),
                                                                          delegate, cancel, others);
        return a;
    }
};

TEST_F(UIAlertViewTest, ButtonsAreNumberedCancelFirstAndATapIsReportedThenDismissed) {
    auto delegate = std::make_shared<Listener>();
    makeShownWindow();
    // 取消 becomes 0, 确定 1 and 更多 2: the nil title uses up no number.
    auto a = alert(delegate, Value("取消"), {Value("确定"), Value(), Value("更多")});
    EXPECT_EQ(a->numberOfButtons(), 3);  // the nil title is skipped
    EXPECT_EQ(a->cancelButtonIndex(), 0);
    EXPECT_EQ(a->firstOtherButtonIndex(), 1);
    EXPECT_EQ(a->buttonTitleAtIndex(2).str(), "更多");
    EXPECT_TRUE(a->buttonTitleAtIndex(3).isNil());
    EXPECT_EQ(a->addButtonWithTitle(Value("第四")), 3);
    EXPECT_EQ(a->addButtonWithTitle(Value()), -1);

    a->show();
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->window()->windowLevel(), UIWindowLevelAlert);
    // Longer than the 0.2 fade, so the completion that reports didPresent has run.
    advance(1);
    EXPECT_EQ(delegate->log, (Log{"willPresent", "didPresent"}));
    // More than two buttons: rows, the cancel one last.
    EXPECT_GT(a->buttonView(0)->frame().origin.y, a->buttonView(3)->frame().origin.y);

    // The click and willDismiss are logged within the tap itself; didDismiss appears only after
    // the fade.
    ASSERT_TRUE(driver().tapTitle("更多"));
    EXPECT_EQ(delegate->log, (Log{"willPresent", "didPresent", "clicked 2", "willDismiss 2"}));
    advance(1);
    EXPECT_EQ(delegate->log.back(), "didDismiss 2");
    EXPECT_FALSE(a->isVisible());
    // The alert has left its window, so it no longer reports one.
    EXPECT_EQ(a->window(), nullptr);
    EXPECT_TRUE(UIAlertView::visibleAlertViews().empty());
}

TEST_F(UIAlertViewTest, DismissByCodeTellsOnlyTheDismissal) {
    auto delegate = std::make_shared<Listener>();
    auto a = alert(delegate, Value(), {Value("确定")});
    EXPECT_EQ(a->cancelButtonIndex(), -1);
    a->show();
    advance(1);
    // Drops the presentation entries, leaving only what the dismissal logs.
    delegate->log.clear();
    // Passes -1, and the delegate receives it unchanged. No advance() is needed since an
    // unanimated dismissal finishes inside the call.
    a->dismissWithClickedButtonIndexAnimated(a->cancelButtonIndex(), false);
    EXPECT_EQ(delegate->log, (Log{"willDismiss -1", "didDismiss -1"}));
    EXPECT_FALSE(a->isVisible());
    // Showing again works; a dismissal of a hidden alert does nothing.
    a->dismissWithClickedButtonIndexAnimated(0, false);
    // Still the two entries from before: the second call found the alert hidden and returned
    // early.
    EXPECT_EQ(delegate->log.size(), 2u);
}

TEST_F(UIAlertViewTest, TwoButtonsSideBySideAndTheFieldsEnableTheFirstOtherButton) {
    auto delegate = std::make_shared<Listener>();
    makeShownWindow();
    auto a = alert(delegate, Value("取消"), {Value("登录")});
    // The fields exist as soon as the style is set, so they can be checked before show().
    a->setAlertViewStyle(UIAlertViewStyleLoginAndPasswordInput);
    ASSERT_NE(a->textFieldAtIndex(1), nullptr);
    EXPECT_TRUE(a->textFieldAtIndex(1)->isSecureTextEntry());
    EXPECT_EQ(a->textFieldAtIndex(2), nullptr);
    a->show();
    // Also needed for the typing below: the first field gets focus only when the fade-in
    // completes.
    advance(1);
    // Cancel is button 0, so it sits at x = 0 and the other at 270 / 2 = 135, on the same row.
    EXPECT_LT(a->buttonView(0)->frame().origin.x, a->buttonView(1)->frame().origin.x);
    EXPECT_EQ(a->buttonView(0)->frame().origin.y, a->buttonView(1)->frame().origin.y);
    // The login field is still empty, so the listener answers false when the buttons are built.
    EXPECT_FALSE(a->buttonView(1)->isEnabled());
    a->tapButton(1);  // disabled: ignored
    EXPECT_TRUE(a->isVisible());
    // Typing fires the field's editing action, which asks the listener again and enables button 1.
    ASSERT_TRUE(driver().type("user"));
    EXPECT_EQ(a->textFieldAtIndex(0)->text().str(), "user");
    EXPECT_TRUE(a->buttonView(1)->isEnabled());
    ASSERT_TRUE(driver().tapTitle("登录"));
    advance(1);
    EXPECT_EQ(delegate->log.back(), "didDismiss 1");
}

}  // namespace
