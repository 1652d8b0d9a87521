// ZQProgressHUDFlavour: the two copies of the channel's progress HUD. The
// channel screens use the "ZQ" classes; the "sd_QH" classes are a second copy
// kept in the kit (nothing calls it) with a few older behaviours. Both are
// the same templates (ZQProgressHUDT and its views) over one of these
// flavours, so a fix lands in both.
//
// The OS-version branches read the device profile's system version.
#pragma once

#include "platform/device/DeviceProfile.h"

struct ZQProgressHUDFlavour {
    // The copy the channel's screens use.
    struct Channel {
        static constexpr const char* kPrefix = "ZQ";
        static constexpr bool kSecondCopy = false;
    };
    // The second copy, "sd_QH..." by name.
    struct SecondCopy {
        static constexpr const char* kPrefix = "sd_QH";
        static constexpr bool kSecondCopy = true;
    };
    // The device's OS version as major.minor (15.0 by default).
    static double osVersion() { return DeviceProfile::shared()->systemVersionFloat(); }
};
