/*
 * Drives navigation controllers in a window and checks what their pages and delegate are told, and
 * in which order, when the stack changes by call, by tap or by edge swipe. Page and ShowLog append
 * to the fixture's one events list, so the calls made to several objects can be compared as a
 * single sequence. Many tests get a settled controller from shownNav, which clears that list last,
 * then change the stack and call advance so that animations can finish. Tests of the bar call
 * updateScreen before looking up its views, since a changed item shows at the next pass.
 */
#include "platform/ui/UINavigationController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/device/DeviceProfile.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/ui/UIAppearance.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

namespace {

using Log = std::vector<std::string>;

// A controller that writes its appearance and parent callbacks to a log as "name.event", such as
// "B.willAppear". The overrides do not call the base bodies, so the state that appearance()
// reports has to be kept elsewhere than in these callbacks.
class Page : public UIViewController {
public:
    std::string name;
    // Not owned, and may stay null: note() then drops the entry. The list has to outlive the page,
    // which holds for the fixture's events.
    Log* log = nullptr;
    void note(const std::string& what) {
        if (log) log->push_back(name + "." + what);
    }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void willMoveToParentViewController(const std::shared_ptr<UIViewController>& p) override {
        // A null parent means the page is leaving its container, and it gets a text of its own so
        // that an expected log tells a pop from a push.
        note(p ? "willMove" : "willMove(nil)");
    }
    void didMoveToParentViewController(const std::shared_ptr<UIViewController>& p) override {
        note(p ? "didMove" : "didMove(nil)");
    }
};

// Adds the delegate's calls to the same list the pages write to, which fixes their place among the
// appearance calls. Unlike Page it does not test log for null, so log must be set before the first
// call arrives.
class ShowLog : public UINavigationControllerDelegate {
public:
    Log* log = nullptr;
    void navigationControllerWillShowViewControllerAnimated(UINavigationController&,
                                                            const std::shared_ptr<UIViewController>& c, bool) override {
        // The cast is unchecked: while this delegate is set, the controllers shown must be Page
        // objects.
        log->push_back("willShow " + std::static_pointer_cast<Page>(c)->name);
    }
    void navigationControllerDidShowViewControllerAnimated(UINavigationController&,
                                                           const std::shared_ptr<UIViewController>& c, bool) override {
        log->push_back("didShow " + std::static_pointer_cast<Page>(c)->name);
    }
};

// A navigation controller subclass that is its own recogniser delegate, as
// the SDK's do: without an override it answers nothing (the base bodies).
class SelfDelegatingNav : public UINavigationController, public UIGestureRecognizerDelegate {};

// Lets the swipe begin only with something to pop and no transition running. With one controller
// on the stack, size() > 1 is false and the key is not even read.
class RefusingNav : public SelfDelegatingNav {
public:
    bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override {
        return viewControllers().size() > 1 && !valueForKey("_isTransitioning").boolValue();
    }
};

// Receives a bar button's action, counting the calls and keeping the last sender. Its method is
// reached by the name "tapped:", which the registration at the end of the file ties to it.
class Target : public NSObject {
    RT_CLASS(Target, NSObject)
public:
    int taps = 0;
    Value sender;
    void tapped(const Value& s) {
        ++taps;
        sender = s;
    }
};

class UINavigationControllerTest : public UITest {
protected:
    Log events;
    // The log is attached after init(), so nothing that happens during init() is recorded. Without
    // a title argument setTitle is not called at all, which is how a page with no title is made
    // for the "Back" case.
    std::shared_ptr<Page> page(const char* name, const char* title = nullptr) {
        auto p = make<Page>();
        p->init();
        p->name = name;
        p->log = &events;
        if (title) p->setTitle(Value(title));
        return p;
    }
    // Shows a controller of class Nav with the given root and returns it settled. A second call in
    // the same test replaces window_, so loops over cases get a fresh window and controller each
    // time.
    template <class Nav = UINavigationController>
    std::shared_ptr<Nav> shownNav(const std::shared_ptr<UIViewController>& root) {
        auto nav = make<Nav>();
        nav->initWithRootViewController(root);
        window_ = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
        window_->setRootViewController(nav);
        window_->makeKeyAndVisible();
        updateScreen();
        // Drops the root's own parent and appearance calls, so that a test's expected log starts
        // with its first change.
        events.clear();
        return nav;
    }
    void TearDown() override {
        // Appearance settings are process-wide and would carry over into later tests. The window
        // is then let go before the base class tears down, while events, which the pages write to,
        // still exists.
        UIAppearance::resetForTesting();
        window_.reset();
        UITest::TearDown();
    }
    std::shared_ptr<UIWindow> window_;
};

TEST_F(UINavigationControllerTest, PushAndPopRunTheAppearanceCallsInPlatformOrder) {
    auto a = page("A", "First");
    auto nav = shownNav(a);
    EXPECT_EQ(nav->topViewController(), a);
    EXPECT_EQ(a->navigationController(), nav);
    EXPECT_EQ(a->appearance(), UIViewController::Appearance::Appeared);

    struct Case {
        bool animated;
    };
    // Both rounds use the same controller. The pop at the end of a round brings the stack back to
    // A alone, so the second starts from the same state, with a new B.
    for (Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.animated ? "animated" : "not animated");
        events.clear();
        auto b = page("B", "Second");
        nav->pushViewControllerAnimated(b, c.animated);
        // The stack answers the new state inside the call.
        EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{a, b}));
        EXPECT_EQ(nav->topViewController(), b);
        // The flag is read by key, as RefusingNav does. Right after the call it equals the
        // animated argument: an animated push is still running, one without animation has already
        // ended.
        EXPECT_EQ(nav->valueForKey("_isTransitioning").boolValue(), c.animated);
        advance(1);
        // One expected log serves both rounds: animation changes when the calls come, not their
        // order. The page that leaves is told before the one that arrives, and didMove closes the
        // sequence.
        EXPECT_EQ(events,
                  (Log{"B.willMove", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear", "B.didMove"}));
        EXPECT_FALSE(nav->isTransitioning());
        EXPECT_EQ(b->view()->superview(), nav->view());
        // The covered page stays on the stack, but its view is taken out of the hierarchy once the
        // push is over.
        EXPECT_EQ(a->view()->superview(), nullptr);
        EXPECT_EQ(b->view()->frame(), nav->contentFrame());

        events.clear();
        EXPECT_EQ(nav->popViewControllerAnimated(c.animated), b);
        EXPECT_EQ(nav->topViewController(), a);
        // Read before time advances, so the popped page must hear willMove(nil) inside the pop
        // call itself. The full order is compared after advance.
        EXPECT_EQ(events.front(), "B.willMove(nil)");
        advance(1);
        EXPECT_EQ(events, (Log{"B.willMove(nil)", "B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear",
                               "B.didMove(nil)"}));
        EXPECT_EQ(b->parentViewController(), nullptr);
        EXPECT_EQ(b->view()->superview(), nullptr);
    }
    // Nothing to pop at the root.
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);
}

TEST_F(UINavigationControllerTest, AChangeDuringATransitionFinishesTheRunningOneFirst) {
    auto a = page("A");
    auto nav = shownNav(a);
    auto b = page("B"), c = page("C");
    nav->pushViewControllerAnimated(b, true);
    // No time passes between the two pushes, so the first is still animating when the second
    // arrives.
    nav->pushViewControllerAnimated(c, true);
    // The first six entries are B's whole push, including didDisappear and didMove. They must come
    // out before C.willMove, so the second call completes the first transition before it starts
    // its own, whose last three calls are still to come.
    EXPECT_EQ(events, (Log{"B.willMove", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear",
                           "B.didMove", "C.willMove", "B.willDisappear", "C.willAppear"}));
    advance(1);
    EXPECT_EQ(events.back(), "C.didMove");
    EXPECT_EQ(a->appearance(), UIViewController::Appearance::Disappeared);
    EXPECT_EQ(b->appearance(), UIViewController::Appearance::Disappeared);
    EXPECT_EQ(c->appearance(), UIViewController::Appearance::Appeared);
    // The late completion of the first animation changes nothing.
    EXPECT_EQ(nav->view()->subviews().size(), 2u);  // the bar and C's view
}

TEST_F(UINavigationControllerTest, PopToAndSetViewControllersReportWhatLeft) {
    auto a = page("A"), b = page("B"), c = page("C"), d = page("D");
    auto nav = shownNav(a);
    nav->pushViewControllerAnimated(b, false);
    nav->pushViewControllerAnimated(c, false);
    // A target that is not on the stack gives an empty result and changes nothing: the pop to the
    // root below still finds B and C.
    EXPECT_EQ(nav->popToViewControllerAnimated(d, true).size(), 0u);  // not on the stack
    auto popped = nav->popToRootViewControllerAnimated(true);
    // Removed controllers are reported from the bottom of the stack up, so B comes before C
    // although C was on top.
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<UIViewController>>{b, c}));
    advance(1);
    EXPECT_EQ(b->parentViewController(), nullptr);
    EXPECT_EQ(c->parentViewController(), nullptr);
    EXPECT_EQ(a->appearance(), UIViewController::Appearance::Appeared);
    EXPECT_EQ(c->appearance(), UIViewController::Appearance::Disappeared);
    EXPECT_EQ(b->appearance(), UIViewController::Appearance::Disappeared);  // never shown again: no calls

    events.clear();
    // The last element becomes the top, so B is shown and D lies below it. B can be used again
    // because the pop above cleared its parent.
    nav->setViewControllersAnimated({d, b}, false);
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{d, b}));
    EXPECT_EQ(a->parentViewController(), nullptr);
    EXPECT_EQ(d->parentViewController(), nav);
    EXPECT_EQ(b->appearance(), UIViewController::Appearance::Appeared);
    EXPECT_EQ(a->appearance(), UIViewController::Appearance::Disappeared);
    // D joined the stack underneath B and was never on screen, so it counts as disappeared without
    // having appeared.
    EXPECT_EQ(d->appearance(), UIViewController::Appearance::Disappeared);

    // A controller already on a stack is refused.
    nav->pushViewControllerAnimated(b, false);
    // The refusal shows in two ways: the stack keeps its two controllers, and a message reaches
    // log(), which is separate from the events list.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(log().contains("already on a stack"));
}

TEST_F(UINavigationControllerTest, TheDelegateHearsWillShowBeforeTheMoveAndDidShowAfter) {
    auto a = page("A");
    auto nav = shownNav(a);
    auto delegate = std::make_shared<ShowLog>();
    delegate->log = &events;
    nav->setDelegate(delegate);
    nav->pushViewControllerAnimated(page("B"), true);
    // This is the state inside the animated push: willShow falls between B.willMove and the first
    // appearance call. A.didDisappear, B.didAppear and didShow have to wait for the animation to
    // end.
    EXPECT_EQ(events, (Log{"B.willMove", "willShow B", "A.willDisappear", "B.willAppear"}));
    advance(1);
    EXPECT_EQ(events.back(), "didShow B");
}

TEST_F(UINavigationControllerTest, TheBarShowsTitleBackButtonAndItems) {
    auto a = page("A", "首页");
    auto nav = shownNav(a);
    auto bar = nav->navigationBar();
    EXPECT_EQ(bar->superview(), nav->view());
    EXPECT_EQ(bar->frame().size.height, 44);
    EXPECT_EQ(bar->backButtonView(), nullptr);  // nothing to go back to
    ASSERT_NE(driver().findTitle("首页"), nullptr);

    auto b = page("B", "详情");
    auto target = make<Target>();
    auto right = make<UIBarButtonItem>();
    // The action is given by name, so "tapped:" here must match the name Target is registered
    // under.
    right->initWithTitleStyleTargetAction(Value("刷新"), UIBarButtonItemStylePlain, target, "tapped:");
    b->navigationItem()->setRightBarButtonItem(right);
    nav->pushViewControllerAnimated(b, false);
    updateScreen();
    ASSERT_NE(bar->backButtonView(), nullptr);
    EXPECT_EQ(bar->backButtonView()->currentTitle().str(), "首页");  // the previous title
    ASSERT_TRUE(driver().tapTitle("刷新"));
    EXPECT_EQ(target->taps, 1);
    // The sender is the bar button item, not the button view that took the tap.
    EXPECT_EQ(target->sender.as<UIBarButtonItem>(), right);
    // The right item sits at the right edge; the title in the middle.
    auto rightView = bar->viewForItem(right.get());
    ASSERT_NE(rightView, nullptr);
    // The item's right edge lies 8 points inside the bar: on a bar 390 wide it is expected at 382.
    // The title is measured against the middle of the whole bar, not of the space left between the
    // items.
    EXPECT_NEAR(CGRectGetMaxX(rightView->frame()), bar->bounds().size.width - 8, 0.5);
    EXPECT_NEAR(CGRectGetMidX(bar->titleContentView()->frame()), bar->bounds().size.width / 2, 1);

    // A changed title shows at the next pass.
    b->setTitle(Value("新标题"));
    updateScreen();
    EXPECT_NE(driver().findTitle("新标题"), nullptr);

    // The back button pops.
    ASSERT_TRUE(driver().tapTitle("首页"));
    advance(1);
    EXPECT_EQ(nav->topViewController(), a);
}

TEST_F(UINavigationControllerTest, TheBackButtonTitleAndVisibilityFollowTheItems) {
    // One row per rule for the back button. previousTitle and backItemTitle belong to the page
    // below, A; hidesBack, leftItem and supplement belong to the pushed page, B; shown is the text
    // expected on the button.
    struct Case {
        const char* name;
        const char* previousTitle;
        const char* backItemTitle;
        bool hidesBack;
        bool leftItem;
        bool supplement;
        const char* shown;  // null: no back button
    };
    // Read as an order of choice: the back item's title wins over the page's title, and "Back"
    // stands in when neither is set. hidesBack removes the button, and so does a left item unless
    // supplement is true.
    const Case cases[] = {
        {"previous title", "列表", nullptr, false, false, false, "列表"},
        {"back item wins", "列表", "返回", false, false, false, "返回"},
        {"no title", nullptr, nullptr, false, false, false, "Back"},
        {"hidden", "列表", nullptr, true, false, false, nullptr},
        {"left item replaces it", "列表", nullptr, false, true, false, nullptr},
        {"left item beside it", "列表", nullptr, false, true, true, "列表"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = page("A", c.previousTitle);
        if (c.backItemTitle) {
            auto back = make<UIBarButtonItem>();
            back->initWithTitleStyleTargetAction(Value(c.backItemTitle), UIBarButtonItemStylePlain, nullptr, "");
            // Set on A, not on B: the back button seen on a page is described by the item of the
            // page it leads to.
            a->navigationItem()->setBackBarButtonItem(back);
        }
        auto nav = shownNav(a);
        auto b = page("B", "B");
        b->navigationItem()->setHidesBackButton(c.hidesBack);
        if (c.leftItem) {
            auto left = make<UIBarButtonItem>();
            left->initWithTitleStyleTargetAction(Value("关闭"), UIBarButtonItemStylePlain, nullptr, "");
            // Disabled so that the check below can tell whether the item's state is carried over
            // to the button made for it.
            left->setEnabled(false);
            b->navigationItem()->setLeftBarButtonItem(left);
            b->navigationItem()->setLeftItemsSupplementBackButton(c.supplement);
        }
        nav->pushViewControllerAnimated(b, false);
        updateScreen();
        auto back = nav->navigationBar()->backButtonView();
        if (!c.shown) {
            EXPECT_EQ(back, nullptr);
        } else {
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->currentTitle().str(), c.shown);
        }
        if (c.leftItem) {
            auto left = std::dynamic_pointer_cast<UIButton>(
                nav->navigationBar()->viewForItem(b->navigationItem()->leftBarButtonItem().get()));
            ASSERT_NE(left, nullptr);
            EXPECT_FALSE(left->isEnabled());
            // With a left item, back is non-null only in the supplement row. There the item has to
            // start to the right of the back button's right edge instead of covering it.
            if (back) {
                EXPECT_GT(left->frame().origin.x, CGRectGetMaxX(back->frame()));
            }
        }
    }
}

TEST_F(UINavigationControllerTest, ACustomLeftItemReplacesTheBackButtonAndCallersSubviewsStay) {
    auto a = page("A", "A");
    auto nav = shownNav(a);
    auto b = page("B", "B");
    auto custom = UIButton::buttonWithType(UIButtonTypeCustom);
    custom->setFrame(CGRectMake(0, 0, 25, 25));
    int backs = 0;
    // The action captures nav and backs by reference. That holds because the tap comes from this
    // test's own body, while both locals are alive.
    custom->addActionForControlEvents(
        [&](UIControl&, UIEvent*) {
            ++backs;
            nav->popViewControllerAnimated(true);
        },
        UIControlEventTouchUpInside);
    auto left = make<UIBarButtonItem>();
    left->initWithCustomView(custom);
    b->navigationItem()->setLeftBarButtonItem(left);
    // A caller's own picture on the bar, found later by its tag.
    auto picture = makeView<UIView>(CGRectMake(100, 0, 40, 44));
    picture->setTag(10001);
    nav->navigationBar()->addSubview(picture);
    nav->pushViewControllerAnimated(b, false);
    updateScreen();
    EXPECT_EQ(nav->navigationBar()->backButtonView(), nullptr);
    // The custom view itself becomes a child of the bar, without a button around it, and keeps the
    // 25 by 25 size it came with.
    EXPECT_EQ(custom->superview(), nav->navigationBar());
    EXPECT_EQ(custom->frame().size, CGSizeMake(25, 25));
    EXPECT_EQ(nav->navigationBar()->viewWithTag(10001), picture);
    ASSERT_TRUE(driver().tap(custom));
    EXPECT_EQ(backs, 1);
    advance(1);
    EXPECT_EQ(nav->topViewController(), a);
    EXPECT_EQ(nav->navigationBar()->viewWithTag(10001), picture);
}

// On a landscape phone with a notch the bar spans the screen, its items keep
// out of the side strips; without insets they keep the bar's own margin.
// Either phone hides the status bar in landscape: the bar is at the top.
TEST_F(UINavigationControllerTest, BarItemsKeepOutOfTheSideStripsInLandscape) {
    struct Case {
        const char* name;
        Value insets;
        // Expected window positions of the left view's left edge and the right view's right edge.
        // Without insets they are the 8 point margin and 844 - 8 = 836. With the notch's 47 on
        // both sides they are 47 + 8 = 55 and 844 - 55 = 789.
        CGFloat left, right;
    } cases[] = {
        {"no insets", Value::dictionary({{"top", 20.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}}), 8, 836},
        {"notch", Value::dictionary({{"top", 47.0}, {"left", 0.0}, {"bottom", 34.0}, {"right", 0.0}}), 55, 789},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The profile describes the phone upright, 390 by 844, with the notch as a top inset. The
        // values must be set and reloaded before the orientation changes, and all of that before
        // shownNav, which sizes its window from the screen's bounds.
        DeviceProfile::shared()->setValue("screenWidth", Value(390.0));
        DeviceProfile::shared()->setValue("screenHeight", Value(844.0));
        DeviceProfile::shared()->setValue("safeAreaInsets", c.insets);
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        UIScreen::mainScreen()->setInterfaceOrientation(UIInterfaceOrientationLandscapeRight);
        auto a = page("A", "A");
        auto left = make<UIBarButtonItem>(), right = make<UIBarButtonItem>();
        auto leftView = makeView<UIView>(CGRectMake(0, 0, 30, 30)),
             rightView = makeView<UIView>(CGRectMake(0, 0, 30, 30));
        left->initWithCustomView(leftView);
        right->initWithCustomView(rightView);
        a->navigationItem()->setLeftBarButtonItem(left);
        a->navigationItem()->setRightBarButtonItem(right);
        auto nav = shownNav(a);
        updateScreen();
        // With a null view the conversion gives window coordinates, so the bar and its items are
        // compared in one space whatever their parents are.
        const CGRect bar = nav->navigationBar()->convertRectToView(nav->navigationBar()->bounds(), nullptr);
        EXPECT_EQ(bar.origin.x, 0);
        EXPECT_EQ(bar.origin.y, 0);
        EXPECT_EQ(bar.size.width, 844);
        EXPECT_EQ(UIApplication::sharedApplication()->statusBarFrame(), CGRectZero);
        EXPECT_EQ(UIScreen::mainScreen()->safeAreaInsets().top, 0);
        EXPECT_EQ(leftView->convertRectToView(leftView->bounds(), nullptr).origin.x, c.left);
        EXPECT_EQ(CGRectGetMaxX(rightView->convertRectToView(rightView->bounds(), nullptr)), c.right);
    }
}

TEST_F(UINavigationControllerTest, BarLookFollowsTintAttributesImagesAndTheAppearanceProxy) {
    // Every bar button's normal title black, process-wide, set before the bar shows.
    UIBarButtonItem::appearance()->setValueForPropertyState(
        D({{NSForegroundColorAttributeName, Value::object(UIColor::blackColor())}}), "titleTextAttributes", 0);
    auto a = page("A", "Title");
    // Built by hand because shownNav would show the bar at once, while here the colours and images
    // are to be in place before the first pass.
    auto nav = make<UINavigationController>();
    nav->initWithRootViewController(a);
    auto bar = nav->navigationBar();
    bar->setBarTintColor(UIColor::whiteColor());
    bar->setTitleTextAttributes(D({{NSForegroundColorAttributeName, Value::object(UIColor::redColor())}}));
    bar->setShadowImage(
        UIImage::imageWithColorSize(UIColor::colorWithRedGreenBlueAlpha(0, 0, 1, 1), CGSizeMake(1, 1), 1));
    auto item = make<UIBarButtonItem>();
    item->initWithTitleStyleTargetAction(Value("Go"), UIBarButtonItemStylePlain, nullptr, "");
    a->navigationItem()->setRightBarButtonItem(item);
    window_ = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
    window_->setRootViewController(nav);
    window_->makeKeyAndVisible();
    updateScreen();

    auto title = std::dynamic_pointer_cast<UILabel>(bar->titleContentView());
    ASSERT_NE(title, nullptr);
    // The title takes red from the bar's own attributes, while the button below takes black from
    // the appearance proxy: neither setting may leak into the other.
    EXPECT_TRUE(title->textColor()->isEqual(UIColor::redColor().get()));
    auto button = std::dynamic_pointer_cast<UIButton>(bar->viewForItem(item.get()));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->currentTitleColor()->isEqual(UIColor::blackColor().get()));
    // The shadow starts at 44, the bar's height, so it hangs just below the bar and takes its one
    // point of height from the image.
    EXPECT_EQ(bar->shadowView()->frame(), CGRectMake(0, 44, bar->bounds().size.width, 1));

    auto c = renderViewToContext(*window_, 2);
    const CGRect f = bar->convertRectToView(bar->bounds(), window_.get());
    EXPECT_TRUE(near(pixelAt(c, 3, f.origin.y + 3), 0xFFFFFFFF));          // white bar
    // Half a point past the bar's bottom edge is the middle of the one point line. Colours are
    // written red, green, blue, alpha, so opaque blue is 0x0000FFFF.
    EXPECT_TRUE(near(pixelAt(c, 3, CGRectGetMaxY(f) + 0.5), 0x0000FFFF));  // the blue shadow line below it
}

TEST_F(UINavigationControllerTest, AnEdgeSwipePopsWhenFarEnoughAndPutsBackWhenNot) {
    auto a = page("A", "A");
    auto nav = shownNav(a);
    auto b = page("B", "B");
    nav->pushViewControllerAnimated(b, false);
    events.clear();
    const CGFloat w = nav->view()->bounds().size.width;

    // A short swipe: everything goes back, with the reverse appearance calls.
    ASSERT_TRUE(driver().dragAt({{4, 300}, {30, 300}, {60, 300}, {90, 300}}, 0.3));
    advance(1);
    // The first two calls come from the swipe starting, the next two turn them round when it is
    // given up. B never left the stack, so no willMove or didMove appears.
    EXPECT_EQ(events, (Log{"B.willDisappear", "A.willAppear", "B.willAppear", "A.willDisappear", "B.didAppear",
                           "A.didDisappear"}));
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->view()->frame(), nav->contentFrame());
    EXPECT_EQ(a->view()->superview(), nullptr);

    // Past half the width: it pops.
    events.clear();
    // On a view 390 wide this ends at 273, past the half at 195.
    ASSERT_TRUE(driver().dragAt({{4, 300}, {60, 300}, {w * 0.4, 300}, {w * 0.7, 300}}, 0.3));
    advance(1);
    // In a plain pop willMove(nil) comes first. Here it follows the first two calls, because
    // whether B leaves is settled only when the swipe ends.
    EXPECT_EQ(events, (Log{"B.willDisappear", "A.willAppear", "B.willMove(nil)", "B.didDisappear", "A.didAppear",
                           "B.didMove(nil)"}));
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{a}));

    // At the root the default guard refuses; a swipe away from the edge never starts.
    events.clear();
    ASSERT_TRUE(driver().dragAt({{4, 300}, {60, 300}, {w * 0.8, 300}}, 0.3));
    advance(1);
    EXPECT_TRUE(events.empty());
}

TEST_F(UINavigationControllerTest, ARecogniserDelegateDecidesWhetherTheSwipeStarts) {
    auto a = page("A");
    auto nav = shownNav<RefusingNav>(a);
    // The controller acts as its own recogniser's delegate, so its gestureRecognizerShouldBegin
    // replaces the default guard.
    nav->interactivePopGestureRecognizer()->setDelegate(std::static_pointer_cast<UIGestureRecognizerDelegate>(nav));
    const CGFloat w = nav->view()->bounds().size.width;
    auto b = page("B");
    nav->pushViewControllerAnimated(b, true);
    // During the push the delegate reads "_isTransitioning" and refuses.
    ASSERT_TRUE(driver().dragAt({{4, 300}, {60, 300}, {w * 0.8, 300}}, 0.2));
    advance(1);
    EXPECT_EQ(nav->topViewController(), b);
    // The same drag as before, now that advance has ended the push: two controllers and no
    // transition, so the delegate agrees and B is popped.
    ASSERT_TRUE(driver().dragAt({{4, 300}, {60, 300}, {w * 0.8, 300}}, 0.2));
    advance(1);
    EXPECT_EQ(nav->topViewController(), a);

    // A delegate that answers nothing lets the swipe start even at the root;
    // nothing is popped there.
    auto other = shownNav<SelfDelegatingNav>(page("R"));
    other->interactivePopGestureRecognizer()->setDelegate(std::static_pointer_cast<UIGestureRecognizerDelegate>(other));
    ASSERT_TRUE(driver().dragAt({{4, 300}, {60, 300}, {w * 0.8, 300}}, 0.2));
    advance(1);
    EXPECT_EQ(other->viewControllers().size(), 1u);
}

TEST_F(UINavigationControllerTest, HidingTheBarLetsTheContentFillTheView) {
    auto a = page("A");
    auto nav = shownNav(a);
    nav->navigationBar()->setTranslucent(false);
    updateScreen();
    // Under an opaque bar the content starts at the bar's bottom edge.
    EXPECT_EQ(a->view()->frame().origin.y, CGRectGetMaxY(nav->navigationBar()->frame()));
    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(nav->navigationBar()->hidden());
    // No updateScreen comes between, so hiding the bar must resize the content inside the call.
    EXPECT_EQ(a->view()->frame(), nav->view()->bounds());
}

TEST_F(UINavigationControllerTest, APushedControllerThatHidesTheBottomBarHidesTheTabBar) {
    auto a = page("A"), other = page("Other");
    auto nav = make<UINavigationController>();
    nav->initWithRootViewController(a);
    auto tabs = make<UITabBarController>();
    tabs->init();
    tabs->setViewControllers({nav, other});
    window_ = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
    window_->setRootViewController(tabs);
    window_->makeKeyAndVisible();
    updateScreen();
    EXPECT_EQ(nav->tabBarController(), tabs);
    // A has no tab bar controller as its direct parent; it finds one through the navigation
    // controller that holds it.
    EXPECT_EQ(a->tabBarController(), tabs);
    EXPECT_FALSE(tabs->tabBar()->hidden());
    auto b = page("B");
    // Has to be set before the push, which is when the tab bar is hidden.
    b->setHidesBottomBarWhenPushed(true);
    nav->pushViewControllerAnimated(b, false);
    EXPECT_TRUE(tabs->tabBar()->hidden());
    // With the tab bar gone the navigation view takes the whole height. After the pop it must end
    // above the bottom again, leaving room for the bar.
    EXPECT_EQ(nav->view()->frame(), tabs->view()->bounds());
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(tabs->tabBar()->hidden());
    EXPECT_LT(CGRectGetMaxY(nav->view()->frame()), tabs->view()->bounds().size.height);
}

TEST_F(UINavigationControllerTest, PresentingFromAPushedPageDrivesItThroughTheNavigationController) {
    auto a = page("A");
    auto nav = shownNav(a);
    auto b = page("B");
    nav->pushViewControllerAnimated(b, false);
    struct Case {
        const char* name;
        UIModalPresentationStyle style;
        Log presented;
        Log dismissed;
    };
    // A full screen presentation takes the pages below out of the window, so B disappears and
    // later appears again. Over full screen leaves them in place, so B hears nothing and C's calls
    // stand alone.
    const Case cases[] = {
        {"full screen",
         UIModalPresentationFullScreen,
         {"B.willDisappear", "C.willAppear", "C.didAppear", "B.didDisappear", "presented"},
         {"C.willDisappear", "B.willAppear", "B.didAppear", "C.didDisappear", "dismissed"}},
        {"over full screen",
         UIModalPresentationOverFullScreen,
         {"C.willAppear", "C.didAppear", "presented"},
         {"C.willDisappear", "C.didDisappear", "dismissed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto presented = page("C");
        presented->setModalPresentationStyle(c.style);
        events.clear();
        // The completion writes to the same list, which proves that it runs after the last
        // appearance call.
        b->presentViewControllerAnimatedCompletion(presented, true, [&] { events.push_back("presented"); });
        advance(1);
        EXPECT_EQ(events, c.presented);
        EXPECT_EQ(nav->presentedViewController(), presented);
        EXPECT_EQ(b->presentedViewController(), presented);  // through its parent
        EXPECT_EQ(nav->view()->window() != nullptr, c.style == UIModalPresentationOverFullScreen);
        events.clear();
        presented->dismissViewControllerAnimatedCompletion(true, [&] { events.push_back("dismissed"); });
        advance(1);
        EXPECT_EQ(events, c.dismissed);
        EXPECT_EQ(nav->view()->window(), window_);
        // The next case presents from the same B, so each round has to leave it appeared.
        EXPECT_EQ(b->appearance(), UIViewController::Appearance::Appeared);
    }
}

TEST_F(UINavigationControllerTest, MadeByNameWithoutInitItStillHasItsBarAndStack) {
    // As a nib makes it: the factory, no init.
    auto nav = std::dynamic_pointer_cast<UINavigationController>(
        NSClassFromString("UINavigationController")->createInstance());
    ASSERT_NE(nav, nullptr);
    auto a = page("A", "A");
    // On an empty stack the push supplies the root. It happens before there is a window, so the
    // stack must work without being shown.
    nav->pushViewControllerAnimated(a, false);
    ASSERT_NE(nav->navigationBar(), nullptr);
    ASSERT_NE(nav->interactivePopGestureRecognizer(), nullptr);
    window_ = makeShownWindow();
    window_->setRootViewController(nav);
    updateScreen();
    EXPECT_EQ(a->view()->superview(), nav->view());
    EXPECT_NE(driver().findTitle("A"), nullptr);
    auto tabs =
        std::dynamic_pointer_cast<UITabBarController>(NSClassFromString("UITabBarController")->createInstance());
    ASSERT_NE(tabs, nullptr);
    EXPECT_NE(tabs->tabBar(), nullptr);
}

// Marks every pushed controller after the first, as the SDK's controller does.
class MarkingNav : public UINavigationController {
public:
    int pushes = 0;
    // Ignores the animated argument and passes true to the base, so a push asked for without
    // animation is still in transition when it returns.
    void pushViewControllerAnimated(const std::shared_ptr<UIViewController>& c, bool) override {
        ++pushes;
        // The root also comes through here, on an empty stack, and stays unmarked. The mark must
        // be set before the base call, which acts on it.
        if (!viewControllers().empty()) c->setHidesBottomBarWhenPushed(true);
        UINavigationController::pushViewControllerAnimated(c, true);
    }
};

TEST_F(UINavigationControllerTest, TheRootArrivesThroughPushAndANavigationViewCanSlideInByHand) {
    auto a = page("A", "收银台");
    auto nav = make<MarkingNav>();
    nav->initWithRootViewController(a);
    // Shows that initWithRootViewController goes through the virtual push, so a subclass override
    // sees the root as well.
    EXPECT_EQ(nav->pushes, 1);
    EXPECT_FALSE(a->hidesBottomBarWhenPushed());
    nav->navigationBar()->setBackgroundImageForBarMetrics(
        UIImage::imageWithColorSize(UIColor::colorWithWhiteAlpha(1, 0.96), CGSizeMake(1, 1), 1), UIBarMetricsDefault);
    // Put straight on the key window below the screen and slid up.
    window_ = makeShownWindow();
    const CGRect screen = window_->bounds();
    nav->view()->setFrame(CGRectOffset(screen, 0, screen.size.height));
    // The controller is not the window's root here: adding its view to a shown window is enough to
    // make A appear.
    window_->addSubview(nav->view());
    // Nothing cleared the list beforehand, so it also holds the parent calls from
    // initWithRootViewController, ahead of the appearance calls caused by addSubview.
    EXPECT_EQ(events, (Log{"A.willMove", "A.didMove", "A.willAppear", "A.didAppear"}));
    UIView::animateWithDurationAnimationsCompletion(
        0.2, [&] { nav->view()->setFrame(screen); }, nullptr);
    advance(1);
    events.clear();
    auto b = page("B");
    nav->pushViewControllerAnimated(b, false);
    EXPECT_TRUE(b->hidesBottomBarWhenPushed());
    EXPECT_TRUE(nav->isTransitioning());  // always animated
    advance(1);
    EXPECT_EQ(events,
              (Log{"B.willMove", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear", "B.didMove"}));
    auto c = renderViewToContext(*window_, 2);
    const CGRect f = nav->navigationBar()->convertRectToView(nav->navigationBar()->bounds(), window_.get());
    // The background image is 0.96 opaque, so a little of what lies behind shows through; the
    // check allows a difference of 6 from pure white.
    EXPECT_TRUE(near(pixelAt(c, 2, f.origin.y + 2), 0xFFFFFFFF, 6));
}

}  // namespace

// Ties the name "tapped:" to the method; the bar button in the title and items test gives its
// action by that name.
RT_REGISTER(Target, RT_OP("tapped:", &Target::tapped));
