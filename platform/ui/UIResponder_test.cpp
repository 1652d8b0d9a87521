/*
 * Checks the responder chain, the first-responder handover and action routing against real
 * windows, views and controllers. The touch classes append to a log owned by the test, so the
 * order of its entries shows the path a touch took. The handover test replaces the process-wide
 * change hook and compares the recorded pairs, while the action test counts calls on a target that
 * is found by operation name.
 */
#include "platform/ui/UIResponder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UIEvent.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UIViewController.h"

namespace {

using Log = std::vector<std::string>;

// The window test sits inside the view branch because a window is also a view; tested later it
// would read as "view" and its tag. Anything that matches no branch is named "delegate".
std::string nameOf(const std::shared_ptr<UIResponder>& r) {
    if (!r) return "nil";
    if (auto v = std::dynamic_pointer_cast<UIView>(r)) {
        if (std::dynamic_pointer_cast<UIWindow>(r)) return "window";
        return "view " + std::to_string(v->tag());
    }
    if (std::dynamic_pointer_cast<UIViewController>(r)) return "controller";
    if (std::dynamic_pointer_cast<UIApplication>(r)) return "application";
    return "delegate";
}

class AppDelegateResponder : public UIResponder, public UIApplicationDelegate {
public:
    // Borrowed from the test and used unchecked by the override, so it must be set before a touch
    // is sent.
    Log* log = nullptr;
    // Does not call the base, so a touch that gets here ends here.
    void touchesBegan(const UITouchSet&, UIEvent*) override { log->push_back("delegate began"); }
};

// Takes touches only when told to; otherwise passes them on.
class TouchView : public UIView {
public:
    Log* log = nullptr;
    bool handles = false;
    void touchesBegan(const UITouchSet& t, UIEvent* e) override {
        log->push_back("view " + std::to_string(tag()) + " began");
        // The base call is what hands the touch to the superview; skipping it is how this view
        // counts as having handled it.
        if (!handles) UIView::touchesBegan(t, e);
    }
    void touchesEnded(const UITouchSet& t, UIEvent* e) override {
        log->push_back("view " + std::to_string(tag()) + " ended");
        if (!handles) UIView::touchesEnded(t, e);
    }
};

class TouchController : public UIViewController {
public:
    Log* log = nullptr;
    void touchesBegan(const UITouchSet& t, UIEvent* e) override {
        log->push_back("controller began");
        UIViewController::touchesBegan(t, e);
    }
};

using UIResponderTest = UITest;

TEST_F(UIResponderTest, TheChainRunsViewControllerSuperviewWindowApplicationDelegate) {
    Log log;
    auto delegate = std::make_shared<AppDelegateResponder>();
    delegate->log = &log;
    app()->setDelegate(delegate);
    auto controller = make<TouchController>();
    controller->log = &log;
    auto window = makeShownWindow();
    window->setRootViewController(controller);
    controller->view()->setTag(1);
    auto middle = makeView<TouchView>(CGRectMake(0, 100, 200, 200));
    middle->setTag(2);
    middle->log = &log;
    auto leaf = makeView<TouchView>(CGRectMake(10, 10, 50, 50));
    leaf->setTag(3);
    leaf->log = &log;
    controller->view()->addSubview(middle);
    middle->addSubview(leaf);

    std::vector<std::string> chain;
    for (std::shared_ptr<UIResponder> r = leaf; r; r = r->nextResponder()) chain.push_back(nameOf(r));
    EXPECT_EQ(chain, (std::vector<std::string>{"view 3", "view 2", "view 1", "controller", "window", "application",
                                               "delegate"}));

    // An unhandled touch travels the chain; a handled one stops.
    ASSERT_TRUE(driver().tap(leaf)) << driver().lastFailure();
    // View 1, the window and the application pass touches on without logging. The end of the touch
    // leaves no entry after view 2 because the controller and the delegate override only
    // touchesBegan.
    EXPECT_EQ(log, (Log{"view 3 began", "view 2 began", "controller began", "delegate began", "view 3 ended",
                        "view 2 ended"}));
    log.clear();
    // The leaf still forwards, so both views log, but the controller and delegate entries
    // disappear: view 2 no longer calls its base.
    middle->handles = true;
    ASSERT_TRUE(driver().tap(leaf));
    EXPECT_EQ(log, (Log{"view 3 began", "view 2 began", "view 3 ended", "view 2 ended"}));
}

class Field : public UIView {
public:
    bool allowResign = true;
    bool canBecomeFirstResponder() const override { return true; }
    bool canResignFirstResponder() const override { return allowResign; }
};

TEST_F(UIResponderTest, FirstResponderNeedsAWindowAndAWillingPredecessor) {
    // The hook is shared by the whole process, so the restorer is taken before the replacement
    // goes in.
    auto restoreHook = UIResponder::firstResponderChangeHook().restorer();
    std::vector<std::pair<UIResponder*, UIResponder*>> changes;
    UIResponder::firstResponderChangeHook().install(
        [&](UIResponder* previous, UIResponder* current, const auto&) { changes.emplace_back(previous, current); });
    auto window = makeShownWindow();
    auto a = makeView<Field>(CGRectZero), b = makeView<Field>(CGRectZero);
    EXPECT_FALSE(a->becomeFirstResponder());  // not in a window
    window->addSubview(a);
    window->addSubview(b);
    // A plain responder keeps the base canBecomeFirstResponder, which answers false.
    EXPECT_FALSE(make<UIResponder>()->becomeFirstResponder());  // cannot
    EXPECT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    EXPECT_TRUE(a->becomeFirstResponder());  // already
    // The holder now refuses, so the request from b fails before the slot is touched and nothing
    // is reported.
    a->allowResign = false;
    EXPECT_FALSE(b->becomeFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    a->allowResign = true;
    EXPECT_TRUE(b->becomeFirstResponder());
    EXPECT_EQ(UIResponder::currentFirstResponder(), b);
    // Leaving the window resigns.
    b->removeFromSuperview();
    EXPECT_EQ(UIResponder::currentFirstResponder(), nullptr);
    // Four entries for the whole sequence: gaining focus gives {null, a}, the handover gives {a,
    // null} and {null, b}, and removal gives {b, null}. The refused requests and the repeated one
    // on a add none.
    EXPECT_EQ(changes, (std::vector<std::pair<UIResponder*, UIResponder*>>{
                           {nullptr, a.get()}, {a.get(), nullptr}, {nullptr, b.get()}, {b.get(), nullptr}}));
    a->becomeFirstResponder();
    changes.clear();
    a->reloadInputViews();
    EXPECT_EQ(changes, (std::vector<std::pair<UIResponder*, UIResponder*>>{{a.get(), a.get()}}));
}

class ActionTarget : public UIView {
    RT_CLASS(ActionTarget, UIView)
public:
    int taps = 0;
    Value lastSender;
    void onTap(const Value& sender) {
        ++taps;
        lastSender = sender;
    }
};

TEST_F(UIResponderTest, ActionsGoToTheTargetOrUpTheChainFromTheFirstResponder) {
    auto window = makeShownWindow();
    auto holder = makeView<ActionTarget>(CGRectZero);
    auto field = makeView<Field>(CGRectZero);
    window->addSubview(holder);
    holder->addSubview(field);
    const Value sender("button");
    EXPECT_TRUE(app()->sendActionToFromForEvent("onTap:", Value(holder), sender, nullptr));
    EXPECT_EQ(holder->taps, 1);
    // An explicit target is not a starting point for a search: the field lacks the operation, and
    // its superview, which has it, is not tried.
    EXPECT_FALSE(app()->sendActionToFromForEvent("onTap:", Value(field), sender, nullptr));
    field->becomeFirstResponder();
    // With a nil target the search starts at the first responder, which is why the field takes
    // focus first. It cannot perform the operation, so its superview does and the count reaches 2.
    EXPECT_TRUE(app()->sendActionToFromForEvent("onTap:", Value(), sender, nullptr));
    EXPECT_EQ(holder->taps, 2);
    EXPECT_EQ(holder->lastSender.str(), "button");
    EXPECT_FALSE(app()->sendActionToFromForEvent("nobodyAnswers:", Value(), sender, nullptr));
}

}  // namespace

// Binds the method to the string that the sends above use; without it the lookup by name would not
// find onTap.
RT_REGISTER(ActionTarget, RT_OP("onTap:", &ActionTarget::onTap));
