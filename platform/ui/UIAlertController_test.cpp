#include "platform/ui/UIAlertController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UITestSupport.h"

namespace {

using Log = std::vector<std::string>;

class Host : public UIViewController {
public:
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
        host->log = &events;
        window = makeShownWindow();
        window->setRootViewController(host);
        updateScreen();
    }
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
    EXPECT_EQ(events, (Log{"presented"}));  // the host stays on screen: no appearance calls
    EXPECT_EQ(host->view()->window(), window);
    EXPECT_NE(driver().findTitle("请前往设置查看网络是否授权"), nullptr);

    // Two actions side by side, the cancel one on the left.
    auto ok = alert->viewForAction(alert->actions()[0].get());
    auto cancel = alert->viewForAction(alert->actions()[1].get());
    EXPECT_LT(cancel->frame().origin.x, ok->frame().origin.x);
    EXPECT_EQ(cancel->frame().origin.y, ok->frame().origin.y);

    // A message changed while shown shows at the next pass.
    alert->setMessage(Value("网络已断开"));
    updateScreen();
    EXPECT_NE(driver().findTitle("网络已断开"), nullptr);

    ASSERT_TRUE(driver().tapTitle("确定"));
    alert->tapAction(alert->actions()[1]);  // a second tap while it goes is ignored
    EXPECT_EQ(events, (Log{"presented"}));
    advance(1);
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
    alert->addAction(
        UIAlertAction::actionWithTitleStyleHandler(Value("确认"), UIAlertActionStyleDestructive,
                                                   [&](auto) { typed = alert->textFields().front()->text().str(); }));
    host->presentViewControllerAnimatedCompletion(alert, true, nullptr);
    advance(1);
    EXPECT_NE(driver().findTitle("名称不能超过8个字符"), nullptr);
    ASSERT_TRUE(driver().type("小号一"));
    // With a text field the actions are rows, the cancel one last.
    auto confirm = alert->viewForAction(alert->actions()[1].get());
    auto cancel = alert->viewForAction(alert->actions()[0].get());
    EXPECT_LT(confirm->frame().origin.y, cancel->frame().origin.y);
    ASSERT_TRUE(driver().tapTitle("确认"));
    advance(1);
    EXPECT_EQ(typed, "小号一");

    // An action sheet takes no text field.
    auto sheet = UIAlertController::alertControllerWithTitleMessagePreferredStyle(Value(), Value(),
                                                                                  UIAlertControllerStyleActionSheet);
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
    EXPECT_EQ(sheet->actions().size(), 3u);
    EXPECT_TRUE(log().contains("only have one action with a style of UIAlertActionStyleCancel"));
    host->presentViewControllerAnimatedCompletion(sheet, false, nullptr);
    advance(1);
    auto cancel = sheet->viewForAction(sheet->actions()[1].get());
    auto remove = sheet->viewForAction(sheet->actions()[2].get());
    const CGRect c = cancel->convertRectToView(cancel->bounds(), nullptr);
    const CGRect r = remove->convertRectToView(remove->bounds(), nullptr);
    EXPECT_GT(c.origin.y, CGRectGetMaxY(r));
    EXPECT_NE(cancel->superview(), sheet->cardView());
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
    now->setEnabled(false);
    host->presentViewControllerAnimatedCompletion(alert, true, nullptr);
    advance(1);
    EXPECT_TRUE(alert->viewForAction(now.get())->titleLabel()->font()->isEqual(UIFont::boldSystemFontOfSize(17).get()));
    ASSERT_TRUE(driver().tapTitle("现在"));
    advance(1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(host->presentedViewController(), alert);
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
    second->tapAction(once);
    advance(1);
    EXPECT_EQ(host->presentedViewController(), second);
    second->tapAction(once);
    advance(1);
    EXPECT_EQ(events, (Log{"handler 现在", "handler 一次"}));
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

TEST_F(UIAlertControllerTest, FoundAndMadeByName) {
    Class actionClass = NSClassFromString("UIAlertAction");
    ASSERT_NE(actionClass, nullptr);
    ASSERT_TRUE(actionClass->respondsToSelector("actionWithTitle:style:handler:"));
    int calls = 0;
    UIAlertAction::Handler handler = [&](std::shared_ptr<UIAlertAction>) { ++calls; };
    Value made = actionClass->performClassSelector("actionWithTitle:style:handler:",
                                                   {Value("确定"), Value::integer(1), rt::toValue(handler)});
    auto a = made.as<UIAlertAction>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->title().str(), "确定");
    EXPECT_EQ(a->style(), UIAlertActionStyleCancel);
    a->handler()(a);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(NSClassFromString("UIAlertController"), nullptr);
}

}  // namespace
