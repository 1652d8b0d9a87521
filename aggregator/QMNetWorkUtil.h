// QMNetWorkUtil: the aggregator's network watcher. At start-up (a step of the
// start-up sequence, before the application loop) it checks the internet
// connection once and, as soon as a network is there (at once, or on the
// first change to a reachable state), asks the core to begin its init. The
// core asks it whether a network was seen; the device profile asks it for
// the connection type.
//
// hasNetwork goes from NO to YES once and never back. The internet watch runs
// from a failed start check until the first reachable report; the host watch
// (the settings' watched host name) runs for the whole process.
//
// Threads: main thread (the start check at start-up, the change notification
// is posted on the main queue).
#pragma once

#include <memory>
#include <string>

#include "aggregator/VeltoSDKReachability.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/runtime/Object.h"

class QMNetWorkUtil : public NSObject {
    RT_CLASS_DECLARED(QMNetWorkUtil, NSObject)
    RT_PROPERTY(bool, hasNetwork, setHasNetwork)
    RT_PROPERTY(std::shared_ptr<VeltoSDKReachability>, wanReach, setWanReach)
    RT_PROPERTY(std::shared_ptr<VeltoSDKReachability>, hostReachability, setHostReachability)

public:
    // Made on first use: observes the change notification and makes both
    // reachabilities (nothing runs until startNetworkNotifier).
    static std::shared_ptr<QMNetWorkUtil> sharedInstance();
    // Tests: stops both notifiers, removes the observer and forgets the watcher.
    static void resetSharedInstanceForTesting();

    // Starts the host watch, then checks the network once (getNetworkType).
    void startNetworkNotifier();
    bool networkAvialable() const { return hasNetwork(); }
    // The internet watch's status: 0 none, 1 cellular, 2 Wi-Fi.
    int64_t networkType() const;
    bool morvelnetHostAvailable() const;
    // "" when a network is there (and the init was asked to begin), else "当前无网络连接".
    std::string getNetworkType();
    void networkStateChange(const NSNotification& notification);

    // The start-up step: the watcher's start check.
    static void startupStep();
};
