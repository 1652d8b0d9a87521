#include "http/NetworkReachabilityManager.h"

#include <mutex>

#include "http/HTTPRequestSerializer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSNotificationCenter.h"

RT_REGISTER(CRNetworkReachabilityManager, RT_COMPUTED(networkReachabilityStatus), RT_COMPUTED(isReachable),
            RT_COMPUTED(isReachableViaWWAN), RT_COMPUTED(isReachableViaWiFi));
RT_REGISTER(SDPNetworkReachabilityManager, RT_COMPUTED(networkReachabilityStatus), RT_COMPUTED(isReachable),
            RT_COMPUTED(isReachableViaWWAN), RT_COMPUTED(isReachableViaWiFi));

ReachabilityBackend& ReachabilityBackend::shared() {
    static ReachabilityBackend backend;
    return backend;
}

namespace {
constexpr uint32_t kReachable = 0x2, kConnectionRequired = 0x4, kConnectionOnTraffic = 0x8,
                   kInterventionRequired = 0x10, kConnectionOnDemand = 0x20, kIsWWAN = 0x40000;
}  // namespace

template <class F>
int64_t NetworkReachabilityManagerT<F>::statusFromFlags(uint32_t flags) {
    bool automatic = (flags & kConnectionOnTraffic) || (flags & kConnectionOnDemand);
    bool withoutUser = automatic && !(flags & kInterventionRequired);
    bool reachable = (flags & kReachable) && (!(flags & kConnectionRequired) || withoutUser);
    if (!reachable) return HTTPNetworkReachabilityStatusNotReachable;
    return (flags & kIsWWAN) ? HTTPNetworkReachabilityStatusReachableViaWWAN : HTTPNetworkReachabilityStatusReachableViaWiFi;
}

template <class F>
std::string NetworkReachabilityManagerT<F>::statusText(int64_t status) {
    const char* key = status == 0 ? "Not Reachable"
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
    static std::shared_ptr<NetworkReachabilityManagerT> shared = manager();
    return shared;
}

template <class F>
std::shared_ptr<NetworkReachabilityManagerT<F>> NetworkReachabilityManagerT<F>::manager() {
    uint8_t address[28] = {};
    address[0] = 28;  // length
    address[1] = 30;  // IPv6
    return managerForAddress(address, sizeof address);
}

template <class F>
std::shared_ptr<NetworkReachabilityManagerT<F>> NetworkReachabilityManagerT<F>::managerForDomain(const std::string& domain) {
    auto& backend = ReachabilityBackend::shared();
    return initWithReachability(backend.createWithName ? backend.createWithName(domain) : nullptr);
}

template <class F>
std::shared_ptr<NetworkReachabilityManagerT<F>> NetworkReachabilityManagerT<F>::managerForAddress(const uint8_t* address,
                                                                                                  size_t length) {
    auto& backend = ReachabilityBackend::shared();
    return initWithReachability(backend.createWithAddress ? backend.createWithAddress(address, length) : nullptr);
}

template <class F>
std::shared_ptr<NetworkReachabilityManagerT<F>> NetworkReachabilityManagerT<F>::initWithReachability(
    ReachabilityBackend::Target target) {
    auto m = make<NetworkReachabilityManagerT>();
    m->target_ = std::move(target);
    return m;
}

template <class F>
NetworkReachabilityManagerT<F>::~NetworkReachabilityManagerT() {
    auto& backend = ReachabilityBackend::shared();
    if (target_ && backend.unschedule) backend.unschedule(target_);
}

template <class F>
std::vector<std::string> NetworkReachabilityManagerT<F>::keyPathsForValuesAffectingValueForKey(std::string_view key) const {
    if (key == "reachable" || key == "reachableViaWWAN" || key == "reachableViaWiFi" || key == "isReachable" ||
        key == "isReachableViaWWAN" || key == "isReachableViaWiFi")
        return {"networkReachabilityStatus"};
    return NSObject::keyPathsForValuesAffectingValueForKey(key);
}

template <class F>
void NetworkReachabilityManagerT<F>::setStatus(int64_t status) {
    willChangeValueForKey("networkReachabilityStatus");
    status_ = status;
    didChangeValueForKey("networkReachabilityStatus");
}

template <class F>
void NetworkReachabilityManagerT<F>::deliverReachabilityReport(uint32_t flags) {
    int64_t status = statusFromFlags(flags);
    std::weak_ptr<NetworkReachabilityManagerT> weak =
        std::static_pointer_cast<NetworkReachabilityManagerT>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [weak, status] {
        auto self = weak.lock();
        if (self) {
            self->setStatus(status);
            if (auto block = self->block_) block(status);
        }
        Value object = F::kReachabilityNotificationHasObject && self ? Value(self) : Value();
        NSNotificationCenter::defaultCenter()->postNotificationName(
            kHTTPReachabilityDidChangeNotification, object, D({{F::kReachabilityStatusKey, Value(status)}}));
    });
}

template <class F>
void NetworkReachabilityManagerT<F>::startMonitoring() {
    stopMonitoring();
    if (!target_) return;
    auto& backend = ReachabilityBackend::shared();
    std::weak_ptr<NetworkReachabilityManagerT> weak =
        std::static_pointer_cast<NetworkReachabilityManagerT>(shared_from_this());
    if (backend.schedule)
        backend.schedule(target_, [weak](uint32_t flags) {
            if (auto self = weak.lock()) self->deliverReachabilityReport(flags);
        });
    // The first read holds the manager until it has run.
    auto self = std::static_pointer_cast<NetworkReachabilityManagerT>(shared_from_this());
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0), [self] {
        auto& b = ReachabilityBackend::shared();
        uint32_t flags = 0;
        if (b.getFlags && b.getFlags(self->target_, &flags)) self->deliverReachabilityReport(flags);
    });
}

template <class F>
void NetworkReachabilityManagerT<F>::stopMonitoring() {
    auto& backend = ReachabilityBackend::shared();
    if (target_ && backend.unschedule) backend.unschedule(target_);
}

template class NetworkReachabilityManagerT<CRFlavour>;
template class NetworkReachabilityManagerT<SDPFlavour>;
