// VeltoChannelHelper: the channel adapter's login-screen flag and the
// real-name status of the channel's last login.
//
// hasShowLogin: a channel login screen was asked for and has not reported
// back; it keeps a second login from opening another screen. Every login
// report (success or failure, whatever its code) and every logout clears it,
// so a refused login (a forced update, say) never locks the login out.
// rzStatus: the real-name status text of the last login success; "0" after a
// logout; nil before the first login.
//
// One shared instance; main thread only.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"

class VeltoChannelHelper : public NSObject {
    RT_CLASS(VeltoChannelHelper, NSObject)
    RT_PROPERTY(bool, hasShowLogin, setHasShowLogin)
    RT_PROPERTY_COPY(rzStatus, setRzStatus, rt::objectTypeCode("NSString"))

public:
    static std::shared_ptr<VeltoChannelHelper> sharedInstance();
    static void resetSharedInstanceForTesting();
};
