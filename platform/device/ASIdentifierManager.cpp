/*
 * Reads the tracking switch and the advertising identifier from the shared DeviceProfile on each
 * call; nothing is cached here, so a changed setting shows on the next call.
 */
#include "platform/device/ASIdentifierManager.h"

#include "platform/device/DeviceProfile.h"
#include "platform/runtime/NeverDestroyed.h"

std::shared_ptr<ASIdentifierManager> ASIdentifierManager::sharedManager() {
    static NeverDestroyed<std::shared_ptr<ASIdentifierManager>> manager(std::make_shared<ASIdentifierManager>());
    return *manager;
}

NSUUID ASIdentifierManager::advertisingIdentifier() const {
    auto profile = DeviceProfile::shared();
    if (!profile->advertisingTrackingEnabled()) return NSUUID(std::array<uint8_t, 16>{});
    // Text that does not parse as a UUID also ends as all zeros.
    auto parsed = NSUUID::initWithUUIDString(profile->advertisingIdentifier());
    return parsed ? *parsed : NSUUID(std::array<uint8_t, 16>{});
}

bool ASIdentifierManager::isAdvertisingTrackingEnabled() const {
    return DeviceProfile::shared()->advertisingTrackingEnabled();
}
