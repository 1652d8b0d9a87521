/*
 * Exercises the storage helpers against the platform's keychain and file system: the tests check
 * what a call answers and, in places, what the platform itself holds afterwards. Keychain failures
 * are produced by forcing a status, which stays in force until it is set back, so the fixture
 * resets it after each test. The file test works below appHome(), in one subfolder and at the top
 * level.
 */
#include "AMSecSecuritySDK/Sources/AmbSecXLocalStorage.h"

#include <filesystem>

#include "AMSecSecuritySDK/Sources/AmbSecXFileOp.h"
#include "AMSecSecuritySDK/Sources/AmbSecXKCKeychain.h"
#include "platform/security/SecItem.h"
#include "platform/testing/PlatformTest.h"

namespace {

class AmbSecXLocalStorageTest : public PlatformTest {
protected:
    void TearDown() override {
        // Runs even when an ASSERT_ ended the test body early, so a forced failure cannot leak
        // into the next test.
        SecKeychainSetForcedStatus(errSecSuccess);
        PlatformTest::TearDown();
    }
};

TEST_F(AmbSecXLocalStorageTest, RecordsAreKeychainPasswordsOfTheSDKsService) {
    // A save answers the length of the stored text: 5 here, and 2 for the next text although it
    // takes six bytes in UTF-8.
    EXPECT_EQ(AmbSecXLocalStorage::saveStringToKeychainValue("rec", Value("first")), 5);
    EXPECT_EQ(AmbSecXLocalStorage::saveStringToKeychainValue("rec", Value("秘密")), 2);  // UTF-16 units
    EXPECT_EQ(AmbSecXLocalStorage::loadStringFromKeychain("rec"), Value("秘密"));
    Value items;
    // Asks the keychain directly, so that the attributes are checked as stored and not as the
    // class under test reports them.
    ASSERT_EQ(SecItemCopyMatching(D({{kSecClass, kSecClassGenericPassword},
                                     {kSecAttrService, AmbSecXLocalStorage::kService},
                                     {kSecMatchLimit, kSecMatchLimitAll},
                                     {kSecReturnAttributes, true}}),
                                  &items),
              errSecSuccess);
    // Fatal on purpose: the lines below index items[0].
    ASSERT_EQ(items.count(), 1u);  // saving twice leaves one item
    EXPECT_EQ(items[0][kSecAttrAccount], Value("rec"));
    EXPECT_EQ(items[0][kSecAttrAccessible], Value(kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly));

    // An empty text is refused, not stored: the save answers 0 or false, and the load that follows
    // finds no item.
    EXPECT_EQ(AmbSecXLocalStorage::saveStringToKeychainValue("empty", Value("")), 0);
    Value error;
    EXPECT_FALSE(AmbSecXLocalStorage::saveStringToKeychainValueError("empty", Value(""), &error));
    EXPECT_TRUE(AmbSecXLocalStorage::loadStringFromKeychain("empty", &error).isNil());
    EXPECT_EQ(error.code(), errSecItemNotFound);
    EXPECT_EQ(error.domain(), "com.ambrepay.ambsecx.kckeychain");
    EXPECT_EQ(error.userInfo()["NSLocalizedDescription"], Value("errSecItemNotFound"));
    EXPECT_TRUE(AmbSecXLocalStorage::deleteItemFromKeychain("rec"));
    EXPECT_FALSE(AmbSecXLocalStorage::deleteItemFromKeychain("rec"));
    // For data the count is in bytes.
    EXPECT_EQ(AmbSecXLocalStorage::saveDataToKeychainValue("data", Value::data("bytes", 5)), 5);
    EXPECT_EQ(AmbSecXLocalStorage::loadDataFromKeychain("data"), Value::data("bytes", 5));
}

TEST_F(AmbSecXLocalStorageTest, KeychainStatusesBecomeErrorsAndMissingArgumentsFailFirst) {
    auto query = make<AmbSecXKCKeychainQuery>();
    Value error;
    query->setService(Value("svc"));
    EXPECT_FALSE(query->fetch(&error));  // no account: refused before the keychain is asked
    EXPECT_EQ(error.code(), -1001);
    EXPECT_EQ(error.userInfo()["NSLocalizedDescription"], Value("KCKeychainErrorBadArguments"));
    SecKeychainSetForcedStatus(errSecInteractionNotAllowed);
    EXPECT_FALSE(AmbSecXKCKeychain::setPasswordForServiceAccount(Value("p"), Value("svc"), Value("acct"), &error));
    EXPECT_EQ(error.code(), errSecInteractionNotAllowed);
    // The forced status is still errSecInteractionNotAllowed, so getting -1001 shows that an empty
    // account is refused before the keychain is called.
    EXPECT_FALSE(AmbSecXKCKeychain::setPasswordForServiceAccount(Value("p"), Value("svc"), Value(""), &error));
    EXPECT_EQ(error.code(), -1001);
    // The saves at the end of this test need a working keychain again.
    SecKeychainSetForcedStatus(errSecSuccess);
    struct Case {
        OSStatus status;
        const char* key;
    } cases[] = {{-4, "errSecUnimplemented"},
                 {-50, "errSecParam"},
                 {-108, "errSecAllocate"},
                 {-25291, "errSecNotAvailable"},
                 {-25293, "errSecAuthFailed"},
                 {-25299, "errSecDuplicateItem"},
                 {-25308, "errSecInteractionNotAllowed"},
                 {-26275, "errSecDecode"},
                 {-1, "errSecDefault"}};
    for (auto& c : cases)
        EXPECT_EQ(AmbSecXKCKeychainQuery::errorWithCode(c.status).userInfo()["NSLocalizedDescription"], Value(c.key));
    // Status 0 is success, so there is no error to make.
    EXPECT_TRUE(AmbSecXKCKeychainQuery::errorWithCode(0).isNil());
    AmbSecXKCKeychain::setPasswordForServiceAccount(Value("1"), Value("svc"), Value("a"));
    AmbSecXKCKeychain::setPasswordForServiceAccount(Value("2"), Value("svc"), Value("b"));
    // The save for "acct" that was forced to fail left nothing behind, or the count would be 3.
    EXPECT_EQ(AmbSecXKCKeychain::accountsForService(Value("svc")).count(), 2u);
}

TEST_F(AmbSecXLocalStorageTest, FilesLiveInLibraryOrDocuments) {
    EXPECT_EQ(AmbSecXLocalStorage::getFirstLevelFolderPath(1), appHome() + "/Library");
    EXPECT_EQ(AmbSecXLocalStorage::getFirstLevelFolderPath(0), appHome() + "/Documents");
    EXPECT_FALSE(AmbSecXLocalStorage::saveDataToFileValueFromFolderWithPath("f", Value::data(Bytes{}), 1, "/deep/er"));
    // Nothing in the test makes /deep/er first; the save is expected to succeed all the same.
    EXPECT_TRUE(AmbSecXLocalStorage::saveDataToFileValueFromFolderWithPath("f", Value::data("abc", 3), 1, "/deep/er"));
    EXPECT_TRUE(std::filesystem::exists(appHome() + "/Library/deep/er/f"));
    EXPECT_EQ(AmbSecXLocalStorage::loadDataFromFileFromFolderWithPath("f", 1, "/deep/er"), Value::data("abc", 3));
    EXPECT_EQ(AmbSecXLocalStorage::getFileSizeFromFolderWithPathError("f", 1, "/deep/er"), 3u);
    EXPECT_EQ(AmbSecXLocalStorage::getDocumentsFolderFileListFromFolderWithPathError(1, "/deep/er"), A({"f"}));
    EXPECT_TRUE(AmbSecXLocalStorage::removeFileFromFolderWithPathError("f", 1, "/deep/er"));
    EXPECT_TRUE(AmbSecXLocalStorage::removeFileFromFolderWithPathError("f", 1, "/deep/er"));  // already gone
    // A missing file loads as nil, not as empty data.
    EXPECT_TRUE(AmbSecXLocalStorage::loadDataFromFileFromFolderWithPath("f", 1, "/deep/er").isNil());
    EXPECT_TRUE(AmbSecXLocalStorage::createFile("top"));
    EXPECT_TRUE(AmbSecXLocalStorage::isFileExist("top"));
    // An empty name is refused by both calls, unlike the missing file above, whose removal counts
    // as done.
    EXPECT_FALSE(AmbSecXLocalStorage::createFile(""));
    EXPECT_FALSE(AmbSecXLocalStorage::removeFileError(""));
    // An empty middle part adds no separator of its own: the result is not "/a//n".
    EXPECT_EQ(AmbSecXFileOp::getFullPathWithFolderPathSubPathName("/a", "", "n"), "/a/n");
}

}  // namespace
