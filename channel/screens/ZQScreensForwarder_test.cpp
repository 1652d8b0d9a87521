// The screens' seam as the application installs it: the start-up step, and
// each of the channel entry's calls reaching its screen (the stand-ins for
// the screens still to come, the update view, the helper button).
#include "channel/screens/ZQScreensForwarder.h"

#include <gtest/gtest.h>

#include "channel/core/QuorinSDK.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ScreensTestSupport.h"
#include "channel/screens/ZQLoginVC.h"
#include "channel/screens/ZQNoticeVC.h"
#include "channel/screens/ZQPayVC.h"
#include "channel/screens/ZQPwdLoginView.h"
#include "channel/screens/ZQSubView.h"
#include "channel/screens/ZQUpdateView.h"

namespace {

using screens_test::ScreensTest;

// Drives a whole login through the installed forwarder against the test server, and keeps the
// controller and the reported users for the tests to look at.
class ZQScreensForwarderTest : public ScreensTest {
protected:
    // The open card, the two hooks and the shared button outlive a single test, so each is reset
    // here before the base fixture goes down; otherwise one test's state would reach the next.
    void TearDown() override {
        ZQLoginVC::closeForTesting();
        ZQLoginVC::setSubAccountChoice(nullptr);
        ZQLoginVC::setHelperHandOver(nullptr);
        DUVHelperBtn::resetSharedForTesting();
        ScreensTest::TearDown();
    }

    // The login road as the application has it, up to the success block:
    // the card, the notice, the real sub-account choice ("法师" chosen).
    void signInAndChoose() {
        server->addAccount("player01", "secret01");
        // Two rows, of which the second is tapped later: a result of "u100_2" then shows that the
        // tap decided, not a default to the first row.
        server->setSubAccounts("player01", {{11, "战士", "u100_1", "sign-11", "1700000001", false, false},
                                            {12, "法师", "u100_2", "sign-12", "1700000002", true, false}});
        // Running the step plugs the sub-account choice and the helper hand-over, which the later
        // stages of this login depend on.
        StartupSequence sequence;
        ZQScreensForwarder::addStartupStep(sequence);
        sequence.run();
        ZQScreens::installed()->loadAlterLoginVCResultSuccessFailed(
            [&](const Value&, const Value& user, const Value&, const Value&) { users.push_back(user.description()); },
            [&](const Value& message, const Value&) { ADD_FAILURE() << message.description(); });
        // A strong reference, so the tests can still examine the controller after current() has
        // become null.
        login = ZQLoginVC::current();
        ASSERT_TRUE(login);
        updateScreen();
        advance(1);
        auto tab = tapTitle("账号登录");
        ASSERT_TRUE(tab) << tab.reason;
        updateScreen();
        auto pane = login->pwdView();
        pane->nameF()->setText(Value("player01"));
        pane->pwdF()->setText(Value("secret01"));
        ASSERT_TRUE(tapOutlet(pane, "loginBtn"));
        waitFor([&] { return login->loginData() != nullptr; }, "the login answer");
        // A fatal failure inside a helper returns only from that helper, so it has to be checked
        // here to stop this method too.
        ASSERT_FALSE(HasFatalFailure());
        advance(1);
        // The notice is presented as a child controller of the login, so it is found by walking
        // the children.
        waitFor(
            [&] {
                for (auto& child : login->childViewControllers())
                    if (std::dynamic_pointer_cast<ZQNoticeVC>(child)) return true;
                return false;
            },
            "the notice");
        ASSERT_FALSE(HasFatalFailure());
        auto closed = tapTitle("我知道了");
        ASSERT_TRUE(closed) << closed.reason;
        waitFor(
            [&] {
                auto choice = std::dynamic_pointer_cast<ZQSubView>(login->subNameView());
                // Waits for both rows, since the tap on "法师" below needs its row to be on the
                // screen.
                return choice && choice->dataSource().size() == 2;
            },
            "the sub-accounts listed");
        updateScreen();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(tapTitle("法师"));
        // The request must have reached the server before the loop below starts to move the
        // virtual clock.
        waitForRequests("Index/adddllog");
        waitFor(
            [&] {
                // Small steps end the wait soon after the success block runs, while the window is
                // still fading; the logout test needs that moment.
                advance(0.05);  // the card slides out on the virtual clock
                return !users.empty();
            },
            "the success block");
    }

    std::shared_ptr<ZQLoginVC> login;
    // Gets one entry for each success call, so comparing the whole vector also catches a second
    // call.
    std::vector<std::string> users;
};

// ... then the helper button with the login's answer.
TEST_F(ZQScreensForwarderTest, TheInstalledLoginRoadEndsOnTheChosenSubAccountAndTheHelperButton) {
    ASSERT_NO_FATAL_FAILURE(signInAndChoose());
    // Lets the fade finish, after which no controller is current.
    advance(1);
    EXPECT_EQ(users, std::vector<std::string>{"u100_2"});
    EXPECT_EQ(ZQLoginVC::current(), nullptr);
    auto button = DUVHelperBtn::shared();
    // Compares pointers: the button must hold the very object the login received.
    EXPECT_EQ(button->loginData(), login->loginData());
    EXPECT_TRUE(button->timer()) << "the online-time report runs";
    EXPECT_FALSE(button->isHidden());
}

// The game logs out while the card's window still fades: the logout finds
// the report's timer and stops it, and the button stays hidden.
TEST_F(ZQScreensForwarderTest, ALogoutWhileTheCardFadesStopsTheReportAndKeepsTheButtonHidden) {
    ASSERT_NO_FATAL_FAILURE(signInAndChoose());
    // No time is advanced after the sign-in, unlike in the test above; without this check the
    // logout could come after the fade and the test would prove nothing.
    ASSERT_TRUE(login->keyWindow()) << "the window still fades";
    QuorinSDK::LoginOut();
    advance(1);
    EXPECT_EQ(login->keyWindow(), nullptr);
    auto button = DUVHelperBtn::shared();
    EXPECT_EQ(button->timer(), nullptr) << "no report after the logout";
    EXPECT_TRUE(button->isHidden());
    waitForRequests("login/logout");
    // Gives a timer that was left running 300 virtual seconds in which to send its report.
    advance(300);
    EXPECT_TRUE(server->requestsTo("login/setTime").empty());
}

// A card that cannot be opened reaches the channel entry's caller as -10.
TEST_F(ZQScreensForwarderTest, ACardThatCannotOpenFailsThroughTheEntryWithMinusTen) {
    // Without its storyboard the card cannot be built, which forces the failure path.
    std::filesystem::remove(sdkBundlePath() + "/ZQUserShow.storyboard");
    std::vector<int64_t> codes;
    QuorinSDK::loadLoginViewResultSuccessFailed(nullptr, [&](int64_t code, const Value&) { codes.push_back(code); });
    // Checked with no wait in between, so the failure must be reported before the call returns,
    // and exactly once.
    EXPECT_EQ(codes, std::vector<int64_t>{-10});
    EXPECT_EQ(ZQLoginVC::current(), nullptr);
}

TEST_F(ZQScreensForwarderTest, TheStartUpStepInstallsTheForwarder) {
    // Clears whatever is installed, so that the null check before the run means something.
    ZQScreens::install(nullptr);
    StartupSequence sequence;
    ZQScreensForwarder::addStartupStep(sequence);
    EXPECT_EQ(sequence.stepNames(), std::vector<std::string>{"ZQScreens"});
    EXPECT_EQ(ZQScreens::installed(), nullptr) << "nothing before the sequence runs";
    sequence.run();
    EXPECT_TRUE(std::dynamic_pointer_cast<ZQScreensForwarder>(ZQScreens::installed()));
}

TEST_F(ZQScreensForwarderTest, TheEntryOpensThePayScreenInAWindowOfItsOwn) {
    ShareVale::sharedInstance()->setUserName(Value("player01"));
    // One flag serves both blocks, because going back must call neither of them.
    bool called = false;
    QuorinSDK::loadToPayVCWithroleidMoneyServeridProductNameProductDescAttachSuccessFaild(
        Value("r1"), Value("6"), Value("s1"), Value("钻石"), Value("60 钻石"), Value("ext"),
        [&](const Value&, const Value&) { called = true; },
        [&](const Value&, int64_t, const Value&) { called = true; });
    auto screens = ZQPayVC::openScreens();
    // Must be fatal, since the next line indexes the first screen.
    ASSERT_EQ(screens.size(), 1u);
    auto pay = screens[0];
    EXPECT_EQ(pay->order().roleid.description(), "r1");
    EXPECT_EQ(pay->order().ServiceID.description(), "s1");
    ASSERT_TRUE(pay->keyWindow());
    EXPECT_EQ(pay->keyWindow()->windowLevel(), UIWindowLevelStatusBar + 1);
    // The pay-ways request is awaited and the main loop drained, so that the screen is not popped
    // with that work still queued.
    waitForRequests("PayBillionv2/getPayWayios");
    drainMainRunLoop();
    pay->popAction();  // the back item reports nothing
    advance(1);
    EXPECT_FALSE(called);
    EXPECT_TRUE(ZQPayVC::openScreens().empty());
}

TEST_F(ZQScreensForwarderTest, TheUpdateViewIsShownOnTheKeyWindow) {
    ZQScreens::installed()->showUpdateView();
    // Must be fatal, as back() on an empty list is undefined.
    ASSERT_FALSE(gameWindow->subviews().empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<ZQUpdateView>(gameWindow->subviews().back()));
}

TEST_F(ZQScreensForwarderTest, LogoutHidesTheHelperAndStopsItsTimer) {
    auto timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
    int ticks = 0;
    dispatch_source_set_event_handler(timer, [&] { ++ticks; });
    // First due at once and then every 120 s, so advancing 121 s must give at least one tick.
    dispatch_source_set_timer(timer, dispatch_time(DISPATCH_TIME_NOW, 0), 120 * NSEC_PER_SEC, 0);
    dispatch_resume(timer);
    ZQScreens::installed()->setHelperBtnTimer(timer);
    EXPECT_EQ(DUVHelperBtn::shared()->timer(), timer);
    advance(121);
    const int before = ticks;
    EXPECT_GE(before, 1);

    QuorinSDK::LoginOut();
    EXPECT_TRUE(DUVHelperBtn::shared()->isHidden());
    EXPECT_EQ(DUVHelperBtn::shared()->timer(), nullptr);
    // A null pointer on the button would only show that the timer was let go; a nonzero result
    // here shows that it was cancelled.
    EXPECT_NE(dispatch_source_testcancel(timer), 0);
    // The logout reaches the channel API (before the clock moves past its time-out).
    waitForRequests("login/logout");
    // Five periods of 120 s, in which a live timer would have raised the count.
    advance(600);
    EXPECT_EQ(ticks, before);
}

}  // namespace
