/*
 * Exercises Auto Layout from end to end: constraints are built directly or from visual format
 * strings, a layout pass is run, and the resulting frames are compared with values worked out by
 * hand. Most tests share one shape: views are placed under a 320 by 480 root, constraints are
 * added to the view that should hold them, layoutIfNeeded() runs the solver, and RectIs checks the
 * outcome. Several then change a constant, priority, intrinsic size or frame and lay out again,
 * since noticing such changes is part of what is tested. Others read the engine's solve counter to
 * tell a reused answer from a new one, or read the log for input that cannot be satisfied or
 * parsed.
 */
#include "platform/ui/NSLayoutConstraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/UIConstraintLayoutEngine.h"
#include "platform/ui/UITestSupport.h"

namespace {

// A plain view with an intrinsic content size, as labels and buttons have.
class SizedView : public UIView {
    RT_CLASS(SizedView, UIView)
public:
    CGSize intrinsicContentSize() const override { return size_; }
    // The new size is stored before the invalidation, so whatever asks for the intrinsic size
    // afterwards reads the new value. Tests rely on this call alone to make the next
    // layoutIfNeeded() solve again; they do not call setNeedsLayout() themselves.
    void setIntrinsic(CGSize size) {
        size_ = size;
        invalidateIntrinsicContentSize();
    }

private:
    // Until setIntrinsic() is called the view reports no metric on either axis, so it has no
    // content size for hugging or compression resistance to act on.
    CGSize size_{UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
};

::testing::AssertionResult RectIs(const CGRect& a, const CGRect& b) {
    // Solved coordinates are floating point, so each of the four numbers may differ by less than
    // 1e-6. A NaN makes its comparison false and therefore counts as a mismatch.
    if (std::fabs(a.origin.x - b.origin.x) < 1e-6 && std::fabs(a.origin.y - b.origin.y) < 1e-6 &&
        std::fabs(a.size.width - b.size.width) < 1e-6 && std::fabs(a.size.height - b.size.height) < 1e-6)
        return ::testing::AssertionSuccess();
    // Both rectangles go into the message because the expectation itself only sees a true or false
    // result.
    return ::testing::AssertionFailure() << NSStringFromCGRect(a) << " expected " << NSStringFromCGRect(b);
}

using C = NSLayoutConstraint;
using ConstraintList = std::vector<std::shared_ptr<NSLayoutConstraint>>;

// Reads as a.aa r multiplier * b.ba + constant. The constant comes before the relation and the
// multiplier here, unlike in the factory call, because most tests need only the constant. The sign
// follows the order of the items: a trailing inset of 20 is written with the parent first,
// parent.trailing = child.trailing + 20.
std::shared_ptr<NSLayoutConstraint> pin(const std::shared_ptr<UIView>& a, NSLayoutAttribute aa,
                                        const std::shared_ptr<UIView>& b, NSLayoutAttribute ba, CGFloat constant = 0,
                                        NSLayoutRelation r = NSLayoutRelationEqual, CGFloat multiplier = 1) {
    return C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(a, aa, r, b, ba, multiplier,
                                                                                    constant);
}

// Compares an attribute with a plain number. With no second item the attribute is NotAnAttribute,
// and the constant alone is the right-hand side.
std::shared_ptr<NSLayoutConstraint> fixed(const std::shared_ptr<UIView>& a, NSLayoutAttribute aa, CGFloat constant,
                                          NSLayoutRelation r = NSLayoutRelationEqual) {
    return C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
        a, aa, r, nullptr, NSLayoutAttributeNotAnAttribute, 1, constant);
}

// Creates a view that the solver positions. It starts with an empty frame, so a size seen after
// layout comes from constraints, from intrinsic content or from a frame the test sets itself.
template <class V = UIView>
std::shared_ptr<V> placedView(const std::shared_ptr<UIView>& parent) {
    auto v = makeView<V>(CGRectMake(0, 0, 0, 0));
    // With translation left on, the zero frame would be taken as a fixed input, as it is for the
    // frame-placed views in ViewsThatTranslateTheirMaskAreFixedInputs, and the constraints could
    // not move the view.
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(v);
    return v;
}

// Builds the name-to-view dictionary for the visual format parser. The keys must match the names
// in brackets: "[a]" is looked up under "a".
Value views(std::initializer_list<std::pair<Value, Value>> entries) { return Value::dictionary(entries); }

// Gives each test a fresh root of known size, so expected frames can be computed from 320 and 480.
// The root has no superview and keeps the frame it was given, which makes it the fixed reference
// for everything below it.
class LayoutTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // Tests that need the solver's counters fetch this engine back through
        // UIView::layoutEngine() and cast it to its concrete type.
        UIConstraintLayoutEngine::installIfNone();
        root_ = makeView<UIView>(CGRectMake(0, 0, 320, 480));
    }
    void TearDown() override {
        // The view tree is released before the base fixture is torn down, the reverse of the order
        // in SetUp().
        root_.reset();
        UITest::TearDown();
    }
    std::shared_ptr<UIView> root_;
};

// --- constraints and the solver ---------------------------------------------------------

TEST_F(LayoutTest, EdgesSizesAndCentresPlaceViews) {
    struct Case {
        const char* name;
        // A function rather than a ready list, because each case gets its own new view and the
        // constraints have to refer to that one.
        std::function<ConstraintList(const std::shared_ptr<UIView>& root, const std::shared_ptr<UIView>& v)> make;
        CGRect expected;
    } cases[] = {
        {"pinned to the edges with insets",
         [](auto root, auto v) {
             // The second line has the root first, so the right edge is 320 - 20 = 300 and the
             // width follows as 300 - 20 = 280. No width constraint is needed.
             return ConstraintList{pin(v, NSLayoutAttributeLeading, root, NSLayoutAttributeLeading, 20),
                                   pin(root, NSLayoutAttributeTrailing, v, NSLayoutAttributeTrailing, 20),
                                   pin(v, NSLayoutAttributeTop, root, NSLayoutAttributeTop, 30),
                                   fixed(v, NSLayoutAttributeHeight, 44)};
         },
         CGRectMake(20, 30, 280, 44)},
        {"centred with a fixed size",
         [](auto root, auto v) {
             // The origin comes from the centres: (320 - 100) / 2 = 110 and (480 - 60) / 2 = 210.
             return ConstraintList{pin(v, NSLayoutAttributeCenterX, root, NSLayoutAttributeCenterX),
                                   pin(v, NSLayoutAttributeCenterY, root, NSLayoutAttributeCenterY),
                                   fixed(v, NSLayoutAttributeWidth, 100), fixed(v, NSLayoutAttributeHeight, 60)};
         },
         CGRectMake(110, 210, 100, 60)},
        {"half the width by a multiplier, bottom aligned",
         [](auto root, auto v) {
             // Width is 0.5 * 320 = 160, and the height is tied to the view's own width: 0.25 *
             // 160 = 40. The bottom edge lies at 480 - 10 = 470, which gives y = 430. Here the
             // view comes first, so moving inwards from the bottom takes a negative constant.
             return ConstraintList{
                 pin(v, NSLayoutAttributeWidth, root, NSLayoutAttributeWidth, 0, NSLayoutRelationEqual, 0.5),
                 pin(v, NSLayoutAttributeRight, root, NSLayoutAttributeRight),
                 pin(v, NSLayoutAttributeBottom, root, NSLayoutAttributeBottom, -10),
                 pin(v, NSLayoutAttributeHeight, v, NSLayoutAttributeWidth, 0, NSLayoutRelationEqual, 0.25)};
         },
         CGRectMake(160, 430, 160, 40)},
        {"margins keep 8 inside",
         [](auto root, auto v) {
             // The margin attributes carry the inset themselves, so the constants stay 0: 320 - 2
             // * 8 = 304 wide and 480 - 2 * 8 = 464 high.
             return ConstraintList{pin(v, NSLayoutAttributeLeading, root, NSLayoutAttributeLeadingMargin),
                                   pin(v, NSLayoutAttributeTrailing, root, NSLayoutAttributeTrailingMargin),
                                   pin(v, NSLayoutAttributeTop, root, NSLayoutAttributeTopMargin),
                                   pin(v, NSLayoutAttributeBottom, root, NSLayoutAttributeBottomMargin)};
         },
         CGRectMake(8, 8, 304, 464)},
    };
    for (const auto& c : cases) {
        // A new view for each case matters because a value that constraints leave open keeps its
        // old frame, so a reused view could carry numbers over from the previous case.
        auto v = placedView(root_);
        root_->addConstraints(c.make(root_, v));
        root_->layoutIfNeeded();
        EXPECT_TRUE(RectIs(v->frame(), c.expected)) << c.name;
        v->removeFromSuperview();
        // std::vector(...) makes a separate copy, so the list passed in cannot be the root's own
        // list shrinking while it is being walked.
        root_->removeConstraints(std::vector(root_->constraints()));
    }
}

// Two equality constraints disagree about the width, 200 against 50, and both are below required.
// The higher priority therefore decides and the other is simply not met.
TEST_F(LayoutTest, ChangingAConstantOrPriorityLaysOutAgain) {
    auto v = placedView(root_);
    auto left = pin(v, NSLayoutAttributeLeft, root_, NSLayoutAttributeLeft, 10);
    auto wide = fixed(v, NSLayoutAttributeWidth, 200);
    auto narrow = fixed(v, NSLayoutAttributeWidth, 50);
    // 999 beats 998, so the first layout gives a width of 50. Lowering this one to 997 later turns
    // the order round and gives 200.
    narrow->setPriority(999);
    wide->setPriority(998);
    root_->addConstraints({left, wide, narrow, pin(v, NSLayoutAttributeTop, root_, NSLayoutAttributeTop),
                           fixed(v, NSLayoutAttributeHeight, 10)});
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(v->frame(), CGRectMake(10, 0, 50, 10)));

    left->setConstant(40);
    // Checked before the layout call, to show that setting the constant is what marks the holding
    // view as needing layout.
    EXPECT_TRUE(root_->needsLayout());
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(v->frame(), CGRectMake(40, 0, 50, 10)));

    narrow->setPriority(997);  // now below the wide one
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(v->frame(), CGRectMake(40, 0, 200, 10)));
}

// Required spacing takes 10 + 8 + 10 = 28 of the row, and the two views share the rest. With room
// to spare the view with the lower hugging priority stretches; with too little the one with the
// lower compression resistance is cut.
TEST_F(LayoutTest, HuggingAndCompressionResistanceShareTheRow) {
    // |-10-[a]-8-[b]-10-|, a wants 80 wide, b 150.
    struct Case {
        const char* name;
        // At 400 there are 372 points for 230 points of content, so one view grows by 142: b to
        // 292 or a to 222. At 200 there are only 172, so one loses 58: b drops to 92 or a to 22.
        // At 258 exactly 230 remain and the equal priorities never have to decide.
        CGFloat rowWidth;
        UILayoutPriority huggingA, huggingB, compressionA, compressionB;
        CGFloat widthA, widthB;
    } cases[] = {
        {"room to spare: the lower hugging grows", 400, 251, 250, 750, 750, 80, 400 - 28 - 80},
        {"room to spare, other way round", 400, 250, 251, 750, 750, 400 - 28 - 150, 150},
        {"too little room: the lower resistance shrinks", 200, 250, 250, 750, 749, 80, 200 - 28 - 80},
        {"too little room, other way round", 200, 250, 250, 749, 750, 200 - 28 - 150, 150},
        {"exactly enough", 258, 250, 250, 750, 750, 80, 150},
    };
    for (const auto& c : cases) {
        auto row = makeView<UIView>(CGRectMake(0, 0, c.rowWidth, 40));
        // Both views belong to a row made for this case, so neither priorities nor frames carry
        // over to the next one.
        auto a = placedView<SizedView>(row), b = placedView<SizedView>(row);
        a->setIntrinsic({80, 20});
        b->setIntrinsic({150, 20});
        a->setContentHuggingPriorityForAxis(c.huggingA, UILayoutConstraintAxisHorizontal);
        b->setContentHuggingPriorityForAxis(c.huggingB, UILayoutConstraintAxisHorizontal);
        a->setContentCompressionResistancePriorityForAxis(c.compressionA, UILayoutConstraintAxisHorizontal);
        b->setContentCompressionResistancePriorityForAxis(c.compressionB, UILayoutConstraintAxisHorizontal);
        // The plain "-" between two views stands for the standard gap of 8. The option lines b up
        // with a vertically, so the single centre constraint on a that follows places both: (40 -
        // 20) / 2 = 10.
        row->addConstraints(C::constraintsWithVisualFormatOptionsMetricsViews(
            "H:|-10-[a]-[b]-10-|", NSLayoutFormatAlignAllCenterY, Value(), views({{"a", a}, {"b", b}})));
        row->addConstraint(pin(a, NSLayoutAttributeCenterY, row, NSLayoutAttributeCenterY));
        row->layoutIfNeeded();
        EXPECT_TRUE(RectIs(a->frame(), CGRectMake(10, 10, c.widthA, 20))) << c.name;
        EXPECT_TRUE(RectIs(b->frame(), CGRectMake(10 + c.widthA + 8, 10, c.widthB, 20))) << c.name;
    }
}

// One view's content size decides where its neighbour goes. The label has no width or height
// constraint, so both must come from its intrinsic size.
TEST_F(LayoutTest, AnIntrinsicSizeChangeMovesTheViewsThatDependOnIt) {
    auto label = placedView<SizedView>(root_);
    auto below = placedView(root_);
    label->setIntrinsic({100, 20});
    // The name "top" is looked up in the metrics dictionary, while 8 and 30 are literal. The lower
    // view starts at 50 + 20 + 8 = 78.
    root_->addConstraints(C::constraintsWithVisualFormatOptionsMetricsViews(
        "V:|-(top)-[label]-(8)-[below(30)]", 0, D({{"top", 50}}), views({{"label", label}, {"below", below}})));
    root_->addConstraints(
        C::constraintsWithVisualFormatOptionsMetricsViews("H:|[label]", 0, Value(), views({{"label", label}})));
    // Between a view and its superview the plain "-" means 20, so the width is 320 - 20 - 20 = 280
    // whatever size the label has.
    root_->addConstraints(
        C::constraintsWithVisualFormatOptionsMetricsViews("H:|-[below]-|", 0, Value(), views({{"below", below}})));
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(label->frame(), CGRectMake(0, 50, 100, 20)));
    EXPECT_TRUE(RectIs(below->frame(), CGRectMake(20, 78, 280, 30)));

    // Only the content size changes. With a height of 44 the lower view moves to 50 + 44 + 8 = 102
    // and keeps its own size.
    label->setIntrinsic({150, 44});
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(label->frame(), CGRectMake(0, 50, 150, 44)));
    EXPECT_TRUE(RectIs(below->frame(), CGRectMake(20, 102, 280, 30)));
}

TEST_F(LayoutTest, AContainerSizedByItsContentIsPlacedAcrossLevels) {
    // A panel centred in the root, as big as its two stacked children plus
    // padding; the children's constraints are held by the panel, the
    // panel's by the root.
    auto panel = placedView(root_);
    auto title = placedView<SizedView>(panel), detail = placedView<SizedView>(panel);
    title->setIntrinsic({120, 20});
    detail->setIntrinsic({90, 16});
    root_->addConstraints({pin(panel, NSLayoutAttributeCenterX, root_, NSLayoutAttributeCenterX),
                           pin(panel, NSLayoutAttributeCenterY, root_, NSLayoutAttributeCenterY)});
    // The metrics and views dictionaries are shared by the three format strings below. An entry
    // that a string does not use, such as "d" in the title's horizontal format, does no harm.
    const Value m = D({{"m", 20}});
    const Value v = views({{"t", title}, {"d", detail}});
    // The full vertical chain determines the panel's height: 20 + 20 + 4 + 16 + 20 = 80. Centred
    // in the root that gives y = (480 - 80) / 2 = 200.
    panel->addConstraints(C::constraintsWithVisualFormatOptionsMetricsViews("V:|-m-[t]-4-[d]-m-|", 0, m, v));
    // These insets are only lower bounds, so the panel has to fit the wider child while the
    // narrower one can float. Without the centre constraints below, the children's horizontal
    // positions would not be settled.
    panel->addConstraints(C::constraintsWithVisualFormatOptionsMetricsViews("H:|-(>=m)-[t]-(>=m)-|", 0, m, v));
    panel->addConstraints(C::constraintsWithVisualFormatOptionsMetricsViews("H:|-(>=m)-[d]-(>=m)-|", 0, m, v));
    panel->addConstraints({pin(title, NSLayoutAttributeCenterX, panel, NSLayoutAttributeCenterX),
                           pin(detail, NSLayoutAttributeCenterX, panel, NSLayoutAttributeCenterX)});
    // The panel hugs its content: its width wants to be as small as allowed.
    auto narrow = fixed(panel, NSLayoutAttributeWidth, 0);
    narrow->setPriority(UILayoutPriorityFittingSizeLevel);
    panel->addConstraint(narrow);
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(panel->frame(), CGRectMake(80, 200, 160, 80)));
    EXPECT_TRUE(RectIs(title->frame(), CGRectMake(20, 20, 120, 20)));
    EXPECT_TRUE(RectIs(detail->frame(), CGRectMake(35, 44, 90, 16)));

    // A wider detail widens the panel; laying out the panel alone suffices.
    detail->setIntrinsic({200, 16});
    // The panel's own frame changes here although its centre constraints are held by the root, so
    // the pass has to take in constraints held above the view it is called on. The width becomes
    // 200 + 40 = 240, x is (320 - 240) / 2 = 40, and the title recentres at (240 - 120) / 2 = 60.
    panel->layoutIfNeeded();
    EXPECT_TRUE(RectIs(panel->frame(), CGRectMake(40, 200, 240, 80)));
    EXPECT_TRUE(RectIs(title->frame(), CGRectMake(60, 20, 120, 20)));
}

TEST_F(LayoutTest, ViewsThatTranslateTheirMaskAreFixedInputs) {
    // A frame-placed bar; a placed view hangs under it.
    auto bar = makeView<UIView>(CGRectMake(0, 0, 320, 64));
    root_->addSubview(bar);
    auto content = placedView(root_);
    // The bar itself has no constraints; its frame supplies the numbers. The content starts at 64
    // + 10 = 74 and reaches the root's bottom, 480 - 74 = 406 high.
    root_->addConstraints({pin(content, NSLayoutAttributeTop, bar, NSLayoutAttributeBottom, 10),
                           pin(content, NSLayoutAttributeLeading, bar, NSLayoutAttributeLeading),
                           pin(content, NSLayoutAttributeTrailing, bar, NSLayoutAttributeTrailing),
                           pin(content, NSLayoutAttributeBottom, root_, NSLayoutAttributeBottom)});
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(bar->frame(), CGRectMake(0, 0, 320, 64)));
    EXPECT_TRUE(RectIs(content->frame(), CGRectMake(0, 74, 320, 406)));

    // A placed view inside a frame-placed one, constrained to the root.
    auto box = makeView<UIView>(CGRectMake(50, 100, 200, 200));
    root_->addSubview(box);
    auto inner = placedView(box);
    // The left edge is given in the root's coordinates but a frame is stored in the superview's.
    // The box starts at x = 50, so 60 in the root becomes 60 - 50 = 10 inside the box.
    root_->addConstraints({pin(inner, NSLayoutAttributeLeft, root_, NSLayoutAttributeLeft, 60),
                           pin(inner, NSLayoutAttributeTop, box, NSLayoutAttributeTop, 5),
                           fixed(inner, NSLayoutAttributeWidth, 10), fixed(inner, NSLayoutAttributeHeight, 10)});
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(inner->frame(), CGRectMake(10, 5, 10, 10)));

    // The root resized (as a window rotation would): the content follows.
    root_->setFrame(CGRectMake(0, 0, 480, 320));
    // The content takes its width from the bar, not from the root, so the bar has to be resized as
    // well. The top is then 32 + 10 = 42 and the height 320 - 42 = 278.
    bar->setFrame(CGRectMake(0, 0, 480, 32));
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(content->frame(), CGRectMake(0, 42, 480, 278)));
}

// Only the left edge is constrained. The solver moves x from 5 to 30 and takes y, width and height
// from the frame set beforehand, rather than collapsing them to 0.
TEST_F(LayoutTest, WhatConstraintsLeaveOpenKeepsItsFrame) {
    auto v = placedView(root_);
    v->setFrame(CGRectMake(5, 6, 70, 80));
    root_->addConstraint(pin(v, NSLayoutAttributeLeft, root_, NSLayoutAttributeLeft, 30));
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(v->frame(), CGRectMake(30, 6, 70, 80)));
}

// Both widths are required and cannot hold together. The conflict must be logged and must not
// disturb the constraints that have nothing to do with it.
TEST_F(LayoutTest, ConflictingRequiredConstraintsAreLoggedAndTheRestHolds) {
    auto v = placedView(root_);
    root_->addConstraints({fixed(v, NSLayoutAttributeWidth, 100), fixed(v, NSLayoutAttributeWidth, 150),
                           pin(v, NSLayoutAttributeLeft, root_, NSLayoutAttributeLeft, 7),
                           pin(v, NSLayoutAttributeTop, root_, NSLayoutAttributeTop, 9),
                           fixed(v, NSLayoutAttributeHeight, 11)});
    root_->layoutIfNeeded();
    EXPECT_TRUE(log().contains("Unable to simultaneously satisfy constraints"));
    const CGRect f = v->frame();
    EXPECT_EQ(f.origin.x, 7);
    EXPECT_EQ(f.origin.y, 9);
    EXPECT_EQ(f.size.height, 11);
    // Which of the two widths wins is left open; the check only demands a result between them.
    EXPECT_TRUE(f.size.width >= 100 && f.size.width <= 150);
}

TEST_F(LayoutTest, ASolvedScreenIsKeptUntilSomethingChanges) {
    auto engine = std::dynamic_pointer_cast<UIConstraintLayoutEngine>(UIView::layoutEngine());
    ASSERT_TRUE(engine);
    auto panel = placedView(root_);
    auto inner = placedView(panel);
    root_->addConstraints(
        C::constraintsWithVisualFormatOptionsMetricsViews("H:|-[p]-|", 0, Value(), views({{"p", panel}})));
    root_->addConstraints(
        C::constraintsWithVisualFormatOptionsMetricsViews("V:|-[p]-|", 0, Value(), views({{"p", panel}})));
    panel->addConstraints(
        C::constraintsWithVisualFormatOptionsMetricsViews("H:|-[i]-|", 0, Value(), views({{"i", inner}})));
    panel->addConstraints(
        C::constraintsWithVisualFormatOptionsMetricsViews("V:|-[i]-|", 0, Value(), views({{"i", inner}})));
    // Counts are compared with this baseline, so solves made earlier do not matter. It is read
    // before the first layout, to include the one solve that is expected.
    const uint64_t before = engine->solveCount();
    root_->layoutIfNeeded();
    // Both levels use the standard inset of 20: the panel becomes 280 by 440, and the inner view
    // 240 by 400 at (20, 20) in the panel's coordinates.
    EXPECT_TRUE(RectIs(inner->frame(), CGRectMake(20, 20, 240, 400)));
    EXPECT_EQ(engine->solveCount(), before + 1);  // the panel's own pass reused the answer
    // The flags force both views through another layout pass although no input has changed. The
    // counter must stand still, which separates needing layout from needing a new solution.
    root_->setNeedsLayout();
    panel->setNeedsLayout();
    root_->layoutIfNeeded();
    EXPECT_EQ(engine->solveCount(), before + 1);
}

TEST_F(LayoutTest, RemovingAConstraintLaysOutTheViewsItPlaced) {
    // The root holds a constraint between two views inside a frame-placed box.
    auto box = makeView<UIView>(CGRectMake(10, 10, 200, 200));
    root_->addSubview(box);
    auto a = placedView(box), b = placedView(box);
    // The frames supply what the constraints below leave open, such as the width of b and the top
    // edge and height of both views.
    a->setFrame(CGRectMake(0, 0, 50, 50));
    b->setFrame(CGRectMake(0, 0, 50, 50));
    // Held by the root although both of its views live in the box. With a ending at 50, it puts b
    // at 50 + 30 = 80.
    auto gap = pin(b, NSLayoutAttributeLeft, a, NSLayoutAttributeRight, 30);
    box->addConstraints(
        {pin(a, NSLayoutAttributeLeft, box, NSLayoutAttributeLeft), fixed(a, NSLayoutAttributeWidth, 50)});
    root_->addConstraint(gap);
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(b->frame(), CGRectMake(80, 0, 50, 50)));
    auto wider = pin(b, NSLayoutAttributeLeft, a, NSLayoutAttributeRight, 60);
    // At 500 this one gives way to the required gap, so adding it changes nothing yet. It takes
    // over once the gap is removed, and b moves to 50 + 60 = 110.
    wider->setPriority(500);
    box->addConstraint(wider);
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(b->frame(), CGRectMake(80, 0, 50, 50)));
    // The call goes to the root, while the views to be moved are in the box. The removal therefore
    // has to reach the layout of the box, or b would stay at 80.
    root_->removeConstraint(gap);  // not through deactivation
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(b->frame(), CGRectMake(110, 0, 50, 50)));
}

// Each row is placed by its frame, so nothing inside one row depends on another and each can be
// solved separately. The solve counter shows how many groups there were and which of them were
// solved again.
TEST_F(LayoutTest, RowsPlacedByTheirFramesAreSolvedEachOnTheirOwn) {
    auto engine = std::dynamic_pointer_cast<UIConstraintLayoutEngine>(UIView::layoutEngine());
    std::vector<std::shared_ptr<SizedView>> titles;
    for (int i = 0; i < 5; ++i) {
        auto row = makeView<UIView>(CGRectMake(0, i * 44, 320, 44));
        root_->addSubview(row);
        auto title = placedView<SizedView>(row);
        title->setIntrinsic({100 + 10.0 * i, 20});
        // Both constraints of a title are held by its row and name only those two views, which
        // keeps the five problems apart.
        row->addConstraints(
            C::constraintsWithVisualFormatOptionsMetricsViews("H:|-15-[t]", 0, Value(), views({{"t", title}})));
        row->addConstraint(pin(title, NSLayoutAttributeCenterY, row, NSLayoutAttributeCenterY));
        titles.push_back(title);
    }
    const uint64_t before = engine->solveCount();
    root_->layoutIfNeeded();
    // Five rows, five solves. Had the rows been solved together, the counter would have risen by
    // less.
    EXPECT_EQ(engine->solveCount(), before + 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(RectIs(titles[static_cast<size_t>(i)]->frame(), CGRectMake(15, 12, 100 + 10.0 * i, 20))) << i;
    // Moving a row (as a table reusing it) keeps its answer: it is solved in
    // the row's own coordinates.
    titles[2]->superview()->setFrame(CGRectMake(0, 400, 320, 44));
    // The rows are flagged so that each really gets a new pass. The unchanged counter then means
    // the answers were reused, even for the row that moved from y = 88 to 400 without changing
    // size.
    for (auto& t : titles) t->superview()->setNeedsLayout();
    root_->layoutIfNeeded();
    EXPECT_EQ(engine->solveCount(), before + 5);
    // A change of content in one row costs one solve and leaves the other four answers alone. The
    // new position is (44 - 30) / 2 = 7.
    titles[3]->setIntrinsic({40, 30});
    root_->layoutIfNeeded();
    EXPECT_EQ(engine->solveCount(), before + 6);
    EXPECT_TRUE(RectIs(titles[3]->frame(), CGRectMake(15, 7, 40, 30)));
}

namespace {

// A title of another size, so that it cannot take the place a gone one left.
class RoomyView : public SizedView {
    RT_CLASS(RoomyView, SizedView)
    char room_[4096] = {};
};

}  // namespace

// Screens come and go (a centre opened and closed, a list's rows): the
// answers kept for their groups go with them, while a screen that stays keeps
// its own.
TEST_F(LayoutTest, AnswersOfScreensThatAreGoneAreNotKept) {
    auto engine = std::dynamic_pointer_cast<UIConstraintLayoutEngine>(UIView::layoutEngine());
    ASSERT_TRUE(engine);
    // Adds one more screen under the root and lays it out at once, so its answer exists when the
    // call returns. The pointer argument is never read; it only tells the lambda which title class
    // to create.
    auto screen = [&]<class Title>(Title*) {
        auto box = makeView<UIView>(CGRectMake(0, 0, 320, 44));
        root_->addSubview(box);
        auto title = placedView<Title>(box);
        title->setIntrinsic({100, 20});
        box->addConstraints(
            C::constraintsWithVisualFormatOptionsMetricsViews("H:|-15-[t]", 0, Value(), views({{"t", title}})));
        box->addConstraint(pin(title, NSLayoutAttributeCenterY, box, NSLayoutAttributeCenterY));
        root_->layoutIfNeeded();
        return box;
    };
    auto stays = screen(static_cast<SizedView*>(nullptr));
    constexpr size_t kBatch = 200;
    std::vector<std::shared_ptr<UIView>> batch;
    for (size_t i = 0; i < kBatch; ++i) batch.push_back(screen(static_cast<SizedView*>(nullptr)));
    for (auto& box : batch) box->removeFromSuperview();
    // Removing the boxes from the root is not enough to destroy them, since this vector still owns
    // them. Clearing it releases these references too.
    batch.clear();
    for (size_t i = 0; i < kBatch; ++i) batch.push_back(screen(static_cast<RoomyView*>(nullptr)));
    // With one answer per screen, the screens still present need 1 + 200 = 201, while keeping the
    // removed batch as well would make 401. The limit of 300 lies between the two, so old answers
    // may linger for a while but not pile up.
    EXPECT_LT(engine->keptAnswerCount(), kBatch * 3 / 2);
    const uint64_t before = engine->solveCount();
    // The surviving screen was solved before all the others. Laying it out again without a solve
    // shows that clearing out old answers did not take its own.
    stays->setNeedsLayout();
    root_->layoutIfNeeded();
    EXPECT_EQ(engine->solveCount(), before);
    EXPECT_TRUE(RectIs(stays->subviews().at(0)->frame(), CGRectMake(15, 12, 100, 20)));
}

// --- activation ---------------------------------------------------------------------------

TEST_F(LayoutTest, ActivationAddsToTheClosestCommonAncestor) {
    auto a = placedView(root_);
    auto box = makeView<UIView>(CGRectMake(0, 0, 100, 100));
    root_->addSubview(box);
    auto b = placedView(box);
    auto between = pin(a, NSLayoutAttributeTop, b, NSLayoutAttributeBottom, 4);
    auto own = fixed(b, NSLayoutAttributeWidth, 30);
    EXPECT_FALSE(between->isActive());
    C::activateConstraints({between, own});
    EXPECT_TRUE(between->isActive());
    EXPECT_EQ(between->container(), root_);
    EXPECT_EQ(own->container(), b);
    // Only the constraint between the views is counted; the width constraint was not added to the
    // root.
    EXPECT_EQ(root_->constraints().size(), 1u);

    C::deactivateConstraints({between});
    EXPECT_FALSE(between->isActive());
    EXPECT_TRUE(root_->constraints().empty());
    // Key-value coding reaches the flag too.
    between->setValueForKey(Value(true), "active");
    EXPECT_TRUE(between->isActive());

    // This view has no superview, so it shares no ancestor with a. Activation then logs a message
    // and leaves the constraint inactive.
    auto stranger = makeView<UIView>(CGRectMake(0, 0, 10, 10));
    auto lonely = pin(a, NSLayoutAttributeTop, stranger, NSLayoutAttributeTop);
    lonely->setActive(true);
    EXPECT_FALSE(lonely->isActive());
    EXPECT_TRUE(log().contains("no common ancestor"));
}

// A view owns the constraints added to it. If the constraint also owned its view, the two would
// keep each other alive, so the view has to be gone once the inner scope ends, even though the
// constraint survives in c.
TEST_F(LayoutTest, ConstraintsHoldTheirViewsWeakly) {
    std::weak_ptr<UIView> gone;
    std::shared_ptr<NSLayoutConstraint> c;
    {
        auto v = makeView<UIView>(CGRectMake(0, 0, 1, 1));
        gone = v;
        c = fixed(v, NSLayoutAttributeWidth, 5);
        v->addConstraint(c);
    }
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(c->firstItem());
    // With its view gone the constraint has no holder any more and reports itself as inactive.
    EXPECT_FALSE(c->isActive());
}

// --- the visual format language ---------------------------------------------------------------

TEST_F(LayoutTest, VisualFormatsMakeTheConstraintsTheyDescribe) {
    auto a = placedView(root_), b = placedView(root_);
    const Value v = views({{"a", a}, {"b", b}});
    const Value m = D({{"margin", 12}, {"p", 600}});
    struct Case {
        // A format without "H:" or "V:" is horizontal. Several conditions in one pair of
        // parentheses give one constraint each, and "@" sets the priority by number or by metric
        // name: "<=100@p" gives priority 600 here.
        const char* format;
        std::vector<std::string> expected;  // "<first>.<attr> <rel> <second>.<attr> <constant> @<priority>"
    } cases[] = {
        {"H:|-[a]-[b]-|",
         {"a.leading == root.leading 20 @1000", "b.leading == a.trailing 8 @1000",
          "root.trailing == b.trailing 20 @1000"}},
        {"V:|[a][b]|", {"a.top == root.top 0 @1000", "b.top == a.bottom 0 @1000", "root.bottom == b.bottom 0 @1000"}},
        {"|-(>=margin)-[a]-(>=margin)-|",
         {"a.leading >= root.leading 12 @1000", "root.trailing >= a.trailing 12 @1000"}},
        {"[a(==b)]", {"a.width == b.width 0 @1000"}},
        {"V:[a(>=30,<=100@p)]", {"a.height >= - 30 @1000", "a.height <= - 100 @600"}},
        {"[a]-(5@750,>=2)-[b]", {"b.leading == a.trailing 5 @750", "b.leading >= a.trailing 2 @1000"}},
        {"H:[a(44)]-0-[b]", {"a.width == - 44 @1000", "b.leading == a.trailing 0 @1000"}},
    };
    // Maps a view back to its name in the format. A missing second item becomes "-", as in
    // "a.height >= - 30 @1000", and an unexpected view becomes "?", so that it shows up as a
    // mismatch.
    auto name = [&](const std::shared_ptr<UIView>& x) -> std::string {
        return x == a ? "a" : x == b ? "b" : x == root_ ? "root" : x ? "?" : "-";
    };
    for (const auto& c : cases) {
        auto list = C::constraintsWithVisualFormatOptionsMetricsViews(c.format, 0, m, v);
        std::vector<std::string> got;
        for (auto& k : list) {
            const char* rel = k->relation() == NSLayoutRelationEqual             ? "=="
                              : k->relation() == NSLayoutRelationLessThanOrEqual ? "<="
                                                                                 : ">=";
            char tail[64];
            // %g drops trailing zeros, so 20.0 prints as "20" and matches the expected text.
            std::snprintf(tail, sizeof tail, "%g @%g", k->constant(), k->priority());
            std::string second = name(k->secondItem());
            if (k->secondItem()) second += "." + C::nameOfAttribute(k->secondAttribute());
            got.push_back(name(k->firstItem()) + "." + C::nameOfAttribute(k->firstAttribute()) + " " + rel + " " +
                          second + " " + tail);
        }
        EXPECT_EQ(got, c.expected) << c.format;
    }
}

TEST_F(LayoutTest, MalformedVisualFormatsAreLoggedAndGiveNothing) {
    auto a = placedView(root_);
    // This view is in the dictionary but has no superview, so the "|" in "H:|-[orphan]" has
    // nothing to refer to and the format fails although the name is known.
    auto orphan = makeView<UIView>(CGRectZero);
    const Value v = views({{"a", a}, {"orphan", orphan}});
    for (const char* format : {"H:|-[a", "H:|-[nobody]-|", "H:|-(>=missing)-[a]", "H:[a]-", "H:|-[a]-|x", "V:[a(==)]",
                               "H:|-[orphan]", "", "H:-[a]"}) {
        // Cleared for each format, so the message found below must come from this one and not from
        // an earlier failure.
        log().clear();
        // A failure gives an empty list, not the constraints read up to that point: "H:|-[a]-|x"
        // is well formed up to its last character and still yields nothing.
        EXPECT_TRUE(C::constraintsWithVisualFormatOptionsMetricsViews(format, 0, Value(), v).empty()) << format;
        EXPECT_TRUE(log().contains("Unable to parse constraint format")) << format;
    }
}

// --- fitting sizes ------------------------------------------------------------------------------

TEST_F(LayoutTest, FittingSizeFollowsTheContent) {
    // A cell's content: a label pinned with 10 above and below and 15 on the sides.
    auto content = makeView<UIView>(CGRectMake(0, 0, 320, 44));
    auto label = placedView<SizedView>(content);
    // With the insets pinned below, the content fits in 200 + 2 * 15 = 230 by 21 + 2 * 10 = 41.
    label->setIntrinsic({200, 21});
    content->addConstraints(
        C::constraintsWithVisualFormatOptionsMetricsViews("V:|-10-[l]-10-|", 0, Value(), views({{"l", label}})));
    content->addConstraints(
        C::constraintsWithVisualFormatOptionsMetricsViews("H:|-15-[l]-15-|", 0, Value(), views({{"l", label}})));
    struct Case {
        const char* name;
        // The target is a wish whose strength is the priority for that axis. Required forces it,
        // so the width becomes 320 and the label stretches to 290. At the fitting level it is
        // weaker than the label's hugging, so a target of 1000 still gives 230.
        CGSize target;
        UILayoutPriority horizontal, vertical;
        CGSize expected;
    } cases[] = {
        {"compressed",
         UILayoutFittingCompressedSize,
         UILayoutPriorityFittingSizeLevel,
         UILayoutPriorityFittingSizeLevel,
         {230, 41}},
        {"a cell's width is required", {320, 0}, UILayoutPriorityRequired, UILayoutPriorityFittingSizeLevel, {320, 41}},
        {"expanded width, hugging keeps it",
         {1000, 0},
         UILayoutPriorityFittingSizeLevel,
         UILayoutPriorityFittingSizeLevel,
         {230, 41}},
    };
    for (const auto& c : cases) {
        const CGSize s = content->systemLayoutSizeFittingSizeWithHorizontalFittingPriorityVerticalFittingPriority(
            c.target, c.horizontal, c.vertical);
        EXPECT_EQ(s.width, c.expected.width) << c.name;
        EXPECT_EQ(s.height, c.expected.height) << c.name;
    }
    // The short form, without priorities, has to agree with the compressed case above.
    EXPECT_EQ(content->systemLayoutSizeFittingSize(UILayoutFittingCompressedSize).height, 41);
    // Nothing moved.
    EXPECT_TRUE(RectIs(content->frame(), CGRectMake(0, 0, 320, 44)));
    // Without constraints the view's own answer stands.
    auto plain = makeView<UIView>(CGRectMake(0, 0, 12, 34));
    // With nothing to solve, the answer is the view's current width.
    EXPECT_EQ(plain->systemLayoutSizeFittingSize(UILayoutFittingCompressedSize).width, 12);
}

// --- a busy panel as the channel screens build it ---------------------------------------------

TEST_F(LayoutTest, AStackedPanelWithSpacersAndPriorities) {
    // The overlay fills the root; the panel is centred (998), kept inside
    // the margins (999), at least 100 wide (997); a stack of spacer,
    // indicator, label and spacer inside, each centred and inside the margins.
    auto overlay = makeView<UIView>(root_->bounds());
    root_->addSubview(overlay);
    auto panel = placedView(overlay);
    auto top = placedView(panel);
    auto indicator = placedView<SizedView>(panel), label = placedView<SizedView>(panel);
    auto bottom = placedView(panel);
    // Hidden views still take part in layout: both spacers keep their height in the sums below.
    top->setHidden(true), bottom->setHidden(true);
    indicator->setIntrinsic({36, 36});
    label->setIntrinsic({60, 20});
    const CGFloat margin = 20;
    const Value metrics = D({{"margin", margin}});
    ConstraintList own;
    auto centreX = pin(panel, NSLayoutAttributeCenterX, overlay, NSLayoutAttributeCenterX);
    auto centreY = pin(panel, NSLayoutAttributeCenterY, overlay, NSLayoutAttributeCenterY, 30);
    // Centring ranks just below the margin constraints at 999, so the margins win if the two ever
    // clash.
    centreX->setPriority(998), centreY->setPriority(998);
    overlay->addConstraints({centreX, centreY});
    for (const char* f : {"|-(>=margin)-[panel]-(>=margin)-|", "V:|-(>=margin)-[panel]-(>=margin)-|"}) {
        auto list = C::constraintsWithVisualFormatOptionsMetricsViews(f, 0, metrics, views({{"panel", panel}}));
        for (auto& c : list) c->setPriority(999);
        overlay->addConstraints(list);
    }
    ConstraintList inPanel;
    auto minWidth = fixed(panel, NSLayoutAttributeWidth, 100, NSLayoutRelationGreaterThanOrEqual);
    minWidth->setPriority(997);
    inPanel.push_back(minWidth);
    top->addConstraint(fixed(top, NSLayoutAttributeHeight, margin, NSLayoutRelationGreaterThanOrEqual));
    bottom->addConstraint(fixed(bottom, NSLayoutAttributeHeight, margin, NSLayoutRelationGreaterThanOrEqual));
    // The spacers are tied to the same height, which keeps the indicator and label in the middle
    // of the panel. Each settles at its minimum of 20.
    inPanel.push_back(pin(top, NSLayoutAttributeHeight, bottom, NSLayoutAttributeHeight));
    const std::vector<std::shared_ptr<UIView>> stack = {top, indicator, label, bottom};
    ConstraintList padding;
    for (size_t i = 0; i < stack.size(); ++i) {
        inPanel.push_back(pin(stack[i], NSLayoutAttributeCenterX, panel, NSLayoutAttributeCenterX));
        auto edges = C::constraintsWithVisualFormatOptionsMetricsViews("|-(>=margin)-[view]-(>=margin)-|", 0, metrics,
                                                                       views({{"view", stack[i]}}));
        inPanel.insert(inPanel.end(), edges.begin(), edges.end());
        // The first and last view of the stack are fixed to the panel's edges. Together with the
        // gaps between neighbours this closes the chain that determines the panel's height.
        if (i == 0) inPanel.push_back(pin(stack[i], NSLayoutAttributeTop, panel, NSLayoutAttributeTop));
        else if (i == stack.size() - 1)
            inPanel.push_back(pin(stack[i], NSLayoutAttributeBottom, panel, NSLayoutAttributeBottom));
        if (i > 0) {
            auto gap = pin(stack[i], NSLayoutAttributeTop, stack[i - 1], NSLayoutAttributeBottom);
            inPanel.push_back(gap);
            // Gaps are recorded from the second view on, so padding[i - 1] is the gap above
            // stack[i]. That makes padding[1] the one above the label.
            padding.push_back(gap);
        }
    }
    panel->addConstraints(inPanel);
    // Changed after the constraints have been added, so the installed gap itself must take the new
    // value.
    padding[1]->setConstant(4);  // between the indicator and the label
    root_->layoutIfNeeded();
    // Width: max(100, 60 + 40); height: 20 + 36 + 4 + 20 + 20.
    EXPECT_TRUE(RectIs(panel->frame(), CGRectMake(110, 240 - 50 + 30, 100, 100)));
    // The indicator is centred at (100 - 36) / 2 = 32, below a spacer of 20. The label follows at
    // 20 + 36 + 4 = 60.
    EXPECT_TRUE(RectIs(indicator->frame(), CGRectMake(32, 20, 36, 36)));
    EXPECT_TRUE(RectIs(label->frame(), CGRectMake(20, 60, 60, 20)));

    // A long label widens the panel up to the margins, then gives way.
    label->setIntrinsic({400, 20});
    root_->layoutIfNeeded();
    EXPECT_TRUE(RectIs(panel->frame(), CGRectMake(20, 220, 280, 100)));
    EXPECT_TRUE(RectIs(label->frame(), CGRectMake(20, 60, 240, 20)));
}

}  // namespace
