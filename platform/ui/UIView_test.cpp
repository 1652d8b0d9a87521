/*
 * Checks views from geometry up to archiving by building small view trees and comparing frames,
 * subview order, hook logs and layer state with worked values. Several tests are tables of cases
 * run through one body, with SCOPED_TRACE naming the failing row. Small subclasses of views,
 * controllers, engines, actions and coders record what the view code calls on them. Layout,
 * drawing and animation completions wait for the main run loop, so those tests mark or change
 * something, check that nothing has happened yet, and then advance the loop. Process-wide state
 * such as the layout engine and the animation context stack is put back by the test that sets it.
 */
#include "platform/ui/UIView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/dispatch/Testing.h"
#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/CAAction.h"
#include "platform/ui/CATransaction.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UIViewAnimationContext.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIViewLayoutEngine.h"

namespace UIView_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

::testing::AssertionResult RectNear(const CGRect& a, const CGRect& b, double eps = 1e-6) {
    // All four numbers must lie within eps, the limit itself included. A NaN fails, because each
    // comparison with it is false. On failure both rects are printed.
    if (std::fabs(a.origin.x - b.origin.x) <= eps && std::fabs(a.origin.y - b.origin.y) <= eps &&
        std::fabs(a.size.width - b.size.width) <= eps && std::fabs(a.size.height - b.size.height) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << NSStringFromCGRect(a) << " vs " << NSStringFromCGRect(b);
}

::testing::AssertionResult PointNear(const CGPoint& a, const CGPoint& b, double eps = 1e-6) {
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << NSStringFromCGPoint(a) << " vs " << NSStringFromCGPoint(b);
}

using UIViewTest = UITest;

// --- geometry -----------------------------------------------------------------------

TEST_F(UIViewTest, FrameBoundsCenterAndTransformFollowThePlatformsRelations) {
    // The frame is set first and the transform after it. Scaled row: the centre stays at (60, 45)
    // and the size doubles to 200x100, so the origin becomes 60 - 100 = -40 and 45 - 50 = -5.
    struct Case {
        const char* name;
        CGRect frame;
        CGAffineTransform transform;
        CGRect expectFrame;
        CGRect expectBounds;
        CGPoint expectCenter;
    } cases[] = {
        {"plain",
         CGRectMake(10, 20, 100, 50),
         CGAffineTransformIdentity,
         CGRectMake(10, 20, 100, 50),
         CGRectMake(0, 0, 100, 50),
         {60, 45}},
        {"scaled about the centre",
         CGRectMake(10, 20, 100, 50),
         CGAffineTransformMakeScale(2, 2),
         CGRectMake(-40, -5, 200, 100),
         CGRectMake(0, 0, 100, 50),
         {60, 45}},
        {"quarter turn",
         CGRectMake(0, 0, 100, 50),
         CGAffineTransformMakeRotation(kPi / 2),
         CGRectMake(25, -25, 50, 100),
         CGRectMake(0, 0, 100, 50),
         {50, 25}},
        {"translated",
         CGRectMake(0, 0, 10, 10),
         CGAffineTransformMakeTranslation(5, -5),
         CGRectMake(5, -5, 10, 10),
         CGRectMake(0, 0, 10, 10),
         {5, 5}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = makeView(c.frame);
        v->setTransform(c.transform);
        EXPECT_TRUE(RectNear(v->frame(), c.expectFrame));
        // A transform changes neither bounds nor centre, only the frame, which is the box around
        // the transformed bounds. In the quarter turn row 100x50 becomes 50x100 about (50, 25), so
        // its origin is (25, -25).
        EXPECT_TRUE(RectNear(v->bounds(), c.expectBounds));
        EXPECT_TRUE(PointNear(v->center(), c.expectCenter));
        EXPECT_TRUE(RectNear(v->layer()->frame(), c.expectFrame));
    }

    // A frame set under a scale keeps the transform and sizes the bounds.
    auto v = makeView(CGRectMake(0, 0, 10, 10));
    v->setTransform(CGAffineTransformMakeScale(2, 2));
    // Setting a frame works backwards through the transform: 100x60 under a scale of 2 gives
    // bounds of 50x30, with the centre at (50, 30).
    v->setFrame(CGRectMake(0, 0, 100, 60));
    EXPECT_TRUE(RectNear(v->bounds(), CGRectMake(0, 0, 50, 30)));
    EXPECT_TRUE(RectNear(v->frame(), CGRectMake(0, 0, 100, 60)));
    // Moving the bounds origin scrolls the content but not the frame.
    v->setTransform(CGAffineTransformIdentity);
    v->setBounds(CGRectMake(5, 7, 50, 30));
    // The centre is still (50, 30) from the frame set above, so the origin is 50 - 25 = 25 and 30
    // - 15 = 15. The bounds origin (5, 7) takes no part.
    EXPECT_TRUE(RectNear(v->frame(), CGRectMake(25, 15, 50, 30)));
    // An anchor point moves the frame around the same position.
    v->layer()->setAnchorPoint({0, 0});
    // With the anchor at (0, 0) the unchanged position (50, 30) marks the top left corner instead
    // of the middle, so the frame starts there.
    EXPECT_TRUE(RectNear(v->frame(), CGRectMake(50, 30, 50, 30)));
}

TEST_F(UIViewTest, ConvertsPointsAndRectsBetweenViewsAndWindowsThroughTransforms) {
    auto window = makeShownWindow();
    auto a = makeView(CGRectMake(10, 20, 200, 200));
    auto b = makeView(CGRectMake(30, 40, 50, 50));
    auto c = makeView(CGRectMake(100, 100, 40, 40));
    window->addSubview(a);
    a->addSubview(b);
    a->addSubview(c);
    c->setTransform(CGAffineTransformMakeRotation(kPi / 2));  // about its centre (120, 120) in a
    // Scrolling moves a's content up by 10 as seen from outside but leaves coordinates inside a
    // unchanged. So conversions between b, c and a ignore it, and those to the window do not.
    a->setBounds(CGRectMake(0, 10, 200, 200));                // a scrolled down by 10

    // Traces: b's origin is (30, 40) in a, then (30 + 10, 40 - 10 + 20) = (40, 50) in the window.
    // The corner of c is (-20, -20) from its centre; a quarter turn makes that (20, -20), giving
    // (140, 100) in a and, less b's origin (30, 40), (110, 60) in b.
    struct Case {
        const char* name;
        UIView* from;
        UIView* to;
        CGPoint point;
        CGPoint expect;
    } cases[] = {
        {"b to its superview", b.get(), a.get(), {0, 0}, {30, 40}},
        {"b to the window, past a's scroll", b.get(), nullptr, {0, 0}, {40, 50}},
        {"window to b", window.get(), b.get(), {40, 50}, {0, 0}},
        {"rotated c's corner to a", c.get(), a.get(), {0, 0}, {140, 100}},
        {"rotated c's corner to b", c.get(), b.get(), {0, 0}, {110, 60}},
        {"a to rotated c", a.get(), c.get(), {140, 100}, {0, 0}},
        {"b to itself", b.get(), b.get(), {3, 4}, {3, 4}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_TRUE(PointNear(k.from->convertPointToView(k.point, k.to), k.expect));
        // A null target stands for the window. The way back is tried only for rows that name a
        // view, and must return the point the row started from.
        if (k.to) {
            EXPECT_TRUE(PointNear(k.from->convertPointFromView(k.expect, k.to), k.point));
        }
    }
    // A 40x40 square turned a quarter about its own centre covers the same area, so the rect comes
    // out unrotated.
    EXPECT_TRUE(RectNear(c->convertRectToView(c->bounds(), a.get()), CGRectMake(100, 100, 40, 40)));
    EXPECT_TRUE(RectNear(b->convertRectToView(CGRectMake(1, 2, 3, 4), nullptr), CGRectMake(41, 52, 3, 4)));

    // Views in different windows convert through the screen.
    auto other = makeView<UIWindow>(CGRectMake(100, 200, 100, 100));
    other->setHidden(false);
    auto d = makeView(CGRectMake(5, 5, 10, 10));
    other->addSubview(d);
    // On the screen d starts at (100 + 5, 200 + 5) = (105, 205) and b at (40, 50), so d's origin
    // seen from b is (65, 155).
    EXPECT_TRUE(PointNear(d->convertPointToView({0, 0}, b.get()), {65, 155}));
}

TEST_F(UIViewTest, AutoresizingSpreadsASizeChangeOverTheFlexibleParts) {
    using A = UIViewAutoresizing;
    // The superview grows by 100 in width and 50 in height. The growth goes to the flexible parts
    // in proportion to their sizes. For the left margin and width row the parts are 50 and 150, so
    // they gain 25 and 75 and end at 75 and 225. The mask is an integer so flags can be combined
    // in the table, and is cast when it is set.
    struct Case {
        const char* name;
        uint64_t mask;
        CGRect start;
        CGRect expect;  // after the superview goes from 200x100 to 300x150
    } cases[] = {
        {"none", UIViewAutoresizingNone, CGRectMake(10, 10, 50, 20), CGRectMake(10, 10, 50, 20)},
        {"flexible width", UIViewAutoresizingFlexibleWidth, CGRectMake(10, 10, 50, 20), CGRectMake(10, 10, 150, 20)},
        {"flexible height", UIViewAutoresizingFlexibleHeight, CGRectMake(10, 10, 50, 20), CGRectMake(10, 10, 50, 70)},
        {"flexible left margin", UIViewAutoresizingFlexibleLeftMargin, CGRectMake(10, 10, 50, 20),
         CGRectMake(110, 10, 50, 20)},
        {"flexible bottom margin", UIViewAutoresizingFlexibleBottomMargin, CGRectMake(10, 10, 50, 20),
         CGRectMake(10, 10, 50, 20)},
        {"flexible top margin", UIViewAutoresizingFlexibleTopMargin, CGRectMake(10, 10, 50, 20),
         CGRectMake(10, 60, 50, 20)},
        // Both margins: 100 spread 40:110 over left (40) and right (110).
        {"both margins", UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin,
         CGRectMake(40, 0, 50, 100), CGRectMake(40 + 100.0 * 40 / 150, 0, 50, 100)},
        // Margin and width: 100 spread 50:150 over the left margin and the width.
        {"left margin and width", UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleWidth,
         CGRectMake(50, 0, 150, 100), CGRectMake(75, 0, 225, 100)},
        // Everything flexible keeps proportions.
        {"all", 63, CGRectMake(20, 10, 100, 50), CGRectMake(30, 15, 150, 75)},
        // Flexible parts all zero: split evenly.
        {"zero-size parts", UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleWidth,
         CGRectMake(0, 0, 0, 100), CGRectMake(50, 0, 50, 100)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = makeView(CGRectMake(0, 0, 200, 100));
        auto child = makeView(c.start);
        child->setAutoresizingMask(static_cast<A>(c.mask));
        parent->addSubview(child);
        // The child is added before this, so the change of the parent's size is what triggers the
        // resizing. A child added afterwards would keep its starting frame.
        parent->setFrame(CGRectMake(0, 0, 300, 150));
        EXPECT_TRUE(RectNear(child->frame(), c.expect, 1e-9));
    }
    // Off: the subviews stay.
    auto parent = makeView(CGRectMake(0, 0, 200, 100));
    auto child = makeView(CGRectMake(0, 0, 200, 100));
    child->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    parent->setAutoresizesSubviews(false);
    parent->addSubview(child);
    // The size is changed through the bounds here. With autoresizing off the child keeps its 200
    // although its mask makes the width flexible.
    parent->setBounds(CGRectMake(0, 0, 400, 100));
    EXPECT_EQ(child->frame().size.width, 200);
}

// --- hierarchy --------------------------------------------------------------------------

class HookView : public UIView {
public:
    std::string name;
    std::vector<std::string>* log = nullptr;
    // Writes "name.hook" to the shared log when there is one. Views are given their log after they
    // are made, so hooks that run during creation leave no entry.
    void note(const std::string& what) {
        if (log) log->push_back(name + "." + what);
    }
    void willMoveToSuperview(const std::shared_ptr<UIView>& s) override {
        // The hook receives the new superview, which is null on removal. The "(nil)" suffix keeps
        // the two directions apart in the log, as it does for windows below.
        note(s ? "willMoveToSuperview" : "willMoveToSuperview(nil)");
    }
    void didMoveToSuperview() override { note("didMoveToSuperview"); }
    void willMoveToWindow(const std::shared_ptr<UIWindow>& w) override {
        note(w ? "willMoveToWindow" : "willMoveToWindow(nil)");
    }
    void didMoveToWindow() override { note("didMoveToWindow"); }
    void didAddSubview(const std::shared_ptr<UIView>& v) override {
        // The cast is unchecked: only HookViews may be added to a HookView. The window is not one,
        // so it may hold any view.
        note("didAddSubview " + static_cast<HookView&>(*v).name);
    }
    void willRemoveSubview(const std::shared_ptr<UIView>& v) override {
        note("willRemoveSubview " + static_cast<HookView&>(*v).name);
    }
};

TEST_F(UIViewTest, HierarchyHooksRunInThePlatformsOrder) {
    std::vector<std::string> log;
    auto make = [&](const char* name) {
        auto v = makeView<HookView>(CGRectMake(0, 0, 10, 10));
        v->name = name;
        v->log = &log;
        return v;
    };
    auto window = makeShownWindow();
    auto a = make("a"), b = make("b"), child = make("child");
    // Gives b a subview before b moves, so the log shows whether the window hooks reach the whole
    // subtree.
    b->addSubview(child);
    window->addSubview(a);
    log.clear();

    a->addSubview(b);  // into the window, with a subview
    // The "will" calls run through b and its child before any "did" call. didMoveToSuperview comes
    // after the window hooks, and the new parent hears of its subview last.
    EXPECT_EQ(log, (std::vector<std::string>{"b.willMoveToSuperview", "b.willMoveToWindow", "child.willMoveToWindow",
                                             "b.didMoveToWindow", "child.didMoveToWindow", "b.didMoveToSuperview",
                                             "a.didAddSubview b"}));
    log.clear();
    auto c = make("c");
    c->addSubview(b);  // out of the window, from a to c
    // A direct move from one parent to another is a single move: the old parent is told first, and
    // b gets one willMoveToSuperview with the new parent and none with nil.
    EXPECT_EQ(log,
              (std::vector<std::string>{"a.willRemoveSubview b", "b.willMoveToSuperview", "b.willMoveToWindow(nil)",
                                        "child.willMoveToWindow(nil)", "b.didMoveToWindow", "child.didMoveToWindow",
                                        "b.didMoveToSuperview", "c.didAddSubview b"}));
    EXPECT_EQ(b->window(), nullptr);
    log.clear();
    b->removeFromSuperview();
    // c is in no window, so this removal changes no window and the window hooks stay silent.
    EXPECT_EQ(
        log, (std::vector<std::string>{"c.willRemoveSubview b", "b.willMoveToSuperview(nil)", "b.didMoveToSuperview"}));
    log.clear();
    a->addSubview(b);
    a->addSubview(b);  // already there: moves to the front without hooks
    // The first call gives the seven entries of a move into the window, as listed above. The
    // second adds none, which is what shows that reordering runs no hooks.
    EXPECT_EQ(log.size(), 7u);
}

TEST_F(UIViewTest, SubviewOrderingKeepsLayersInStepAndFindsTags) {
    auto parent = makeView(CGRectMake(0, 0, 100, 100));
    std::vector<std::shared_ptr<UIView>> v;
    for (int i = 0; i < 4; ++i) {
        v.push_back(makeView(CGRectZero));
        // Each view's tag is its index plus one, so v[2] appears as 3 in the lists below.
        v.back()->setTag(i + 1);
    }
    auto plain = CALayer::layer(CALayer::staticClass());
    parent->addSubview(v[0]);
    parent->layer()->addSublayer(plain);  // a layer that is not a view's, above v0
    parent->addSubview(v[1]);
    // Steps: 1, 2 after the two appends; 3, 1, 2 after the insert at 0; 3, 4, 1, 2 after putting
    // v[3] right above v[2].
    parent->insertSubviewAtIndex(v[2], 0);
    parent->insertSubviewAboveSubview(v[3], v[2]);
    auto tags = [&] {
        std::vector<int64_t> out;
        for (auto& s : parent->subviews()) out.push_back(s->tag());
        return out;
    };
    // Turns each sublayer back into the tag of the subview that owns it. A layer owned by no
    // subview shows as -1, so the position of the plain layer can be checked too.
    auto layerOrder = [&] {
        std::vector<int64_t> out;
        for (auto& l : parent->layer()->sublayers()) {
            int64_t tag = -1;
            for (auto& s : parent->subviews())
                if (s->layer() == l) tag = s->tag();
            out.push_back(tag);
        }
        return out;
    };
    EXPECT_EQ(tags(), (std::vector<int64_t>{3, 4, 1, 2}));
    // The plain layer keeps its place above v[0]. Subview indexes do not count it, so the two
    // lists differ only by the -1.
    EXPECT_EQ(layerOrder(), (std::vector<int64_t>{3, 4, 1, -1, 2}));  // appended views go on top
    parent->bringSubviewToFront(v[2]);
    EXPECT_EQ(tags(), (std::vector<int64_t>{4, 1, 2, 3}));
    parent->sendSubviewToBack(v[1]);
    EXPECT_EQ(tags(), (std::vector<int64_t>{2, 4, 1, 3}));
    // Swaps the first and last of 2, 4, 1, 3, which gives 3, 4, 1, 2. The layers must follow, so
    // the last one belongs to tag 2.
    parent->exchangeSubviewAtIndexWithSubviewAtIndex(0, 3);
    EXPECT_EQ(tags(), (std::vector<int64_t>{3, 4, 1, 2}));
    EXPECT_EQ(layerOrder().back(), 2);
    // v[1] is already a subview, so it is moved and not added twice: it leaves the end and lands
    // just before tag 3.
    parent->insertSubviewBelowSubview(v[1], v[2]);
    EXPECT_EQ(tags(), (std::vector<int64_t>{2, 3, 4, 1}));
    EXPECT_EQ(parent->viewWithTag(2), v[1]);
    EXPECT_EQ(parent->viewWithTag(9), nullptr);
    EXPECT_TRUE(v[1]->isDescendantOfView(parent.get()));
    parent->addSubview(parent);  // refused
    v[0]->addSubview(parent);    // a cycle: refused
    // Either call, if accepted, would give parent a superview: itself in the first case, its own
    // subview in the second. A null superview shows that both were refused.
    EXPECT_EQ(parent->superview(), nullptr);
}

// --- hit testing ----------------------------------------------------------------------

class InsetHitView : public UIView {
public:
    bool pointInsideWithEvent(CGPoint p, UIEvent*) const override {
        // The point is in the view's own coordinates, so it is compared with bounds and not frame.
        // A negative inset enlarges: for a 10x10 view the area runs from -20 to 30 on both axes.
        return CGRectContainsPoint(CGRectInset(bounds(), -20, -20), p);  // a larger touch area
    }
};

TEST_F(UIViewTest, HitTestingSkipsHiddenTransparentAndDisabledViewsAndHonoursPointInside) {
    struct Case {
        const char* name;
        // Applied to the child after it has been added and before the hit test. Each row changes
        // one property, so a failure points to a single rule.
        std::function<void(UIView& child)> setup;
        CGPoint point;  // in the parent
        bool hitsChild;
    } cases[] = {
        {"plain", [](UIView&) {}, {15, 15}, true},
        {"hidden", [](UIView& c) { c.setHidden(true); }, {15, 15}, false},
        {"alpha below 0.01", [](UIView& c) { c.setAlpha(0.009); }, {15, 15}, false},
        {"alpha 0.01", [](UIView& c) { c.setAlpha(0.01); }, {15, 15}, true},
        {"interaction disabled", [](UIView& c) { c.setUserInteractionEnabled(false); }, {15, 15}, false},
        {"outside", [](UIView&) {}, {45, 45}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = makeView(CGRectMake(0, 0, 100, 100));
        auto child = makeView(CGRectMake(10, 10, 20, 20));
        parent->addSubview(child);
        c.setup(*child);
        auto hit = parent->hitTestWithEvent(c.point, nullptr);
        EXPECT_EQ(hit == child, c.hitsChild);
        // A miss on the child must fall back to the parent, which contains every point in the
        // table, so the result is never null here.
        EXPECT_NE(hit, nullptr);
    }
    // A subview sticking out of its superview cannot be hit outside it,
    // whether or not the superview clips.
    for (bool clips : {false, true}) {
        auto root = makeView(CGRectMake(0, 0, 200, 200));
        auto box = makeView(CGRectMake(0, 0, 50, 50));
        auto out = makeView(CGRectMake(40, 40, 40, 40));
        root->addSubview(box);
        box->addSubview(out);
        box->setClipsToBounds(clips);
        EXPECT_EQ(root->hitTestWithEvent({45, 45}, nullptr), out);
        // (70, 70) lies inside "out", which spans 40 to 80, but outside the 50x50 box. The box
        // fails its own test first, so its subviews are not considered and the root is hit.
        EXPECT_EQ(root->hitTestWithEvent({70, 70}, nullptr), root);
    }
    // pointInside overridden: a larger touch area.
    auto root = makeView(CGRectMake(0, 0, 200, 200));
    auto button = makeView<InsetHitView>(CGRectMake(50, 50, 10, 10));
    root->addSubview(button);
    // (45, 45) is (-5, -5) in the button: outside its bounds but within the area widened by 20.
    EXPECT_EQ(root->hitTestWithEvent({45, 45}, nullptr), button);
    // Front to back: the later sibling wins; a transformed view is hit where it shows.
    auto front = makeView(CGRectMake(40, 40, 40, 40));
    root->addSubview(front);
    EXPECT_EQ(root->hitTestWithEvent({55, 55}, nullptr), front);
    front->setTransform(CGAffineTransformMakeTranslation(100, 0));
    // The translation shows the front view at x 140 to 180. The old place now belongs to the
    // button underneath, and (155, 55) hits the moved view.
    EXPECT_EQ(root->hitTestWithEvent({55, 55}, nullptr), button);
    EXPECT_EQ(root->hitTestWithEvent({155, 55}, nullptr), front);
}

// --- layout and display passes ----------------------------------------------------------

class LayoutView : public UIView {
public:
    std::vector<std::string>* log = nullptr;
    std::string name;
    int layouts = 0, draws = 0;
    void layoutSubviews() override {
        ++layouts;
        // The name is logged before the base call, so anything the base sets off comes later in
        // the log.
        if (log) log->push_back(name);
        UIView::layoutSubviews();
    }
    void drawRect(CGRect) override {
        ++draws;
        // Fills the whole bounds, so a draw pass leaves real content; draws counts how often it
        // ran.
        UIColor::redColor()->setFill();
        UIRectFill(bounds());
    }
};

class LayoutController : public UIViewController {
public:
    std::vector<std::string>* log = nullptr;
    void loadView() override {
        // Makes and sets its own view without calling the base. The view copies the controller's
        // log pointer at this moment, so the log must be attached before the view is first asked
        // for.
        auto v = makeView<LayoutView>(CGRectMake(0, 0, 100, 100));
        v->name = "controller view";
        v->log = log;
        setView(v);
    }
    void viewWillLayoutSubviews() override { log->push_back("viewWillLayoutSubviews"); }
    void viewDidLayoutSubviews() override { log->push_back("viewDidLayoutSubviews"); }
};

TEST_F(UIViewTest, LayoutRunsOncePerMainLoopPassTopDownAroundTheControllersHooks) {
    std::vector<std::string> log;
    auto window = makeShownWindow();
    auto controller = make<LayoutController>();
    controller->log = &log;
    window->setRootViewController(controller);
    auto inner = makeView<LayoutView>(CGRectMake(0, 0, 10, 10));
    inner->name = "inner";
    inner->log = &log;
    controller->view()->addSubview(inner);
    // Runs the passes caused by setting everything up, and the clear below drops their entries.
    // Without this they would mix with the marks made next.
    advance(0.01);
    log.clear();

    // The inner view is marked first and twice, its superview in between. The result must still be
    // one layout each, outer before inner, whatever the order of marking.
    inner->setNeedsLayout();
    controller->view()->setNeedsLayout();
    inner->setNeedsLayout();
    EXPECT_TRUE(log.empty());  // nothing until the loop runs
    advance(0.01);
    // The two controller hooks enclose only the layout of the controller's own view. The inner
    // view is laid out after viewDidLayoutSubviews, so its final layout cannot be relied on in
    // that hook.
    EXPECT_EQ(
        log, (std::vector<std::string>{"viewWillLayoutSubviews", "controller view", "viewDidLayoutSubviews", "inner"}));
    log.clear();
    advance(0.5);
    EXPECT_TRUE(log.empty());  // nothing marked, nothing laid out

    // layoutIfNeeded lays out at once; a size change marks the view.
    inner->setFrame(CGRectMake(0, 0, 20, 20));
    inner->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"inner"}));
    inner->setFrame(CGRectMake(5, 5, 20, 20));  // moved, same size
    inner->layoutIfNeeded();
    // Still one entry: a change of origin alone does not mark the view, so layoutIfNeeded finds
    // nothing to do.
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(UIViewTest, DrawRectRunsOnlyInAWindowOncePerRequestIntoTheLayersContents) {
    auto view = makeView<LayoutView>(CGRectMake(0, 0, 20, 10));
    advance(0.1);
    // Asks the layer directly as well, so the zero shows that the missing window holds drawing
    // back and not just that no pass has run.
    view->layer()->displayIfNeeded();
    EXPECT_EQ(view->draws, 0);  // not in a window: never drawn
    auto window = makeShownWindow();
    window->addSubview(view);
    advance(0.01);
    EXPECT_EQ(view->draws, 1);
    ASSERT_NE(view->layer()->contents(), nullptr);
    // The contents are measured in pixels: 20 points times the layer's scale, so 40 at a scale of
    // 2.
    EXPECT_EQ(view->layer()->contents()->width(), size_t(20 * view->layer()->contentsScale()));
    advance(0.5);
    EXPECT_EQ(view->draws, 1);
    view->setNeedsDisplay();
    view->setNeedsDisplay();
    advance(0.01);
    // Two requests before a pass make one drawing: the count goes from 1 to 2.
    EXPECT_EQ(view->draws, 2);
    // Removed from the window, a request waits until it is back.
    view->removeFromSuperview();
    view->setNeedsDisplay();
    advance(0.1);
    EXPECT_EQ(view->draws, 2);
    window->addSubview(view);
    advance(0.01);
    EXPECT_EQ(view->draws, 3);
    // Redraw mode: a size change asks for drawing.
    view->setContentMode(UIViewContentModeRedraw);
    view->setFrame(CGRectMake(0, 0, 30, 10));
    advance(0.01);
    EXPECT_EQ(view->draws, 4);
    // A plain view draws nothing and gets no backing store.
    auto plain = makeView(CGRectMake(0, 0, 10, 10));
    window->addSubview(plain);
    advance(0.01);
    EXPECT_EQ(plain->layer()->contents(), nullptr);
}

TEST_F(UIViewTest, SizingHelpersAndIntrinsicSize) {
    class Fitting : public UIView {
    public:
        CGSize sizeThatFits(CGSize) const override { return {42, 17}; }
    };
    auto v = makeView<Fitting>(CGRectMake(5, 6, 1, 1));
    v->sizeToFit();
    // sizeToFit takes the size from sizeThatFits and keeps the origin: (5, 6) stays, 1x1 becomes
    // 42x17.
    EXPECT_TRUE(RectNear(v->frame(), CGRectMake(5, 6, 42, 17)));
    EXPECT_EQ(v->intrinsicContentSize().width, UIViewNoIntrinsicMetric);
    auto plain = makeView(CGRectMake(0, 0, 7, 8));
    // The base answers with the view's present size and ignores the size offered: 7, not 100.
    // Without an engine the fitting size below is likewise the view's own.
    EXPECT_EQ(plain->sizeThatFits({100, 100}).width, 7);
    EXPECT_EQ(plain->systemLayoutSizeFittingSize(UILayoutFittingCompressedSize).height, 8);
    // Without a layout engine an intrinsic size change marks the superview.
    auto parent = makeView(CGRectMake(0, 0, 50, 50));
    parent->addSubview(plain);
    // Clears the mark left by adding the subview, so the one checked below can only come from the
    // intrinsic size change.
    parent->layoutIfNeeded();
    plain->invalidateIntrinsicContentSize();
    EXPECT_TRUE(parent->needsLayout());
    EXPECT_EQ(plain->contentHuggingPriorityForAxis(UILayoutConstraintAxisHorizontal), UILayoutPriorityDefaultLow);
    EXPECT_EQ(plain->contentCompressionResistancePriorityForAxis(UILayoutConstraintAxisVertical),
              UILayoutPriorityDefaultHigh);
}

// A stand-in layout engine: the constraint solver's seam.
class RecordingEngine : public UIViewLayoutEngine {
public:
    std::vector<std::string> calls;
    // Gives every subview the same fixed frame, so a child found at (1, 2, 3, 4) must have been
    // placed by this engine.
    void layoutSubviewsOfView(UIView& view) override {
        calls.push_back("layout " + std::to_string(view.tag()));
        for (auto& s : view.subviews()) s->setFrame(CGRectMake(1, 2, 3, 4));
    }
    void constraintsDidChange(UIView& view) override { calls.push_back("constraints " + std::to_string(view.tag())); }
    void updateConstraintsOfView(UIView& view) override { calls.push_back("update " + std::to_string(view.tag())); }
    // A fixed answer unlike any size in the test, so a result of 11 can only come from the engine.
    std::optional<CGSize> fittingSize(UIView&, CGSize, float, float) override { return CGSize{11, 22}; }
};

TEST_F(UIViewTest, TheLayoutEngineLaysOutThroughTheBaseLayoutSubviews) {
    auto engine = std::make_shared<RecordingEngine>();
    // The engine serves every view in the process, so the test must take it out again at the end.
    // The checks in between are EXPECT and not ASSERT, so a failed one still reaches the reset.
    UIView::setLayoutEngine(engine);
    auto window = makeShownWindow();
    auto parent = makeView(CGRectMake(0, 0, 100, 100));
    parent->setTag(1);
    auto child = makeView(CGRectZero);
    child->setTag(2);
    parent->addSubview(child);
    window->addSubview(parent);
    // Marks only the parent for the update pass. The next turn of the loop then has to reach it
    // there as well as in layout.
    parent->setNeedsUpdateConstraints();
    advance(0.01);
    EXPECT_TRUE(RectNear(child->frame(), CGRectMake(1, 2, 3, 4)));
    // Looks only for the entry's presence, because other views such as the window may log calls of
    // their own.
    EXPECT_NE(std::find(engine->calls.begin(), engine->calls.end(), "update 1"), engine->calls.end());
    EXPECT_NE(std::find(engine->calls.begin(), engine->calls.end(), "layout 1"), engine->calls.end());
    EXPECT_EQ(child->systemLayoutSizeFittingSize({0, 0}).width, 11);
    UIView::setLayoutEngine(nullptr);
}

// --- appearance properties ------------------------------------------------------------------

TEST_F(UIViewTest, ViewPropertiesLiveInTheLayerAndAreObservable) {
    auto v = makeView(CGRectMake(0, 0, 10, 10));
    v->setAlpha(0.5);
    v->setClipsToBounds(true);
    v->setBackgroundColor(UIColor::redColor());
    v->setContentMode(UIViewContentModeScaleAspectFit);
    EXPECT_FLOAT_EQ(v->layer()->opacity(), 0.5f);
    EXPECT_TRUE(v->layer()->masksToBounds());
    EXPECT_TRUE(CGColorEqualToColor(v->layer()->backgroundColor(), UIColor::redColor()->CGColor()));
    EXPECT_EQ(v->layer()->contentsGravity(), kCAGravityResizeAspect);
    // The view has several base classes, so its address as a CALayerDelegate may differ from its
    // address as a UIView. The cast makes the comparison use the delegate's address.
    EXPECT_EQ(v->layer()->delegate().get(), static_cast<CALayerDelegate*>(v.get()));
    // By key, with notices to observers.
    class Observer : public NSObject {
    public:
        std::vector<std::string> keys;
        void observeValueForKeyPathOfObjectChangeContext(const std::string& key, NSObject*, const Value&,
                                                         void*) override {
            keys.push_back(key);
        }
    };
    auto observer = make<Observer>();
    // The observer is registered by raw pointer. It is declared after the view and so destroyed
    // first, which is why the loop at the end removes every registration.
    for (const char* key : {"frame", "alpha", "hidden", "tag", "backgroundColor"})
        v->addObserverForKeyPathOptionsContext(observer.get(), key, NSKeyValueObservingOptionNew, nullptr);
    v->setValueForKey(NSValue_UIGeometry::valueWithCGRect(CGRectMake(1, 2, 3, 4)), "frame");
    v->setValueForKey(Value(0.25), "alpha");
    v->setHidden(true);
    v->setTag(5);
    v->setBackgroundColor(UIColor::blueColor());
    // Two changes are made by key and three through setters. Each must give exactly one notice, in
    // the order the changes were made.
    EXPECT_EQ(observer->keys, (std::vector<std::string>{"frame", "alpha", "hidden", "tag", "backgroundColor"}));
    EXPECT_TRUE(RectNear(NSValue_UIGeometry::CGRectValue(v->valueForKey("frame")), CGRectMake(1, 2, 3, 4)));
    for (const char* key : {"frame", "alpha", "hidden", "tag", "backgroundColor"})
        v->removeObserverForKeyPath(observer.get(), key);
}

// A subclass that follows its frame sees every way the frame is set.
class FrameFollowingView : public UIView {
    RT_CLASS(FrameFollowingView, UIView)

public:
    std::vector<CGRect> seen;
    void setFrame(CGRect frame) override {
        // The base runs first and the frame is then read back, so the list holds what the view
        // ended up with and not merely the argument.
        UIView::setFrame(frame);
        seen.push_back(this->frame());
    }
};
RT_REGISTER(FrameFollowingView);

TEST_F(UIViewTest, AnOverriddenSetFrameRunsForEveryWayTheFrameIsSet) {
    auto v = makeView<FrameFollowingView>(CGRectMake(0, 0, 10, 10));
    std::shared_ptr<UIView> base = v;
    // Drops any frame recorded while the view was being made, leaving just the two changes that
    // follow.
    v->seen.clear();
    base->setFrame(CGRectMake(1, 1, 20, 20));
    // Setting by key must go through the virtual setter too. If it wrote the value directly, the
    // subclass would miss this change and the count would stay at 1.
    base->setValueForKey(NSValue_UIGeometry::valueWithCGRect(CGRectMake(2, 2, 30, 30)), "frame");
    ASSERT_EQ(v->seen.size(), 2u);
    EXPECT_TRUE(RectNear(v->seen[0], CGRectMake(1, 1, 20, 20)));
    EXPECT_TRUE(RectNear(v->seen[1], CGRectMake(2, 2, 30, 30)));
}

TEST_F(UIViewTest, TintIsInheritedUntilAViewSetsItsOwn) {
    class TintView : public UIView {
    public:
        int changes = 0;
        void tintColorDidChange() override { ++changes; }
    };
    auto parent = makeView(CGRectZero);
    auto child = makeView<TintView>(CGRectZero);
    parent->addSubview(child);
    CGFloat r, g, b, a;
    child->tintColor()->getRedGreenBlueAlpha(&r, &g, &b, &a);
    EXPECT_NEAR(b, 1, 1e-9);  // the default blue
    // Joining the parent may already have counted as a change, so the checks compare with this
    // value and not with zero.
    const int before = child->changes;
    parent->setTintColor(UIColor::redColor());
    // The same object is expected, not just an equal colour: the child hands out its parent's
    // tint.
    EXPECT_EQ(child->tintColor(), parent->tintColor());
    EXPECT_EQ(child->changes, before + 1);
    child->setTintColor(UIColor::greenColor());
    parent->setTintColor(UIColor::blueColor());
    // One change from the parent's red and one from the child's own green. The parent's later blue
    // adds nothing, because a tint of its own cuts the child off from inheritance.
    EXPECT_EQ(child->changes, before + 2);  // its own tint did not change
    EXPECT_TRUE(child->tintColor()->isEqual(UIColor::greenColor().get()));
}

// --- the animation seam -----------------------------------------------------------------------

class RecordedAction : public NSObject, public CAAction {
    RT_CLASS(RecordedAction, NSObject)
public:
    // Points at the test's vector and is used without a check, so it must be set before any action
    // runs.
    std::vector<std::pair<std::string, Value>>* runs = nullptr;
    void runActionForKeyObjectArguments(const std::string& key, CALayer&, const Value& args) override {
        // Keeps the key and the value shown before the change, which is where an animation would
        // start.
        runs->emplace_back(key, args["previousValue"]);
    }
};

class RecordingContext : public UIViewAnimationContext {
public:
    // The same action is handed out for every key, so all runs end up in one list in the order of
    // the changes.
    std::shared_ptr<RecordedAction> action = make<RecordedAction>();
    std::vector<std::string> keys;
    Value actionForLayerOfViewForKey(UIView&, CALayer&, const std::string& key) override {
        keys.push_back(key);
        return Value(action);
    }
};

TEST_F(UIViewTest, AnimationContextsSeeEveryAnimatableChangeWhileModelValuesChangeAtOnce) {
    auto v = makeView(CGRectMake(0, 0, 10, 10));
    auto context = std::make_shared<RecordingContext>();
    std::vector<std::pair<std::string, Value>> runs;
    context->action->runs = &runs;
    // Made before the context is pushed, so it leaves no entry; it sets the 0.5 that the next
    // change reports as its previous value.
    v->setAlpha(0.5);  // outside a context: no action
    UIView::pushAnimationContext(context);
    v->setAlpha(0.2);
    v->setCenter({50, 60});
    // Inside this block the context is not asked: alpha becomes 1 in the layer, but neither list
    // grows.
    UIView::performWithoutAnimation([&] { v->setAlpha(1); });
    UIView::popAnimationContext();
    EXPECT_FLOAT_EQ(v->layer()->opacity(), 1.0f);
    // The view's properties arrive under the layer's names: alpha as "opacity" and center as
    // "position".
    EXPECT_EQ(context->keys, (std::vector<std::string>{"opacity", "position"}));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FLOAT_EQ(runs[0].second.floatValue(), 0.5f);  // the value shown before
    // The centre of the starting frame, 10x10 at the origin, is (5, 5).
    EXPECT_TRUE(PointNear(NSValue_UIGeometry::CGPointValue(runs[1].second), {5, 5}));
    // A plain layer's changes look in its actions dictionary.
    auto layer = CALayer::layer(CALayer::staticClass());
    layer->setActions(D({{"opacity", Value(context->action)}}));
    layer->setOpacity(0.3f);
    // The context has been popped, so the third run comes from the layer's own actions dictionary
    // alone.
    EXPECT_EQ(runs.size(), 3u);
    CATransaction::begin();
    // Holds for the transaction opened just above. The opacity still changes, but no action is
    // looked up, so the count stays at 3.
    CATransaction::setDisableActions(true);
    layer->setOpacity(0.4f);
    CATransaction::commit();
    EXPECT_EQ(runs.size(), 3u);
}

TEST_F(UIViewTest, BlockAnimationsSetValuesAtOnceAndCompleteOnTheMainLoop) {
    auto v = makeView(CGRectMake(0, 0, 10, 10));
    std::vector<std::string> log;
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        0.3, 0.1, UIViewAnimationOptionCurveEaseIn, [&] { v->setAlpha(0); },
        [&](bool finished) { log.push_back(finished ? "finished" : "stopped"); });
    // The value is final as soon as the call returns, even though the animation has a delay before
    // it starts.
    EXPECT_EQ(v->alpha(), 0);
    drainMainRunLoop();
    EXPECT_TRUE(log.empty());
    // Delay and duration add up to 0.4, so advancing by 0.5 passes the end. Draining alone, just
    // above, does not.
    advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"finished"}));
}

// --- keyed coding -------------------------------------------------------------------------------

// A coder over a dictionary, as a nib loader provides.
class DictionaryCoder : public NSCoder {
public:
    Value values = Value::mutableDictionary();
    void encodeObjectForKey(const Value& object, std::string_view key) override {
        // A nil object is stored as a null, so its key stays present: containsValueForKey then
        // answers true while decoding gives nil. That keeps "encoded as nil" apart from "never
        // encoded".
        values.set(Value(std::string(key)), object.isNil() ? Value::null() : object);
    }
    Value decodeObjectForKey(std::string_view key) override {
        Value v = values[Value(std::string(key))];
        // Turns the stored null back into nil, undoing the replacement made on encoding. A missing
        // key gives nil as well.
        return v.isNull() ? Value() : v;
    }
    bool containsValueForKey(std::string_view key) const override { return !values[Value(std::string(key))].isNil(); }
};

TEST_F(UIViewTest, KeyedCodingSetsDeclaredPropertiesAndSubviews) {
    DictionaryCoder coder;
    auto sub = makeView(CGRectMake(1, 1, 2, 2));
    // The keys are the property names themselves, and the values are plain objects, as the coder
    // returns whatever was put in without converting it.
    coder.values.set("frame", NSValue_UIGeometry::valueWithCGRect(CGRectMake(10, 20, 30, 40)));
    coder.values.set("tag", 7);
    coder.values.set("hidden", true);
    coder.values.set("accessibilityLabel", "Play");
    coder.values.set("backgroundColor", Value(UIColor::redColor()));
    coder.values.set("subviews", A({Value(sub)}));
    auto v = make<UIView>();
    ASSERT_TRUE(v->initWithCoder(coder));
    EXPECT_TRUE(RectNear(v->frame(), CGRectMake(10, 20, 30, 40)));
    EXPECT_EQ(v->tag(), 7);
    EXPECT_TRUE(v->hidden());
    EXPECT_EQ(v->accessibilityLabel().str(), "Play");
    // This coder hands back the stored object, so the decoded view must hold the very same subview
    // and not a copy.
    EXPECT_EQ(v->subviews().front(), sub);

    DictionaryCoder out;
    v->encodeWithCoder(out);
    EXPECT_EQ(out.values["tag"].integerValue(), 7);
    EXPECT_EQ(out.values["subviews"].count(), 1u);

    DictionaryCoder bad;
    // An element of the wrong type must make the whole decoding fail: initWithCoder answers false
    // and the coder carries the error.
    bad.values.set("subviews", A({Value("not a view")}));
    EXPECT_FALSE(make<UIView>()->initWithCoder(bad));
    EXPECT_FALSE(bad.error().isNil());
}

// An archived view keeps a tint set on itself and leaves an inherited one
// behind, so the copy follows whatever superview it is put under.
TEST_F(UIViewTest, ArchivesKeepOnlyATintSetOnTheViewItself) {
    // Archives a view and opens a reader on the data, allowing only the two classes named. The
    // check inside does not stop the test, so a null coder can be returned and callers must test
    // it before use.
    auto archive = [](const std::shared_ptr<UIView>& view) {
        NSKeyedArchiver archiver;
        view->encodeWithCoder(archiver);
        archiver.finishEncoding();
        Value error;
        auto coder =
            NSKeyedUnarchiver::initForReadingFromDataError(archiver.encodedData(), {"UIView", "UIColor"}, &error);
        EXPECT_TRUE(coder) << error.description();
        return coder;
    };
    auto red = UIColor::redColor(), green = UIColor::greenColor();
    auto parent = makeView(CGRectZero);
    parent->setTintColor(red);
    auto inheriting = makeView(CGRectZero), own = makeView(CGRectZero);
    // The four components can be stored exactly in binary, and the colour matches neither parent's
    // tint, so a copy that picked up the wrong tint shows.
    own->setTintColor(UIColor::colorWithRedGreenBlueAlpha(0.25, 0.5, 0.75, 0.5));
    parent->addSubview(inheriting);
    parent->addSubview(own);
    // Confirms that the view really shows red before archiving, so the missing key below means the
    // inherited tint was left out on purpose of the rule, not that there was none.
    ASSERT_TRUE(inheriting->tintColor()->isEqual(red.get()));

    auto newParent = makeView(CGRectZero);
    newParent->setTintColor(green);
    struct Case {
        const char* name;
        std::shared_ptr<UIView> view;
        std::shared_ptr<UIColor> expected;  // under the new parent
    } cases[] = {{"inherited", inheriting, green}, {"own", own, own->tintColor()}};
    for (const auto& c : cases) {
        auto coder = archive(c.view);
        ASSERT_TRUE(coder) << c.name;
        // The key is expected only for the view with its own tint. Writing it for the other would
        // pin the copy to red under the new parent.
        EXPECT_EQ(coder->containsValueForKey("tintColor"), c.view == own) << c.name;
        auto copy = make<UIView>();
        ASSERT_TRUE(copy->initWithCoder(*coder)) << c.name << ": " << coder->error().description();
        // The copy needs a superview before its tint is read: the inheriting one should now turn
        // green, its new parent's colour. Colours are compared by value, since a decoded one is a
        // new object.
        newParent->addSubview(copy);
        EXPECT_TRUE(copy->tintColor()->isEqual(c.expected.get())) << c.name << ": " << copy->tintColor()->description();
    }
}

TEST_F(UIViewTest, SafeAreaComesFromTheDeviceProfileWhereAViewMeetsTheScreenEdges) {
    auto window = makeShownWindow();
    const CGRect screen = UIScreen::mainScreen()->bounds();
    // These numbers come from the device profile the tests run with; another profile would need
    // other values here.
    EXPECT_EQ(window->safeAreaInsets().top, 47);
    EXPECT_EQ(window->safeAreaInsets().bottom, 34);
    auto top = makeView(CGRectMake(0, 0, screen.size.width, 100));
    auto middle = makeView(CGRectMake(0, 200, screen.size.width, 100));
    window->addSubview(top);
    window->addSubview(middle);
    // This view starts at the top edge, so it takes the full 47, but it ends at 100, far from the
    // bottom, and gets 0 there.
    EXPECT_EQ(top->safeAreaInsets().top, 47);
    EXPECT_EQ(top->safeAreaInsets().bottom, 0);
    // It starts at 200, below the 47 point strip, so nothing overlaps and the inset is 0 rather
    // than negative.
    EXPECT_EQ(middle->safeAreaInsets().top, 0);
    EXPECT_EQ(makeView(CGRectZero)->safeAreaInsets().top, 0);  // not in a window
}

}  // namespace

RT_REGISTER(RecordedAction);

}  // namespace UIView_test
