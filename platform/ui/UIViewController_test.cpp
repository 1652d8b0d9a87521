/*
 * Checks the order of controller lifecycle calls by having each controller write "name.event" into
 * one shared log and comparing the whole sequence. A fixture makes named controllers and puts a
 * root in a shown window; each test then moves windows, presents, dismisses or nests controllers,
 * and reads both the log and the resulting view tree. Transitions finish on the main run loop, so
 * the "will" half is checked straight after a call and the "did" half only after the loop has been
 * advanced. Clearing the log between steps keeps set-up events out of the next comparison.
 */
#include "platform/ui/UIViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/Testing.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UITestSupport.h"

namespace UIViewController_test {

namespace {

using Log = std::vector<std::string>;

// Records its lifecycle as "name.event".
class Recorder : public UIViewController {
public:
    std::string name;
    // Not owned. While it is null nothing is recorded, so a recorder can be used before a log is
    // attached.
    Log* log = nullptr;
    void note(const std::string& what) {
        if (log) log->push_back(name + "." + what);
    }
    void loadView() override {
        // Noted before the base call, so the entry stands ahead of anything that loading the view
        // sets off. The base call is needed because it makes the view.
        note("loadView");
        UIViewController::loadView();
    }
    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool) override { note("viewWillAppear"); }
    void viewDidAppear(bool) override { note("viewDidAppear"); }
    void viewWillDisappear(bool) override { note("viewWillDisappear"); }
    void viewDidDisappear(bool) override { note("viewDidDisappear"); }
    void willMoveToParentViewController(const std::shared_ptr<UIViewController>& p) override {
        // A null parent means the child is leaving its container. It gets its own text so that
        // joining and leaving can be told apart in the log.
        note(p ? "willMoveToParent" : "willMoveToParent(nil)");
    }
    void didMoveToParentViewController(const std::shared_ptr<UIViewController>& p) override {
        note(p ? "didMoveToParent" : "didMoveToParent(nil)");
    }
};

// Ignores dismissals unless allowed (as a tab bar that only closes on logout).
class GuardedRecorder : public Recorder {
public:
    bool allowDismiss = false;
    // Counts every call that reaches this controller, refused ones included, which shows that a
    // child's call was passed up to the override.
    int asked = 0;
    void dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion) override {
        ++asked;
        // The refusal covers only a dismissal of this controller itself. When something is
        // presented, the call goes on to the base even with allowDismiss false. A refused call
        // returns without running or keeping the completion.
        if (!presentedViewController() && !allowDismiss) return;
        UIViewController::dismissViewControllerAnimatedCompletion(animated, std::move(completion));
    }
};

// All recorders of a test write to the fixture's one log, so the interleaving of several
// controllers can be compared. They hold its address, and the fixture outlives the locals of the
// test body.
class UIViewControllerTest : public UITest {
protected:
    Log events;
    // Makes an initialised controller of type T. The name and log are set after init(), so nothing
    // that happens during init() is recorded.
    template <class T = Recorder>
    std::shared_ptr<T> recorder(const char* name) {
        auto c = make<T>();
        c->init();
        c->name = name;
        c->log = &events;
        return c;
    }
    // Gives the window its root and then shows it, so the root has loaded and appeared on return.
    // Those events are already in the log, which is why callers clear it before the step they
    // check.
    std::shared_ptr<UIWindow> shownWithRoot(const std::shared_ptr<UIViewController>& root) {
        auto window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        return window;
    }
};

TEST_F(UIViewControllerTest, TheViewLoadsOnFirstUseAndTheRootAppearsWhenItsWindowIsShown) {
    auto root = recorder("root");
    EXPECT_FALSE(root->isViewLoaded());
    auto window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
    window->setRootViewController(root);
    // Setting the root loads its view at once, since the view has to go into the window. The
    // window is still hidden, so no appearance call has been made.
    EXPECT_EQ(events, (Log{"root.loadView", "root.viewDidLoad"}));
    EXPECT_TRUE(root->isViewLoaded());
    EXPECT_EQ(root->view()->superview(), window);
    EXPECT_EQ(root->view()->frame(), window->bounds());
    window->makeKeyAndVisible();
    EXPECT_EQ(events, (Log{"root.loadView", "root.viewDidLoad", "root.viewWillAppear", "root.viewDidAppear"}));
    events.clear();
    window->setHidden(true);
    EXPECT_EQ(events, (Log{"root.viewWillDisappear", "root.viewDidDisappear"}));
    events.clear();

    // A new root while shown: the old one goes, the new one comes.
    window->setHidden(false);
    auto next = recorder("next");
    // Drops the root's second appearance, caused by showing the window again, so the list below
    // holds only the change of root.
    events.clear();
    window->setRootViewController(next);
    // The old root is told it will go before the new view is even loaded, and hears that it has
    // gone only after the new root has appeared.
    EXPECT_EQ(events, (Log{"root.viewWillDisappear", "next.loadView", "next.viewDidLoad", "next.viewWillAppear",
                           "next.viewDidAppear", "root.viewDidDisappear"}));
    EXPECT_EQ(root->view()->superview(), nullptr);
    // None: the view leaves the window.
    events.clear();
    window->setRootViewController(nullptr);
    EXPECT_EQ(events, (Log{"next.viewWillDisappear", "next.viewDidDisappear"}));
    EXPECT_EQ(next->view()->window(), nullptr);
    EXPECT_TRUE(window->subviews().empty());
}

TEST_F(UIViewControllerTest, PresentAndDismissRunTheAppearanceMethodsInPlatformOrder) {
    auto a = recorder("A");
    auto window = shownWithRoot(a);
    auto b = recorder("B");
    events.clear();
    bool presented = false;
    a->presentViewControllerAnimatedCompletion(b, true, [&] {
        events.push_back("completion");
        presented = true;
    });
    // B's view is loaded before A hears anything, and both "will" calls are made inside the call.
    // The "did" calls and the completion must not be here yet.
    EXPECT_EQ(events, (Log{"B.loadView", "B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"}));
    EXPECT_TRUE(b->isBeingPresented());
    EXPECT_FALSE(presented);  // the transition finishes on the main loop
    advance(1);
    EXPECT_EQ(events, (Log{"B.loadView", "B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear", "B.viewDidAppear",
                           "A.viewDidDisappear", "completion"}));
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(b->presentingViewController(), a);
    EXPECT_EQ(b->view()->superview(), window);
    EXPECT_EQ(b->view()->frame(), window->bounds());
    EXPECT_EQ(a->view()->window(), nullptr);  // full screen: the presenter's view leaves
    EXPECT_FALSE(b->isBeingPresented());

    events.clear();
    // B presents nothing and has no parent, so the call ends at its presenter A, which does the
    // dismissing.
    b->dismissViewControllerAnimatedCompletion(true, [&] { events.push_back("dismissed"); });
    EXPECT_EQ(events, (Log{"B.viewWillDisappear", "A.viewWillAppear"}));
    advance(1);
    EXPECT_EQ(events,
              (Log{"B.viewWillDisappear", "A.viewWillAppear", "A.viewDidAppear", "B.viewDidDisappear", "dismissed"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_EQ(a->view()->superview(), window);
    EXPECT_EQ(b->view()->superview(), nullptr);

    // Not animated: still finished on the main loop, not inside the call.
    events.clear();
    // Presenting the same B again works only if the dismissal cleared the links on both sides;
    // otherwise this call would be refused. B's view is already loaded, so no load events come
    // this time.
    a->presentViewControllerAnimatedCompletion(b, false, [&] { events.push_back("completion"); });
    EXPECT_EQ(events.back(), "B.viewWillAppear");
    drainMainRunLoop();
    EXPECT_EQ(events.back(), "completion");
}

TEST_F(UIViewControllerTest, PresentingWhilePresentingLogsAndDoesNothing) {
    auto a = recorder("A");
    auto window = shownWithRoot(a);
    auto b = recorder("B"), c = recorder("C");
    a->presentViewControllerAnimatedCompletion(b, true, nullptr);
    bool called = false;
    // Refused because B's transition has not finished. The same call after advance(1) is refused
    // too, but with the other message, as B is then simply presented.
    a->presentViewControllerAnimatedCompletion(c, true, [&] { called = true; });
    // Recorder declares no runtime class of its own, so the log line shows the name of its base
    // class.
    EXPECT_TRUE(log().contains("Attempt to present <UIViewController: 0x"));
    EXPECT_TRUE(log().contains("while a presentation is in progress!"));
    advance(1);
    a->presentViewControllerAnimatedCompletion(c, true, [&] { called = true; });
    EXPECT_TRUE(log().contains("which is already presenting <UIViewController: 0x"));
    advance(1);
    EXPECT_FALSE(called);
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(c->presentingViewController(), nullptr);
    // The refusal must come before C's view is touched: a rejected controller stays unloaded and
    // gets no presenter.
    EXPECT_FALSE(c->isViewLoaded());
    // A controller outside any window cannot present.
    auto loose = recorder("loose");
    loose->presentViewControllerAnimatedCompletion(c, false, [&] { called = true; });
    drainMainRunLoop();
    EXPECT_TRUE(log().contains("whose view is not in the window hierarchy!"));
    EXPECT_FALSE(called);
    // The presented controller may present in turn; a child presents through its root ancestor.
    auto child = recorder("child");
    b->addChildViewController(child);
    // The child's view has to be inside B's view, and B's inside the window. The child passes the
    // presentation to B, its root-most ancestor, which is why C names B as its presenter while
    // both child and B report C as presented.
    b->view()->addSubview(child->view());
    child->didMoveToParentViewController(b);
    child->presentViewControllerAnimatedCompletion(c, false, nullptr);
    advance(1);
    EXPECT_EQ(c->presentingViewController(), b);
    EXPECT_EQ(child->presentedViewController(), c);
    EXPECT_EQ(b->presentedViewController(), c);
}

TEST_F(UIViewControllerTest, DismissalPassesUpThroughParentsWhoseOverridesRun) {
    auto a = recorder("A");
    auto window = shownWithRoot(a);
    auto tabs = recorder<GuardedRecorder>("tabs");
    auto page = recorder("page");
    tabs->addChildViewController(page);
    tabs->view()->addSubview(page->view());
    page->didMoveToParentViewController(tabs);
    tabs->setModalPresentationStyle(UIModalPresentationFullScreen);
    a->presentViewControllerAnimatedCompletion(tabs, false, nullptr);
    advance(1);
    EXPECT_EQ(page->presentingViewController(), a);  // through its presented ancestor

    // The page presents nothing: the call goes to the tab bar, which refuses.
    bool done = false;
    // The page presents nothing, so its parent's override gets the call: asked becomes 1. The
    // override returns early, so the completion is dropped, not delayed.
    page->dismissViewControllerAnimatedCompletion(true, [&] { done = true; });
    advance(1);
    EXPECT_EQ(tabs->asked, 1);
    EXPECT_FALSE(done);
    EXPECT_EQ(a->presentedViewController(), tabs);

    // Something presented over the tab bar: that is what goes.
    auto sheet = recorder("sheet");
    tabs->presentViewControllerAnimatedCompletion(sheet, false, nullptr);
    advance(1);
    // The same call as before, but now the tab controller presents the sheet. Its guard sees a
    // presented controller and lets the call through although allowDismiss is still false, so the
    // sheet goes and the tabs stay.
    page->dismissViewControllerAnimatedCompletion(false, [&] { done = true; });
    advance(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
    EXPECT_EQ(a->presentedViewController(), tabs);

    // Allowed: the presented tab bar asks its presenter to dismiss it.
    tabs->allowDismiss = true;
    done = false;
    events.clear();
    page->dismissViewControllerAnimatedCompletion(true, [&] { done = true; });
    advance(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    // The child follows its parent at each step: tabs then page for "will", and again for "did".
    // Both of A's calls fall between the two pairs.
    EXPECT_EQ(events, (Log{"tabs.viewWillDisappear", "page.viewWillDisappear", "A.viewWillAppear", "A.viewDidAppear",
                           "tabs.viewDidDisappear", "page.viewDidDisappear"}));
    // Nobody presents anything: nothing happens, the completion never runs.
    done = false;
    // A has no presented controller, no parent and no presenter, so the call has nowhere to go and
    // the completion is not called.
    a->dismissViewControllerAnimatedCompletion(true, [&] { done = true; });
    advance(1);
    EXPECT_FALSE(done);
}

TEST_F(UIViewControllerTest, DismissingARootTakesEverythingItPresentedAlong) {
    auto a = recorder("A");
    auto window = shownWithRoot(a);
    auto b = recorder("B"), c = recorder("C");
    a->presentViewControllerAnimatedCompletion(b, false, nullptr);
    advance(1);
    b->presentViewControllerAnimatedCompletion(c, false, nullptr);
    advance(1);
    events.clear();
    // Dismissing from A, not from B, removes the whole chain above A. B and C must both lose their
    // places and the link between them.
    a->dismissViewControllerAnimatedCompletion(true, nullptr);
    advance(1);
    // B was covered already: only the visible C disappears.
    EXPECT_EQ(events, (Log{"C.viewWillDisappear", "A.viewWillAppear", "A.viewDidAppear", "C.viewDidDisappear"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentedViewController(), nullptr);
    EXPECT_EQ(c->view()->window(), nullptr);
    EXPECT_EQ(b->view()->window(), nullptr);
    EXPECT_EQ(a->view()->window(), window);
}

TEST_F(UIViewControllerTest, HidingAWindowTakesAwayTheControllersOnScreen) {
    auto a = recorder("A");
    auto window = shownWithRoot(a);
    auto b = recorder("B");
    a->presentViewControllerAnimatedCompletion(b, false, nullptr);
    advance(1);
    events.clear();
    window->setHidden(true);
    window->setHidden(false);
    // One list covers hiding and showing again. A has no entries because B's full-screen
    // presentation already made it disappear, and showing the window must not bring it back.
    EXPECT_EQ(events, (Log{"B.viewWillDisappear", "B.viewDidDisappear", "B.viewWillAppear", "B.viewDidAppear"}));
    EXPECT_EQ(a->view()->window(), nullptr);  // still covered by B
    EXPECT_EQ(b->view()->window(), window);
    auto c = recorder("C");
    c->setModalPresentationStyle(UIModalPresentationOverFullScreen);
    b->presentViewControllerAnimatedCompletion(c, false, nullptr);
    advance(1);
    events.clear();
    window->setHidden(true);
    // The over style left B in the window, so two controllers are on screen. The top one comes
    // first in each phase, and both "will" calls precede both "did" calls.
    EXPECT_EQ(events, (Log{"C.viewWillDisappear", "B.viewWillDisappear", "C.viewDidDisappear", "B.viewDidDisappear"}));
}

TEST_F(UIViewControllerTest, CustomAndCrossDissolvePresentationsKeepThePresenterOnScreen) {
    auto a = recorder("A");
    auto window = shownWithRoot(a);
    auto b = recorder("B");
    b->setModalPresentationStyle(UIModalPresentationCustom);
    b->setModalTransitionStyle(UIModalTransitionStyleCrossDissolve);
    events.clear();
    a->presentViewControllerAnimatedCompletion(b, true, nullptr);
    // The fade is only what is shown: the alpha property has its final value as soon as the call
    // returns.
    EXPECT_EQ(b->view()->alpha(), 1);  // the model value at once
    advance(1);
    EXPECT_EQ(events, (Log{"B.loadView", "B.viewDidLoad", "B.viewWillAppear", "B.viewDidAppear"}));
    EXPECT_EQ(a->view()->window(), window);
    EXPECT_EQ(window->subviews().back(), b->view());
    EXPECT_EQ(b->modalPresentationStyle(), UIModalPresentationCustom);
    EXPECT_EQ(b->modalTransitionStyle(), UIModalTransitionStyleCrossDissolve);
    events.clear();
    b->dismissViewControllerAnimatedCompletion(true, nullptr);
    advance(1);
    EXPECT_EQ(events, (Log{"B.viewWillDisappear", "B.viewDidDisappear"}));
    // The fade-out must not leave the view transparent. Alpha is 1 again after the dismissal, so
    // the view can be presented another time.
    EXPECT_EQ(b->view()->alpha(), 1);
}

TEST_F(UIViewControllerTest, ChildControllersMoveAndAppearWithTheirParent) {
    auto parent = recorder("parent");
    auto window = shownWithRoot(parent);
    auto child = recorder("child");
    events.clear();
    parent->addChildViewController(child);
    // Adding a child sends only the "will" half. The container sends didMoveToParentViewController
    // itself once the view is in place.
    EXPECT_EQ(events, (Log{"child.willMoveToParent"}));
    EXPECT_EQ(child->parentViewController(), parent);
    EXPECT_EQ(parent->childViewControllers().size(), 1u);
    // Evaluating child->view() loads the view before addSubview runs, so both load events come
    // ahead of the appearance events.
    parent->view()->addSubview(child->view());  // into the shown window: it appears
    child->didMoveToParentViewController(parent);
    EXPECT_EQ(events, (Log{"child.willMoveToParent", "child.loadView", "child.viewDidLoad", "child.viewWillAppear",
                           "child.viewDidAppear", "child.didMoveToParent"}));
    events.clear();
    window->setHidden(true);  // the parent disappears and takes the child along
    EXPECT_EQ(events, (Log{"parent.viewWillDisappear", "child.viewWillDisappear", "parent.viewDidDisappear",
                           "child.viewDidDisappear"}));
    window->setHidden(false);
    events.clear();
    // Leaving runs in this order: tell the child, take its view out, then cut the link. Removing
    // the view from the shown window is what makes the child disappear, and the last call sends
    // the "did" with a null parent.
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    EXPECT_EQ(events, (Log{"child.willMoveToParent(nil)", "child.viewWillDisappear", "child.viewDidDisappear",
                           "child.didMoveToParent(nil)"}));
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_TRUE(parent->childViewControllers().empty());
}

TEST_F(UIViewControllerTest, OrientationAnswersTitleAndNavigationItem) {
    class LandscapeOnly : public UIViewController {
    public:
        uint64_t supportedInterfaceOrientations() const override { return UIInterfaceOrientationMaskLandscape; }
    };
    auto plain = make<UIViewController>();
    // Each orientation n has the bit 1 << n: portrait 2, landscape right 8, landscape left 16.
    // Together 26, with upside down (4) left out.
    EXPECT_EQ(plain->supportedInterfaceOrientations(), 26u);
    EXPECT_TRUE(plain->shouldAutorotate());
    EXPECT_EQ(plain->preferredInterfaceOrientationForPresentation(), UIInterfaceOrientationPortrait);
    // Portrait, the current orientation, is not in the landscape mask, so the first supported one
    // is taken: right, whose bit 8 is below left's 16.
    EXPECT_EQ(make<LandscapeOnly>()->preferredInterfaceOrientationForPresentation(),
              UIInterfaceOrientationLandscapeRight);
    EXPECT_FALSE(plain->prefersStatusBarHidden());
    plain->setTitle("账号");
    // The navigation item picks up the controller's title, but the link is one-way: retitling the
    // item below leaves the controller's title alone.
    EXPECT_EQ(plain->navigationItem()->title().str(), "账号");
    plain->navigationItem()->setTitle("other");
    EXPECT_EQ(plain->title().str(), "账号");
    EXPECT_EQ(plain->modalPresentationStyle(), UIModalPresentationAutomatic);
    // The view is found by key too (and loads).
    EXPECT_FALSE(plain->valueForKey("view").isNil());
}

TEST_F(UIViewControllerTest, ANibLoaderHookMakesTheView) {
    // The hook is shared by the whole process, so the restorer has to live to the end of the test;
    // otherwise later tests would load views through this loader.
    auto restoreHook = UIViewController::nibViewLoaderHook().restorer();
    auto nibView = makeView(CGRectMake(0, 0, 10, 10));
    UIViewController::nibViewLoaderHook().install([&](UIViewController& c, const auto& original) {
        // The nib name may be nil, as it is for the plain controller below, so its type is checked
        // before it is read as a string.
        if (c.nibName().isString() && c.nibName().str() == "Panel") {
            // Answering true says the view has been made, so it must be set first. Other
            // controllers fall through to the original loader, which answers false and leaves them
            // with the plain screen-sized view.
            c.setView(nibView);
            return true;
        }
        return original(c);
    });
    auto fromNib = make<UIViewController>();
    fromNib->initWithNibNameBundle("Panel", Value());
    EXPECT_EQ(fromNib->view(), nibView);
    EXPECT_EQ(nibView->viewController(), fromNib);
    auto plain = make<UIViewController>();
    plain->init();
    EXPECT_EQ(plain->view()->frame(), UIScreen::mainScreen()->bounds());
}

}  // namespace

}  // namespace UIViewController_test
