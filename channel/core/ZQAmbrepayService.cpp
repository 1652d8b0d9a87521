/*
 * Keeps one service for the whole process behind a mutex and forwards its payment calls to
 * AmbrepaySDK, wrapping texts as Values. What install() puts in is what current() hands out until
 * the next install().
 */
#include "channel/core/ZQAmbrepayService.h"

#include <mutex>

#include "payment/AmbrepaySDK.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {
std::mutex& slotMutex() {
    static NeverDestroyed<std::mutex> m;  // reached from threads that may outlive static destruction
    return *m;
}
// Returns a reference, so slotMutex() must be held for as long as it is used.
std::shared_ptr<ZQAmbrepayService>& slot() {
    static NeverDestroyed<std::shared_ptr<ZQAmbrepayService>> service;
    return *service;
}
}  // namespace

std::shared_ptr<ZQAmbrepayService> ZQAmbrepayService::current() {
    std::lock_guard<std::mutex> lock(slotMutex());
    // Made on first use, and again after install(nullptr) has emptied the slot.
    if (!slot()) slot() = make<ZQAmbrepayService>();
    return slot();
}

void ZQAmbrepayService::install(std::shared_ptr<ZQAmbrepayService> service) {
    std::lock_guard<std::mutex> lock(slotMutex());
    // Callers that already fetched the old service keep it alive through their own pointer.
    slot() = std::move(service);
}

void ZQAmbrepayService::payOrderFromSchemeCallback(const std::string& orderString, const std::string& scheme,
                                                   Callback callback) {
    AmbrepaySDK::defaultService()->payOrderFromSchemeCallback(Value(orderString), Value(scheme), std::move(callback));
}

void ZQAmbrepayService::processOrderWithPaymentResultStandbyCallback(const Value& url, Callback callback) {
    AmbrepaySDK::defaultService()->processOrderWithPaymentResultStandbyCallback(url, std::move(callback));
}

void ZQAmbrepayService::closeCashierForOrder(const std::string& orderString) {
    AmbrepaySDK::defaultService()->closeCashierForOrder(Value(orderString));
}

RT_REGISTER(ZQAmbrepayService);
RT_CLASS_DEFINED(ZQAmbrepayService)
