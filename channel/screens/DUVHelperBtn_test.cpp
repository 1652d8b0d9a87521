// The helper button: where it docks after a drag (the edge rules, the safe
// area, portrait), tap versus drag, what it looks like docked (pixels), the
// user-centre window with its logout and back roads, and the online-time
// report on the virtual clock against the fake.
#include "channel/screens/DUVHelperBtn.h"

#include <gtest/gtest.h>

#include "channel/core/NetWorkManager.h"
#include "channel/core/QuorinSDK.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/ScreensTestSupport.h"
#include "channel/screens/ZQGameOverView.h"
#include "platform/ui/ViewRendering.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

using screens_test::ScreensTest;

// The helper button is shared by the whole process, so the fixture drops it before and after each
// case. Otherwise its position, timer and failure block would carry over from one case to the
// next.
class DUVHelperBtnTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        DUVHelperBtn::resetSharedForTesting();
    }
    void TearDown() override {
        // Outstanding replies are awaited first, while the button and the base fixture they may
        // touch still exist; only then are these taken down, in the reverse of the set-up order.
        waitForNoCalls();
        DUVHelperBtn::resetSharedForTesting();
        ScreensTest::TearDown();
    }

    // The OS before the safe-area rule (docking left goes to the very edge).
    static void withoutSafeAreaRule() { DeviceProfile::shared()->setValue("systemVersion", Value("10.3")); }

    // Drags the button from the middle of its visible part to `to` (screen
    // points) through a point past the drag threshold, and lets it go there.
    TouchDriver::Result dragTo(const std::shared_ptr<DUVHelperBtn>& button, CGPoint to) {
        // The one-point step uses up the first move, which only counts. The midpoint must then lie
        // at least 30 points from the button's centre to start the drag. For a release at (804,
        // 20) from (829, 75) it is (816.5, 47.5), about 39 points from the centre at (844, 75).
        const CGPoint from = visibleMiddle(button);
        const CGPoint mid = CGPointMake((from.x + to.x) / 2, (from.y + to.y) / 2);
        auto result = driver().dragAt({from, CGPointMake(from.x, from.y + 1), mid, to}, 0.4);
        advance(1);  // the moves and the docking run out
        return result;
    }
    static CGPoint visibleMiddle(const std::shared_ptr<DUVHelperBtn>& button) {
        // A docked button's centre lies on the screen edge, so touches aim at the middle of the
        // part that shows. The starting frame covers x 814 to 874, of which 814 to 844 is on
        // screen, giving (829, 75).
        const CGRect f = button->frame();
        const CGRect screen = UIScreen::mainScreen()->bounds();
        const CGRect shown = CGRectIntersection(f, screen);
        return CGPointMake(CGRectGetMidX(shown), CGRectGetMidY(shown));
    }

    // Waits until the coded client has no request in flight, so that no reply
    // arrives after the test.
    void waitForNoCalls() { waitForCallsDelivered(); }
    // Looks through the direct subviews of each window, so the cover is found whichever window it
    // went to. The cases check that window themselves.
    std::shared_ptr<ZQGameOverView> gameOverView() const {
        for (auto& window : app()->windows())
            for (auto& view : window->subviews())
                if (auto cover = std::dynamic_pointer_cast<ZQGameOverView>(view)) return cover;
        return nullptr;
    }
    // Login style 1 is stored so that the change to 2 at a logout can be seen.
    void logIn(const std::string& name) {
        ShareVale::sharedInstance()->setUserName(Value(name));
        ShareVale::sharedInstance()->setLoginStyle(1);
    }
};

TEST_F(DUVHelperBtnTest, ItStartsHalfOffTheRightEdgeOfTheTopWindow) {
    auto button = DUVHelperBtn::shared();
    EXPECT_EQ(button, DUVHelperBtn::shared());
    EXPECT_EQ(button->superview(), gameWindow);
    // The centre is at x = 844, the screen's width, so 30 of the 60 points are visible.
    EXPECT_EQ(button->frame(), CGRectMake(844 - 30, 30, 60, 90));
    EXPECT_FLOAT_EQ(button->alpha(), 0.5f);
    EXPECT_EQ(button->status(), 0);
    EXPECT_EQ(button->screenFlag(), 0);
    EXPECT_EQ(button->imageForState(UIControlStateNormal), UIImage_ZQColor::sdkImageNamed("zq_suIcon_right.png"));
    EXPECT_EQ(button->imageEdgeInsets(), UIEdgeInsetsMake(0, 0, 0, 30));
    DUVHelperBtn::hide();
    EXPECT_TRUE(button->isHidden());
    DUVHelperBtn::show();
    EXPECT_FALSE(button->isHidden());
    ShareVale::sharedInstance()->setIsHideSuspend(true);
    // Hidden first, so the following show() would have to reveal the button if the switch were not
    // respected.
    DUVHelperBtn::hide();
    DUVHelperBtn::show();
    EXPECT_TRUE(button->isHidden()) << "switched off by the player";
}

// One release point and the state the button must settle in. The release is where the finger
// lifts; the centre is where docking leaves the button, which for an edge differs in one
// coordinate only.
struct DockCase {
    const char* name;
    CGPoint release;
    bool safeAreaRule;
    CGPoint centre;
    int64_t status;
    // Top, bottom and the positions shown in full set no docked image, so they expect the drag
    // image and alpha 0.51 even where status is 0.
    const char* image;  // nullptr: still the drag look
};

// Each row takes one branch of the edge rules. At (804, 20) the right edge is 40 points away and
// the top 20, so the top wins. At (300, 200) the nearest edge is 190 points away, so the button
// stays. The two rows at (40, 195) differ only in the safe-area rule, which moves the result from
// x = 0 to x = 60.
class DUVHelperBtnDockTest : public DUVHelperBtnTest, public ::testing::WithParamInterface<DockCase> {};

TEST_P(DUVHelperBtnDockTest, ItDocksByTheSixtyPointRules) {
    const DockCase& c = GetParam();
    // Has to come before the drag, because the system version is read when the button docks.
    if (!c.safeAreaRule) withoutSafeAreaRule();
    auto button = DUVHelperBtn::shared();
    auto dragged = dragTo(button, c.release);
    ASSERT_TRUE(dragged) << dragged.reason;
    EXPECT_EQ(userCenter->tabBarsOpened, 0) << "a drag never opens the user centre";
    EXPECT_EQ(button->center(), c.centre);
    EXPECT_EQ(button->status(), c.status);
    if (c.image) {
        EXPECT_EQ(button->imageForState(UIControlStateNormal), UIImage_ZQColor::sdkImageNamed(c.image));
        EXPECT_FLOAT_EQ(button->alpha(), 0.5f);
    } else {
        EXPECT_EQ(button->imageForState(UIControlStateNormal), UIImage_ZQColor::sdkImageNamed("zq_suIcon_center.png"));
        EXPECT_FLOAT_EQ(button->alpha(), 0.51f);
    }
    // Both values must be back at rest, or the next touch would begin in the middle of a drag.
    EXPECT_FALSE(button->isMoving());
    EXPECT_EQ(button->touchCount(), 0);
}

// The screen is 844 x 390 (landscape).
INSTANTIATE_TEST_SUITE_P(
    Edges, DUVHelperBtnDockTest,
    ::testing::Values(DockCase{"NearRightAndBottomGoesBottom", {804, 370}, false, {804, 390}, 0, nullptr},
                      DockCase{"NearRightOnlyGoesRight", {804, 195}, false, {844, 195}, 0, "zq_suIcon_right.png"},
                      DockCase{"NearRightAndTopGoesTop", {804, 20}, false, {804, 0}, 0, nullptr},
                      DockCase{"NearLeftGoesToTheEdge", {40, 195}, false, {0, 195}, 0, "zq_suIcon_left.png"},
                      DockCase{"NearLeftAboveTheHomeIndicatorShowsInFull", {40, 195}, true, {60, 195}, 1, nullptr},
                      DockCase{"NearTheBottomOnlyGoesBottom", {300, 350}, false, {300, 390}, 0, nullptr},
                      DockCase{"FarFromEveryEdgeStays", {300, 200}, false, {300, 200}, 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DUVHelperBtnTest, InPortraitItShowsInFullBelowTheTopAndKeepsItsSizeAfterARotation) {
    withoutSafeAreaRule();
    // The screen is turned before shared(), because the button takes its window size when it is
    // made.
    portrait();
    auto button = DUVHelperBtn::shared();
    EXPECT_EQ(button->screenFlag(), 1);
    EXPECT_EQ(button->frame(), CGRectMake(390 - 30, 30, 60, 90));
    // At (200, 30) the sides are 190 and 200 points away and the top is 30, so the top wins. The
    // portrait flag then puts the centre at y = 60.
    ASSERT_TRUE(dragTo(button, CGPointMake(200, 30)));
    EXPECT_EQ(button->center(), CGPointMake(200, 60));
    EXPECT_EQ(button->status(), 1);
    EXPECT_EQ(button->btnAnimations(), DUVHelperBtn::NoEdge);

    // Turned to landscape, the edges are still the portrait ones.
    UIScreen::mainScreen()->setInterfaceOrientation(UIInterfaceOrientationLandscapeRight);
    gameWindow->setFrame(UIScreen::mainScreen()->bounds());
    updateScreen();
    // With the stored width of 390 the right edge is 20 points away. With the new width of 844 no
    // edge would be within 60 and the button would have stayed at (370, 200).
    ASSERT_TRUE(dragTo(button, CGPointMake(370, 200)));
    EXPECT_EQ(button->center(), CGPointMake(390, 200)) << "docked at the stored width, not the new one";
}

TEST_F(DUVHelperBtnTest, ATapOrAShortMoveOpensTheUserCentreAndADragDoesNot) {
    auto button = DUVHelperBtn::shared();
    ASSERT_TRUE(driver().tapAt(visibleMiddle(button))) << driver().lastFailure();
    advance(1);
    EXPECT_EQ(userCenter->tabBarsOpened, 1);
    ASSERT_TRUE(button->keyWindow());
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(button->keyWindow()->windowLevel(), UIWindowLevelStatusBar + 1);
    userCenter->leave();
    // The window is released only when its 0.3 s fade has completed, so the clock has to move on
    // before keyWindow() is null.
    advance(1);
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->keyWindow(), nullptr);

    // Moved to 25 points from the centre: still a tap.
    const CGPoint from = visibleMiddle(button);
    // The touch starts 15 points left of the centre and ends 20 below it, which is hypot(15, 20) =
    // 25 points, under the threshold of 30.
    ASSERT_TRUE(driver().dragAt({from, CGPointMake(from.x, from.y + 10), CGPointMake(from.x, from.y + 20)}, 0.3));
    advance(1);
    EXPECT_EQ(userCenter->tabBarsOpened, 2);
    EXPECT_EQ(button->frame(), CGRectMake(844 - 30, 30, 60, 90)) << "not moved";
    userCenter->leave();
    advance(1);
    // The counterpart: this drag passes the threshold, so the count of opened tab bars must stay
    // at 2.
    ASSERT_TRUE(dragTo(button, CGPointMake(500, 200)));
    EXPECT_EQ(userCenter->tabBarsOpened, 2);
}

TEST_F(DUVHelperBtnTest, LeavingTheUserCentreKeepsTheButtonHiddenWhenSwitchedOff) {
    auto button = DUVHelperBtn::shared();
    ASSERT_TRUE(driver().tapAt(visibleMiddle(button))) << driver().lastFailure();
    advance(1);
    // Switched off while the user centre is open. The way back calls show(), which must return
    // early, yet the window still has to close.
    ShareVale::sharedInstance()->setIsHideSuspend(true);
    userCenter->leave();
    advance(1);
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(button->keyWindow(), nullptr);
}

TEST_F(DUVHelperBtnTest, WithoutAUserCentreATapOpensNothing) {
    // Removes the user centre the fixture provides, so the button meets the case of a build that
    // has none.
    ZQUserCenter::install(nullptr);
    auto button = DUVHelperBtn::shared();
    ASSERT_TRUE(driver().tapAt(visibleMiddle(button))) << driver().lastFailure();
    advance(1);
    EXPECT_TRUE(log().contains("DUVHelperBtn: no user centre in this build"));
    EXPECT_EQ(button->keyWindow(), nullptr);
    EXPECT_FALSE(button->isHidden());
    // Only the game's window remains, which shows that no window was made before the user centre
    // was looked for.
    EXPECT_EQ(app()->windows().size(), 1u);
}

TEST_F(DUVHelperBtnTest, LogoutInTheUserCentreReportsMinusNineStopsTheTimerAndStoresLoginStyleTwo) {
    logIn("u100");
    auto button = DUVHelperBtn::shared();
    // The failures are collected in a list so that a second call for the same logout would show up
    // in the count.
    std::vector<std::pair<std::string, std::string>> failures;
    uint64_t styleWhenTold = 0;
    button->setFailedBlock([&](const Value& message, const Value& code) {
        failures.emplace_back(message.str(), code.str());
        // Read inside the block, because the style must already be 2 when the game is told.
        // Reading it after logOut() alone would not prove the order.
        styleWhenTold = ShareVale::sharedInstance()->loginStyle();
    });
    button->startTimer();
    // Logging out clears the button's pointer, so a copy is kept here to ask afterwards whether
    // the source was really cancelled.
    auto timer = button->timer();
    ASSERT_TRUE(timer);
    ASSERT_TRUE(driver().tapAt(visibleMiddle(button))) << driver().lastFailure();
    advance(1);
    userCenter->logOut();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], std::make_pair(std::string("注销"), std::string("-9")));
    EXPECT_EQ(styleWhenTold, 2u) << "the rule is in place before the game hears of the logout";
    EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), 2u);
    EXPECT_EQ(button->timer(), nullptr);
    EXPECT_NE(dispatch_source_testcancel(timer), 0);
    advance(1);
    EXPECT_EQ(button->keyWindow(), nullptr);
    EXPECT_TRUE(button->isHidden()) << "hidden until the next login";
    // 600 s is five report intervals, long enough for a timer still running to give itself away.
    advance(600);
    EXPECT_TRUE(server->requestsTo("login/setTime").empty());
}

TEST_F(DUVHelperBtnTest, TheReportComesEvery120SecondsAfterTheLoginNotAtIt) {
    logIn("u100");
    DUVHelperBtn::shared()->startTimer();
    EXPECT_TRUE(log().contains("开启定时器"));
    // The half second keeps the checks off the tick itself: the clock stands at 119.5 s for the
    // empty check and at 120.5 s for the first report.
    advance(0.5);
    advance(119);
    EXPECT_TRUE(server->requestsTo("login/setTime").empty()) << "none at the login";
    advance(1);
    waitForRequests("login/setTime", 1);
    auto first = server->requestsTo("login/setTime")[0];
    EXPECT_EQ(first.params, (std::map<std::string, std::string>{{"n", "u100"}, {"g", "77"}}));
    // The first report is finished before the clock jumps on, so the long step does not run into a
    // request still open.
    waitForNoCalls();
    // Now at 240.5 s, just past the tick at 240 s.
    advance(120);
    waitForRequests("login/setTime", 2);
    waitForNoCalls();
    EXPECT_EQ(gameOverView(), nullptr);
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(DUVHelperBtnTest, MinusTwoStopsTheReportsAndCoversTheGameOtherRepliesChangeNothing) {
    logIn("u100");
    // The queued -1 answers the first report, so the play-time limit set next takes effect with
    // the second. One run thus covers a reply that changes nothing and the one that stops the
    // timer.
    server->enqueue("login/setTime", sandbox::channel::ChannelReply::coded(
                                         *sandbox::channel::parseJson(R"({"z":-1,"b":"稍后再试"})", true)));
    server->setPlayTimeLimitAfter(0);
    auto button = DUVHelperBtn::shared();
    button->startTimer();
    advance(120.5);
    waitForRequests("login/setTime", 1);
    waitForNoCalls();
    EXPECT_EQ(gameOverView(), nullptr) << "-1 changes nothing";
    // The clock passes the tick at 240 s, which also proves that the -1 left the timer running.
    advance(120);
    waitFor([&] { return gameOverView() != nullptr; }, "the game-over view");
    EXPECT_EQ(gameOverView()->superview(), gameWindow);
    EXPECT_EQ(gameOverView()->frame(), UIScreen::mainScreen()->bounds());
    // Here the timer stays stored after its cancel, unlike at a logout, which clears it.
    EXPECT_NE(dispatch_source_testcancel(button->timer()), 0) << "stored, cancelled";
    advance(600);
    // Five more intervals go by and the count must still be the two reports already sent.
    EXPECT_EQ(server->requestsTo("login/setTime").size(), 2u);
}

TEST_F(DUVHelperBtnTest, ASecondLoginReplacesTheTimerSoOnlyOneReports) {
    logIn("u100");
    auto button = DUVHelperBtn::shared();
    button->startTimer();
    // Kept because the second startTimer() replaces the stored timer, and the first must be shown
    // to be cancelled and not merely forgotten.
    auto first = button->timer();
    // The second timer starts at 60 s, so its first report is due at 180 s, while the first
    // timer's would have been due at 120 s.
    advance(60);
    logIn("u200");
    button->startTimer();
    EXPECT_NE(dispatch_source_testcancel(first), 0);
    advance(60.5);  // 120.5 s: the first login's timer would report now
    advance(60);    // 180.5 s: the second's first report (a longer step would time the call out)
    waitForRequests("login/setTime", 1);
    waitForNoCalls();
    auto reports = server->requestsTo("login/setTime");
    ASSERT_EQ(reports.size(), 1u) << "only the second login's timer reports";
    EXPECT_EQ(reports[0].params.at("n"), "u200");
}

// What a player sees: the button's visible half at the edge it docked at.
TEST_F(DUVHelperBtnTest, DockedItShowsItsHalfDiscAtTheEdge) {
    // Without the rule the left dock goes to x = 0 and shows the left half-disc; with it the
    // button would stand in full at x = 60.
    withoutSafeAreaRule();
    auto button = DUVHelperBtn::shared();
    const uint32_t game = 0x29334CFF;  // the fixture's game colour
    auto shows = [&](CGPoint p) {
        auto screen = renderScreenToContext(2);
        const uint32_t pixel = pixelAt(screen, p.x, p.y);
        // Red is the top byte and green the next. The game colour has red 41 and green 51, so 41 >
        // 91 fails and the background does not count as the button.
        const int r = pixel >> 24, g = (pixel >> 16) & 255;
        return r > g + 40;  // the orange half-disc over the game
    };
    ASSERT_TRUE(dragTo(button, CGPointMake(804, 200)));
    EXPECT_EQ(button->center(), CGPointMake(844, 200));
    // This point is 5 points inside the right edge and 20 below the button's centre. The one at x
    // = 800 lies left of the button, whose visible part begins at 814.
    EXPECT_TRUE(shows(CGPointMake(839, 220)));
    EXPECT_FALSE(shows(CGPointMake(800, 200)));
    EXPECT_TRUE(near(pixelAt(renderScreenToContext(2), 800, 200), game, 4));

    ASSERT_TRUE(dragTo(button, CGPointMake(40, 200)));
    EXPECT_EQ(button->center(), CGPointMake(0, 200));
    EXPECT_TRUE(shows(CGPointMake(5, 220)));
    // Docked at the left edge, the button covers x 0 to 30, so 44 is already outside it.
    EXPECT_FALSE(shows(CGPointMake(44, 200)));
    EXPECT_FALSE(shows(CGPointMake(839, 220))) << "gone from the right edge";
}

// The day's limit arrives while an SDK window (here the user centre) is in
// front of the game: the cover goes on the game's window, under the SDK
// window, and stays over the game when that window closes.
TEST_F(DUVHelperBtnTest, MinusTwoWhileAnSdkWindowIsInFrontCoversTheGameForGood) {
    logIn("u100");
    // With the limit at 0 the first report already brings the -2, 120 s after the start.
    server->setPlayTimeLimitAfter(0);
    auto button = DUVHelperBtn::shared();
    DUVHelperBtn::show();
    button->startTimer();
    updateScreen();
    ASSERT_TRUE(driver().tapAt(visibleMiddle(button))) << driver().lastFailure();
    advance(1);
    auto centre = button->keyWindow();
    ASSERT_TRUE(centre) << "the user centre is open";
    // Together with the second spent opening the user centre this makes 120.5 s, just past the
    // first report.
    advance(119.5);
    waitFor([&] { return gameOverView() != nullptr; }, "the game-over view");
    ASSERT_FALSE(HasFatalFailure());
    // The user centre's window is in front at this moment, so a cover placed on the top window
    // would fail here.
    EXPECT_EQ(gameOverView()->superview(), gameWindow);

    userCenter->leave();
    advance(1);
    EXPECT_EQ(button->keyWindow(), nullptr) << "the user centre's window is gone";
    updateScreen();
    auto cover = gameOverView();
    ASSERT_TRUE(cover);
    // Asked again after the user centre has closed: the cover must still belong to a window, and
    // that window must be the game's.
    EXPECT_EQ(cover->window(), gameWindow);
    EXPECT_FALSE(gameWindow->isHidden());
    EXPECT_NE(driver().findTitle("防沉迷提示"), nullptr) << "still over the game";
}

// A logout stops the timer while its report is out; the report's -2 then
// belongs to nobody and shows no cover.
TEST_F(DUVHelperBtnTest, MinusTwoForATimerALogoutStoppedShowsNoCover) {
    logIn("u100");
    auto reply =
        sandbox::channel::ChannelReply::coded(*sandbox::channel::parseJson(R"({"z":-2,"b":"已达上限"})", true));
    // The delay leaves a gap between the request's arrival and its answer, in which the logout can
    // take place.
    reply.delay = std::chrono::milliseconds(500);
    server->enqueue("login/setTime", reply);
    auto button = DUVHelperBtn::shared();
    button->startTimer();
    advance(120.5);
    waitForRequests("login/setTime", 1);
    ASSERT_FALSE(HasFatalFailure());
    QuorinSDK::LoginOut();  // the game's logout, while the report is out
    // The late -2 must really have been delivered before the check below, or the missing cover
    // would prove nothing.
    waitForNoCalls();
    advance(1);
    EXPECT_EQ(gameOverView(), nullptr);
}

}  // namespace
