/*
 * Keeps the installed screens in one mutex-guarded slot; callers get a shared_ptr copy, which
 * stays valid after a later install replaces them.
 */
#include "channel/core/ZQScreens.h"

#include <mutex>

#include "platform/runtime/NeverDestroyed.h"

namespace {
std::mutex& screensMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<ZQScreens>& screensSlot() {
    static NeverDestroyed<std::shared_ptr<ZQScreens>> screens;
    return *screens;
}
}  // namespace

std::shared_ptr<ZQScreens> ZQScreens::installed() {
    std::lock_guard<std::mutex> lock(screensMutex());
    return screensSlot();
}

void ZQScreens::install(std::shared_ptr<ZQScreens> screens) {
    std::lock_guard<std::mutex> lock(screensMutex());
    // If this drops the last reference, the old screens are destroyed under the lock, so their
    // destructor must not call installed().
    screensSlot() = std::move(screens);
}
