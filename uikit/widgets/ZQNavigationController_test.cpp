/*
 * Checks the navigation controller in a shown window, with real taps and edge drags where
 * behaviour depends on touch. A helper builds the controller round a plain root page, and the
 * tests then push pages and look at the stack, the navigation items and the transition state. Time
 * moves only through the fixture, so a test has to advance past a transition before it checks the
 * settled stack.
 */
#include "uikit/widgets/ZQNavigationController.h"

#include <gtest/gtest.h>

#include "platform/graphics/NSAttributedString.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationItem.h"
#include "uikit/widgets/KitTestSupport.h"

namespace {

class ZQNavigationControllerTest : public KitTest {
protected:
    std::shared_ptr<UIViewController> page() {
        auto p = make<UIViewController>();
        p->init();
        return p;
    }
    // The window is kept in the fixture so that the controller stays on screen after this returns.
    std::shared_ptr<ZQNavigationController> shownNav(const std::shared_ptr<UIViewController>& root) {
        auto nav = make<ZQNavigationController>();
        nav->initWithRootViewController(root);
        window_ = makeShownWindow();
        window_->setRootViewController(nav);
        updateScreen();
        return nav;
    }
    // Null both when there is no left item and when its custom view is not a button, so one null
    // check covers the two.
    static std::shared_ptr<UIButton> backButton(const std::shared_ptr<UIViewController>& controller) {
        auto item = controller->navigationItem()->leftBarButtonItem();
        return item ? std::dynamic_pointer_cast<UIButton>(item->customView()) : nullptr;
    }
    void TearDown() override {
        // The window and its controllers are released before the base fixture is taken down.
        window_.reset();
        KitTest::TearDown();
    }
    std::shared_ptr<UIWindow> window_;
};

TEST_F(ZQNavigationControllerTest, OnlyControllersPushedOntoAStackGetTheBackButtonAndHideTheBottomBar) {
    auto root = page();
    auto nav = shownNav(root);
    // The root went in while the stack was empty, so it must have neither the button nor the
    // hidden bar.
    EXPECT_EQ(root->navigationItem()->leftBarButtonItem(), nullptr);
    EXPECT_FALSE(root->hidesBottomBarWhenPushed());

    auto second = page();
    nav->pushViewControllerAnimated(second, true);
    auto button = backButton(second);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->buttonType(), UIButtonTypeCustom);
    EXPECT_EQ(button->frame().size, CGSizeMake(25, 25));
    EXPECT_NE(button->imageForState(UIControlStateNormal), nullptr) << "the SDK bundle's ZQ_nav_back.png";
    // Asking for the actions of this target proves both who is called and by what name.
    EXPECT_EQ(button->actionsForTargetForControlEvent(nav, UIControlEventTouchUpInside),
              std::vector<std::string>{"backBtnClick"});
    EXPECT_TRUE(second->hidesBottomBarWhenPushed());

    // The first controller pushed onto an empty stack gets nothing either.
    auto fresh = make<ZQNavigationController>();
    // Set up without a root, so the push below meets an empty stack.
    fresh->init();
    auto first = page();
    fresh->pushViewControllerAnimated(first, false);
    EXPECT_EQ(first->navigationItem()->leftBarButtonItem(), nullptr);
}

TEST_F(ZQNavigationControllerTest, PushesAreAlwaysAnimatedAndTheBackButtonPops) {
    auto root = page();
    auto nav = shownNav(root);
    auto second = page();
    nav->pushViewControllerAnimated(second, false);
    EXPECT_TRUE(nav->isTransitioning()) << "asked not to animate, it animates all the same";
    // Goes just past the transition's length, so the push is over and the tap below meets a
    // settled stack.
    advance(UINavigationController::kTransitionDuration + 0.05);
    EXPECT_FALSE(nav->isTransitioning());

    ASSERT_TRUE(driver().tap(backButton(second)));
    EXPECT_TRUE(nav->isTransitioning()) << "the back button pops animated";
    // The popped page leaves the root alone in the stack, compared by identity.
    advance(1);
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{root}));
}

TEST_F(ZQNavigationControllerTest, StylesTheBarWhenItsViewLoads) {
    auto nav = shownNav(page());
    auto bar = nav->navigationBar();
    auto colour = bar->titleTextAttributes().objectForKey(Value(NSForegroundColorAttributeName));
    ASSERT_TRUE(colour.isObject());
    EXPECT_TRUE(colour.obj()->isEqual(UIColor::blackColor().get()));
    EXPECT_TRUE(bar->barTintColor()->isEqual(UIColor::whiteColor().get()));
    auto shadow = bar->shadowImage();
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->size(), CGSizeMake(1, 1));
    // One pixel of four 8-bit channels, hence 4 bytes per row. Drawing the shadow image into it
    // makes its colour readable.
    auto context = CGBitmapContextCreate(nullptr, 1, 1, 8, 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
    CGContextDrawImage(context, CGRectMake(0, 0, 1, 1), shadow->CGImage());
    // The expected value is #f0f0f0 followed by a full alpha byte.
    EXPECT_TRUE(near(pixelAt(context, 0, 0), 0xF0F0F0FF));
    // The delegate is a second base class, so the controller is cast to that base to compare the
    // same pointer type.
    EXPECT_EQ(nav->interactivePopGestureRecognizer()->delegate().get(),
              static_cast<UIGestureRecognizerDelegate*>(nav.get()));
}

TEST_F(ZQNavigationControllerTest, TheEdgeSwipePopsAlthoughTheBackButtonIsCustom) {
    auto root = page();
    auto nav = shownNav(root);
    const CGFloat w = nav->view()->bounds().size.width;
    // At the root the swipe starts (the controller answers nothing) but pops nothing.
    ASSERT_TRUE(driver().dragAt({{4, 300}, {60, 300}, {w * 0.8, 300}}, 0.3));
    advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // This page gets the custom back button, so the same drag now tests the swipe with that button
    // in place.
    nav->pushViewControllerAnimated(page(), true);
    advance(1);
    ASSERT_TRUE(driver().dragAt({{4, 300}, {60, 300}, {w * 0.8, 300}}, 0.3));
    advance(1);
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{root}));
}

}  // namespace
