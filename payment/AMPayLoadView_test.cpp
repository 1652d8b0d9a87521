// The loading overlay and the view helpers around it: the card, its label by
// payment type, one overlay at a time on the SDK's key window, the plain
// views' pair, the window and top-controller lookups, and turning with the
// status bar.
#include "payment/AMPayLoadView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "payment/AmbrepaySDK.h"
#include "payment/MMPTools.h"
#include "payment/UIView+APEX.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITestSupport.h"

namespace {

// Every test works through these two helpers: one lets the work queued on the main queue run
// before the checks, the other sorts a window's subviews into loading cards and the rest.
class LoadViewTest : public UITest {
protected:
    // The condition never holds, so the wait is not cut short. showLoading and dismissLoading only
    // queue their work, and a check made without this would look at the window before they had
    // run.
    void settle() {
        runUntil([] { return false; }, 0.05);
    }
    // Counts the direct subviews for which "is an AMPayLoadView" equals `loadViews`: true counts
    // the cards, false counts the others, the mask among them.
    size_t count(const std::shared_ptr<UIWindow>& w, bool loadViews) {
        size_t n = 0;
        for (auto& v : w->subviews()) n += (std::dynamic_pointer_cast<AMPayLoadView>(v) != nullptr) == loadViews;
        return n;
    }
};

}  // namespace

TEST_F(LoadViewTest, TheCardAndItsLabelByPaymentType) {
    struct Case {
        const char* name;
        Value type;
        // An absent and an empty payment type must give the same label; only the non-empty one
        // changes it.
        std::string label;
    } cases[] = {{"absent", Value(), "加载中"}, {"empty", Value(""), "加载中"}, {"set", Value("pay"), "loading"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = NSUserDefaults::standardUserDefaults();
        if (c.type.isNil()) defaults->removeObjectForKey("amb_paymenttype");
        else defaults->setObjectForKey(c.type, "amb_paymenttype");
        auto card = makeView<AMPayLoadView>();
        EXPECT_TRUE(CGRectEqualToRect(card->bounds(), CGRectMake(0, 0, 93, 34)));
        EXPECT_DOUBLE_EQ(card->layer()->cornerRadius(), 4);
        EXPECT_TRUE(card->clipsToBounds());
        card->layoutIfNeeded();
        // Without this the second layoutIfNeeded would have nothing to do, and the count of two
        // subviews would not show that a repeated layout adds none.
        card->setNeedsLayout();
        card->layoutIfNeeded();  // laid out twice: still one indicator and one label
        ASSERT_TRUE(card->label());
        EXPECT_EQ(card->label()->text().str(), c.label);
        EXPECT_EQ(card->subviews().size(), 2u);
        EXPECT_TRUE(card->indicator()->isAnimating());
    }
}

TEST_F(LoadViewTest, OneOverlayAtATimeOnTheKeyWindow) {
    auto window = makeShownWindow();
    AMPayLoadView::dismissLoading();  // nothing shown: nothing happens
    settle();
    AMPayLoadView::showLoading();
    // Both calls are queued before either has run, so the second meets the overlay of the first
    // only when its own turn comes.
    AMPayLoadView::showLoading();
    settle();
    EXPECT_EQ(count(window, true), 1u);
    auto mask = AMPayLoadView::currentMaskView();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->superview(), window);
    EXPECT_TRUE(CGRectEqualToRect(mask->frame(), window->bounds()));
    // The clear mask takes the touches meant for what lies under it.
    auto under = makeView<UIView>(CGRectMake(0, 0, 50, 50));
    // Index 0 puts the view at the bottom, and (10, 10) lies inside its 50 × 50 frame, so without
    // the mask above it the touch could reach it.
    window->insertSubviewAtIndex(under, 0);
    EXPECT_EQ(window->hitTestWithEvent(CGPointMake(10, 10), nullptr), mask);
    auto card = AMPayLoadView::currentLoadingView();
    EXPECT_TRUE(CGPointEqualToPoint(card->center(), window->center()));

    AMPayLoadView::dismissLoading();
    settle();
    EXPECT_EQ(count(window, true), 0u);
    // `mask` was taken before the dismissal, so this shows that the view itself left the window,
    // not only that the application let go of it.
    EXPECT_FALSE(mask->superview());
    EXPECT_FALSE(AMPayLoadView::currentLoadingView());
    EXPECT_FALSE(AMPayLoadView::currentMaskView());
}

// With no key window the views are still made and kept, but get no superview. A later call finds
// them kept and adds nothing, even though a window has come up since; a dismissal has to clear
// them first.
TEST_F(LoadViewTest, WithoutAKeyWindowNothingGoesOnScreenUntilDismissed) {
    AMPayLoadView::showLoading();
    settle();
    ASSERT_TRUE(AMPayLoadView::currentLoadingView());
    EXPECT_FALSE(AMPayLoadView::currentLoadingView()->superview());
    auto window = makeShownWindow();
    AMPayLoadView::showLoading();
    settle();
    EXPECT_EQ(count(window, true), 0u) << "kept views are not added later";
    // No settle() is needed between the two: the queue keeps call order, so the kept views are
    // gone by the time the new ones are made.
    AMPayLoadView::dismissLoading();
    AMPayLoadView::showLoading();
    settle();
    EXPECT_EQ(count(window, true), 1u);
    AMPayLoadView::dismissLoading();
    settle();
}

// Like the card's own pair, this one shows a single overlay, but after a dismissal it brings back
// the same view objects.
TEST_F(LoadViewTest, ThePlainViewsPairKeepsItsViewsOnTheWindow) {
    auto window = makeShownWindow();
    UIView_APEX::showLoading();
    UIView_APEX::showLoading();
    settle();
    EXPECT_EQ(count(window, true), 1u);
    // Copied while the overlay is up. The later comparison is by pointer and order, so new views
    // that merely look the same would not pass.
    const auto before = window->subviews();
    UIView_APEX::dismissLoading();
    settle();
    EXPECT_EQ(count(window, true), 0u);
    UIView_APEX::showLoading();
    settle();
    EXPECT_EQ(window->subviews(), before) << "the same two views again";
    UIView_APEX::dismissLoading();
    settle();
}

TEST_F(LoadViewTest, TheKeyWindowAndTheTopController) {
    EXPECT_FALSE(MMPTools::keyWindow());
    // At 100 × 100 this window does not fill the screen, so it can be found only by falling back
    // to the key window.
    auto small = makeView<UIWindow>(CGRectMake(0, 0, 100, 100));
    small->makeKeyAndVisible();
    EXPECT_EQ(MMPTools::keyWindow(), small) << "no window fills the screen: the key window";
    small->setHidden(true);
    EXPECT_EQ(MMPTools::keyWindow(), small) << "the key window stays key while hidden";
    auto full = makeShownWindow(false);
    EXPECT_EQ(MMPTools::keyWindow(), full) << "the shown full-screen window, though another is key";

    // A tab-bar root whose selected controller presents one that presents another.
    auto tabs = make<UITabBarController>();
    auto first = make<UIViewController>(), second = make<UIViewController>();
    tabs->setViewControllersAnimated({first, second}, false);
    // Selects `second`, so the lookup has to follow the selected tab; following the first one
    // would miss the presented controllers.
    tabs->setSelectedIndex(1);
    full->setRootViewController(tabs);
    full->makeKeyAndVisible();
    auto a = make<UIViewController>(), b = make<UIViewController>();
    second->presentViewControllerAnimatedCompletion(a, false, nullptr);
    // Gives the first presentation time to finish, since `a` must itself be presented before it
    // presents `b`.
    advance(1);
    settle();
    a->presentViewControllerAnimatedCompletion(b, false, nullptr);
    advance(1);
    settle();
    // Stops the test here if the chain is not second, a, b, as the lookup of the top controller
    // would then prove nothing.
    ASSERT_EQ(second->presentedViewController(), a);
    ASSERT_EQ(a->presentedViewController(), b);
    AmbrepaySDK::defaultService()->setTargetWindow(full);
    EXPECT_EQ(UIViewController_APEX::apCurrentWindow(), full);
    EXPECT_EQ(UIViewController_APEX::apCurrentTopViewController(), b);
    // The service is shared, so the target window is cleared again and does not carry over into
    // later tests.
    AmbrepaySDK::defaultService()->setTargetWindow({});
}

// The SDK's pages go on the window the player sees: a screen the game's SDKs
// raise above the game (a pay screen at status-bar level + 1) takes the taps,
// so a cashier laid on the game's window would sit under it, out of reach.
TEST_F(LoadViewTest, SDKScreensGoAboveWhatThePlayerSees) {
    auto game = makeShownWindow();
    auto raised = makeShownWindow(false);
    raised->setWindowLevel(UIWindowLevelStatusBar + 1);
    auto later = makeShownWindow(false);  // shown after, at the game's level
    std::shared_ptr<UIWindow> keyboard;
    // Each change builds on the ones before it, so the order of the cases matters: `raised` is
    // hidden in the second, `later` turned clear in the third, and `raised` shown again in the
    // last, where it must win although the keyboard's window is up too.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::shared_ptr<UIWindow> expected;
    } cases[] = {
        {"the highest level wins over the order shown", [] {}, raised},
        {"a hidden window does not count", [&] { raised->setHidden(true); }, later},
        {"a clear window does not count", [&] { later->setOpaque(false); }, game},
        {"the keyboard's window never counts",
         [&] {
             raised->setHidden(false);
             keyboard = makeView<UIKeyboardWindow>(UIScreen::mainScreen()->bounds());
             keyboard->setWindowLevel(UIKeyboardWindow::kLevel);
             // Opaque, shown and as large as the screen, so only its being the keyboard's window
             // can rule it out.
             keyboard->setOpaque(true);
             keyboard->setHidden(false);
         },
         raised},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(MMPTools::keyWindow(), c.expected);
    }
    // The loading overlay follows.
    AMPayLoadView::showLoading();
    settle();
    // The last case left `raised` as the chosen window, so the card belongs there and not on the
    // game's.
    EXPECT_EQ(count(raised, true), 1u);
    EXPECT_EQ(count(game, true), 0u);
    AMPayLoadView::dismissLoading();
    settle();
}

TEST_F(LoadViewTest, RotationByTheStatusBarOrientation) {
    EXPECT_DOUBLE_EQ(AMPayRotationAngleForOrientation(1), 0);
    EXPECT_DOUBLE_EQ(AMPayRotationAngleForOrientation(2), std::numbers::pi);
    EXPECT_DOUBLE_EQ(AMPayRotationAngleForOrientation(3), std::numbers::pi / 2);
    // The same turn as -π/2, but the check compares the number, so the angle has to come back as
    // 3π/2.
    EXPECT_DOUBLE_EQ(AMPayRotationAngleForOrientation(4), 3 * std::numbers::pi / 2);

    auto window = makeShownWindow();
    auto view = makeView<AMPayAutoRotateView>(CGRectMake(0, 0, 10, 10));
    window->addSubview(view);
    view->layoutIfNeeded();
    EXPECT_TRUE(CGPointEqualToPoint(view->center(), window->center())) << "centred when laid out";
    auto image = makeView<AMPayAutoRotateImageView>(CGRectMake(0, 0, 10, 10));
    window->addSubview(image);
    app()->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
    EXPECT_TRUE(CGPointEqualToPoint(view->center(), window->center())) << "centred on a turn";
    // atan2(b, a) reads the angle back from the matrix: a quarter turn has a = cos 90° = 0 and b =
    // sin 90° = 1, which gives π/2. Landscape right is orientation 3 in UIKit, the angle checked
    // above.
    const CGAffineTransform t = image->transform();
    EXPECT_NEAR(std::atan2(t.b, t.a), std::numbers::pi / 2, 1e-9) << "the image view turns";

    view->enableAutoRotate(false);
    // A centre far from the window's middle: if the view still followed the status bar, the turn
    // would move it back there.
    view->setCenter(CGPointMake(1, 1));
    app()->setStatusBarOrientation(UIInterfaceOrientationPortrait);
    EXPECT_TRUE(CGPointEqualToPoint(view->center(), CGPointMake(1, 1)));
}

TEST_F(LoadViewTest, APlainColourImageAtScaleOne) {
    auto image = MMPTools::imageWithColorSize(MMPTools::colorWithHexStr("#FF8000"), CGSizeMake(3, 2));
    ASSERT_TRUE(image);
    // At scale 1 a point is a pixel, so 3 × 2 points make a 3 × 2 bitmap; at scale 2 it would be 6
    // × 4.
    EXPECT_DOUBLE_EQ(image->scale(), 1);
    ASSERT_TRUE(image->CGImage());
    EXPECT_EQ(image->CGImage()->width(), 3u);
    EXPECT_EQ(image->CGImage()->height(), 2u);
    const auto argb = image->CGImage()->argb32();
    // Alpha comes first, then red, green and blue: FF8000 behind an alpha of FF, as a colour given
    // with six digits is opaque.
    for (uint32_t px : argb) EXPECT_EQ(px, 0xFFFF8000u);
}

TEST_F(LoadViewTest, TheScreenRectIsThePortraitScreenAsShownNow) {
    auto profile = DeviceProfile::shared();
    profile->setValue("screenWidth", Value(375.0));
    // The half point makes the cut visible: 812.5 stays in portrait and becomes 812 once the
    // screen is turned.
    profile->setValue("screenHeight", Value(812.5));
    // The screen takes up the new size before the window is made, so that both agree on it.
    UIScreen::mainScreen()->reloadFromDeviceProfile();
    auto window = makeShownWindow();
    struct Case {
        UIInterfaceOrientation orientation;
        CGRect expected;
    } cases[] = {
        {UIInterfaceOrientationPortrait, CGRectMake(0, 0, 375, 812.5)},
        // Turned, the screen is 812.5 wide: the height is that cut to a whole number.
        {UIInterfaceOrientationLandscapeRight, CGRectMake(0, 0, 375, 812)},
        {UIInterfaceOrientationLandscapeLeft, CGRectMake(0, 0, 375, 812)},
    };
    for (const auto& c : cases) {
        app()->setStatusBarOrientation(c.orientation);
        EXPECT_TRUE(CGRectEqualToRect(MMPTools::screenRect(), c.expected))
            << c.orientation << ": " << NSStringFromCGRect(MMPTools::screenRect());
    }
}
