/*
 * Turns the platform's reachability flags for a host into the SDK's status numbers.
 * reachabilityWithHostName gives an object its handle; without one, starting the notifier answers
 * false and the status is 0. The status is worked out from fresh flags at each call and needs no
 * running notifier, whose callback changes no state here.
 */
#include "AMSecSecuritySDK/Sources/deviceInfoSrc/AmbSecXReachabilityMXXTIY.h"

#include "AMSecSecuritySDK/Sources/deviceInfoSrc/AmbSecXDeviceInfoMXXTIY.h"
#include "platform/device/DeviceProfile.h"
#include "platform/runtime/Log.h"

RT_REGISTER(AmbSecXReachabilityMXXTIY)
RT_CLASS_DEFINED(AmbSecXReachabilityMXXTIY)

std::shared_ptr<AmbSecXReachabilityMXXTIY> AmbSecXReachabilityMXXTIY::reachabilityWithHostName(
    const std::string& hostName) {
    auto ref = SCNetworkReachabilityCreateWithName(hostName.c_str());
    if (!ref) return nullptr;
    auto reachability = make<AmbSecXReachabilityMXXTIY>();
    reachability->ref_ = std::move(ref);
    reachability->localWiFi_ = false;
    return reachability;
}

AmbSecXReachabilityMXXTIY::~AmbSecXReachabilityMXXTIY() {
    // Uses the loop saved by startNotifier, because the last owner may let go on another thread,
    // where currentRunLoop() would be a different loop.
    if (ref_ && scheduledOn_) SCNetworkReachabilityUnscheduleFromRunLoop(ref_, scheduledOn_, NSDefaultRunLoopMode);
    if (ref_) SCNetworkReachabilitySetCallback(ref_, nullptr);
}

bool AmbSecXReachabilityMXXTIY::startNotifier() {
    if (!ref_) return false;
    // Held weakly: the object owns ref_ and ref_ holds the callback, so a strong pointer in it
    // would keep the object alive for good.
    std::weak_ptr<NSObject> context = weak_from_this();
    bool set =
        SCNetworkReachabilitySetCallback(ref_, [context](const SCNetworkReachabilityRef&, SCNetworkReachabilityFlags) {
            auto info = context.lock();
            if (!info) LogWrite("info was NULL in ReachabilityCallback");
            else if (!std::dynamic_pointer_cast<AmbSecXReachabilityMXXTIY>(info))
                LogWrite("info was wrong class in ReachabilityCallback");
        });
    if (!set) return false;
    auto loop = NSRunLoop::currentRunLoop();
    if (!SCNetworkReachabilityScheduleWithRunLoop(ref_, loop, NSDefaultRunLoopMode)) return false;
    // Saved only once scheduling has worked, so the destructor unschedules only what was
    // scheduled.
    scheduledOn_ = loop;
    return true;
}

void AmbSecXReachabilityMXXTIY::stopNotifier() {
    if (!ref_) return;
    // Works on the caller's run loop, so call it on the thread that started the notifier.
    SCNetworkReachabilityUnscheduleFromRunLoop(ref_, NSRunLoop::currentRunLoop(), NSDefaultRunLoopMode);
    scheduledOn_.reset();
}

int AmbSecXReachabilityMXXTIY::currentReachabilityStatus() {
    if (!ref_) {
        LogWrite("currentNetworkStatus called with NULL reachabilityRef");
        return 0;
    }
    SCNetworkReachabilityFlags flags = 0;
    // Flags that cannot be read count as not reachable.
    if (!SCNetworkReachabilityGetFlags(ref_, &flags)) return 0;
    return localWiFi_ ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}

int AmbSecXReachabilityMXXTIY::localWiFiStatusForFlags(SCNetworkReachabilityFlags flags) const {
    return (flags & kSCNetworkReachabilityFlagsReachable) && (flags & kSCNetworkReachabilityFlagsIsDirect) ? 1 : 0;
}

int AmbSecXReachabilityMXXTIY::networkStatusForFlags(SCNetworkReachabilityFlags flags) {
    if (!(flags & kSCNetworkReachabilityFlagsReachable)) return 0;
    int base = 1;
    // Falls to 0 when a connection must first be made and cannot come up by itself: the user has
    // to step in, or neither on-traffic nor on-demand is set. ConnectionRequired with
    // ConnectionOnDemand alone stays 1.
    if ((flags & kSCNetworkReachabilityFlagsConnectionRequired) &&
        ((flags & kSCNetworkReachabilityFlagsInterventionRequired) ||
         !(flags & (kSCNetworkReachabilityFlagsConnectionOnTraffic | kSCNetworkReachabilityFlagsConnectionOnDemand))))
        base = 0;
    // From here on base is ignored, so a reachable cellular link never answers 0.
    if (!(flags & kSCNetworkReachabilityFlagsIsWWAN)) return base;
    int fallback = 2;
    // The fallback serves when the radio technology is not known. Transient together with
    // ConnectionRequired gives 5, transient alone 4.
    if (flags & kSCNetworkReachabilityFlagsTransientConnection)
        fallback = (flags & kSCNetworkReachabilityFlagsConnectionRequired) ? 5 : 4;
    if (DeviceProfile::shared()->systemVersionFloat() < 7.0) return fallback;
    Value technology = AmbSecXPhoneInfoHolderMXXTIY::sharedInstance()->currentRadioAccessTechnology();
    if (!technology.isString()) return fallback;
    const std::string t = technology.str();
    if (t == CTRadioAccessTechnologyLTE) return 3;
    if (t == CTRadioAccessTechnologyEdge || t == CTRadioAccessTechnologyGPRS || t == CTRadioAccessTechnologyCDMA1x)
        return 5;
    // Any other technology ends here, including one newer than LTE.
    return 4;
}
