// The pay plug keeps every hand-over apart: each order's own result reaches
// the block it was handed over with, a wallet's return reaches the order it
// names (or the latest, the older ones told they were replaced), and no
// hand-over hears twice.
#include "channel/core/ZQPayPlug.h"

#include "channel/core/ChannelTestSupport.h"
#include "channel/core/QuorinSDK.h"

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
    void walletReturns(const std::string& status, const std::string& result) {
        payment->resultForURL =
            Value::dictionary({{"resultStatus", Value(status)}, {"memo", ""}, {"result", Value(result)}});
        QuorinSDK::applicationOpenURLOptions(Value(), Value::url("QuorinAmbrePayScheme77://safepay/?r=1"), Value());
    }
    std::map<std::string, std::vector<Heard>> heard;
};

}  // namespace

TEST_F(PayPlugTest, EachOrderEndingInTheSDKReachesItsOwnHandOver) {
    ShareVale::sharedInstance();
    auto first = handOver("first", "out_trade_no=\"o1\"&total_fee=\"6\"");
    auto second = handOver("second", "out_trade_no=\"o2\"&total_fee=\"10\"");
    ASSERT_EQ(payment->callbacks.size(), 2u);
    EXPECT_NE(first, second);
    // The first order's own answer comes after the second was handed over.
    payment->callbacks[0](Value::dictionary({{"resultStatus", "9000"}, {"memo", ""}, {"result", ""}}));
    payment->callbacks[1](Value::dictionary({{"resultStatus", "6001"}, {"memo", "取消"}, {"result", ""}}));
    payment->callbacks[0](Value::dictionary({{"resultStatus", "4000"}, {"memo", ""}, {"result", ""}}));  // again
    ASSERT_EQ(heard["first"].size(), 1u);
    EXPECT_EQ(heard["first"][0].message, "充值成功");
    ASSERT_EQ(heard["second"].size(), 1u);
    EXPECT_EQ(heard["second"][0].message, "取消充值");
    EXPECT_EQ(heard["second"][0].code, 6001);
    EXPECT_FALSE(ZQPayPlug::sharedInstance()->isPaymentPending());
}

TEST_F(PayPlugTest, AWalletReturnReachesTheOrderItNamesElseTheLatest) {
    ShareVale::sharedInstance();
    struct Case {
        const char* name;
        std::string result;  // the wallet's result text
        std::string paid;    // the hand-over that hears "充值成功"
        bool othersReplaced;
    } cases[] = {
        {"names the first order", "out_trade_no=\"o1\"&success=\"true\"", "first", false},
        {"names the second order", "out_trade_no=\"o2\"&success=\"true\"", "second", false},
        {"names no order", "", "second", true},
        {"names an order of nobody's", "out_trade_no=\"o9\"", "second", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        ZQPayPlug::sharedInstance()->cancelPendingPayment();
        handOver("first", "partner=\"p\"&out_trade_no=\"o1\"&total_fee=\"6\"");
        handOver("second", "partner=\"p\"&out_trade_no=\"o2\"&total_fee=\"10\"");
        walletReturns("9000", c.result);
        const std::string other = c.paid == "first" ? "second" : "first";
        ASSERT_EQ(heard[c.paid].size(), 1u);
        EXPECT_EQ(heard[c.paid][0].message, "充值成功");
        if (c.othersReplaced) {
            ASSERT_EQ(heard[other].size(), 1u);
            EXPECT_EQ(heard[other][0].message, "充值失败");
            EXPECT_EQ(heard[other][0].code, 4000);
            EXPECT_EQ(heard[other][0].info, ZQPayPlug::kReplacedInfo);
            EXPECT_FALSE(ZQPayPlug::sharedInstance()->isPaymentPending());
        } else {
            EXPECT_TRUE(heard[other].empty()) << "the other order still waits for its own answer";
            EXPECT_TRUE(ZQPayPlug::sharedInstance()->isPaymentPending());
        }
        const size_t otherHeard = heard[other].size();
        walletReturns("9000", c.result);  // a replayed return reports nobody twice
        EXPECT_EQ(heard[c.paid].size(), 1u);
        if (!c.othersReplaced) EXPECT_EQ(heard[other].size(), otherHeard) << "nor gives another order its answer";
    }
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
