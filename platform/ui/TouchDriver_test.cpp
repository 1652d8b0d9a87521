/*
 * Checks the touch driver from the receiving end: views that log each touch phase they get sit in
 * a window, the driver acts, and the log is compared with the place, time and tap count expected.
 * Positions are logged in the view's own coordinates while the driver also takes screen points, so
 * many expectations are a screen point less the view's origin. Times come from the touches
 * themselves and are compared to within a billionth of a second, so the tests need a clock that
 * moves only when the driver moves it. Failures are checked by a part of their reason text.
 */
#include "platform/ui/TouchDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/CADisplayLink.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UIKeyInput.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITestSupport.h"

namespace {

// One touch callback as the view saw it: the callback's name, the place in that view's
// coordinates, the touch's own timestamp in seconds and its tap count. A plain tap adds two of
// these, so the n-th tap on a pad, counted from 0, begins at index 2n.
struct Phase {
    std::string what;
    CGPoint where;
    double at;
    int64_t taps;
};

// Records the touches it gets, in its own coordinates.
class Pad : public UIView {
public:
    std::vector<Phase> phases;
    // Reads a single touch out of the set, which is enough because the driver holds one touch at a
    // time. The values are copied at once, since the same touch object may go on to its next
    // phase.
    void record(const char* what, const UITouchSet& touches) {
        auto t = touches.anyObject();
        phases.push_back({what, t->locationInView(this), t->timestamp(), t->tapCount()});
    }
    void touchesBegan(const UITouchSet& t, UIEvent*) override { record("began", t); }
    void touchesMoved(const UITouchSet& t, UIEvent*) override { record("moved", t); }
    void touchesEnded(const UITouchSet& t, UIEvent*) override { record("ended", t); }
    void touchesCancelled(const UITouchSet& t, UIEvent*) override { record("cancelled", t); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& p : phases) out.push_back(p.what);
        return out;
    }
};

// Shows a text, as labels and buttons do.
class TextView : public Pad {
public:
    // Read anew at each call of shownTexts, so a test may set it after the view is made. An empty
    // text still yields one entry, not an empty list.
    std::string text;
    std::vector<std::string> shownTexts() const override { return {text}; }
};

using TouchDriverTest = UITest;

TEST_F(TouchDriverTest, ATapGoesDownAndUpAtTheViewsCentreThroughTheSendEventHook) {
    // The hook belongs to the class and not to one window, so the restorer is taken before
    // anything is installed and kept to the end of the test, or later tests would run with this
    // lambda and its dangling references.
    auto restoreHook = UIWindow::sendEventHook().restorer();
    auto window = makeShownWindow();
    auto pad = makeView<Pad>(CGRectMake(100, 200, 80, 40));
    window->addSubview(pad);
    std::vector<UITouchPhase> seen;
    UIWindow::sendEventHook().install([&](UIWindow& w, UIEvent& e, const auto& original) {
        seen.push_back(e.allTouches().anyObject()->phase());
        // Passing the event on is what delivers it: without this call the hook would see both
        // phases and the pad none.
        original(w, e);
    });
    const double start = CACurrentMediaTime();
    ASSERT_TRUE(driver().tap(pad)) << driver().lastFailure();
    EXPECT_EQ(pad->names(), (std::vector<std::string>{"began", "ended"}));
    // The pad is 80 by 40, so its centre is (40, 20) in its own coordinates, which is (140, 220)
    // on the screen.
    EXPECT_EQ(pad->phases[0].where, CGPointMake(40, 20));
    EXPECT_NEAR(pad->phases[1].at - pad->phases[0].at, 0.05, 1e-9);
    // The touch goes down at the very time read before the tap: the driver lets no time pass
    // before the first phase, only the default step of 0.05 s between down and up.
    EXPECT_NEAR(pad->phases[0].at, start, 1e-9);
    EXPECT_EQ(seen, (std::vector<UITouchPhase>{UITouchPhaseBegan, UITouchPhaseEnded}));
    // A second tap soon after at the same place counts as a double tap.
    ASSERT_TRUE(driver().tap(pad));
    // Index 2 is where the second tap begins, after the first tap's two phases. The second further
    // down follows a pause of 1 s, which breaks the series, so index 4 counts 1 again.
    EXPECT_EQ(pad->phases[2].taps, 2);
    driver().wait(1);
    ASSERT_TRUE(driver().tap(pad));
    EXPECT_EQ(pad->phases[4].taps, 1);
    // At a point of the screen.
    pad->phases.clear();
    ASSERT_TRUE(driver().tapAt({110, 210}));
    // The screen point (110, 210) less the pad's origin (100, 200).
    EXPECT_EQ(pad->phases[0].where, CGPointMake(10, 10));
}

TEST_F(TouchDriverTest, FailuresNameWhatStandsInTheWay) {
    auto window = makeShownWindow();
    auto pad = makeView<Pad>(CGRectMake(100, 200, 80, 40));
    window->addSubview(pad);
    pad->setAccessibilityLabel("target");
    auto cover = makeView(CGRectMake(0, 0, 390, 300));
    cover->setAccessibilityLabel("the cover");
    // Added after the pad, so it lies in front, and its height of 300 takes in the pad's stretch
    // from 200 to 240.
    window->addSubview(cover);

    auto r = driver().tap(pad);
    EXPECT_FALSE(r);
    EXPECT_NE(r.reason.find("is covered by <UIView"), std::string::npos) << r.reason;
    EXPECT_NE(r.reason.find("label = \"the cover\""), std::string::npos) << r.reason;
    EXPECT_EQ(driver().lastFailure(), r.reason);
    // The check comes before any phase is sent, so a refused tap leaves no half-made touch behind,
    // not even a touch-down.
    EXPECT_TRUE(pad->phases.empty());

    cover->setUserInteractionEnabled(false);  // touches pass through it now
    EXPECT_TRUE(driver().tap(pad)) << driver().lastFailure();

    // An alert-level window in front.
    auto alert = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
    alert->setWindowLevel(UIWindowLevelAlert);
    alert->setHidden(false);
    // The label is still found, because being covered does not make a view unshown. The tap then
    // fails at the point itself, and the reason names the window in front.
    r = driver().tapLabel("target");
    EXPECT_FALSE(r);
    EXPECT_NE(r.reason.find("in the window <UIWindow"), std::string::npos) << r.reason;
    alert->setHidden(true);

    // Each case puts one obstacle in place, expects its reason, and takes it away again. The pad
    // is shared, so undo must leave it tappable for the next case and for the checks after the
    // loop.
    struct Case {
        const char* name;
        std::function<void()> setup, undo;
        const char* reason;
    } cases[] = {
        {"hidden ancestor",
         [&] {
             auto holder = makeView(window->bounds());
             holder->setHidden(true);
             window->addSubview(holder);
             // A view has one superview, so this moves the pad out of the window, and the undo
             // moves it back. The holder itself stays in the window, but hidden, and so stands in
             // nobody's way.
             holder->addSubview(pad);
         },
         [&] { window->addSubview(pad); }, "is hidden"},
        {"hidden window", [&] { window->setHidden(true); }, [&] { window->setHidden(false); }, "is in a hidden window"},
        {"transparent", [&] { pad->setAlpha(0); }, [&] { pad->setAlpha(1); }, "is transparent"},
        {"not in a window", [&] { pad->removeFromSuperview(); }, [&] { window->addSubview(pad); },
         "is not in a window"},
        {"clipped away",
         [&] {
             // The pad keeps its frame at (100, 200), wholly outside these 50 by 50 points, so no
             // part of it remains to tap. The clip view stays behind after the undo, and does not
             // reach the pad's place in the window.
             auto clip = makeView(CGRectMake(0, 0, 50, 50));
             clip->setClipsToBounds(true);
             window->addSubview(clip);
             clip->addSubview(pad);
         },
         [&] { window->addSubview(pad); }, "is outside the visible part of"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        // reach() tells the same without a touch.
        const auto reached = driver().reach(pad);
        EXPECT_FALSE(reached);
        EXPECT_NE(reached.reason.find(c.reason), std::string::npos) << reached.reason;
        r = driver().tap(pad);
        EXPECT_FALSE(r);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
        c.undo();
    }
    // The count is taken afresh because the pad already has phases from the earlier successful
    // tap.
    const size_t touched = pad->phases.size();
    EXPECT_TRUE(driver().reach(pad));
    EXPECT_EQ(pad->phases.size(), touched) << "reaching touches nothing";
    EXPECT_TRUE(driver().tap(pad)) << driver().lastFailure();
    r = driver().tapLabel("nobody");
    EXPECT_NE(r.reason.find("no shown view has the accessibility label \"nobody\""), std::string::npos) << r.reason;
    // A failed search also lists labels that are shown, so that a misspelt one can be told from
    // the message alone.
    EXPECT_NE(r.reason.find("\"target\""), std::string::npos) << r.reason;  // what is shown
}

TEST_F(TouchDriverTest, TapLabelAndTapTitleFindTheFrontmostShownMatch) {
    auto window = makeShownWindow();
    auto back = makeView<TextView>(CGRectMake(0, 100, 100, 40));
    back->text = "确定";
    // Beside the other match and not over it: 200 to 300 across against 0 to 100. Both could be
    // tapped, so only the order of the subviews decides, and the one added later is the front one.
    auto front = makeView<TextView>(CGRectMake(200, 100, 100, 40));
    front->text = "确定";
    auto hidden = makeView<TextView>(CGRectMake(0, 300, 100, 40));
    hidden->text = "取消";
    hidden->setHidden(true);
    auto labelled = makeView<Pad>(CGRectMake(0, 400, 100, 40));
    labelled->setAccessibilityLabel("close");
    // The views have different types, and a braced list in a loop needs one element type, hence
    // the casts to UIView. The order of the list is the order from back to front.
    for (auto& v : {std::static_pointer_cast<UIView>(back), std::static_pointer_cast<UIView>(front),
                    std::static_pointer_cast<UIView>(hidden), std::static_pointer_cast<UIView>(labelled)})
        window->addSubview(v);
    ASSERT_TRUE(driver().tapTitle("确定")) << driver().lastFailure();
    EXPECT_EQ(front->phases.size(), 2u);
    EXPECT_TRUE(back->phases.empty());
    EXPECT_FALSE(driver().tapTitle("取消"));
    ASSERT_TRUE(driver().tapLabel("close"));
    EXPECT_EQ(labelled->phases.size(), 2u);
    EXPECT_TRUE(driver().tapTitle("close"));  // a label counts as a title too
    EXPECT_EQ(driver().findTitle("确定"), front);

    // A text inside a view that takes no touches is tapped through its ancestor.
    auto button = makeView<Pad>(CGRectMake(0, 500, 200, 50));
    auto caption = makeView<TextView>(CGRectMake(10, 10, 100, 30));
    caption->text = "登录";
    // The caption is what the search finds, but hit testing passes over it, so the touch at its
    // centre, (60, 25) in the button, lands on the button. The driver must accept an ancestor as
    // the receiver here and not report the caption as covered.
    caption->setUserInteractionEnabled(false);
    button->addSubview(caption);
    window->addSubview(button);
    ASSERT_TRUE(driver().tapTitle("登录")) << driver().lastFailure();
    EXPECT_EQ(button->phases.size(), 2u);
}

TEST_F(TouchDriverTest, DragsMoveThroughThePointsOnTheClock) {
    auto window = makeShownWindow();
    auto pad = makeView<Pad>(CGRectMake(0, 100, 300, 300));
    window->addSubview(pad);
    // Five points make four gaps, so 0.4 s gives a move each 0.1 s. The first point is the
    // touch-down and the last is both the final move and the lift, which makes six phases: index 4
    // is the last move, 0.4 s after the start, and index 5 the lift at the same place.
    ASSERT_TRUE(driver().drag(pad, {{10, 10}, {60, 10}, {110, 10}, {160, 10}, {210, 10}}, 0.4));
    EXPECT_EQ(pad->names(), (std::vector<std::string>{"began", "moved", "moved", "moved", "moved", "ended"}));
    EXPECT_EQ(pad->phases[4].where, CGPointMake(210, 10));
    EXPECT_NEAR(pad->phases[4].at - pad->phases[0].at, 0.4, 1e-9);
    EXPECT_EQ(pad->phases[5].where, CGPointMake(210, 10));
    pad->phases.clear();
    ASSERT_TRUE(driver().dragAt({{5, 105}, {5, 205}}, 0.1));
    // The screen point (5, 205) less the pad's origin (0, 100).
    EXPECT_EQ(pad->phases.back().where, CGPointMake(5, 105));
    // Without a point there is nowhere to put the finger down, so an empty list is a failure and
    // not a drag that does nothing.
    EXPECT_FALSE(driver().drag(pad, {}, 1));
}

TEST_F(TouchDriverTest, HeldTouchesReleaseInsideOrOutsideOrAreCancelled) {
    auto window = makeShownWindow();
    auto pad = makeView<Pad>(CGRectMake(50, 100, 100, 40));
    window->addSubview(pad);
    ASSERT_TRUE(driver().press(pad));
    EXPECT_TRUE(driver().isHolding());
    EXPECT_FALSE(driver().press(pad));  // one at a time
    ASSERT_TRUE(driver().moveTo({60, 110}));
    ASSERT_TRUE(driver().releaseInside());
    EXPECT_EQ(pad->names(), (std::vector<std::string>{"began", "moved", "ended"}));
    // The lift happens where the last move left the touch, not back at the centre: (60, 110) less
    // the pad's origin (50, 100).
    EXPECT_EQ(pad->phases.back().where, CGPointMake(10, 10));

    pad->phases.clear();
    ASSERT_TRUE(driver().press(pad));
    ASSERT_TRUE(driver().releaseOutside());
    EXPECT_EQ(pad->names(), (std::vector<std::string>{"began", "moved", "ended"}));
    // The pad still gets the move and the lift although the finger has left it, since a touch
    // stays with the view it began in. Its lower edge is at 40, and a lift 100 points below that
    // is well past the limit of 110.
    EXPECT_GT(pad->phases.back().where.y, 40 + 70);  // well below the view

    pad->phases.clear();
    ASSERT_TRUE(driver().press(pad));
    ASSERT_TRUE(driver().cancel());
    EXPECT_EQ(pad->names(), (std::vector<std::string>{"began", "cancelled"}));
    EXPECT_FALSE(driver().isHolding());
    // The cancel ended the touch, so there is nothing left to lift, and the driver says so instead
    // of sending a stray phase.
    EXPECT_FALSE(driver().releaseInside());
}

// What a touch on the scroll view would reach of the target, on screen.
CGRect onScreen(const std::shared_ptr<UIView>& view) { return view->convertRectToView(view->bounds(), nullptr); }

TEST_F(TouchDriverTest, DragIntoSightScrollsByDragsUntilTheWholeViewIsClearOfWhatCoversTheList) {
    auto window = makeShownWindow();
    auto list = makeView<UIScrollView>(CGRectMake(0, 0, 390, 600));
    list->setContentSize(CGSizeMake(390, 3000));
    window->addSubview(list);
    auto bar = makeView<Pad>(CGRectMake(0, 0, 390, 44));  // in front of the list's top
    auto cover = makeView<Pad>(CGRectMake(0, 500, 390, 100));
    window->addSubview(bar);
    window->addSubview(cover);
    // The list shows 600 points, of which the bar and the cover leave 44 to 500 clear. For the
    // row, at 2000 to 2080 in the content, that means an offset between 1580 (2080 less 500) and
    // 1956 (2000 less 44).
    auto row = makeView<Pad>(CGRectMake(20, 2000, 200, 80));
    auto top = makeView<Pad>(CGRectMake(20, 10, 200, 20));
    list->addSubview(row);
    list->addSubview(top);

    ASSERT_TRUE(driver().dragIntoSight(row));
    EXPECT_GE(CGRectGetMinY(onScreen(row)), 44 - 0.5);
    EXPECT_LE(CGRectGetMaxY(onScreen(row)), 500 + 0.5);
    // The driver returns only once the content rests. Were it still gliding, the positions checked
    // here would change after the call.
    EXPECT_FALSE(list->isDragging() || list->isDecelerating());
    EXPECT_TRUE(driver().reach(row));
    // The drags never tapped what lay under the finger.
    for (const auto& phase : row->phases) EXPECT_NE(phase.what, "ended");
    EXPECT_TRUE(bar->phases.empty());
    EXPECT_TRUE(cover->phases.empty());

    // Back up again: the content's top stays under the bar.
    const auto failed = driver().dragIntoSight(top);
    EXPECT_FALSE(failed);
    EXPECT_NE(failed.reason.find("cannot be dragged into sight"), std::string::npos) << failed.reason;
    // Clearing the bar would take an offset of -34 (10 less 44), which lasts only as long as a
    // bounce, so the list comes back to 0.
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 0);
    // A rectangle of the content (a row not made yet) comes into sight as
    // well; the content's last 100 points never leave the cover.
    const CGRect late = CGRectMake(0, 2800, 390, 60);
    // The rectangle ends at 2860 and needs an offset of at least 2360 to clear the cover at 500.
    // The furthest the list can rest is 2400 (3000 less 600), so this just fits.
    ASSERT_TRUE(driver().dragRectIntoSight(list, late));
    EXPECT_LE(CGRectGetMaxY(list->convertRectToView(late, nullptr)), 500 + 0.5);
    // This one ends at 3000 and would need 2500. The drags are still made before the driver gives
    // up, which leaves the list at its end, 2400.
    EXPECT_FALSE(driver().dragRectIntoSight(list, CGRectMake(0, 2940, 390, 60)));
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 2400);
}

TEST_F(TouchDriverTest, DragIntoSightMovesTheOuterScrollViewWhereTheInnerOneCannotShowTheView) {
    auto window = makeShownWindow();
    auto page = makeView<UIScrollView>(CGRectMake(0, 0, 390, 844));
    page->setContentSize(CGSizeMake(390, 1600));
    window->addSubview(page);
    auto inner = makeView<UIScrollView>(CGRectMake(0, 1000, 390, 300));
    inner->setContentSize(CGSizeMake(390, 900));
    page->addSubview(inner);
    // Neither scroll view is enough alone. The inner one shows 300 points and needs an offset of
    // 560 (860 less 300) for the whole row, but it starts at 1000 on a page showing 844, so no
    // finger can reach it until the page has moved.
    auto row = makeView<Pad>(CGRectMake(0, 800, 390, 60));
    inner->addSubview(row);
    auto still = makeView<Pad>(CGRectMake(0, 100, 390, 60));  // in no scroll view: left as it is
    window->addSubview(still);

    ASSERT_TRUE(driver().dragIntoSight(row));
    EXPECT_TRUE(CGRectContainsRect(window->bounds(), onScreen(row)));
    EXPECT_GT(page->contentOffset().y, 0);
    EXPECT_GT(inner->contentOffset().y, 0);
    EXPECT_TRUE(driver().reach(row));
    EXPECT_TRUE(driver().dragIntoSight(still));
    EXPECT_EQ(onScreen(still), CGRectMake(0, 100, 390, 60));
}

class Typist : public UIView, public UIKeyInput {
public:
    std::string text;
    bool canBecomeFirstResponder() const override { return true; }
    bool hasText() const override { return !text.empty(); }
    // Brackets each call's text, so the result shows how the typing was split up: one call with
    // the whole string would give "[a中1]". The return key arrives as a newline and gets a mark of
    // its own.
    void insertText(const std::string& t) override { text += t == "\n" ? "⏎" : "[" + t + "]"; }
    void deleteBackward() override {}
};

TEST_F(TouchDriverTest, TypingGoesToTheFirstResponderOneCharacterAtATime) {
    auto window = makeShownWindow();
    EXPECT_NE(driver().type("x").reason.find("nothing is first responder"), std::string::npos);
    // An empty frame is enough, because typing goes to the first responder and needs no touch.
    auto plain = makeView<Typist>(CGRectZero);
    window->addSubview(plain);
    ASSERT_TRUE(plain->becomeFirstResponder());
    // The middle character takes three bytes in UTF-8, so splitting by bytes would show up as
    // extra brackets.
    ASSERT_TRUE(driver().type("a中1"));
    ASSERT_TRUE(driver().pressReturn());
    EXPECT_EQ(plain->text, "[a][中][1]⏎");

    // Can be first responder but is no UIKeyInput, so the driver has a receiver and still must
    // fail, with another reason than when there is none.
    class Mute : public UIView {
    public:
        bool canBecomeFirstResponder() const override { return true; }
    };
    auto mute = makeView<Mute>(CGRectZero);
    window->addSubview(mute);
    mute->becomeFirstResponder();
    auto r = driver().type("a");
    EXPECT_NE(r.reason.find("takes no typing"), std::string::npos);
}

}  // namespace
