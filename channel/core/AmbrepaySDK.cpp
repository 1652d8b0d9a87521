/*
 * Holds one process-wide service behind a mutex; callers get their own shared reference, which
 * stays valid after a replacement.
 */
#include "channel/core/AmbrepaySDK.h"

#include <mutex>

namespace {
std::mutex& slotMutex() {
    // Built on first use, so it is ready even for calls made during static initialisation.
    static std::mutex m;
    return m;
}
std::shared_ptr<AmbrepaySDK>& slot() {
    static std::shared_ptr<AmbrepaySDK> service;
    return service;
}
}  // namespace

std::shared_ptr<AmbrepaySDK> AmbrepaySDK::defaultService() {
    std::lock_guard<std::mutex> lock(slotMutex());
    return slot();
}

void AmbrepaySDK::installDefaultService(std::shared_ptr<AmbrepaySDK> service) {
    std::lock_guard<std::mutex> lock(slotMutex());
    slot() = std::move(service);
}
