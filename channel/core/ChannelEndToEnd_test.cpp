// The channel core end to end over HTTPS against the fake channel server: the
// adapter's road through the entry (start-up, login, role report, a coin
// order, logout), with the test standing in for the login and pay screens,
// which make the calls the real screens make.
#include "channel/core/ChannelTestSupport.h"
#include "channel/core/NSObject+ZQLoginAPI.h"
#include "channel/core/NSObject+ZQPayAPI.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/QuorinSDK.h"
#include "platform/net/NSURLCache.h"

using namespace channel_test;

namespace {

class ChannelEndToEndTest : public ChannelTest {
protected:
    bool useTLS() const override { return true; }
};

TEST_F(ChannelEndToEndTest, StartUpLoginRoleReportCoinOrderAndLogout) {
    ASSERT_EQ(server->apiBase().rfind("https://", 0), 0u);
    auto vale = ShareVale::sharedInstance();

    // Start-up: the shared cache, then the SDK information (no update).
    QuorinSDK::didFinishLaunching();
    EXPECT_EQ(NSURLCache::sharedURLCache()->diskCapacity(), 33554432u);
    waitFor([&] { return server->requestsTo("Service/getkefu").size() == 1; });
    drainMainRunLoop();
    EXPECT_EQ(screens->updateShown, 0);

    // Login: the entry opens the login screen; the screen asks for an SMS
    // code and logs in with it, stores the session and reports back.
    std::vector<std::string> adapterLogin;
    QuorinSDK::loadLoginViewResultSuccessFailed(
        [&](const Value& time, const Value& name, const Value& sign, const Value& rz) {
            adapterLogin = {time.str(), name.str(), sign.str(), rz.str()};
        },
        [&](int64_t code, const Value& m) { ADD_FAILURE() << code << " " << m.str().str(); });
    ASSERT_EQ(screens->loginOpened, 1);
    const Value phone("13800000000");
    bool codeSent = false;
    NSObject_ZQLoginAPI::getSdkCodeWithNumberNameTypeSuccessFailed(
        phone, Value(""), Value("8"), [&](const std::shared_ptr<ZQBaseResponse>&) { codeSent = true; },
        [&](const Value& m) { ADD_FAILURE() << m.str().str(); });
    waitFor([&] { return codeSent; });
    std::string smsCode = server->smsCodeFor(phone.str());
    ASSERT_FALSE(smsCode.empty());
    std::shared_ptr<LoginResult> login;
    NSObject_ZQLoginAPI::doPhoneYzmLoginWithNumberCodeSuccessFailed(
        phone, Value(smsCode), [&](const std::shared_ptr<LoginResult>& r) { login = r; },
        [&](const Value& m, const Value&) { ADD_FAILURE() << m.str().str(); });
    waitFor([&] { return login != nullptr; });
    EXPECT_EQ(vale->loginToken().str(), "token-" + phone.str().str());
    EXPECT_EQ(vale->iosWapBoxUrl().str(), server->boxPageURL());
    vale->setUserName(login->userName());
    vale->setSid(login->sid());
    vale->setIsRz(login->rzStatus());
    vale->setLoginStyle(1);
    vale->setSubUserName(Value("sub_5"));
    screens->loginSuccess(login->sinceTime(), Value("sub_5"), Value("subsign5"), login->rzStatus());
    EXPECT_EQ(adapterLogin, (std::vector<std::string>{"1700000000", "sub_5", "subsign5", "0"}));

    // Role report through the entry.
    int64_t roleResult = -1;
    QuorinSDK::SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(
        Value("r1"), Value("勇者"), Value("12"), Value("s1"), Value("一区"), Value(""),
        [&](int64_t r) { roleResult = r; });
    waitFor([&] { return roleResult != -1; });
    EXPECT_EQ(roleResult, 1);
    auto role = server->requestsTo("User/setRole").back().params;
    EXPECT_EQ(role.at("z"), phone.str());
    EXPECT_EQ(role.at("d"), "勇者");
    EXPECT_EQ(role.at("x"), "一区");
    EXPECT_EQ(role.at("xh"), "sub_5");

    // A coin order: the entry opens the pay screen, which pays with coins.
    std::string paid;
    QuorinSDK::loadToPayVCWithroleidMoneyServeridProductNameProductDescAttachSuccessFaild(
        Value("r1"), Value("6.00"), Value("s1"), Value("60 钻石"), Value("钻石"), Value("agg-order-1"),
        [&](const Value& m, const Value& money) { paid = m.str().str() + " " + money.str().str(); },
        [&](const Value& m, int64_t code, const Value&) { ADD_FAILURE() << code << " " << m.str().str(); });
    ASSERT_EQ(screens->payOpened, 1);
    EXPECT_EQ(screens->payArgs[3].str(), "agg-order-1");
    std::shared_ptr<PtbPay> order;
    NSObject_ZQPayAPI::
        doPtbPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
            screens->payArgs[2], screens->payArgs[2], Value("0"), Value("1"),
            Value(NSString_URLEncode::getOrderNumber()), Value("1.00"), screens->payArgs[0], screens->payArgs[1],
            screens->payArgs[4], screens->payArgs[5], screens->payArgs[3],
            [&](const std::shared_ptr<PtbPay>& p) { order = p; },
            [&](const Value& m, const Value&) { ADD_FAILURE() << m.str().str(); });
    waitFor([&] { return order != nullptr; });
    auto orders = server->orders();
    EXPECT_NE(std::find(orders.begin(), orders.end(), order->orderID().str().str()), orders.end());
    screens->paySuccess(order->mesage(), screens->payArgs[2]);
    EXPECT_EQ(paid, "支付成功 6.00");

    // Logout: helper hidden, the server told, no automatic login next time.
    QuorinSDK::LoginOut();
    EXPECT_EQ(screens->helperHidden, 1);
    EXPECT_EQ(vale->loginStyle(), 2u);
    waitFor([&] { return vale->userName().str().empty(); });
    EXPECT_EQ(server->requestsTo("login/logout").size(), 1u);
    EXPECT_TRUE(server->checkFailures().empty()) << server->checkFailures().front();
    // Tokens and signs never reach the log.
    for (const std::string& secret : {"token-" + phone.str().str(), std::string("subsign5"), smsCode})
        EXPECT_FALSE(log().contains(secret)) << secret;
}

}  // namespace
