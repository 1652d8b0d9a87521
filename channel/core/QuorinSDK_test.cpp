/*
 * Tests the channel SDK from its server calls up to the QuorinSDK entry points, against a fake
 * server, fake screens and a fake payment SDK. LoginCallsTest and PayCallsTest queue replies and
 * check what is sent, what the callbacks get and what lands in ShareVale. EntryTest, the
 * orientation fixtures and StartupTest go through QuorinSDK itself. Many objects are shared
 * singletons, so tests seed or reset the values they depend on. Where nothing is expected to
 * happen, they wait for the request, drain the main run loop and then look.
 */
#include "channel/core/QuorinSDK.h"

#include "channel/core/ChannelTestSupport.h"
#include "channel/core/NSObject+ZQLoginAPI.h"
#include "channel/core/NSObject+ZQPayAPI.h"
#include "platform/device/ASIdentifierManager.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/net/NSURLCache.h"
#include "platform/runtime/NSURL.h"
#include "sandbox/RawServer.h"

using namespace channel_test;
namespace fake = sandbox::channel;

namespace {

using sandbox::channel::Json;
// The text has to be valid JSON, because the parse result is dereferenced without a check.
Json obj(const char* text) { return *sandbox::channel::parseJson(text, false); }

class LoginCallsTest : public ChannelTest {};

// Runs one phone login per reply and checks both the callback and the state left in ShareVale. The
// status is accepted as number 1 or text "1"; a reply without a status counts as a failure and
// shows its x text.
TEST_F(LoginCallsTest, PhoneLoginRepliesAndSharedState) {
    struct Case {
        const char* reply;
        bool succeeds;
        const char* message;
        const char* token;
        // Null in a success row means that the shared box URL has to be empty afterwards, not that
        // it goes unchecked.
        const char* boxUrl;
    } cases[] = {
        {R"({"z":1,"b":"138","tk":"T1","url":"http://box/1"})", true, nullptr, "T1", "http://box/1"},
        {R"({"z":"1","b":"138","tk":"T2"})", true, nullptr, "T2", nullptr},  // text "1", no url
        {R"({"z":0,"x":"验证码错误"})", false, "验证码错误", nullptr, nullptr},
        {R"({"x":"no status"})", false, "no status", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        ShareVale::sharedInstance()->setLoginToken(Value());
        // The seed "old" separates three results: a new URL replaces it, a success without a url
        // clears it, and a failure leaves it alone.
        ShareVale::sharedInstance()->setIosWapBoxUrl(Value("old"));
        server->enqueue("Login/telregister", fake::ChannelReply::coded(obj(c.reply)));
        bool done = false, ok = false;
        Value message, code;
        NSObject_ZQLoginAPI::doPhoneYzmLoginWithNumberCodeSuccessFailed(
            Value("138"), Value("246810"),
            [&](const std::shared_ptr<LoginResult>& r) {
                done = ok = true;
                EXPECT_EQ(r->userName().str(), "138");
            },
            [&](const Value& m, const Value& k) {
                done = true;
                message = m;
                code = k;
            });
        waitFor([&] { return done; });
        EXPECT_EQ(ok, c.succeeds) << c.reply;
        auto vale = ShareVale::sharedInstance();
        if (c.succeeds) {
            EXPECT_EQ(vale->loginToken().str(), c.token);
            // Row two has no url, so this expects the stored "old" to be gone: a success
            // overwrites the value even when the reply has nothing to offer.
            EXPECT_EQ(static_cast<bool>(vale->iosWapBoxUrl()), c.boxUrl != nullptr);
        } else {
            EXPECT_EQ(message.str(), c.message);
            EXPECT_EQ(vale->iosWapBoxUrl().str(), "old");
        }
    }
    // The rounds differ in their replies and not in their arguments, so checking the last request
    // covers them.
    auto sent = server->requestsTo("Login/telregister").back();
    for (const char* key : {"z", "c", "d", "e", "f", "x", "h", "i"}) EXPECT_TRUE(sent.params.count(key)) << key;
    EXPECT_EQ(sent.params.at("d"), "77");
    EXPECT_EQ(sent.params.at("c"), "3");
    EXPECT_TRUE(server->checkFailures().empty());
}

// With nobody listening on the port, each of five calls has to report its own text for the same
// transport failure.
TEST_F(LoginCallsTest, TransportTextsPerCall) {
    writeDeployment(Value::dictionary(
        {{"apiBase", Value("http://127.0.0.1:" + std::to_string(sandbox::closedPort()) + "/sdkapicoupon2/")},
         {"codingKey", keyValue(testKey())}}));
    std::vector<std::pair<std::string, std::string>> seen;
    int pending = 0;
    // Makes a failure callback that takes message and code, and counts the call as pending when
    // the callback is made, not when it runs. The count is therefore complete before the wait
    // begins.
    auto two = [&](const char* name) {
        ++pending;
        // The name is captured by copy because it is a parameter of the outer lambda and is gone
        // when the callback runs; seen and pending outlive the wait and go by reference.
        return [&, name](const Value& m, const Value& c) {
            seen.push_back({name, m.str().str() + "/" + c.str().str()});
            --pending;
        };
    };
    // The same for calls whose failure carries a message without a code.
    auto one = [&](const char* name) {
        ++pending;
        return [&, name](const Value& m) {
            seen.push_back({name, m.str().str()});
            --pending;
        };
    };
    NSObject_ZQLoginAPI::doPhoneYzmLoginWithNumberCodeSuccessFailed(Value("1"), Value("2"), nullptr, two("phone"));
    NSObject_ZQLoginAPI::doNoPwdLoginWithSuccessFailed(nullptr, two("token"));
    NSObject_ZQLoginAPI::registerNewWithUsernamePassWorldSuccessFailed(Value("u"), Value("p"), nullptr,
                                                                       one("register"));
    NSObject_ZQLoginAPI::GetNoticeWithSuccessFailed(nullptr, two("notice"));
    NSObject_ZQPayAPI::GetMyPtbMoneyWithsuccessFailed(nullptr, one("ptb"));
    waitFor([&] { return pending == 0; });
    // The order of arrival does not matter once the results are keyed by name. A call that did not
    // report yields an empty text below and fails its comparison.
    std::map<std::string, std::string> got(seen.begin(), seen.end());
    EXPECT_EQ(got["phone"], "服务器错误/501");
    // The token login and the coin balance say that the server cannot be reached, where the other
    // three report a server error, although the cause is the same.
    EXPECT_EQ(got["token"], "无法连接服务器/501");
    EXPECT_EQ(got["register"], "服务器错误");
    EXPECT_EQ(got["notice"], "服务器错误/501");
    EXPECT_EQ(got["ptb"], "无法连接服务器");
}

// A reply that decodes to nothing is the callers' transport failure, on the
// coded and the plain client alike.
TEST_F(LoginCallsTest, RepliesOfNothingAreServerErrors) {
    ShareVale::sharedInstance()->setUserName(Value("player01"));
    // Three kinds of unusable reply have to look the same to the caller, so the expected list does
    // not change between rounds.
    for (auto fault : {fake::Fault::Garbage, fake::Fault::Empty200, fake::Fault::Status500}) {
        for (const char* route :
             {"Login/telregister", "login/dologin", "Sdkmsg/getmsg", "login/idcheck", "Sdkhome/yzm"})
            server->setFault(route, fault, 1);
        std::vector<std::string> seen;
        // A fixed count here: each call gets both a success and a failure callback, so counting
        // when they are made, as in the test above, would count it twice.
        int pending = 5;
        auto two = [&](const char* name) {
            return [&, name](const Value& m, const Value& c) {
                seen.push_back(std::string(name) + " " + m.str().str() + "/" + c.str().str());
                --pending;
            };
        };
        auto one = [&](const char* name) {
            return [&, name](const Value& m) {
                seen.push_back(std::string(name) + " " + m.str().str());
                --pending;
            };
        };
        // Takes its argument as auto because the calls pass different result types. It records an
        // unexpected success and still counts down, so the test ends with a readable difference
        // instead of a hanging wait.
        auto never = [&](const char* name) {
            return [&, name](const auto&) {
                seen.push_back(std::string(name) + " succeeded");
                --pending;
            };
        };
        NSObject_ZQLoginAPI::doPhoneYzmLoginWithNumberCodeSuccessFailed(Value("13800000000"), Value("246810"),
                                                                        never("phone"), two("phone"));
        NSObject_ZQLoginAPI::LonginWithUsernamePassWorldSuccessFailed(Value("player01"), Value("pw"), never("password"),
                                                                      two("password"));
        NSObject_ZQLoginAPI::GetNoticeWithSuccessFailed(never("notice"), two("notice"));
        NSObject_ZQLoginAPI::postRealNameToServerWithRealNameUserNumberSuccessFailed(
            Value("张三"), Value("11010119900307123X"), never("real name"), one("real name"));
        NSObject_ZQLoginAPI::getSdkCodeWithNumberNameTypeSuccessFailed(Value("13800000000"), Value(""), Value("8"),
                                                                       never("code"), one("code"));
        waitFor([&] { return pending == 0; });
        // The calls run side by side and may finish in any order, so the results are sorted; the
        // expected list is written in that sorted order.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::string>{"code 服务器错误", "notice 服务器错误/501", "password 服务器错误/501",
                                                  "phone 服务器错误/501", "real name 服务器错误"}))
            << static_cast<int>(fault);
    }
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(LoginCallsTest, LogoutRoleReportAndOnlineTime) {
    auto vale = ShareVale::sharedInstance();
    vale->setUserName(Value("u1"));
    server->enqueue("login/logout", fake::ChannelReply::coded(Json::object()));
    NSObject_ZQLoginAPI::LonginOutSendToService();
    // Logout has no callback, so the emptied user name serves as the sign that its answer has been
    // handled.
    waitFor([&] { return vale->userName().str().empty(); });

    // Role reports read code and not z: 1 counts as number or as text, while 0 and a missing code
    // are failures.
    struct RoleCase {
        const char* reply;
        int expected;  // 1 success, 0 failure
    } roles[] = {{R"({"code":1})", 1}, {R"({"code":"1"})", 1}, {R"({"code":0})", 0}, {R"({})", 0}};
    for (auto& c : roles) {
        server->enqueue("User/setRole", fake::ChannelReply::coded(obj(c.reply)));
        int calls = 0, result = -1;
        NSObject_ZQLoginAPI::SetRoleInfoWithInfoDicSuccessFailed(
            Value::dictionary({{"roleId", "r"},
                               {"roleName", "n"},
                               {"roleLevel", "1"},
                               {"zoneId", "z"},
                               {"zoneName", "zn"},
                               {"ext", ""}}),
            [&] { ++calls, result = 1; },
            [&](const Value& m) {
                ++calls, result = 0;
                EXPECT_EQ(m.str(), "信息错误");
            });
        waitFor([&] { return calls > 0; });
        // The first callback ends the wait; draining afterwards gives a second one time to arrive,
        // so that calls == 1 means something.
        drainMainRunLoop();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result, c.expected) << c.reply;
    }
    // Only status -2 runs the block, and it passes on the reply's b text; -1 and 1 are silent.
    for (auto [reply, limited] : {std::pair{R"({"z":-2,"b":"已达上限"})", true}, std::pair{R"({"z":-1})", false},
                                  std::pair{R"({"z":1})", false}}) {
        server->enqueue("login/setTime", fake::ChannelReply::coded(obj(reply)));
        // The server keeps the requests of earlier rounds, so a new one shows as a rise over this
        // count.
        size_t before = server->requestsTo("login/setTime").size();
        bool called = false;
        NSObject_ZQLoginAPI::doUploadUserOlineTimeBlock([&](const Value& m) {
            called = true;
            EXPECT_EQ(m.str(), "已达上限");
        });
        waitFor([&] { return server->requestsTo("login/setTime").size() > before; });
        drainMainRunLoop();
        // Silence has no event to wait for, so the two quiet cases are given up to half a second
        // in which a wrong call could show.
        runUntil([&] { return called; }, 0.5);
        EXPECT_EQ(called, limited) << reply;
    }
}

// Passes an empty phone number with a user name and expects both fields to be sent, the empty one
// included; at("sj") would throw if the field had been left out.
TEST_F(LoginCallsTest, SmsCodeForUnbindingSendsEmptyPhoneAndUserName) {
    ShareVale::sharedInstance()->setUserName(Value("u9"));
    bool done = false;
    NSObject_ZQLoginAPI::getSdkCodeWithNumberNameTypeSuccessFailed(
        Value(""), ShareVale::sharedInstance()->userName(), Value("7"),
        [&](const std::shared_ptr<ZQBaseResponse>& r) {
            done = true;
            EXPECT_EQ(r->mesage().str(), "验证码已发送");
            // The result carries a message but no code, so a caller cannot tell success by reading
            // code here.
            EXPECT_FALSE(r->code());
        },
        [&](const Value&) { done = true; });
    waitFor([&] { return done; });
    auto sent = server->requestsTo("Sdkhome/yzm").back();
    EXPECT_EQ(sent.params.at("sj"), "");
    EXPECT_EQ(sent.params.at("username"), "u9");
}

// Pay calls come after a login: the account and its sub-account are known.
class PayCallsTest : public ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        ShareVale::sharedInstance()->setUserName(Value("u1"));
        ShareVale::sharedInstance()->setSubUserName(Value("sub1"));
    }
};

// Goes through four ways of ordering, each with its own reading of the reply. The Ambrepay rows
// give "ok:signed" for status 1, the bare text "11" for status 11 with its b text dropped, and the
// server's own message otherwise.
TEST_F(PayCallsTest, OrdersAndTheirAnswers) {
    // Ambrepay app pay: 1 success, 11 free payment, other message.
    for (auto [reply, expect] : {std::pair{R"({"z":1,"c":"signed"})", "ok:signed"},
                                 std::pair{R"({"z":11,"b":"m"})", "11"}, std::pair{R"({"z":0,"b":"拒绝"})", "拒绝"}}) {
        server->enqueue("AmbrepayappBillion/apppay", fake::ChannelReply::coded(obj(reply)));
        std::string got;
        NSObject_ZQPayAPI::
            doAmbrepayAppPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendUrlSuccessFailed(
                Value("6.00"), Value("6.00"), Value("0"), Value("0"), Value("ORD1"), Value("1.00"), Value("r"),
                Value("s"), Value("gems"), Value("60 gems"), Value("cp"), Value("AmbrepayappBillion/apppay"),
                [&](const std::shared_ptr<AmbrepayInfo>& info) { got = "ok:" + info->signStr().str().str(); },
                [&](const Value& m) { got = m.str(); });
        // The wait ends on a non-empty text, so each callback has to store something visible, as
        // the "ok:" prefix and the messages do.
        waitFor([&] { return !got.empty(); });
        EXPECT_EQ(got, expect);
    }
    auto amb = server->requestsTo("AmbrepayappBillion/apppay").back();
    // The same letter means different things per call: x carries the order number here and the
    // role id in the coin order below.
    EXPECT_EQ(amb.params.at("x"), "ORD1");
    EXPECT_EQ(amb.params.at("z"), "amb");
    // Coin pay never sends the order number; star pay sends "os".
    std::string coin;
    NSObject_ZQPayAPI::
        doPtbPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
            Value("6.00"), Value("6.00"), Value("0"), Value("1"), Value("ORD2"), Value("1.00"), Value("r"), Value("s"),
            Value("gems"), Value("desc"), Value("cp"),
            [&](const std::shared_ptr<PtbPay>& p) { coin = p->orderID().str(); },
            [&](const Value& m, const Value&) { coin = "failed " + m.str().str(); });
    waitFor([&] { return !coin.empty(); });
    // rfind with position 0 looks at the start only, so this is a prefix test: the order id comes
    // from the server's answer and is not the ORD2 that was passed in.
    EXPECT_EQ(coin.rfind("ord", 0), 0u);
    auto sent = server->requestsTo("TtbpayBillion/ttbnew").back();
    EXPECT_EQ(sent.params.at("x"), "r");
    // Goes over each value sent, so the number would be found under whichever key it had slipped
    // in.
    for (const auto& [k, v] : sent.params) EXPECT_NE(v, "ORD2") << k;
    EXPECT_EQ(sent.params.at("os"), "ios");
    // An empty WeChat reply is a server error.
    server->enqueue("Wxh5Billion/h5pay", fake::ChannelReply::coded(Json::object()));
    std::string wx;
    NSObject_ZQPayAPI::
        doWxPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendUrlSuccessFailed(
            Value("1"), Value("1"), Value("0"), Value("0"), Value("O"), Value("1"), Value("r"), Value("s"), Value("p"),
            Value("d"), Value("cp"), Value("Wxh5Billion/h5pay"),
            [&](const std::shared_ptr<NotifyServer>&) { wx = "ok"; }, [&](const Value& m) { wx = m.str(); });
    waitFor([&] { return !wx.empty(); });
    EXPECT_EQ(wx, "服务器错误");
    // The wallet credit purchase carries only the signed string.
    std::shared_ptr<AmbrepayInfo> credit;
    NSObject_ZQPayAPI::doBuyWalletWithMoneyTypeSuccessFailed(
        Value("10"), Value("amb"), [&](const std::shared_ptr<AmbrepayInfo>& i) { credit = i; }, nullptr);
    waitFor([&] { return credit != nullptr; });
    EXPECT_TRUE(credit->signStr());
    EXPECT_FALSE(credit->code());
    EXPECT_FALSE(credit->mesage());
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(server->checkFailures().empty()) << server->checkFailures().front();
}

// Each order call's letter map, key by key: every argument and every shared
// value is distinct, so a swapped pair of letters shows.
TEST_F(PayCallsTest, EachOrderCallSendsEachKeysValue) {
    // Runs nine order and purchase calls and compares each complete parameter map. The maps are
    // put together from shared parts, and each row adds what is special to its call.
    auto vale = ShareVale::sharedInstance();
    vale->setUserName(Value("U"));
    vale->setGameID(Value("G"));
    vale->setAppID(Value("A"));
    vale->setChanelid(Value("CH"));
    vale->setSubUserName(Value("SU"));
    // Differs from the device identifier read below, so the expected maps tell which of the two
    // sources a call uses: the WeChat order sends the device's, the Ambrepay order the shared one.
    vale->setIdfaStr(Value("IS"));
    const std::string idfa = ASIdentifierManager::sharedManager()->advertisingIdentifier().UUIDString();
    const Value m("M"), rm("RM"), cid("CI"), sb("SB"), on("ON"), di("DI"), ri("RI"), si("SI"), pn("PN"), pd("PD"),
        cp("CP");
    using Map = std::map<std::string, std::string>;
    // The fields shared by the seven order calls. The money goes out under p and the real money
    // under b.
    const Map common = {{"p", "M"}, {"b", "RM"}, {"cid", "CI"}, {"xx", "DI"}, {"tr", "SU"}, {"os", "ios"}};
    // insert() leaves keys that are already there, so a value in extra would win over the common
    // one.
    auto with = [&](Map extra) {
        extra.insert(common.begin(), common.end());
        return extra;
    };
    // The layout of the three balance orders, which put the role id under x and the user name
    // under f.
    const Map balance = {{"sb", "SB"}, {"x", "RI"}, {"c", "IS"}, {"d", "A"},  {"e", "CH"}, {"f", "U"},
                         {"h", "SI"},  {"j", "G"},  {"k", "PN"}, {"l", "PD"}, {"y", "CP"}};
    // The three balance orders differ in their z value alone: ptb, djq or xb.
    auto balanceWith = [&](const char* way) {
        Map m = with(balance);
        m["z"] = way;
        return m;
    };
    // The layout of the two app orders. Compared with the balance layout, x holds the order
    // number, c the user name and d the role id; h is left open because the two calls fill it from
    // different sources.
    auto app = [&](const char* way, const std::string& h) {
        return with({{"z", way},
                     {"sb", "SB"},
                     {"x", "ON"},
                     {"c", "U"},
                     {"d", "RI"},
                     {"e", "SI"},
                     {"f", "G"},
                     {"h", h},
                     {"j", "A"},
                     {"k", "CH"},
                     {"l", "PN"},
                     {"y", "PD"},
                     {"n", "CP"}});
    };
    // The calls are stored and run one at a time in the loop below. The last three rows are
    // purchases of credit, not orders: they skip the common fields, and b holds the plain money
    // there, since such a call has no real money argument.
    struct Case {
        const char* path;
        std::function<void()> call;
        Map expected;
    } cases[] = {
        {"TtbpayBillionv2/wallet",
         [&] {
             // The wallet order takes no sb argument, and its map has neither sb nor z, so sending
             // either would fail the comparison.
             NSObject_ZQPayAPI::
                 doWalletPayWithMoneyRealMoneyCidOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
                     m, rm, cid, on, di, ri, si, pn, pd, cp, nullptr, nullptr);
         },
         with({{"x", "RI"},
               {"c", idfa},
               {"d", "A"},
               {"e", "CH"},
               {"f", "U"},
               {"h", "SI"},
               {"j", "G"},
               {"k", "PN"},
               {"l", "PD"},
               {"y", "CP"}})},
        {"AmbrepayappBillion/apppay",
         [&] {
             NSObject_ZQPayAPI::
                 doAmbrepayAppPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendUrlSuccessFailed(
                     m, rm, cid, sb, on, di, ri, si, pn, pd, cp, Value("AmbrepayappBillion/apppay"), nullptr, nullptr);
         },
         app("amb", "IS")},
        {"Wxh5Billion/h5pay",
         [&] {
             NSObject_ZQPayAPI::
                 doWxPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendUrlSuccessFailed(
                     m, rm, cid, sb, on, di, ri, si, pn, pd, cp, Value("Wxh5Billion/h5pay"), nullptr, nullptr);
         },
         app("wx", idfa)},
        {"TtbpayBillion/ttbnew",
         [&] {
             NSObject_ZQPayAPI::
                 doPtbPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
                     m, rm, cid, sb, on, di, ri, si, pn, pd, cp, nullptr, nullptr);
         },
         balanceWith("ptb")},
        {"TtbpayBillion/djqpay",
         [&] {
             // This call and the star order below take no order number at all, while the coin
             // order takes one and does not send it.
             NSObject_ZQPayAPI::
                 doDjqPayWithMoneyRealMoneyCidSbDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
                     m, rm, cid, sb, di, ri, si, pn, pd, cp, nullptr, nullptr);
         },
         balanceWith("djq")},
        {"TtbpayBillion/starcoinpay",
         [&] {
             NSObject_ZQPayAPI::
                 doStarsPayWithMoneyRealMoneyCidSbDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
                     m, rm, cid, sb, di, ri, si, pn, pd, cp, nullptr, nullptr);
         },
         balanceWith("xb")},
        {"Wallet/pay",
         [&] { NSObject_ZQPayAPI::doBuyWalletWithMoneyTypeSuccessFailed(m, Value("amb"), nullptr, nullptr); },
         Map{{"z", "amb"}, {"b", "M"}, {"c", "U"}, {"os", "ios"}, {"h", idfa}, {"j", "G"}, {"k", "CH"}}},
        {"Ambrepay/ambrepay", [&] { NSObject_ZQPayAPI::doBuyPtbByAmbrepayWithMoneySuccessFailed(m, nullptr, nullptr); },
         Map{{"z", "amb"}, {"b", "M"}, {"c", "U"}, {"os", "ios"}, {"h", idfa}, {"j", "G"}, {"k", "CH"}}},
        {"Wxh5ptb/wxpay", [&] { NSObject_ZQPayAPI::doBuyPtbByWxWithMoneySuccessFailed(m, nullptr, nullptr); },
         Map{{"z", "wx"}, {"b", "M"}, {"c", "U"}, {"os", "ios"}, {"h", idfa}, {"j", "G"}, {"k", "CH"}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        c.call();
        // Waiting for exactly one request works because each path appears once in the table.
        waitFor([&] { return server->requestsTo(c.path).size() == 1; });
        // Compares the whole map, so a key that is missing, extra or filled from the wrong
        // argument fails alike.
        EXPECT_EQ(server->requestsTo(c.path).front().params, c.expected);
    }
    drainMainRunLoop();
}

// Covers two replies. Status 0 with a url has to leave both callbacks alone, and the list of pay
// ways has to yield the d text of the entry whose z is 2, wherever it stands in the list.
TEST_F(PayCallsTest, SdkInfoWithCodeZeroCallsNothingAndPayWaysFindWayTwo) {
    server->enqueue("Service/getkefu", fake::ChannelReply::coded(obj(R"({"code":0,"data":{"url":"http://u"}})")));
    bool called = false;
    NSObject_ZQPayAPI::doGetSdkInfoFailed([&](const Value&) { called = true; }, [&](const Value&) { called = true; });
    waitFor([&] { return server->requestsTo("Service/getkefu").size() == 1; });
    // The request has arrived but its answer may still be on the way, hence the drain and the
    // extra half second before claiming silence.
    drainMainRunLoop();
    runUntil([&] { return called; }, 0.5);
    EXPECT_FALSE(called);
    // The entry with z 5 comes first and has no d, so picking the first entry would not pass. The
    // code is the text "1", which counts as success here too.
    server->enqueue("PayBillionv2/getPayWayios",
                    fake::ChannelReply::coded(obj(R"({"code":"1","data":[{"z":5,"b":"Ambrepay"},)"
                                                  R"({"z":2,"b":"平台币","d":"platform-coins"}]})")));
    Value way;
    NSObject_ZQPayAPI::GetPayWayssuccessFailed([&](const Value& d) { way = d; }, nullptr);
    waitFor([&] { return static_cast<bool>(way); });
    EXPECT_EQ(way.str(), "platform-coins");
}

TEST_F(PayCallsTest, LogsShowStatusKeysOnly) {
    // Empties the log, so that what is found below was written by the calls of this test.
    log().clear();
    // The values are marker texts: the status z may be logged, while the order id and the
    // signature may not.
    server->enqueue("TtbpayBillionv2/wallet",
                    fake::ChannelReply::coded(obj(R"({"z":1,"b":"ord9","c":"paid","sign":"SIGN-SECRET"})")));
    bool done = false;
    NSObject_ZQPayAPI::
        doWalletPayWithMoneyRealMoneyCidOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
            Value("6"), Value("6"), Value("0"), Value("O"), Value("1"), Value("r"), Value("s"), Value("p"), Value("d"),
            Value("cp"), [&](const std::shared_ptr<DiscountPayWay>&) { done = true; },
            [&](const Value&) { done = true; });
    waitFor([&] { return done; });
    EXPECT_TRUE(log().contains("结果 = "));
    EXPECT_TRUE(log().contains("z : 1"));
    EXPECT_FALSE(log().contains("SIGN-SECRET"));
    EXPECT_FALSE(log().contains("ord9"));

    // The payment SDK's own result is logged by its status alone.
    payment->resultInSdk = Value::dictionary({{"resultStatus", "6001"}, {"result", "SIGNED-RESULT"}, {"memo", "m"}});
    auto plug = ZQPayPlug::sharedInstance();
    plug->setAmbrepayInfo(AmbrepayInfo::responseWithDic(Value::dictionary({{"c", "SIGNED-ORDER"}})));
    plug->doPay([](uint64_t, const Value&, const Value&) {});
    EXPECT_TRUE(log().contains("回调 = "));
    EXPECT_TRUE(log().contains("6001"));
    EXPECT_FALSE(log().contains("SIGNED-RESULT"));
    EXPECT_FALSE(log().contains("SIGNED-ORDER"));
    // The plug is shared, so a payment left pending here would still be pending for whoever uses
    // it next.
    plug->cancelPendingPayment();
}

class EntryTest : public ChannelTest {};

// Follows the entry points through one session: a login that fails, three role reports and a
// logout. The results gather in one vector, so its size tells which report has been answered.
TEST_F(EntryTest, CodesRoleReportsAndLogoutOrder) {
    for (auto [text, code] : {std::pair{"-9", -9}, std::pair{"abc", 0}, std::pair{"-8x", -8}, std::pair{" 3", 3}})
        EXPECT_EQ(QuorinSDK::codeValue(Value(text)), code);
    std::vector<std::pair<int64_t, std::string>> failures;
    QuorinSDK::loadLoginViewResultSuccessFailed(nullptr, [&](int64_t c, const Value& m) {
        failures.push_back({c, m.str()});
    });
    // Has to hold before the next line, which fires the callback that the opened login card
    // received.
    ASSERT_EQ(screens->loginOpened, 1);
    screens->loginFailed(Value("注销"), Value("-9"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], (std::pair<int64_t, std::string>{-9, "注销"}));

    std::vector<int64_t> results;
    QuorinSDK::SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(
        Value("r"), Value("n"), Value("1"), Value("z"), Value(""), Value("a"),
        [&](int64_t r) { results.push_back(r); });
    // Checked without waiting, because a missing field is answered inside the call; here it is the
    // empty zone name.
    EXPECT_EQ(results, std::vector<int64_t>{2});
    QuorinSDK::SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(
        Value("r"), Value("n"), Value("1"), Value("z"), Value("zn"), Value(), [&](int64_t r) { results.push_back(r); });
    waitFor([&] { return results.size() == 2; });
    EXPECT_EQ(results[1], 1);
    // An absent attach text is sent as an empty field and not left out.
    EXPECT_EQ(server->requestsTo("User/setRole").back().params.at("h"), "");
    // An empty body is a failed request for the role report, so the entry reports 0 and not 2,
    // which is kept for fields missing on the caller's side.
    server->enqueue("User/setRole", fake::ChannelReply::rawBody(200, ""));
    QuorinSDK::SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(
        Value("r"), Value("n"), Value("1"), Value("z"), Value("zn"), Value("a"),
        [&](int64_t r) { results.push_back(r); });
    waitFor([&] { return results.size() == 3; });
    EXPECT_EQ(results[2], 0);

    // The test keeps its own handle to the timer, so it can still ask whether it was cancelled
    // after LoginOut() has cleared the one in the screens.
    auto timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
    screens->timer = timer;
    ShareVale::sharedInstance()->setUserName(Value("u"));
    QuorinSDK::LoginOut();
    // Pins the order of the steps; "login" stems from the card opened at the top of this test.
    EXPECT_EQ(screens->events, (std::vector<std::string>{"login", "hide", "timer cleared"}));
    EXPECT_TRUE(dispatch_source_testcancel(timer));
    EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), 2u);
    waitFor([&] { return server->requestsTo("login/logout").size() == 1; });
}

// Numbers where texts are meant go on as their decimal text: the entry's
// login report, the role report, the signed order, the remembered accounts.
TEST_F(EntryTest, NumbersGoOnAsTheirDecimalText) {
    std::vector<Value> reported;
    QuorinSDK::loadLoginViewResultSuccessFailed(
        [&](const Value& time, const Value& name, const Value& sign, const Value& rz) {
            // Copies the values, since the callback receives references that need not outlive it.
            reported = {time, name, sign, rz};
        },
        nullptr);
    // Passes numbers for the time, the name and the real-name status, with one real text between
    // them to show that texts pass unchanged.
    screens->loginSuccess(Value(1700000000), Value(123456), Value("sign"), Value(1));
    ASSERT_EQ(reported.size(), 4u);
    for (const auto& [got, want] : std::vector<std::pair<Value, std::string>>{
             {reported[0], "1700000000"}, {reported[1], "123456"}, {reported[2], "sign"}, {reported[3], "1"}}) {
        // The type is checked beside the text, because the adapter is promised texts and not just
        // values that print alike.
        EXPECT_TRUE(got.isString()) << want;
        EXPECT_EQ(got.str(), want);
    }

    ShareVale::sharedInstance()->setUserName(Value("u1"));
    // -1 is none of the results 0, 1 and 2, so it can stand for "no answer yet".
    int64_t result = -1;
    QuorinSDK::SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(
        Value(7), Value("勇者"), Value(12), Value(3), Value("一区"), Value(), [&](int64_t r) { result = r; });
    waitFor([&] { return result != -1; });
    EXPECT_EQ(result, 1);  // numbers are no missing values
    auto role = server->requestsTo("User/setRole").back();
    EXPECT_EQ(role.params.at("c"), "7");
    EXPECT_EQ(role.params.at("e"), "12");
    EXPECT_EQ(role.params.at("f"), "3");
    // The server notes parameters that arrive as JSON numbers; an empty list means that all went
    // out as texts.
    EXPECT_TRUE(role.numbers.empty());

    auto plug = ZQPayPlug::sharedInstance();
    plug->setAmbrepayInfo(AmbrepayInfo::responseWithDic(Value::dictionary({{"c", Value(12345)}})));
    plug->doPay(nullptr);
    // The number 12345 has reached the payment SDK as the text "12345". The null callback above
    // also shows that a payment can be started without a listener.
    EXPECT_EQ(payment->orders, std::vector<std::string>{"12345"});
    plug->cancelPendingPayment();

    // The phone number is beyond the 32-bit range, so the conversion to text has to keep 64 bits.
    auto login = LoginResult::responseWithDic(Value::dictionary({{"b", Value(13800000000LL)}, {"c", Value(123456)}}));
    NSObject_ZQLoginAPI::userLoginInfoWriteToLocal(login);
    // Stores the same account again, this time as texts. It is recognised as the same only if the
    // first one was also turned into texts before storing.
    NSObject_ZQLoginAPI::userLoginInfoWriteToLocal(
        LoginResult::responseWithDic(Value::dictionary({{"b", "13800000000"}, {"c", "123456"}})));
    Value accounts = ShareVale::sharedInstance()->accounts();
    ASSERT_EQ(accounts.count(), 1u);  // the same account, once
    // Each remembered account is a pair, user name first and password second.
    EXPECT_EQ(accounts[0][0].str(), "13800000000");
    EXPECT_EQ(accounts[0][1].str(), "123456");
}

// Walks through payment returns and then quick logins, each first when nobody has asked for it and
// then when somebody has. The steps build on each other, as the shared plug and the fake screens
// keep their state between them.
TEST_F(EntryTest, OpenURLs) {
    ShareVale::sharedInstance();
    // One entry point is enough, since the three share a body.
    auto open = [](const std::string& text) {
        QuorinSDK::applicationOpenURLOptions(Value(), Value::url(text), Value());
    };
    // No payment pending: ignored.
    open("QuorinAmbrePayScheme77://safepay/?x=1");
    EXPECT_TRUE(payment->processedURLs.empty());
    // Pending: reaches the payment SDK once; the plug reports once.
    std::vector<std::string> reports;
    auto plug = ZQPayPlug::sharedInstance();
    plug->setAmbrepayInfo(AmbrepayInfo::responseWithDic(Value::dictionary({{"c", "signed-order"}})));
    plug->doPay([&](uint64_t, const Value& m, const Value&) { reports.push_back(m.str()); });
    ASSERT_EQ(payment->orders, std::vector<std::string>{"signed-order"});
    EXPECT_EQ(payment->schemes, std::vector<std::string>{"QuorinAmbrePayScheme77"});
    // A payment is pending at this point, so only the scheme check can stop these two.
    open("QuorinAmbrePayScheme78://safepay/?x=1");  // another game's scheme
    open("quorinambrepayscheme77://safepay/?x=1");  // scheme case differs
    EXPECT_TRUE(payment->processedURLs.empty());
    open("QuorinAmbrePayScheme77://safepay/?x=1");
    // The first return settled the payment, so its repeat finds none pending; one processed URL
    // and one report remain.
    open("QuorinAmbrePayScheme77://safepay/?x=1");  // replayed
    EXPECT_EQ(payment->processedURLs.size(), 1u);
    EXPECT_EQ(reports, std::vector<std::string>{"充值成功"});
    // Quick login: taken only when the open login screen asked the box app,
    // handed to it in memory, never stored by the entry.
    int posted = 0;
    auto observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        "SendQuickLogin", Value(), nullptr, [&](const NSNotification&) { ++posted; });
    auto vale = ShareVale::sharedInstance();
    // Copied into strings before the hand-overs, so that the later comparison is with the old
    // contents.
    const std::string nameBefore = vale->userName().str(), pwdBefore = vale->passWord().str();
    open("QuorinAmbrePayScheme77://QUO_QUICK&planted&x&pw0");  // nobody asked: dropped
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(screens->quickLogins.empty());
    // From here on the fake screen accepts quick logins, so the malformed addresses below can be
    // stopped only by the check of their pieces.
    screens->acceptQuickLogin = true;
    open("QuorinAmbrePayScheme77://QUO_QUICK&user1&x&pw1");
    // At least three pieces, second and last non-empty.
    for (const char* bad : {"QuorinAmbrePayScheme77://QUO_QUICK", "QuorinAmbrePayScheme77://QUO_QUICK&u2",
                            "QuorinAmbrePayScheme77://QUO_QUICK&&pw", "QuorinAmbrePayScheme77://QUO_QUICK&u3&"})
        open(bad);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(screens->quickLogins, (std::vector<std::pair<std::string, std::string>>{{"user1", "pw1"}}));
    EXPECT_EQ(vale->userName().str(), nameBefore);
    EXPECT_EQ(vale->passWord().str(), pwdBefore);
    // The notification centre outlives this test and the observer writes to the local posted, so
    // it has to be removed before the scope ends.
    NSNotificationCenter::defaultCenter()->removeObserver(observer);
}

// Lets a test choose the orientation list in the app's info dictionary; with orientations left
// empty the base dictionary stays as it is.
class OrientationTest : public ChannelTest {
protected:
    Value orientations;
    Value infoDictionary() const override {
        // Changes a copy, so the base fixture's dictionary is not touched.
        Value info = PlatformTest::infoDictionary().mutableCopy();
        if (orientations) info.set("UISupportedInterfaceOrientations", orientations);
        return info;
    }
};

TEST_F(OrientationTest, Masks) {
    // No list has been set here, which gives the landscape mask.
    EXPECT_EQ(QuorinSDK::applicationSupportedInterfaceOrientationsForWindow(Value(), Value()), 24u);
}

// The name becomes the last part of the test's name, so it has to be unique and made of letters
// and digits.
struct OrientationCase {
    const char* name;
    std::vector<const char*> list;
    uint64_t mask;
};
// Adds the parameter through WithParamInterface because OrientationTest already brings in the
// gtest base class.
class OrientationListTest : public OrientationTest, public ::testing::WithParamInterface<OrientationCase> {
protected:
    // The list is built before the base set-up runs, so that infoDictionary() can already include
    // it when the fixture asks.
    void SetUp() override {
        Value list = Value::mutableArray();
        for (const char* e : GetParam().list) list.add(Value(e));
        orientations = list;
        OrientationTest::SetUp();
    }
};
TEST_P(OrientationListTest, Mask) {
    EXPECT_EQ(QuorinSDK::applicationSupportedInterfaceOrientationsForWindow(Value(), Value()), GetParam().mask);
}
INSTANTIATE_TEST_SUITE_P(Lists, OrientationListTest,
                         ::testing::Values(
                             OrientationCase{
                                 "Both", {"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft"}, 26},
                             OrientationCase{"PortraitOnly", {"UIInterfaceOrientationPortraitUpsideDown"}, 2},
                             OrientationCase{"LandscapeOnly", {"UIInterfaceOrientationLandscapeRight"}, 24},
                             OrientationCase{"Empty", {}, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

class StartupTest : public ChannelTest {};

// Start-up asks the server whether an update is due. A login is blocked only when the code is 1
// and the address is http or https; with code 0, an empty text, ftp or no URL at all the login
// stays open.
TEST_F(StartupTest, SharedCacheAndUpdateCases) {
    struct Case {
        const char* url;
        int code;
        bool blocks;
    } cases[] = {{"http://update.test/sdk", 1, true},
                 {"http://update.test/sdk", 0, false},
                 {"not a url", 1, false},
                 {"ftp://x", 1, false},
                 {"", 1, false},
                 {"https://update.test/x", 1, true}};
    for (const auto& c : cases) {
        // A blocking round leaves its address in the shared object, which would block the
        // following rounds too.
        ZQSdkInitUtil::sharedInstance()->setUpdateUrl(Value());
        screens->updateShown = 0;
        Json reply =
            Json::object({{"code", Json::number(c.code)}, {"data", Json::object({{"url", Json::string(c.url)}})}});
        server->enqueue("Service/getkefu", fake::ChannelReply::coded(reply));
        // Taken before start-up sends its request, so the wait below cannot be met by one from an
        // earlier round.
        size_t before = server->requestsTo("Service/getkefu").size();
        QuorinSDK::didFinishLaunching();
        // The sizes are 4 MiB in memory (4 * 1024 * 1024) and 32 MiB on disk.
        EXPECT_EQ(NSURLCache::sharedURLCache()->memoryCapacity(), 4194304u);
        EXPECT_EQ(NSURLCache::sharedURLCache()->diskCapacity(), 33554432u);
        waitFor([&] { return server->requestsTo("Service/getkefu").size() > before; });
        drainMainRunLoop();
        // Returns as soon as the update notice shows; in the rounds that show none it gives a
        // wrong one half a second to appear.
        runUntil([&] { return screens->updateShown > 0; }, 0.5);
        EXPECT_EQ(screens->updateShown, c.blocks ? 1 : 0) << c.url << " " << c.code;
        // Starts at 1, which the entry does not report here, so an unchanged value means that the
        // failure callback did not run.
        int64_t code = 1;
        int opened = screens->loginOpened;
        QuorinSDK::loadLoginViewResultSuccessFailed(nullptr, [&](int64_t k, const Value&) { code = k; });
        EXPECT_EQ(code, c.blocks ? -10 : 1) << c.url;
        // A blocked login opens no card, so the count stays; otherwise it grows by exactly one.
        EXPECT_EQ(screens->loginOpened, opened + (c.blocks ? 0 : 1));
    }
    // Server down: login stays open; a login before the answer is not blocked.
    writeDeployment(Value::dictionary(
        {{"apiBase", Value("http://127.0.0.1:" + std::to_string(sandbox::closedPort()) + "/sdkapicoupon2/")},
         {"codingKey", keyValue(testKey())}}));
    ZQSdkInitUtil::sharedInstance()->setUpdateUrl(Value());
    log().clear();
    QuorinSDK::didFinishLaunching();
    // Start-up has only just sent its request and no update address is known yet, so the login has
    // to open at once.
    int opened = screens->loginOpened;
    QuorinSDK::loadLoginViewResultSuccessFailed(nullptr, nullptr);
    EXPECT_EQ(screens->loginOpened, opened + 1);
    // Waits for the failed request to be logged, so that it ends within this test and not during
    // the next one.
    waitFor([&] { return log().contains("errorStr = 服务器错误"); });
}

}  // namespace
