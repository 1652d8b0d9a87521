/*
 * These tests pin down the default facts of the device profile and check that the platform classes
 * built on it follow any change. A test usually writes a value with setValue and then reads it
 * back through the profile, UIDevice, NSLocale, the telephony and Wi-Fi calls or the system
 * control functions. Objects such as the telephony info are often created before the change, which
 * shows that they look facts up at the call instead of copying them. Persistence is checked by
 * calling restartApp or reinstallApp between the write and the read.
 */
#include "platform/device/DeviceProfile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/device/ASIdentifierManager.h"
#include "platform/device/CTTelephonyNetworkInfo.h"
#include "platform/device/CaptiveNetwork.h"
#include "platform/device/NSLocale.h"
#include "platform/device/SystemControl.h"
#include "platform/device/UIDevice.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/PlistFile.h"
#include "platform/testing/PlatformTest.h"

namespace {

class DeviceProfileTest : public PlatformTest {
protected:
    // Asks for the shared profile at every call, so a test need not hold a pointer across
    // restartApp, reinstallApp or DeviceProfile::reset.
    std::shared_ptr<DeviceProfile> profile() { return DeviceProfile::shared(); }
};

// Facts with a fixed default are compared exactly. Those that may differ between machines, such as
// memory, disk and battery, are only checked for a plausible range.
TEST_F(DeviceProfileTest, DefaultsDescribeAPortraitPhone) {
    auto p = profile();
    struct Case {
        const char* fact;
        std::string actual;
        const char* expected;
    } cases[] = {
        {"systemName", p->systemName(), "iOS"},
        {"systemVersion", p->systemVersion(), "15.0"},
        {"machine", p->machine(), "iPhone14,2"},
        {"model", p->model(), "iPhone"},
        {"localizedModel", p->localizedModel(), "iPhone"},
        {"carrierName", p->carrierName(), "中国移动"},
        {"mobileCountryCode", p->mobileCountryCode(), "460"},
        {"mobileNetworkCode", p->mobileNetworkCode(), "00"},
        {"isoCountryCode", p->isoCountryCode(), "cn"},
        {"radio", p->radioAccessTechnology(), "CTRadioAccessTechnologyLTE"},
        {"wifiSSID", p->wifiSSID(), ""},
        {"locale", p->localeIdentifier(), "zh_CN"},
    };
    // The fact name is printed on failure, because every row fails at this same line.
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.fact;
    EXPECT_EQ(p->preferredLanguages(), (std::vector<std::string>{"zh-Hans-CN"}));
    // The screen size is in points: 390 x 844 at scale 3 makes 1170 x 2532 pixels.
    EXPECT_EQ(p->screenWidth(), 390);
    EXPECT_EQ(p->screenHeight(), 844);
    EXPECT_EQ(p->screenScale(), 3);
    // 1 is UIDeviceOrientationPortrait, which agrees with a height larger than the width.
    EXPECT_EQ(p->orientation(), 1);
    EXPECT_EQ(p->safeAreaInsets().top, 47);
    EXPECT_TRUE(p->advertisingTrackingEnabled());
    EXPECT_TRUE(p->hasCarrier());
    EXPECT_FALSE(p->deviceName().empty());
    EXPECT_FALSE(p->timeZoneName().empty());
    EXPECT_GE(p->batteryLevel(), 0.0);
    EXPECT_LE(p->batteryLevel(), 1.0);
    EXPECT_GT(p->diskTotalBytes(), 0u);
    EXPECT_LE(p->diskFreeBytes(), p->diskTotalBytes());
    EXPECT_GT(p->physicalMemory(), 0u);
    EXPECT_GE(p->processorCount(), 1);
    // Both sides are wall-clock seconds since 1970, so the boot time must not be given as an
    // uptime.
    EXPECT_LT(p->bootTime(), PlatformClock::now());
    // Nothing is written until something is drawn or set.
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(DeviceFolder::profilePath()));
}

// Only the leading "major.minor" part counts: "13.4.1" reads as 13.4 because the second dot ends
// the number. Text that does not start with a number gives 0, so a check such as "at least 8"
// fails for it.
TEST_F(DeviceProfileTest, SystemVersionReadsAsANumberForThresholds) {
    struct Case {
        const char* version;
        double number;
    } cases[] = {{"15.0", 15.0}, {"13.4.1", 13.4}, {"8", 8.0}, {"10.3.3", 10.3}, {"", 0.0}, {"x", 0.0}};
    for (const auto& c : cases) {
        profile()->setValue("systemVersion", Value(c.version));
        EXPECT_DOUBLE_EQ(profile()->systemVersionFloat(), c.number) << c.version;
    }
}

TEST_F(DeviceProfileTest, IdentifiersAreDrawnOnceAndSurviveRestartsAndReinstalls) {
    const std::string adId = profile()->advertisingIdentifier();
    EXPECT_TRUE(NSUUID::initWithUUIDString(adId)) << adId;
    EXPECT_EQ(profile()->advertisingIdentifier(), adId);
    const std::string vendor = profile()->vendorIdentifier("com.test.app");
    // The vendor is the bundle identifier without its last part. "com.test.app" and
    // "com.test.other" both reduce to "com.test" and share an identifier, while "org.else.app"
    // reduces to "org.else" and gets another.
    EXPECT_EQ(profile()->vendorIdentifier("com.test.other"), vendor);  // same vendor
    EXPECT_NE(profile()->vendorIdentifier("org.else.app"), vendor);

    restartApp();
    EXPECT_EQ(profile()->advertisingIdentifier(), adId);
    EXPECT_EQ(profile()->vendorIdentifier("com.test.app"), vendor);
    reinstallApp();
    EXPECT_EQ(profile()->advertisingIdentifier(), adId);
    // UIDevice passes the running app's own bundle identifier, so this holds only while the test
    // app belongs to the "com.test" vendor. The texts are compared exactly, so the stored
    // identifier must use the same letter case as UUIDString().
    EXPECT_EQ(UIDevice::currentDevice()->identifierForVendor()->UUIDString(), vendor);

    // A damaged stored identifier is replaced, not handed out.
    profile()->setValue("advertisingIdentifier", Value("not-a-uuid"));
    EXPECT_TRUE(NSUUID::initWithUUIDString(profile()->advertisingIdentifier()));
}

TEST_F(DeviceProfileTest, SettingsPersistAndAreReadBackAfterARestart) {
    profile()->setValue("systemVersion", Value("10.3"));
    // Semicolons and parentheses are punctuation in the old text property list format, so this
    // name shows that such characters come back unchanged.
    profile()->setValue("wifiSSID", Value("my;net(5G)"));
    profile()->setAdvertisingTrackingEnabled(false);
    struct stat st {};
    // The file is looked at before the restart, which proves that the setters themselves write it
    // and that nothing waits for shutdown.
    ASSERT_EQ(::stat(DeviceFolder::profilePath().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions; 0600 is read and
    // write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // device identity is private state
    restartApp();
    EXPECT_EQ(profile()->systemVersion(), "10.3");
    EXPECT_EQ(profile()->wifiSSID(), "my;net(5G)");
    EXPECT_FALSE(profile()->advertisingTrackingEnabled());
    // Setting a nil Value removes the override, so the default shows again.
    profile()->setValue("systemVersion", Value());  // back to the default
    EXPECT_EQ(profile()->systemVersion(), "15.0");

    // A corrupt profile file reads as defaults.
    DeviceProfile::reset();
    NSData_File::writeToFileAtomically(Bytes{'x'}, DeviceFolder::profilePath(), true);
    EXPECT_EQ(profile()->systemVersion(), "15.0");
}

TEST_F(DeviceProfileTest, AdvertisingIdentifierIsZeroWhileTrackingIsOff) {
    // The manager is fetched once, before tracking is switched off, so the later checks also prove
    // that it consults the profile at each call.
    auto manager = ASIdentifierManager::sharedManager();
    EXPECT_TRUE(manager->isAdvertisingTrackingEnabled());
    EXPECT_EQ(manager->advertisingIdentifier().UUIDString(), profile()->advertisingIdentifier());
    profile()->setAdvertisingTrackingEnabled(false);
    EXPECT_FALSE(manager->isAdvertisingTrackingEnabled());
    EXPECT_EQ(manager->advertisingIdentifier().UUIDString(), "00000000-0000-0000-0000-000000000000");
}

TEST_F(DeviceProfileTest, UIDeviceReportsBatteryOnlyWhileMonitoring) {
    auto device = UIDevice::currentDevice();
    // Monitoring is a flag on the one shared UIDevice, which outlives a single test. It is
    // switched off here to start from a known state, and again after the readings so that later
    // tests do not inherit it.
    device->setBatteryMonitoringEnabled(false);
    profile()->setValue("batteryLevel", Value(0.42));
    profile()->setValue("batteryState", Value(2));
    // The profile already holds 0.42 and state 2 here, so these results come from the monitoring
    // flag and not from absent data.
    EXPECT_EQ(device->batteryLevel(), -1.0f);
    EXPECT_EQ(device->batteryState(), UIDeviceBatteryStateUnknown);
    device->setBatteryMonitoringEnabled(true);
    // The profile's level is a double that UIDevice narrows to float, hence the tolerant
    // comparison.
    EXPECT_FLOAT_EQ(device->batteryLevel(), 0.42f);
    EXPECT_EQ(device->batteryState(), UIDeviceBatteryStateCharging);
    device->setBatteryMonitoringEnabled(false);

    EXPECT_EQ(device->systemName(), "iOS");
    EXPECT_EQ(device->systemVersion(), "15.0");
    EXPECT_EQ(device->model(), "iPhone");
    // The setter stores 3 in the profile and the getter turns it back into the enum value.
    device->setOrientation(UIDeviceOrientationLandscapeLeft);
    EXPECT_EQ(device->orientation(), UIDeviceOrientationLandscapeLeft);
}

TEST_F(DeviceProfileTest, CarrierAndRadioFollowTheSim) {
    auto info = CTTelephonyNetworkInfo::create();
    auto carrier = info->subscriberCellularProvider();
    ASSERT_TRUE(carrier);
    EXPECT_EQ(carrier->mobileNetworkCode, "00");
    EXPECT_EQ(carrier->carrierName, "中国移动");
    EXPECT_EQ(info->currentRadioAccessTechnology().str(), CTRadioAccessTechnologyLTE);
    profile()->setValue("radioAccessTechnology", Value(CTRadioAccessTechnologyNR));
    EXPECT_EQ(info->currentRadioAccessTechnology().str(), CTRadioAccessTechnologyNR);
    // Without a carrier the radio technology is nil too, although the profile still holds the NR
    // value set above.
    profile()->setValue("hasCarrier", Value(false));
    EXPECT_EQ(info->subscriberCellularProvider(), nullptr);
    EXPECT_FALSE(info->currentRadioAccessTechnology());
}

TEST_F(DeviceProfileTest, WifiInformationOnlyWhileOnANetwork) {
    EXPECT_EQ(CNCopySupportedInterfaces().count(), 1u);
    // The interface is listed even when the phone is on no network. The default SSID is empty, and
    // that alone makes the network information nil.
    EXPECT_FALSE(CNCopyCurrentNetworkInfo("en0"));
    profile()->setValue("wifiSSID", Value("home"));
    profile()->setValue("wifiBSSID", Value("aa:bb:cc:dd:ee:ff"));
    Value info = CNCopyCurrentNetworkInfo("en0");
    EXPECT_EQ(info[kCNNetworkInfoKeySSID].str(), "home");
    EXPECT_EQ(info[kCNNetworkInfoKeyBSSID].str(), "aa:bb:cc:dd:ee:ff");
    // The same SSID is also given as raw bytes, without a terminating zero.
    EXPECT_EQ(info[kCNNetworkInfoKeySSIDData].bytes(), (Bytes{'h', 'o', 'm', 'e'}));
    // Only "en0" carries the Wi-Fi network; another name gives nil even while connected.
    EXPECT_FALSE(CNCopyCurrentNetworkInfo("en1"));
}

// The rows cover a script part that must not be taken for a region ("Hans"), a numeric region
// ("419") and identifiers without any region.
TEST_F(DeviceProfileTest, LocaleAndLanguagesDriveStringsTables) {
    struct Case {
        const char* identifier;
        const char* language;
        const char* country;
    } cases[] = {{"zh_CN", "zh", "CN"}, {"en_US", "en", "US"},   {"zh-Hans_CN", "zh", "CN"},
                 {"fr", "fr", ""},      {"es_419", "es", "419"}, {"", "", ""}};
    for (const auto& c : cases) {
        NSLocale locale(c.identifier);
        EXPECT_EQ(locale.languageCode(), c.language) << c.identifier;
        EXPECT_EQ(locale.countryCode(), c.country) << c.identifier;
    }
    EXPECT_EQ(NSLocale::currentLocale()->localeIdentifier(), "zh_CN");

    // Both tables define the same key, so the value returned tells which language was chosen.
    // "zh-Hans-CN" finds the zh-Hans folder and "en-US" finds en, so a language matches without
    // its region.
    writeBundleFile("zh-Hans.lproj/Localizable.strings", "\"k\" = \"中\";");
    writeBundleFile("en.lproj/Localizable.strings", "\"k\" = \"en\";");
    profile();  // installs the languages source for bundles
    EXPECT_EQ(NSLocalizedString("k"), "中");
    profile()->setValue("preferredLanguages", A({"en-US"}));
    EXPECT_EQ(NSLocale::preferredLanguages(), (std::vector<std::string>{"en-US"}));
    EXPECT_EQ(NSLocalizedString("k"), "en");
}

TEST_F(DeviceProfileTest, SystemControlAnswersInThePlatformShape) {
    size_t size = 0;
    // The usual two-step call: ask for the size with a null buffer, then fetch into a buffer of
    // that size. "iPhone14,2" has 10 characters, so 11 bytes are reported with the terminating
    // zero.
    ASSERT_EQ(sysctlbyname("hw.machine", nullptr, &size, nullptr, 0), 0);
    EXPECT_EQ(size, std::string("iPhone14,2").size() + 1);
    std::vector<char> buffer(size);
    ASSERT_EQ(sysctlbyname("hw.machine", buffer.data(), &size, nullptr, 0), 0);
    EXPECT_STREQ(buffer.data(), "iPhone14,2");

    // 3 bytes cannot hold the 11 needed. The call must fail with ENOMEM instead of cutting the
    // text short.
    size_t small = 3;
    EXPECT_EQ(sysctlbyname("hw.machine", buffer.data(), &small, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(sysctlbyname("no.such.name", nullptr, &size, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    int ncpu = 0;
    size_t intSize = sizeof ncpu;
    EXPECT_EQ(sysctlbyname("hw.ncpu", &ncpu, &intSize, nullptr, 0), 0);
    EXPECT_GE(ncpu, 1);
    struct timeval boot {};
    size_t tvSize = sizeof boot;
    EXPECT_EQ(sysctlbyname("kern.boottime", &boot, &tvSize, nullptr, 0), 0);
    EXPECT_GT(boot.tv_sec, 0);

    // One change to the profile must reach both the sysctl text and the uname-style record.
    profile()->setValue("machine", Value("iPhone12,1"));
    EXPECT_EQ(sysctlString("hw.machine"), "iPhone12,1");
    EXPECT_EQ(deviceSystemName().machine, "iPhone12,1");
    EXPECT_EQ(deviceSystemName().sysname, "Darwin");
}

TEST_F(DeviceProfileTest, MainInterfaceIsEn0) {
    auto interfaces = deviceInterfaceAddresses();
    // An assertion that stops the test, because the next lines index the first two entries.
    ASSERT_GE(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[0].name, "lo0");
    EXPECT_EQ(interfaces[1].name, "en0");
    EXPECT_FALSE(interfaces[1].ipv4.empty());
    // An address set in the profile replaces the one reported for en0, and entry 1 stays the main
    // interface.
    profile()->setValue("ipv4", Value("10.1.2.3"));
    EXPECT_EQ(deviceInterfaceAddresses()[1].ipv4, "10.1.2.3");
    EXPECT_EQ(profile()->ipv4Address(), "10.1.2.3");
}

}  // namespace
