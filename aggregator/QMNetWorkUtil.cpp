/*
 * Turns reachability reports into the hasNetwork flag and a call to the core's beginVeltoSDKInit.
 * The start check in getNetworkType does this at once when a connection is there; otherwise it
 * starts the internet notifier and networkStateChange does it later. Both paths set the flag
 * before they call the core, because the core asks networkAvialable and returns without starting
 * anything while it is false.
 */
#include "aggregator/QMNetWorkUtil.h"

#include <mutex>

#include "aggregator/SDKCooperater.h"
#include "aggregator/VeltoSDKSettings.h"
#include "platform/foundation/Format.h"
#include "platform/runtime/SharedInstanceSlot.h"

std::shared_ptr<QMNetWorkUtil> QMNetWorkUtil::sharedInstance() {
    std::lock_guard lock(SharedInstanceSlot<QMNetWorkUtil>::mutex());
    auto& slot = SharedInstanceSlot<QMNetWorkUtil>::instance();
    if (!slot) {
        auto util = make<QMNetWorkUtil>();
        util->setHasNetwork(false);
        util->setWanReach(VeltoSDKReachability::reachabilityForInternetConnection());
        // The observer block holds the watcher weakly, so the block itself does not keep it alive
        // and does nothing once the watcher is gone.
        std::weak_ptr<QMNetWorkUtil> weak = util;
        NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
            util,
            [weak](const NSNotification& n) {
                if (auto u = weak.lock()) u->networkStateChange(n);
            },
            kVeltoSDKReachabilityChangedNotification);
        util->setHostReachability(
            VeltoSDKReachability::reachabilityWithHostName(VeltoSDKSettings::current().watchedHostName));
        slot = util;
    }
    return slot;
}

void QMNetWorkUtil::resetSharedInstanceForTesting() {
    std::shared_ptr<QMNetWorkUtil> util;
    {
        std::lock_guard lock(SharedInstanceSlot<QMNetWorkUtil>::mutex());
        // Taken out of the slot under the lock but torn down after it is released, so the calls
        // below run without the mutex held.
        util.swap(SharedInstanceSlot<QMNetWorkUtil>::instance());
    }
    if (!util) return;
    NSNotificationCenter::defaultCenter()->removeObserver(util);
    if (auto w = util->wanReach()) w->stopNotifier();
    if (auto h = util->hostReachability()) h->stopNotifier();
}

void QMNetWorkUtil::startupStep() { sharedInstance()->startNetworkNotifier(); }

void QMNetWorkUtil::startNetworkNotifier() {
    if (auto host = hostReachability()) host->startNotifier();
    getNetworkType();
}

int64_t QMNetWorkUtil::networkType() const {
    auto w = wanReach();
    return w ? static_cast<int64_t>(w->currentReachabilityStatus()) : 0;
}

bool QMNetWorkUtil::morvelnetHostAvailable() const {
    auto h = hostReachability();
    return h && h->currentReachabilityStatus() != 0;
}

std::string QMNetWorkUtil::getNetworkType() {
    int64_t status = networkType();
    if (status == 1 || status == 2) {
        setHasNetwork(true);
        NSLog("VTLog:nethaswork");
        SDKCooperater::shareCooperater()->beginVeltoSDKInit();
        return "";
    }
    NSLog("VTLog:nethasnotwork");
    setHasNetwork(false);
    if (auto w = wanReach()) w->startNotifier();
    return "当前无网络连接";
}

void QMNetWorkUtil::networkStateChange(const NSNotification& notification) {
    auto changed = notification.object.as<VeltoSDKReachability>();
    // Once a network was seen, later reports are dropped, so the init is not asked for again from
    // here. The reporting object is not compared with wanReach: a reachable report from another
    // VeltoSDKReachability counts too.
    if (hasNetwork() || !changed || changed->currentReachabilityStatus() == 0) return;
    setHasNetwork(true);
    if (auto w = wanReach()) w->stopNotifier();
    NSLog("VTLog:nethasworkformnotify");
    SDKCooperater::shareCooperater()->beginVeltoSDKInit();
}

RT_REGISTER(QMNetWorkUtil);
RT_CLASS_DEFINED(QMNetWorkUtil)
