// The alert wrapper on the platform's alert controller: button numbering,
// taps and dismissals told to the delegate later on the main queue, the
// resign-active dismissal, and a released wrapper taking its alert away.
#include "payment/AMPayAlertView.h"

#include <gtest/gtest.h>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UITestSupport.h"

namespace {

// Keeps the indexes in order of arrival, so a test can check both the value and that it was told
// once.
class RecordingDelegate : public AMPayAlertViewDelegate {
public:
    std::vector<long> answers;
    void alertViewClickedButtonAtIndex(AMPayAlertView&, long index) override { answers.push_back(index); }
};

// The fixture owns the delegate because the wrapper holds it only weakly; a temporary would be
// gone before any answer arrived.
class AlertViewTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = makeShownWindow();
    }
    std::shared_ptr<AMPayAlertView> makeAlert(const Value& cancel, std::vector<Value> others) {
        return AMPayAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
            Value("Title"), Value("Message"), delegate, cancel, std::move(others));
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

}  // namespace

// Besides the order of the titles, this checks that skipped titles use up no number. In the third
// case "No" is 0, nil is skipped and "Yes" is 1, so the next button added must get 2.
TEST_F(AlertViewTest, ButtonsAreNumberedInTheOrderAdded) {
    struct Case {
        const char* name;
        Value cancel;
        std::vector<Value> others;
        std::vector<std::string> titles;
        long cancelIndex;
    } cases[] = {
        {"cancel and two", Value("No"), {Value("Yes"), Value("Later")}, {"No", "Yes", "Later"}, 0},
        {"no cancel", Value(), {Value("OK")}, {"OK"}, -1},
        {"nil titles skipped", Value("No"), {Value(), Value("Yes")}, {"No", "Yes"}, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto alert = makeAlert(c.cancel, c.others);
        // Fatal on failure, since the lines below dereference the controller.
        ASSERT_TRUE(alert->alertController());
        EXPECT_FALSE(alert->alertView());
        auto& actions = alert->alertController()->actions();
        ASSERT_EQ(actions.size(), c.titles.size());
        for (size_t i = 0; i < actions.size(); ++i) EXPECT_EQ(actions[i]->title().str(), c.titles[i]);
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
        // The refused nil title comes first on purpose: the next line then shows that it did not
        // advance the counter.
        EXPECT_EQ(alert->actionWithTitleStyle(Value(), AMPayAlertView::kStyleDefault), -1);
        EXPECT_EQ(alert->actionWithTitleStyle(Value("More"), AMPayAlertView::kStyleDefault), long(c.titles.size()));
    }
    // With neither kind of alert behind the wrapper, the index falls through to -1.
    EXPECT_EQ(AMPayAlertView::init()->cancelButtonIndex(), -1) << "no alert at all";
}

// Follows a tap from the action's handler to the delegate, then checks that the window is released
// and that destroying the wrapper adds no answer.
TEST_F(AlertViewTest, ATapIsToldLaterAndTheAlertsWindowGoes) {
    auto alert = makeAlert(Value("No"), {Value("Yes"), Value("Later")});
    alert->show();
    advance(1);
    auto controller = alert->alertController();
    ASSERT_TRUE(alert->bottomController());
    // Held here so that its superview can still be examined after the tap has taken the window
    // away.
    auto bottomView = alert->bottomController()->view();
    ASSERT_TRUE(alert->window());
    EXPECT_EQ(bottomView->window(), alert->window());
    EXPECT_EQ(alert->bottomController()->presentedViewController(), controller);

    // "No" is 0 and "Yes" is 1, so the third action, "Later", must report 2.
    controller->tapAction(controller->actions()[2]);
    advance(1);
    EXPECT_TRUE(runUntil([&] { return !delegate->answers.empty(); }));
    EXPECT_EQ(delegate->answers, (std::vector<long>{2}));
    EXPECT_FALSE(alert->bottomController()->presentedViewController()) << "the platform took the alert away";
    EXPECT_FALSE(bottomView->superview()) << "its clear window catches no more taps";
    EXPECT_FALSE(alert->window());
    alert.reset();
    advance(1);
    // The condition is never true, so the whole time limit is spent waiting, which gives a stray
    // second answer the chance to show up.
    runUntil([] { return false; }, 0.05);
    EXPECT_EQ(delegate->answers.size(), 1u) << "releasing tells nothing more";
}

// A host screen in a window above the game's lays its own notice on that
// window after the alert came, then hides the window: the player still
// sees the alert and answers it with a tap.
TEST_F(AlertViewTest, AScreensWindowAndItsNoticeNeitherCoverNorHideTheAlert) {
    auto screen = makeShownWindow(false);
    // Above the status bar but still below the alert level that the wrapper's own window uses.
    screen->setWindowLevel(UIWindowLevelStatusBar + 1);
    screen->setBackgroundColor(UIColor::whiteColor());
    auto alert = makeAlert(Value("No"), {Value("Yes")});
    alert->show();
    advance(1);
    auto notice = makeView<UIView>(screen->bounds());
    // Covers the whole host window, so it would get the tap if the alert were shown in that window
    // or beneath it.
    notice->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.2));
    screen->addSubview(notice);
    updateScreen();
    // The button is found on the screen by its title instead of being triggered through the
    // controller, so an alert that was covered would fail here.
    auto tapped = driver().tapTitle("Yes");
    ASSERT_TRUE(tapped) << tapped.reason;
    advance(1);
    EXPECT_TRUE(runUntil([&] { return !delegate->answers.empty(); }));
    EXPECT_EQ(delegate->answers, (std::vector<long>{1}));

    // Hiding the screen's window leaves a shown alert where it is.
    delegate->answers.clear();
    // Each wrapper counts from 0 again, so "No" in this second alert answers 0.
    auto next = makeAlert(Value("No"), {Value("Yes")});
    next->show();
    advance(1);
    screen->setHidden(true);
    updateScreen();
    tapped = driver().tapTitle("No");
    ASSERT_TRUE(tapped) << tapped.reason;
    advance(1);
    EXPECT_TRUE(runUntil([&] { return !delegate->answers.empty(); }));
    EXPECT_EQ(delegate->answers, (std::vector<long>{0}));
}

// The index told is the cancel button's, not that of whichever button exists: without a cancel
// title "Yes" holds 0, yet the answer is -1.
TEST_F(AlertViewTest, ResigningActiveDismissesWithTheCancelIndex) {
    struct Case {
        const char* name;
        Value cancel;
        long expected;
    } cases[] = {{"with cancel", Value("No"), 0}, {"without cancel", Value(), -1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture's delegate, so answers from the case before have to go.
        delegate->answers.clear();
        auto alert = makeAlert(c.cancel, {Value("Yes")});
        alert->show();
        advance(1);
        // The dismissal resets the wrapper's own pointer, so the test keeps one to inspect the
        // controller afterwards.
        auto bottom = alert->bottomController();
        NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillResignActiveNotification);
        EXPECT_TRUE(runUntil([&] { return !delegate->answers.empty(); }));
        EXPECT_EQ(delegate->answers, (std::vector<long>{c.expected}));
        EXPECT_FALSE(alert->alertController());
        EXPECT_FALSE(bottom->presentedViewController());
        EXPECT_FALSE(bottom->view()->superview());
        // Answered: a second resignation tells nothing.
        NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillResignActiveNotification);
        runUntil([] { return false; }, 0.05);
        EXPECT_EQ(delegate->answers.size(), 1u);
    }
}

// A caller may dismiss from the middle of its own work and rely on not being called back until it
// has returned.
TEST_F(AlertViewTest, DismissingByCallIsToldAfterTheCallReturns) {
    auto alert = makeAlert(Value("No"), {Value("Yes")});
    alert->show();
    advance(1);
    alert->dismissWithClickedButtonIndexAnimated(1, true);
    // The answer is only queued at this point; it arrives while runUntil waits below.
    EXPECT_TRUE(delegate->answers.empty()) << "not during the call";
    EXPECT_TRUE(runUntil([&] { return !delegate->answers.empty(); }));
    EXPECT_EQ(delegate->answers, (std::vector<long>{1}));
}

// The test holds the only lasting reference, so the reset runs the destructor, which must clear
// the screen and give no answer.
TEST_F(AlertViewTest, ReleasingAShownWrapperTakesTheAlertAwaySilently) {
    auto alert = makeAlert(Value("No"), {Value("Yes")});
    alert->show();
    advance(1);
    auto bottom = alert->bottomController();
    ASSERT_TRUE(bottom->presentedViewController());
    alert.reset();
    advance(1);
    EXPECT_FALSE(bottom->presentedViewController());
    EXPECT_FALSE(bottom->view()->superview());
    // The destructor has removed the observer, so this notice must find nobody to answer with the
    // cancel index.
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillResignActiveNotification);
    runUntil([] { return false; }, 0.05);
    EXPECT_TRUE(delegate->answers.empty());
}
