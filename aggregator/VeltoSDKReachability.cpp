/*
 * Answers questions about a network route from the platform's flags and passes on their changes.
 * The factories reduce a host, address or URL to one platform reference, and without a reference
 * there is no object. The queries read the flags afresh at each call and store nothing. Once the
 * notifier is started, a change runs the blocks on the serial queue and then posts the
 * notification from the main queue. mutex_ guards only reachabilityObject_, the self-reference
 * that marks the notifier as running.
 */
#include "aggregator/VeltoSDKReachability.h"

#include <arpa/inet.h>

#include <cstring>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/NSURL.h"

std::shared_ptr<VeltoSDKReachability> VeltoSDKReachability::initWithReachabilityRef(SCNetworkReachabilityRef ref) {
    if (!ref) return nullptr;
    auto r = make<VeltoSDKReachability>();
    r->ref_ = std::move(ref);
    return r;
}

VeltoSDKReachability::VeltoSDKReachability()
    : serialQueue_(dispatch_queue_create("com.brenwick.reachability", DISPATCH_QUEUE_SERIAL)) {
    setReachableOnWWAN(true);
}

VeltoSDKReachability::~VeltoSDKReachability() {
    // The reference is filled in after construction, so an object made directly by the constructor
    // has none.
    if (ref_) {
        SCNetworkReachabilitySetCallback(ref_, nullptr);
        SCNetworkReachabilitySetDispatchQueue(ref_, nullptr);
    }
}

std::shared_ptr<VeltoSDKReachability> VeltoSDKReachability::reachabilityWithHostname(const std::string& host) {
    return initWithReachabilityRef(SCNetworkReachabilityCreateWithName(host.c_str()));
}

std::shared_ptr<VeltoSDKReachability> VeltoSDKReachability::reachabilityWithAddress(const sockaddr* address) {
    return initWithReachabilityRef(SCNetworkReachabilityCreateWithAddress(address));
}

std::shared_ptr<VeltoSDKReachability> VeltoSDKReachability::reachabilityForInternetConnection() {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    return reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&zero));
}

std::shared_ptr<VeltoSDKReachability> VeltoSDKReachability::reachabilityForLocalWiFi() {
    sockaddr_in linkLocal{};
    linkLocal.sin_family = AF_INET;
    // s_addr is kept in network byte order, hence htonl; 0xA9 is 169 and 0xFE is 254.
    linkLocal.sin_addr.s_addr = htonl(0xA9FE0000);  // 169.254.0.0
    return reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&linkLocal));
}

bool VeltoSDKReachability::isIpAddress(const std::string& text) {
    in_addr a{};
    // With AF_INET only a full dotted IPv4 address parses, so "::1" is no address here and would
    // be looked up as a name.
    return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

std::shared_ptr<VeltoSDKReachability> VeltoSDKReachability::reachabilityWithURL(const Value& url) {
    // A URL without a host gives an empty string, which is no IPv4 address and so goes on to the
    // lookup by name.
    std::string host = NSURL::host(url).value_or("");
    if (isIpAddress(host)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        int port = NSURL::port(url).value_or(NSURL::scheme(url).value_or("") == "https" ? 443 : 80);
        a.sin_port = htons(static_cast<uint16_t>(port));
        return reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&a));
    }
    return reachabilityWithHostname(host);
}

bool VeltoSDKReachability::startNotifier() {
    std::shared_ptr<VeltoSDKReachability> self = std::static_pointer_cast<VeltoSDKReachability>(shared_from_this());
    {
        std::lock_guard lock(mutex_);
        // Already running: a second start succeeds without registering again.
        if (reachabilityObject_ == self) return true;
    }
    // The callback holds a weak pointer, so that reachabilityObject_ alone keeps a running object
    // alive. A report that comes after the object is gone finds nothing to lock and does nothing.
    std::weak_ptr<VeltoSDKReachability> weak = self;
    if (!ref_ || !SCNetworkReachabilitySetCallback(
                     ref_, [weak](const SCNetworkReachabilityRef&, SCNetworkReachabilityFlags flags) {
                         if (auto r = weak.lock()) r->reachabilityChanged(flags);
                     })) {
        std::lock_guard lock(mutex_);
        reachabilityObject_.reset();
        return false;
    }
    if (!SCNetworkReachabilitySetDispatchQueue(ref_, serialQueue_)) {
        // Takes back the callback set a step earlier, so a failed start leaves nothing registered.
        SCNetworkReachabilitySetCallback(ref_, nullptr);
        std::lock_guard lock(mutex_);
        reachabilityObject_.reset();
        return false;
    }
    std::lock_guard lock(mutex_);
    // Set only once both registrations have succeeded, so a start that fails never shows as
    // running.
    reachabilityObject_ = self;
    return true;
}

void VeltoSDKReachability::stopNotifier() {
    if (ref_) {
        SCNetworkReachabilitySetCallback(ref_, nullptr);
        SCNetworkReachabilitySetDispatchQueue(ref_, nullptr);
    }
    // Declared before the lock because locals are destroyed in reverse order: the mutex is
    // unlocked first and the self-reference dropped after it. If that was the last reference, the
    // object and its mutex_ are destroyed here, which must not happen while the mutex is held.
    std::shared_ptr<VeltoSDKReachability> released;
    std::lock_guard lock(mutex_);
    released.swap(reachabilityObject_);
}

bool VeltoSDKReachability::isNotifierRunning() const {
    std::lock_guard lock(mutex_);
    return reachabilityObject_ != nullptr;
}

// Exactly one of the first two blocks applies to a report, and only if it is set;
// reachabilityBlock_ then runs for either outcome with the raw flags.
void VeltoSDKReachability::reachabilityChanged(SCNetworkReachabilityFlags flags) {
    if (isReachableWithFlags(flags)) {
        if (reachableBlock_) reachableBlock_(*this);
    } else if (unreachableBlock_) {
        unreachableBlock_(*this);
    }
    if (reachabilityBlock_) reachabilityBlock_(*this, flags);
    // The object is wrapped here and copied into the queued block, which therefore does not use
    // this when it runs later.
    Value object = selfValue();
    dispatch_async(dispatch_get_main_queue(), [object] {
        NSNotificationCenter::defaultCenter()->postNotificationName(kVeltoSDKReachabilityChangedNotification, object);
    });
}

bool VeltoSDKReachability::readFlags(SCNetworkReachabilityFlags& flags) const {
    // Cleared first, because the callers pass an uninitialised variable.
    flags = 0;
    return ref_ && SCNetworkReachabilityGetFlags(ref_, &flags);
}

bool VeltoSDKReachability::isReachableWithFlags(SCNetworkReachabilityFlags flags) const {
    if (!(flags & kSCNetworkReachabilityFlagsReachable)) return false;
    const auto both = kSCNetworkReachabilityFlagsConnectionRequired | kSCNetworkReachabilityFlagsTransientConnection;
    // Only the two bits together rule a route out: reachable with a connection required still
    // counts, but reachable, required and transient does not.
    if ((flags & both) == both) return false;
    if ((flags & kSCNetworkReachabilityFlagsIsWWAN) && !reachableOnWWAN()) return false;
    return true;
}

bool VeltoSDKReachability::isReachable() const {
    SCNetworkReachabilityFlags f;
    return readFlags(f) && isReachableWithFlags(f);
}

bool VeltoSDKReachability::isReachableViaWWAN() const {
    SCNetworkReachabilityFlags f;
    // Looks at the bits alone and ignores reachableOnWWAN: with that property off, a cellular
    // route gives true here but false from isReachable().
    return readFlags(f) && (f & kSCNetworkReachabilityFlagsReachable) && (f & kSCNetworkReachabilityFlagsIsWWAN);
}

bool VeltoSDKReachability::isReachableViaWiFi() const {
    SCNetworkReachabilityFlags f;
    return readFlags(f) && (f & kSCNetworkReachabilityFlagsReachable) && !(f & kSCNetworkReachabilityFlagsIsWWAN);
}

bool VeltoSDKReachability::connectionRequired() const {
    SCNetworkReachabilityFlags f;
    return readFlags(f) && (f & kSCNetworkReachabilityFlagsConnectionRequired);
}

bool VeltoSDKReachability::isConnectionOnDemand() const {
    SCNetworkReachabilityFlags f;
    // Needs the connection-required bit and at least one of the two bits that let traffic or
    // demand bring the connection up.
    return readFlags(f) && (f & kSCNetworkReachabilityFlagsConnectionRequired) &&
           (f & (kSCNetworkReachabilityFlagsConnectionOnTraffic | kSCNetworkReachabilityFlagsConnectionOnDemand));
}

bool VeltoSDKReachability::isInterventionRequired() const {
    SCNetworkReachabilityFlags f;
    return readFlags(f) && (f & kSCNetworkReachabilityFlagsConnectionRequired) &&
           (f & kSCNetworkReachabilityFlagsInterventionRequired);
}

VeltoSDKReachability::Status VeltoSDKReachability::currentReachabilityStatus() const {
    // isReachable() goes first because it applies the full rules; a Wi-Fi route that is both
    // required and transient is NotReachable, although isReachableViaWiFi() would be true for it.
    if (!isReachable()) return NotReachable;
    return isReachableViaWiFi() ? ReachableViaWiFi : ReachableViaWWAN;
}

SCNetworkReachabilityFlags VeltoSDKReachability::reachabilityFlags() const {
    SCNetworkReachabilityFlags f;
    return readFlags(f) ? f : 0;
}

std::string VeltoSDKReachability::currentReachabilityString() const {
    // The English text serves as the key for the localised string.
    const char* key = "No Connection";
    switch (currentReachabilityStatus()) {
        case ReachableViaWiFi: key = "WiFi"; break;
        case ReachableViaWWAN: key = "Cellular"; break;
        default: break;
    }
    return NSBundle::mainBundle()->localizedStringForKeyValueTable(key, "", "");
}

std::string VeltoSDKReachability::flagsText(SCNetworkReachabilityFlags f) {
    // Every flag has a fixed place, set or not, so texts line up: reachable, required and
    // transient together give "-R ct-----".
    auto c = [f](SCNetworkReachabilityFlags bit, char on) { return (f & bit) ? on : '-'; };
    return NSStringWithFormat(
        "%c%c %c%c%c%c%c%c%c", c(kSCNetworkReachabilityFlagsIsWWAN, 'W'), c(kSCNetworkReachabilityFlagsReachable, 'R'),
        c(kSCNetworkReachabilityFlagsConnectionRequired, 'c'), c(kSCNetworkReachabilityFlagsTransientConnection, 't'),
        c(kSCNetworkReachabilityFlagsInterventionRequired, 'i'), c(kSCNetworkReachabilityFlagsConnectionOnTraffic, 'C'),
        c(kSCNetworkReachabilityFlagsConnectionOnDemand, 'D'), c(kSCNetworkReachabilityFlagsIsLocalAddress, 'l'),
        c(kSCNetworkReachabilityFlagsIsDirect, 'd'));
}

std::string VeltoSDKReachability::currentReachabilityFlags() const { return flagsText(reachabilityFlags()); }

std::string VeltoSDKReachability::description() const {
    return NSStringWithFormat("<%@: %p (%@)>", className(), static_cast<const void*>(this), currentReachabilityFlags());
}

RT_REGISTER(VeltoSDKReachability);
RT_CLASS_DEFINED(VeltoSDKReachability)
