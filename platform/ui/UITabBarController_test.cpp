/*
 * Drives the tab controller inside a shown window, by taps on titles and by code, and compares
 * what comes out: the order of callbacks, the frames, the drawn pixels and the dismissal route.
 * The page and delegate doubles write into one shared log, so a single comparison covers the order
 * between them. Two subclasses stand for apps that override dismissal or content layout. Tests let
 * layout happen with updateScreen and let animations finish with advance before they check.
 */
#include "platform/ui/UITabBarController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/NSAttributedString.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

namespace {

using Log = std::vector<std::string>;

// The log pointer must be set before the page can appear, since the callbacks write through it
// without a check. The fixture's tab() does that.
class Tab : public UIViewController {
public:
    std::string name;
    Log* log = nullptr;
    void viewWillAppear(bool) override { log->push_back(name + ".willAppear"); }
    void viewDidAppear(bool) override { log->push_back(name + ".didAppear"); }
    void viewWillDisappear(bool) override { log->push_back(name + ".willDisappear"); }
    void viewDidDisappear(bool) override { log->push_back(name + ".didDisappear"); }
};

class Gate : public UITabBarControllerDelegate {
public:
    Log* log = nullptr;
    bool allow = true;
    bool tabBarControllerShouldSelectViewController(UITabBarController&,
                                                    const std::shared_ptr<UIViewController>& c) override {
        // Logged before the answer, so a refused tap leaves a "should" line with no "did" after
        // it.
        log->push_back("should " + c->title().str());
        return allow;
    }
    void tabBarControllerDidSelectViewController(UITabBarController&,
                                                 const std::shared_ptr<UIViewController>& c) override {
        log->push_back("did " + c->title().str());
    }
};

// Ignores dismissals unless something is presented over it or a logout allowed it.
class GuardedTabs : public UITabBarController {
public:
    bool isShouldDismiss = false;
    // Counts refused requests too, which lets a test tell a call that was turned down from one
    // that never arrived.
    int asked = 0;
    void dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion) override {
        ++asked;
        if (!presentedViewController() && !isShouldDismiss) return;
        UITabBarController::dismissViewControllerAnimatedCompletion(animated, std::move(completion));
    }
};

// Places the selected content in a column clear of 40-point side strips, as a
// tab bar controller on a notched landscape screen does.
class ColumnTabs : public UITabBarController {
public:
    static constexpr CGFloat kStrip = 40;
    void viewWillLayoutSubviews() override {
        // The base has to run first: it sets the full-width frame, and this override then replaces
        // x and width and keeps y and height. In a 400-point view the content ends up at x 40 and
        // 320 wide.
        UITabBarController::viewWillLayoutSubviews();
        if (auto v = selectedViewController() ? selectedViewController()->viewIfLoaded() : nullptr) {
            CGRect f = v->frame();
            v->setFrame(CGRectMake(kStrip, f.origin.y, view()->bounds().size.width - 2 * kStrip, f.size.height));
        }
    }
};

class UITabBarControllerTest : public UITest {
protected:
    Log events;
    // Name and title are the same string, so the title used for a tap, the delegate's lines and
    // the page's own lines all match in the log.
    std::shared_ptr<Tab> tab(const char* name) {
        auto t = make<Tab>();
        t->init();
        t->name = name;
        t->log = &events;
        t->setTitle(Value(name));
        return t;
    }
};

// The first child added is selected at once, because a selection is made whenever there is none.
// Later additions leave it alone, so the index is still 0 after three.
TEST_F(UITabBarControllerTest, AddedChildrenBecomeTabsAndTapsSwitchThroughTheDelegate) {
    auto tabs = make<UITabBarController>();
    tabs->init();
    auto mine = tab("我的"), welfare = tab("福利"), tasks = tab("任务");
    tabs->addChildViewController(mine);
    tabs->addChildViewController(welfare);
    tabs->addChildViewController(tasks);
    EXPECT_EQ(tabs->viewControllers().size(), 3u);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_EQ(welfare->tabBarController(), tabs);
    auto window = makeShownWindow();
    window->setRootViewController(tabs);
    updateScreen();
    EXPECT_EQ(mine->appearance(), UIViewController::Appearance::Appeared);
    EXPECT_EQ(welfare->appearance(), UIViewController::Appearance::Disappeared);

    auto gate = std::make_shared<Gate>();
    gate->log = &events;
    tabs->setDelegate(gate);
    // Showing the window has already logged the first page's appearance; clearing leaves just what
    // the tap causes.
    events.clear();
    ASSERT_TRUE(driver().tapTitle("福利"));
    EXPECT_EQ(events, (Log{"should 福利", "我的.willDisappear", "福利.willAppear", "我的.didDisappear",
                           "福利.didAppear", "did 福利"}));
    EXPECT_EQ(tabs->selectedViewController(), welfare);
    // The new view fills the content area and the old one is out of the hierarchy, though its
    // controller remains a child and a tab.
    EXPECT_EQ(welfare->view()->frame(), tabs->contentFrame());
    EXPECT_EQ(mine->view()->superview(), nullptr);

    gate->allow = false;
    events.clear();
    ASSERT_TRUE(driver().tapTitle("任务"));
    EXPECT_EQ(events, (Log{"should 任务"}));
    EXPECT_EQ(tabs->selectedIndex(), 1);

    // By code: nobody is asked.
    events.clear();
    tabs->setSelectedIndex(2);
    EXPECT_EQ(events, (Log{"福利.willDisappear", "任务.willAppear", "福利.didDisappear", "任务.didAppear"}));
    // With three tabs, index 7 is out of range and is ignored rather than clamped, so the third
    // tab stays selected.
    tabs->setSelectedIndex(7);
    EXPECT_EQ(tabs->selectedIndex(), 2);
}

TEST_F(UITabBarControllerTest, ItemsAndTheStandardAppearanceColourTheBar) {
    auto tabs = make<UITabBarController>();
    tabs->init();
    auto a = tab("A"), b = tab("B");
    auto item = make<UITabBarItem>();
    auto red = UIImage::imageWithColorSize(UIColor::redColor(), CGSizeMake(25, 25), 1);
    auto green = UIImage::imageWithColorSize(UIColor::greenColor(), CGSizeMake(25, 25), 1);
    // The original rendering mode keeps the images from being tinted, so the pixel checks below
    // can look for pure green when selected and pure red when not.
    item->initWithTitleImageSelectedImage(Value("首页"),
                                          red->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal),
                                          green->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal));
    // Given before the page has a tab controller, so no bar is rebuilt here; setViewControllers
    // picks the item up on the next line.
    a->setTabBarItem(item);
    tabs->setViewControllers({a, b});
    auto look = make<UITabBarAppearance>();
    look->configureWithOpaqueBackground();
    look->setBackgroundColor(UIColor::whiteColor());
    auto blue = UIColor::colorWithRedGreenBlueAlpha(0x49 / 255.0, 0x88 / 255.0, 0xFD / 255.0, 1);
    look->stackedLayoutAppearance()->selected()->setTitleTextAttributes(
        D({{Value(NSForegroundColorAttributeName), Value::object(blue)}}));
    look->setShadowImage(
        UIImage::imageWithColorSize(UIColor::colorWithWhiteAlpha(250 / 255.0, 1), CGSizeMake(1, 1), 1));
    tabs->tabBar()->setStandardAppearance(look);
    tabs->tabBar()->setScrollEdgeAppearance(look);
    auto window = makeShownWindow();
    window->setRootViewController(tabs);
    updateScreen();

    auto bar = tabs->tabBar();
    EXPECT_TRUE(bar->titleColorForItem(item.get())->isEqual(blue.get()));
    // The blue belongs to the selected state alone, and the second tab is not selected.
    EXPECT_FALSE(bar->titleColorForItem(b->tabBarItem().get())->isEqual(blue.get()));
    EXPECT_EQ(bar->titleViewForItem(item.get())->text().str(), "首页");
    EXPECT_EQ(CGRectGetMaxY(bar->frame()), window->bounds().size.height);

    auto c = renderViewToContext(*window, 2);
    // Converted to window coordinates because the whole window is rendered. The rectangle is used
    // again after the switch, which relies on the selection not moving the items.
    const CGRect itemFrame =
        bar->viewForItem(item.get())->convertRectToView(bar->viewForItem(item.get())->bounds(), window.get());
    EXPECT_TRUE(near(pixelAt(c, CGRectGetMidX(itemFrame), itemFrame.origin.y + 18), 0x00FF00FF));     // selected image
    EXPECT_TRUE(near(pixelAt(c, CGRectGetMaxX(itemFrame) + 4, itemFrame.origin.y + 2), 0xFFFFFFFF));  // background
    tabs->setSelectedIndex(1);
    updateScreen();
    c = renderViewToContext(*window, 2);
    EXPECT_TRUE(near(pixelAt(c, CGRectGetMidX(itemFrame), itemFrame.origin.y + 18), 0xFF0000FF));
}

TEST_F(UITabBarControllerTest, ADismissalAskedInsideATabReachesTheTabBarsOverride) {
    auto opener = make<UIViewController>();
    opener->init();
    auto window = makeShownWindow();
    window->setRootViewController(opener);
    auto tabs = make<GuardedTabs>();
    tabs->init();
    auto page = tab("客服");
    auto nav = make<UINavigationController>();
    nav->initWithRootViewController(page);
    tabs->addChildViewController(nav);
    tabs->setModalPresentationStyle(UIModalPresentationFullScreen);
    // The tab controller has to be presented over something, otherwise there would be nothing for
    // the dismissal to close.
    opener->presentViewControllerAnimatedCompletion(tabs, false, nullptr);
    advance(1);
    ASSERT_EQ(opener->presentedViewController(), tabs);

    // The tab's root page asks its navigation controller: it passes up to the tab bar, which refuses.
    bool done = false;
    // The callback holds a reference to a local variable, so time is advanced past the animation
    // while that variable still exists.
    page->navigationController()->dismissViewControllerAnimatedCompletion(true, [&] { done = true; });
    advance(1);
    EXPECT_EQ(tabs->asked, 1);
    EXPECT_FALSE(done);
    EXPECT_EQ(opener->presentedViewController(), tabs);

    // After a logout the same call closes the centre.
    tabs->isShouldDismiss = true;
    page->navigationController()->dismissViewControllerAnimatedCompletion(true, [&] { done = true; });
    advance(1);
    // The completion arriving shows that the override handed it on to the base together with the
    // request.
    EXPECT_TRUE(done);
    EXPECT_EQ(opener->presentedViewController(), nullptr);
}

TEST_F(UITabBarControllerTest, ANavigationTabShowsItsRootsItemUnlessGivenItsOwn) {
    auto tabs = make<UITabBarController>();
    tabs->init();
    auto root = tab("页");
    // This first call makes the root's item with the title "页" and then renames it. The navigation
    // controller must return that same object, not a copy, for the later title to show.
    root->tabBarItem()->setTitle(Value("我的"));
    auto nav = make<UINavigationController>();
    nav->initWithRootViewController(root);
    auto own = make<UINavigationController>();
    own->initWithRootViewController(tab("根"));
    auto item = make<UITabBarItem>();
    item->setTitle(Value("自己的"));
    // An item of its own is found before the root is looked at, so the root's title "根" does not
    // reach the bar.
    own->setTabBarItem(item);
    tabs->setViewControllers({nav, own});
    auto window = makeShownWindow();
    window->setRootViewController(tabs);
    updateScreen();
    EXPECT_EQ(nav->tabBarItem(), root->tabBarItem());
    ASSERT_EQ(tabs->tabBar()->items().size(), 2u);
    EXPECT_EQ(tabs->tabBar()->titleViewForItem(tabs->tabBar()->items()[0].get())->text().str(), "我的");
    EXPECT_EQ(tabs->tabBar()->titleViewForItem(tabs->tabBar()->items()[1].get())->text().str(), "自己的");
    ASSERT_TRUE(driver().tapTitle("自己的"));
    EXPECT_EQ(tabs->selectedViewController(), own);
}

TEST_F(UITabBarControllerTest, TappingTheSelectedNavigationTabPopsToItsRoot) {
    auto tabs = make<UITabBarController>();
    tabs->init();
    auto root = tab("根"), deeper = tab("深");
    auto nav = make<UINavigationController>();
    nav->initWithRootViewController(root);
    // The navigation controller has no item of its own, so this renames the root's item, and that
    // is the title the tap looks for.
    nav->tabBarItem()->setTitle(Value("导航"));
    tabs->setViewControllers({nav, tab("别的")});
    auto window = makeShownWindow();
    window->setRootViewController(tabs);
    updateScreen();
    nav->pushViewControllerAnimated(deeper, false);
    // The tab is already selected, so the tap takes the branch that pops the stack with animation;
    // the second that passes lets it finish.
    ASSERT_TRUE(driver().tapTitle("导航"));
    advance(1);
    EXPECT_EQ(nav->topViewController(), root);
}

// A pushed page that hides the bar gets the whole height, and the root the
// room above the bar again, each in the subclass's column: the controller's
// view lays out again after the content is framed for the bar.
TEST_F(UITabBarControllerTest, ASubclassPlacesTheContentAgainWhenAPushedPageHidesOrShowsTheBar) {
    auto tabs = make<ColumnTabs>();
    tabs->init();
    auto root = tab("根"), deeper = tab("深");
    deeper->setHidesBottomBarWhenPushed(true);
    auto nav = make<UINavigationController>();
    nav->initWithRootViewController(root);
    tabs->setViewControllers({nav, tab("别的")});
    auto window = makeShownWindow();
    window->setRootViewController(tabs);
    updateScreen();
    const CGRect bounds = tabs->view()->bounds();
    // Read while the bar is showing, as it is the height expected for the root both before the
    // push and after the pop.
    const CGFloat barTop = tabs->tabBar()->frame().origin.y;
    const CGFloat column = bounds.size.width - 2 * ColumnTabs::kStrip;
    // Guards the comparisons below: a bar top of 0 would mean the content had no room at all.
    ASSERT_GT(barTop, 0);
    EXPECT_EQ(NSStringFromCGRect(nav->view()->frame()),
              NSStringFromCGRect(CGRectMake(ColumnTabs::kStrip, 0, column, barTop)))
        << "the root, above the bar";

    nav->pushViewControllerAnimated(deeper, false);
    // The column comes from the subclass's layout pass, so the frames are compared after the
    // screen has been updated and not straight after the push.
    updateScreen();
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    EXPECT_EQ(NSStringFromCGRect(nav->view()->frame()),
              NSStringFromCGRect(CGRectMake(ColumnTabs::kStrip, 0, column, bounds.size.height)))
        << "the pushed page, the whole height";

    nav->popViewControllerAnimated(false);
    updateScreen();
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    EXPECT_EQ(NSStringFromCGRect(nav->view()->frame()),
              NSStringFromCGRect(CGRectMake(ColumnTabs::kStrip, 0, column, barTop)))
        << "the root again";
}

}  // namespace
