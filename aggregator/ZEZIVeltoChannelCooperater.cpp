/*
 * Keeps the channel login, its identity, the configuration and the payment in progress in one
 * shared object. A login record enters through loginStateChange, which stores flag and identity
 * and then posts it, or through updateLoginInfo, which stores without posting. The static
 * orientation helpers touch none of this state.
 */
#include "aggregator/ZEZIVeltoChannelCooperater.h"

#include <mutex>

#include "aggregator/VeltoSDKText.h"
#include "platform/runtime/SharedInstanceSlot.h"

ZEZIVeltoChannelCooperater::ZEZIVeltoChannelCooperater() {
    setUserDict(Value::mutableDictionary());
    setPayDict(Value::mutableDictionary());
    addNotifications();
}

std::shared_ptr<ZEZIVeltoChannelCooperater> ZEZIVeltoChannelCooperater::defaultCooperater() {
    std::lock_guard lock(SharedInstanceSlot<ZEZIVeltoChannelCooperater>::mutex());
    if (!SharedInstanceSlot<ZEZIVeltoChannelCooperater>::instance())
        SharedInstanceSlot<ZEZIVeltoChannelCooperater>::instance() = make<ZEZIVeltoChannelCooperater>();
    return SharedInstanceSlot<ZEZIVeltoChannelCooperater>::instance();
}

void ZEZIVeltoChannelCooperater::resetSharedInstanceForTesting() {
    std::lock_guard lock(SharedInstanceSlot<ZEZIVeltoChannelCooperater>::mutex());
    SharedInstanceSlot<ZEZIVeltoChannelCooperater>::instance().reset();
}

void ZEZIVeltoChannelCooperater::loginStateChange(const std::shared_ptr<ZEZIVeltoChanneLoginNotifyInfo>& info) {
    if (!info) return;
    if (info->state() == 2) setIsLogin(false);
    else if (info->state() == 1) setIsLogin(true);
    else return;
    // Stored before post(), since observers run inside that call and may read the identity back.
    setUserNick(info->userNick());
    setUserId(info->uid());
    setSessionId(info->sessionId());
    info->post();
}

void ZEZIVeltoChannelCooperater::updateLoginInfo(const std::shared_ptr<ZEZIVeltoChanneLoginNotifyInfo>& info) {
    if (!info) return;
    setUserId(info->uid());
    setUserNick(info->userNick());
    setSessionId(info->sessionId());
    // Any state but 1 clears the flag here, whereas loginStateChange ignores a state such as 3.
    setIsLogin(info->state() == 1);
}

int64_t ZEZIVeltoChannelCooperater::intValueToInterfaceOrientationMask(const Value& configuration) {
    const char* keys[] = {"orientationPotrait", "orientationPotraitDown", "orientationHomeLeft",
                          "orientationHomeRight"};
    const int64_t bits[] = {2, 4, 16, 8};
    bool allZero = true;
    int64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        std::string flag = VeltoSDKText::textForm(configuration[keys[i]]);
        // A missing flag reads as "(null)", which is not "0", so it rules out the 30 fallback
        // without adding a bit. Portrait and home left at "1" with the others "0" give 2 + 16 =
        // 18.
        if (flag != "0") allZero = false;
        if (flag == "1") mask |= bits[i];
    }
    return allZero ? 30 : mask;
}

int64_t ZEZIVeltoChannelCooperater::interfaceOrientationMaskToInterfaceOrientation(int64_t mask) {
    // Landscape is tested first, so 18 (portrait and home left) gives 3, while 6 (both portrait
    // bits) gives 1.
    if (mask & (8 | 16)) return 3;
    if (mask & 2) return 1;
    if (mask & 4) return 2;
    return 3;
}

int64_t ZEZIVeltoChannelCooperater::countOfUIinterfaceOrientationMask(int64_t mask) {
    int64_t n = 0;
    for (int64_t bit : {2, 4, 8, 16})
        if (mask & bit) ++n;
    return n;
}

RT_REGISTER(ZEZIVeltoChannelCooperater);
RT_CLASS_DEFINED(ZEZIVeltoChannelCooperater)
