/*
 * Keeps one replaceable implementation per service type behind a single mutex and hands out shared
 * pointers to it. Defaults are created on first use or when null is installed.
 */
#include "payment/AMPayServices.h"
#include "platform/runtime/NeverDestroyed.h"

#include <mutex>

namespace AMPayServices {

namespace {
// Never destroyed: work still running on other threads at exit may ask.
std::mutex& gMutex = *new std::mutex;

// Each T has its own static pointer. The returned reference is unguarded, so callers must hold
// gMutex.
template <class T>
std::shared_ptr<T>& slot() {
    static NeverDestroyed<std::shared_ptr<T>> installed;
    return *installed;
}

template <class T>
std::shared_ptr<T> get() {
    std::lock_guard lock(gMutex);
    auto& s = slot<T>();
    if (!s) s = std::make_shared<T>();
    return s;
}

template <class T>
void put(std::shared_ptr<T> value) {
    std::lock_guard lock(gMutex);
    slot<T>() = value ? std::move(value) : std::make_shared<T>();
}
}  // namespace

std::shared_ptr<AMPayDeviceIdentity> deviceIdentity() { return get<AMPayDeviceIdentity>(); }
void setDeviceIdentity(std::shared_ptr<AMPayDeviceIdentity> identity) { put(std::move(identity)); }
std::shared_ptr<AMPayURLOpener> urlOpener() { return get<AMPayURLOpener>(); }
void setURLOpener(std::shared_ptr<AMPayURLOpener> opener) { put(std::move(opener)); }
std::shared_ptr<AMPayCashierPresenter> cashierPresenter() { return get<AMPayCashierPresenter>(); }
void setCashierPresenter(std::shared_ptr<AMPayCashierPresenter> presenter) { put(std::move(presenter)); }

bool openURL(const std::string& url) {
    // One copy serves both calls, so a replacement installed in between cannot split them, and the
    // opener runs outside the lock.
    auto opener = urlOpener();
    return opener->canOpenURL(url) && opener->openURL(url);
}

}  // namespace AMPayServices
