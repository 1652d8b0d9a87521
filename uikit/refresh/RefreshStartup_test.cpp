// The kit's start-up steps install nothing; exchanges work only inside them.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"
#include "platform/runtime/StartupSequence.h"
#include "platform/testing/PlatformTest.h"
#include "uikit/refresh/NSObject+ZQRefresh.h"

namespace {

// A class of its own to rewire: each operation returns its own registered name, so a result that
// differs from the name asked for shows an exchange.
class ZQRefreshExchangeProbe : public NSObject {
    RT_CLASS(ZQRefreshExchangeProbe, NSObject)

public:
    Value first() { return Value("first"); }
    Value second() { return Value("second"); }
    static Value one(rt::ReceivingClass) { return Value("one"); }
    static Value two(rt::ReceivingClass) { return Value("two"); }
};

}  // namespace

// By-name calls and exchanges find the operations through this registration; the strings are the
// names the tests pass.
RT_REGISTER(ZQRefreshExchangeProbe, RT_OP("first", &ZQRefreshExchangeProbe::first),
            RT_OP("second", &ZQRefreshExchangeProbe::second), RT_CLASS_OP("one", &ZQRefreshExchangeProbe::one),
            RT_CLASS_OP("two", &ZQRefreshExchangeProbe::two));

namespace {

class RefreshStartupTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        StartupSequence::shared().resetForTesting();
    }
    void TearDown() override {
        StartupSequence::shared().resetForTesting();
        PlatformTest::TearDown();
    }
    // Goes through performSelector because an exchange changes by-name calls only; a direct
    // probe->first() would still give "first". A new probe each time is enough, since the exchange
    // belongs to the class, not to an instance.
    std::string call(const char* op) {
        auto probe = make<ZQRefreshExchangeProbe>();
        return probe->performSelector(op).str();
    }
};

TEST_F(RefreshStartupTest, TheStepsExistAndExchangeNothingByDefault) {
    ZQRefreshStartup::addSteps();
    const auto names = StartupSequence::shared().stepNames();
    EXPECT_EQ(names,
              (std::vector<std::string>{ZQRefreshStartup::kTableViewStep, ZQRefreshStartup::kCollectionViewStep}));
    StartupSequence::shared().run();
    EXPECT_EQ(call("first"), "first");
}

// No step runs here, so the flag is down and both calls fail although all four operations exist.
TEST_F(RefreshStartupTest, OutsideStartUpExchangesAreRefusedAndLogged) {
    Class cls = ZQRefreshExchangeProbe::staticClass();
    EXPECT_FALSE(NSObject_ZQRefresh::exchangeInstanceMethod1Method2(cls, "first", "second"));
    EXPECT_FALSE(NSObject_ZQRefresh::exchangeClassMethod1Method2(cls, "one", "two"));
    EXPECT_EQ(call("first"), "first");
    EXPECT_EQ(cls->performClassSelector("one").str(), "one");
    EXPECT_TRUE(log().contains("refused outside start-up"));
}

TEST_F(RefreshStartupTest, InsideAStepTheImplementationsChangePlaces) {
    Class cls = ZQRefreshExchangeProbe::staticClass();
    // Starts as true so that the check after the run also fails if the step's body never ran.
    bool missing = true;
    ZQRefreshStartup::addSteps([&] {
        EXPECT_TRUE(NSObject_ZQRefresh::exchangeInstanceMethod1Method2(cls, "first", "second"));
        EXPECT_TRUE(NSObject_ZQRefresh::exchangeClassMethod1Method2(cls, "one", "two"));
        // One known name is not enough: the exchange is refused as a whole, and "first" keeps the
        // implementation it has just received.
        missing = NSObject_ZQRefresh::exchangeInstanceMethod1Method2(cls, "first", "noSuchOperation");
    });
    StartupSequence::shared().run();
    EXPECT_FALSE(missing);
    EXPECT_EQ(call("first"), "second");
    EXPECT_EQ(call("second"), "first");
    EXPECT_EQ(cls->performClassSelector("one").str(), "two");
    // Back as they were for other tests.
    ZQRefreshStartup::addSteps();  // refused: the sequence has run
    // The operation tables outlive this test, so the same exchange runs a second time; being its
    // own inverse, it puts "first" back to "first" and "one" back to "one". The sequence takes new
    // steps only after this reset.
    StartupSequence::shared().resetForTesting();
    ZQRefreshStartup::addSteps([&] {
        NSObject_ZQRefresh::exchangeInstanceMethod1Method2(cls, "first", "second");
        NSObject_ZQRefresh::exchangeClassMethod1Method2(cls, "one", "two");
    });
    StartupSequence::shared().run();
    EXPECT_EQ(call("first"), "first");
}

}  // namespace
