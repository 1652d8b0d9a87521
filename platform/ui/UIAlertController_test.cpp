/*
 * Drives alerts and action sheets the way a user does: presents them over a host controller, taps
 * rows by title, types and presses return. Handlers, the presentation callback and the host's
 * disappearance calls write to one shared event list, so comparing it shows both what ran and in
 * which order. advance gives transitions and queued blocks time to finish, and checks made before
 * it look at the state in mid-transition. Tests that loop over cases clear the list at the start
 * of each.
 */
#include "platform/ui/UIAlertController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/device/DeviceProfile.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITestSupport.h"

namespace {

using Log = std::vector<std::string>;

// Records disappearance calls. An alert leaves its presenter on screen, so neither entry appears
// in an expected list, and a stray call makes the comparison fail.
class Host : public UIViewController {
public:
    // Points into the fixture and is used without a null check, so it must be set before the host
    // can get appearance calls.
    Log* log = nullptr;
    void viewWillDisappear(bool) override { log->push_back("host.willDisappear"); }
    void viewDidDisappear(bool) override { log->push_back("host.didDisappear"); }
};

class UIAlertControllerTest : public UITest {
protected:
    Log events;
    std::shared_ptr<Host> host;
    std::shared_ptr<UIWindow> window;
    void SetUp() override {
        UITest::SetUp();
        host = make<Host>();
        host->init();
        // Comes before the host becomes the root controller, the point from which it can be told
        // to disappear.
        host->log = &events;
        window = makeShownWindow();
        window->setRootViewController(host);
        updateScreen();
    }
    // The handler logs the title it was made with and marks the entry if it is handed another
    // action. It keeps the bare title pointer, so callers must pass text that outlives the action,
    // as string literals do.
    std::shared_ptr<UIAlertAction> action(const char* title, UIAlertActionStyle style) {
        return UIAlertAction::actionWithTitleStyleHandler(Value(title), style, [this, title](auto a) {
            events.push_back(std::string("handler ") + title + (a->title().str() == title ? "" : " (wrong action)"));
        });
    }
};

TEST_F(UIAlertControllerTest, TappingAnActionDismissesFirstThenRunsItsHandler) {
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
        Value("温馨提示"), Value("请前往设置查看网络是否授权"), UIAlertControllerStyleAlert);
    alert->addAction(action("确定", UIAlertActionStyleDefault));
    alert->addAction(action("取消", UIAlertActionStyleCancel));
    host->presentViewControllerAnimatedCompletion(alert, true, [&] { events.push_back("presented"); });
    advance(1);
    // An exact comparison, so a disappearance call on the host would show up here as an extra
    // entry.
    EXPECT_EQ(events, (Log{"presented"}));  // the host stays on screen: no appearance calls
    EXPECT_EQ(host->view()->window(), window);
    EXPECT_NE(driver().findTitle("请前往设置查看网络是否授权"), nullptr);

    // Two actions side by side, the cancel one on the left.
    auto ok = alert->viewForAction(alert->actions()[0].get());
    auto cancel = alert->viewForAction(alert->actions()[1].get());
    // The cancel action was added second yet lies on the left, so its style decides the place.
    EXPECT_LT(cancel->frame().origin.x, ok->frame().origin.x);
    EXPECT_EQ(cancel->frame().origin.y, ok->frame().origin.y);

    // A message changed while shown shows at the next pass.
    alert->setMessage(Value("网络已断开"));
    // Setting the message only marks the view for layout; the label is replaced in the pass run
    // here.
    updateScreen();
    EXPECT_NE(driver().findTitle("网络已断开"), nullptr);

    ASSERT_TRUE(driver().tapTitle("确定"));
    alert->tapAction(alert->actions()[1]);  // a second tap while it goes is ignored
    // The tap has been taken but the dismissal is still running, so the handler must not have run
    // yet.
    EXPECT_EQ(events, (Log{"presented"}));
    advance(1);
    // Only the first tap leaves an entry. The cancel action's handler would have added one if its
    // tap had merely been put off.
    EXPECT_EQ(events, (Log{"presented", "handler 确定"}));
    EXPECT_EQ(host->presentedViewController(), nullptr);
    EXPECT_EQ(alert->view()->window(), nullptr);
}

TEST_F(UIAlertControllerTest, TextFieldsTakeTypingAndTheHandlerReadsThem) {
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(Value("添加新小号"), Value(),
                                                                                  UIAlertControllerStyleAlert);
    alert->addTextFieldWithConfigurationHandler(
        [](std::shared_ptr<UITextField> field) { field->setPlaceholder(Value("名称不能超过8个字符")); });
    alert->addAction(action("取消", UIAlertActionStyleCancel));
    std::string typed;
    // The handler reads the field after the dismissal, so this also shows that the fields outlive
    // the alert's time on screen. alert and typed are captured by reference and stay in scope
    // until then.
    alert->addAction(
        UIAlertAction::actionWithTitleStyleHandler(Value("确认"), UIAlertActionStyleDestructive,
                                                   [&](auto) { typed = alert->textFields().front()->text().str(); }));
    host->presentViewControllerAnimatedCompletion(alert, true, nullptr);
    advance(1);
    EXPECT_NE(driver().findTitle("名称不能超过8个字符"), nullptr);
    // No field is tapped first: the text reaches the alert's field because it became first
    // responder on appearing.
    ASSERT_TRUE(driver().type("小号一"));
    // Two actions side by side under the field, the cancel one on the left.
    auto confirm = alert->viewForAction(alert->actions()[1].get());
    auto cancel = alert->viewForAction(alert->actions()[0].get());
    // Here the cancel action was added first, the reverse of the test above, and it is on the left
    // again.
    EXPECT_LT(cancel->frame().origin.x, confirm->frame().origin.x);
    EXPECT_EQ(cancel->frame().origin.y, confirm->frame().origin.y);
    EXPECT_GT(confirm->frame().origin.y, CGRectGetMaxY(alert->textFields().front()->frame()));
    ASSERT_TRUE(driver().tapTitle("确认"));
    advance(1);
    EXPECT_EQ(typed, "小号一");

    // An action sheet takes no text field.
    auto sheet = UIAlertController::alertControllerWithTitleMessagePreferredStyle(Value(), Value(),
                                                                                  UIAlertControllerStyleActionSheet);
    // The refusal comes before the configuration handler is looked at, and the list stays empty.
    sheet->addTextFieldWithConfigurationHandler(nullptr);
    EXPECT_TRUE(sheet->textFields().empty());
}

TEST_F(UIAlertControllerTest, ActionSheetPutsCancelApartAtTheBottomAndRefusesASecondCancel) {
    auto sheet = UIAlertController::alertControllerWithTitleMessagePreferredStyle(Value("选择"), Value(),
                                                                                  UIAlertControllerStyleActionSheet);
    sheet->addAction(action("拍照", UIAlertActionStyleDefault));
    sheet->addAction(action("取消", UIAlertActionStyleCancel));
    sheet->addAction(action("删除", UIAlertActionStyleDestructive));
    sheet->addAction(action("再取消", UIAlertActionStyleCancel));
    // Four actions are offered and the second cancel is refused, so index 1 is still the cancel
    // action and index 2 the destructive one.
    EXPECT_EQ(sheet->actions().size(), 3u);
    EXPECT_TRUE(log().contains("only have one action with a style of UIAlertActionStyleCancel"));
    host->presentViewControllerAnimatedCompletion(sheet, false, nullptr);
    advance(1);
    auto cancel = sheet->viewForAction(sheet->actions()[1].get());
    auto remove = sheet->viewForAction(sheet->actions()[2].get());
    // The two rows lie in different cards, so their frames cannot be compared directly; both are
    // converted to window coordinates first.
    const CGRect c = cancel->convertRectToView(cancel->bounds(), nullptr);
    const CGRect r = remove->convertRectToView(remove->bounds(), nullptr);
    EXPECT_GT(c.origin.y, CGRectGetMaxY(r));
    EXPECT_NE(cancel->superview(), sheet->cardView());
    // The cancel row is the lowest thing shown, so if it ends inside the window the sheet does not
    // run off the bottom.
    EXPECT_LE(CGRectGetMaxY(c), window->bounds().size.height);
    EXPECT_TRUE(remove->currentTitleColor()->isEqual(UIColor::colorWithRedGreenBlueAlpha(1, 0.23, 0.19, 1).get()));
}

TEST_F(UIAlertControllerTest, DisabledActionsIgnoreTapsAndThePreferredOneIsBold) {
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(Value("T"), Value("M"),
                                                                                  UIAlertControllerStyleAlert);
    auto later = action("稍后", UIAlertActionStyleDefault);
    auto now = action("现在", UIAlertActionStyleDefault);
    alert->addAction(later);
    alert->addAction(now);
    alert->setPreferredAction(now);
    // Disabled before the view exists, so the row gets this state when it is built. Enabling it
    // later, with the alert on screen, goes through the change handler instead.
    now->setEnabled(false);
    host->presentViewControllerAnimatedCompletion(alert, true, nullptr);
    advance(1);
    // Being preferred makes the title bold even while the action is disabled.
    EXPECT_TRUE(alert->viewForAction(now.get())->titleLabel()->font()->isEqual(UIFont::boldSystemFontOfSize(17).get()));
    // The driver finds and taps the row, so the empty event list below is the alert's refusal and
    // not a missed tap.
    ASSERT_TRUE(driver().tapTitle("现在"));
    advance(1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(host->presentedViewController(), alert);
    // The same row must now answer: the change reaches it without the alert being built again.
    now->setEnabled(true);
    // A tap while the alert is still coming in is ignored, not lost half way.
    auto second = UIAlertController::alertControllerWithTitleMessagePreferredStyle(Value("T2"), Value(),
                                                                                   UIAlertControllerStyleAlert);
    auto once = action("一次", UIAlertActionStyleDefault);
    second->addAction(once);
    ASSERT_TRUE(driver().tapTitle("现在"));
    advance(1);
    EXPECT_EQ(events, (Log{"handler 现在"}));
    host->presentViewControllerAnimatedCompletion(second, true, nullptr);
    // Called straight after the presentation starts, while the alert is still coming in. The
    // refusal must leave it able to take the next tap.
    second->tapAction(once);
    advance(1);
    // Still presented after a second, so the early tap started no dismissal that was only delayed.
    EXPECT_EQ(host->presentedViewController(), second);
    second->tapAction(once);
    advance(1);
    // One entry for two taps: the first was dropped, not queued.
    EXPECT_EQ(events, (Log{"handler 现在", "handler 一次"}));
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

// The game is held in landscape, where the keyboard covers more than half
// of the screen: an alert whose field takes the keyboard rises into the room
// above it, on a phone without insets and on one with a notch and a home
// indicator, and its actions can be tapped there.
TEST_F(UIAlertControllerTest, AnAlertWithAFieldRisesAboveTheKeyboardInLandscape) {
    // Sizes are given in portrait. Turned to landscape, the first profile leaves only 375 points
    // of height for the card and the keyboard.
    struct Profile {
        const char* name;
        double width, height;
        Value insets;
    } profiles[] = {
        {"no insets", 375, 667, Value::dictionary({{"top", 20.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}})},
        {"notch and home indicator", 390, 844,
         Value::dictionary({{"top", 47.0}, {"left", 0.0}, {"bottom", 34.0}, {"right", 0.0}})},
    };
    for (const auto& profile : profiles) {
        SCOPED_TRACE(profile.name);
        events.clear();
        DeviceProfile::shared()->setValue("screenWidth", Value(profile.width));
        DeviceProfile::shared()->setValue("screenHeight", Value(profile.height));
        DeviceProfile::shared()->setValue("safeAreaInsets", profile.insets);
        // The order matters: the screen reloads once all three values are set, then turns, and the
        // window takes its frame last from the resulting bounds.
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        UIScreen::mainScreen()->setInterfaceOrientation(UIInterfaceOrientationLandscapeRight);
        window->setFrame(UIScreen::mainScreen()->bounds());
        updateScreen();

        auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(Value("添加新小号"), Value(),
                                                                                      UIAlertControllerStyleAlert);
        alert->addTextFieldWithConfigurationHandler(nullptr);
        // Destructive rather than cancel style, so both rows keep the order they were added in,
        // and index 1 is the confirming one.
        alert->addAction(action("取消", UIAlertActionStyleDestructive));
        alert->addAction(action("确认", UIAlertActionStyleDefault));
        host->presentViewControllerAnimatedCompletion(alert, true, nullptr);
        advance(1);
        // The alert brings the keyboard up by itself when its field takes focus. Without a
        // keyboard the position checks below would prove nothing.
        ASSERT_TRUE(UIKeyboardManager::isShown());
        const CGFloat keyboardTop = UIKeyboardManager::frame().origin.y;
        auto card = alert->cardView();
        // Window coordinates, because the card's frame is relative to the alert's view while the
        // keyboard's is on screen.
        const CGRect onScreen = card->convertRectToView(card->bounds(), nullptr);
        EXPECT_LE(CGRectGetMaxY(onScreen), keyboardTop) << "the card reaches under the keyboard";
        EXPECT_GE(onScreen.origin.y, 0);
        auto confirm = alert->viewForAction(alert->actions()[1].get());
        // A right frame is not enough; the row must also be reachable by a touch, and the reason
        // is printed if it is not.
        const auto reached = driver().reach(confirm);
        EXPECT_TRUE(reached) << reached.reason;

        // The keyboard goes down (the player taps the field's return key with
        // no default action to take): the card is centred again.
        ASSERT_TRUE(alert->textFields().front()->resignFirstResponder());
        advance(1);
        const CGRect down = card->convertRectToView(card->bounds(), nullptr);
        // The card's top is rounded to a whole point, which can put its middle half a point off,
        // hence the tolerance of 1.
        EXPECT_NEAR(CGRectGetMidY(down), UIScreen::mainScreen()->bounds().size.height / 2, 1);

        ASSERT_TRUE(driver().tap(confirm));
        advance(1);
        // One entry per profile, since the list was cleared at the top of the loop.
        EXPECT_EQ(events, (Log{"handler 确认"}));
    }
}

// The return key of an alert's field: on to the next field, and in the last
// one the preferred action, else the only action of the default style.
TEST_F(UIAlertControllerTest, TheReturnKeyMovesOnThenTakesThePreferredOrOnlyDefaultAction) {
    // In the second case index 2 wins although another action has the default style too. The third
    // has two defaults and no preference, so nothing is taken, and the fourth shows that a cancel
    // action does not stand in for a default one.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, UIAlertActionStyle>> actions;
        int preferred;  // index, or -1
        Log expected;
    } cases[] = {
        {"the only default action",
         {{"取消", UIAlertActionStyleDestructive}, {"确认", UIAlertActionStyleDefault}},
         -1,
         {"handler 确认"}},
        {"the preferred action",
         {{"取消", UIAlertActionStyleCancel}, {"稍后", UIAlertActionStyleDefault}, {"确认", UIAlertActionStyleDefault}},
         2,
         {"handler 确认"}},
        {"two default actions, none preferred",
         {{"稍后", UIAlertActionStyleDefault}, {"确认", UIAlertActionStyleDefault}},
         -1,
         {}},
        {"a cancel action only", {{"取消", UIAlertActionStyleCancel}}, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(Value("登录"), Value(),
                                                                                      UIAlertControllerStyleAlert);
        alert->addTextFieldWithConfigurationHandler(nullptr);
        alert->addTextFieldWithConfigurationHandler(nullptr);
        for (auto& [title, style] : c.actions) alert->addAction(action(title, style));
        // Must follow the adding of actions, because an action the alert does not hold yet is
        // ignored.
        if (c.preferred >= 0) alert->setPreferredAction(alert->actions()[static_cast<size_t>(c.preferred)]);
        host->presentViewControllerAnimatedCompletion(alert, true, nullptr);
        advance(1);
        ASSERT_TRUE(alert->textFields()[0]->isFirstResponder());
        ASSERT_TRUE(driver().pressReturn());
        EXPECT_TRUE(alert->textFields()[1]->isFirstResponder()) << "the second field takes the keyboard";
        // The first return only moves the focus, even where a preferred or single default action
        // is there to take.
        EXPECT_TRUE(events.empty());
        ASSERT_TRUE(driver().pressReturn());
        advance(1);
        EXPECT_EQ(events, c.expected);
        if (c.expected.empty()) {
            EXPECT_EQ(host->presentedViewController(), alert) << "no action: the alert stays";
            // Return in the last field ends editing even when no action is taken, so the keyboard
            // goes down while the alert stays.
            EXPECT_FALSE(UIKeyboardManager::isShown());
            // Taken down by hand so that the same host can present the next case's alert.
            alert->dismissViewControllerAnimatedCompletion(false, nullptr);
            advance(1);
        } else {
            EXPECT_EQ(host->presentedViewController(), nullptr);
        }
    }
}

// Makes an action purely by class and selector name, as code without the C++ type would, and
// checks that title, style and handler all arrive.
TEST_F(UIAlertControllerTest, FoundAndMadeByName) {
    Class actionClass = NSClassFromString("UIAlertAction");
    ASSERT_NE(actionClass, nullptr);
    ASSERT_TRUE(actionClass->respondsToSelector("actionWithTitle:style:handler:"));
    int calls = 0;
    UIAlertAction::Handler handler = [&](std::shared_ptr<UIAlertAction>) { ++calls; };
    // The style travels as a plain integer, 1 for cancel, and the handler is wrapped in a Value.
    Value made = actionClass->performClassSelector("actionWithTitle:style:handler:",
                                                   {Value("确定"), Value::integer(1), rt::toValue(handler)});
    auto a = made.as<UIAlertAction>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->title().str(), "确定");
    EXPECT_EQ(a->style(), UIAlertActionStyleCancel);
    // Called directly, without an alert, to show that the unwrapped handler is the one passed in.
    a->handler()(a);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(NSClassFromString("UIAlertController"), nullptr);
}

}  // namespace
