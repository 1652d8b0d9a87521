/*
 * Drives the shared HUD through its class operations on a test clock and checks what comes out:
 * posted notifications, the view hierarchy, timers, recorded haptics and rendered pixels. A show
 * or dismiss only queues work, so the tests run the main queue or move the clock before they look
 * at the result. The fixture starts from a fresh shared view, shows a window for it to attach to
 * and logs the HUD's notifications in posting order. Settings live on the shared view, so within
 * one test an earlier setter still affects the later steps.
 */
#include "uikit/hud/KPProgressHUD.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/ui/UIAccessibility.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFeedbackGenerator.h"
#include "platform/ui/ViewRendering.h"
#include "uikit/widgets/KitTestSupport.h"

namespace {

// SetUp observes exactly these names. A notification left out would never reach `posted`, and a
// check that it was not posted would then pass for the wrong reason.
const std::vector<std::string> kHUDNotifications = {
    KPProgressHUDWillAppearNotification,           KPProgressHUDDidAppearNotification,
    KPProgressHUDWillDisappearNotification,        KPProgressHUDDidDisappearNotification,
    KPProgressHUDDidReceiveTouchEventNotification, KPProgressHUDDidTouchDownInsideNotification,
};

class KPProgressHUDTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        KPProgressHUD::resetSharedViewForTesting();
        UIAccessibilityClearRecordedPosts();
        UIFeedbackGenerator::clearRecordedHaptics();
        window = makeShownWindow();
        window->setBackgroundColor(UIColor::whiteColor());
        for (const auto& name : kHUDNotifications) {
            // With a null queue the block runs inside the post, so `posted` is up to date as soon
            // as the posting call returns.
            tokens.push_back(NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
                name, Value(), nullptr, [this](const NSNotification& n) {
                    posted.push_back(n.name);
                    userInfos.push_back(n.userInfo);
                }));
        }
    }
    void TearDown() override {
        // The blocks hold a raw `this`, so an observer left registered would write into a
        // destroyed fixture during a later test. They go before the reset, which keeps the taking
        // down of the view out of the log.
        for (auto& t : tokens) NSNotificationCenter::defaultCenter()->removeObserver(t);
        KPProgressHUD::resetSharedViewForTesting();
        KitTest::TearDown();
    }
    std::shared_ptr<KPProgressHUD> hud() { return KPProgressHUD::sharedView(); }
    // Lets queued main-queue work run without moving the clock.
    void settle() { advance(0); }
    // Moves the clock in frame-sized steps until `done` holds; answers the
    // virtual seconds it took (animation completions land on a frame).
    double advanceUntil(const std::function<bool()>& done, double limit = 5) {
        // The condition is tested before each step, so one that already holds answers 0. The
        // answer can overshoot the true moment by up to one step, about 0.008 s, which the
        // callers' tolerance of 1/30 s covers. A timeout answers about `limit`, far outside the
        // 0.15 s they expect.
        double elapsed = 0;
        while (!done() && elapsed < limit) {
            advance(1.0 / 120);
            elapsed += 1.0 / 120;
        }
        return elapsed;
    }
    // The shell's styling before each message.
    void styleAsTheShell() {
        // The colour setters switch the shared view to the custom style, so no setDefaultStyle
        // call is needed. 240 is 0xF0, the grey the pixel test looks for.
        KPProgressHUD::setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.8));
        KPProgressHUD::setForegroundColor(
            UIColor::colorWithRedGreenBlueAlpha(240 / 255.0, 240 / 255.0, 240 / 255.0, 1));
        KPProgressHUD::setCornerRadius(10);
    }
    // `posted` is not cleared during a test, so this answers for everything since SetUp, not for
    // the latest step.
    bool postedName(const std::string& name) const {
        return std::find(posted.begin(), posted.end(), name) != posted.end();
    }

    std::shared_ptr<UIWindow> window;
    std::vector<std::shared_ptr<NSNotificationToken>> tokens;
    // Filled together with userInfos: the same index in both belongs to one notification.
    std::vector<std::string> posted;
    std::vector<Value> userInfos;
};

TEST_F(KPProgressHUDTest, DisplayDurationFollowsTheTextLengthInUTF16Units) {
    // The last two texts tell UTF-16 units from other counts. Nine Chinese characters give 1.04 s,
    // raised to 2.0, while their 27 UTF-8 bytes would give 2.12 s. Twenty letters and three emoji
    // are 26 units, 2.06 s, while 23 code points would give 1.88 s and end at the 2.0 minimum.
    struct Case {
        Value text;
        double maximum;
        double seconds;
    } cases[] = {
        {Value(), DBL_MAX, 2.0},
        {Value("0123456789"), DBL_MAX, 2.0},          // 1.1 s raised to the minimum
        {Value(std::string(50, 'x')), DBL_MAX, 3.5},  // 50 x 0.06 + 0.5
        {Value(std::string(100, 'x')), 3.0, 3.0},     // 6.5 s cut to the maximum
        {Value("获取游戏信息失败！"), DBL_MAX, 2.0},  // 9 units
        {Value(std::string(20, 'x') + "\xF0\x9F\x98\x80"
                                      "\xF0\x9F\x98\x80"
                                      "\xF0\x9F\x98\x80"),
         DBL_MAX, 26 * 0.06 + 0.5},  // three emoji are six units
    };
    for (const auto& c : cases) {
        // Set for every case, because the 3.0 of the fourth case would otherwise stay in force for
        // those after it.
        KPProgressHUD::setMaximumDismissTimeInterval(c.maximum);
        EXPECT_NEAR(KPProgressHUD::displayDurationForString(c.text), c.seconds, 1e-9) << c.text.description();
    }
}

// Most settings ignore their setter while the view initialises. A default assigned that way would
// be lost and show up here as zero or null, for example a cornerRadius of 0 instead of 14.
TEST_F(KPProgressHUDTest, DefaultsAreSetWhileInitialisingAndOnlyFourSettersStoreThen) {
    auto h = hud();
    EXPECT_EQ(h->defaultStyle(), KPProgressHUDStyleLight);
    EXPECT_EQ(h->defaultMaskType(), KPProgressHUDMaskTypeNone);
    EXPECT_EQ(h->cornerRadius(), 14);
    EXPECT_EQ(h->ringRadius(), 18);
    EXPECT_EQ(h->ringNoTextRadius(), 24);
    // The default is a float widened to double, about 0.150000006, so an exact comparison with
    // 0.15 would fail.
    EXPECT_EQ(h->fadeInAnimationDuration(), double(0.15f));
    EXPECT_EQ(h->minimumDismissTimeInterval(), 2.0);
    EXPECT_EQ(h->maximumDismissTimeInterval(), DBL_MAX);
    EXPECT_TRUE(h->infoImage() && h->successImage() && h->errorImage());
    EXPECT_EQ(h->accessibilityIdentifier(), Value("KPProgressHUD"));
    EXPECT_FALSE(h->isUserInteractionEnabled());
    EXPECT_FALSE(KPProgressHUD::isVisible());
}

TEST_F(KPProgressHUDTest, ColourSettersSwitchToTheCustomStyleAndStockStylesComeBack) {
    styleAsTheShell();
    auto h = hud();
    EXPECT_EQ(h->defaultStyle(), KPProgressHUDStyleCustom);
    EXPECT_EQ(h->foregroundColorForStyle(), h->foregroundColor());
    KPProgressHUD::setDefaultStyle(KPProgressHUDStyleDark);
    // Stock colours are compared by value, since the style need not hand out the same object; the
    // custom colour above is compared by pointer because the stored object itself is returned.
    EXPECT_TRUE(CGColorEqualToColor(h->foregroundColorForStyle()->CGColor(), UIColor::whiteColor()->CGColor()));
    EXPECT_TRUE(CGColorEqualToColor(h->backgroundColorForStyle()->CGColor(), UIColor::blackColor()->CGColor()));
    KPProgressHUD::setDefaultStyle(KPProgressHUDStyleCustom);
    EXPECT_TRUE(
        CGColorEqualToColor(h->backgroundColorForStyle()->CGColor(), UIColor::colorWithWhiteAlpha(0, 0.8)->CGColor()))
        << "the stored custom colours survive a stock style";
}

// The shell's message from first frame to last, on the clock.
TEST_F(KPProgressHUDTest, ShellMessageTimeline) {
    styleAsTheShell();
    KPProgressHUD::showImageStatus(nullptr, Value("获取游戏信息失败！"));
    EXPECT_TRUE(posted.empty()) << "the show waits for the main queue";
    // Runs the queued show but leaves the clock alone, so the layout can be checked before the
    // fade-in has got anywhere.
    settle();
    ASSERT_EQ(posted, std::vector<std::string>{KPProgressHUDWillAppearNotification});
    EXPECT_EQ(userInfos[0][Value(KPProgressHUDStatusUserInfoKey)], Value("获取游戏信息失败！"));
    auto h = hud();
    // Only the control view is attached to the window, and the HUD view hangs inside it. Both
    // links have to be cut when the HUD goes, which the end of this test checks.
    EXPECT_EQ(h->controlView()->superview(), window);
    EXPECT_EQ(h->superview(), h->controlView());
    EXPECT_EQ(h->hudView()->layer()->cornerRadius(), 10);
    EXPECT_EQ(h->hudView()->effect(), nullptr) << "the custom style has no blur";
    EXPECT_TRUE(CGColorEqualToColor(h->hudView()->backgroundColor()->CGColor(),
                                    UIColor::colorWithWhiteAlpha(0, 0.8)->CGColor()));
    EXPECT_FALSE(h->statusLabel()->isHidden());
    EXPECT_FALSE(h->controlView()->isUserInteractionEnabled()) << "mask type 1 lets touches through";

    // Text only: the bezel is the label plus 12 points each side, centred on it.
    const CGRect bezel = h->hudView()->bounds();
    const CGRect label = h->statusLabel()->frame();
    // The label's size is rounded up as a float before the padding is added: 150.2 gives 151 + 24
    // = 175. Without the cast, a double such as 150.0000001 would round up to 151 where the float
    // gives 150.
    EXPECT_EQ(bezel.size.width, std::ceil(float(label.size.width)) + 24);
    EXPECT_EQ(bezel.size.height, std::ceil(float(label.size.height)) + 24);
    EXPECT_NEAR(CGRectGetMidY(label), CGRectGetMidY(bezel), 1e-9);
    // The float factor is slightly below 0.45, and the rounding down makes that visible: a height
    // of 800 gives 359, not 360.
    EXPECT_EQ(h->hudView()->center().y, std::floor(window->bounds().size.height * double(0.45f)));

    const double fadeIn = advanceUntil([&] { return postedName(KPProgressHUDDidAppearNotification); });
    EXPECT_NEAR(fadeIn, 0.15, 1.0 / 30);
    EXPECT_TRUE(KPProgressHUD::isVisible());
    ASSERT_TRUE(h->fadeOutTimer()) << "the fade-out timer starts when the fade-in completes";
    auto posts = UIAccessibilityRecordedPosts();
    // Asserted, not expected, because the next line indexes the second entry.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].argument, Value("获取游戏信息失败！"));

    // Nine units give 1.04 s, raised to the 2.0 s minimum. Splitting the wait into 1.99 and 0.01
    // catches a timer that fires early as well as one that fires late.
    advance(1.99);
    EXPECT_FALSE(postedName(KPProgressHUDWillDisappearNotification));
    advance(0.01);
    EXPECT_TRUE(postedName(KPProgressHUDWillDisappearNotification)) << "2.0 s after the fade-in";
    const double fadeOut = advanceUntil([&] { return postedName(KPProgressHUDDidDisappearNotification); });
    EXPECT_NEAR(fadeOut, 0.15, 1.0 / 30);
    EXPECT_TRUE(postedName(KPProgressHUDDidDisappearNotification));
    EXPECT_FALSE(KPProgressHUD::isVisible());
    EXPECT_EQ(h->controlView()->superview(), nullptr);
    EXPECT_EQ(h->superview(), nullptr);
}

TEST_F(KPProgressHUDTest, ActivitiesCountUntilTheLastPop) {
    KPProgressHUD::showWithStatus(Value("Loading"));
    KPProgressHUD::showWithStatus(Value("Loading"));
    advance(0.2);
    EXPECT_EQ(hud()->activityCount(), 2u);
    KPProgressHUD::popActivity();
    // Half a second is longer than the 0.15 s fade-out, so a dismissal wrongly started by the
    // first pop would be complete by now.
    advance(0.5);
    EXPECT_TRUE(KPProgressHUD::isVisible());
    KPProgressHUD::popActivity();
    advance(0.5);
    EXPECT_FALSE(KPProgressHUD::isVisible());

    // A progress of -1 or 0 counts as an activity, a positive one does not. Each expected count
    // assumes that the dismissal at the end of the loop left nothing over from the case before.
    struct Case {
        float progress;
        uint64_t counted;
    } cases[] = {{-1, 1}, {0, 1}, {0.5f, 0}};
    for (const auto& c : cases) {
        KPProgressHUD::showProgress(c.progress);
        settle();
        EXPECT_EQ(hud()->activityCount(), c.counted) << c.progress;
        KPProgressHUD::dismiss();
        advance(0.5);
    }
    // With nothing counted, a pop dismisses at once.
    KPProgressHUD::showProgress(0.5f);
    advance(0.5);
    KPProgressHUD::popActivity();
    advance(0.5);
    EXPECT_FALSE(KPProgressHUD::isVisible());
}

TEST_F(KPProgressHUDTest, ARingShowCancelsAPendingMessageAndCountsAfresh) {
    KPProgressHUD::showWithStatus(Value("one"));
    settle();
    KPProgressHUD::showImageStatus(nullptr, Value("message"));
    advance(0.2);
    ASSERT_TRUE(hud()->fadeOutTimer());
    // Kept here so that the old timer can still be asked for its validity after the HUD has let go
    // of it.
    auto timer = hud()->fadeOutTimer();
    KPProgressHUD::showWithStatus(Value("two"));
    settle();
    EXPECT_FALSE(timer->isValid());
    // "one" was never popped, yet the count is 1: its activity does not survive the message, so a
    // single pop would be enough to dismiss "two".
    EXPECT_EQ(hud()->activityCount(), 1u);
    // Far beyond the 2.0 s a short message stays up, so a fade-out timer left running would have
    // fired.
    advance(10);
    EXPECT_TRUE(KPProgressHUD::isVisible()) << "a ring stays until dismissed";
}

TEST_F(KPProgressHUDTest, ProgressShowsBothRingsAndTheStrokeEnd) {
    KPProgressHUD::showProgressStatus(0.5f, Value("Uploading"));
    advance(0.2);
    auto h = hud();
    EXPECT_EQ(h->progress(), 0.5f);
    EXPECT_EQ(h->ringView()->superview(), h->hudView()->contentView());
    EXPECT_EQ(h->backgroundRingView()->superview(), h->hudView()->contentView());
    // 0.5 is exact in both float and double, so the widened progress can be compared for equality;
    // 0.1f could not be compared with 0.1 this way.
    EXPECT_EQ(h->ringView()->ringAnimatedLayer()->strokeEnd(), 0.5);
    // The getter builds the view when there is none, so being absent from the bezel shows in its
    // superview, not in a null result.
    EXPECT_EQ(h->indefiniteAnimatedView()->superview(), nullptr);
    EXPECT_EQ(h->ringView()->radius(), 18) << "with a text the smaller radius";
    // An absent status leaves the ring alone in the bezel, so it takes ringNoTextRadius, 24,
    // instead of 18.
    KPProgressHUD::showWithStatus(Value());
    advance(0.2);
    EXPECT_EQ(h->ringView()->superview(), nullptr);
    EXPECT_EQ(h->indefiniteAnimatedView()->superview(), h->hudView()->contentView());
    EXPECT_EQ(std::dynamic_pointer_cast<KPRingView>(h->indefiniteAnimatedView())->radius(), 24);
    // A ring view has already been built by now, so the getter must replace it with one of the new
    // kind instead of returning the one it holds.
    KPProgressHUD::setDefaultAnimationType(KPProgressHUDAnimationTypeNative);
    KPProgressHUD::showWithStatus(Value("native"));
    advance(0.2);
    auto indicator = std::dynamic_pointer_cast<UIActivityIndicatorView>(h->indefiniteAnimatedView());
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isAnimating());
}

TEST_F(KPProgressHUDTest, GraceTimeHidesShortTasksEntirely) {
    KPProgressHUD::setGraceTimeInterval(0.5);
    KPProgressHUD::showWithStatus(Value("quick"));
    advance(0.3);
    EXPECT_FALSE(KPProgressHUD::isVisible());
    // Comes 0.3 s into a grace time of 0.5 s, so it has to cancel the waiting show. The 2 s that
    // follow would expose a grace timer that still fires.
    KPProgressHUD::dismiss();
    advance(2);
    EXPECT_FALSE(KPProgressHUD::isVisible());
    EXPECT_FALSE(postedName(KPProgressHUDWillAppearNotification));

    // Relies on the first half having posted nothing, since the log is kept. The steps 0.49 and
    // 0.01 then pin the appearance to 0.5 s from both sides.
    KPProgressHUD::showWithStatus(Value("slow"));
    advance(0.49);
    EXPECT_FALSE(postedName(KPProgressHUDWillAppearNotification));
    advance(0.01);
    EXPECT_TRUE(postedName(KPProgressHUDWillAppearNotification));
}

TEST_F(KPProgressHUDTest, DelayedDismissalAnnouncesAtOnceAndFadesAfterTheDelay) {
    bool completed = false;
    KPProgressHUD::showWithStatus(Value("x"));
    advance(0.2);
    KPProgressHUD::dismissWithDelayCompletion(2, [&] { completed = true; });
    settle();
    // Observers hear of the dismissal when it is accepted, here 2 s before anything starts to
    // fade.
    EXPECT_TRUE(postedName(KPProgressHUDWillDisappearNotification));
    advance(1.9);
    EXPECT_TRUE(KPProgressHUD::isVisible());
    advance(0.1);
    // At 2.0 s the fade-out has only begun. The completion waits for its end, about 2.15 s after
    // the call.
    EXPECT_FALSE(completed);
    EXPECT_NEAR(advanceUntil([&] { return completed; }), 0.15, 1.0 / 30);
    EXPECT_FALSE(KPProgressHUD::isVisible());
}

TEST_F(KPProgressHUDTest, AShowDuringTheFadeOutKeepsTheHUDAndDropsTheCompletion) {
    bool completed = false;
    KPProgressHUD::showWithStatus(Value("x"));
    advance(0.2);
    KPProgressHUD::dismissWithCompletion([&] { completed = true; });
    // A third of the way into the 0.15 s fade-out, so the new show arrives in mid-animation. If
    // the interrupted dismissal still finished its work, it would take the HUD off its control
    // view, which the last check would catch.
    advance(0.05);
    KPProgressHUD::showWithStatus(Value("again"));
    advance(0.5);
    EXPECT_TRUE(KPProgressHUD::isVisible());
    EXPECT_FALSE(completed);
    EXPECT_EQ(hud()->superview(), hud()->controlView());
}

TEST_F(KPProgressHUDTest, CallsFromOtherThreadsRunOnTheMainQueue) {
    // Makes the shared view here first. A first use on the worker would wait for the main queue
    // while join() blocks the main thread, and neither could go on.
    hud();
    std::thread worker([] { KPProgressHUD::showWithStatus(Value("from a worker")); });
    worker.join();
    // join() shows only that the call has returned; the work it queued runs once the main queue is
    // turned.
    ASSERT_TRUE(runUntil([&] { return postedName(KPProgressHUDWillAppearNotification); }));
    advance(0.2);
    EXPECT_TRUE(KPProgressHUD::isVisible());
    std::thread dismisser([] { KPProgressHUD::dismiss(); });
    dismisser.join();
    ASSERT_TRUE(runUntil([&] { return postedName(KPProgressHUDWillDisappearNotification); }));
    advance(0.2);
    EXPECT_FALSE(KPProgressHUD::isVisible());
}

TEST_F(KPProgressHUDTest, MaskTypeDecidesWhetherTouchesReachTheViewsBeneath) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(0, 0, 80, 80));
    int taps = 0;
    button->addActionForControlEvents([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    window->addSubview(button);

    KPProgressHUD::showWithStatus(Value("pass"));
    advance(0.2);
    driver().tapAt(CGPointMake(40, 40));
    advance(0.1);
    EXPECT_EQ(taps, 1) << "mask type 1: the game beneath gets the tap";
    EXPECT_FALSE(postedName(KPProgressHUDDidReceiveTouchEventNotification));

    // The mask type belongs to this showing alone and overrides the default through
    // effectiveMaskType().
    KPProgressHUD::showWithStatusMaskType(Value("catch"), KPProgressHUDMaskTypeClear);
    advance(0.2);
    EXPECT_EQ(hud()->defaultMaskType(), KPProgressHUDMaskTypeNone) << "the default is unchanged";
    driver().tapAt(CGPointMake(40, 40));
    advance(0.1);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(postedName(KPProgressHUDDidReceiveTouchEventNotification));
    // The tap in the corner hits the backdrop but not the bezel, so only the general touch
    // notification is posted.
    EXPECT_FALSE(postedName(KPProgressHUDDidTouchDownInsideNotification));
    // The bezel's centre is in the HUD view's coordinates; converting to a null view gives window
    // coordinates, as used for the taps above.
    const CGPoint bezelCentre = hud()->convertPointToView(hud()->hudView()->center(), nullptr);
    driver().tapAt(bezelCentre);
    advance(0.1);
    EXPECT_TRUE(postedName(KPProgressHUDDidTouchDownInsideNotification));
}

TEST_F(KPProgressHUDTest, MaskTypesColourTheBackdrop) {
    // Type 4 keeps the backdrop's colour clear and draws through a gradient layer instead. 9 lies
    // outside the enum and is expected to look like no mask.
    struct Case {
        int64_t mask;
        bool gradient;
        CGFloat alpha;
    } cases[] = {{1, false, 0}, {2, false, 0}, {3, false, 0.4}, {4, true, 0}, {5, false, 0.4}, {9, false, 0}};
    for (const auto& c : cases) {
        KPProgressHUD::showWithStatusMaskType(Value("m"), c.mask);
        advance(0.2);
        auto backdrop = hud()->backgroundView();
        EXPECT_NEAR(CGColorGetAlpha(backdrop->backgroundColor()->CGColor()), c.alpha, 1e-6) << c.mask;
        // The layer may outlive the showing that built it, so what counts for types 5 and 9 is
        // whether it is attached to the backdrop, not whether it exists.
        auto gradient = hud()->backgroundRadialGradientLayer();
        EXPECT_EQ(gradient && gradient->superlayer() == backdrop->layer(), c.gradient) << c.mask;
    }
}

TEST_F(KPProgressHUDTest, BezelFollowsTheKeyboard) {
    KPProgressHUD::showWithStatus(Value("typing"));
    advance(0.2);
    auto h = hud();
    const CGFloat height = h->bounds().size.height;
    const CGFloat statusBar = app()->statusBarFrame().size.height;
    const CGRect keyboard = CGRectMake(0, height - 216, window->bounds().size.width, 216);
    // Carries the keyboard's begin frame and no end frame, so the height of 216 has to be read
    // from the begin frame.
    NSNotificationCenter::defaultCenter()->postNotificationName(
        UIKeyboardWillShowNotification, Value(),
        Value::dictionary({{Value(UIKeyboardFrameBeginUserInfoKey), NSValue_UIGeometry::valueWithCGRect(keyboard)},
                           {Value(UIKeyboardAnimationDurationUserInfoKey), Value(0.25)}}));
    advance(0.3);
    // With a height of 800 and a status bar of 20, the space is 800 + 40 - 216 = 624 and the
    // centre is at 280, against 359 without a keyboard.
    EXPECT_EQ(h->hudView()->center().y, std::floor((height + 2 * statusBar - 216) * double(0.45f)));
    // Names the same keyboard frame as before, so the bezel returns to its place only if a hide
    // notification counts as no keyboard, whatever its frame says.
    NSNotificationCenter::defaultCenter()->postNotificationName(
        UIKeyboardWillHideNotification, Value(),
        Value::dictionary({{Value(UIKeyboardFrameBeginUserInfoKey), NSValue_UIGeometry::valueWithCGRect(keyboard)}}));
    advance(0.3);
    EXPECT_EQ(h->hudView()->center().y, std::floor(height * double(0.45f)));
}

TEST_F(KPProgressHUDTest, NoFrontWindowAndNoContainerShowsNothing) {
    window->setHidden(true);
    KPProgressHUD::showWithStatus(Value("nowhere"));
    advance(0.2);
    EXPECT_EQ(hud()->controlView()->superview(), nullptr);
    EXPECT_TRUE(log().contains("no front window"));

    auto container = makeView<UIView>(CGRectMake(0, 0, 300, 300));
    KPProgressHUD::setContainerView(container);
    KPProgressHUD::showWithStatus(Value("here"));
    advance(0.2);
    EXPECT_EQ(hud()->controlView()->superview(), container);
    // In a container the bezel takes the container's own centre, 150 here; the 0.45 rule used for
    // a window would give 134.
    EXPECT_EQ(hud()->hudView()->center().y, container->center().y);
}

TEST_F(KPProgressHUDTest, ImagesAreTintedTemplatesAndANewSizeBuildsANewImageView) {
    KPProgressHUD::showSuccessWithStatus(Value("Saved"));
    advance(0.2);
    auto h = hud();
    auto image = h->imageView()->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->renderingMode(), UIImageRenderingModeAlwaysTemplate);
    // Holding the first view keeps its address in use, so the second cannot be given the same one
    // and the pointer comparison means something.
    auto first = h->imageView();
    KPProgressHUD::setImageViewSize(CGSizeMake(40, 40));
    auto second = h->imageView();
    EXPECT_NE(first, second);
    EXPECT_EQ(second->bounds().size.width, 40);
}

TEST_F(KPProgressHUDTest, HapticsOnlyWhenEnabled) {
    KPProgressHUD::showErrorWithStatus(Value("no"));
    advance(0.2);
    EXPECT_TRUE(UIFeedbackGenerator::recordedHaptics().empty());
    KPProgressHUD::setHapticsEnabled(true);
    KPProgressHUD::showErrorWithStatusMaskType(Value("no"), KPProgressHUDMaskTypeBlack);
    advance(0.2);
    auto haptics = UIFeedbackGenerator::recordedHaptics();
    // The first call recorded nothing, so both entries come from the one call made after haptics
    // were enabled.
    ASSERT_EQ(haptics.size(), 2u);
    EXPECT_EQ(haptics[0].type, UINotificationFeedbackTypeError);
}

// Pixels: the shell's message and the turning ring, rendered as the screen shows them.
TEST_F(KPProgressHUDTest, RendersTheShellMessageAndTheRing) {
    styleAsTheShell();
    KPProgressHUD::showImageStatus(nullptr, Value("获取游戏信息失败！"));
    advance(0.2);
    auto h = hud();
    const CGRect bezel = h->convertRectToView(h->hudView()->frame(), nullptr);
    // Black at 0.8 lets a fifth of the white window through: 0.2 x 255 = 51, which is 0x33 in each
    // channel.
    auto screen = renderScreenToContext(2);
    // Black at 0.8 over the white window, just inside the bezel's left edge.
    EXPECT_TRUE(near(pixelAt(screen, CGRectGetMinX(bezel) + 3, CGRectGetMidY(bezel)), 0x333333FF, 6))
        << std::hex << pixelAt(screen, CGRectGetMinX(bezel) + 3, CGRectGetMidY(bezel));
    EXPECT_TRUE(near(pixelAt(screen, CGRectGetMinX(bezel) - 3, CGRectGetMidY(bezel)), 0xFFFFFFFF, 3));
    // Some text pixels are the light grey foreground.
    int light = 0;
    // Half-point steps visit every pixel column at scale 2; the inset of 12 points skips the
    // bezel's padding.
    for (CGFloat x = CGRectGetMinX(bezel) + 12; x < CGRectGetMaxX(bezel) - 12; x += 0.5)
        if (near(pixelAt(screen, x, CGRectGetMidY(bezel)), 0xF0F0F0FF, 40)) ++light;
    EXPECT_GT(light, 0);

    KPProgressHUD::setDefaultStyle(KPProgressHUDStyleCustom);
    KPProgressHUD::showWithStatus(Value());
    advance(0.2);
    const CGRect ring = h->indefiniteAnimatedView()->convertRectToView(h->indefiniteAnimatedView()->bounds(), nullptr);
    // Rendered again, because the earlier picture still holds the message.
    screen = renderScreenToContext(2);
    int strokes = 0;
    // Walks the circle of radius 24 in steps of one sixty-fourth of a turn. A closed ring would
    // match at every sample, so a count between the two limits means an arc with a gap.
    for (CGFloat a = 0; a < 2 * M_PI; a += M_PI / 32) {
        const CGFloat x = CGRectGetMidX(ring) + 24 * std::cos(a), y = CGRectGetMidY(ring) + 24 * std::sin(a);
        if (near(pixelAt(screen, x, y), 0xF0F0F0FF, 60)) ++strokes;
    }
    EXPECT_GT(strokes, 4) << "part of the ring is drawn";
    EXPECT_LT(strokes, 64) << "the mask and stroke ends leave a gap";
    renderScreenToPNG(temporaryRoot() + "/hud.png");
}

}  // namespace
