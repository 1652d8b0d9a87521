// ASSPaymentIdentity: what the payment SDK asks of the device identity and
// the security SDK, answered by KDDevice and ASSSecureSdk. The payment SDK
// reaches it only through its service seam; addStartupStep installs it there.
//
// kdid may hand out a failure text of KDDevice (24 "f", "e" or "d"), which
// isFailureText marks so that the payment SDK never keeps one.
//
// Thread safety: every method may be called from any thread; initToken only
// queues a task and tokenKeyId answers from memory, neither waits.
#pragma once

#include <string>

#include "payment/AMPayServices.h"
#include "platform/runtime/StartupSequence.h"

class ASSPaymentIdentity : public AMPayDeviceIdentity {
public:
    std::string kdid() override;
    bool isFailureText(const std::string& kdid) override;
    // Mode 0 from the payment SDK; "tid" and "userid" taken over; no callback.
    void initToken(int mode, const Value& parameters) override;
    // The vkeyid of the token result held now.
    std::string tokenKeyId() override;

    // A step that installs one as the payment SDK's device identity.
    static void addStartupStep(StartupSequence& sequence);
};
