/*
 * Checks how the configuration's two stores stay in step through first use, the loss of either
 * side, a damaged keychain copy and a failing write. A test changes a store behind the
 * configuration's back, then calls initWithIdentifier again to force a new load and compares both
 * stores with what was loaded. Stored values are read back through the fixture's keychainConfig
 * and through fileDict, not through the object under test, so an error in memory cannot hide one
 * on disk.
 */
#include "KDIDLib/KDIDPersistentConf.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "KDIDLib/KDIDTestSupport.h"

namespace {

class KDIDPersistentConfTest : public KDIDTest {
protected:
    // The last path component is the configuration's identifier, so this path fits only
    // configurations made as "T".
    std::string file() const { return appHome() + "/Documents/.KDSystemConfig/T"; }
    static Value fileDict(const std::string& path) { return PlistFile::read(path); }
};

TEST_F(KDIDPersistentConfTest, AFirstRunStartsEmptyAndWritesTheFileAtTheFirstChange) {
    auto conf = KDIDPersistentConf::initWithIdentifier("T");
    EXPECT_TRUE(conf->objectForKey(Value("c")).isNil());
    EXPECT_EQ(keychainConfig("T"), D({}));  // the empty configuration went into a new item
    EXPECT_FALSE(std::filesystem::exists(file()));
    // An unmodified configuration reports success without touching either side, so true does not
    // mean that the file exists.
    EXPECT_TRUE(conf->commit());  // nothing changed: nothing written
    EXPECT_FALSE(std::filesystem::exists(file()));

    conf->setObjectForKey(Value::data("v", 1), Value("c"));
    EXPECT_TRUE(conf->isModified());
    EXPECT_TRUE(conf->commit());
    EXPECT_FALSE(conf->isModified());
    EXPECT_EQ(keychainConfig("T"), D({{"c", Value::data("v", 1)}}));
    EXPECT_EQ(fileDict(file()), D({{"c", Value::data("v", 1)}}));
    struct stat st {};
    // The mask drops the file type bits from st_mode and leaves the permissions to compare.
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KDIDPersistentConfTest, TheKeychainWinsAndEachSideIsRecreatedFromTheOther) {
    auto conf = KDIDPersistentConf::initWithIdentifier("T");
    conf->setObjectForKey(Value("one"), Value("k"));
    conf->commit();

    std::filesystem::remove(file());  // the file lost: made again from the keychain while loading
    // No commit follows this load, so the file checked next can only come from the loading itself.
    EXPECT_EQ(KDIDPersistentConf::initWithIdentifier("T")->objectForKey(Value("k")), Value("one"));
    EXPECT_EQ(fileDict(file()), D({{"k", "one"}}));

    deleteKeychainConfig("T");  // the keychain lost: made again from the file
    EXPECT_EQ(KDIDPersistentConf::initWithIdentifier("T")->objectForKey(Value("k")), Value("one"));
    EXPECT_EQ(keychainConfig("T"), D({{"k", "one"}}));

    // Both present and different: the keychain's copy is taken and the file follows.
    PlistFile::write(file(), D({{"k", "stale"}}), false, PlistFile::Access::Private);
    // The stale file was written directly, so the keychain still holds "one" and the two sides
    // disagree at this load.
    EXPECT_EQ(KDIDPersistentConf::initWithIdentifier("T")->objectForKey(Value("k")), Value("one"));
    EXPECT_EQ(fileDict(file()), D({{"k", "one"}}));
}

TEST_F(KDIDPersistentConfTest, AnUnreadableKeychainCopyFallsBackToTheFileAndIsRepaired) {
    auto conf = KDIDPersistentConf::initWithIdentifier("T");
    conf->setObjectForKey(Value("kept"), Value("k"));
    conf->commit();
    // The item stays in place and only its service attribute, where the configuration's property
    // list is kept, is overwritten. This exercises a copy that is found but cannot be parsed, not
    // a missing one.
    SecItemUpdate(D({{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, "T"}}),
                  D({{kSecAttrService, Value::data("<not a plist", 12)}}));
    EXPECT_EQ(KDIDPersistentConf::initWithIdentifier("T")->objectForKey(Value("k")), Value("kept"));
    EXPECT_EQ(keychainConfig("T"), D({{"k", "kept"}}));
    EXPECT_TRUE(log().contains("does not read"));
}

TEST_F(KDIDPersistentConfTest, AFailedWriteStaysPendingForTheNextCommit) {
    auto conf = KDIDPersistentConf::initWithIdentifier("T");
    // Forced after the configuration has loaded, so only the commit meets the failure. The status
    // stays until it is set again; the fixture's TearDown resets it too, in case the test ends
    // early.
    SecKeychainSetForcedStatus(errSecNotAvailable);
    conf->setObjectForKey(Value("v"), Value("k"));
    EXPECT_FALSE(conf->commit());
    EXPECT_TRUE(conf->isModified());
    EXPECT_TRUE(log().contains("kept for the next commit"));
    SecKeychainSetForcedStatus(errSecSuccess);
    // Nothing is set between the two commits, so this one writes only because the failed one left
    // the configuration modified.
    EXPECT_TRUE(conf->commit());
    EXPECT_FALSE(conf->isModified());
    EXPECT_EQ(keychainConfig("T"), D({{"k", "v"}}));
}

TEST_F(KDIDPersistentConfTest, MissingKeysOrValuesChangeNothingAndRemovingAnAbsentKeyStillWrites) {
    auto conf = KDIDPersistentConf::initWithIdentifier("T");
    conf->setObjectForKey(Value(), Value("k"));
    conf->setObjectForKey(Value("v"), Value());
    EXPECT_FALSE(conf->isModified());
    EXPECT_TRUE(conf->objectForKey(Value()).isNil());
    // Removal marks the configuration modified without regard to whether the key was there.
    conf->removeObjectForKey(Value("absent"));
    EXPECT_TRUE(conf->isModified());
    conf->setAlwaysSyncWhenCommit(true);
    // This form of remove returns false for a missing file and does not throw for it, so the line
    // holds even when no file has been written yet.
    std::filesystem::remove(file());
    EXPECT_TRUE(conf->commit());
    EXPECT_EQ(keychainConfig("T"), D({}));
    EXPECT_TRUE(KDIDPersistentConf::initWithIdentifier("") == nullptr);
}

TEST_F(KDIDPersistentConfTest, TheFileStoreKeepsADictionary) {
    auto file = KDIDPersistentFile::createWithFileAnd("dir", "name");
    ASSERT_TRUE(file);
    EXPECT_FALSE(KDIDPersistentFile::createWithFileAnd("", "name"));
    file->setObjectForKey(Value(1), Value("a"));
    // A nil object is ignored, which leaves "a" as the single key counted below.
    file->setObjectForKey(Value(), Value("b"));
    EXPECT_EQ(file->allKeys().size(), 1u);
    EXPECT_TRUE(file->save());
    std::filesystem::path path = file->filePath();
    {
        // The inner scope closes the stream, so the bytes are on disk before reload reads them.
        std::ofstream out(path, std::ios::trunc);
        out << "garbage";
    }
    file->reload();
    EXPECT_TRUE(file->dataDict().isNil());  // unreadable: no dictionary
    // Refusing to save without a dictionary leaves the unreadable file as it is; clear works next
    // because it puts an empty dictionary in place before saving.
    EXPECT_FALSE(file->save());
    EXPECT_TRUE(file->clear());
    EXPECT_EQ(PlistFile::read(path.string()), D({}));
}

}  // namespace
