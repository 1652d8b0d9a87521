// ASIdentifierManager: the advertising identifier and whether the user allows
// tracking, from the DeviceProfile.
//
// The identifier is drawn once per device folder and kept; while tracking is
// not allowed the platform hands out the all-zero UUID instead, and so do we.
// Any thread.
#pragma once

#include <memory>

#include "platform/foundation/NSUUID.h"

class ASIdentifierManager {
public:
    static std::shared_ptr<ASIdentifierManager> sharedManager();

    // The device's identifier, or 00000000-0000-0000-0000-000000000000 while
    // tracking is not allowed.
    NSUUID advertisingIdentifier() const;
    bool isAdvertisingTrackingEnabled() const;
};
