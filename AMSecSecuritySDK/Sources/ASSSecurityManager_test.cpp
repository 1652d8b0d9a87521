/*
 * Drives whole token tasks through the public calls of ASSSecureSdk against a scripted gateway,
 * and checks three things: the result handed back, the request that was sent, and the records left
 * behind. A test usually scripts the gateway and sets the virtual clock first, then queues a task
 * and waits for its callback, since a reply or a date set later would miss that task. Moving the
 * clock stands in for elapsed days, and restartSDK() for a new process that has just the stored
 * records to go on. Two tests hold the RPC with an interceptor to look at the SDK while a report
 * is under way.
 */
#include "AMSecSecuritySDK/Sources/ASSSecurityManager.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "AMSecSecuritySDK/Sources/AMSecTestSupport.h"
#include "AMSecSecuritySDK/Sources/ASSCommonUtils.h"
#include "AMSecSecuritySDK/Sources/ASSSecurityTKBase64.h"
#include "AMSecSecuritySDK/Sources/ASSSettings.h"
#include "AMSecSecuritySDK/Sources/ASSStorageAccesser.h"
#include "AMSecSecuritySDK/Sources/AmbSecXKCKeychain.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUUID.h"

namespace ASSSecurityManager_test {

using namespace sandbox;

namespace {

// Noon UTC falls on the same calendar date from UTC-12 to just short of UTC+12 (20:00 at UTC+8),
// so a date rule sees the intended day in those time zones.
double noonOf(int year, int month, int day) {
    NSDateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = 12;
    return NSCalendar::dateFromComponents(c, NSTimeZone::UTC());
}

// Holds every RPC before it starts until released.
struct Gate : MGRpcInterceptor {
    // Blocks the thread that runs the RPC. The entry is counted before the wait, so a test can see
    // that a report has arrived while it is still held.
    std::shared_ptr<MGRpcOperation> beforeRpcOperation(std::shared_ptr<MGRpcOperation> op) override {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        // Waiting gives up the mutex, which lets enteredCount() and release() run meanwhile. The
        // predicate covers spurious wakeups and a release that came before the wait.
        changed.wait(lock, [&] { return open; });
        return op;
    }
    std::shared_ptr<MGRpcOperation> afterRpcOperation(std::shared_ptr<MGRpcOperation> op) override { return op; }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    int enteredCount() {
        std::lock_guard lock(mutex);
        return entered;
    }
    std::mutex mutex;
    std::condition_variable changed;
    // Goes from false to true once and is not reset, so RPCs that come after release() pass
    // straight through.
    bool open = false;
    int entered = 0;
};

// Turns the asynchronous token call into a blocking one and counts reports apart from log uploads,
// so the tests can be written as plain sequences.
class ASSSecurityManagerTest : public AMSecTest {
protected:
    // Queues a token task and waits for its callback's result.
    std::shared_ptr<ASSTokenResult> token(int32_t mode = 0,
                                          const Value& parameters = D({{"tid", ""}, {"userid", ""}})) {
        // The callback runs on the task queue's thread while the test thread polls, so both take
        // this mutex around the result.
        std::mutex m;
        std::shared_ptr<ASSTokenResult> result;
        ASSSecureSdk::initTokenParametersCallback(mode, parameters, [&](std::shared_ptr<ASSTokenResult> r) {
            std::lock_guard lock(m);
            result = r;
        });
        EXPECT_TRUE(runUntil(
            [&] {
                std::lock_guard lock(m);
                return result != nullptr;
            },
            30));
        return result;
    }
    std::string kdid() { return KDDevice::kdid(); }
    // Reports only (error-log uploads go to the same gateway).
    size_t reports(const RpcGateway& g) const {
        size_t n = 0;
        // The comparison adds 1 or 0: one report and one log upload give 1.
        for (const auto& call : g.calls()) n += call.operationType == RpcGateway::kReportOperation;
        return n;
    }
    size_t reports() const { return reports(gateway); }
};

// No task is queued here, so the zero call count shows that reading the token does not itself
// contact the gateway.
TEST_F(ASSSecurityManagerTest, AFreshDeviceAnswersAtOnceWithItsRandomIdentifier) {
    auto result = ASSSecureSdk::getTokenResult();
    const std::string random = result->clientKey().str();
    EXPECT_TRUE(NSUUID::initWithUUIDString(random).has_value()) << random;
    EXPECT_EQ(result->vkeyid(), Value(random));
    EXPECT_EQ(result->vkeyidToken(), Value(""));
    EXPECT_TRUE(result->umidToken().isNil());  // no outside token class here
    EXPECT_EQ(gateway.callCount(), 0u);
}

TEST_F(ASSSecurityManagerTest, AnEarlierSharedApdidStandsInUntilTheFirstReport) {
    // What an older SDK left in the shared item.
    const std::string json = R"({"apdid":{"value":"LEGACY-APDID"}})";
    // The item is encrypted under the record key and then encoded as web-safe Base64. It has to be
    // stored before the first SDK call of the test, because the manager reads its records when it
    // is made.
    Value sealed = ASSCommonUtils::aesEncrypt(Value::data(json.data(), json.size()), ASSSettings::recordKey());
    AmbSecXKCKeychain::setPasswordForServiceAccount(
        ASSSecurityTKBase64::stringByWebSafeEncodingDataPadded(sealed, true), Value("sec_sdk_shared"),
        Value("password"));
    EXPECT_EQ(ASSSecureSdk::getTokenResult()->vkeyid(), Value("LEGACY-APDID"));
    token();
    auto sent = gateway.calls().back();
    EXPECT_NE(sent.requestJSON.find(R"("apdid":"LEGACY-APDID")"), std::string::npos) << sent.requestJSON;
}

TEST_F(ASSSecurityManagerTest, TheFirstTaskReportsTheProfileAndKeepsTheReply) {
    auto result = token();
    ASSERT_TRUE(result);
    const std::string id = kdid();
    EXPECT_EQ(result->vkeyid(), Value(gateway.apdidFor(id)));
    EXPECT_EQ(result->vkeyidToken(), Value(gateway.tokenFor(id)));
    // Counts calls of any type, so this also shows that no log upload went along with the first
    // report.
    ASSERT_EQ(gateway.callCount(), 1u);
    auto sent = gateway.calls()[0];
    EXPECT_EQ(sent.operationType, RpcGateway::kReportOperation);
    EXPECT_EQ(sent.kdid, id);
    EXPECT_TRUE(sent.compressed);
    EXPECT_NE(sent.requestJSON.find(R"("apdid":"","token":"","umidToken":"","version":"3","lastTime":"")"),
              std::string::npos)
        << sent.requestJSON;
    // getTokenResult reads the kept reply, also in a new process.
    EXPECT_EQ(ASSSecureSdk::getTokenResult()->vkeyid(), Value(gateway.apdidFor(id)));
    // Drops what is held in memory, so the next answer has to come from the stored records.
    restartSDK();
    EXPECT_EQ(ASSSecureSdk::getTokenResult()->vkeyidToken(), Value(gateway.tokenFor(id)));
    EXPECT_FALSE(ASSStorageAccesser::loadLastLoginTime().isNil());
}

TEST_F(ASSSecurityManagerTest, ACachedDeviceReportsAgainAfterADayOrWhenItsClockWentBack) {
    const double start = PlatformClock::now();
    token();
    advance(3 * 3600);
    token();
    EXPECT_EQ(reports(), 1u);  // same profile, same day
    // One second more than a day. With the 3 hours before it, 97201 s have passed since the one
    // report so far.
    advance(86401);
    token();
    EXPECT_EQ(reports(), 2u);
    EXPECT_NE(gateway.calls()[1].requestJSON.find("\"token\":\"" + gateway.tokenFor(kdid()) + "\""), std::string::npos);
    // The elapsed time is now negative. A check for "more than a day old" alone would take the
    // cache as fresh and skip this report.
    PlatformClock::useVirtualTime(start - 600);  // before the last report
    token();
    EXPECT_EQ(reports(), 3u);
}

TEST_F(ASSSecurityManagerTest, OnTheBusiestShoppingDaysACachedDeviceDoesNotReport) {
    PlatformClock::useVirtualTime(noonOf(2023, 11, 11));
    token();  // no cache: the report is made
    EXPECT_EQ(reports(), 1u);
    // The cache is 31 days old, so a report is overdue and the date alone holds it back. One day
    // later the same cache is reported.
    PlatformClock::useVirtualTime(noonOf(2023, 12, 12));
    token();
    EXPECT_EQ(reports(), 1u);
    PlatformClock::useVirtualTime(noonOf(2023, 12, 13));
    token();
    EXPECT_EQ(reports(), 2u);
}

TEST_F(ASSSecurityManagerTest, RejectedRepliesKeepTheCacheAndTheLastReportTime) {
    // An accepted report sets the baseline that each rejected reply below must leave as it is.
    auto first = token();
    const Value lastLogin = ASSStorageAccesser::loadLastLoginTime();
    // Error-log uploads of the earlier cases reach the same gateway: the scripted reply is the report's.
    auto report = [&](Reply r) { gateway.queueReplyFor(RpcGateway::kReportOperation, std::move(r)); };
    struct Case {
        const char* what;
        std::function<void()> script;
    } cases[] = {
        {"token of blanks", [&] { gateway.setTokenOverride("   "); }},
        {"empty token", [&] { gateway.setTokenOverride(""); }},
        {"success false", [&] { report(RpcGateway::resultReply(1000, R"({"success":false})")); }},
        {"result of the wrong type", [&] { report(RpcGateway::resultReply(1000, R"("just text")")); }},
        {"apdid of the wrong type",
         [&] { report(RpcGateway::resultReply(1000, R"({"success":true,"apdid":7,"token":"T"})")); }},
        {"status 1001", [&] { report(RpcGateway::resultReply(1001, "", "m", "t")); }},
        {"500 page", [&] { report(Reply::text(500, "<html/>", "text/html")); }},
    };
    size_t made = reports();
    for (auto& c : cases) {
        c.script();
        // Makes a report due by age, since the unchanged profile would not cause one.
        advance(86401);
        auto result = token();
        ASSERT_TRUE(result) << c.what;
        // Exactly one report per case, so the count goes from 1 to 8 over the seven cases. A
        // rejected reply is not retried within its task.
        EXPECT_EQ(reports(), ++made) << c.what;
        EXPECT_EQ(result->vkeyid(), first->vkeyid()) << c.what;
        EXPECT_EQ(result->vkeyidToken(), first->vkeyidToken()) << c.what;
        // The time of the last accepted report must stay, or a rejected reply would put off the
        // next report by a day.
        EXPECT_EQ(ASSStorageAccesser::loadLastLoginTime(), lastLogin) << c.what;
        // An override stays in force until cleared. Left in place, it would make the later cases
        // fail for its reason and not their own.
        gateway.setTokenOverride(std::nullopt);
    }
}

TEST_F(ASSSecurityManagerTest, WithoutACacheARejectedReplyLeavesTheRandomIdentifier) {
    gateway.setTokenOverride("   ");
    auto result = token();
    EXPECT_EQ(result->vkeyid(), result->clientKey());
    EXPECT_EQ(result->vkeyidToken(), Value(""));
    // Nothing may be stored either, or a later process would take the rejected reply for a cache.
    EXPECT_FALSE(ASSStorageAccesser::loadStorageModelFromKeychain());
}

TEST_F(ASSSecurityManagerTest, TheRepliesSwitchesAreAppliedAndStoredOnce) {
    // The 0 in "101" is the data-mode switch, and its two 1s turn on the token-mode and gid
    // switches. The second text is the log-upload switch.
    gateway.setSwitches("101", "0");
    token();
    EXPECT_TRUE(ASSSettingModel::getVkeySwitchInTokenMode());
    EXPECT_FALSE(ASSSettingModel::getVkeySwitchInDataMode());
    EXPECT_TRUE(ASSSettingModel::getGidSwitch());
    EXPECT_FALSE(ASSSettingModel::getLogUploadSwitch());
    restartSDK();
    ASSSecurityManager::sharedInstance();  // loads the stored switches
    EXPECT_TRUE(ASSSettingModel::getGidSwitch());
    EXPECT_FALSE(ASSSettingModel::getLogUploadSwitch());
    gateway.setSwitches("11", "10");  // too short and too long: nothing changes
    advance(86401);
    token();
    EXPECT_TRUE(ASSSettingModel::getGidSwitch());
    EXPECT_FALSE(ASSSettingModel::getLogUploadSwitch());
}

// Mode 2 reports to the plain gateway, while 0, 1 and the unknown 7 go to the default one.
TEST_F(ASSSecurityManagerTest, TheModeChoosesTheGateway) {
    struct Case {
        int32_t mode;
        bool plain;
    } cases[] = {{2, true}, {0, false}, {1, false}, {7, false}};
    for (auto& c : cases) {
        // A new process with empty storage has no cache, so each mode is certain to report.
        restartSDK();
        ASSStorageAccesser::clearStorage();
        // The default gateway serves three of the cases and its count carries over, so each case
        // is measured against the count before it.
        size_t before = reports(c.plain ? plainGateway : gateway);
        token(c.mode);
        EXPECT_EQ(reports(c.plain ? plainGateway : gateway), before + 1) << c.mode;
        EXPECT_EQ(ASSCommon::environmentMode(), c.mode);
    }
    // Mode 3 takes its address from the settings. No task is needed, as the configuration is read
    // back directly.
    writeSettings(D({{"ASSGatewayURLStableTest", plainGateway.gatewayURL()}}));
    ASSCommon::setupEnvironmentMode(3);
    EXPECT_EQ(ASSCommon::getRPCURL(), plainGateway.gatewayURL());
    EXPECT_EQ(ASSCommon::getServerHost(), "127.0.0.1");
    EXPECT_TRUE(ASSCommon::useURLWhitelist());
}

TEST_F(ASSSecurityManagerTest, CallsWhileATaskWaitsToStartJoinIt) {
    auto gate = std::make_shared<Gate>();
    MGRpcClient::defaultClient()->addInterceptor(gate);
    std::mutex m;
    std::vector<std::pair<int, std::shared_ptr<ASSTokenResult>>> results;
    auto callback = [&](int n) {
        // The number is captured by value because the outer lambda's parameter is gone by the time
        // the callback runs.
        return [&, n](std::shared_ptr<ASSTokenResult> r) {
            std::lock_guard lock(m);
            results.emplace_back(n, r);
        };
    };
    ASSSecureSdk::initTokenParametersCallback(0, D({}), callback(1));
    // The first task must have started before the next calls are made. If it were still waiting,
    // they would join it and there would be one task instead of two.
    ASSERT_TRUE(runUntil([&] { return gate->enteredCount() == 1; }));  // the first task is reporting
    // Still answered at once while a task is running.
    EXPECT_TRUE(ASSSecureSdk::getTokenResult()->vkeyid().isString());
    ASSSecureSdk::initTokenParametersCallback(0, D({{"tid", "first"}}), callback(2));
    ASSSecureSdk::initTokenParametersCallback(0, D({{"tid", "second"}}), callback(3));
    gate->release();
    ASSERT_TRUE(runUntil(
        [&] {
            std::lock_guard lock(m);
            return results.size() == 3;
        },
        30));
    std::lock_guard lock(m);
    // The queue is serial, so the held task answers before the one that callers 2 and 3 share.
    EXPECT_EQ(results[0].first, 1);
    EXPECT_EQ(results[1].second, results[2].second);  // one task answered both
    // ... with the newest arguments: its new tid changed the profile, so it reported.
    ASSERT_EQ(reports(), 2u);
    EXPECT_NE(gateway.calls().back().requestJSON.find(R"("IC1":"second")"), std::string::npos);
}

TEST_F(ASSSecurityManagerTest, AGatewayThatNeverAnswersCostsThirtySecondsAndItsLateReplyIsDropped) {
    auto gate = std::make_shared<Gate>();
    MGRpcClient::defaultClient()->addInterceptor(gate);
    // Set after the result is stored, so once the test thread sees true it can read the result
    // without a lock.
    std::atomic<bool> done{false};
    std::shared_ptr<ASSTokenResult> result;
    ASSSecureSdk::initTokenParametersCallback(0, D({}), [&](std::shared_ptr<ASSTokenResult> r) {
        result = r;
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return gate->enteredCount() == 1; }));
    // At 29 s the task must still be waiting. The next step brings the total to 31 s, past the 30
    // s limit.
    advance(29);
    EXPECT_FALSE(done.load());
    advance(2);
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_EQ(result->vkeyid(), result->clientKey());  // nothing came back in time
    EXPECT_TRUE(log().contains("gave no answer within 30 s"));
    gate->release();  // the reply now arrives, and is dropped
    ASSERT_TRUE(gateway.waitForCalls(1, std::chrono::seconds(10)));
    // Lets the late reply run its full course first, so that the checks below would notice if it
    // had changed the cache or the records.
    MGRpcClient::defaultClient()->requestQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ASSSecureSdk::getTokenResult()->vkeyid(), result->clientKey());
    EXPECT_FALSE(ASSStorageAccesser::loadStorageModelFromKeychain());
}

TEST_F(ASSSecurityManagerTest, AReportEndsWithAnErrorLogUploadAndNoSecretReachesTheLog) {
    const double now = PlatformClock::now();
    // The name carries the local date of the day before, so with the clock on 14 November 2023 it
    // is ASSErrorLog20231113.log.
    const std::string yesterday = "ASSErrorLog" + [&] {
        NSDateFormatter f;
        f.setDateFormat("yyyyMMdd");
        f.setTimeZone(NSTimeZone::localTimeZone());
        return f.stringFromDate(now - 86400);
    }() + ".log";
    std::filesystem::create_directories(appHome() + "/Library/errorlog");
    // The temporary stream closes at the end of the statement, so the log is fully on disk before
    // the task starts its upload.
    std::ofstream(appHome() + "/Library/errorlog/" + yesterday) << "20231113120000,old,t,k,d;";
    token();
    // The upload has a queue of its own, and the token callback does not show that it has
    // finished.
    ASSLogger::sharedInstance()->queue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(gateway.uploadedLogs(), std::vector<std::string>{"20231113120000,old,t,k,d;"});

    gateway.queueReply(RpcGateway::resultReply(1001, "", "refused", "refused"));
    advance(86401);
    token();
    ASSLogger::sharedInstance()->queue()->waitUntilAllOperationsAreFinished();
    const std::string id = kdid();
    // Checked after both an accepted and a refused report, so the logging of either path is
    // covered.
    for (const std::string& secret : {gateway.apdidFor(id), gateway.tokenFor(id), id})
        EXPECT_FALSE(log().contains(secret)) << secret;
    // Shows that the refusal was logged, so the secrets are not absent merely because the log is
    // empty.
    EXPECT_TRUE(log().contains("code 1001"));
}

// The tid goes out as IC1 and the userid as IC5.
TEST_F(ASSSecurityManagerTest, TheTaskParametersReachTheProfile) {
    token(0, D({{"tid", "TID-1"}, {"userid", "USER-1"}}));
    auto sent = gateway.calls().back().requestJSON;
    EXPECT_NE(sent.find(R"("IC1":"TID-1")"), std::string::npos);
    EXPECT_NE(sent.find(R"("IC5":"USER-1")"), std::string::npos);
    // A tid that is not a text counts as none.
    advance(86401);
    // A number in place of a text must give an empty IC1, neither "42" nor the earlier TID-1.
    token(0, D({{"tid", 42}}));
    EXPECT_NE(gateway.calls().back().requestJSON.find(R"("IC1":"")"), std::string::npos);
    EXPECT_EQ(ASSSecureSdk::getKdid(), kdid());
    ASSSecureSdk::saveTrustData(Value("trust"));
    EXPECT_EQ(ASSSecureSdk::loadTrustData(), Value("trust"));
}

}  // namespace

}  // namespace ASSSecurityManager_test
