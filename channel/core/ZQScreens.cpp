#include "channel/core/ZQScreens.h"

#include <mutex>

#include "platform/runtime/NeverDestroyed.h"

namespace {
std::mutex& slotMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<ZQScreens>& slot() {
    static NeverDestroyed<std::shared_ptr<ZQScreens>> screens;
    return *screens;
}
}  // namespace

std::shared_ptr<ZQScreens> ZQScreens::installed() {
    std::lock_guard<std::mutex> lock(slotMutex());
    return slot();
}

void ZQScreens::install(std::shared_ptr<ZQScreens> screens) {
    std::lock_guard<std::mutex> lock(slotMutex());
    slot() = std::move(screens);
}
