#include "channel/core/ZQAmbrepayService.h"

#include <gtest/gtest.h>

#include "platform/dispatch/Testing.h"
#include "platform/testing/PlatformTest.h"

namespace {

class AmbrepayServiceTest : public PlatformTest {
protected:
    void TearDown() override {
        ZQAmbrepayService::install(nullptr);
        drainMainRunLoop();
        PlatformTest::TearDown();
    }
};

// With no double installed the seam reaches the payment SDK itself: an order
// it refuses comes back through the same callback, once.
TEST_F(AmbrepayServiceTest, DefaultForwardsToThePaymentSdk) {
    ZQAmbrepayService::install(nullptr);
    auto service = ZQAmbrepayService::current();
    ASSERT_TRUE(service);
    EXPECT_EQ(service->getClass(), ZQAmbrepayService::staticClass());

    int calls = 0;
    Value result;
    service->payOrderFromSchemeCallback("", "QuorinAmbrePayScheme77", [&](const Value& dic) {
        ++calls;
        result = dic;
    });
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    drainMainRunLoop();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result["memo"].str().str(), "订单缺失");
}

struct CountingPayment : ZQAmbrepayService {
    RT_CLASS(CountingPayment, ZQAmbrepayService)
    int orders = 0;
    void payOrderFromSchemeCallback(const std::string&, const std::string&, Callback) override { ++orders; }
};

// An installed double takes every call until it is removed.
TEST_F(AmbrepayServiceTest, InstalledDoubleTakesTheCalls) {
    auto fake = make<CountingPayment>();
    ZQAmbrepayService::install(fake);
    ZQAmbrepayService::current()->payOrderFromSchemeCallback("order", "scheme", nullptr);
    EXPECT_EQ(fake->orders, 1);
    ZQAmbrepayService::install(nullptr);
    EXPECT_NE(ZQAmbrepayService::current(), fake);
}

}  // namespace
