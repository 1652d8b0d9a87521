/*
 * Answers the payment SDK's identity questions by passing them on to KDDevice and ASSSecureSdk,
 * and holds no state of its own.
 */
#include "AMSecSecuritySDK/Sources/ASSPaymentIdentity.h"

#include <memory>

#include "AMSecSecuritySDK/Sources/ASSSecurityManager.h"
#include "KDIDLib/KDDevice.h"

std::string ASSPaymentIdentity::kdid() { return KDDevice::kdid(); }

bool ASSPaymentIdentity::isFailureText(const std::string& kdid) { return KDDevice::isSentinel(kdid); }

void ASSPaymentIdentity::initToken(int mode, const Value& parameters) {
    // Without a callback the task still runs and refreshes the token result that tokenKeyId reads.
    ASSSecureSdk::initTokenParametersCallback(mode, parameters, nullptr);
}

std::string ASSPaymentIdentity::tokenKeyId() {
    auto result = ASSSecureSdk::getTokenResult();
    if (!result) return "";
    const Value id = result->vkeyid();
    // A key id that is not a text reads as an empty string, the same as no result.
    return id.isString() ? id.str() : "";
}

void ASSPaymentIdentity::addStartupStep(StartupSequence& sequence) {
    sequence.addStep("ASSPaymentIdentity",
                     [] { AMPayServices::setDeviceIdentity(std::make_shared<ASSPaymentIdentity>()); });
}
