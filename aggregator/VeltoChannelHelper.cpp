/*
 * Makes the shared helper on first request and hands out that same object afterwards. Creation and
 * the reset take the slot's mutex, so two first callers cannot each make one.
 */
#include "aggregator/VeltoChannelHelper.h"

#include "platform/runtime/SharedInstanceSlot.h"

#include <mutex>

std::shared_ptr<VeltoChannelHelper> VeltoChannelHelper::sharedInstance() {
    std::lock_guard lock(SharedInstanceSlot<VeltoChannelHelper>::mutex());
    if (!SharedInstanceSlot<VeltoChannelHelper>::instance())
        SharedInstanceSlot<VeltoChannelHelper>::instance() = make<VeltoChannelHelper>();
    return SharedInstanceSlot<VeltoChannelHelper>::instance();
}

void VeltoChannelHelper::resetSharedInstanceForTesting() {
    std::lock_guard lock(SharedInstanceSlot<VeltoChannelHelper>::mutex());
    // Drops only the slot's reference: an earlier holder keeps the old object, and the next
    // sharedInstance() makes a new one.
    SharedInstanceSlot<VeltoChannelHelper>::instance().reset();
}

RT_REGISTER(VeltoChannelHelper);
RT_CLASS_DEFINED(VeltoChannelHelper)
