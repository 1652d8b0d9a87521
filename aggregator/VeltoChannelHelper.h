// VeltoChannelHelper: the channel adapter's login-screen flag and the
// real-name status of the channel's last login.
//
// hasShowLogin: a channel login screen was asked for and has not reported
// back; it keeps a second login from opening another screen. A success, a
// failure that says no card is up (-10: none opened; -9: a logout in the
// user centre) and every logout clear it; a refused attempt (any other code)
// leaves it set, as the card stays up for another try. The channel ends
// every opening in one of its blocks, so the flag never outlives the card.
// rzStatus: the real-name status text of the last login success; "0" after a
// logout; nil before the first login.
//
// One shared instance; main thread only.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"

class VeltoChannelHelper : public NSObject {
    RT_CLASS_DECLARED(VeltoChannelHelper, NSObject)
    RT_PROPERTY(bool, hasShowLogin, setHasShowLogin)
    RT_PROPERTY_COPY(rzStatus, setRzStatus, rt::objectTypeCode("NSString"))

public:
    static std::shared_ptr<VeltoChannelHelper> sharedInstance();
    static void resetSharedInstanceForTesting();
};
