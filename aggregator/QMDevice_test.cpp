// The device profile: the kept device id in the keychain (tracking on and off,
// an all-zero value, reset, reinstall) and the values reported to the server.
#include "aggregator/QMDevice.h"

#include <gtest/gtest.h>

#include "aggregator/AggregatorTestSupport.h"
#include "aggregator/QMNetWorkUtil.h"
#include "platform/device/ASIdentifierManager.h"
#include "platform/device/DeviceProfile.h"
#include "platform/device/UIDevice.h"
#include "platform/security/SecItem.h"

namespace {

// Expected ids are read from the platform when a check runs, so the tests compare against what the
// platform reports at that moment and not against a fixed text.
class DeviceTest : public AggregatorTest {
protected:
    std::string advertisingId() { return DeviceProfile::shared()->advertisingIdentifier(); }
    std::string vendorId() { return UIDevice::currentDevice()->identifierForVendor()->UUIDString(); }
};

// With tracking allowed the id equals the advertising id; with tracking off it is the text IDFV
// followed by the vendor id.
TEST_F(DeviceTest, TheDeviceIdIsTheAdvertisingIdOnlyWhileTrackingIsAllowed) {
    struct Case {
        bool tracking;
        bool advertising;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        // The item left by the previous case has to go first: a kept id wins over a newly made
        // one, and the second case would get the advertising id of the first.
        QMDevice::removeDataWithIdentifier(kQMDeviceIdKeychainItem);
        DeviceProfile::shared()->setAdvertisingTrackingEnabled(c.tracking);
        std::string id = QMDevice::updateDeviceID();
        EXPECT_EQ(id, c.advertising ? advertisingId() : "IDFV" + vendorId()) << c.tracking;
        EXPECT_EQ(QMDevice::getDataWithIdentifier(kQMDeviceIdKeychainItem).str(), id);
        // The profile is a snapshot taken when it is made, so it is dropped here to be rebuilt
        // under this case's tracking setting.
        QMDevice::resetSharedInstanceForTesting();
        // Unlike the device id, idfa has no vendor fallback: it is empty while tracking is off.
        EXPECT_EQ(QMDevice::sharedInstance()->idfa(), c.tracking ? advertisingId() : "");
    }
}

TEST_F(DeviceTest, AKeptIdSurvivesRestartsReinstallsAndTrackingChanges) {
    std::string id = QMDevice::updateDeviceID();
    // From here a newly made id would start with IDFV, so the equal ids below show that the kept
    // one was used.
    DeviceProfile::shared()->setAdvertisingTrackingEnabled(false);
    restartApp();
    EXPECT_EQ(QMDevice::updateDeviceID(), id);
    reinstallApp();
    EXPECT_EQ(QMDevice::updateDeviceID(), id);
    // Reset: a new id is made and kept; the profile keeps its snapshot until the next start.
    std::string snapshot = QMDevice::sharedInstance()->deviceID();
    ZEZIVeltoSDK::defaultInstance()->resetDeviceID();
    EXPECT_TRUE(QMDevice::getDataWithIdentifier(kQMDeviceIdKeychainItem).isNil());
    EXPECT_TRUE(log().contains("com.morvelnet.deviceid在keychain中,没有获取到数据"));
    std::string fresh = QMDevice::updateDeviceID();
    // Tracking is still off, so the id made after the reset is the vendor form and no longer the
    // one made at the top.
    EXPECT_EQ(fresh, "IDFV" + vendorId());
    EXPECT_EQ(QMDevice::sharedInstance()->deviceID(), snapshot);
}

TEST_F(DeviceTest, AnAllZeroOrUnreadableStoredIdIsReplaced) {
    // Stored through the class's own writer, so the item itself is readable and just its value
    // makes updateDeviceID replace it.
    QMDevice::saveMessageWithDataIdentifier("00000000-0000-0000-0000-000000000000", kQMDeviceIdKeychainItem);
    EXPECT_EQ(QMDevice::updateDeviceID(), advertisingId());
    // An item whose data is no archive.
    Value query = D({{kSecClass, kSecClassGenericPassword},
                     {kSecAttrService, kQMDeviceIdKeychainItem},
                     {kSecAttrAccount, kQMDeviceIdKeychainItem}});
    // The id kept by the update above sits under the same class, service and account; without this
    // delete, SecItemAdd would answer a duplicate item error.
    SecItemDelete(query);
    // The attributes go into a copy, so the query keeps just the three keys that address the item.
    Value add = query.mutableCopy();
    add.set(kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlock);
    add.set(kSecValueData, Value::data("garbage", 7));
    ASSERT_EQ(SecItemAdd(add, nullptr), errSecSuccess);
    EXPECT_TRUE(QMDevice::getDataWithIdentifier(kQMDeviceIdKeychainItem).isNil());
    EXPECT_TRUE(log().contains("Unarchive of com.morvelnet.deviceid failed"));
    EXPECT_EQ(QMDevice::updateDeviceID(), advertisingId());
}

// A level of -1, which UIDevice gives when the level is unknown, counts as 100. Low levels are
// held at 1 or above: 0.0 gives 1, and so does 0.005, which is half a percent. Others are scaled,
// 0.37 to 37.
TEST_F(DeviceTest, BatteryLevelsInPercent) {
    struct Case {
        Value level;
        float percent;
    } cases[] = {{Value(-1.0), 100}, {Value(0.005), 1}, {Value(0.37), 37}, {Value(1.0), 100}, {Value(0.0), 1}};
    for (const Case& c : cases) {
        DeviceProfile::shared()->setValue("batteryLevel", c.level);
        // Compared with a tolerance because a fraction such as 0.37 has no exact binary form, so
        // the scaled result may be slightly off 37.
        EXPECT_NEAR(QMDevice::getBatteryQuantity(), c.percent, 0.001) << c.level.description();
    }
}

TEST_F(DeviceTest, TheValuesReportedToTheServer) {
    auto p = DeviceProfile::shared();
    // The platform values are set before the profile is first asked for below, as it keeps what it
    // read when it was made.
    p->setValue("wifiSSID", Value("office-wifi"));
    p->setValue("ipv4", Value("10.1.2.3"));
    p->setValue("deviceName", Value("Li Lei's iPhone"));
    p->setValue("machine", Value("iPad8,1"));
    auto d = QMDevice::sharedInstance();
    EXPECT_EQ(d->platform(), 2);
    // deviceName answers the machine text; the name the user gave the device comes from
    // deviceCustomeName.
    EXPECT_EQ(d->deviceName(), "iPad8,1");
    EXPECT_EQ(d->deviceIsMobile(), 0);
    EXPECT_EQ(d->netType(), "0");  // Wi-Fi
    EXPECT_EQ(d->screen_Height(), 2532.0f);
    EXPECT_EQ(d->screen_Width(), 1170.0f);
    EXPECT_EQ(d->device_pushToken(), "v2");
    EXPECT_EQ(d->osName(), "iOS");
    EXPECT_EQ(d->os_version(), "15.0");
    EXPECT_EQ(d->osLanguage(), "zh");
    EXPECT_EQ(d->osCountryCode(), "CN");
    EXPECT_EQ(d->deviceCustomeName(), "Li Lei's iPhone");
    EXPECT_EQ(d->mobileProviderCode(), "00");
    EXPECT_EQ(d->wifiName(), "office-wifi");
    EXPECT_EQ(d->wifiIP(), "10.1.2.3");
    EXPECT_GT(d->capacityAll(), 0);
    EXPECT_TRUE(log().contains("运营商:中国移动"));
    // An empty token does not replace the one already held.
    d->savePushToken("");
    EXPECT_EQ(d->device_pushToken(), "v2");

    // A cellular connection, and no SIM.
    QMDevice::resetSharedInstanceForTesting();
    // The watcher is dropped as well as the profile, so the connection type is worked out again
    // from the flags injected next.
    QMNetWorkUtil::resetSharedInstanceForTesting();
    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN);
    p->setValue("hasCarrier", Value(false));
    // The reported numbers differ from the watcher's own: cellular is 1 there and "2" here, Wi-Fi
    // is 2 there and "0" here.
    EXPECT_EQ(QMDevice::sharedInstance()->netType(), "2");
    EXPECT_EQ(QMDevice::sharedInstance()->mobileProviderCode(), "");
    // A total of zero bytes makes both sizes fall back to 16, the available size too.
    p->setValue("diskTotalBytes", Value(0));
    EXPECT_EQ(QMDevice::getTotalDiskSize(), 16.0f);
    EXPECT_EQ(QMDevice::getAvailableDiskSize(), 16.0f);
}

}  // namespace
