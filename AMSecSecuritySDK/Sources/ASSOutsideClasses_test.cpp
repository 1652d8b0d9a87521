// The security SDK with the outside classes it finds by name present: the
// token class "DP" and the host's "MQPUtilInfo" (test doubles).
#include <atomic>

#include "AMSecSecuritySDK/Sources/AMSecTestSupport.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

// What the token class saw; each test starts from the fresh values (SetUp).
std::atomic<bool> gDPAnswers{true};
// No mode maps to -1, so this value shows that the token class has not been asked yet.
std::atomic<int> gDPEnvironment{-1};
std::atomic<int> gDPCalls{0};

// Stands in the runtime under the name the collector looks up, and records how it was called.
class DP : public NSObject {
    RT_CLASS(DP, NSObject)
public:
    static void initWithAppkeyEnvironmentUrlServiceResultHandler(std::string appKey, int environment, Value,
                                                                 std::function<void(Value, Value)> handler) {
        // Stored before the count goes up, so a test that sees a call counted also reads that
        // call's environment.
        gDPEnvironment = environment;
        ++gDPCalls;
        // The answer comes inside the call itself, and only for an empty app key. With gDPAnswers
        // off the handler is dropped and the collector has to run into its time limit.
        if (gDPAnswers && handler && appKey.empty()) handler(Value("ignored"), Value());
    }
    static std::string getSecurityToken() { return "UMID-TOKEN"; }
};

class MQPUtilInfo : public NSObject {
    RT_CLASS(MQPUtilInfo, NSObject)
    RT_PROPERTY_COPY(tid, setTid, rt::objectTypeCode("NSString"))
public:
    static std::shared_ptr<MQPUtilInfo> share() {
        // Built once and kept for the whole process, so each lookup through "share" gives the same
        // object and the same tid.
        static NeverDestroyed<std::shared_ptr<MQPUtilInfo>> info([] {
            auto i = make<MQPUtilInfo>();
            i->setTid(Value("HOST-TID"));
            return i;
        }());
        return *info;
    }
};

}  // namespace

// The collector asks respondsToSelector before each call, so the selectors must be spelled here
// exactly as it spells them.
RT_REGISTER(DP,
            RT_CLASS_OP("initWithAppkey:environment:urlService:resultHandler:",
                        &DP::initWithAppkeyEnvironmentUrlServiceResultHandler),
            RT_CLASS_OP("getSecurityToken", &DP::getSecurityToken))
RT_REGISTER(MQPUtilInfo, RT_CLASS_OP("share", &MQPUtilInfo::share))

namespace {

class ASSOutsideClassesTest : public AMSecTest {
protected:
    void SetUp() override {
        gDPAnswers = true;
        gDPEnvironment = -1;
        gDPCalls = 0;
        AMSecTest::SetUp();
    }
    // Starts a task and waits for its callback. The result is assigned before done is set, so the
    // waiting side does not read it half written.
    std::shared_ptr<ASSTokenResult> token(int32_t mode, const Value& parameters) {
        std::atomic<bool> done{false};
        std::shared_ptr<ASSTokenResult> result;
        ASSSecureSdk::initTokenParametersCallback(mode, parameters, [&](std::shared_ptr<ASSTokenResult> r) {
            result = r;
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done.load(); }, 30));
        return result;
    }
};

TEST_F(ASSOutsideClassesTest, TheOutsideTokenAndTheHostsTidReachTheReport) {
    // No task has run yet: getTokenResult reads the outside token directly.
    EXPECT_EQ(ASSSecureSdk::getTokenResult()->umidToken(), Value("UMID-TOKEN"));
    auto result = token(0, D({{"tid", " "}}));  // blank: the host's tid is taken
    EXPECT_EQ(result->umidToken(), Value("UMID-TOKEN"));
    auto sent = gateway.calls().back().requestJSON;
    EXPECT_NE(sent.find(R"("umidToken":"UMID-TOKEN")"), std::string::npos) << sent;
    EXPECT_NE(sent.find(R"("IC1":"HOST-TID")"), std::string::npos);
    EXPECT_EQ(ASSSecurityManager::getTid(), Value("HOST-TID"));
}

TEST_F(ASSOutsideClassesTest, TheModeMapsToTheTokenClassesEnvironment) {
    // Modes 2 and 3 share one environment, and an unknown mode such as 9 falls back to 0.
    struct Case {
        int32_t mode, environment;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {9, 0}};
    for (auto& c : cases) {
        EXPECT_EQ(ASSUmidTokenCollector::environmentValueForMode(c.mode), c.environment);
        ASSUmidTokenCollector::initAsyncUmidToken(c.mode);
        EXPECT_EQ(gDPEnvironment.load(), c.environment) << c.mode;
    }
}

TEST_F(ASSOutsideClassesTest, ATokenClassThatNeverAnswersIsWaitedForThreeSeconds) {
    gDPAnswers = false;
    std::atomic<bool> done{false};
    ASSSecureSdk::initTokenParametersCallback(0, D({}), [&](std::shared_ptr<ASSTokenResult>) { done = true; });
    // The wait starts when the token class is asked.
    ASSERT_TRUE(runUntil([&] { return gDPCalls.load() > 0; }));
    EXPECT_EQ(gDPEnvironment.load(), 0);
    // 2.5 s is still inside the wait of 3 s; the further second below makes 3.5 s and passes it.
    advance(2.5);
    EXPECT_FALSE(done.load());
    // The report carries the outside token, so it is not sent before the wait is over.
    EXPECT_EQ(gateway.callCount(), 0u);
    advance(1);
    ASSERT_TRUE(runUntil([&] { return done.load(); }, 30));
    // Silence from the token class delays the report but does not cancel it.
    EXPECT_EQ(gateway.callCount(), 1u);
}

}  // namespace
