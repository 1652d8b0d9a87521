// The home tab: the summary request as the fake decoded it and the page for
// a good reply, a refusal, a server error, a time-out and wrong shapes; the
// wallet balance table; reloading on reappearing; the switches and copy.
#include "channel/usercenter/ZQSuUserVC.h"

#include <gtest/gtest.h>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "platform/ui/UIPasteboard.h"

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using usercenter_test::UserCenterTest;

TEST(ZQSuUserVCWalletTest, TheBalanceIsTheDecimalValueWithTwoPlaces) {
    const std::pair<Value, const char*> cases[] = {
        {Value("12.3"), "12.30"},
        {Value("131072.01"), "131072.01"},
        {Value("25"), "25.00"},
        {Value("0.005"), "0.01"},
        {Value("99.995"), "100.00"},
        {Value(131072.01), "131072.01"},
        {Value(7), "7.00"},
        {Value(), "0.00"},
        {Value::null(), "0.00"},
        {Value("abc"), "0.00"},
        {Value("."), "0.00"},
        {Value::array(), "0.00"},
        {Value("16777217.25"), "16777217.25"},
    };
    for (const auto& [wallet, shown] : cases) EXPECT_EQ(ZQSuUserVC::walletText(wallet), shown) << wallet.description();
}

class ZQSuUserVCTest : public UserCenterTest {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
        server->bindPhone("u100", "13812345678");
    }
    // Opens the centre and waits for the summary's first reply.
    std::shared_ptr<ZQSuUserVC> openHome() {
        const size_t before = server->requestsTo("sdkhomexiaov2/index").size();
        auto tabBar = openCentre();
        if (!tabBar) return nullptr;
        auto home = tabRoot<ZQSuUserVC>(tabBar, 0);
        waitForRequests("sdkhomexiaov2/index", before + 1);
        // The task leaves the session's list before its reply is decoded and
        // handed to the main queue: wait for the page itself (every good
        // reply writes the account line).
        if (home) waitFor([&] { return !textOf(home->nameL()).empty(); }, "the summary on the page");
        drainMainRunLoop();
        return home;
    }
    static std::string textOf(const std::shared_ptr<UILabel>& label) {
        if (!label) return "<no label>";
        return label->text().isNil() ? "" : label->text().description();
    }
};

TEST_F(ZQSuUserVCTest, AGoodReplyFillsThePage) {
    ShareVale::sharedInstance()->setXiaohao_nickName(Value("小号一"));
    auto home = openHome();
    ASSERT_TRUE(home);
    const auto request = server->requestsTo("sdkhomexiaov2/index").back();
    EXPECT_EQ(request.params, (std::map<std::string, std::string>{
                                  {"username", "u100"}, {"appid", "1001"}, {"gid", "77"}, {"cpsId", "9"}}))
        << "no xiaohao_id before a sub-account is chosen";
    EXPECT_EQ(textOf(home->nickL()), "u100");
    EXPECT_EQ(textOf(home->nameL()), "账号：u100");
    EXPECT_EQ(textOf(home->ptbL()), "100");
    EXPECT_EQ(textOf(home->djqL()), "5");
    EXPECT_EQ(textOf(home->xinL()), "12");
    EXPECT_EQ(textOf(home->walletL()), "25.50");
    EXPECT_EQ(textOf(home->couponMoneyL()), "￥30");
    EXPECT_EQ(textOf(home->couponNumL()), "共2张");
    EXPECT_FALSE(home->msgNumL()->isHidden());
    EXPECT_EQ(textOf(home->msgNumL()), "2");
    EXPECT_TRUE(home->isBang());
    EXPECT_EQ(textOf(home->mobileTitleL()), "更换手机号");
    EXPECT_EQ(textOf(home->mobileL()), "138****5678");
    EXPECT_FALSE(home->isRz());
    EXPECT_EQ(textOf(home->rzL()), "未认证");
    EXPECT_EQ(textOf(home->xiaohao_nickL()), "小号名：小号一");
    EXPECT_EQ(textOf(home->versionL()), "8");
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ZQSuUserVCTest, TheChosenSubAccountIsSentAsANumber) {
    ShareVale::sharedInstance()->setXiaohao_id(Value(int64_t{42}));
    auto home = openHome();
    ASSERT_TRUE(home);
    const auto request = server->requestsTo("sdkhomexiaov2/index").back();
    EXPECT_EQ(request.params.at("xiaohao_id"), "42");
    EXPECT_TRUE(server->checkFailures().empty());
}

// What the page shows for replies that are no good summary: the fields stay
// as they were (empty at first), a toast says why.
struct BadCase {
    const char* name;
    std::function<void(sandbox::channel::ChannelServer&)> arrange;
    const char* toast;  // nullptr: none
};

class BadReplyTest : public ZQSuUserVCTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadReplyTest, TheFieldsStayAndTheToastSaysWhy) {
    GetParam().arrange(*server);
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    auto home = tabRoot<ZQSuUserVC>(tabBar, 0);
    waitForRequests("sdkhomexiaov2/index");
    if (GetParam().toast) {
        waitFor(
            [&] {
                advance(0.5);  // a slow reply runs into the client's time-out on the clock
                return toastShown(GetParam().toast);
            },
            std::string("the toast ") + GetParam().toast);
    }
    waitForCallsDelivered("the call to end");
    EXPECT_NE(textOf(home->nickL()), "u100");
    EXPECT_EQ(textOf(home->walletL()).find("(null)"), std::string::npos);
}

ChannelReply codedJson(const char* text) { return ChannelReply::coded(*sandbox::channel::parseJson(text, true)); }

INSTANTIATE_TEST_SUITE_P(
    Replies, BadReplyTest,
    ::testing::Values(
        BadCase{"Refused", [](auto& s) { s.enqueue("sdkhomexiaov2/index", codedJson(R"({"a":0,"b":"账号异常"})")); },
                "账号异常"},
        BadCase{"ServerError", [](auto& s) { s.setFault("sdkhomexiaov2/index", Fault::Status500); }, "服务器错误"},
        BadCase{"Garbage", [](auto& s) { s.setFault("sdkhomexiaov2/index", Fault::Garbage); }, "服务器错误"},
        BadCase{"Closed", [](auto& s) { s.setFault("sdkhomexiaov2/index", Fault::Closed); }, "服务器错误"},
        BadCase{"DataOfTheWrongKind",
                [](auto& s) { s.enqueue("sdkhomexiaov2/index", codedJson(R"({"a":1,"c":"text"})")); }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZQSuUserVCTest, NullsAndMissingValuesShowNoNullText) {
    server->enqueue("sdkhomexiaov2/index",
                    codedJson(R"({"a":1,"c":{"uinfo":{"nicename":null,"money":null,"wallet":null},"coupon":[]}})"));
    auto home = openHome();
    ASSERT_TRUE(home);
    EXPECT_EQ(textOf(home->nickL()), "昵称");
    EXPECT_EQ(textOf(home->nameL()), "账号：");
    EXPECT_EQ(textOf(home->ptbL()), "");
    EXPECT_EQ(textOf(home->walletL()), "0.00");
    EXPECT_EQ(textOf(home->couponNumL()), "共张");
    EXPECT_TRUE(home->msgNumL()->isHidden());
    EXPECT_EQ(textOf(home->mobileL()), "去绑定");
}

TEST_F(ZQSuUserVCTest, ItLoadsAgainWhenItReappears) {
    auto home = openHome();
    ASSERT_TRUE(home);
    const size_t before = server->requestsTo("sdkhomexiaov2/index").size();
    home->viewWillAppear(false);
    waitForRequests("sdkhomexiaov2/index", before + 1);
}

TEST_F(ZQSuUserVCTest, TheAutoLoginSwitchIsKeptAndCopyPutsTheAccountOnThePasteboard) {
    ShareVale::sharedInstance()->setXiaohao_nickName(Value("小号一"));
    auto home = openHome();
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->autoLoginBtn()->isSelected());
    ASSERT_TRUE(driver().tap(home->autoLoginBtn())) << driver().lastFailure();
    EXPECT_FALSE(home->autoLoginBtn()->isSelected());
    EXPECT_TRUE(ShareVale::sharedInstance()->isNotAutoLogin());
    ASSERT_TRUE(driver().tap(home->autoLoginBtn())) << driver().lastFailure();
    EXPECT_FALSE(ShareVale::sharedInstance()->isNotAutoLogin());

    home->doCopy();
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string().description(), "账号：u100\n小号一");
    advance(0.1);
    waitForToast("账号复制成功");
}

}  // namespace
