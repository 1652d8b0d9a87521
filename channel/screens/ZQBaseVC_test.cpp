// The base page: its back button pops or dismisses and cannot be tapped
// twice, its title label and image-and-title view, the bar's visibility,
// and putting the keyboard away.
#include "channel/screens/ZQBaseVC.h"

#include <gtest/gtest.h>

#include "channel/screens/ScreensTestSupport.h"
#include "channel/screens/ZQBaseNav.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIPasteboard.h"

namespace {

using screens_test::ScreensTest;

class ZQBaseVCTest : public ScreensTest {
protected:
    static std::shared_ptr<ZQBaseVC> page() {
        auto page = make<ZQBaseVC>();
        page->init();
        page->view()->setBackgroundColor(UIColor::whiteColor());
        return page;
    }
    // A navigation controller rooted at `root`, presented over the game (the
    // pay window's, which leaves the pages' own back buttons alone).
    std::shared_ptr<ZQBaseNav> presentStack(const std::shared_ptr<UIViewController>& root) {
        auto navigation = make<ZQBaseNav>();
        navigation->initWithRootViewController(root);
        navigation->setModalPresentationStyle(UIModalPresentationFullScreen);
        gameWindow->rootViewController()->presentViewControllerAnimatedCompletion(navigation, false, nullptr);
        advance(1);
        updateScreen();
        return navigation;
    }
    // The back button inside the page's left bar item (null when the item holds none).
    static std::shared_ptr<UIButton> backButton(const std::shared_ptr<UIViewController>& page) {
        auto item = page->navigationItem()->leftBarButtonItem();
        if (!item || !item->customView()) return nullptr;
        for (auto& view : item->customView()->subviews())
            if (auto button = std::dynamic_pointer_cast<UIButton>(view)) return button;
        return nullptr;
    }
};

TEST_F(ZQBaseVCTest, TheBackButtonPopsAPushedPageAndDismissesTheRoot) {
    auto root = page(), pushed = page();
    auto navigation = presentStack(root);
    navigation->pushViewControllerAnimated(pushed, true);
    advance(1);
    updateScreen();

    auto back = backButton(pushed);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame(), CGRectMake(0, 2, 30, 25));
    EXPECT_TRUE(back->imageForState(UIControlStateNormal)) << "the SDK bundle's back image";
    EXPECT_EQ(pushed->navigationItem()->leftBarButtonItem()->customView()->frame().size, CGSizeMake(70, 30));
    ASSERT_TRUE(driver().tap(back));
    // The left item is empty at once: a second tap during the transition finds no button.
    EXPECT_EQ(backButton(pushed), nullptr);
    EXPECT_FALSE(driver().tap(back));
    advance(1);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(navigation->topViewController(), root);

    // The root of a stack of one dismisses its navigation controller.
    updateScreen();
    ASSERT_TRUE(driver().tap(backButton(root)));
    advance(1);
    EXPECT_EQ(gameWindow->rootViewController()->presentedViewController(), nullptr);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(ZQBaseVCTest, TheTitleIsABoldLabelOnceThePageAppears) {
    auto root = page(), pushed = page();
    // Before it first appears the page has no label: no title view.
    pushed->setTitle(Value("用户协议"));
    EXPECT_EQ(pushed->navigationItem()->titleView(), nullptr);

    auto navigation = presentStack(root);
    navigation->pushViewControllerAnimated(pushed, false);
    advance(1);
    // The title asked for before shows on the label made as the page appeared.
    ASSERT_TRUE(pushed->titlelable());
    EXPECT_EQ(pushed->navigationItem()->titleView(), pushed->titlelable());
    EXPECT_EQ(pushed->titlelable()->text().description(), "用户协议");
    pushed->setTitle(Value("用户协议"));
    auto label = pushed->titlelable();
    ASSERT_TRUE(label);
    EXPECT_EQ(pushed->navigationItem()->titleView(), label);
    EXPECT_EQ(label->text().str(), "用户协议");
    EXPECT_EQ(label->frame().size, CGSizeMake(95, 30));
    EXPECT_EQ(label->font()->pointSize(), 20);
    EXPECT_EQ(label->font()->weight(), UIFontWeightBold);
    EXPECT_EQ(label->textAlignment(), NSTextAlignmentCenter);
    updateScreen();
    EXPECT_NE(driver().findTitle("用户协议"), nullptr);

    // Each appearance makes a new label.
    navigation->pushViewControllerAnimated(page(), false);
    advance(1);
    navigation->popViewControllerAnimated(false);
    advance(1);
    EXPECT_NE(pushed->titlelable(), label);
}

TEST_F(ZQBaseVCTest, TheImageAndTitleViewIsCentredOnTheBarAndLeavesWithTheBackButton) {
    auto root = page(), pushed = page();
    auto navigation = presentStack(root);
    navigation->pushViewControllerAnimated(pushed, false);
    advance(1);
    auto picture = UIImage::imageWithColorSize(UIColor::redColor(), CGSizeMake(20, 20));
    pushed->SetBarTitleViewWithTitleImage(Value("钱包"), picture);
    auto holder = pushed->navigationItem()->titleView();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->tag(), ZQBaseVC::kBarTitleViewTag);
    EXPECT_EQ(holder->frame().size, CGSizeMake(120, 30));
    const CGRect bar = navigation->navigationBar()->frame();
    EXPECT_EQ(holder->center(), CGPointMake(bar.size.width / 2, bar.size.height / 2));
    ASSERT_EQ(holder->subviews().size(), 2u);
    auto label = std::dynamic_pointer_cast<UILabel>(holder->subviews()[0]);
    auto image = std::dynamic_pointer_cast<UIImageView>(holder->subviews()[1]);
    ASSERT_TRUE(label && image);
    EXPECT_EQ(label->frame(), CGRectMake(25, 0, 95, 30));
    EXPECT_EQ(label->text().str(), "钱包");
    EXPECT_EQ(image->frame().size, CGSizeMake(20, 20));
    EXPECT_EQ(image->center().y, label->center().y);
    EXPECT_EQ(image->image(), picture);
    updateScreen();
    EXPECT_EQ(navigation->navigationBar()->viewWithTag(ZQBaseVC::kBarTitleViewTag), holder);

    ASSERT_TRUE(driver().tap(backButton(pushed)));
    EXPECT_EQ(navigation->navigationBar()->viewWithTag(ZQBaseVC::kBarTitleViewTag), nullptr);
    advance(1);
}

TEST_F(ZQBaseVCTest, TheBarShowsAndHides) {
    auto root = page();
    auto navigation = presentStack(root);
    root->hiddenNavBar(true);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    root->hiddenNavBar(false);
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    // Outside a navigation controller it does nothing.
    page()->hiddenNavBar(true);
}

TEST_F(ZQBaseVCTest, ALineBreakClosesTheKeyboardAndIsNotEntered) {
    auto root = page();
    auto field = makeView<UITextField>(CGRectMake(100, 120, 240, 40));
    field->setDelegate(root->textFieldDelegate());
    root->view()->addSubview(field);
    presentStack(root);
    ASSERT_TRUE(typeInto(field, "13800138000"));
    advance(0.5);
    ASSERT_TRUE(UIKeyboardManager::isShown());

    // A line break arriving as text (pasted) is refused and puts the keyboard away.
    UIPasteboard::generalPasteboard()->setString(Value("\n"));
    field->paste(Value());
    EXPECT_EQ(field->text().str(), "13800138000");
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(UIKeyboardManager::isShown());
    advance(0.5);

    // Other text goes in; the return key never enters a line break.
    ASSERT_TRUE(driver().tap(field));
    UIPasteboard::generalPasteboard()->setString(Value("9"));
    field->paste(Value());
    ASSERT_TRUE(driver().pressReturn());
    EXPECT_EQ(field->text().str(), "138001380009");
    EXPECT_TRUE(root->textFieldShouldBeginEditing(field));
    ASSERT_TRUE(field->resignFirstResponder());
    advance(0.5);
}

TEST_F(ZQBaseVCTest, ATouchOnThePageEndsEditing) {
    auto root = page();
    auto field = makeView<UITextField>(CGRectMake(100, 120, 240, 40));
    root->view()->addSubview(field);
    presentStack(root);
    ASSERT_TRUE(typeInto(field, "abc"));
    advance(0.5);
    ASSERT_TRUE(field->isFirstResponder());
    ASSERT_TRUE(driver().tapAt(CGPointMake(600, 100)));  // above the keyboard
    EXPECT_FALSE(field->isFirstResponder());
    advance(0.5);
    EXPECT_FALSE(UIKeyboardManager::isShown());
    EXPECT_EQ(field->text().str(), "abc");
}

}  // namespace
