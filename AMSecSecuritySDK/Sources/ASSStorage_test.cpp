/*
 * Exercises the SDK's stored state end to end: records go through ASSStorageAccesser into the
 * keychain and are read back, in places after a restart or after the in-memory settings were
 * cleared. Legacy input is made by enciphering JSON with the record key and placing it in a
 * Documents file or a shared keychain item. Some tests also go beneath the accesser to the raw
 * keychain text, to show that it is enciphered and how text that does not decipher is met.
 * Settings outlive a single test, so the fixture resets them after each test that uses it.
 */
#include "AMSecSecuritySDK/Sources/ASSStorageAccesser.h"

#include <unistd.h>

#include <filesystem>

#include "AMSecSecuritySDK/Sources/ASSCommonUtils.h"
#include "AMSecSecuritySDK/Sources/ASSJsonWrapper.h"
#include "AMSecSecuritySDK/Sources/ASSSecurityTKBase64.h"
#include "AMSecSecuritySDK/Sources/ASSSettings.h"
#include "AMSecSecuritySDK/Sources/AmbSecXKCKeychain.h"
#include "AMSecSecuritySDK/Sources/AmbSecXLocalStorage.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUUID.h"
#include "platform/testing/PlatformTest.h"

namespace {

// What older versions of the SDK wrote: web-safe Base64 of the record cipher over JSON.
std::string legacyText(const std::string& json) {
    Value sealed = ASSCommonUtils::aesEncrypt(Value::data(json.data(), json.size()), ASSSettings::recordKey());
    return ASSSecurityTKBase64::stringByWebSafeEncodingDataPadded(sealed, true).str();
}

class ASSStorageTest : public PlatformTest {
protected:
    // The settings models are static, so values set by one test would otherwise be seen by the
    // next. They are cleared before the base fixture takes its own part down.
    void TearDown() override {
        ASSSettingModel::clearSetting();
        ASSApplistModel::clearSetting();
        PlatformTest::TearDown();
    }
    void writeLegacyFile(const std::string& json) {
        TemporaryWrite(appHome() + "/Documents/SecureSdkPrivateStore.store", legacyText(json));
    }
    // Takes the text as it stands, so a test can also place content that legacyText would not
    // produce.
    static void TemporaryWrite(const std::string& path, const std::string& text) {
        NSData_File::writeToFileAtomically(Bytes(text.begin(), text.end()), path, true);
    }
};

TEST_F(ASSStorageTest, AFreshDeviceGetsANewRandomIdentifierKeptAcrossStarts) {
    const std::string id = ASSStorageAccesser::getRandomizedID();
    EXPECT_TRUE(NSUUID::initWithUUIDString(id).has_value()) << id;
    // loadRecord deciphers, so it gives the plain identifier; the raw keychain read at the end of
    // this test must differ from it.
    EXPECT_EQ(ASSStorageAccesser::loadRecord(ASSStorageAccesser::kRandomRecord), Value(id));
    restartApp();
    EXPECT_EQ(ASSStorageAccesser::getRandomizedID(), id);
    // Records are enciphered: the keychain never holds the text.
    EXPECT_NE(AmbSecXLocalStorage::loadStringFromKeychain(ASSStorageAccesser::kRandomRecord), Value(id));
}

TEST_F(ASSStorageTest, ALegacyClientIdentifierIsTakenOverOnceAndAnEmptyOneCountsAsNone) {
    writeLegacyFile(R"({"apdidc":"legacy-client"})");
    EXPECT_EQ(ASSStorageAccesser::getRandomizedID(), "legacy-client");
    EXPECT_EQ(ASSStorageAccesser::loadApdidc(), Value("legacy-client"));
    // With the file gone, the next call can only succeed if the first one saved the identifier as
    // a record.
    std::filesystem::remove(appHome() + "/Documents/SecureSdkPrivateStore.store");
    EXPECT_EQ(ASSStorageAccesser::getRandomizedID(), "legacy-client");  // from the record now

    // The record has to go first; it could otherwise still answer, and the empty value in the file
    // would prove nothing.
    AmbSecXLocalStorage::deleteItemFromKeychain(ASSStorageAccesser::kApdidcRecord);
    writeLegacyFile(R"({"apdidc":""})");
    const std::string id = ASSStorageAccesser::getRandomizedID();
    // 36 is the length of a UUID's text: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36u);  // a new identifier, never the empty one
    // The empty value was not saved as a client identifier either.
    EXPECT_TRUE(ASSStorageAccesser::loadApdidc().isNil());
}

TEST_F(ASSStorageTest, ReadingTheLegacyFileLeavesTheWorkingDirectoryAlone) {
    char before[4096];
    // Asserted rather than expected, because a failed getcwd would leave the buffer without a
    // usable path for the comparison below.
    ASSERT_TRUE(::getcwd(before, sizeof before));
    writeLegacyFile(R"({"apdidc":"x"})");
    EXPECT_EQ(ASSStorageAccesser::getApdidcFromFile(), Value("x"));
    char after[4096];
    ASSERT_TRUE(::getcwd(after, sizeof after));
    EXPECT_STREQ(before, after);
    // Plain text in place of the enciphered form: the reader must answer nil, not hand the text
    // on.
    TemporaryWrite(appHome() + "/Documents/SecureSdkPrivateStore.store", "damaged");
    EXPECT_TRUE(ASSStorageAccesser::getApdidcFromFile().isNil());
}

TEST_F(ASSStorageTest, ThePreviousApdidComesFromTheSharedLegacyItem) {
    EXPECT_TRUE(ASSStorageAccesser::loadPreviousApdid().isNil());
    // This item sits under its own service and account, not under AmbSecXLocalStorage::kService,
    // so it is written through AmbSecXKCKeychain directly.
    AmbSecXKCKeychain::setPasswordForServiceAccount(Value(legacyText(R"({"apdid":{"value":"OLD-APDID"}})")),
                                                    Value("sec_sdk_shared"), Value("password"));
    EXPECT_EQ(ASSStorageAccesser::loadPreviousApdid(), Value("OLD-APDID"));
    // Saving again replaces the first item. Here apdid is a string instead of a dictionary with a
    // value entry, and the reader must answer nil.
    AmbSecXKCKeychain::setPasswordForServiceAccount(Value(legacyText(R"({"apdid":"flat"})")), Value("sec_sdk_shared"),
                                                    Value("password"));
    EXPECT_TRUE(ASSStorageAccesser::loadPreviousApdid().isNil());
}

TEST_F(ASSStorageTest, TheCachedModelRoundTripsThroughItsJSON) {
    auto model = ASSStorageModel::storageModelWithResponseAndHash(
        D({{"apdid", "A"}, {"token", "T"}, {"time", "123"}, {"success", 1}}), "HASH");
    // The hash passed beside the response appears as statichash, while the response's success
    // entry is not carried into the model's dictionary.
    EXPECT_EQ(model->dictionaryDescription(),
              D({{"apdid", "A"}, {"statichash", "HASH"}, {"token", "T"}, {"time", "123"}}));
    ASSStorageAccesser::saveStorageModel(*model);
    auto back = ASSStorageAccesser::loadStorageModelFromKeychain();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dictionaryDescription(), model->dictionaryDescription());
    // A record that is not JSON gives an empty model; one that does not decipher, none.
    ASSStorageAccesser::saveRecord(ASSStorageAccesser::kStorageRecord, Value("not json"));
    ASSERT_TRUE(ASSStorageAccesser::loadStorageModelFromKeychain());
    EXPECT_TRUE(ASSStorageAccesser::loadStorageModelFromKeychain()->apdid().isNil());
    // Written past the accesser and so not enciphered, unlike the "not json" record above, which
    // deciphers well and only fails as JSON.
    AmbSecXLocalStorage::saveStringToKeychainValue(ASSStorageAccesser::kStorageRecord, Value("garbage"));
    EXPECT_FALSE(ASSStorageAccesser::loadStorageModelFromKeychain());
}

TEST_F(ASSStorageTest, SwitchesLoadKeyByKeyAndSaveTogether) {
    // Just one of the four switches is stored. The other three must keep their defaults: data mode
    // off, gid off, log upload on.
    ASSStorageAccesser::saveRecord(ASSStorageAccesser::kConfigRecord, Value(R"({"vkeytokenon":0})"));
    ASSSettingModel::initializeSettings();
    EXPECT_FALSE(ASSSettingModel::getVkeySwitchInTokenMode());
    EXPECT_FALSE(ASSSettingModel::getVkeySwitchInDataMode());
    EXPECT_FALSE(ASSSettingModel::getGidSwitch());
    EXPECT_TRUE(ASSSettingModel::getLogUploadSwitch());
    ASSSettingModel::setGidSwitch(true);
    ASSSettingModel::saveSetting();
    // Clears the values in memory only; the saved record stays. Token mode therefore reads true,
    // its default, until initializeSettings brings the stored 0 back.
    ASSSettingModel::clearSetting();
    EXPECT_TRUE(ASSSettingModel::getVkeySwitchInTokenMode());
    ASSSettingModel::initializeSettings();
    EXPECT_TRUE(ASSSettingModel::getGidSwitch());
    EXPECT_FALSE(ASSSettingModel::getVkeySwitchInTokenMode());
    Value stored = ASSJsonWrapper::convertoDictionaryWithJsonString(
        ASSStorageAccesser::loadRecord(ASSStorageAccesser::kConfigRecord));
    // Saving writes all four switches, including the two that were neither loaded nor set here.
    EXPECT_EQ(stored, D({{"vkeytokenon", 0}, {"vkeydataon", 0}, {"gidon", 1}, {"loguploadon", 1}}));

    ASSApplistModel::setAppSchemeVersion("7");
    ASSApplistModel::setAppSchemeList("a,b");
    ASSApplistModel::saveSetting();
    ASSApplistModel::clearSetting();
    ASSApplistModel::initializeSettings();
    EXPECT_EQ(ASSApplistModel::getAppSchemeVersion(), "7");
    EXPECT_EQ(ASSApplistModel::getAppSchemeList(), "a,b");
}

TEST_F(ASSStorageTest, ClearingKeepsTheTrustData) {
    ASSStorageAccesser::saveTrustData(Value("trusted"));
    ASSStorageAccesser::saveGID(Value("gid"));
    ASSStorageAccesser::getRandomizedID();
    ASSStorageAccesser::clearStorage();
    EXPECT_EQ(ASSStorageAccesser::loadTrustData(), Value("trusted"));
    EXPECT_TRUE(ASSStorageAccesser::loadGID().isNil());
    // The random identifier's record goes with the rest, so clearing also gives up the device's
    // earlier identifier.
    EXPECT_TRUE(ASSStorageAccesser::loadRecord(ASSStorageAccesser::kRandomRecord).isNil());
    ASSStorageAccesser::saveTrustData(Value());  // none: nothing happens
    EXPECT_EQ(ASSStorageAccesser::loadTrustData(), Value("trusted"));
}

TEST(ASSJsonWrapper, ReadsAndWritesCompactJSON) {
    EXPECT_EQ(ASSJsonWrapper::convertToJsonStringWithDictionary(D({{"a", 1}})), Value(R"({"a":1})"));
    // A date has no JSON form, so the conversion answers nil rather than a partial text.
    EXPECT_TRUE(ASSJsonWrapper::convertToJsonStringWithDictionary(D({{"a", Value::date(1)}})).isNil());
    // The explicit length keeps the zero byte and text after it in the string; parsing must stop
    // at the zero and still give the dictionary.
    EXPECT_EQ(ASSJsonWrapper::convertoDictionaryWithJsonString(Value(std::string("{\"a\":1}\0junk", 11))),
              D({{"a", 1}}));
    EXPECT_TRUE(ASSJsonWrapper::convertoDictionaryWithJsonString(Value("{")).isNil());
    EXPECT_TRUE(ASSJsonWrapper::convertoDictionaryWithJsonData(Value()).isNil());
}

}  // namespace
