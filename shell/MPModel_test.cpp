/*
 * Checks how a dictionary becomes a page record and what a record then holds. Most tests turn JSON
 * text into a Value, map it through withDictionary or initWithDictionary, and read the fields back
 * by getter or by key. The log counts as part of the result: some mismatches must leave a line,
 * others must stay silent. The final test follows the shared user through save, reset and restart,
 * so it works on state that outlives a single record.
 */
#include "shell/TQPayResult.h"
#include "shell/TQRoleResult.h"
#include "shell/TQUserInfo.h"

#include <gtest/gtest.h>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/PlatformTest.h"

namespace {

class PageRecordsTest : public PlatformTest {};

Value json(const char* text) { return NSJSONSerialization::JSONObjectWithBytes(text); }

TEST_F(PageRecordsTest, ValuesIntoTextFields) {
    const struct {
        const char* name;
        const char* page;  // the role object's JSON
        Value expected;    // RoleLevel afterwards (nil: left absent)
    } cases[] = {
        {"text", R"({"RoleLevel":"35"})", Value("35")},
        {"whole number", R"({"RoleLevel":35})", Value("35")},
        {"negative", R"({"RoleLevel":-2})", Value("-2")},
        {"fraction keeps its decimals", R"({"RoleLevel":6.5})", Value("6.5")},
        {"small fraction", R"({"RoleLevel":0.99})", Value("0.99")},
        {"binary fraction written shortest", R"({"RoleLevel":0.1})", Value("0.1")},
        {"large", R"({"RoleLevel":12345678901234})", Value("12345678901234")},
        {"true", R"({"RoleLevel":true})", Value("1")},
        {"false", R"({"RoleLevel":false})", Value("0")},
        {"null", R"({"RoleLevel":null})", Value()},
        {"array", R"({"RoleLevel":[1]})", Value()},
        {"object", R"({"RoleLevel":{"a":1}})", Value()},
        {"other letter case", R"({"rolelevel":"35"})", Value()},
        {"missing", R"({})", Value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so the check for silence below covers this mapping alone.
        log().clear();
        auto role = TQRoleResult::withDictionary(json(c.page));
        ASSERT_TRUE(role);
        EXPECT_TRUE(role->RoleLevel().isEqual(c.expected)) << role->RoleLevel().description();
        // Values that cannot become text, such as the array and the object, leave the field nil
        // without a log line. The "items" mismatch further down does log one.
        EXPECT_TRUE(log().lines().empty());
    }
}

// A JSON number carries no trailing zeros, so 6.50 arrives as "6.5", while the text "6.50" passes
// through unchanged.
TEST_F(PageRecordsTest, MoneyKeepsItsDecimalValue) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"Money":6.5})", "6.5"},     {R"({"Money":0.99})", "0.99"}, {R"({"Money":6.50})", "6.5"},
        {R"({"Money":"6.50"})", "6.50"}, {R"({"Money":648})", "648"},   {R"({"Money":1e2})", "100"},
        {R"({"Money":19.99})", "19.99"},
    };
    for (auto [page, money] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(TQPayResult::withDictionary(json(page))->Money().str(), money);
    }
    // Widened to double, 0.1f is about 0.10000000149, so "0.1" requires the shortest digits at
    // single precision. Negative zero must lose its sign.
    EXPECT_EQ(TQPayResult::withDictionary(D({{"Money", Value::realFloat(0.1f)}}))->Money().str(), "0.1");
    EXPECT_EQ(TQPayResult::withDictionary(D({{"Money", Value::real(-0.0)}}))->Money().str(), "0");
}

// Each value is built from its field's name, so a value landing in the wrong field shows up at
// once.
TEST_F(PageRecordsTest, EveryDeclaredFieldIsFilledByItsOwnName) {
    Value page = Value::mutableDictionary();
    auto probe = make<TQPayResult>();
    auto names = probe->propertyNames();
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names.front(), "gameId");
    EXPECT_EQ(names.back(), "xinServerId");
    for (const auto& name : names) page.set(Value(name), Value("v-" + name));
    auto order = TQPayResult::withDictionary(page);
    for (const auto& name : names) EXPECT_EQ(order->valueForKey(name).str(), "v-" + name);
    // Nothing here calls propertyNames on this record, so its attributes were filled by the
    // mapping. Index 1 is the second declared property.
    EXPECT_EQ(order->propertyAttributes()[1], "T@\"NSString\",C,N,V_Money");
    EXPECT_EQ(make<TQRoleResult>()->propertyNames().size(), 20u);
}

TEST_F(PageRecordsTest, NewServerIdArrivesOnlyThroughTheUndefinedKeyEntry) {
    auto role = TQRoleResult::withDictionary(json(R"({"newServerId":"9","RoleId":"r"})"));
    EXPECT_TRUE(role->xinServerId().isNil());
    role->setValueForKey(Value("9"), "newServerId");  // ignored without a log line
    EXPECT_TRUE(role->xinServerId().isNil());
    role->setValueForUndefinedKey(Value("9"), "xinServerId");
    EXPECT_EQ(role->xinServerId().str(), "9");
    EXPECT_EQ(TQRoleResult::withDictionary(json(R"({"xinServerId":"7"})"))->xinServerId().str(), "7");
    EXPECT_FALSE(log().contains("newServerId"));
}

// The record is still returned, with its fields left nil. The two messages differ, so the second
// check cannot pass on the first one's line.
TEST_F(PageRecordsTest, InputThatIsNoDictionaryIsLogged) {
    auto empty = TQRoleResult::withDictionary(json("[1,2]"));
    EXPECT_TRUE(log().contains("dictionary != [NSDictionary class]"));
    EXPECT_TRUE(empty->RoleId().isNil());
    TQRoleResult::withDictionary(Value::null());
    EXPECT_TRUE(log().contains("dictionary is nil"));
}

// A record of other kinds of fields, to see the conversion rules beyond texts.
class ProbeRecord : public MPModel {
    // ratio and amount share a type and receive the same text, so their different results come
    // from the name alone. The Value properties state their class in a type code, and fixed is
    // read-only, which keeps it out of the mapping.
    RT_CLASS(ProbeRecord, MPModel)
    RT_PROPERTY(int64_t, count, setCount)
    RT_PROPERTY(double, ratio, setRatio)
    RT_PROPERTY(double, amount, setAmount)
    RT_PROPERTY(Value, link, setLink, rt::objectTypeCode("NSURL"))
    RT_PROPERTY(Value, items, setItems, rt::objectTypeCode("NSArray"))
    RT_PROPERTY_READONLY(Value, fixed, setFixed, rt::objectTypeCode("NSString"))
};
RT_REGISTER(ProbeRecord);

TEST_F(PageRecordsTest, ScalarsURLsAndContainers) {
    auto probe = std::static_pointer_cast<ProbeRecord>(
        MPModel::initWithDictionary(ProbeRecord::staticClass(), json(R"({"count":"12","ratio":"0.1","amount":"0.1",
            "link":"https://a.test/x","items":"not a list","fixed":"f"})")));
    EXPECT_EQ(probe->count(), 12);
    EXPECT_EQ(probe->ratio(), 0);  // "ratio" holds an i, so its attribute text reads as an integer
    // The double nearest 0.1 would fail here: the gap to 0.1f is far wider than the few units in
    // the last place this macro allows.
    EXPECT_DOUBLE_EQ(probe->amount(), static_cast<double>(0.1f));  // single precision
    EXPECT_EQ(probe->link().description(), "https://a.test/x");
    EXPECT_TRUE(probe->items().isNil());
    EXPECT_TRUE(log().contains("类型不一致"));
    EXPECT_TRUE(probe->fixed().isNil());
    // Maps the same record a second time. count held 12, so reading 0 shows that null overwrites a
    // number.
    probe->mappingWithDictionary(json(R"({"count":null})"));
    EXPECT_EQ(probe->count(), 0);
}

TEST_F(PageRecordsTest, TheSharedUserComesBackFromTheDefaults) {
    TQUserInfo::resetSharedUserForTesting();
    auto user = TQUserInfo::sharedUser();
    EXPECT_TRUE(user->userId().isNil());
    user->setUserId(Value("u-42"));
    user->setToken(Value("t"));
    user->save();
    // Drops the user held in memory, so the values below can only come from what save stored.
    TQUserInfo::resetSharedUserForTesting();
    restartApp();
    EXPECT_EQ(TQUserInfo::sharedUser()->userId().str(), "u-42");
    EXPECT_EQ(TQUserInfo::sharedUser()->token().str(), "t");
    EXPECT_TRUE(TQUserInfo::sharedUser()->mobile().isNil());

    // Four bytes that are no stored user take the place of the saved one. The next look must give
    // a user without an id.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value::data("junk", 4), "userinfo");
    TQUserInfo::resetSharedUserForTesting();
    EXPECT_TRUE(TQUserInfo::sharedUser()->userId().isNil());
    TQUserInfo::resetSharedUserForTesting();
}

}  // namespace
