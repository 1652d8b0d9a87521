// The pay window's navigation controller: its look, orientation answered by
// the top controller, and which recognisers it lets begin.
#include "channel/screens/ZQBaseNav.h"

#include <gtest/gtest.h>

#include "channel/screens/ScreensTestSupport.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/ui/UIAppearance.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIPanGestureRecognizer.h"

namespace {

using screens_test::ScreensTest;

// A page with fixed orientation answers.
class PortraitPage : public UIViewController {
public:
    // These answers are fixed, and the first differs from the plain page's, so the orientation
    // test can tell which controller replied.
    bool shouldAutorotate() const override { return false; }
    uint64_t supportedInterfaceOrientations() const override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return UIInterfaceOrientationPortrait;
    }
};

class ZQBaseNavTest : public ScreensTest {
protected:
    void TearDown() override {
        // initView writes to the shared appearance, which outlives the controller, so it is reset
        // here to keep one test's titles out of the next.
        UIAppearance::resetForTesting();
        ScreensTest::TearDown();
    }
    // The controller becomes the window's root so that its view loads: viewDidLoad is what runs
    // initView, and the colour test reads the result.
    std::shared_ptr<ZQBaseNav> shownNav(const std::shared_ptr<UIViewController>& root) {
        auto nav = make<ZQBaseNav>();
        nav->initWithRootViewController(root);
        gameWindow->setRootViewController(nav);
        updateScreen();
        return nav;
    }
    static std::shared_ptr<UIViewController> plain() {
        auto page = make<UIViewController>();
        page->init();
        return page;
    }
};

TEST_F(ZQBaseNavTest, AWhiteBarWithBlackBarButtonTitles) {
    auto nav = shownNav(plain());
    EXPECT_TRUE(CGColorEqualToColor(nav->navigationBar()->barTintColor()->CGColor(), UIColor::whiteColor()->CGColor()));
    // State 0 is UIControlStateNormal, the state initView stored the attributes under.
    const Value attributes = UIBarButtonItem::appearance()->valueForPropertyState("titleTextAttributes", 0);
    auto colour = attributes[Value(NSForegroundColorAttributeName)].as<UIColor>();
    // Stops the test here if no colour was stored, since the next line dereferences it.
    ASSERT_TRUE(colour);
    EXPECT_TRUE(CGColorEqualToColor(colour->CGColor(), UIColor::blackColor()->CGColor()));
}

TEST_F(ZQBaseNavTest, OrientationIsTheTopControllersAnswer) {
    auto root = plain();
    auto nav = shownNav(root);
    // With one plain page on the stack, the expected values are that page's own.
    EXPECT_TRUE(nav->shouldAutorotate());
    EXPECT_EQ(nav->supportedInterfaceOrientations(), root->supportedInterfaceOrientations());
    auto page = make<PortraitPage>();
    page->init();
    nav->pushViewControllerAnimated(page, false);
    advance(1);
    EXPECT_FALSE(nav->shouldAutorotate());
    EXPECT_EQ(nav->supportedInterfaceOrientations(), UIInterfaceOrientationMaskPortrait);
    EXPECT_EQ(nav->preferredInterfaceOrientationForPresentation(), UIInterfaceOrientationPortrait);
}

TEST_F(ZQBaseNavTest, RecognisersBeginOnlyAboveTheRootAndOutsideTransitions) {
    auto nav = shownNav(plain());
    auto pan = make<UIPanGestureRecognizer>();
    // The method is called directly, so the result does not depend on which recognisers have this
    // controller as delegate.
    EXPECT_FALSE(nav->gestureRecognizerShouldBegin(*pan)) << "only the pay controller on the stack";
    // With two controllers the depth check passes, so only the transition flag can refuse.
    // Advancing the clock by 1 ends the push, and the same call then returns true.
    nav->pushViewControllerAnimated(plain(), true);
    EXPECT_FALSE(nav->gestureRecognizerShouldBegin(*pan)) << "during the push";
    advance(1);
    EXPECT_TRUE(nav->gestureRecognizerShouldBegin(*pan));
}

}  // namespace
