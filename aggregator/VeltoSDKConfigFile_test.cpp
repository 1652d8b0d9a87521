// The configuration file in its forms: plain property lists, and keyed
// archives enciphered whole — one made by our archiver, one written by hand
// the way the original platform's archiver lays them out (XML, CF$UID
// references, a mutable dictionary, a mutable string with "NS.string", an
// array, a number) — both enciphered by the fake server's own DES.
#include "aggregator/VeltoSDKConfigFile.h"

#include <gtest/gtest.h>

#include "aggregator/AggregatorTestSupport.h"
#include "aggregator/ZEZIVeltoChannel.h"
#include "platform/foundation/NSKeyedArchiver.h"

using namespace sandbox;

namespace {

// References are positions in $objects, counted from 0. The root points at 1, the dictionary,
// whose keys 2 to 5 pair by order with the values 6 to 9: product_code (2) goes with the mutable
// string at 6, and velto_server_config (5) with the array at 9, which in turn points at the hosts
// 10 and 11. Entries 12 to 14 describe the classes. An entry inserted anywhere but at the end
// shifts the later positions, and the CF$UID numbers have to follow.
const char* kHandWrittenArchive = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>$archiver</key>
	<string>NSKeyedArchiver</string>
	<key>$objects</key>
	<array>
		<string>$null</string>
		<dict>
			<key>$class</key>
			<dict><key>CF$UID</key><integer>12</integer></dict>
			<key>NS.keys</key>
			<array>
				<dict><key>CF$UID</key><integer>2</integer></dict>
				<dict><key>CF$UID</key><integer>3</integer></dict>
				<dict><key>CF$UID</key><integer>4</integer></dict>
				<dict><key>CF$UID</key><integer>5</integer></dict>
			</array>
			<key>NS.objects</key>
			<array>
				<dict><key>CF$UID</key><integer>6</integer></dict>
				<dict><key>CF$UID</key><integer>7</integer></dict>
				<dict><key>CF$UID</key><integer>8</integer></dict>
				<dict><key>CF$UID</key><integer>9</integer></dict>
			</array>
		</dict>
		<string>product_code</string>
		<string>product_key</string>
		<string>channel_type</string>
		<string>velto_server_config</string>
		<dict>
			<key>$class</key>
			<dict><key>CF$UID</key><integer>13</integer></dict>
			<key>NS.string</key>
			<string>pc-1001</string>
		</dict>
		<string>product-key-0123456789</string>
		<integer>977</integer>
		<dict>
			<key>$class</key>
			<dict><key>CF$UID</key><integer>14</integer></dict>
			<key>NS.objects</key>
			<array>
				<dict><key>CF$UID</key><integer>10</integer></dict>
				<dict><key>CF$UID</key><integer>11</integer></dict>
			</array>
		</dict>
		<string>http://first.invalid</string>
		<string>http://second.invalid</string>
		<dict>
			<key>$classes</key>
			<array><string>NSMutableDictionary</string><string>NSDictionary</string><string>NSObject</string></array>
			<key>$classname</key>
			<string>NSMutableDictionary</string>
		</dict>
		<dict>
			<key>$classes</key>
			<array><string>NSMutableString</string><string>NSString</string><string>NSObject</string></array>
			<key>$classname</key>
			<string>NSMutableString</string>
		</dict>
		<dict>
			<key>$classes</key>
			<array><string>NSArray</string><string>NSObject</string></array>
			<key>$classname</key>
			<string>NSArray</string>
		</dict>
	</array>
	<key>$top</key>
	<dict>
		<key>root</key>
		<dict><key>CF$UID</key><integer>1</integer></dict>
	</dict>
	<key>$version</key>
	<integer>100000</integer>
</dict>
</plist>
)";

class ConfigFileTest : public AggregatorTest {
protected:
    // The default key is the one the readers use under these tests' settings; a different key
    // makes a file they cannot open until the settings change.
    void writeEnciphered(const std::string& archive, const std::string& key = "quenbrisk") {
        std::string cipher = FakeAggregator::encipherConfig(archive, key);
        // A fatal assertion leaves only this helper, so the calling test still runs on, without
        // the file having been written.
        ASSERT_FALSE(cipher.empty());
        writeBundleFile("veltoChannel.cfg", cipher);
    }
    // Copies the data into a string, so that byte contents can be compared and printed by the test
    // framework.
    static std::string bytesOf(const Value& data) { return std::string(data.bytes().begin(), data.bytes().end()); }
};

// Checks the hand-written archive twice: first through the reader alone, where each of the four
// values has another kind (mutable string, string, number, array), then through a full start-up
// that has to pick up the same file.
TEST_F(ConfigFileTest, AHandWrittenArchiveFromTheOriginalPlatformIsRead) {
    writeEnciphered(kHandWrittenArchive);
    auto cfg = VeltoSDKConfigFile::readStartupForm();
    ASSERT_TRUE(cfg);
    EXPECT_EQ((*cfg)["product_code"].str(), kCode);
    EXPECT_EQ((*cfg)["product_key"].str(), kKey);
    EXPECT_EQ((*cfg)["channel_type"].integerValue(), 977);
    EXPECT_EQ((*cfg)["velto_server_config"].count(), 2u);

    // The whole start-up uses it: the file's product wins, its hosts are the API hosts.
    fake->setServerList(kCode, kChannel, "[\"" + api + "\"]");
    runStartupSteps();
    auto shell = make<ZEZIVeltoSDKInitConfigure>();
    // Differs from the file's product code on purpose: the shell is given no product key here, so
    // finding kKey in it afterwards shows that the file's values were taken.
    shell->setProductCode("shell-code");
    ZEZIVeltoSDK::defaultInstance()->initWithConfigApplicationDidFinishLaunchingWithOptions(shell, Value(), Value());
    EXPECT_EQ(shell->productKey().str(), kKey);
    // The init call arrives some time after the start, so the test waits for it; the wait also
    // guards the index 0 used next.
    ASSERT_TRUE(runUntil([&] { return !fake->callsTo(kAggregatorInitPath).empty(); }, kWait));
    EXPECT_TRUE(fake->callsTo(kAggregatorInitPath)[0].accepted);
    // The order matters in this comparison: the host from the fake's server list comes first, then
    // the file's two in their archived order.
    EXPECT_EQ(SDKNetworkManager::sharedInstance()->serveUrls(),
              (std::vector<std::string>{api, "http://first.invalid", "http://second.invalid"}));
    // The archive holds the number 977, while the channel code is text, so this also covers the
    // conversion.
    EXPECT_EQ(ZEZIVeltoChannel::defaultChannel()->channelCode().str(), "977");
}

// Takes a dictionary through archiving, enciphering, deciphering and unarchiving, and expects an
// equal one back. It has neither "bundleID" nor "version", but that does not matter to the lookup
// reader here, as the file is enciphered and never passes as plain.
TEST_F(ConfigFileTest, OurArchiverEncipheredByTheFakeIsRead) {
    Value dictionary = Value::mutableDictionary({{"product_code", kCode},
                                                 {"product_key", kKey},
                                                 {"checkkey", Value::mutableString("ck")},
                                                 {"hosts", A({Value("http://h")})},
                                                 {"debug", true}});
    Value archive = NSKeyedArchiver::archivedDataWithRootObject(dictionary);
    ASSERT_TRUE(archive.isData());
    writeEnciphered(bytesOf(archive));
    Value read = VeltoSDKConfigFile::readLookupForm();
    EXPECT_TRUE(read.isEqual(dictionary)) << read.description();
    EXPECT_TRUE(ZEZIVeltoChannel::defaultChannel()->findConfigDict().isEqual(dictionary));
    // The value was stored as a mutable string; the comparison is by content, so a plain string
    // equals it.
    EXPECT_TRUE(ZEZIVeltoSDK::defaultInstance()->getConfigValue("checkkey").isEqual(Value("ck")));
    // The facade's and the adapter's deciphering operations are the same routine.
    std::string enciphered = FakeAggregator::encipherConfig("plain", "quenbrisk");
    Value cipher = Value::data(enciphered.data(), enciphered.size());
    // The input is five letters and no archive, which shows that these operations only decipher
    // and strip the padding, without unarchiving.
    EXPECT_EQ(bytesOf(ZEZIVeltoSDK::defaultInstance()->DES128DecryptDataWithKey(cipher, "quenbrisk")), "plain");
    EXPECT_EQ(bytesOf(ZEZIVeltoChannel::defaultChannel()->DES128DecryptDataWithKey(cipher, "quenbrisk")), "plain");
}

TEST_F(ConfigFileTest, AWrongKeyGivesAnEmptyConfiguration) {
    writeEnciphered(kHandWrittenArchive, "otherkey");
    auto cfg = VeltoSDKConfigFile::readStartupForm();
    // The file exists, so the result holds a dictionary, though an empty one; nullopt would mean
    // that there is no file.
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->count(), 0u);
    EXPECT_TRUE(log().contains("VTLog:参数配置文件读取失败"));
    // The key is a setting.
    VeltoSDKSettings settings = VeltoSDKSettings::current();
    // Changes a local copy, which takes effect only through setCurrent. The key is fetched anew at
    // each read, so the unchanged file on disk now opens and gives its four entries.
    settings.configKey = "otherkey";
    VeltoSDKSettings::setCurrent(settings);
    EXPECT_EQ(VeltoSDKConfigFile::readStartupForm()->count(), 4u);
}

// Each case writes one dictionary and reads it back through all three readers. The columns hold
// the expected entry counts; the adapter reader shares the startup column, since the two differ
// only when the file is missing.
TEST_F(ConfigFileTest, PlainForms) {
    struct Case {
        std::string name;
        Value written;
        size_t startup, lookup;
    } cases[] = {
        {"with entries", D({{"product_code", "x"}}), 1, 0},
        {"with version", D({{"version", "1.0"}}), 1, 1},
        {"empty", D({}), 0, 0},
    };
    for (const Case& c : cases) {
        writeConfig(c.written);
        EXPECT_EQ(VeltoSDKConfigFile::readStartupForm()->count(), c.startup) << c.name;
        EXPECT_EQ(VeltoSDKConfigFile::readLookupForm().count(), c.lookup) << c.name;
        EXPECT_EQ(VeltoSDKConfigFile::readAdapterForm().count(), c.startup) << c.name;
    }
    // A binary property list is plain too.
    Value binary = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(D({{"bundleID", "b"}}),
                                                                                       NSPropertyListBinaryFormat_v1_0);
    // Replaces the file left by the last case; "bundleID" is there because the lookup reader would
    // not accept the list as plain without it or "version".
    writeBundleFile("veltoChannel.cfg", binary.bytes());
    EXPECT_EQ(VeltoSDKConfigFile::readLookupForm()["bundleID"].str(), "b");
    // No file at all.
    ASSERT_EQ(std::remove((bundlePath() + "/veltoChannel.cfg").c_str()), 0);
    // Only the startup reader tells a missing file apart; the other two answer with an empty
    // dictionary.
    EXPECT_FALSE(VeltoSDKConfigFile::readStartupForm());
    EXPECT_EQ(VeltoSDKConfigFile::readAdapterForm().count(), 0u);
    EXPECT_EQ(VeltoSDKConfigFile::readLookupForm().count(), 0u);
}

}  // namespace
