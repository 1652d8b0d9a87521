/*
 * Turns platform reachability flags into a status and announces it to key observers, the change
 * block and the notification center. Starting a manager sets up two sources of reports, a callback
 * scheduled on the main run loop and a single first read on a background queue. Both go through
 * deliverReachabilityReport, which computes the status on the calling thread and queues the rest
 * on the main queue. The status is written only there, which is why this code takes no lock around
 * it.
 */
#include "http/NetworkReachabilityManager.h"

#include <netinet/in.h>

#include <mutex>

#include "http/HTTPRequestSerializer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSRunLoop.h"

RT_REGISTER(CRNetworkReachabilityManager);
RT_REGISTER(SDPNetworkReachabilityManager);

namespace {
constexpr uint32_t kReachable = 0x2, kConnectionRequired = 0x4, kConnectionOnTraffic = 0x8,
                   kInterventionRequired = 0x10, kConnectionOnDemand = 0x20, kIsWWAN = 0x40000;
}  // namespace

template <class F>
int64_t NetworkReachabilityManagerT<F>::statusFromFlags(uint32_t flags) {
    bool automatic = (flags & kConnectionOnTraffic) || (flags & kConnectionOnDemand);
    // A route that still needs a connection counts as reachable only if the connection comes up by
    // itself and without the user. 0x2 | 0x4 | 0x8 gives WiFi (2), while adding 0x10 gives not
    // reachable (0).
    bool withoutUser = automatic && !(flags & kInterventionRequired);
    bool reachable = (flags & kReachable) && (!(flags & kConnectionRequired) || withoutUser);
    if (!reachable) return HTTPNetworkReachabilityStatusNotReachable;
    // Any reachable route without the WWAN bit is reported as WiFi, whatever the link really is.
    return (flags & kIsWWAN) ? HTTPNetworkReachabilityStatusReachableViaWWAN
                             : HTTPNetworkReachabilityStatusReachableViaWiFi;
}

template <class F>
std::string NetworkReachabilityManagerT<F>::statusText(int64_t status) {
    const char* key = status == 0   ? "Not Reachable"
                      : status == 1 ? "Reachable via WWAN"
                      : status == 2 ? "Reachable via WiFi"
                                    : "Unknown";
    return http_detail::localizedText(F::kStringTable, key);
}

template <class F>
std::string NetworkReachabilityManagerT<F>::localizedNetworkReachabilityStatusString() const {
    return statusText(status_);
}

template <class F>
std::shared_ptr<NetworkReachabilityManagerT<F>> NetworkReachabilityManagerT<F>::sharedManager() {
    // The pointer is allocated once per flavour and never freed, so the shared manager is not
    // destroyed during program exit, when other statics may already be gone.
    static std::shared_ptr<NetworkReachabilityManagerT>& shared =
        *new std::shared_ptr<NetworkReachabilityManagerT>(manager());
    return shared;
}

template <class F>
std::shared_ptr<NetworkReachabilityManagerT<F>> NetworkReachabilityManagerT<F>::manager() {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    return managerForAddress(reinterpret_cast<const sockaddr*>(&address));
}

template <class F>
std::shared_ptr<NetworkReachabilityManagerT<F>> NetworkReachabilityManagerT<F>::managerForDomain(
    const std::string& domain) {
    return initWithReachability(SCNetworkReachabilityCreateWithName(domain.c_str()));
}

template <class F>
std::shared_ptr<NetworkReachabilityManagerT<F>> NetworkReachabilityManagerT<F>::managerForAddress(
    const sockaddr* address) {
    return initWithReachability(SCNetworkReachabilityCreateWithAddress(address));
}

template <class F>
std::shared_ptr<NetworkReachabilityManagerT<F>> NetworkReachabilityManagerT<F>::initWithReachability(
    SCNetworkReachabilityRef reachability) {
    auto m = make<NetworkReachabilityManagerT>();
    // May be null; startMonitoring and stopMonitoring both check for that.
    m->target_ = std::move(reachability);
    return m;
}

template <class F>
NetworkReachabilityManagerT<F>::~NetworkReachabilityManagerT() {
    // Runs during destruction, when shared_from_this() no longer works, so stopMonitoring must not
    // come to depend on it.
    stopMonitoring();
}

template <class F>
std::vector<std::string> NetworkReachabilityManagerT<F>::keyPathsForValuesAffectingValueForKey(
    std::string_view key) const {
    // The derived keys store nothing. Naming the status as their source makes each of its changes
    // reach their observers too.
    if (key == "reachable" || key == "reachableViaWWAN" || key == "reachableViaWiFi")
        return {"networkReachabilityStatus"};
    return NSObject::keyPathsForValuesAffectingValueForKey(key);
}

template <class F>
void NetworkReachabilityManagerT<F>::setStatus(int64_t status) {
    // The two calls must enclose the assignment so that observers can be given the old and the new
    // value. An equal status is not filtered out.
    willChangeValueForKey("networkReachabilityStatus");
    status_ = status;
    didChangeValueForKey("networkReachabilityStatus");
}

template <class F>
void NetworkReachabilityManagerT<F>::deliverReachabilityReport(uint32_t flags) {
    int64_t status = statusFromFlags(flags);
    // A queued report does not keep the manager alive. If it is gone by then, the status and the
    // block are skipped, but the notification still goes out, without an object.
    std::weak_ptr<NetworkReachabilityManagerT> weak =
        std::static_pointer_cast<NetworkReachabilityManagerT>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [weak, status] {
        auto self = weak.lock();
        if (self) {
            self->setStatus(status);
            // The status is stored first, so the block can already read it from the manager.
            // Calling a copy lets the block replace itself while it runs.
            if (auto block = self->block_) block(status);
        }
        Value object = F::kReachabilityNotificationHasObject && self ? Value(self) : Value();
        NSNotificationCenter::defaultCenter()->postNotificationName(kHTTPReachabilityDidChangeNotification, object,
                                                                    D({{F::kReachabilityStatusKey, Value(status)}}));
    });
}

template <class F>
void NetworkReachabilityManagerT<F>::startMonitoring() {
    // Unscheduling first keeps a second start from scheduling the same target twice.
    stopMonitoring();
    if (!target_) return;
    std::weak_ptr<NetworkReachabilityManagerT> weak =
        std::static_pointer_cast<NetworkReachabilityManagerT>(shared_from_this());
    // The callback belongs to the target, which the manager owns, so a strong reference here would
    // keep both alive for good.
    SCNetworkReachabilitySetCallback(target_,
                                     [weak](const SCNetworkReachabilityRef&, SCNetworkReachabilityFlags flags) {
                                         if (auto self = weak.lock()) self->deliverReachabilityReport(flags);
                                     });
    // The run loop and modes must match those in stopMonitoring, or the unscheduling would not
    // undo this.
    SCNetworkReachabilityScheduleWithRunLoop(target_, NSRunLoop::mainRunLoop(), NSRunLoopCommonModes);
    // The first read holds the manager until it has run.
    auto self = std::static_pointer_cast<NetworkReachabilityManagerT>(shared_from_this());
    // Reading the flags can wait on a name lookup, so it stays off the main thread. A failed read
    // reports nothing and leaves the status as it was.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0), [self] {
        SCNetworkReachabilityFlags flags = 0;
        if (SCNetworkReachabilityGetFlags(self->target_, &flags)) self->deliverReachabilityReport(flags);
    });
}

template <class F>
void NetworkReachabilityManagerT<F>::stopMonitoring() {
    if (target_) SCNetworkReachabilityUnscheduleFromRunLoop(target_, NSRunLoop::mainRunLoop(), NSRunLoopCommonModes);
}

// The member functions are defined in this source file, so each flavour has to be instantiated
// here for other files to link against it.
template class NetworkReachabilityManagerT<CRFlavour>;
template class NetworkReachabilityManagerT<SDPFlavour>;
