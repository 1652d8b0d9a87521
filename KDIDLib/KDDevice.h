// KDDevice: the device identifier's public face. `kdid` returns one text
// that stays the same for this app on this device, across launches and,
// through the keychain, across reinstalls: 24 characters of standard
// Base64 (KDIDMain), reused from the shared slots when another value is
// known (KDIDFreeUDID). The first call of a process checks the value once
// and repairs anything that is not 24 characters of valid Base64 (the 40
// zeros of an opt-out, a 40-hexadecimal value of another format).
//
// Failures give fixed texts instead: 24 "f" (no value obtained), 24 "e" (an
// exception), 24 "d" (a stored value that did not unpack). They are never
// kept by this part; callers that store the identifier test isSentinel and
// store none of them.
//
// The security SDK finds this class by name and calls "kdid" on it.
//
// Thread safety: every operation may be called from any thread; concurrent
// first callers wait for the one check.
#pragma once

#include <memory>
#include <string>

#include "KDIDLib/AidRequester.h"
#include "platform/runtime/Object.h"

class KDDevice : public NSObject {
    RT_CLASS_DECLARED(KDDevice, NSObject)
public:
    static std::string kdid();
    // A failure text of kdid rather than an identifier.
    static bool isSentinel(const std::string& text);
    // The first component of the app's keychain access group (made through a
    // probe item), or nil.
    static Value bundleSeedID();
    // The server-issued id of an app name ("" on failure); see AidManager.
    static std::string aidToken(const std::string& appName, const std::string& token);
    static void aidAsyncTokenAidDelegate(const std::string& appName, const std::string& token,
                                         std::shared_ptr<AidDelegate> delegate);

    // A new process (tests): the once-per-process check runs again and the
    // values kept in memory are forgotten.
    static void forgetProcessState();
};
