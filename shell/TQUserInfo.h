// TQUserInfo: the shell's user record; only its user id is used, set after
// each successful login check and sent by the shell's API calls.
//
// The shared user is made once under a lock; its fields are used on the main thread.
#pragma once

#include "platform/foundation/NSCoder.h"
#include "platform/runtime/Object.h"

#define TQ_TEXT(name, setter) RT_PROPERTY_COPY(name, setter, rt::objectTypeCode("NSString"))

// The shell's user. Only userId is used; it is set after each login check.
// Stored (by save) as a keyed archive under "userinfo" in the user defaults.
class TQUserInfo : public NSObject, public NSCoding {
    RT_CLASS_DECLARED(TQUserInfo, NSObject)
    TQ_TEXT(userId, setUserId)
    TQ_TEXT(mobile, setMobile)
    TQ_TEXT(passWord, setPassWord)
    TQ_TEXT(token, setToken)
    TQ_TEXT(msgcode, setMsgcode)
    TQ_TEXT(username, setUsername)
    TQ_TEXT(hotVersion, setHotVersion)
    TQ_TEXT(isFrist, setIsFrist)

    // The process's user: the stored one when the defaults hold a readable one, else empty.
    static std::shared_ptr<TQUserInfo> sharedUser();
    // Tests only: forget the shared user (the next sharedUser reads the defaults again).
    static void resetSharedUserForTesting();
    void save();

    static bool supportsSecureCoding() { return true; }
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
};

#undef TQ_TEXT
