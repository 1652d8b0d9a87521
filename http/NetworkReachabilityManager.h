// Reachability manager: watches whether a host, an address or the network at
// large can be reached, turns the platform's reachability flags into a status
// (-1 unknown, 0 not reachable, 1 via WWAN, 2 via WiFi), keeps the latest one,
// calls its change block and posts "com.corvane.networking.reachability.change"
// on every report (CR: with the manager as object; SDP: without object).
//
// Keys: "networkReachabilityStatus" and the derived "reachable",
// "reachableViaWWAN" and "reachableViaWiFi" (read by isReachable() and its
// kin); an observer of a derived key hears each status change with its value.
//
// Threads: reports are delivered on the main queue, so the status, the change
// block and the notification all happen on the main thread; the first-status
// read after a start runs on a background global queue.
//
// Limits: starting a manager that has no reachability object (the platform
// could not make one) does nothing and reports nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/HTTPFlavour.h"
#include "platform/net/SCNetworkReachability.h"
#include "platform/runtime/Object.h"

enum HTTPNetworkReachabilityStatus : int64_t {
    HTTPNetworkReachabilityStatusUnknown = -1,
    HTTPNetworkReachabilityStatusNotReachable = 0,
    HTTPNetworkReachabilityStatusReachableViaWWAN = 1,
    HTTPNetworkReachabilityStatusReachableViaWiFi = 2,
};

inline constexpr const char* kHTTPReachabilityDidChangeNotification = "com.corvane.networking.reachability.change";

template <class F>
class NetworkReachabilityManagerT : public NSObject {
    RT_CLASS_NAMED(NetworkReachabilityManagerT, NSObject, ::http_detail::flavouredName<F>("NetworkReachabilityManager"))

    static std::shared_ptr<NetworkReachabilityManagerT> sharedManager();
    SCNetworkReachabilityRef networkReachability() const { return target_; }
    // The network at large (the all-zero IPv6 address).
    static std::shared_ptr<NetworkReachabilityManagerT> manager();
    static std::shared_ptr<NetworkReachabilityManagerT> managerForDomain(const std::string& domain);
    static std::shared_ptr<NetworkReachabilityManagerT> managerForAddress(const sockaddr* address);
    static std::shared_ptr<NetworkReachabilityManagerT> initWithReachability(SCNetworkReachabilityRef reachability);

    NetworkReachabilityManagerT() = default;
    ~NetworkReachabilityManagerT() override;

    int64_t networkReachabilityStatus() const { return status_; }
    bool isReachable() const { return status_ == 1 || status_ == 2; }
    bool isReachableViaWWAN() const { return status_ == 1; }
    bool isReachableViaWiFi() const { return status_ == 2; }
    // The keys drop the "is" of their getters: "reachable" reads isReachable().
    RT_PROPERTY_COMPUTED(networkReachabilityStatus)
    RT_PROPERTY_GETTER(reachable, isReachable)
    RT_PROPERTY_GETTER(reachableViaWWAN, isReachableViaWWAN)
    RT_PROPERTY_GETTER(reachableViaWiFi, isReachableViaWiFi)
    std::string localizedNetworkReachabilityStatusString() const;

    // Read when each report is delivered (on the main queue).
    void setReachabilityStatusChangeBlock(std::function<void(int64_t status)> block) { block_ = std::move(block); }

    void startMonitoring();
    void stopMonitoring();

    // A report of new flags: converted at once, delivered on the main queue.
    void deliverReachabilityReport(uint32_t flags);

    std::vector<std::string> keyPathsForValuesAffectingValueForKey(std::string_view key) const override;

    // Flags to status.
    static int64_t statusFromFlags(uint32_t flags);
    static std::string statusText(int64_t status);

private:
    void setStatus(int64_t status);
    SCNetworkReachabilityRef target_;
    int64_t status_ = -1;
    std::function<void(int64_t)> block_;
};

using CRNetworkReachabilityManager = NetworkReachabilityManagerT<CRFlavour>;
using SDPNetworkReachabilityManager = NetworkReachabilityManagerT<SDPFlavour>;
