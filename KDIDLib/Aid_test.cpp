/*
 * Runs the id manager, its store and its requester against a TLS service on this machine whose
 * reply is picked by a mode, and checks both the id handed back and what the service was asked.
 * The fixture points the bundle's service base at that service; a test then moves the time with
 * advance, asks through value() or the asynchronous form, and reads the recorded calls, the store
 * or the log. Asynchronous tests have to turn the run loop, since the outcome of a request is told
 * there. The last test hands reply texts straight to the parser and needs no service.
 */
#include <set>

#include "KDIDLib/AidManager.h"
#include "KDIDLib/AidStorage.h"
#include "KDIDLib/KDIDTestSupport.h"
#include "platform/foundation/NSBundle.h"
#include "platform/net/SecTrust.h"
#include "sandbox/RawServer.h"
#include "sandbox/TestCertificates.h"
#include "sandbox/rpcgateway/RpcGateway.h"

using namespace sandbox;

namespace {

// Keeps the events in the order they came, so a test can check their count as well as their
// content.
struct Events : AidDelegate {
    void onAidEventChangedAid(int event, const std::string& aid) override { seen.emplace_back(event, aid); }
    std::vector<std::pair<int, std::string>> seen;
};

class AidTest : public KDIDTest {
protected:
    // The service has to be started before its base address is read. A failed ASSERT here makes
    // the framework skip the test body, while TearDown still runs.
    void SetUp() override {
        KDIDTest::SetUp();
        ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(TestCertificates::shared().caCertFile));
        ASSERT_TRUE(service.start());
        useBase(service.baseURL());
    }
    // The streamed front() is evaluated only when the expectation fails, so it is never called on
    // an empty list. The anchors are emptied so that later tests do not go on accepting the test
    // authority.
    void TearDown() override {
        EXPECT_TRUE(service.faults().empty()) << service.faults().front();
        SecTrustSetExtraAnchors({});
        KDIDTest::TearDown();
    }
    // Writes the plist first and then sets the main bundle path, so the new base is in place when
    // the bundle is looked at. A test may call it again midway to send later requests elsewhere.
    void useBase(const std::string& base) {
        writeBundlePlist("Info.plist", D({{"CFBundleIdentifier", "com.test.app"}, {"KDIDAidServiceBaseURL", base}}));
        NSBundle::setMainBundlePath(bundlePath());
    }
    // The default token holds a space, "&" and "=", which would split or damage the query if they
    // were not percent-encoded.
    std::string value(const std::string& app = "game", const std::string& token = "tok en&=") {
        return AidManager::instance()->valueTokenKdid(app, token, kdid);
    }
    AidService service;
    const std::string kdid = "AAAAAAAAAAAAAwAAAAAAAAAA";
};

TEST_F(AidTest, AnIdIsAskedForKeptForADayAndAskedForAgainWithTheOldOne) {
    EXPECT_EQ(value(), "AID1");
    auto calls = service.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].app, "game");
    EXPECT_EQ(calls[0].token, "tok en&=");  // percent-encoded on the way
    EXPECT_EQ(calls[0].id, kdid);
    EXPECT_EQ(calls[0].aid, "");
    EXPECT_EQ(AidStorage::instance()->aidValue("game"), "AID1");

    // 3600 / 86400 is about 0.04 days, below the limit of one day.
    advance(3600);
    EXPECT_EQ(value(), "AID1");  // fresh: no request
    EXPECT_EQ(service.calls().size(), 1u);

    // The id is now 3600 + 86400 = 90000 seconds old, about 1.04 days, so the service is asked
    // again and receives "AID1" as the old id.
    advance(86400);
    service.setMode(AidService::Mode::Changed);
    EXPECT_EQ(value(), "AID2");
    EXPECT_EQ(service.calls().back().aid, "AID1");
}

// The cases depend on their order, as each round starts from the id the one before it left: "AID1"
// is issued, kept, withdrawn, replaced by "AID2" and withdrawn again. Chunked gives "AID2" here
// but "AID1" in the asynchronous test, where it is the first id issued.
TEST_F(AidTest, RepliesWithdrawKeepOrReplaceTheId) {
    struct Case {
        AidService::Mode mode;
        std::string expected;
    } cases[] = {
        {AidService::Mode::New, "AID1"},      {AidService::Mode::Malformed, "AID1"},  // kept
        {AidService::Mode::Unauthorized, ""},                                         // withdrawn
        {AidService::Mode::Chunked, "AID2"},                                          // read whole
        {AidService::Mode::NotFound, ""},
    };
    for (const auto& c : cases) {
        service.setMode(c.mode);
        // Storing the same id again renews its time, so the step below makes it 86401 seconds old
        // in every round, just past a day.
        AidStorage::instance()->setAidAppName(AidStorage::instance()->aidValue("game"), "game");
        advance(86401);  // stale, so each round asks
        EXPECT_EQ(value(), c.expected) << static_cast<int>(c.mode);
        EXPECT_EQ(AidStorage::instance()->aidValue("game"), c.expected);
    }
}

TEST_F(AidTest, TheAsynchronousFormReportsOnThisRunLoop) {
    auto events = std::make_shared<Events>();
    service.setMode(AidService::Mode::Chunked);
    AidManager::instance()->requestAidTokenKdidAidDelegate("game", "t", kdid, events);
    // The started event comes before the call returns, with no turn of the run loop; its id is
    // empty because nothing was stored before.
    ASSERT_EQ(events->seen.size(), 1u);
    EXPECT_EQ(events->seen[0], std::make_pair(int(AidEventRequestStarted), std::string()));
    ASSERT_TRUE(runUntil([&] { return events->seen.size() == 2; }, 20));
    EXPECT_EQ(events->seen[1], std::make_pair(int(AidEventAidAvailable), std::string("AID1")));
    // Fresh now: told at once, no request.
    AidManager::instance()->requestAidTokenKdidAidDelegate("game", "t", kdid, events);
    EXPECT_EQ(events->seen.back(), std::make_pair(int(AidEventAidAvailable), std::string("AID1")));
    EXPECT_EQ(service.calls().size(), 1u);
}

TEST_F(AidTest, AFailedRequestKeepsTheOldIdAndLogsNoQuery) {
    AidStorage::instance()->setAidAppName("OLD", "game");
    advance(86401);
    useBase("https://127.0.0.1:" + std::to_string(closedPort()) + "/");
    EXPECT_EQ(value("game", "secret-token"), "OLD");  // stored again, with a new time
    // The failed request above stored "OLD" with the current time. Without this step the id would
    // be fresh, and the asynchronous form would answer from the store without a request.
    advance(86401);
    auto events = std::make_shared<Events>();
    AidManager::instance()->requestAidTokenKdidAidDelegate("game", "secret-token", kdid, events);
    ASSERT_TRUE(runUntil([&] { return events->seen.size() == 2; }, 20));
    EXPECT_EQ(events->seen[1], std::make_pair(int(AidEventRequestFailed), std::string("OLD")));
    // The failure has to be in the log first; otherwise the two absences checked below would prove
    // nothing.
    EXPECT_TRUE(log().contains("didFailWithError"));
    EXPECT_FALSE(log().contains("secret-token"));
    EXPECT_FALSE(log().contains(kdid));
}

// A reply that never ends is given up once past the cap, in both forms, as a
// failed request: the old id stays, and the service wrote little of its body.
TEST_F(AidTest, AnEndlessReplyIsGivenUpPastTheCap) {
    service.setMode(AidService::Mode::Endless);
    AidStorage::instance()->setAidAppName("OLD", "game");
    advance(86401);
    EXPECT_EQ(value(), "OLD");
    advance(86401);
    auto events = std::make_shared<Events>();
    AidManager::instance()->requestAidTokenKdidAidDelegate("game", "t", kdid, events);
    ASSERT_TRUE(runUntil([&] { return events->seen.size() == 2; }, 20));
    EXPECT_EQ(events->seen[1], std::make_pair(int(AidEventRequestFailed), std::string("OLD")));
    // One call for each form: a reply given up at the cap is not asked for again.
    EXPECT_EQ(service.calls().size(), 2u);
    // What the socket buffers took besides: far below an endless body's worth.
    EXPECT_LT(service.endlessBytesSent(), size_t{32} << 20);
}

TEST_F(AidTest, UnsafeNamesEmptyArgumentsAndPlainHttpAreRefused) {
    // "x..y" shows that ".." is refused anywhere in a name, not only as the whole of it.
    for (const std::string app : {"", "a/b", "a?b", "a#b", "..", "x..y"}) EXPECT_EQ(value(app), "") << app;
    EXPECT_EQ(value("game", ""), "");
    // Called directly because value() passes the fixture's own identifier.
    EXPECT_EQ(AidManager::instance()->valueTokenKdid("game", "t", ""), "");
    auto events = std::make_shared<Events>();
    AidManager::instance()->requestAidTokenKdidAidDelegate("a/b", "t", kdid, events);
    // Refused arguments give the delegate no event at all, unlike the base without https below,
    // which is reported as not started before the call returns.
    EXPECT_TRUE(events->seen.empty());
    EXPECT_TRUE(service.calls().empty());

    useBase("http://127.0.0.1:1/");
    AidManager::instance()->requestAidTokenKdidAidDelegate("game", "t", kdid, events);
    ASSERT_EQ(events->seen.size(), 1u);
    EXPECT_EQ(events->seen[0].first, AidEventRequestNotStarted);
}

// The expected values show that the reply is matched as text and not parsed as JSON: the order of
// the keys and the comma after the status both decide the result. Whatever does not match leaves
// the old id.
TEST(AidRequester, ReadsTheIdOutOfTheReplyText) {
    struct Case {
        const char* reply;
        const char* expected;
    } cases[] = {
        {R"({"isError":false,"status":200,"data":{"aid":"N1","action":"new"}})", "N1"},
        {R"({"isError":false,"status":200,"data":{"aid":"C1","action":"changed"}})", "C1"},
        {R"({"isError":false,"status":200,"data":{"aid":"S1","action":"same"}})", "old"},
        {R"({"isError":false,"status":200,"data":{"action":"new","aid":"X"}})", "old"},  // the id must come first
        {R"({"isError":true,"status":401,"msg":"x"})", ""},
        {R"({"isError":true,"status":404,"msg":"x"})", ""},
        {R"({"isError":true,"status":401})", "old"},  // no "," after the status: not read
        {R"({"isError":true,"status":500,"msg":"x"})", "old"},
        {R"({"isError":false})", "old"},
        {"", "old"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AidRequester::aidFromJsonOldAid(Value(c.reply), "old"), c.expected) << c.reply;
    EXPECT_EQ(AidRequester::aidFromJsonOldAid(Value(), "old"), "old");
    EXPECT_TRUE(AidRequester::isContainStrContain(Value("abc"), Value("b")));
    EXPECT_FALSE(AidRequester::isContainStrContain(Value(), Value("b")));
    // 0 is the time the store gives when it holds nothing. Counted from 1970 that is thousands of
    // days ago, so a missing id never passes as fresh.
    EXPECT_TRUE(AidManager::isUpToDateDiffDay(1, 0) == false);
}

}  // namespace
