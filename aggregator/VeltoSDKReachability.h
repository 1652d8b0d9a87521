// VeltoSDKReachability: the aggregator's wrapper over the platform's
// reachability service for one host name or socket address. It reads the
// flags, turns them into a status (0 not reachable, 1 by cellular, 2 by
// Wi-Fi) and, while its notifier runs, reports each change through its blocks
// and the notification "VeltoSDKkReachabilityChangedNotification" (object:
// this reachability), posted on the main queue.
//
// While the notifier runs the object keeps itself alive; stopNotifier lets go.
// The platform's callbacks and the three blocks run on the object's own
// serial queue "com.brenwick.reachability".
//
// Threads: any thread; the blocks are set before the notifier starts.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/SCNetworkReachability.h"
#include "platform/runtime/Object.h"

inline constexpr const char* kVeltoSDKReachabilityChangedNotification = "VeltoSDKkReachabilityChangedNotification";

class VeltoSDKReachability : public NSObject {
    RT_CLASS_DECLARED(VeltoSDKReachability, NSObject)
    // Whether a cellular route counts as reachable (YES at creation).
    RT_PROPERTY(bool, reachableOnWWAN, setReachableOnWWAN)

public:
    using Block = std::function<void(VeltoSDKReachability&)>;
    using FlagsBlock = std::function<void(VeltoSDKReachability&, SCNetworkReachabilityFlags)>;

    enum Status : int64_t { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

    // nil when the platform gives no reference.
    static std::shared_ptr<VeltoSDKReachability> reachabilityWithHostname(const std::string& host);
    static std::shared_ptr<VeltoSDKReachability> reachabilityWithHostName(const std::string& host) {
        return reachabilityWithHostname(host);
    }
    static std::shared_ptr<VeltoSDKReachability> reachabilityWithAddress(const sockaddr* address);
    // The IPv4 zero address: the network at large.
    static std::shared_ptr<VeltoSDKReachability> reachabilityForInternetConnection();
    // The IPv4 link-local network 169.254.0.0.
    static std::shared_ptr<VeltoSDKReachability> reachabilityForLocalWiFi();
    // An IPv4 host: that address with the URL's port (443 for https, else 80
    // when none); any other host by name.
    static std::shared_ptr<VeltoSDKReachability> reachabilityWithURL(const Value& url);
    static bool isIpAddress(const std::string& text);
    static std::shared_ptr<VeltoSDKReachability> initWithReachabilityRef(SCNetworkReachabilityRef ref);

    VeltoSDKReachability();
    ~VeltoSDKReachability() override;

    bool startNotifier();
    void stopNotifier();
    bool isNotifierRunning() const;

    bool isReachable() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    bool connectionRequired() const;
    bool isConnectionRequired() const { return connectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    bool isReachableWithFlags(SCNetworkReachabilityFlags flags) const;
    Status currentReachabilityStatus() const;
    // 0 when they cannot be read.
    SCNetworkReachabilityFlags reachabilityFlags() const;
    std::string currentReachabilityString() const;
    // "WR ctiCDld" with "-" for each flag not set.
    std::string currentReachabilityFlags() const;
    static std::string flagsText(SCNetworkReachabilityFlags flags);
    std::string description() const override;

    void setReachableBlock(Block b) { reachableBlock_ = std::move(b); }
    void setUnreachableBlock(Block b) { unreachableBlock_ = std::move(b); }
    void setReachabilityBlock(FlagsBlock b) { reachabilityBlock_ = std::move(b); }

    // The platform's change report (runs on the serial queue).
    void reachabilityChanged(SCNetworkReachabilityFlags flags);

private:
    bool readFlags(SCNetworkReachabilityFlags& flags) const;

    SCNetworkReachabilityRef ref_;
    dispatch_queue_t serialQueue_;
    mutable std::mutex mutex_;
    std::shared_ptr<VeltoSDKReachability> reachabilityObject_;  // self while the notifier runs
    Block reachableBlock_, unreachableBlock_;
    FlagsBlock reachabilityBlock_;
};
