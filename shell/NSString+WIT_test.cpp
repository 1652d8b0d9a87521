/*
 * Tests the text helpers and the keychain-backed device id. The pure text functions need no
 * fixture, while time, JSON and keychain tests run on PlatformTest for its clock, log and
 * keychain. The keychain tests call the tool from one or several threads, then compare the
 * returned id with the item actually stored, including after a reinstall, with damaged contents
 * and with a keychain that refuses.
 */
#include "shell/NSString+WIT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSString.h"
#include "platform/security/SecItem.h"
#include "platform/testing/PlatformTest.h"
#include "shell/TQKeychainTool.h"

namespace {

using namespace NSString_WIT;
using namespace NSString_TQNString;

// Each text goes through three independent checks, and many rows sit just beside a limit: ten
// characters for a mobile, nineteen for a password whose maximum is eighteen. The empty text
// counts as Chinese because no character breaks the rule. é takes two bytes and the emoji four, so
// both fail the three-byte test.
TEST(ShellText, Checks) {
    const struct {
        const char* text;
        bool mobile, password, chinese;
    } cases[] = {
        {"13800138000", true, false, false},
        {"23800138000", false, false, false},
        {"1380013800", false, false, false},
        {"abcdefgh", false, false, false},
        {"abcdefg1", false, true, false},
        {"ABCDEFGH", false, false, false},
        {"12345678", false, false, false},
        {"!@#$%^&*", false, false, false},
        {"abcdefghij123456789", false, false, false},  // 19 characters
        {"abcd efg1", false, false, false},
        {"", false, false, true},
        {"中文", false, false, true},
        {"中a", false, false, false},
        {"é", false, false, false},
        {"😀", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isMobile(c.text), c.mobile);
        EXPECT_EQ(isPassword(c.text), c.password);
        EXPECT_EQ(isChinese(c.text), c.chinese);
    }
    EXPECT_TRUE(isChineseName("张三"));
    // One character passes isChinese but falls short of the minimum of two.
    EXPECT_FALSE(isChineseName("张"));
}

// Two functions with similar names meet here: isBlankString answers yes or no, while isBlank
// returns a text that can be used directly.
TEST(ShellText, Blank) {
    EXPECT_TRUE(isBlankString(Value()));
    EXPECT_TRUE(isBlankString(Value::null()));
    EXPECT_TRUE(isBlankString(Value(" \t ")));
    EXPECT_FALSE(isBlankString(Value("\n")));
    EXPECT_FALSE(isBlankString(Value(" a ")));
    EXPECT_EQ(isBlank(Value()), "");
    EXPECT_EQ(isBlank(Value::null()), "");
    EXPECT_EQ(isBlank(Value("x")), "x");
    EXPECT_EQ(isBlank(Value::integer(1001)), "1001");
    EXPECT_EQ(isBlank(Value::real(6.5)), "6.5");
    EXPECT_EQ(isBlank(Value::array({})), "");
}

// The chained call below cuts the URL in turn to "/host/res/a.png", "host/res/a.png" and
// "/res/a.png". The last step uses 0 so that the leading slash stays.
TEST(ShellText, Slicing) {
    EXPECT_EQ(subFromIndex("a/b/c", 1), "b/c");
    EXPECT_EQ(subFromIndex("abc", 1), "abc");
    EXPECT_EQ(subFromIndex1("a/b/c", 1), "c");
    EXPECT_EQ(subToIndex("a/b/c", 0), "a/b");
    EXPECT_EQ(subToIndex1("a/b/c", 0), "a");
    // The slash is the first character skipped and 中 the second. Counting bytes would cut into the
    // middle of 中.
    EXPECT_EQ(subFromIndex("x/中文", 2), "文");
    // Asking for more characters than remain stops at the end and gives an empty text.
    EXPECT_EQ(subFromIndex("a/", 5), "");
    // The asset cache's three steps take a URL to its path.
    EXPECT_EQ(subFromIndex(subFromIndex(subFromIndex("http://host/res/a.png", 1), 1), 0), "/res/a.png");
    EXPECT_TRUE(contains("Hello", "hELL"));
}

TEST(ShellText, EncodingsAndDigests) {
    EXPECT_EQ(URLEncodedString("a b/c?d=é~-_."), "a%20b%2Fc%3Fd%3D%C3%A9~-_.");
    EXPECT_EQ(URLEncodedString("!*'();:@&=+$,/?%#[]"), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    EXPECT_EQ(URLDecodedString("a%20b+c").value_or("?"), "a b+c");
    EXPECT_FALSE(URLDecodedString("%zz").has_value());
    EXPECT_EQ(md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5String(""), "d41d8cd98f00b204e9800998ecf8427e");
    // 中 is three bytes in UTF-8, which fill one Base64 group exactly, so no padding follows.
    EXPECT_EQ(base64Encode("中"), "5Lit");
    // Comparing plain bytes would put "a10" before "a2".
    EXPECT_EQ(sortedDictionary(D({{"b", 2}, {"a10", "x"}, {"a2", "y"}})), "a2=y&a10=x&b=2");
}

TEST(ShellText, ModelNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"iPhone1,1", "iPhone2G"},
        {"iPhone10,6", "iPhoneX"},
        {"iPhone12,1", "iPhone 11"},
        {"iPhone14,6", "iPhone SE 2022"},
        {"iPod9,1", "iPod touch (7th generation)"},
        {"iPad13,10", "iPad Pro (12.9-inch) (5th generation)"},
        {"x86_64", "Simulator"},
        {"Foo9,9", "Foo9,9"},
    };
    for (auto [machine, name] : cases) EXPECT_EQ(deviceTypeForMachine(machine), name) << machine;
}

class ShellTimeTest : public PlatformTest {};

TEST_F(ShellTimeTest, TimeTextsFollowTheClock) {
    advance(0.75);  // a fraction of a second is dropped, not rounded
    std::string seconds = getNowTimeTimestamp();
    EXPECT_EQ(currentTimeStamp(), seconds + "000");
    EXPECT_EQ(timeIntervalToDate("not a number"), timeIntervalToDate("0"));
    // Only the length is checked, since the date itself depends on the device's zone: 10
    // characters for a date, 19 once the time is added.
    EXPECT_EQ(timeIntervalToDate("86400000").size(), 10u);
    EXPECT_EQ(changeTimeWithTimeNum(Value::integer(0)).size(), 19u);
    EXPECT_EQ(currentTimeString().size(), 19u);
    // Sends the current second out as milliseconds and back through the formatter, so both paths
    // must agree on unit and zone.
    EXPECT_EQ(changeTimeWithTimeNum(Value(seconds + "000")), currentTimeString());
}

class ShellJSONTest : public PlatformTest {};

TEST_F(ShellJSONTest, JSONTextToMutableContainers) {
    Value object = dictionaryWithJsonString(Value(R"({"a":[1]})"));
    ASSERT_TRUE(object.isDictionary());
    EXPECT_TRUE(object.isMutable());
    EXPECT_TRUE(dictionaryWithJsonString(Value("[1]")).isArray());
    EXPECT_TRUE(dictionaryWithJsonString(Value()).isNil());
    // Broken text gives nil just as a nil input does; the log line checked next tells them apart.
    EXPECT_TRUE(dictionaryWithJsonString(Value("{broken")).isNil());
    EXPECT_TRUE(log().contains("json解析失败："));
}

class KeychainToolTest : public PlatformTest {};

TEST_F(KeychainToolTest, TheDeviceIdIsMadeOnceAndOutlivesAReinstall) {
    std::string id = TQKeychainTool::getDeviceIDInKeychain();
    ASSERT_EQ(id.size(), 36u);
    // Upper-casing changes nothing, so the id holds no small letters.
    EXPECT_EQ(id, NSString::uppercaseString(id));
    EXPECT_EQ(TQKeychainTool::getDeviceIDInKeychain(), id);
    // The id must survive the reinstall, which it can only do by being read back from the
    // keychain.
    reinstallApp();
    EXPECT_EQ(TQKeychainTool::getDeviceIDInKeychain(), id);
    EXPECT_FALSE(log().contains(id));  // the id is redacted in the log
}

// The id read in the background at launch and the first API call's own look
// meet on a fresh keychain: both must come out with the one id kept.
TEST_F(KeychainToolTest, CallersOnSeveralThreadsGetTheOneIdKept) {
    TQKeychainTool::loadDeviceIDInBackground();
    // Sized before the threads start, so the references they hold stay valid. Each thread writes
    // its own element and needs no lock; the joins come before the elements are read.
    std::vector<std::string> ids(4);
    std::vector<std::thread> callers;
    for (auto& id : ids) callers.emplace_back([&id] { id = TQKeychainTool::getDeviceIDInKeychain(); });
    for (auto& t : callers) t.join();
    // The background look has logged too before the fixture's folder goes.
    auto looks = [this] {
        auto lines = log().lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("device id") != std::string::npos; });
    };
    // Five looks are expected: four from the callers and one from the background.
    ASSERT_TRUE(runUntil([&] { return looks() >= 5; }));
    // Reads the stored item itself, so the callers are compared with what was kept and not merely
    // with each other.
    const std::string kept = TQKeychainTool::load(TQKeychainTool::kDeviceIdItem).str();
    EXPECT_EQ(kept.size(), 36u);
    for (auto& id : ids) EXPECT_EQ(id, kept);
    EXPECT_EQ(TQKeychainTool::getDeviceIDInKeychain(), kept);
}

TEST_F(KeychainToolTest, EmptyOrUnreadableItemsAreReplaced) {
    // This item can be read but holds an empty text, which must count as having no id.
    TQKeychainTool::saveData(TQKeychainTool::kDeviceIdItem, Value(""));
    std::string first = TQKeychainTool::getDeviceIDInKeychain();
    EXPECT_EQ(first.size(), 36u);

    // Taking the tool's own query puts the raw bytes in exactly the place it reads from. The old
    // item is deleted first because SecItemAdd refuses a duplicate.
    Value query = TQKeychainTool::getKeychainQuery(TQKeychainTool::kDeviceIdItem);
    SecItemDelete(query);
    query.set(kSecValueData, Value::data("not an archive", 14));
    ASSERT_EQ(SecItemAdd(query, nullptr), errSecSuccess);
    std::string second = TQKeychainTool::getDeviceIDInKeychain();
    EXPECT_EQ(second.size(), 36u);
    // A different id proves that a new one was made; the last check shows that it also replaced
    // the damaged item.
    EXPECT_NE(second, first);
    EXPECT_TRUE(log().contains("Unarchive of otw.ncbys.tseg.kscb failed"));
    EXPECT_EQ(TQKeychainTool::load(TQKeychainTool::kDeviceIdItem).str(), second);
}

// When the keychain refuses, the caller gets an empty text instead of an id that could not be
// kept.
TEST_F(KeychainToolTest, ARefusingKeychainGivesNoId) {
    SecKeychainSetForcedStatus(errSecNotAvailable);
    EXPECT_EQ(TQKeychainTool::getDeviceIDInKeychain(), "");
    // Lifts the forced status so that it does not reach later keychain calls.
    SecKeychainSetForcedStatus(errSecSuccess);
}

}  // namespace
