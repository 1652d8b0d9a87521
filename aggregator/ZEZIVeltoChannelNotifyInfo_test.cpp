// The adapter's report records: each dictionary is written through its typed
// user info and read back by the core through the same one, with the key
// texts the core reads.
#include "aggregator/ZEZIVeltoChannelNotifyInfo.h"

#include <gtest/gtest.h>

#include "aggregator/AggregatorTestSupport.h"

namespace {

using InitInfo = ZEZIVeltochannelInitNotifyInfo::UserInfo;
using LoginInfo = ZEZIVeltoChanneLoginNotifyInfo::UserInfo;
using RechargeInfo = ZEZIVeltoChannelRechargeNotiInfo::UserInfo;

class NotifyInfoTest : public PlatformTest {};

std::shared_ptr<ZEZIVeltochannelInitNotifyInfo> initInState(int64_t state) {
    // info() starts in state 1, so the state is overwritten here; the failed init case passes 0.
    auto r = ZEZIVeltochannelInitNotifyInfo::info();
    r->setState(state);
    return r;
}

std::shared_ptr<ZEZIVeltoChanneLoginNotifyInfo> login(const char* uid, const char* sessionId) {
    auto r = ZEZIVeltoChanneLoginNotifyInfo::info();
    // An empty sessionId is kept by the record but left out of its dictionary, which is what the
    // "login without a session" case relies on.
    r->setUid(uid);
    r->setSessionId(sessionId);
    return r;
}

std::shared_ptr<ZEZIVeltoChannelRechargeNotiInfo> recharge(int64_t state) {
    auto r = ZEZIVeltoChannelRechargeNotiInfo::info();
    r->setState(state);
    // All three ids get a text so that a wrong key or a swapped field shows up in the trip. State
    // 3 stands for the group of states that report -31.
    r->setVeltoSDKOrderID("o-1");
    r->setCpOrderID("cp-1");
    r->setChannelSDKOrderID("sdk-1");
    return r;
}

TEST_F(NotifyInfoTest, EachReportReadsBackEveryFieldUnderTheKeysTheCoreReads) {
    // No record fills "extInfo" or "extraParams", so the two "every field" cases build the struct
    // directly with this nested dictionary; their keys would otherwise go untested.
    const Value ext = D({{"gift", "g1"}});
    expectUserInfoCases({
        {"init", userInfoTrip<InitInfo>(initInState(1)->getNotifyDic()), {"error", "msg"}},
        {"failed init", userInfoTrip<InitInfo>(initInState(0)->getNotifyDic()), {"error", "msg"}},
        {"login",
         userInfoTrip<LoginInfo>(login("u-1", "s-1")->getNotifyDic()),
         {"error", "msg", "userId", "sessionId"}},
        {"login without a session",
         userInfoTrip<LoginInfo>(login("u-1", "")->getNotifyDic()),
         {"error", "msg", "userId"}},
        {"logout",
         userInfoTrip<LoginInfo>(ZEZIVeltoChanneLoginNotifyInfo::zhuxiaoInfo()->getNotifyDic()),
         {"error", "msg"}},
        {"login, every field",
         userInfoTrip(LoginInfo{-4, "m", "u-2", "s-2", ext}),
         {"error", "msg", "userId", "sessionId", "extInfo"}},
        {"recharge",
         userInfoTrip<RechargeInfo>(recharge(1)->getNotifyDic()),
         {"msg", "orderId", "cpOrderId", "sdkOrderId", "error"}},
        {"failed recharge",
         userInfoTrip<RechargeInfo>(recharge(3)->getNotifyDic()),
         {"msg", "orderId", "cpOrderId", "sdkOrderId", "error"}},
        {"recharge, every field",
         userInfoTrip(RechargeInfo{-30, "m", "o-2", "cp-2", "sdk-2", ext}),
         {"msg", "orderId", "cpOrderId", "sdkOrderId", "error", "extraParams"}},
    });
}

TEST_F(NotifyInfoTest, ReadingAReportWithoutKeysGivesNilFieldsAndNoError) {
    // An empty dictionary reads as error 0, the same number a success has, so error alone does not
    // show that a report had content.
    const LoginInfo login = LoginInfo::read(Value::dictionary());
    EXPECT_EQ(login.error, 0);
    EXPECT_TRUE(login.msg.isNil() && login.userId.isNil() && login.sessionId.isNil() && login.extInfo.isNil());
    // A dictionary with just "error" is enough for read(); the other fields stay nil and do not
    // disturb the code.
    EXPECT_EQ(RechargeInfo::read(D({{"error", -32}})).error, -32);
    EXPECT_EQ(InitInfo::read(D({{"error", -1}})).error, -1);
}

}  // namespace
