// Device and client information and the keychain store beneath it: restarts,
// reinstalls, the device id's replacement, the tid's client-key rule and the
// user agent's fields.
#include "payment/UIDevice+APEX.h"

#include "payment/APKKeychainBindings.h"
#include "payment/PaymentTestSupport.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/security/SecItem.h"

namespace {

using paytest::PaymentTest;

class Device : public PaymentTest {
protected:
    // Held from construction on, so a test that calls restart() goes on reading through this same
    // object, while defaults() looks its shared object up anew at each call.
    std::shared_ptr<APKKeychainBindings> keychain = APKKeychainBindings::sharedKeychainBindings();
    std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }
};

// Follows one value through a restart and a reinstall, then counts the stored items and removes
// one.
TEST_F(Device, KeychainValuesSurviveRestartsAndReinstallsAndAreRemovable) {
    EXPECT_FALSE(keychain->objectForKey("vimei"));
    keychain->setObjectForKey(Value("abc"), "vimei");
    EXPECT_EQ(keychain->objectForKey("vimei").str(), "abc");
    restart();
    EXPECT_EQ(keychain->objectForKey("vimei").str(), "abc");
    reinstallApp();
    // The value must still read "abc" after forgetValues(), so that call may drop what the
    // controller holds but not the keychain item itself.
    APKKeychainBindingsController::sharedKeychainBindingsController()->forgetValues();
    EXPECT_EQ(keychain->objectForKey("vimei").str(), "abc");
    // One item per key, all under the app's service.
    keychain->setObjectForKey(Value("def"), "vimsi");
    // SecItemCopyMatching returns a single match unless told otherwise; kSecMatchLimitAll makes
    // the result an array, so that count() is the number of items: one for vimei and one for
    // vimsi.
    Value query = D({{kSecClass, kSecClassGenericPassword},
                     {kSecAttrService, "com.test.app"},
                     {kSecReturnAttributes, true},
                     {kSecMatchLimit, kSecMatchLimitAll}});
    Value items;
    ASSERT_EQ(SecItemCopyMatching(query, &items), errSecSuccess);
    EXPECT_EQ(items.count(), 2u);
    keychain->removeObjectForKey("vimei");
    EXPECT_FALSE(keychain->objectForKey("vimei"));
    // vimsi still holds "def" here, so the nil comes from the form of the path and not from a
    // missing value.
    EXPECT_FALSE(APKKeychainBindingsController::sharedKeychainBindingsController()->valueForKeyPath("vimsi.values"));
}

TEST_F(Device, VirtualIdsAreMadeOnceAndKept) {
    std::string imei = UIDevice_APEX::virtualImei(), imsi = UIDevice_APEX::virtualImsi();
    EXPECT_EQ(imei.size(), 15u);
    EXPECT_EQ(imsi.size(), 15u);
    // Guards against both ids being read from one stored entry.
    EXPECT_NE(imei, imsi);
    restart();
    EXPECT_EQ(UIDevice_APEX::virtualImei(), imei);
    EXPECT_EQ(UIDevice_APEX::virtualImsi(), imsi);
}

TEST_F(Device, TheDeviceIdIsReplacedWhenItIsShortOrAUUID) {
    // The UUID has 36 characters, long enough by itself, so it must be refused for its form. The
    // strings of 29 and 30 characters pin the length limit from both sides.
    struct Case {
        Value stored;
        bool kept;
    } cases[] = {
        {Value(), false},
        {Value("123e4567-e89b-12d3-a456-426614174000"), false},
        {Value(std::string(29, 'a')), false},
        {Value(std::string(30, 'b')), true},
    };
    for (const auto& c : cases) {
        // Overwrites the id the round before left in the store, so no case depends on an earlier
        // one.
        keychain->setObjectForKey(c.stored, "udid");
        std::string id = UIDevice_APEX::udid();
        EXPECT_EQ(id.size() >= 30, true);
        EXPECT_EQ(id == c.stored.str(), c.kept) << c.stored.description();
        EXPECT_EQ(UIDevice_APEX::imsi(), id.substr(0, 15));
        // Counted from the end: for an id of 30 characters imsi is positions 0 to 14 and imei 15
        // to 29, while a longer id has a middle part that is in neither.
        EXPECT_EQ(UIDevice_APEX::imei(), id.substr(id.size() - 15));
        // A second call must give the same id, which shows that a replacement was stored and not
        // just returned.
        EXPECT_EQ(UIDevice_APEX::udid(), id);
    }
}

TEST_F(Device, ATidCountsOnlyWithAClientKeyOfTenCharacters) {
    // Nine characters, one short of the limit. The tid() call that follows also clears both
    // stores, the tid in the keychain and the client key in the user defaults, as the next two
    // checks confirm.
    UIDevice_APEX::saveTidClientKey(Value("T1"), Value("123456789"));
    EXPECT_FALSE(UIDevice_APEX::tid());
    EXPECT_FALSE(keychain->objectForKey("tid"));
    EXPECT_FALSE(defaults()->objectForKey("clientKey"));

    UIDevice_APEX::saveTidClientKey(Value("T2"), Value("1234567890"));
    EXPECT_EQ(UIDevice_APEX::tid().str(), "T2");
    restart();
    EXPECT_EQ(UIDevice_APEX::tid().str(), "T2");
    EXPECT_EQ(UIDevice_APEX::clientKey(), "1234567890");

    // An empty tid leaves T2 in place while the new client key is still taken, so the two values
    // are saved independently of each other.
    UIDevice_APEX::saveTidClientKey(Value(""), Value("abcdefghijk"));
    EXPECT_EQ(UIDevice_APEX::tid().str(), "T2");
    EXPECT_EQ(UIDevice_APEX::clientKey(), "abcdefghijk");
    UIDevice_APEX::clearTid();
    EXPECT_FALSE(UIDevice_APEX::tid());
    std::string a = UIDevice_APEX::clientKey(), b = UIDevice_APEX::clientKey();
    EXPECT_EQ(a.size(), 10u);
    EXPECT_NE(a, b);  // drawn fresh, never stored
}

TEST_F(Device, TheUserAgentHasItsTwentyFiveFields) {
    // The name carries the user agent's own delimiters; an unstripped ";" would split it in two
    // and give 26 fields instead of 25.
    DeviceProfile::shared()->setValue("wifiSSID", Value("my;net(5G)"));
    DeviceProfile::shared()->setValue("wifiBSSID", Value("aa:bb:cc:dd:ee:ff"));
    defaults()->setObjectForKey("hk", "amb_paymenttype");
    // The client key has exactly 10 characters, the least with which the tid counts.
    UIDevice_APEX::saveTidClientKey(Value("TID9"), Value("ck12345678"));
    std::string ua = UIDevice_APEX::userAgent();
    ASSERT_EQ(ua.rfind("Msp/15.5.7 (", 0), 0u);
    ASSERT_EQ(ua.back(), ')');
    // The prefix "Msp/15.5.7 (" is 12 characters long; taking 13 off the length drops it and the
    // closing ")".
    std::string inside = ua.substr(12, ua.size() - 13);
    std::vector<std::string> f;
    size_t start = 0;
    // Neighbouring separators push an empty string, so an empty field keeps its place and the
    // indexes below stay right.
    for (size_t at; (at = inside.find(';', start)) != std::string::npos; start = at + 1)
        f.push_back(inside.substr(start, at - start));
    // No ";" follows the last field, so the loop finds 24 and the 25th is added here.
    f.push_back(inside.substr(start));
    ASSERT_EQ(f.size(), 25u) << ua;
    std::string id = UIDevice_APEX::udid();
    EXPECT_EQ(f[0].rfind("iOS ", 0), 0u);
    EXPECT_EQ(f[1], "Darwin 14.0.0");
    EXPECT_EQ(f[3], "http");
    EXPECT_EQ(f[4], "390*844");
    EXPECT_EQ(f[5], "16.0");
    EXPECT_EQ(f[6], "wifi");
    EXPECT_EQ(f[22], "mynet5G");
    EXPECT_EQ(f[23], "aa:bb:cc:dd:ee:ff");
    // The imsi half comes before the imei half, and fields 20 and 21 keep the same order for the
    // virtual ids.
    EXPECT_EQ(f[10], id.substr(0, 15));
    EXPECT_EQ(f[11], id.substr(id.size() - 15));
    EXPECT_EQ(f[12], "ck12345678");
    EXPECT_EQ(f[13], "APPLE");
    EXPECT_EQ(f[15], "false");
    EXPECT_EQ(f[16], "00:00:00:00:00:00");
    EXPECT_EQ(f[19], "sdk-ios-lite_hk");
    EXPECT_EQ(f[20], UIDevice_APEX::virtualImsi());
    EXPECT_EQ(f[21], UIDevice_APEX::virtualImei());
    EXPECT_EQ(f[24], "vkeyid1");  // the security SDK's key id, made safe
    ASSERT_EQ(identity->tokenRequests.size(), 1u);
    EXPECT_EQ(identity->tokenRequests[0]["tid"].str(), "TID9");
    EXPECT_EQ(identity->tokenRequests[0]["userid"].str(), "");
    UIDevice_APEX::userAgent();
    EXPECT_EQ(identity->tokenRequests.size(), 2u);  // every call queues one more token task
}

TEST_F(Device, NetworkNamesAndSafeStrings) {
    EXPECT_EQ(UIDevice_APEX::getSafeString(Value("my;net(5G)")), "mynet5G");
    // A number is not turned into text: 5 gives "" and not "5".
    EXPECT_EQ(UIDevice_APEX::getSafeString(Value(5)), "");
    EXPECT_EQ(UIDevice_APEX::getSafeString(Value()), "");
    EXPECT_EQ(UIDevice_APEX::networkType(true), "wifi");
    DeviceProfile::shared()->setValue("radioAccessTechnology", Value("CTRadioAccessTechnologyLTE"));
    EXPECT_EQ(UIDevice_APEX::networkType(false), "lte");
    DeviceProfile::shared()->setValue("radioAccessTechnology", Value("CTRadioAccessTechnologyNR"));
    // LTE is shortened to "lte", but NR comes back under the platform's full name.
    EXPECT_EQ(UIDevice_APEX::networkType(false), "CTRadioAccessTechnologyNR");
}

}  // namespace
