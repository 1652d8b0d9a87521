/*
 * Checks the collected profile, its hash and the reachability statuses against a simulated device
 * whose properties the tests set through DeviceProfile. The profile tests go through collect,
 * which runs the collector's calls in their required order and returns both the final entries and
 * the hash taken midway. The reachability tests either pass flag combinations straight to the
 * status functions or inject flags beneath a live object.
 */
#include "AMSecSecuritySDK/Sources/ASSStaticInfoCollector.h"

#include <set>

#include "AMSecSecuritySDK/Sources/deviceInfoSrc/AmbSecXDeviceInfoMXXTIY.h"
#include "AMSecSecuritySDK/Sources/deviceInfoSrc/AmbSecXReachabilityMXXTIY.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Testing.h"
#include "platform/testing/PlatformTest.h"

namespace {

const Value kParameters = D({{"kdid", "AAAAAAAAAAAAAwAAAAAAAAAA"}, {"tid", "T1"}, {"umidtoken", ""}, {"userid", "U"}});

// A collection in the order the token task makes it; the hash comes after updateIC4.
struct Collected {
    Value all;
    // Taken before updateDynamicInfo and updateUserID, so it covers fewer entries than `all`
    // holds.
    std::string hash;
};

// Each call makes a new collector, so two results differ only through the arguments, the clock and
// the device profile.
Collected collect(const Value& parameters, const std::string& clientKey = "CK") {
    auto c = make<ASSStaticInfoCollector>();
    c->generateStaticInfo(parameters);
    c->updateIC4(clientKey);
    std::string hash = c->getCurrentStaticInfoHash();
    c->updateDynamicInfo();
    c->updateUserID(ASSStaticInfoCollector::parameter(parameters, "userid"));
    return {c->collectAllStaticData(), hash};
}

class ASSStaticInfoCollectorTest : public PlatformTest {};

TEST_F(ASSStaticInfoCollectorTest, TheProfileHoldsEveryKeyAsAText) {
    Value all = collect(kParameters).all;
    // Comparing whole sets catches a key too many as well as one missing. A key added to the
    // collector must be added here too.
    const std::set<std::string> expected = {
        "IE1",  "IE2",  "IE3",  "IE4",  "IE5", "IE6", "IE7", "IE8", "IE10", "IE11", "IE12", "IE13", "IL3",
        "ID1",  "ID2",  "ID3",  "ID4",  "ID5", "ID7", "ID8", "ID9", "ID10", "ID11", "ID12", "ID13", "ID15",
        "ID16", "ID17", "ID18", "ID19", "IC5", "IA1", "IA2", "IA3", "IA4",  "IC1",  "IC2",  "IC3",  "IC4"};
    std::set<std::string> keys;
    for (const auto& [k, v] : all.entries()) {
        keys.insert(k.str());
        EXPECT_TRUE(v.isString()) << k.str();
    }
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(all["IE1"], Value("ios"));
    EXPECT_EQ(all["IE10"], Value("deviceinfo-iossdk-v1001"));
    EXPECT_EQ(all["IA3"], Value("AMSecSecuritySDK"));
    EXPECT_EQ(all["IA4"], Value("1.3.4.20180409"));
    EXPECT_EQ(all["ID4"], all["IC2"]);
    EXPECT_EQ(all["IC1"], Value("T1"));
    EXPECT_EQ(all["IC4"], Value("CK"));
    EXPECT_EQ(all["IC5"], Value("U"));
    // A SHA-1 digest has 20 bytes, which makes 40 hexadecimal digits.
    EXPECT_EQ(all["ID5"].str().size(), 40u);
    EXPECT_EQ(all["IE8"], Value(DeviceProfile::shared()->carrierName()));
    // Missing or non-text parameters read as empty texts.
    Value sparse = collect(D({{"kdid", 5}})).all;
    // "kdid" is the number 5 and "tid" is absent; both take the same path to "".
    EXPECT_EQ(sparse["ID4"], Value(""));
    EXPECT_EQ(sparse["IC1"], Value(""));
}

TEST_F(ASSStaticInfoCollectorTest, WithoutASimTheCarrierIsWiFi) {
    // One property drives two entries: the carrier name turns into "WiFi" and the cellular flag
    // into "0".
    DeviceProfile::shared()->setValue("hasCarrier", Value(false));
    EXPECT_EQ(collect(kParameters).all["IE8"], Value("WiFi"));
    EXPECT_EQ(collect(kParameters).all["IE3"], Value("0"));
}

TEST_F(ASSStaticInfoCollectorTest, OnlyTheDeviceChangesTheHash) {
    Collected first = collect(kParameters);
    // Moves the clock so that IE13 differs between the two collections.
    advance(1);
    DeviceProfile::shared()->setValue("batteryLevel", Value(0.25));
    DeviceProfile::shared()->setValue("diskFreeBytes", Value(12345));
    // kParameters is shared by the tests, so the user is changed in a copy.
    Value withOtherUser = kParameters.mutableCopy();
    withOtherUser.set("userid", "someone else");
    Collected second = collect(withOtherUser);
    EXPECT_EQ(first.hash, second.hash);
    std::set<std::string> changed;
    for (const auto& [k, v] : second.all.entries())
        if (!first.all[k].isEqual(v)) changed.insert(k.str());
    // IE12 is missing from the set because the battery's state was left alone; only its level was
    // changed. The four keys listed did change, yet the hashes above are equal, which shows they
    // lie outside the hash.
    EXPECT_EQ(changed, (std::set<std::string>{"IE11", "IE13", "IL3", "IC5"}));

    // The counterpart: IE2 and IC4 are set before the hash is taken, so a new system version or
    // client key must change it. The last line compares two collections on the same version,
    // leaving IC4 as the only cause.
    DeviceProfile::shared()->setValue("systemVersion", Value("16.1"));
    EXPECT_NE(collect(kParameters).hash, first.hash);
    EXPECT_NE(collect(kParameters, "other client").hash, collect(kParameters).hash);
}

TEST_F(ASSStaticInfoCollectorTest, NetworkStatusFromFlags) {
    using R = AmbSecXReachabilityMXXTIY;
    const auto reachable = kSCNetworkReachabilityFlagsReachable, wwan = kSCNetworkReachabilityFlagsIsWWAN,
               transient = kSCNetworkReachabilityFlagsTransientConnection,
               required = kSCNetworkReachabilityFlagsConnectionRequired,
               onDemand = kSCNetworkReachabilityFlagsConnectionOnDemand,
               intervention = kSCNetworkReachabilityFlagsInterventionRequired;
    // The version is set first because the expected statuses depend on it. On 6.1 the cellular
    // cases are told apart by flags: transient with required gives 5, transient alone 4, required
    // alone 2.
    DeviceProfile::shared()->setValue("systemVersion", Value("6.1"));
    EXPECT_EQ(R::networkStatusForFlags(0), 0);
    EXPECT_EQ(R::networkStatusForFlags(reachable | wwan | transient | required), 5);
    EXPECT_EQ(R::networkStatusForFlags(reachable | wwan | transient), 4);
    EXPECT_EQ(R::networkStatusForFlags(reachable | wwan | required), 2);
    // Without the WWAN flag, a connection that is still required counts as reachable only if it
    // can come up on demand and needs no intervention; the next two lines each break one of these
    // conditions.
    EXPECT_EQ(R::networkStatusForFlags(reachable | required | onDemand), 1);
    EXPECT_EQ(R::networkStatusForFlags(reachable | required | onDemand | intervention), 0);
    EXPECT_EQ(R::networkStatusForFlags(reachable | required), 0);
    // On 15.0 the flags stay the same and the radio technology decides: LTE gives 3, WCDMA 4, and
    // the three slower ones 5.
    DeviceProfile::shared()->setValue("systemVersion", Value("15.0"));
    struct Radio {
        const char* technology;
        int status;
    } radios[] = {{CTRadioAccessTechnologyLTE, 3},
                  {CTRadioAccessTechnologyEdge, 5},
                  {CTRadioAccessTechnologyGPRS, 5},
                  {CTRadioAccessTechnologyCDMA1x, 5},
                  {CTRadioAccessTechnologyWCDMA, 4}};
    for (auto& r : radios) {
        DeviceProfile::shared()->setValue("radioAccessTechnology", Value(r.technology));
        EXPECT_EQ(R::networkStatusForFlags(reachable | wwan), r.status) << r.technology;
    }
    DeviceProfile::shared()->setValue("hasCarrier", Value(false));  // no radio: the fallback
    EXPECT_EQ(R::networkStatusForFlags(reachable | wwan), 2);
}

TEST_F(ASSStaticInfoCollectorTest, AHostsReachabilityFollowsItsFlags) {
    auto loopback = AmbSecXReachabilityMXXTIY::reachabilityWithHostName("127.0.0.1");
    ASSERT_TRUE(loopback);
    EXPECT_EQ(loopback->currentReachabilityStatus(), 1);
    EXPECT_EQ(
        loopback->localWiFiStatusForFlags(kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsDirect),
        1);
    // The reachable flag alone is not enough for local WiFi; the direct flag must come with it.
    EXPECT_EQ(loopback->localWiFiStatusForFlags(kSCNetworkReachabilityFlagsReachable), 0);
    EXPECT_TRUE(loopback->startNotifier());
    // Injected flags replace the real ones, so the loopback host, which gave 1 above, now reads as
    // cellular.
    SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN);
    EXPECT_EQ(loopback->currentReachabilityStatus(), 3);
    SCNetworkReachabilityInjectFlags(0);
    EXPECT_EQ(loopback->currentReachabilityStatus(), 0);
    drainMainRunLoop();
    loopback->stopNotifier();
    // std::nullopt, not 0: 0 is itself a set of flags and means no connection.
    SCNetworkReachabilityInjectFlags(std::nullopt);
    EXPECT_FALSE(AmbSecXReachabilityMXXTIY::reachabilityWithHostName(""));
}

}  // namespace
