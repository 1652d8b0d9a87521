// The user centre's frame opened by the helper button: its window, the five
// tabs, the signed task page and the customer-service page as the fake reads
// them, back from each tab root, stray dismissals, and logout.
#include "channel/usercenter/ZQSuTabBarVC.h"

#include <gtest/gtest.h>

#include <cmath>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIApplicationURLRouter.h"
#include "sandbox/channel/UserCenterPages.h"
#include "uikit/widgets/ZQNavigationController.h"

namespace {

using usercenter_test::UserCenterTest;
namespace pages = sandbox::channel::UserCenterPages;

// The tests drive the real centre against a fake server: each one opens it through the helper
// button, acts on a tab, and then reads the requests the server recorded or the state of the
// window and the helper. The parameterised fixtures further down derive from this one, so they
// share its opening and waiting steps.
class ZQSuTabBarVCTest : public UserCenterTest {
protected:
    // Shows the tab and waits until the fake has served its page.
    void showTab(const std::shared_ptr<ZQSuTabBarVC>& tabBar, int64_t index, const std::string& route) {
        // Counted before the tab is chosen, so that an earlier request to the same route cannot
        // end the wait. On a second opening the count is already 1, and the wait is for the second
        // request.
        const size_t before = server->requestsTo(route).size();
        tabBar->setSelectedIndex(index);
        updateScreen();
        waitForRequests(route, before + 1);
    }
    // Gives null if the application's router is not the recording one; the recording router keeps
    // the addresses it was asked to open, which the box link test reads.
    std::shared_ptr<UIRecordingURLRouter> router() const {
        return std::dynamic_pointer_cast<UIRecordingURLRouter>(app()->urlRouter());
    }
};

// Checks the frame before any page matters: the window's level, the hidden helper, the
// presentation style, then each tab's title, pictures and root page.
TEST_F(ZQSuTabBarVCTest, TheHelperOpensItFullScreenAboveTheStatusBarWithFiveTabs) {
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    auto window = DUVHelperBtn::shared()->keyWindow();
    EXPECT_EQ(window->windowLevel(), UIWindowLevelStatusBar + 1);
    EXPECT_TRUE(DUVHelperBtn::shared()->isHidden());
    EXPECT_EQ(tabBar->modalPresentationStyle(), UIModalPresentationFullScreen);
    EXPECT_FALSE(tabBar->shouldAutorotate());

    const char* titles[] = {"我的", "福利", "任务", "攻略", "客服"};
    const char* images[] = {"one", "two", "three", "four", "five"};
    // An assertion that stops the test, because the loop below indexes five controllers and would
    // read past the end of a shorter list.
    ASSERT_EQ(tabBar->viewControllers().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(titles[i]);
        auto navigation = std::dynamic_pointer_cast<ZQNavigationController>(tabBar->viewControllers()[i]);
        ASSERT_TRUE(navigation);
        // The item is read from the navigation controller's root page, not from the navigation
        // controller itself, so this is the page that must carry the title and pictures.
        auto item = navigation->viewControllers().front()->tabBarItem();
        EXPECT_EQ(item->title().str(), titles[i]);
        ASSERT_TRUE(item->image()) << "zq_tabbar_" << images[i] << "0 is in the bundle";
        ASSERT_TRUE(item->selectedImage());
        // Always-original rendering shows the pictures in their own colours; with the default mode
        // a tab bar would paint them in its tint.
        EXPECT_EQ(item->image()->renderingMode(), UIImageRenderingModeAlwaysOriginal);
        EXPECT_EQ(item->selectedImage()->renderingMode(), UIImageRenderingModeAlwaysOriginal);
    }
    EXPECT_TRUE(tabRoot<ZQSuUserVC>(tabBar, 0));
    // Only the two web tabs are checked here. As tab roots they show neither the extra control for
    // returning to a parent page nor the one for more, so both flags must be off.
    for (auto [index, name] : {std::pair<size_t, const char*>{2, "任务"}, {4, "客服"}}) {
        auto web = tabRoot<ZQSuWebVC>(tabBar, index);
        ASSERT_TRUE(web) << name;
        EXPECT_EQ(web->name().str(), name);
        EXPECT_FALSE(web->isShowSuperVc());
        EXPECT_FALSE(web->isShowMore());
    }
}

// The task page's address: the fake accepts its sign, for plain names and
// for names that need escaping, with tracking on and off.
struct TaskCase {
    const char* name;
    const char* userName;
    bool tracking;
};

// Runs one body over several accounts and tracking states; the expected parameters are always the
// decoded values, which shows that the escaping survives the round trip.
class TaskPageTest : public ZQSuTabBarVCTest, public ::testing::WithParamInterface<TaskCase> {};

TEST_P(TaskPageTest, TheFakeAcceptsTheSignOfTheTaskPage) {
    const TaskCase& c = GetParam();
    // The account and the tracking switch are set before the opening, so that the address is built
    // from them.
    logIn(c.userName);
    DeviceProfile::shared()->setAdvertisingTrackingEnabled(c.tracking);
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    showTab(tabBar, 2, "Agreement/rw");
    const auto request = server->requestsTo("Agreement/rw").back();
    EXPECT_EQ(request.params.at("username"), c.userName);
    EXPECT_EQ(request.params.at("device"), "ios");
    EXPECT_EQ(request.params.at("gameid"), "77");
    const std::string idfa = DeviceProfile::shared()->advertisingIdentifier();
    // With tracking off the identifier must be the all-zero text, still present as a parameter;
    // with it on, the value the device profile reports.
    EXPECT_EQ(request.params.at("imel"), c.tracking ? idfa : "00000000-0000-0000-0000-000000000000");
    // The recorded parameters are rendered again with the key written out, not taken from
    // taskSignKey(), so a changed default key makes this fail.
    EXPECT_EQ(pages::render("Agreement/rw", request.params, "torbaxe@!ned").status, 200) << "the sign is good";
    EXPECT_TRUE(server->checkFailures().empty());
    // No address with a user name or a sign in the log.
    EXPECT_FALSE(log().contains("sign="));
}

// In "a&b c" an unescaped ampersand would end the username value at "a" and start a new parameter,
// so this case fails if the name goes into the address unencoded. The sign must still be over the
// plain "a&b c".
INSTANTIATE_TEST_SUITE_P(Names, TaskPageTest,
                         ::testing::Values(TaskCase{"Plain", "u100", true},
                                           TaskCase{"AmpersandAndSpace", "a&b c", true},
                                           TaskCase{"TrackingOff", "u100", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Follows the key from the deployment file into the sign, without opening the centre: the static
// functions work on the shared state alone, here the fixture's account "u100".
TEST_F(ZQSuTabBarVCTest, TheTaskSignKeyIsADeploymentSetting) {
    writeDeployment(Value::dictionary({{"apiBase", Value(server->apiBase())},
                                       {"codingKey", channel_test::keyValue(channel_test::testKey())},
                                       {"taskSignKey", "another-key"}}));
    EXPECT_EQ(ZQSuTabBarVC::taskSignKey(), "another-key");
    // A fixed login time makes the sign reproducible, so the expected MD5 can be computed from the
    // literal text below.
    const std::string url = ZQSuTabBarVC::taskPageURL("1700000000");
    std::map<std::string, std::string> params;
    const Value parsed = NSURL::URLWithString(url);
    ASSERT_TRUE(parsed);
    EXPECT_NE(url.find("logintime=1700000000"), std::string::npos);
    EXPECT_NE(url.find("sign=" + pages::md5Hex("username=u100&appkey=another-key&logintime=1700000000")),
              std::string::npos);
    // The same settings without the sign key. The default must come back, which also shows that
    // the earlier value is not remembered between reads.
    writeDeployment(Value::dictionary(
        {{"apiBase", Value(server->apiBase())}, {"codingKey", channel_test::keyValue(channel_test::testKey())}}));
    EXPECT_EQ(ZQSuTabBarVC::taskSignKey(), "torbaxe@!ned");
}

// The centre opened, closed, and opened again a second later: each task
// page carries the time of its own opening and a sign over that time.
TEST_F(ZQSuTabBarVCTest, TwoOpeningsASecondApartCarryTheirOwnTimeAndSign) {
    std::vector<std::map<std::string, std::string>> asked;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening + 1));
        // Rounded to whole seconds as the page's time is expected to be, and taken just before the
        // opening: 1700000000.4 gives "1700000000".
        const std::string now = std::to_string(std::llround(PlatformClock::now()));
        auto tabBar = openCentre();
        ASSERT_TRUE(tabBar);
        showTab(tabBar, 2, "Agreement/rw");
        asked.push_back(server->requestsTo("Agreement/rw").back().params);
        EXPECT_EQ(asked.back().at("logintime"), now) << "the time of this opening";
        EXPECT_EQ(pages::render("Agreement/rw", asked.back(), "torbaxe@!ned").status, 200) << "the sign is good";
        tabRoot<ZQSuUserVC>(tabBar, 0)->goBack();  // leaves the centre
        // Lets the dismissal finish and moves the clock on, so that the second opening falls in a
        // later second and must carry another login time.
        advance(1);
        updateScreen();
        ASSERT_EQ(DUVHelperBtn::shared()->keyWindow(), nullptr) << "the centre closed";
    }
    // The time is part of the signed text, so a different time has to give a different sign as
    // well; equal values would mean that the first opening's address was used again.
    EXPECT_NE(asked[0].at("logintime"), asked[1].at("logintime"));
    EXPECT_NE(asked[0].at("sign"), asked[1].at("sign"));
}

// The whole parameter map is compared, so an extra or missing parameter fails as surely as a wrong
// value.
TEST_F(ZQSuTabBarVCTest, TheCustomerServicePageCarriesTheAccountAndChannel) {
    logIn("a&b c");
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    showTab(tabBar, 4, "sdkservicesdk/sdk_kefu_index");
    const auto request = server->requestsTo("sdkservicesdk/sdk_kefu_index").back();
    EXPECT_EQ(request.params, (std::map<std::string, std::string>{
                                  {"username", "a&b c"}, {"type", "ios"}, {"cpsId", "9"}, {"appid", "1001"}}));
}

// Back from each tab root leaves the centre: the window goes, the helper
// returns (or stays hidden when the player switched it off).
struct BackCase {
    const char* name;
    int64_t tab;
    bool hideSuspend;
};

class BackTest : public ZQSuTabBarVCTest, public ::testing::WithParamInterface<BackCase> {};

TEST_P(BackTest, BackFromATabRootClosesTheCentre) {
    const BackCase& c = GetParam();
    bool failed = false;
    // A logout is reported through this block, as the logout test below shows; here it must stay
    // silent.
    DUVHelperBtn::shared()->setFailedBlock([&](const Value&, const Value&) { failed = true; });
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    // Switched while the centre is open, as a player would do it; the closing then has to read the
    // current value when it decides whether the helper returns.
    ShareVale::sharedInstance()->setIsHideSuspend(c.hideSuspend);
    tabBar->setSelectedIndex(c.tab);
    updateScreen();
    // The home page is left by calling its method, the web tabs by a real tap on their back
    // button, which also proves that the button can be reached on screen.
    if (c.tab == 0) {
        tabRoot<ZQSuUserVC>(tabBar, 0)->goBack();
    } else {
        auto web = tabRoot<ZQSuWebVC>(tabBar, static_cast<size_t>(c.tab));
        ASSERT_TRUE(web);
        ASSERT_TRUE(driver().tap(web->backBtn())) << driver().lastFailure();
    }
    advance(1);
    EXPECT_EQ(DUVHelperBtn::shared()->keyWindow(), nullptr);
    EXPECT_EQ(DUVHelperBtn::shared()->isHidden(), c.hideSuspend);
    EXPECT_FALSE(failed) << "leaving is no logout";
}

INSTANTIATE_TEST_SUITE_P(Tabs, BackTest,
                         ::testing::Values(BackCase{"Home", 0, false}, BackCase{"Task", 2, false},
                                           BackCase{"Service", 4, false}, BackCase{"TaskButtonOff", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A web tab's page lies between the navigation bar and the tab bar, on
// both device profiles.
class WebTabLayoutTest : public ZQSuTabBarVCTest, public ::testing::WithParamInterface<bool> {
protected:
    // True keeps the fixture's device profile; false replaces its insets with 20 points on top and
    // none elsewhere. The screen must be reloaded afterwards to take up the new insets, before the
    // centre is opened and laid out.
    void SetUp() override {
        ZQSuTabBarVCTest::SetUp();
        if (!GetParam())
            DeviceProfile::shared()->setValue(
                "safeAreaInsets", Value::dictionary({{"top", 20.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}}));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        portrait();
    }
};

TEST_P(WebTabLayoutTest, TheWebViewLiesBetweenTheBars) {
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    showTab(tabBar, 4, "sdkservicesdk/sdk_kefu_index");
    auto web = tabRoot<ZQSuWebVC>(tabBar, 4);
    ASSERT_TRUE(web);
    updateScreen();
    // Converting to a null view gives window coordinates, so the page can be compared with the
    // bars and the screen's edges.
    const CGRect page = web->webView()->convertRectToView(web->webView()->bounds(), nullptr);
    const UIEdgeInsets insets = web->view()->window()->safeAreaInsets();
    EXPECT_EQ(page.origin.y, insets.top + 44) << "under the navigation bar";
    EXPECT_EQ(CGRectGetMaxY(page), tabBar->tabBar()->frame().origin.y) << "above the tab bar";
    // Ties the tab bar itself to the screen, at 49 points plus the bottom inset. With the bottom
    // inset at 0 the page ends 49 points above the screen's lower edge; its top is then at 20 + 44
    // = 64.
    EXPECT_EQ(CGRectGetMaxY(page), UIScreen::mainScreen()->bounds().size.height - 49 - insets.bottom);
}

INSTANTIATE_TEST_SUITE_P(Devices, WebTabLayoutTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithBottomInset" : "WithoutBottomInset"; });

// Nothing is presented over the tab bar and no logout has happened, so the call must be dropped
// whole: the completion does not run and the window stays.
TEST_F(ZQSuTabBarVCTest, AStrayDismissalIsIgnored) {
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    bool completed = false;
    tabBar->dismissViewControllerAnimatedCompletion(true, [&] { completed = true; });
    advance(1);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(tabBar->presentingViewController());
    EXPECT_TRUE(DUVHelperBtn::shared()->keyWindow());
}

TEST_F(ZQSuTabBarVCTest, LogoutFromTheHomeReportsMinusNineAndClosesWithoutARequest) {
    std::vector<std::pair<std::string, std::string>> failures;
    DUVHelperBtn::shared()->setFailedBlock(
        [&](const Value& message, const Value& code) { failures.emplace_back(message.str(), code.str()); });
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    // The home's own summary first: on a slow machine it is still on its way.
    waitForRequests("sdkhomexiaov2/index");
    // A fatal failure inside the waiting helper returns only from the helper, so it has to be
    // asked for here to stop the test.
    ASSERT_FALSE(HasFatalFailure());
    const size_t before = server->requestCount();
    tabRoot<ZQSuUserVC>(tabBar, 0)->doLogout();
    // Checked before time moves on: logging out must open the way for the dismissal, which the tab
    // bar would otherwise ignore.
    EXPECT_TRUE(tabBar->isShouldDismiss());
    advance(1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], std::make_pair(std::string("注销"), std::string("-9")));
    EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), 2u);
    EXPECT_EQ(DUVHelperBtn::shared()->keyWindow(), nullptr);
    // Unlike after a plain back, the helper stays hidden, since no account is logged in any more.
    EXPECT_TRUE(DUVHelperBtn::shared()->isHidden());
    EXPECT_EQ(server->requestCount(), before) << "no channel logout route";
}

TEST_F(ZQSuTabBarVCTest, ALinkToTheBoxOpensTheBoxPageAndStaysOnThePage) {
    ShareVale::sharedInstance()->setIosWapBoxUrl(Value(server->boxPageURL() + "?ag=9"));
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    auto web = tabRoot<ZQSuWebVC>(tabBar, 2);
    ASSERT_TRUE(web);
    web->view();  // the tab's page loads its view (and its web view) when first shown
    ASSERT_TRUE(web->webView());
    auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(server->pageURL("Agreement/rw2?go=quorin://rw")));
    // The delegate method is called directly, as the web view would on a tapped link. False keeps
    // the web view on its page while the router receives the box address instead.
    EXPECT_FALSE(web->webViewShouldStartLoadWithRequestNavigationType(*web->webView(), request,
                                                                      UIWebViewNavigationTypeLinkClicked));
    ASSERT_EQ(router()->opened().size(), 1u);
    EXPECT_EQ(NSURL::absoluteString(router()->opened()[0]), server->boxPageURL() + "?ag=9");
    // The same page without the "go" parameter must load as usual, so the refusal above depends on
    // the link's target and not on the page.
    auto other = NSURLRequest::requestWithURL(NSURL::URLWithString(server->pageURL("Agreement/rw2")));
    EXPECT_TRUE(web->webViewShouldStartLoadWithRequestNavigationType(*web->webView(), other,
                                                                     UIWebViewNavigationTypeLinkClicked));
}

}  // namespace
