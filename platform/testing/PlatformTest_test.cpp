/*
 * Tests the fixture itself by using it as an ordinary test would. The cases check that paths,
 * defaults, keychain, log and clock belong to the current test, and which of the stored data
 * outlives a simulated restart or reinstall. One case runs teardown and set-up by hand to compare
 * two successive roots, and a second fixture replaces the Info.plist.
 */
#include "platform/testing/PlatformTest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/security/SecItem.h"

namespace {

// Adds nothing to the base and only gives these tests a suite name of their own.
class FixtureTest : public PlatformTest {};

TEST_F(FixtureTest, GivesAFreshDeviceAppHomeAndBundle) {
    EXPECT_EQ(DeviceFolder::path(), deviceFolder());
    EXPECT_EQ(NSBundle::mainBundle()->bundlePath(), bundlePath());
    EXPECT_EQ(NSBundle::mainBundle()->bundleIdentifier().str(), "com.test.app");
    EXPECT_EQ(NSHomeDirectory(), deviceFolder() + "/apps/com.test.app");
    EXPECT_EQ(appHome(), NSHomeDirectory());
    EXPECT_TRUE(PlatformClock::isVirtual());
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey("anything"));

    // The bundle object was already in use above, so this also shows that a file added later is
    // found.
    writeBundleFile("ZQ.plist", "x");
    EXPECT_TRUE(NSBundle::mainBundle()->pathForResourceOfType("ZQ", "plist"));
    LogWrite("hello from the test");
    EXPECT_TRUE(log().contains("hello from the test"));
}

TEST_F(FixtureTest, RestartKeepsDefaultsAndReinstallDropsThem) {
    NSUserDefaults::standardUserDefaults()->setObjectForKey("v", "k");
    restartApp();
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("k").str(), "v");
    // The identifier is read before the reinstall and compared after it: the profile object is
    // dropped and must come back from the device folder with the same value.
    const std::string adId = DeviceProfile::shared()->advertisingIdentifier();
    reinstallApp();
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey("k"));
    EXPECT_EQ(DeviceProfile::shared()->advertisingIdentifier(), adId);
}

TEST_F(FixtureTest, VirtualTimeMovesOnlyWhenAdvanced) {
    double start = PlatformClock::now();
    advance(120);
    EXPECT_DOUBLE_EQ(PlatformClock::now(), start + 120);
    // The predicate is polled repeatedly and holds on the third call. The second wait ends after
    // 0.05 seconds of real time, although nobody advances the virtual clock.
    int polls = 0;
    EXPECT_TRUE(runUntil([&] { return ++polls >= 3; }));
    EXPECT_FALSE(runUntil([] { return false; }, 0.05));
}

TEST_F(FixtureTest, KeychainLivesInTheDeviceFolderAndSurvivesAReinstall) {
    Value item = D({{kSecClass, kSecClassGenericPassword},
                    {kSecAttrService, "com.morvelnet.deviceid"},
                    {kSecAttrAccount, "com.morvelnet.deviceid"},
                    {kSecValueData, Value::data(Bytes{'i', 'd'})}});
    ASSERT_EQ(SecItemAdd(item, nullptr), 0);
    // The database sits beside the apps folder, not inside the app's home, so deleting that home
    // leaves it in place.
    EXPECT_TRUE(std::filesystem::exists(deviceFolder() + "/keychain.db"));
    reinstallApp();
    Value query = D({{kSecClass, kSecClassGenericPassword},
                     {kSecAttrService, "com.morvelnet.deviceid"},
                     {kSecAttrAccount, "com.morvelnet.deviceid"},
                     {kSecReturnData, true}});
    // With kSecReturnData as the one kind of result asked for, found holds the stored bytes
    // themselves.
    Value found;
    ASSERT_EQ(SecItemCopyMatching(query, &found), 0);
    EXPECT_EQ(found.bytes(), (Bytes{'i', 'd'}));
}

TEST_F(FixtureTest, KeychainStartsEmptyOnEveryDevice) {
    // Nothing is added here, so an item stored under the same service by another test must not
    // turn up.
    Value query =
        D({{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "com.morvelnet.deviceid"}, {kSecReturnData, true}});
    Value found;
    EXPECT_EQ(SecItemCopyMatching(query, &found), -25300);
}

// A finished test leaves nothing behind, and the next one starts afresh.
TEST_F(FixtureTest, TeardownRemovesItsFoldersAndSetUpMakesNewOnes) {
    // This must be a copy: temporaryRoot() returns a reference to the member that SetUp assigns
    // anew.
    const std::string first = temporaryRoot();
    NSUserDefaults::standardUserDefaults()->setObjectForKey("pending", "k");
    // Calling the pair by hand stays balanced, because the framework's own TearDown later matches
    // the SetUp below.
    TearDown();
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(PlatformClock::isVirtual());
    SetUp();
    EXPECT_NE(temporaryRoot(), first);
    EXPECT_TRUE(std::filesystem::exists(temporaryRoot()));
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey("k"));
    EXPECT_FALSE(std::filesystem::exists(first));  // dropped defaults did not write into it
}

class CustomBundleTest : public PlatformTest {
protected:
    // SetUp calls this virtual method after construction, so the override decides what is written
    // to the bundle.
    Value infoDictionary() const override { return D({{"CFBundleIdentifier", "com.velto.game"}, {"channel", "1001"}}); }
};

TEST_F(CustomBundleTest, UsesTheGivenInfoDictionary) {
    // The identifier passes from the plist through the bundle to the device folder, where it names
    // the app's home.
    EXPECT_EQ(DeviceFolder::currentBundleIdentifier(), "com.velto.game");
    EXPECT_EQ(NSBundle::mainBundle()->objectForInfoDictionaryKey("channel").str(), "1001");
    EXPECT_EQ(NSHomeDirectory(), deviceFolder() + "/apps/com.velto.game");
}

}  // namespace
