// KDIDFreeUDID: the shared-slot layer in front of the identifier. A value
// already known on the device is reused: from this app's local record (the
// user default "KDID"), else the most frequent value among up to 100 shared
// slots (named pasteboards "com.KDID.0" ... "com.KDID.99", an item
// "com.KDID" holding a keyed archive of a record); only when neither has one
// is KDIDMain asked. The app writes its record into a free slot.
//
// A slot's value is adopted only when it is the identifier of a genuine
// record (24 Base64 characters decoding to 18 bytes with 03 00 at bytes 8-9
// and a matching check hash), and only dictionaries, texts and dates are
// read from a slot's archive: slots are written by other apps. A failure
// text of KDIDMain is handed out but never cached nor stored.
//
// Errors: domain "com.KDID", code 0 (value retrieved) or 1 (opted out), the
// text under "description".
//
// Thread safety: every operation runs under this layer's lock, which comes
// before the identifier lock; any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/runtime/Object.h"
#include "platform/ui/UIPasteboard.h"

class KDIDFreeUDID : public NSObject {
    RT_CLASS_DECLARED(KDIDFreeUDID, NSObject)
public:
    static constexpr int kSlotCount = 100;
    static constexpr const char* kSlotPrefix = "com.KDID.";
    static constexpr const char* kItemType = "com.KDID";
    static constexpr const char* kErrorDomain = "com.KDID";

    static std::string value();
    // `error` (may be null) receives the outcome as an error value.
    static std::string valueWithError(Value* error);
    static void reset();
    static std::string appUid();
    static Value getDictFromPasteboard(const std::shared_ptr<UIPasteboard>& pasteboard);
    static void setDictForPasteboard(const Value& dictionary, const std::shared_ptr<UIPasteboard>& pasteboard);
    static void setOptOut(bool optOut);
    static Value getKDIDFromNSUserDefaults();
    static Value getKDIDFromUIPasteboard();
    static std::string generateFreshFreeUDID();

    // Whether a slot's value is the identifier of a genuine record.
    static bool isAdoptable(const Value& text);
    // The process's value (empty when none); forget it for a new process (tests).
    static std::string cachedValue();
    static void forgetCachedValue();
    static std::recursive_mutex& lock();

private:
    struct Scan {
        std::string availableSlot, appSlot;
        std::map<std::string, int> counts;
        std::map<std::string, int> firstSeen;  // slot number of a value's first sighting
        bool optedOut = false;
        Value optOutDate;
    };
    static Scan scanSlots(const std::string& appUid, bool optedOut, const Value& optOutDate);
};
