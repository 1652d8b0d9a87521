// The main-thread check at the entry of the views', windows' and controllers'
// operations: called from another thread, each aborts the process naming itself.
// Each child is a new run of the test ("threadsafe" death tests), not a fork of
// a process whose threads may hold a lock at the fork; it takes the parent's
// device and temporary folders instead of making its own and leaving them behind.
#include "platform/dispatch/MainThreadCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UIViewController.h"

namespace {

class MainThreadCheckDeathTest : public UITest {
protected:
    // Runs `call` on a thread of its own and waits for it.
    static void offTheMainThread(const std::function<void()>& call) { std::thread(call).join(); }
};

TEST_F(MainThreadCheckDeathTest, EveryCheckedOperationAbortsOffTheMainThreadNamingItself) {
#if !PROJECT_MAIN_THREAD_CHECKS
    GTEST_SKIP() << "the main-thread check is off in a Release build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    shareFoldersWithDeathTestChildren();
    auto window = makeShownWindow();
    auto view = makeView<UIView>(CGRectMake(0, 0, 10, 10));
    auto child = makeView<UIView>(CGRectMake(0, 0, 5, 5));
    view->addSubview(child);
    auto extra = makeView<UIView>(CGRect{});  // made here: making a view sets its frame
    auto controller = make<UIViewController>();
    auto navigation = make<UINavigationController>();
    navigation->pushViewControllerAnimated(make<UIViewController>(), false);
    struct Case {
        const char* operation;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"UIView::insertSubviewAt", [&] { view->addSubview(extra); }},
        {"UIView::removeFromSuperview", [&] { child->removeFromSuperview(); }},
        {"UIView::bringSubviewToFront", [&] { view->bringSubviewToFront(child); }},
        {"UIView::setFrame", [&] { view->setFrame(CGRectMake(1, 1, 2, 2)); }},
        {"UIView::setHidden", [&] { view->setHidden(true); }},
        {"UIView::setNeedsLayout", [&] { view->setNeedsLayout(); }},
        {"UIView::layoutIfNeeded", [&] { view->layoutIfNeeded(); }},
        {"UIView::setNeedsDisplay", [&] { view->setNeedsDisplay(); }},
        {"UIWindow::makeKeyAndVisible", [&] { window->makeKeyAndVisible(); }},
        {"UIWindow::setRootViewController", [&] { window->setRootViewController(controller); }},
        {"UIViewController::loadViewIfNeeded", [&] { (void)controller->view(); }},
        {"UIViewController::presentViewControllerAnimatedCompletion",
         [&] { controller->presentViewControllerAnimatedCompletion(make<UIViewController>(), false, nullptr); }},
        {"UINavigationController::pushViewControllerAnimated",
         [&] { navigation->pushViewControllerAnimated(make<UIViewController>(), false); }},
        {"UINavigationController::popViewControllerAnimated", [&] { navigation->popViewControllerAnimated(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_DEATH(offTheMainThread(c.call),
                     std::string("main-thread check: .*") + c.operation + ".* called off the main thread");
    }
    // On the main thread the same calls go through.
    for (const Case& c : cases) c.call();
}

}  // namespace
