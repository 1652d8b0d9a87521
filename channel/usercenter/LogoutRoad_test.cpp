// Logging out from the user centre, end to end against the fake: the channel
// entry opens the real login card, the player signs in by password and picks
// a sub-account, opens the centre by the helper button and taps the home
// page's logout. The entry's failure block reads -9 ("注销"), the centre's
// window goes, the helper stays hidden, the online-time report stops, and
// the login the reloaded game asks for next shows the panes without signing
// in by itself. Nothing reaches the fake from the tap on.
#include <gtest/gtest.h>

#include "channel/core/QuorinSDK.h"
#include "channel/screens/ZQLoginVC.h"
#include "channel/screens/ZQNoticeVC.h"
#include "channel/screens/ZQPhoneLoginView.h"
#include "channel/screens/ZQPwdLoginView.h"
#include "channel/screens/ZQSubView.h"
#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "imagekit/web/ZQWebImageManager.h"

namespace {

using usercenter_test::UserCenterTest;

struct EntryFailure {
    int64_t code;
    std::string message;
    bool operator==(const EntryFailure&) const = default;
};

class LogoutRoadTest : public UserCenterTest {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        // A fresh install: nothing signed in, nothing to sign in by itself.
        ShareVale::sharedInstance()->setLoginStyle(0);
        ShareVale::sharedInstance()->setUserName(Value());
        ZQScreensForwarder::plugLoginSteps();
        server->addAccount("player01", "secret01");
        server->setSubAccounts("player01",
                               {{11, "战士", "player01_1", "sign-11", "1700000001", false, false, "", "", ""},
                                {12, "法师", "player01_2", "sign-12", "1700000002", true, false, "", "", ""}});
    }
    void TearDown() override {
        ZQLoginVC::closeForTesting();
        ZQLoginVC::setSubAccountChoice(nullptr);
        ZQLoginVC::setHelperHandOver(nullptr);
        UserCenterTest::TearDown();
    }

    // The game asks the channel entry for a login, as its page does.
    std::shared_ptr<ZQLoginVC> askForLogin() {
        QuorinSDK::loadLoginViewResultSuccessFailed([this](const Value&, const Value& user, const Value&,
                                                           const Value&) { users.push_back(user.description()); },
                                                    [this](int64_t code, const Value& message) {
                                                        failures.push_back({code, message.description()});
                                                    });
        auto login = ZQLoginVC::current();
        updateScreen();
        advance(1);  // the card slides in
        updateScreen();
        return login;
    }
    // Signs in by password on the card, passes the notice and picks "法师".
    void signIn(const std::shared_ptr<ZQLoginVC>& login) {
        auto tab = tapTitle("账号登录");
        ASSERT_TRUE(tab) << tab.reason;
        updateScreen();
        auto pane = login->pwdView();
        ASSERT_TRUE(typeInto(pane->nameF(), "player01"));
        ASSERT_TRUE(typeInto(pane->pwdF(), "secret01"));
        pane->pwdF()->resignFirstResponder();
        ASSERT_TRUE(tapOutlet(pane, "loginBtn"));
        waitFor([&] { return login->loginData() != nullptr; }, "the login answer");
        ASSERT_FALSE(HasFatalFailure());
        advance(1);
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
                return choice && choice->dataSource().size() == 2;
            },
            "the sub-accounts listed");
        ASSERT_FALSE(HasFatalFailure());
        updateScreen();
        auto chosen = tapTitle("法师");
        ASSERT_TRUE(chosen) << chosen.reason;
        waitFor(
            [&] {
                advance(0.1);  // the card slides out on the virtual clock
                return !users.empty();
            },
            "the success block");
        ASSERT_FALSE(HasFatalFailure());
        advance(1);
        waitForCallsDelivered();
    }
    // Taps the home page's control with the accessibility identifier,
    // scrolled into sight first.
    TouchDriver::Result tapOnHome(const std::shared_ptr<ZQSuUserVC>& home, const std::string& identifier) {
        std::function<std::shared_ptr<UIView>(const std::shared_ptr<UIView>&)> find =
            [&](const std::shared_ptr<UIView>& view) -> std::shared_ptr<UIView> {
            if (view->accessibilityIdentifier().isString() && view->accessibilityIdentifier().str() == identifier)
                return view;
            for (const auto& sub : view->subviews())
                if (auto found = find(sub)) return found;
            return nullptr;
        };
        auto target = find(home->view());
        if (!target) return TouchDriver::Result::failure("no view " + identifier);
        auto scroll = home->scrollView();
        const CGRect frame = target->convertRectToView(target->bounds(), scroll.get());
        const CGFloat most = std::max<CGFloat>(0, scroll->contentSize().height - scroll->bounds().size.height);
        scroll->setContentOffset(
            CGPointMake(0, std::clamp<CGFloat>(CGRectGetMidY(frame) - scroll->bounds().size.height / 2, 0, most)));
        updateScreen();
        return driver().tap(target);
    }

    std::vector<std::string> users;
    std::vector<EntryFailure> failures;
};

TEST_F(LogoutRoadTest, TheHomesLogoutEndsOnTheLoginCardWithoutAnAutomaticLogin) {
    auto login = askForLogin();
    ASSERT_TRUE(login);
    ASSERT_NO_FATAL_FAILURE(signIn(login));
    EXPECT_EQ(users, std::vector<std::string>{"player01_2"});
    EXPECT_EQ(ZQLoginVC::current(), nullptr);
    EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), 1u) << "a stored login would sign in by itself";
    auto helper = DUVHelperBtn::shared();
    ASSERT_FALSE(helper->isHidden());
    ASSERT_TRUE(helper->timer()) << "the online-time report runs";

    // The centre by the helper, on the home page with its summary.
    const size_t summaries = server->requestsTo("sdkhomexiaov2/index").size();
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    auto home = tabRoot<ZQSuUserVC>(tabBar, 0);
    ASSERT_TRUE(home);
    waitForRequests("sdkhomexiaov2/index", summaries + 1);
    waitFor([&] { return home->nameL()->text().description() == "账号：player01"; }, "the summary on the page");
    waitFor(
        [&] {
            return home->payPic()->image() != nullptr && home->iconView()->image() != nullptr &&
                   ZQWebImageManager::currentNetworkActivityCount() == 0;
        },
        "the page's pictures");
    waitForCallsDelivered();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(server->requestsTo("sdkhomexiaov2/index").back().params.at("username"), "player01");

    // The logout: no question, no request; the entry hears -9.
    const size_t before = server->requestCount(), answered = server->requests().size();
    auto tapped = tapOnHome(home, "uc_logout");
    ASSERT_TRUE(tapped) << tapped.reason;
    EXPECT_EQ(failures, (std::vector<EntryFailure>{{-9, "注销"}}));
    EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), 2u);
    EXPECT_FALSE(helper->timer()) << "the online-time report stops";
    advance(1);  // the window fades out
    EXPECT_EQ(helper->keyWindow(), nullptr);
    EXPECT_TRUE(helper->isHidden());
    EXPECT_FALSE(tabBar->presentingViewController()) << "the centre is gone";
    advance(10);
    waitForCallsDelivered();
    EXPECT_EQ(server->requestCount(), before) << "no logout route, no report";

    // The reloaded game asks for a login: the card shows its panes and
    // waits for the player, well past the online-time report's period.
    login = askForLogin();
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->loginView()->isHidden());
    EXPECT_EQ(login->pwdView()->superview(), login->scrollView());
    EXPECT_EQ(login->phoneView()->superview(), login->scrollView());
    EXPECT_FALSE(login->isBusy());
    EXPECT_FALSE(hudOver(login->loginView()));
    for (int i = 0; i < 13; ++i) advance(10);
    waitForCallsDelivered();
    EXPECT_EQ(ZQLoginVC::current(), login);
    EXPECT_FALSE(login->loginData());
    EXPECT_TRUE(helper->isHidden());
    // The card's one request is its own: the one-step registration's proposal.
    std::vector<std::string> after;
    for (const auto& request : server->requests()) after.push_back(request.route);
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(std::min(answered, after.size())));
    EXPECT_EQ(after, std::vector<std::string>{"login/oneRegister"}) << "no login, no online-time report";
    EXPECT_EQ(server->requestCount(), before + 1);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(users.size(), 1u);
    EXPECT_TRUE(server->checkFailures().empty());
}

}  // namespace
