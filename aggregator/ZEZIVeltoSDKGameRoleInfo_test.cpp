// The aggregator's records normalise what the shell gives them, so the
// defaults travel with every reader (server requests, channel records).
#include "aggregator/ZEZIVeltoSDKGameRoleInfo.h"

#include <gtest/gtest.h>

#include <cmath>

#include "aggregator/NSArray+Extend.h"
#include "aggregator/NSDictionary+Extend.h"
#include "aggregator/ZEZIVeltoRoleInfo.h"
#include "aggregator/ZEZIVeltoSDKPayOrderInfo.h"
#include "platform/runtime/Log.h"

namespace {

// Each row goes through the setter and comes back as text. Length decides the unit: "1700000000.5"
// has 12 characters, so it is divided by 1000 to 1700000.0005 and stored as 1700000. The number
// 1700000000999 becomes 1700000000.999 and rounds up to 1700000001, so the fraction is not simply
// cut off.
TEST(GameRoleInfo, CreationTimesAreWholeSeconds) {
    struct Case {
        Value given;
        std::string stored;
    } cases[] = {
        {Value("1700000000123"), "1700000000"},  // 13 digits: milliseconds
        {Value("1700000000"), "1700000000"},     // 10 digits: seconds
        {Value("1700000000.5"), "1700000"},      // 12 characters: read as milliseconds
        {Value(1700000000999LL), "1700000001"},  // a number, rounded to nearest
        {Value(12.6), "13"},
        {Value::null(), ""},
        {Value(), ""},
    };
    for (const Case& c : cases) {
        // A new record for each row, so a row that stores "" cannot pass on what an earlier row
        // left behind.
        auto role = make<ZEZIVeltoSDKGameRoleInfo>();
        role->setCreatTime(c.given);
        EXPECT_EQ(role->creatTime().str(), c.stored) << c.given.description();
    }
    // The getter's "0" stands in only for a field no setter has touched; an absent or null value
    // that was set reads as "", as the last two rows show.
    EXPECT_EQ(make<ZEZIVeltoSDKGameRoleInfo>()->creatTime().str(), "0");  // never set
}

TEST(GameRoleInfo, SettersAndGettersKeepTheirRules) {
    auto role = make<ZEZIVeltoSDKGameRoleInfo>();
    // Unset: the defaults of the number fields and the gender; the text fields are absent.
    EXPECT_EQ(role->vipLevel().str(), "0");
    EXPECT_EQ(role->gameUserLevel().str(), "0");
    EXPECT_EQ(role->gameUserBalance().str(), "0");
    EXPECT_EQ(role->fightPower().str(), "0");
    EXPECT_EQ(role->roleGender().str(), "男");
    EXPECT_TRUE(role->serverName().isNil());

    role->setVipLevel(3);
    // Number fields keep the null object as given; the "0" expected below comes from the getter,
    // which treats null like an unset field.
    role->setGameUserLevel(Value::null());
    role->setGameRoleName(Value());  // text form of nothing
    role->setProfession(Value());    // empty-safe
    role->setPartyRoleName(Value::null());
    // A number goes in and its text "42" comes out, because the server id is converted when it is
    // set.
    role->setServerId(42);
    role->setRoleGender("女");
    EXPECT_EQ(role->vipLevel().str(), "3");
    EXPECT_EQ(role->gameUserLevel().str(), "0");
    EXPECT_EQ(role->gameRoleName().str(), "(null)");
    EXPECT_EQ(role->profession().str(), "");
    EXPECT_EQ(role->partyRoleName().str(), "");
    EXPECT_EQ(role->serverId().str(), "42");
    EXPECT_EQ(role->roleGender().str(), "女");
    // Key-value coding goes through the same rules.
    role->setValueForKey(Value(7), "gameRoleID");
    // The number 7 reads back as text, which shows that setting by key runs the setter instead of
    // writing the field directly.
    EXPECT_EQ(role->valueForKey("gameRoleID").str(), "7");
    EXPECT_NE(role->description().find("VIP等级:3"), std::string::npos);
}

// This record applies its defaults in the setters, unlike the one above: a level never set is
// absent here, and only setting null turns it into "0". The server id's default is "", the levels'
// is "0".
TEST(ChannelRoleInfo, AbsentValuesStoreTheFieldsDefaults) {
    auto role = make<ZEZIVeltoRoleInfo>();
    EXPECT_TRUE(role->gameUserLevel().isNil());  // until a setter ran
    role->setGameUserLevel(Value::null());
    role->setServerId(Value::null());
    role->setVipLevel(Value());
    role->setFightPower(12);
    role->setGameRoleName("角色");
    EXPECT_EQ(role->gameUserLevel().str(), "0");
    EXPECT_EQ(role->serverId().str(), "");
    EXPECT_EQ(role->vipLevel().str(), "0");
    EXPECT_EQ(role->fightPower().str(), "12");
    EXPECT_EQ(role->gameRoleName().str(), "角色");
}

TEST(PayOrderInfo, KeepsAmountsAsDoublesAndTextsAsText) {
    auto order = ZEZIVeltoSDKPayOrderInfo::info();
    EXPECT_EQ(order->count(), 0u);
    EXPECT_TRUE(order->goodsID().isNil());
    order->setPrice(0.1);
    order->setAmount(6);
    order->setCount(3);
    order->setGoodsID(1001);
    order->setQuantifier(Value::null());
    order->setProductDesc(Value(5));  // kept as given
    // Exact equality is intended: 0.1 held in single precision would widen to a different double
    // and fail.
    EXPECT_EQ(order->price(), 0.1);
    EXPECT_EQ(order->goodsID().str(), "1001");
    EXPECT_EQ(order->quantifier().str(), "");
    EXPECT_TRUE(order->productDesc().isNumber());
    // Count and total are checked as one piece, so their order and the two decimals of the total
    // are fixed too.
    EXPECT_NE(order->description().find("数量:3\n总价:6.00"), std::string::npos);
}

TEST(JsonHelpers, WriteCompactAndReadMutable) {
    // The slash is expected as \/, the way NSJSONSerialization writes it; text compared or signed
    // elsewhere depends on such bytes.
    EXPECT_EQ(NSDictionary_Extend::jsonString(D({{"a", 1}, {"b", "x/y"}})), R"({"a":1,"b":"x\/y"})");
    LogCapture log;
    // NaN has no JSON form, so the text helper gives a false value and logs, and the data helper
    // gives nil.
    EXPECT_FALSE(NSDictionary_Extend::jsonString(D({{"n", Value::real(std::nan(""))}})));
    EXPECT_TRUE(log.contains("json封装错误：NSJSONSerialization #CREAT# fail"));
    EXPECT_TRUE(NSDictionary_Extend::jsonData(D({{"n", Value::real(std::nan(""))}})).isNil());

    Value parsed = NSDictionary_Extend::dictionaryFromJsonData(Value::data("{\"a\":[1]}", 9));
    EXPECT_TRUE(parsed.isMutable());
    EXPECT_TRUE(parsed["a"].isMutable());
    // Not checked to be a dictionary.
    EXPECT_TRUE(NSDictionary_Extend::dictionaryFromJsonData(Value::data("[1,2]", 5)).isArray());
    EXPECT_TRUE(NSArray_Extend::arrayFromJsonData(Value::data("[1,2]", 5)).isArray());
    // A reply that is not JSON, such as an HTML page, gives nil and a log line, not an exception.
    EXPECT_TRUE(NSArray_Extend::arrayFromJsonData(Value::data("<html>", 6)).isNil());
    EXPECT_TRUE(log.contains("json解析错误：NSJSONSerialization #ANALYZE# fail"));
}

}  // namespace
