// The aggregator's server client against the fake aggregator: the coded
// bodies the fake decodes with its own code, the host rotation on the virtual
// clock, the server-list merge and the pages.
#include "aggregator/SDKNetworkManager.h"

#include <gtest/gtest.h>

#include "aggregator/AggregatorTestSupport.h"
#include "aggregator/ZEZIVeltoChannelCooperater.h"
#include "platform/net/SecTrust.h"
#include "sandbox/TestCertificates.h"
#include "sandbox/aggregator/AggregatorWire.h"
#include "sandbox/kit/Base64.h"
#include "sandbox/kit/Json.h"

using namespace sandbox;

namespace {

// Fixture for the server client's tests. SetUp puts the product code, the product key and the
// channel type in place before it asks for the shared manager, because sharedInstance makes the
// host list, session id and public parameters just once. The tests then start a call with a
// Pending's block, wait for the reply, and compare it with what the fake recorded.
class NetworkManagerTest : public AggregatorTest {
protected:
    void SetUp() override {
        AggregatorTest::SetUp();
        auto config = make<ZEZIVeltoSDKInitConfigure>();
        config->setProductCode(kCode);
        config->setProductKey(kKey);
        SDKCooperater::shareCooperater()->setPlatformCfg(config);
        ZEZIVeltoChannelCooperater::defaultCooperater()->setChannelCfgDic(D({{"channel_type", kChannel}}));
        manager = SDKNetworkManager::sharedInstance();
    }

    // Starts a call and hands back a function that waits for its reply.
    struct Pending {
        // The block copies these two pointers, so a reply that comes after the Pending has gone
        // out of scope still writes to live memory. The flag is separate from the value because
        // nil is a valid reply, given when no host answered, and the starting text "pending" keeps
        // a call that never replied from looking like nil.
        std::shared_ptr<Value> reply = std::make_shared<Value>(Value("pending"));
        std::shared_ptr<bool> done = std::make_shared<bool>(false);
        SDKNetworkManager::ReplyBlock block() {
            return [reply = reply, done = done](const Value& r) {
                *reply = r;
                *done = true;
            };
        }
    };

    Value wait(Pending& p) {
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
        // a function that returns one. After a time-out the caller therefore goes on with the
        // "pending" text.
        EXPECT_TRUE(runUntil([&] { return *p.done; }, kWait));
        return *p.reply;
    }

    Value checkLogin(const Value& params) {
        Pending p;
        manager->loginVerifyInterfaceHandler(params, p.block());
        return wait(p);
    }

    std::shared_ptr<SDKNetworkManager> manager;
};

TEST_F(NetworkManagerTest, RequestsCarryThePublicKeysAndPassTheFakesChecks) {
    Value reply = checkLogin(D({{"uid", "u1"}, {"user_name", "nick"}, {"token", "t"}, {"device_id", "caller wins"}}));
    ASSERT_TRUE(reply["result"].boolValue());
    auto calls = fake->callsTo(kAggregatorCheckLoginPath);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].accepted) << calls[0].failure;
    EXPECT_EQ(calls[0].host, api);
    EXPECT_EQ(calls[0].productCode, kCode);
    EXPECT_EQ(calls[0].field("uid"), "u1");
    EXPECT_EQ(calls[0].field("device_id"), "caller wins");  // the caller's values win here
    EXPECT_EQ(calls[0].field("channel_code"), "977");
    EXPECT_EQ(calls[0].field("platform"), "1");
    EXPECT_EQ(calls[0].field("debug"), "true");
    EXPECT_EQ(calls[0].field("net_type"), "1");
    EXPECT_EQ(calls[0].field("sdk_v"), "2.5.4");
    EXPECT_EQ(calls[0].field("sdk_sub_v"), "v1");
    EXPECT_EQ(calls[0].field("channel_sdk_v"), "3.4");
    EXPECT_EQ(calls[0].field("screen_height"), "2532");
    EXPECT_EQ(calls[0].field("screen_width"), "1170");
    EXPECT_EQ(calls[0].field("time"), "1700000000000");
    EXPECT_EQ(calls[0].field("session_id").size(), 32u);

    // Time moves on between requests; the session id stays.
    advance(0.005);
    checkLogin(D({{"uid", "u1"}, {"user_name", "nick"}, {"token", "t"}}));
    calls = fake->callsTo(kAggregatorCheckLoginPath);
    ASSERT_EQ(calls.size(), 2u);
    // The time is in milliseconds: 0.005 s adds 5 to 1700000000000. This shows that the value is
    // refreshed per request, while the session id made at set-up is reused.
    EXPECT_EQ(calls[1].field("time"), "1700000000005");
    EXPECT_EQ(calls[1].field("session_id"), calls[0].field("session_id"));
    EXPECT_EQ(calls[1].field("session_id"), manager->session_id());
}

TEST_F(NetworkManagerTest, TheRoleReportLetsThePublicValuesWin) {
    // publicDict hands out a copy, so the changed uid has no effect until setPublicDict stores it.
    // The merge runs the other way round from the login check: there the caller's device_id
    // replaced the public one, here "public uid" replaces "given uid". The name still arrives as
    // given, since no public value takes its place.
    Value pub = manager->publicDict();
    pub.set("uid", "public uid");
    manager->setPublicDict(pub);
    auto role = make<ZEZIVeltoSDKGameRoleInfo>();
    role->setServerId("s1");
    role->setGameRoleID(42);
    Pending p;
    manager->updateRoleWithUidNameRoleInfoHandler(Value("given uid"), Value("nick"), role, p.block());
    wait(p);
    auto calls = fake->callsTo(kAggregatorRolePath);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].accepted) << calls[0].failure;
    EXPECT_EQ(calls[0].field("uid"), "public uid");
    EXPECT_EQ(calls[0].field("username"), "nick");
    EXPECT_EQ(calls[0].field("serverID"), "s1");
    EXPECT_EQ(calls[0].field("gameRoleID"), "42");
    EXPECT_EQ(calls[0].field("gameRoleLevel"), "0");  // the getters' defaults travel
    EXPECT_EQ(calls[0].field("gameRoleGender"), "男");
    EXPECT_EQ(calls[0].field("roleCreateTime"), "0");
    EXPECT_EQ(calls[0].json->find("serverName"), nullptr);  // never set: left out
}

TEST_F(NetworkManagerTest, OrdersCarryTheirKeysWithTheirKinds) {
    auto order = ZEZIVeltoSDKPayOrderInfo::info();
    order->setGoodsID("g1");
    order->setProductName("Gem");
    order->setCpOrderID("cp-9");
    // These values show whether the numbers keep double precision. Passed through a float, 0.1
    // would come back as 0.10000000149011612 and fail the exact comparison below. The amount is
    // also sent as set, not worked out again: 0.1 * 3 in doubles is 0.30000000000000004, not 0.3.
    order->setPrice(0.1);
    order->setAmount(0.3);
    order->setCount(3);
    order->setCallbackUrl("http://cb");
    auto role = make<ZEZIVeltoSDKGameRoleInfo>();
    role->setServerId("s1");
    role->setServerName("S One");
    role->setVipLevel(2);
    Pending p;
    manager->orderInterfaceRoleInfoHandler(order, role, p.block());
    Value reply = wait(p);
    EXPECT_EQ(reply["data"]["order_id"].str(), "VT-ORDER-1");
    auto calls = fake->callsTo(kAggregatorOrderPath);
    ASSERT_EQ(calls.size(), 1u);
    const AggregatorCall& c = calls[0];
    EXPECT_TRUE(c.accepted) << c.failure;
    EXPECT_EQ(c.json->find("price")->numberValue(), 0.1);  // not the single-precision neighbour
    EXPECT_EQ(c.json->find("amount")->numberValue(), 0.3);
    EXPECT_TRUE(c.json->find("count")->isInteger());
    // The description was never set but travels as an empty string, as the token does, whereas
    // absent pay_params and extras_params leave no key at all.
    EXPECT_EQ(c.field("goods_desc"), "");
    EXPECT_EQ(c.field("cp_order_id"), "cp-9");
    EXPECT_EQ(c.field("callback_url"), "http://cb");
    EXPECT_EQ(c.field("token"), "");
    EXPECT_EQ(c.json->find("pay_params"), nullptr);  // the adapter has no pay parameters
    EXPECT_EQ(c.json->find("extras_params"), nullptr);
    // The role travels inside the order as Base64 text of its own JSON object, so it needs a
    // second decoding. Its keys differ from those of the role report, server_id here against
    // serverID there.
    auto roleJson = kit::parseJson(*kit::base64Decode(c.field("game_role_info")));
    ASSERT_TRUE(roleJson);
    EXPECT_EQ(roleJson->stringAt("server_id"), "s1");
    EXPECT_EQ(roleJson->stringAt("server_name"), "S One");
    EXPECT_EQ(roleJson->stringAt("vip_level"), "2");
    EXPECT_EQ(roleJson->stringAt("game_role_level"), "0");
    EXPECT_EQ(roleJson->find("game_role_name"), nullptr);
}

TEST_F(NetworkManagerTest, TheRotationTriesEachHostOnceFromTheKeptIndex) {
    std::string a = api;
    std::string b = fake->addHost(AggregatorHostBehaviour::Stalled);
    std::string c = fake->addHost(AggregatorHostBehaviour::Stalled);
    manager->setServeUrls({a, b, c});
    // Starting at 1 in a list of three gives the order B, C, A, so the test also covers the wrap
    // from the last index back to 0.
    manager->setSelectedIndex(1);
    Pending p;
    manager->checkGameVersion(p.block());
    // The clock may move only once B holds the connection, so that its 6 s time-out is already
    // running. At 5.9 s C must still be untouched; the next 0.2 s makes 6.1 s and passes the
    // limit. C then gets a full 6 s of its own.
    ASSERT_TRUE(runUntil([&] { return fake->silentConnections() == 1; }, kWait));  // B
    advance(5.9);
    EXPECT_FALSE(runUntil([&] { return fake->silentConnections() == 2; }, 0.2));
    advance(0.2);
    ASSERT_TRUE(runUntil([&] { return fake->silentConnections() == 2; }, kWait));  // then C
    advance(6);
    Value reply = wait(p);  // then A
    EXPECT_TRUE(reply["result"].boolValue());
    // The kept index is A's place in the list, 0, not its place in the order of tries, which was
    // third.
    EXPECT_EQ(manager->selectedIndex(), 0u);
    ASSERT_EQ(fake->calls().size(), 1u);
    EXPECT_EQ(fake->calls()[0].host, a);

    // The next call starts with A.
    Pending next;
    manager->checkGameVersion(next.block());
    wait(next);
    // The count is still 2, so the second call went straight to A without trying B or C again.
    EXPECT_EQ(fake->silentConnections(), 2u);
}

TEST_F(NetworkManagerTest, ASlowHostStillAnswersWithinItsTimeOut) {
    std::string slow = fake->addHost(AggregatorHostBehaviour::Slow);
    manager->setServeUrls({slow, api});
    Pending p;
    manager->checkGameVersion(p.block());
    EXPECT_TRUE(wait(p)["result"].boolValue());
    // Had the slow host been given up, the rotation would have moved on to the second host and
    // kept index 1.
    EXPECT_EQ(manager->selectedIndex(), 0u);
    ASSERT_EQ(fake->calls().size(), 1u);
    EXPECT_EQ(fake->calls()[0].host, slow);
}

TEST_F(NetworkManagerTest, NoAnswerGivesNilAndKeepsTheIndex) {
    std::string closed = fake->addHost(AggregatorHostBehaviour::Closed);
    std::string dropped = fake->addHost(AggregatorHostBehaviour::Dropped);
    std::string garbage = fake->addHost(AggregatorHostBehaviour::Garbage);
    std::string stalled = fake->addHost(AggregatorHostBehaviour::Stalled);
    manager->setServeUrls({closed, dropped, garbage, stalled});
    // From index 2 the order is garbage, stalled, closed, dropped. Only the stalled host uses up
    // its time-out, so a single step of 6 s is enough to finish the round.
    manager->setSelectedIndex(2);
    Pending p;
    manager->checkGameVersion(p.block());
    ASSERT_TRUE(runUntil([&] { return fake->silentConnections() == 2; }, kWait));  // garbage, then the stall
    advance(6);
    EXPECT_TRUE(wait(p).isNil());  // then closed and dropped
    // Garbage, stalled and dropped make up the three; the closed host adds nothing to this count.
    EXPECT_EQ(fake->silentConnections(), 3u);
    EXPECT_EQ(manager->selectedIndex(), 2u);

    // With an empty list there is no host to try and no index to wrap, yet the block must still
    // run, with nil, or the caller would wait for ever.
    manager->setServeUrls({});
    Pending none;
    manager->checkGameVersion(none.block());
    EXPECT_TRUE(wait(none).isNil());
}

TEST_F(NetworkManagerTest, AnyHTTPResponseEndsTheRotation) {
    std::string html = fake->addHost(AggregatorHostBehaviour::Html500);
    std::string array = fake->addHost(AggregatorHostBehaviour::JsonArray);
    std::string empty = fake->addHost(AggregatorHostBehaviour::Empty200);
    for (const std::string& host : {html, array, empty}) {
        manager->setServeUrls({fake->addHost(AggregatorHostBehaviour::Closed), host, api});
        // Each round leaves the index at 1, so without this reset the next one would start at the
        // answering host and skip the closed one. An index of 1 afterwards proves that the
        // rotation passed the closed host and stopped before api, which would have given 2. The
        // reply is an empty dictionary, not nil, so callers can tell an unusable answer from no
        // answer.
        manager->setSelectedIndex(0);
        Pending p;
        manager->checkGameVersion(p.block());
        Value reply = wait(p);
        EXPECT_TRUE(reply.isDictionary()) << host;
        EXPECT_EQ(reply.count(), 0u) << host;
        EXPECT_EQ(manager->selectedIndex(), 1u) << host;
    }
}

TEST_F(NetworkManagerTest, TheServerListGoesInFrontOfTheConfiguredHosts) {
    std::string configured1 = fake->addHost();
    std::string configured2 = "https://backup.example.invalid";
    fake->setServerList(
        kCode, kChannel,
        "[\"" + configured1 + "\",\"ftp://x\",\"not a url\",5,\"http://\",\"https://" + "fetched.example.invalid\"]");
    // A start value other than 0 makes the later check prove that the merge resets the index.
    manager->setSelectedIndex(2);
    bool done = false;
    manager->updateServerListWithChannelParamsHandler(
        D({{"velto_server_config", A({Value(configured1), Value(configured2)})}}), [&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }, kWait));
    // Of the six entries the first and last are taken, and the two configured hosts follow, which
    // makes four. Duplicates stay: configured1 is both fetched and configured, so it appears
    // twice.
    EXPECT_EQ(manager->serveUrls(),
              (std::vector<std::string>{configured1, "https://fetched.example.invalid", configured1, configured2}));
    EXPECT_EQ(manager->selectedIndex(), 0u);
    auto pages = fake->pageRequests();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].path, std::string("//") + kCode + "-" + kChannel + ".html");  // the default base ends in "/"
    EXPECT_TRUE(log().contains("server-list entry dropped, not an http(s) host URL: ftp://x"));
}

TEST_F(NetworkManagerTest, TheServerListBaseAndItsFailures) {
    std::string other = fake->addHost();
    fake->setServerList(kCode, kChannel, "[\"" + api + "\"]");
    // A base without a final slash gives one slash in the path. The empty string and the number 12
    // both fall back to the default base, hence the double slash.
    struct Case {
        Value base;
        std::string path;
    } cases[] = {
        {Value(other), std::string("/") + kCode + "-" + kChannel + ".html"},
        {Value(""), std::string("//") + kCode + "-" + kChannel + ".html"},
        {Value(12), std::string("//") + kCode + "-" + kChannel + ".html"},
    };
    for (const Case& c : cases) {
        fake->clearRecords();
        // The list is set again for each case because fetched hosts are added in front of the
        // current list when the configuration names none. Without this the second case would end
        // with api twice.
        manager->setServeUrls({"http://kept.invalid"});
        bool done = false;
        manager->updateServerListWithChannelParamsHandler(D({{"veltosdk_server_ip_config", c.base}}),
                                                          [&] { done = true; });
        ASSERT_TRUE(runUntil([&] { return done; }, kWait));
        ASSERT_EQ(fake->pageRequests().size(), 1u) << c.base.description();
        EXPECT_EQ(fake->pageRequests()[0].path, c.path);
        EXPECT_EQ(manager->serveUrls(), (std::vector<std::string>{api, "http://kept.invalid"}));
    }
    // A page that is not there, or late: the list stays and the block runs all the same.
    std::string stalled = fake->addHost(AggregatorHostBehaviour::Stalled);
    for (const std::string& base : {api + "/missing", stalled}) {
        manager->setServeUrls({"http://kept.invalid"});
        bool done = false;
        manager->updateServerListWithChannelParamsHandler(D({{"veltosdk_server_ip_config", base}}),
                                                          [&] { done = true; });
        // Only the stalled page needs the clock moved, and only after the connection is seen. Its
        // limit is 3 s, half that of an API call.
        if (base == stalled) {
            ASSERT_TRUE(runUntil([&] { return fake->silentConnections() == 1; }, kWait));
            advance(3);
        }
        ASSERT_TRUE(runUntil([&] { return done; }, kWait)) << base;
        EXPECT_EQ(manager->serveUrls(), (std::vector<std::string>{"http://kept.invalid"}));
    }
}

TEST_F(NetworkManagerTest, TheAntiAddictionPageIsAskedForOnTheReportHost) {
    fake->setAntiAddiction(kCode, kChannel, R"({"limit":90,"tips":"休息一下"})");
    bool done = false;
    Value page;
    manager->getAntiIndulgeMessage([&](const Value& r) {
        page = r;
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }, kWait));
    EXPECT_EQ(page["limit"].integerValue(), 90);
    // Here a slash separates the product code from the channel, where the server-list page has a
    // hyphen.
    EXPECT_EQ(fake->pageRequests().back().path, std::string("/") + kCode + "/" + kChannel + ".html");
}

TEST_F(NetworkManagerTest, HTTPSHostsAreTrustedOnlyWithAValidCertificate) {
    const TestCertificates& certs = TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(certs.caCertFile));
    std::string good = fake->addHost(AggregatorHostBehaviour::Normal, AggregatorCertificate::Valid);
    std::string wrongHost = fake->addHost(AggregatorHostBehaviour::Normal, AggregatorCertificate::WrongHost);
    std::string selfSigned = fake->addHost(AggregatorHostBehaviour::Normal, AggregatorCertificate::SelfSigned);
    ASSERT_EQ(good.rfind("https://", 0), 0u);
    // The two hosts with bad certificates come first, so index 2 is reached only if both are
    // refused. A refused certificate counts as no answer, and the rotation goes on to the next
    // host.
    manager->setServeUrls({wrongHost, selfSigned, good});
    manager->setSelectedIndex(0);
    Pending p;
    manager->checkGameVersion(p.block());
    EXPECT_TRUE(wait(p)["result"].boolValue());
    EXPECT_EQ(manager->selectedIndex(), 2u);
    ASSERT_EQ(fake->calls().size(), 1u);  // the refused hosts never saw the request
    EXPECT_EQ(fake->calls()[0].host, good);
    // The extra anchor was set outside the fixture, so it is removed here to keep the test
    // authority out of later tests.
    SecTrustSetExtraAnchors({});
}

}  // namespace
