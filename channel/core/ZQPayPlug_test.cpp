// The pay plug keeps every hand-over apart, with the payment SDK (its stand-in
// here keeps one payment, as the SDK does): each order's own result reaches
// the block it was handed over with, a new hand-over's start tells the
// waiting one it was replaced, a return reaches the order it names (or the
// latest when it names none; never an order nobody waits for), and no
// hand-over hears twice.
#include "channel/core/ZQPayPlug.h"

#include "channel/core/ChannelTestSupport.h"

using namespace channel_test;

namespace {

class PayPlugTest : public ChannelTest {
protected:
    struct Heard {
        std::string message;
        int64_t code = 0;
        std::string info;
    };
    // Hands an order over; what its block hears goes to `heard[name]`.
    uint64_t handOver(const std::string& name, const std::string& order) {
        auto plug = ZQPayPlug::sharedInstance();
        plug->setPayWay(0);
        plug->setAmbrepayInfo(AmbrepayInfo::responseWithDic(Value::dictionary({{"c", Value(order)}})));
        return plug->doPay([this, name](uint64_t, const Value& message, const Value& error) {
            Heard h{message.str().str(), error ? error.code() : 0, {}};
            if (error) h.info = error.userInfo()["ErrorInfo"].description();
            heard[name].push_back(h);
        });
    }
    std::map<std::string, std::vector<Heard>> heard;
};

}  // namespace

// The SDK runs one payment: handing a second order over replaces the first,
// which hears it once; each answer that ends in the SDK reaches its own
// hand-over, and a late second answer reaches nobody.
TEST_F(PayPlugTest, EachOrderEndingInTheSDKReachesItsOwnHandOverAndANewOneReplacesTheWaiting) {
    ShareVale::sharedInstance();
    auto first = handOver("first", "out_trade_no=\"o1\"&total_fee=\"6\"");
    EXPECT_TRUE(heard["first"].empty());
    auto second = handOver("second", "out_trade_no=\"o2\"&total_fee=\"10\"");
    ASSERT_EQ(payment->callbacks.size(), 2u);
    EXPECT_NE(first, second);
    ASSERT_EQ(heard["first"].size(), 1u) << "replaced as the second started";
    EXPECT_EQ(heard["first"][0].message, "充值失败");
    EXPECT_EQ(heard["first"][0].code, 4000);
    EXPECT_EQ(heard["first"][0].info, ZQPayPlug::kReplacedInfo);
    EXPECT_TRUE(ZQPayPlug::sharedInstance()->isHandOverPending(second));
    payment->callbacks[1](Value::dictionary({{"resultStatus", "6001"}, {"memo", "取消"}, {"result", ""}}));
    payment->callbacks[0](Value::dictionary({{"resultStatus", "9000"}, {"memo", ""}, {"result", ""}}));  // late
    payment->callbacks[1](Value::dictionary({{"resultStatus", "9000"}, {"memo", ""}, {"result", ""}}));  // again
    EXPECT_EQ(heard["first"].size(), 1u);
    ASSERT_EQ(heard["second"].size(), 1u);
    EXPECT_EQ(heard["second"][0].message, "取消充值");
    EXPECT_EQ(heard["second"][0].code, 6001);
    EXPECT_FALSE(ZQPayPlug::sharedInstance()->isPaymentPending());
}

// What the app's return URL brings (what the SDK accepted) reaches the
// hand-over whose order it names, or the latest when it names none; an
// answer naming an order nobody waits for is ignored, and the waiting
// hand-over still takes its own answer after it.
TEST_F(PayPlugTest, AReturnReachesTheOrderItNamesAndNoOtherOrder) {
    ShareVale::sharedInstance();
    struct Case {
        const char* name;
        std::string result;  // the answer's result text
        bool taken;          // the waiting hand-over hears it
    } cases[] = {
        {"names the waiting order", "out_trade_no=\"o2\"&success=\"true\"", true},
        {"names no order", "", true},
        {"names the replaced order", "out_trade_no=\"o1\"&success=\"true\"", false},
        {"names an order of nobody's", "out_trade_no=\"o9\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        ZQPayPlug::sharedInstance()->cancelPendingPayment();
        handOver("first", "partner=\"p\"&out_trade_no=\"o1\"&total_fee=\"6\"");
        handOver("second", "partner=\"p\"&out_trade_no=\"o2\"&total_fee=\"10\"");
        ASSERT_EQ(heard["first"].size(), 1u);
        EXPECT_EQ(heard["first"][0].info, ZQPayPlug::kReplacedInfo);
        auto plug = ZQPayPlug::sharedInstance();
        plug->setAmbrepayResultDic(
            Value::dictionary({{"resultStatus", "9000"}, {"memo", ""}, {"result", Value(c.result)}}));
        EXPECT_EQ(heard["first"].size(), 1u) << "the replaced order hears nothing more";
        if (c.taken) {
            ASSERT_EQ(heard["second"].size(), 1u);
            EXPECT_EQ(heard["second"][0].message, "充值成功");
            EXPECT_FALSE(plug->isPaymentPending());
            continue;
        }
        EXPECT_TRUE(heard["second"].empty()) << "another order's answer is not the waiting order's";
        EXPECT_TRUE(plug->isPaymentPending());
        plug->setAmbrepayResultDic(Value::dictionary(
            {{"resultStatus", "9000"}, {"memo", ""}, {"result", "out_trade_no=\"o2\"&success=\"true\""}}));
        ASSERT_EQ(heard["second"].size(), 1u) << "its own answer still reaches it";
        EXPECT_EQ(heard["second"][0].message, "充值成功");
    }
}

// The screen of a waiting hand-over goes away: the SDK is asked to close the
// payment's cashier, and the cancel result still reaches the hand-over.
TEST_F(PayPlugTest, LeavingAHandOverClosesItsPaymentsCashier) {
    ShareVale::sharedInstance();
    auto only = handOver("only", "out_trade_no=\"o1\"");
    ZQPayPlug::sharedInstance()->leaveHandOver(only);
    EXPECT_EQ(payment->leftOrders, std::vector<std::string>{"out_trade_no=\"o1\""});
    ASSERT_EQ(heard["only"].size(), 1u);
    EXPECT_EQ(heard["only"][0].message, "取消充值");
    ZQPayPlug::sharedInstance()->leaveHandOver(only);  // answered: nothing more is asked
    EXPECT_EQ(payment->leftOrders.size(), 1u);
}

TEST_F(PayPlugTest, TheOrderNumberAnOrderOrResultNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"out_trade_no=\"A1\"&b=2", "A1"},
        {"a=1&out_trade_no=B2", "B2"},
        {"x_out_trade_no=\"no\"&out_trade_no=\"C3\"", "C3"},
        {"order_id=ord1&sign=s", ""},
        {"", ""},
    };
    for (auto [text, number] : cases) EXPECT_EQ(ZQPayPlug::tradeNumberOf(text), number) << text;
}
