// AmbSecXReachabilityMXXTIY: whether the gateway's host can be reached, and
// how, as the security SDK's network-status numbers: 0 not reachable, 1
// Wi-Fi (reachable, not cellular), 2 cellular of an unknown kind, 3 LTE, 4
// other cellular, 5 EDGE, GPRS or CDMA 1x. Flags come from the platform's
// reachability (tests inject them).
//
// An object is used by one thread; its notifier runs on the run loop it
// was started on.
#pragma once

#include <memory>
#include <string>

#include "platform/net/SCNetworkReachability.h"
#include "platform/runtime/Object.h"

class AmbSecXReachabilityMXXTIY : public NSObject {
    RT_CLASS_DECLARED(AmbSecXReachabilityMXXTIY, NSObject)
public:
    // nullptr when no handle can be made for the name.
    static std::shared_ptr<AmbSecXReachabilityMXXTIY> reachabilityWithHostName(const std::string& hostName);

    bool startNotifier();
    void stopNotifier();
    int currentReachabilityStatus();
    int localWiFiStatusForFlags(SCNetworkReachabilityFlags flags) const;
    // The status for the flags; a cellular technology is read from the
    // telephony object on systems from 7.0 on.
    static int networkStatusForFlags(SCNetworkReachabilityFlags flags);

    bool localWiFiRef() const { return localWiFi_; }
    ~AmbSecXReachabilityMXXTIY() override;

private:
    SCNetworkReachabilityRef ref_;
    bool localWiFi_ = false;
    std::shared_ptr<NSRunLoop> scheduledOn_;
};
