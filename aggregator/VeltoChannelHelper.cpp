#include "aggregator/VeltoChannelHelper.h"

#include <mutex>

namespace {

std::mutex& sharedMutex() {
    static std::mutex& m = *new std::mutex;
    return m;
}

std::shared_ptr<VeltoChannelHelper>& sharedSlot() {
    static std::shared_ptr<VeltoChannelHelper>& s = *new std::shared_ptr<VeltoChannelHelper>;
    return s;
}

}  // namespace

std::shared_ptr<VeltoChannelHelper> VeltoChannelHelper::sharedInstance() {
    std::lock_guard lock(sharedMutex());
    if (!sharedSlot()) sharedSlot() = make<VeltoChannelHelper>();
    return sharedSlot();
}

void VeltoChannelHelper::resetSharedInstanceForTesting() {
    std::lock_guard lock(sharedMutex());
    sharedSlot().reset();
}

RT_REGISTER(VeltoChannelHelper);
