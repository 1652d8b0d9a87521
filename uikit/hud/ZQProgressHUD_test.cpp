/*
 * Tests whole HUDs of both copies from the outside: a HUD is put over a host view, shown and
 * hidden, and then judged by its alpha, superview, timers, completion calls, constraints and
 * pixels. Time moves in steps through advance(), so the timer tests look just before a deadline
 * and just after it. The task tests run work on other queues instead, wait for it with runUntil()
 * and share their results under a lock. Tests of version-dependent defaults set the system version
 * before they make the HUD they check.
 */
#include "uikit/hud/ZQProgressHUD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSLock.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSThread.h"
#include "platform/ui/ViewRendering.h"
#include "uikit/widgets/KitTestSupport.h"

namespace {

// Records what a hidden HUD tells its delegate.
template <class F>
class RecordingDelegate : public ZQProgressHUDDelegateT<F> {
public:
    // Keeps the address for comparison only and does not hold the HUD alive; the test that reads
    // it holds its own reference.
    void hudWasHidden(ZQProgressHUDT<F>& hud) override { hidden.push_back(&hud); }
    std::vector<ZQProgressHUDT<F>*> hidden;
};

// A target whose operation is called by name while a HUD shows; it records
// the argument and the thread under a lock (it runs off main).
class TaskTarget : public NSObject {
    RT_CLASS(TaskTarget, NSObject)

public:
    void work(Value object) {
        std::lock_guard<std::mutex> lock(mutex);
        received = object;
        onMain = NSThread::isMainThread();
        ran = true;
    }
    // Guards the three fields below. The operation writes them on another thread, so a test must
    // take this lock before it reads them.
    std::mutex mutex;
    Value received;
    // Starts as true, so that a run that never happens cannot pass for one that ran off the main
    // thread.
    bool onMain = true;
    bool ran = false;
};

class ZQProgressHUDTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        window = makeShownWindow();
        window->setBackgroundColor(UIColor::whiteColor());
        // The host fills the window, so frames in the HUD's coordinates can be compared directly
        // with points on the screen.
        host = makeView<UIView>(window->bounds());
        window->addSubview(host);
    }

    void setOSVersion(const char* version) { DeviceProfile::shared()->setValue("systemVersion", Value(version)); }

    // A HUD over the host that is not shown yet and goes away when hidden.
    template <class H = ZQProgressHUD>
    std::shared_ptr<H> makeHUD() {
        // initWithView is given the host, but adding the HUD to it is a separate step. The
        // caller's reference keeps the HUD alive after a hide removes it, which lets tests check
        // for a null superview.
        auto hud = make<H>();
        hud->initWithView(host);
        hud->setRemoveFromSuperViewOnHide(true);
        host->addSubview(hud);
        return hud;
    }

    // Lays the window out and answers the bezel's frame in the HUD.
    template <class H>
    CGRect laidOutBezel(const std::shared_ptr<H>& hud) {
        // The bezel is placed by constraints, so its frame means nothing until a layout pass has
        // run with the latest settings.
        window->layoutIfNeeded();
        return hud->bezelView()->frame();
    }

    // Answers the first match, or null. Leaving out the second view accepts any second item. The
    // first item has to match as written, so a constraint that names the two views the other way
    // round is not found.
    static NSLayoutConstraintRef findConstraint(const std::vector<NSLayoutConstraintRef>& list, const UIView* first,
                                                NSLayoutAttribute attribute, NSLayoutRelation relation,
                                                const UIView* second = nullptr) {
        for (const auto& c : list) {
            if (c->firstItem().get() == first && c->firstAttribute() == attribute && c->relation() == relation &&
                (!second || c->secondItem().get() == second))
                return c;
        }
        return nullptr;
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> host;
};

}  // namespace

// Binds the name "work:" to the method, so that the test near the end can have the HUD call it by
// name.
RT_REGISTER(TaskTarget, RT_OP("work:", &TaskTarget::work));

namespace {

// --- finding and hiding HUDs over a view ----------------------------------------------------

TEST_F(ZQProgressHUDTest, TwoHUDsOnOneViewHideTopmostFirstThenNone) {
    auto first = ZQProgressHUD::showHUDAddedToAnimated(host, false);
    auto second = ZQProgressHUD::showHUDAddedToAnimated(host, false);
    ASSERT_TRUE(first && second);
    // The class method turns this flag on itself, unlike makeHUD, which has to set it.
    EXPECT_TRUE(first->removeFromSuperViewOnHide());
    EXPECT_EQ(first->alpha(), 1.0);
    // The last subview is the topmost one, and the lookup must prefer it over the HUD shown
    // earlier.
    EXPECT_EQ(host->subviews().back(), second);
    EXPECT_EQ(ZQProgressHUD::HUDForView(host), second);

    EXPECT_TRUE(ZQProgressHUD::hideHUDForViewAnimated(host, false));
    EXPECT_EQ(second->superview(), nullptr) << "an immediate hide removes the HUD";
    EXPECT_EQ(first->superview(), host);
    // The same call now reaches the first HUD, because the second has already left the host.
    EXPECT_TRUE(ZQProgressHUD::hideHUDForViewAnimated(host, false));
    EXPECT_EQ(first->superview(), nullptr);
    // The result tells whether a HUD was found: an empty host and a null view both give false.
    EXPECT_FALSE(ZQProgressHUD::hideHUDForViewAnimated(host, false));
    EXPECT_FALSE(ZQProgressHUD::hideHUDForViewAnimated(nullptr, false));
}

TEST_F(ZQProgressHUDTest, HUDForViewSkipsAHUDStillAnimatingOutAndOtherCopies) {
    auto lower = ZQProgressHUD::showHUDAddedToAnimated(host, false);
    auto upper = ZQProgressHUD::showHUDAddedToAnimated(host, true);
    // Longer than the 0.3 s show animation, so the animated hide further down starts from a HUD at
    // rest.
    advance(0.5);
    auto other = sd_QHProgressHUD::showHUDAddedToAnimated(host, false);
    // The other copy's HUD lies on top here, but it is a different class, so each copy's lookup
    // passes over the other's.
    EXPECT_EQ(ZQProgressHUD::HUDForView(host), upper) << "a HUD of the other copy is not one of ours";
    EXPECT_EQ(sd_QHProgressHUD::HUDForView(host), other);

    EXPECT_TRUE(ZQProgressHUD::hideHUDForViewAnimated(host, true));
    EXPECT_EQ(upper->superview(), host) << "still animating out";
    // The upper HUD is still a subview, but its hide has begun, so the lookup goes on to the one
    // below.
    EXPECT_EQ(ZQProgressHUD::HUDForView(host), lower);
    // Just past the 0.3 s of the hide animation, whose end removes the HUD.
    advance(0.31);
    EXPECT_EQ(upper->superview(), nullptr);
    EXPECT_EQ(upper->alpha(), 0.0);
}

// --- timers -------------------------------------------------------------------------------------

TEST_F(ZQProgressHUDTest, HideWithinTheGraceTimeNeverShowsButStillFinishes) {
    auto hud = makeHUD();
    auto delegate = std::make_shared<RecordingDelegate<ZQProgressHUDFlavour::Channel>>();
    hud->delegate = delegate;
    int completions = 0;
    hud->completionBlock = [&] { ++completions; };
    hud->setGraceTime(0.5);
    hud->showAnimated(true);
    ASSERT_TRUE(hud->graceTimer());
    advance(0.2);
    EXPECT_EQ(hud->alpha(), 0.0);
    // At 0.2 s the grace timer is still waiting and nothing has been shown. The hide therefore
    // finishes inside this call, although an animation was asked for: completion, delegate and
    // removal are all checked without moving time.
    hud->hideAnimated(true);
    // Accepts either a cleared timer or one that is kept but no longer valid.
    EXPECT_FALSE(hud->graceTimer() && hud->graceTimer()->isValid());
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(delegate->hidden.size(), 1u);
    EXPECT_EQ(delegate->hidden[0], hud.get());
    EXPECT_EQ(hud->superview(), nullptr);
    // Goes to 1.2 s, well past the 0.5 s grace time, where a surviving timer would have shown the
    // HUD again. The completion count must also stay at one.
    advance(1.0);
    EXPECT_EQ(hud->alpha(), 0.0) << "the grace timer never fires after the hide";
    EXPECT_EQ(hud->bezelView()->alpha(), 0.0);
    EXPECT_EQ(completions, 1);
}

TEST_F(ZQProgressHUDTest, GraceTimeShowsWithTheLastRequestedAnimationFlag) {
    auto hud = makeHUD();
    hud->setGraceTime(0.5);
    hud->showAnimated(false);
    // 0.49 and then 0.51 s lie on either side of the 0.5 s grace time.
    advance(0.49);
    EXPECT_EQ(hud->alpha(), 0.0);
    advance(0.02);
    EXPECT_EQ(hud->alpha(), 1.0);
    EXPECT_EQ(hud->bezelView()->alpha(), 1.0) << "shown without animation: at once";
    EXPECT_TRUE(hud->showStarted());
}

TEST_F(ZQProgressHUDTest, MinimumShowTimeDefersTheHideByWhatIsLeft) {
    auto hud = makeHUD();
    int completions = 0;
    hud->completionBlock = [&] { ++completions; };
    hud->setMinShowTime(1.0);
    hud->showAnimated(false);
    advance(0.3);
    hud->hideAnimated(false);
    // The flag records that a hide was asked for, not that it has happened: the HUD stays fully
    // visible until the timer fires.
    EXPECT_TRUE(hud->hasFinished());
    ASSERT_TRUE(hud->minShowTimer());
    // The hide came at 0.3 s of a 1.0 s minimum, so 0.7 s are left. 0.3 + 0.69 = 0.99 is still too
    // early, and 0.02 more makes it 1.01.
    advance(0.69);
    EXPECT_EQ(hud->alpha(), 1.0);
    EXPECT_EQ(completions, 0);
    advance(0.02);
    EXPECT_EQ(hud->alpha(), 0.0);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(hud->superview(), nullptr);
}

TEST_F(ZQProgressHUDTest, AShowRequestCancelsADeferredHide) {
    auto hud = makeHUD();
    hud->setMinShowTime(1.0);
    hud->showAnimated(false);
    advance(0.3);
    hud->hideAnimated(false);
    advance(0.2);
    // Comes at 0.5 s, while the deferred hide waits for 1.0 s. It must both clear the finished
    // flag and stop the timer: the flag decides whether HUDForView finds the HUD, the timer
    // whether it stays on the host.
    hud->showAnimated(false);
    EXPECT_FALSE(hud->hasFinished());
    advance(2.0);
    EXPECT_EQ(hud->alpha(), 1.0);
    EXPECT_EQ(hud->superview(), host);
    EXPECT_EQ(ZQProgressHUD::HUDForView(host), hud);
}

TEST_F(ZQProgressHUDTest, AnimatedHideOfANeverShownHUDIsImmediate) {
    auto hud = makeHUD();
    int completions = 0;
    hud->completionBlock = [&] { ++completions; };
    // The completion is normally tied to the end of the animation. With nothing on screen there is
    // no animation to end, so it has to be called directly or it would never come.
    hud->hideAnimated(true);
    EXPECT_EQ(completions, 1) << "no animation to wait for";
    EXPECT_EQ(hud->superview(), nullptr);
}

TEST_F(ZQProgressHUDTest, DelayedHideReplacesAnEarlierOneAndAShowCancelsIt) {
    auto hud = makeHUD();
    hud->showAnimated(false);
    hud->hideAnimatedAfterDelay(false, 1.0);
    // Taken before the second request, because hideDelayTimer() then answers the newer timer.
    auto first = hud->hideDelayTimer();
    hud->hideAnimatedAfterDelay(false, 2.0);
    EXPECT_FALSE(first->isValid());
    // 1.5 s is past the first deadline of 1.0 and before the second of 2.0, so a HUD still in
    // place proves the replacement. 0.6 s more passes the second.
    advance(1.5);
    EXPECT_EQ(hud->superview(), host);
    advance(0.6);
    EXPECT_EQ(hud->superview(), nullptr);

    auto again = makeHUD();
    again->showAnimated(false);
    again->hideAnimatedAfterDelay(false, 1.0);
    // Shown again before the delay of 1.0 is up; the 2.0 s that follow would run well past it.
    again->showAnimated(false);
    advance(2.0);
    EXPECT_EQ(again->superview(), host) << "showing again cancels the delayed hide";
}

TEST_F(ZQProgressHUDTest, TimersRunInTheCommonModes) {
    auto hud = makeHUD();
    hud->setGraceTime(0.5);
    // Holds the main run loop in the scrolling mode, in which a timer added to the default mode
    // alone would not fire.
    NSRunLoop::mainRunLoop()->holdMode("UITrackingRunLoopMode");
    hud->showAnimated(false);
    advance(0.6);
    // The main run loop is shared, so the held mode is released again before the test ends.
    NSRunLoop::mainRunLoop()->releaseHeldMode();
    EXPECT_EQ(hud->alpha(), 1.0) << "the grace timer fires while the user scrolls";
}

// --- animations ------------------------------------------------------------------------------------

TEST_F(ZQProgressHUDTest, SpringAnimationsScaleTheBezelByType) {
    // inFrom is the bezel's scale as the show begins, and outTo the scale that the hide leaves it
    // at. Shrink, for example, comes in from 1.5 and goes out to 0.5, while a fade stays at 1.0
    // throughout.
    struct Case {
        ZQProgressHUDAnimation type;
        double inFrom, outTo;
    } cases[] = {
        {ZQProgressHUDAnimationFade, 1.0, 1.0},
        {ZQProgressHUDAnimationZoom, 0.5, 0.5},
        {ZQProgressHUDAnimationShrink, 1.5, 0.5},
        {ZQProgressHUDAnimationGrow, 0.5, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto hud = makeHUD();
        hud->setAnimationType(c.type);
        hud->showAnimated(true);
        // The model values jump to the end as soon as the animation is added; the moving scale can
        // be read from the presentation layer only, as done below.
        EXPECT_EQ(hud->bezelView()->transform().a, 1.0) << "the model is at its end at once";
        EXPECT_EQ(hud->bezelView()->alpha(), 1.0);
        EXPECT_EQ(hud->backgroundView()->alpha(), 1.0);
        auto presented = hud->bezelView()->layer()->presentationLayer();
        // Moves no time, so the presentation layer is read at the very start of the animation; the
        // tolerance of 0.05 allows for its first step.
        advance(0);
        EXPECT_NEAR(hud->bezelView()->layer()->presentationLayer()->affineTransform().a, c.inFrom, 0.05);
        // Outlasts the 0.3 s show, so that the hide is measured by itself.
        advance(0.35);
        int completions = 0;
        hud->completionBlock = [&] { ++completions; };
        hud->hideAnimated(true);
        EXPECT_EQ(hud->bezelView()->transform().a, c.outTo);
        EXPECT_EQ(hud->bezelView()->alpha(), 0.0);
        // 0.25 and then 0.35 s lie on either side of the animation's end, which triggers both the
        // completion and the removal.
        advance(0.25);
        EXPECT_EQ(completions, 0) << "the hide completes with the 0.3 s animation";
        EXPECT_EQ(hud->superview(), host);
        advance(0.1);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(hud->superview(), nullptr);
    }
}

// --- indicators and colours -------------------------------------------------------------------------

TEST_F(ZQProgressHUDTest, ModeSwitchesRebuildOrKeepTheIndicator) {
    auto hud = makeHUD();
    // No mode has been set yet, so a spinner that is already turning is what a new HUD starts
    // with.
    auto spinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(hud->indicator());
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->activityIndicatorViewStyle(), UIActivityIndicatorViewStyleLarge);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->superview(), hud->bezelView());

    hud->setMode(ZQProgressHUDModeRing);
    auto ring = std::dynamic_pointer_cast<ZQRoundProgressView>(hud->indicator());
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isAnnular());
    EXPECT_EQ(spinner->superview(), nullptr);
    hud->setMode(ZQProgressHUDModePie);
    EXPECT_EQ(hud->indicator(), ring) << "a round view is kept";
    EXPECT_TRUE(ring->isAnnular()) << "and keeps drawing a ring";

    hud->setMode(ZQProgressHUDModeBar);
    auto bar = hud->indicator();
    ASSERT_TRUE(std::dynamic_pointer_cast<ZQBarProgressView>(bar));
    // Called with the mode unchanged. The old bar is still held here, so the pointer comparison
    // cannot be misled by a reused address.
    hud->updateIndicators();
    EXPECT_NE(hud->indicator(), bar) << "bar mode always makes a new bar";
    EXPECT_EQ(bar->superview(), nullptr);

    auto custom = makeView<UIView>(CGRectMake(0, 0, 30, 30));
    // The custom view is only stored while the bar mode is on; the switch below installs it.
    hud->setCustomView(custom);
    EXPECT_NE(hud->indicator(), custom) << "only custom-view mode shows it";
    hud->setMode(ZQProgressHUDModeCustomView);
    EXPECT_EQ(hud->indicator(), custom);
    // The HUD places its indicator with constraints, so a custom view must stop turning its
    // autoresizing mask into constraints, which would compete with them.
    EXPECT_FALSE(custom->translatesAutoresizingMaskIntoConstraints());
    EXPECT_TRUE(CGColorEqualToColor(custom->tintColor()->CGColor(), hud->contentColor()->CGColor()));

    hud->setMode(ZQProgressHUDModeText);
    EXPECT_EQ(hud->indicator(), nullptr);
    EXPECT_EQ(custom->superview(), nullptr);

    hud->setMode(ZQProgressHUDModeActivity);
    auto fresh = hud->indicator();
    hud->updateIndicators();
    EXPECT_EQ(hud->indicator(), fresh) << "a spinner is kept";
}

TEST_F(ZQProgressHUDTest, ProgressReachesTheIndicatorOnlyWhenItChanges) {
    auto hud = makeHUD();
    hud->setMode(ZQProgressHUDModeText);
    // The value is stored even with no indicator present, and the ring made later picks it up from
    // there.
    hud->setProgress(0.25f);  // no indicator to take it
    EXPECT_EQ(hud->progress(), 0.25f);
    hud->setMode(ZQProgressHUDModeRing);
    auto ring = std::dynamic_pointer_cast<ZQRoundProgressView>(hud->indicator());
    EXPECT_EQ(ring->progress(), 0.25f) << "a new indicator starts from the stored progress";
    // A marker put in behind the HUD's back: if the HUD passed its unchanged 0.25 on again, the
    // 0.9 would be overwritten.
    ring->setProgress(0.9f);
    hud->setProgress(0.25f);
    EXPECT_EQ(ring->progress(), 0.9f) << "the same value is not passed on again";
    hud->setProgress(0.5f);
    EXPECT_EQ(ring->progress(), 0.5f);
}

TEST_F(ZQProgressHUDTest, ContentColourDefaultsAndRecolouring) {
    auto hud = makeHUD();
    CGFloat white = -1, alpha = -1;
    ASSERT_TRUE(hud->contentColor()->getWhiteAlpha(&white, &alpha));
    EXPECT_EQ(white, 0.0);
    // This is the float 0.7 widened to double. The second copy uses the double 0.7, so the two
    // defaults are not equal when compared exactly.
    EXPECT_EQ(alpha, 0.699999988079071);
    EXPECT_FALSE(hud->areDefaultMotionEffectsEnabled());
    EXPECT_EQ(hud->margin(), 20.0);

    auto red = UIColor::redColor();
    hud->setContentColor(red);
    auto spinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(hud->indicator());
    EXPECT_EQ(spinner->color(), red);
    EXPECT_EQ(hud->label()->textColor(), red);
    EXPECT_EQ(hud->detailsLabel()->textColor(), red);
    EXPECT_EQ(hud->button()->titleColorForState(UIControlStateNormal), red);
    // The border follows without a call of its own, because the button's title colour setter also
    // sets the border colour.
    EXPECT_TRUE(CGColorEqualToColor(hud->button()->layer()->borderColor(), red->CGColor()));

    // The colour was set before this indicator existed, so it has to be applied when the indicator
    // is made as well as when the colour changes.
    hud->setMode(ZQProgressHUDModePie);
    auto round = std::dynamic_pointer_cast<ZQRoundProgressView>(hud->indicator());
    EXPECT_EQ(round->progressTintColor(), red);
    // The track takes the alpha of 0.1 and not the full content colour, or it could not be told
    // from the progress.
    EXPECT_NEAR(round->backgroundTintColor()->alpha(), 0.1, 1e-9);
    hud->setMode(ZQProgressHUDModeBar);
    auto bar = std::dynamic_pointer_cast<ZQBarProgressView>(hud->indicator());
    EXPECT_EQ(bar->progressColor(), red);
    EXPECT_EQ(bar->lineColor(), red);

    hud->setContentColor(nullptr);
    EXPECT_EQ(hud->label()->textColor(), red) << "no colour recolours nothing";
}

TEST_F(ZQProgressHUDTest, OlderSystemsGetTheWhiteLargeSpinnerAndTheLightBlur) {
    setOSVersion("12.4");
    auto hud = makeHUD();
    auto spinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(hud->indicator());
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->activityIndicatorViewStyle(), UIActivityIndicatorViewStyleWhiteLarge);
    EXPECT_EQ(hud->bezelView()->blurEffectStyle(), UIBlurEffectStyleLight);
    CGFloat white = 0, alpha = 0;
    ASSERT_TRUE(hud->bezelView()->color()->getWhiteAlpha(&white, &alpha));
    // Compared with the widened floats, since 0.8 and 0.6 as doubles are slightly different
    // numbers.
    EXPECT_EQ(white, double(0.8f));
    EXPECT_EQ(alpha, double(0.6f));

    // A second HUD is made after the change, so that its parts are set up under 15.0.
    setOSVersion("15.0");
    auto modern = makeHUD();
    EXPECT_EQ(modern->bezelView()->blurEffectStyle(), UIBlurEffectStyleSystemThickMaterial);
    EXPECT_EQ(modern->bezelView()->color(), nullptr);
}

TEST_F(ZQProgressHUDTest, MotionEffectsFollowTheFlagOnEachShow) {
    auto hud = makeHUD();
    hud->showAnimated(false);
    EXPECT_TRUE(hud->bezelView()->motionEffects().empty());
    // The flag acts at once, without waiting for the next show.
    hud->setDefaultMotionEffectsEnabled(true);
    ASSERT_EQ(hud->bezelView()->motionEffects().size(), 1u);
    auto group = hud->bezelMotionEffects();
    ASSERT_TRUE(group);
    ASSERT_EQ(group->motionEffects().size(), 2u);
    // The horizontal effect has to come first in the group. Its range of -10 to 10 is even on both
    // sides, so an untilted device leaves the bezel centred.
    auto x = std::dynamic_pointer_cast<UIInterpolatingMotionEffect>(group->motionEffects()[0]);
    EXPECT_EQ(x->keyPath().str(), "center.x");
    EXPECT_EQ(x->type(), UIInterpolatingMotionEffectTypeTiltAlongHorizontalAxis);
    EXPECT_EQ(x->maximumRelativeValue().doubleValue(), 10.0);
    EXPECT_EQ(x->minimumRelativeValue().doubleValue(), -10.0);
    hud->showAnimated(false);
    EXPECT_EQ(hud->bezelView()->motionEffects().size(), 0u) << "a show with a group installed takes it off";
    hud->showAnimated(false);
    EXPECT_EQ(hud->bezelView()->motionEffects().size(), 1u);
}

// --- progress objects ----------------------------------------------------------------------------------

TEST_F(ZQProgressHUDTest, ProgressObjectIsReadEveryFrameWhileShown) {
    auto hud = makeHUD();
    hud->setMode(ZQProgressHUDModeBar);
    auto progress = NSProgress::progressWithTotalUnitCount(4);
    hud->setProgressObject(progress);
    // Setting the object starts the reading before the HUD is shown. The show must keep that link,
    // as a second one would read the object twice per frame.
    auto link = hud->progressObjectDisplayLink();
    ASSERT_TRUE(link);
    hud->showAnimated(false);
    EXPECT_EQ(hud->progressObjectDisplayLink(), link) << "one link at a time";
    progress->setCompletedUnitCount(1);
    // A thirtieth of a second spans two frames at 60 Hz, enough for the link to read the new
    // count: 1 of 4 units gives 0.25, and 3 of 4 below gives 0.75.
    advance(1.0 / 30);
    EXPECT_EQ(hud->progress(), 0.25f);
    auto bar = std::dynamic_pointer_cast<ZQBarProgressView>(hud->indicator());
    EXPECT_EQ(bar->progress(), 0.25f);
    progress->setCompletedUnitCount(3);
    advance(1.0 / 30);
    EXPECT_EQ(bar->progress(), 0.75f);

    hud->hideAnimated(false);
    EXPECT_FALSE(link->isValid()) << "done stops reading";
    EXPECT_EQ(hud->progressObjectDisplayLink(), nullptr);
    // The object moves on to 4 of 4, but the link is gone, so the HUD stays at the 0.75 it read
    // last.
    progress->setCompletedUnitCount(4);
    advance(0.1);
    EXPECT_EQ(hud->progress(), 0.75f);
}

TEST_F(ZQProgressHUDTest, NoLinkWithoutAProgressObject) {
    auto hud = makeHUD();
    hud->showAnimated(false);
    EXPECT_EQ(hud->progressObjectDisplayLink(), nullptr);
}

// --- constraints and layout -------------------------------------------------------------------------------

TEST_F(ZQProgressHUDTest, ConstraintListsCarryTheirPriorities) {
    auto hud = makeHUD();
    auto bezel = hud->bezelView().get();
    hud->setOffset(CGPointMake(10, -20));
    // The layout pass brings the new offset into the constraints that are read below.
    window->layoutIfNeeded();

    auto centreX = findConstraint(hud->constraints(), bezel, NSLayoutAttributeCenterX, NSLayoutRelationEqual);
    auto centreY = findConstraint(hud->constraints(), bezel, NSLayoutAttributeCenterY, NSLayoutRelationEqual);
    ASSERT_TRUE(centreX && centreY);
    // The priorities rank the rules: edge margins at 999 beat centring at 998, which beats the
    // bezel's sizes at 997. A large offset or minimum size therefore gives way before the bezel
    // crosses the margins.
    EXPECT_EQ(centreX->priority(), 998.0f);
    EXPECT_EQ(centreX->constant(), 10.0);
    EXPECT_EQ(centreY->constant(), -20.0);
    EXPECT_EQ(hud->constraints().size(), 6u) << "two centrings and four edge margins";
    for (const auto& c : hud->constraints()) {
        if (c == centreX || c == centreY) continue;
        EXPECT_EQ(c->priority(), 999.0f);
        EXPECT_EQ(c->relation(), NSLayoutRelationGreaterThanOrEqual);
        EXPECT_EQ(c->constant(), 20.0);
    }

    struct Case {
        CGSize minSize;
        bool square;
        size_t sizeConstraints;
    } cases[] = {{{0, 0}, false, 0}, {{0, 0}, true, 1}, {{100, 50}, false, 2}, {{100, 50}, true, 3}};
    // A minimum size adds a width and a height constraint and a square adds one, so both together
    // give 3. The same HUD goes through all cases, so leftovers show up too: if the square's
    // constraint outlived the second case, the third would count 3 instead of 2.
    for (const auto& c : cases) {
        hud->setMinSize(c.minSize);
        hud->setSquare(c.square);
        window->layoutIfNeeded();
        size_t sizes = 0;
        for (const auto& constraint : hud->bezelConstraints()) {
            // The list also holds constraints of the bezel's contents; those on the bezel's own
            // width and height are the ones to count.
            if (constraint->firstItem().get() != bezel) continue;
            const auto attribute = constraint->firstAttribute();
            if (attribute != NSLayoutAttributeWidth && attribute != NSLayoutAttributeHeight) continue;
            ++sizes;
            EXPECT_EQ(constraint->priority(), 997.0f);
        }
        EXPECT_EQ(sizes, c.sizeConstraints) << c.minSize.width << " " << c.square;
        // The square ties the bezel's height to the bezel itself, so it is both the first and the
        // second item.
        auto square =
            findConstraint(hud->bezelConstraints(), bezel, NSLayoutAttributeHeight, NSLayoutRelationEqual, bezel);
        EXPECT_EQ(bool(square), c.square);
        const CGRect frame = hud->bezelView()->frame();
        // The 0.01 absorbs rounding in the solved layout.
        EXPECT_GE(frame.size.width + 0.01, c.minSize.width);
        EXPECT_GE(frame.size.height + 0.01, c.minSize.height);
        if (c.square) {
            EXPECT_NEAR(frame.size.width, frame.size.height, 0.5);
        }
    }
}

TEST_F(ZQProgressHUDTest, StackGapsOpenOnlyBetweenVisibleViews) {
    auto hud = makeHUD();
    window->layoutIfNeeded();
    // top spacer, spinner, label, details, button, bottom spacer: five gaps.
    const auto& padding = hud->paddingConstraints();
    ASSERT_EQ(padding.size(), 5u);
    // Gap i lies between view i and view i + 1 of the list above, so 1 is above the label, 2 above
    // the details and 3 above the button. With the spinner alone nothing needs separating and all
    // stay at 0.
    for (const auto& c : padding) EXPECT_EQ(c->constant(), 0.0) << c->description();
    const CGRect top = hud->topSpacer()->frame(), bottom = hud->bottomSpacer()->frame();
    // The spacers are at least the margin of 20 and equal in height, which keeps the contents in
    // the middle when the bezel is taller than they need.
    EXPECT_GE(top.size.height, 20.0 - 0.01);
    EXPECT_NEAR(top.size.height, bottom.size.height, 0.5);
    const CGRect spinner = hud->indicator()->frame();
    EXPECT_NEAR(spinner.origin.y, CGRectGetMaxY(top), 0.5);

    // A title under the spinner opens one gap; an action-less button stays closed.
    hud->label()->setText(Value("加载中"));
    hud->button()->setTitleForState(Value("取消"), UIControlStateNormal);
    // The gaps are worked out again during layout, so a pass is asked for after the texts change.
    hud->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(padding[1]->constant(), 4.0) << "label under the spinner";
    EXPECT_EQ(padding[2]->constant(), 0.0) << "empty details";
    EXPECT_EQ(padding[3]->constant(), 0.0) << "button without actions";
    EXPECT_NEAR(hud->label()->frame().origin.y, CGRectGetMaxY(hud->indicator()->frame()) + 4, 0.5);

    // Details after an empty label: the gap remembers a visible view above.
    hud->detailsLabel()->setText(Value("请稍候"));
    // With the label hidden, the next visible view above the details is the spinner. The 4 points
    // move from gap 1 to gap 2, so the spacing is neither lost nor doubled.
    hud->label()->setHidden(true);
    hud->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(padding[1]->constant(), 0.0);
    EXPECT_EQ(padding[2]->constant(), 4.0);
}

TEST_F(ZQProgressHUDTest, BezelCentresInTheScreenWithTheOffset) {
    auto hud = makeHUD();
    EXPECT_TRUE(CGRectEqualToRect(hud->frame(), CGRectMake(0, 0, 375, 667)));
    CGRect bezel = laidOutBezel(hud);
    EXPECT_NEAR(CGRectGetMidX(bezel), 187.5, 0.5);
    EXPECT_NEAR(CGRectGetMidY(bezel), 333.5, 0.5);
    // Two margins of 20 make 40, so anything wider shows that the spinner takes up room as well.
    EXPECT_GT(bezel.size.width, 40.0);

    // Centring with this offset would put the bezel far below the screen; the bottom margin has
    // the higher priority and stops it at 667 - 20 = 647.
    hud->setOffset(CGPointMake(0, 1000));
    bezel = laidOutBezel(hud);
    EXPECT_NEAR(CGRectGetMaxY(bezel), 667 - 20, 0.5) << "the margins hold over the offset";

    hud->setMode(ZQProgressHUDModeText);
    hud->setOffset(CGPointZero);
    hud->setMargin(10);
    bezel = laidOutBezel(hud);
    // No indicator, no text and a button without an action leave just the two margins: 10 + 10 =
    // 20 each way.
    EXPECT_NEAR(bezel.size.width, 20, 0.5) << "an empty text HUD is its margins";
    EXPECT_NEAR(bezel.size.height, 20, 0.5);
}

TEST_F(ZQProgressHUDTest, FollowsItsSuperviewOnOrientationChange) {
    auto hud = makeHUD();
    // With autoresizing off, the new host size does not reach the HUD by itself, so the change
    // after the notification must come from the HUD's own handler.
    host->setAutoresizesSubviews(false);
    host->setFrame(CGRectMake(0, 0, 667, 375));
    EXPECT_EQ(hud->frame().size.width, 375);
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidChangeStatusBarOrientationNotification);
    EXPECT_TRUE(CGRectEqualToRect(hud->frame(), CGRectMake(0, 0, 667, 375)));
}

// --- the second copy ---------------------------------------------------------------------------------------

TEST_F(ZQProgressHUDTest, SecondCopyDefaultsAndOpacity) {
    auto hud = makeHUD<sd_QHProgressHUD>();
    // The names are built from the flavour's prefix, so they show that the HUD and its parts all
    // come from the same copy.
    EXPECT_EQ(hud->className(), "sd_QHProgressHUD");
    EXPECT_EQ(hud->bezelView()->className(), "sd_QHBackgroundView");
    EXPECT_EQ(hud->button()->className(), "sd_QHProgressHUDRoundedButton");
    EXPECT_TRUE(hud->areDefaultMotionEffectsEnabled());
    EXPECT_EQ(hud->bezelView()->motionEffects().size(), 1u) << "set up with the views";
    CGFloat white = -1, alpha = -1;
    ASSERT_TRUE(hud->contentColor()->getWhiteAlpha(&white, &alpha));
    EXPECT_EQ(alpha, 0.7);
    auto spinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(hud->indicator());
    ASSERT_TRUE(spinner);
    // The system version is not changed here: this copy uses the older spinner and blur styles
    // where the channel's copy has newer ones.
    EXPECT_EQ(spinner->activityIndicatorViewStyle(), UIActivityIndicatorViewStyleWhiteLarge);
    EXPECT_EQ(hud->bezelView()->blurEffectStyle(), UIBlurEffectStyleLight);

    hud->setOpacity(0.6);
    hud->showAnimated(false);
    // The opacity replaces 1.0 as the alpha that the bezel ends at when shown.
    EXPECT_NEAR(hud->bezelView()->alpha(), 0.6, 1e-6);
    EXPECT_EQ(hud->bezelView()->motionEffects().size(), 1u) << "showing does not touch the tilt";
    hud->setDefaultMotionEffectsEnabled(false);
    EXPECT_TRUE(hud->bezelView()->motionEffects().empty());
    // Switching on, off and on again must leave one effect, not a pile of them.
    hud->setDefaultMotionEffectsEnabled(true);
    hud->setDefaultMotionEffectsEnabled(false);
    hud->setDefaultMotionEffectsEnabled(true);
    EXPECT_EQ(hud->bezelView()->motionEffects().size(), 1u);
}

TEST_F(ZQProgressHUDTest, SecondCopyIndicatorColourOverridesTheContentColour) {
    auto hud = makeHUD<sd_QHProgressHUD>();
    auto spinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(hud->indicator());
    auto green = UIColor::greenColor();
    hud->setActivityIndicatorColor(green);
    EXPECT_EQ(spinner->color(), green) << "recoloured at once";
    // The indicator colour wins over a content colour set later, while the labels still take the
    // new one.
    hud->setContentColor(UIColor::redColor());
    EXPECT_EQ(spinner->color(), green);
    EXPECT_TRUE(hud->label()->textColor()->isEqual(UIColor::redColor().get()));
}

TEST_F(ZQProgressHUDTest, SecondCopyKeepsEveryDelayedHideUntilDone) {
    auto hud = makeHUD<sd_QHProgressHUD>();
    hud->showAnimated(false);
    hud->hideAnimatedAfterDelay(false, 1.0);
    auto first = hud->hideDelayTimer();
    // Both timers are now running, with deadlines at 1.0 and 3.0 s. The earlier one does the
    // hiding, and finishing then has to stop the later one, which would otherwise fire on a HUD
    // already gone.
    hud->hideAnimatedAfterDelay(false, 3.0);
    auto second = hud->hideDelayTimer();
    EXPECT_TRUE(first->isValid()) << "an earlier delayed hide stays";
    advance(1.01);
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_FALSE(second->isValid()) << "done cancels the later one";

    auto shown = makeHUD<sd_QHProgressHUD>();
    shown->showAnimated(false);
    shown->hideAnimatedAfterDelay(false, 1.0);
    shown->showAnimated(false);
    advance(1.5);
    EXPECT_EQ(shown->superview(), nullptr) << "a show does not cancel it";
}

TEST_F(ZQProgressHUDTest, SecondCopyOnOldSystems) {
    setOSVersion("6.1");
    auto hud = makeHUD<sd_QHProgressHUD>();
    EXPECT_TRUE(hud->contentColor()->isEqual(UIColor::whiteColor().get()));
    auto bezel = hud->bezelView();
    EXPECT_EQ(bezel->style(), ZQBackgroundStyleSolidColor);
    // Asking for a blur is ignored on this version, so the style stays readable as what is really
    // drawn.
    bezel->setStyle(ZQBackgroundStyleBlur);
    EXPECT_EQ(bezel->style(), ZQBackgroundStyleSolidColor) << "no blur before 7";
    EXPECT_EQ(make<sd_QHBarProgressView>()->intrinsicContentSize().height, 20);
    EXPECT_EQ(make<ZQBarProgressView>()->intrinsicContentSize().height, 10);

    setOSVersion("7.1");
    auto seven = makeView<sd_QHBackgroundView>(CGRectMake(0, 0, 50, 40));
    EXPECT_EQ(seven->style(), ZQBackgroundStyleBlur);
    ASSERT_TRUE(seven->effectView());
    EXPECT_FALSE(std::dynamic_pointer_cast<UIVisualEffectView>(seven->effectView())) << "a tinted bar stands in";
    EXPECT_TRUE(CGRectEqualToRect(seven->effectView()->frame(), CGRectMake(-100, -100, 250, 240)));
    CGFloat white = 0, alpha = 0;
    seven->color()->getWhiteAlpha(&white, &alpha);
    EXPECT_EQ(white, 0.95);
}

TEST_F(ZQProgressHUDTest, SecondCopyCompatibilityForwards) {
    auto a = sd_QHProgressHUD::showHUDAddedToAnimated(host, false);
    auto b = sd_QHProgressHUD::showHUDAddedToAnimated(host, false);
    // A HUD of the channel's copy on the same host, which neither the list nor the mass hide below
    // may count.
    ZQProgressHUD::showHUDAddedToAnimated(host, false);
    auto all = sd_QHProgressHUD::allHUDsForView(sd_QHProgressHUD::staticClass(), host);
    ASSERT_EQ(all.size(), 2u);
    // The list runs in subview order, so the HUD added first comes first.
    EXPECT_EQ(all[0], a);
    a->setDimBackground(true);
    EXPECT_TRUE(a->dimBackground());
    a->setDimBackground(false);
    EXPECT_FALSE(a->dimBackground());
    b->setYOffset(12);
    EXPECT_EQ(b->offset().y, 12);
    // Answers how many HUDs it hid.
    EXPECT_EQ(sd_QHProgressHUD::hideAllHUDsForViewAnimated(sd_QHProgressHUD::staticClass(), host, false), 2);
    EXPECT_EQ(host->subviews().size(), 1u) << "the other copy's HUD stays";
}

TEST_F(ZQProgressHUDTest, SecondCopyOlderAccessorsReachTheParts) {
    auto hud = makeHUD<sd_QHProgressHUD>();
    hud->setLabelText(Value("Loading"));
    hud->setDetailsLabelText(Value("2 of 5"));
    auto font = UIFont::boldSystemFontOfSize(11);
    hud->setLabelFont(font);
    hud->setDetailsLabelColor(UIColor::blueColor());
    hud->setColor(UIColor::redColor());
    hud->setCornerRadius(3);
    EXPECT_EQ(hud->label()->text().str().str(), "Loading");
    EXPECT_EQ(hud->detailsLabelText().str().str(), "2 of 5");
    // Compares the pointer, so the very font object has to arrive at the label.
    EXPECT_EQ(hud->label()->font(), font);
    EXPECT_TRUE(hud->detailsLabelColor()->isEqual(UIColor::blueColor().get()));
    EXPECT_TRUE(hud->bezelView()->color()->isEqual(UIColor::redColor().get()));
    EXPECT_EQ(hud->bezelView()->layer()->cornerRadius(), 3);
    EXPECT_EQ(hud->cornerRadius(), 3);

    auto windowed = make<sd_QHProgressHUD>();
    windowed->initWithWindow(window);
    EXPECT_TRUE(CGRectEqualToRect(windowed->frame(), window->bounds()));
}

TEST_F(ZQProgressHUDTest, SecondCopyShowsWhileABlockRunsOffMainThenHidesOnMain) {
    auto hud = makeHUD<sd_QHProgressHUD>();
    std::mutex mutex;
    bool ran = false, ranOnMain = true, releaseTask = false;
    // Holds the task back until the test has looked at the HUD; without it the task could finish
    // before the checks for a shown HUD run.
    std::condition_variable gate;
    int completions = 0;
    hud->showAnimatedWhileExecutingBlockCompletionBlock(
        false,
        [&] {
            std::unique_lock<std::mutex> lock(mutex);
            // The condition is tested before sleeping and after each wake-up, so neither an early
            // notify nor a spurious wake-up can upset the order.
            gate.wait(lock, [&] { return releaseTask; });
            ran = true;
            ranOnMain = NSThread::isMainThread();
        },
        [&] { ++completions; });
    EXPECT_TRUE(hud->taskInProgress());
    EXPECT_EQ(hud->alpha(), 1.0) << "shown while the task runs";
    {
        std::lock_guard<std::mutex> lock(mutex);
        releaseTask = true;
    }
    gate.notify_all();
    // Keeps this thread's work going until the task is reported done. The blocks refer to this
    // test's locals, which have to last that long.
    ASSERT_TRUE(runUntil([&] { return !hud->taskInProgress(); }, 10));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(ranOnMain) << "the default queue is a global one";
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(hud->superview(), nullptr) << "cleanUp hid it";
}

TEST_F(ZQProgressHUDTest, SecondCopyTaskOnAGivenQueueWithoutCompletionClearsTheOldOne) {
    auto hud = makeHUD<sd_QHProgressHUD>();
    int oldCompletions = 0;
    // Set first, so that the call below has an earlier completion to clear; a count above 0 would
    // mean that the stale block had run.
    hud->completionBlock = [&] { ++oldCompletions; };
    auto queue = dispatch_queue_create("hud.task", DISPATCH_QUEUE_SERIAL);
    std::mutex mutex;
    std::string label;
    hud->showAnimatedWhileExecutingBlockOnQueue(
        true,
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            // Reads the label of the queue that the block is running on, which proves that the
            // given queue was used.
            label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
        },
        queue);
    EXPECT_TRUE(hud->useAnimation());
    ASSERT_TRUE(runUntil([&] { return !hud->taskInProgress(); }, 10));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(label, "hud.task");
    }
    EXPECT_TRUE(hud->hasFinished());
    advance(0.5);  // the animated hide (the show's flag) runs on the clock
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_EQ(oldCompletions, 0) << "a task without completion clears the earlier one";

    // An empty block is a task that does nothing.
    auto empty = makeHUD<sd_QHProgressHUD>();
    // Even a null block has to go through the whole cycle, or the HUD would stay up for good.
    empty->showAnimatedWhileExecutingBlock(false, nullptr);
    ASSERT_TRUE(runUntil([&] { return empty->superview() == nullptr; }, 10));
}

TEST_F(ZQProgressHUDTest, SecondCopyRunsAnOperationByNameOnItsTarget) {
    auto hud = makeHUD<sd_QHProgressHUD>();
    auto target = make<TaskTarget>();
    hud->showWhileExecutingOnTargetWithObject("work:", target, Value("payload"), false);
    ASSERT_TRUE(runUntil([&] { return !hud->taskInProgress(); }, 10));
    // The operation wrote these fields on another thread, so they are read under the same lock.
    std::lock_guard<std::mutex> lock(target->mutex);
    EXPECT_TRUE(target->ran);
    EXPECT_FALSE(target->onMain);
    EXPECT_EQ(target->received.str().str(), "payload");
    // Needs no further advance: the animation flag was false, so the hide was immediate.
    EXPECT_EQ(hud->superview(), nullptr);
}

// --- pixels: each mode as the screen shows it ------------------------------------------------

TEST_F(ZQProgressHUDTest, EachModeDrawsItsIndicatorInTheBezel) {
    auto isRed = [](uint32_t p) { return near(p, 0xFF0000FF, 60); };
    auto isBlack = [](uint32_t p) { return near(p, 0x000000FF, 12); };
    struct Case {
        const char* name;
        ZQProgressHUDMode mode;
        // Points in the indicator's frame (0..1 of its width and height)
        // that are red, and that are bezel black.
        std::vector<CGPoint> red, black;
    } cases[] = {
        // Pie: a thin outline all round, the thick arc on the right half only.
        {"pie at 0.5", ZQProgressHUDModePie, {{0.97, 0.5}, {0.03, 0.5}, {0.92, 0.5}}, {{0.15, 0.5}, {0.5, 0.5}}},
        // Bar: outlined, filled from the left to the middle.
        {"bar at 0.5", ZQProgressHUDModeBar, {{0.2, 0.5}, {0.45, 0.5}, {0.9, 0.1}}, {{0.7, 0.5}, {0.9, 0.5}}},
        // Ring: the right half in the progress colour, the centre empty.
        {"ring at 0.5", ZQProgressHUDModeRing, {{0.98, 0.5}}, {{0.5, 0.5}, {0.3, 0.5}}},
    };
    // On a round view 37 points wide, 0.97 is x = 35.9 on the outline, 0.92 is x = 34 on the thick
    // arc and 0.15 is x = 5.6, inside the unfilled left half. On the bar, 0.45 and 0.7 lie on
    // either side of the fill's end at 0.5, and (0.9, 0.1) is on the upper outline.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hud = makeHUD();
        hud->setMode(c.mode);
        hud->setContentColor(UIColor::redColor());
        hud->bezelView()->setStyle(ZQBackgroundStyleSolidColor);
        hud->bezelView()->setColor(UIColor::blackColor());
        hud->setProgress(0.5f);
        hud->showAnimated(false);
        window->layoutIfNeeded();
        auto indicator = hud->indicator();
        ASSERT_TRUE(indicator);
        // A null target view gives window coordinates, which match the picture of the whole
        // screen.
        const CGRect frame = indicator->convertRectToView(indicator->bounds(), nullptr);
        auto screen = renderScreenToContext(2);
        auto at = [&](CGPoint p) {
            return pixelAt(screen, frame.origin.x + p.x * frame.size.width, frame.origin.y + p.y * frame.size.height);
        };
        for (auto p : c.red) EXPECT_TRUE(isRed(at(p))) << p.x << "," << p.y << " " << std::hex << at(p);
        for (auto p : c.black) EXPECT_TRUE(isBlack(at(p))) << p.x << "," << p.y << " " << std::hex << at(p);
        // makeHUD has set the HUD to leave the host when hidden, so this clears the screen for the
        // next case.
        hud->hideAnimated(false);
    }
}

TEST_F(ZQProgressHUDTest, TextOnlyAndSpinnerPixels) {
    auto hud = makeHUD();
    hud->setContentColor(UIColor::redColor());
    hud->bezelView()->setStyle(ZQBackgroundStyleSolidColor);
    hud->bezelView()->setColor(UIColor::blackColor());
    hud->showAnimated(false);
    window->layoutIfNeeded();
    auto redIn = [&](CGRect rect) {
        // Renders anew on each call, so the count reflects the mode and text of that moment. At
        // scale 2, steps of half a point visit each pixel once.
        auto screen = renderScreenToContext(2);
        int red = 0;
        for (CGFloat y = rect.origin.y; y < CGRectGetMaxY(rect); y += 0.5)
            for (CGFloat x = rect.origin.x; x < CGRectGetMaxX(rect); x += 0.5)
                if (near(pixelAt(screen, x, y), 0xFF0000FF, 80)) ++red;
        return red;
    };
    // Spinner: its spokes in the content colour, the bezel black around it.
    auto spinner = hud->indicator();
    ASSERT_TRUE(std::dynamic_pointer_cast<UIActivityIndicatorView>(spinner));
    const CGRect spin = spinner->convertRectToView(spinner->bounds(), nullptr);
    EXPECT_GT(redIn(spin), 10);
    const CGRect bezel = hud->bezelView()->convertRectToView(hud->bezelView()->bounds(), nullptr);
    auto screen = renderScreenToContext(2);
    // 4 points inside the bezel's left edge is its black, and 4 points outside is the white
    // window, so the bezel is seen to end where its frame says.
    EXPECT_TRUE(near(pixelAt(screen, CGRectGetMinX(bezel) + 4, CGRectGetMidY(bezel)), 0x000000FF, 12));
    EXPECT_TRUE(near(pixelAt(screen, CGRectGetMinX(bezel) - 4, CGRectGetMidY(bezel)), 0xFFFFFFFF, 6));

    // Text only: no indicator, the label's glyphs in the content colour.
    hud->setMode(ZQProgressHUDModeText);
    hud->label()->setText(Value("Saved"));
    window->layoutIfNeeded();
    EXPECT_FALSE(hud->indicator());
    const CGRect label = hud->label()->convertRectToView(hud->label()->bounds(), nullptr);
    EXPECT_GT(label.size.width, 10);
    EXPECT_GT(redIn(label), 10);
}

}  // namespace
