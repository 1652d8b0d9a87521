/*
 * Settles the identifier for the process: the cached text comes first, then the local record, then
 * a vote among the shared slots, then KDIDMain, and the first usable answer ends the search. A new
 * record made from a later answer is kept in the user defaults and, when a slot may be claimed, on
 * a pasteboard. The cached text is touched only under a recursive lock, since setOptOut calls
 * value() while holding it; reset and setOptOut clear that text.
 */
#include "KDIDLib/KDIDFreeUDID.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "KDIDLib/KDIDBaseUtils.h"
#include "KDIDLib/KDIDMain.h"
#include "KDIDLib/KDIDSettings.h"
#include "KDIDLib/KDIDStringUtils.h"
#include "KDIDLib/TKBase64.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/security/CommonDigest.h"

RT_REGISTER(KDIDFreeUDID)
RT_CLASS_DEFINED(KDIDFreeUDID)

namespace {

// The same text serves twice: here it names the whole record in the user defaults, below it names
// the identifier inside a record.
constexpr const char* kRecordKey = "KDID";
constexpr const char* kValueKey = "KDID";
constexpr const char* kAppUIDKey = "KDID_appUID";
constexpr const char* kCreatedKey = "KDID_createdTS";
constexpr const char* kSlotKey = "KDID_slot";
constexpr const char* kOptOutKey = "KDID_optOutTS";

std::string& cached() {
    static NeverDestroyed<std::string> value;  // guarded by KDIDFreeUDID::lock()
    return *value;
}

std::string slotName(int n) { return KDIDFreeUDID::kSlotPrefix + std::to_string(n); }

Value errorValue(int64_t code, const std::string& text) {
    return Value::error(KDIDFreeUDID::kErrorDomain, code, D({{"description", text}}));
}

std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }

// A stored text: a non-empty string, else nil.
Value textOf(const Value& v) { return v.isString() && !v.str().empty() ? v : Value(); }

}  // namespace

std::recursive_mutex& KDIDFreeUDID::lock() {
    static NeverDestroyed<std::recursive_mutex> lock;
    return *lock;
}

std::string KDIDFreeUDID::cachedValue() {
    std::lock_guard guard(lock());
    return cached();
}

void KDIDFreeUDID::forgetCachedValue() {
    std::lock_guard guard(lock());
    cached().clear();
}

std::string KDIDFreeUDID::value() { return valueWithError(nullptr); }

std::string KDIDFreeUDID::appUid() {
    Value stored = defaults()->stringForKey(kAppUIDKey);
    return stored.isString() && !stored.str().empty() ? stored.str().str() : NSUUID::UUID().UUIDString();
}

// Eighteen bytes make exactly 18 / 3 * 4 = 24 Base64 characters without padding, so another length
// is turned away before decoding. The hash is then rebuilt over bytes 0-13 the way
// KDIDMain::generateKdid builds it; a change of layout or key has to be made in both, or newly
// made identifiers are no longer adopted.
bool KDIDFreeUDID::isAdoptable(const Value& text) {
    if (!text.isString() || text.str().size() != 24) return false;
    Value record = KDIDTKBase64::decodeString(text);
    if (!record.isData() || record.bytes().size() != 18) return false;
    const Bytes& b = record.bytes();
    if (b[8] != 0x03 || b[9] != 0x00) return false;
    const std::string check = KDIDBaseUtils::hmacBase64ValueKey(Value::data(b.data(), 14), KDIDSettings::HMACKey());
    const auto hash = static_cast<uint32_t>(KDIDStringUtils::hashCode(Value(check)));
    // The upper bytes are widened to unsigned before the shift, since 0x80 << 24 does not fit a
    // signed int. Bytes 12 34 56 78 give 0x12345678.
    const uint32_t stored = (uint32_t{b[14]} << 24) | (uint32_t{b[15]} << 16) | (uint32_t{b[16]} << 8) | b[17];
    return hash == stored;
}

// Each path answers a mutable dictionary, empty when the board, its item or a readable archive is
// lacking, so callers can look keys up without checking first.
Value KDIDFreeUDID::getDictFromPasteboard(const std::shared_ptr<UIPasteboard>& pasteboard) {
    if (!pasteboard) return Value::mutableDictionary();
    Value data = pasteboard->dataForPasteboardType(kItemType);
    if (!data.isData()) return Value::mutableDictionary();
    // Another app may have written the slot: only plain value classes are made.
    Value root = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({}, data);
    return root.isDictionary() ? root.mutableCopy() : Value::mutableDictionary();
}

void KDIDFreeUDID::setDictForPasteboard(const Value& dictionary, const std::shared_ptr<UIPasteboard>& pasteboard) {
    if (!pasteboard) return;
    Value archive = NSKeyedArchiver::archivedDataWithRootObject(dictionary);
    if (archive.isData()) pasteboard->setDataForPasteboardType(archive, kItemType);
}

// One pass in rising slot order gathers what valueWithError decides on. Boards are opened without
// creating them, so a scan leaves the slots as they were.
KDIDFreeUDID::Scan KDIDFreeUDID::scanSlots(const std::string& appUid, bool optedOut, const Value& optOutDate) {
    Scan scan;
    scan.optedOut = optedOut;
    scan.optOutDate = optOutDate;
    for (int n = 0; n < kSlotCount; ++n) {
        const std::string name = slotName(n);
        auto board = UIPasteboard::pasteboardWithNameCreate(name, false);
        Value dict = board ? getDictFromPasteboard(board) : Value();
        Value slotValue = dict[kValueKey];
        // A slot is free when its board does not exist or has no value. A value that fails
        // isAdoptable still occupies its slot and is not overwritten.
        if (scan.availableSlot.empty() && (!board || slotValue.isNil())) scan.availableSlot = name;
        if (!board) continue;
        if (isAdoptable(slotValue)) {
            const std::string v = slotValue.str();
            if (!scan.counts.count(v)) scan.firstSeen[v] = n;
            ++scan.counts[v];
        }
        if (Value uid = dict[kAppUIDKey]; uid.isString() && uid.str() == appUid) {
            scan.appSlot = name;
            // The flag can only fall from true to false: one own slot without a date lifts it, and
            // later slots no longer count. Own slots 3 (dated) and 7 (undated) give false.
            if (scan.optedOut) {
                Value date = dict[kOptOutKey];
                scan.optedOut = date.isDate();
                if (scan.optedOut) scan.optOutDate = date;
            }
        }
    }
    return scan;
}

std::string KDIDFreeUDID::valueWithError(Value* error) {
    std::lock_guard guard(lock());
    if (!cached().empty()) {
        if (error) *error = errorValue(0, "FreeUDID in cache from first call");
        return cached();
    }
    Value record, storedValue, optOutDate;
    if (Value stored = defaults()->objectForKey(kRecordKey); stored.isDictionary()) {
        record = stored.mutableCopy();
        storedValue = textOf(record[kValueKey]);
        optOutDate = record[kOptOutKey].isDate() ? record[kOptOutKey] : Value();
        if (!storedValue.isNil() && !KDIDMain::isSentinel(storedValue.str())) {
            cached() = storedValue.str();
            return cached();
        }
    }
    // A failure text an older build kept is no value: it is replaced below.
    const bool replaceStoredSentinel = !storedValue.isNil();
    // Read once and shared by the scan and the record, because without a stored default appUid
    // answers a new UUID on each call.
    const std::string uid = appUid();
    Scan scan = scanSlots(uid, !optOutDate.isNil(), optOutDate);

    // The most frequent value; among equals, the one seen in the lowest slot.
    std::string chosen;
    // With value A in slots 2 and 9 and value B in slots 0 and 5, both count 2 and B wins, as 0 is
    // below 2. The empty check must stay first: counts[chosen] with an empty text would insert a
    // key into the map being walked.
    for (auto& [v, count] : scan.counts)
        if (chosen.empty() || count > scan.counts[chosen] ||
            (count == scan.counts[chosen] && scan.firstSeen[v] < scan.firstSeen[chosen]))
            chosen = v;
    if (chosen.empty()) {
        Value made = make<KDIDMain>()->value();
        chosen = made.isString() ? made.str().str() : "";
    }
    if (chosen.empty() || KDIDMain::isSentinel(chosen)) return chosen;  // handed out, never kept

    bool save = false;
    if (record.isNil()) {
        record = Value::mutableDictionary();
        record.set(kValueKey, chosen);
        record.set(kAppUIDKey, uid);
        record.set(kCreatedKey, Value::date(NSDate::now()));
        save = true;
    } else if (replaceStoredSentinel) {
        record.set(kValueKey, chosen);
        save = true;
    }
    // Written when the app has no slot yet, or when its own slot is the free one because the value
    // is gone from it. If the app holds com.KDID.4 with a value and com.KDID.2 is free, nothing is
    // written, so the app does not spread over several slots.
    if (!scan.availableSlot.empty() && (scan.appSlot.empty() || scan.availableSlot == scan.appSlot)) {
        auto board = UIPasteboard::pasteboardWithNameCreate(scan.availableSlot, true);
        board->setPersistent(true);
        record.set(kSlotKey, scan.availableSlot);
        save = true;
        setDictForPasteboard(record, board);
    }
    if (save) defaults()->setObjectForKey(record, kRecordKey);

    if (!scan.optedOut) {
        if (error) *error = errorValue(0, "FreeUDID succesfully retrieved");
        cached() = chosen;
        return chosen;
    }
    cached() = NSStringWithFormat("%040x", 0);
    if (error)
        *error = errorValue(1, NSStringWithFormat("Application with unique id %@ is opted-out from FreeUDID as of %@",
                                                  uid, scan.optOutDate));
    return cached();
}

// Slots are removed whichever app wrote them. KDIDMain has to drop its record and its process-wide
// text as well, or the next value() would get the old identifier back from it.
void KDIDFreeUDID::reset() {
    std::lock_guard guard(lock());
    cached().clear();
    defaults()->removeObjectForKey(kAppUIDKey);
    defaults()->removeObjectForKey(kRecordKey);
    for (int n = 0; n < kSlotCount; ++n)
        if (UIPasteboard::pasteboardWithNameCreate(slotName(n), false))
            UIPasteboard::removePasteboardWithName(slotName(n));
    auto main = make<KDIDMain>();
    main->preInit();
    main->removeKdid();
}

void KDIDFreeUDID::setOptOut(bool optOut) {
    std::lock_guard guard(lock());
    // Called for its side effect: a first lookup usually stores the record that the date is then
    // added to. If none was stored, an empty one is started below.
    value();
    Value stored = defaults()->objectForKey(kRecordKey);
    Value record = stored.isDictionary() ? stored.mutableCopy() : Value::mutableDictionary();
    if (optOut) record.set(kOptOutKey, Value::date(NSDate::now()));
    else record.removeKey(kOptOutKey);
    defaults()->setObjectForKey(record, kRecordKey);
    cached().clear();
}

Value KDIDFreeUDID::getKDIDFromNSUserDefaults() {
    Value stored = defaults()->objectForKey(kRecordKey);
    return stored.isDictionary() ? textOf(stored[kValueKey]) : Value();
}

// Holds the same vote as valueWithError but neither caches nor stores the winner; the two loops
// have to change together.
Value KDIDFreeUDID::getKDIDFromUIPasteboard() {
    std::lock_guard guard(lock());
    Scan scan = scanSlots(appUid(), false, Value());
    std::string chosen;
    for (auto& [v, count] : scan.counts)
        if (chosen.empty() || count > scan.counts[chosen] ||
            (count == scan.counts[chosen] && scan.firstSeen[v] < scan.firstSeen[chosen]))
            chosen = v;
    return chosen.empty() ? Value() : Value(chosen);
}

std::string KDIDFreeUDID::generateFreshFreeUDID() {
    const std::string uuid = NSUUID::UUID().UUIDString();
    std::string out = Crypto::toHex(Crypto::md5(Crypto::bytesOf(uuid)));
    // Room for eight hex digits and the closing zero. The MD5 gives 32 digits and %08x pads the
    // random number (0x1f becomes 0000001f), so the result has 40 characters.
    char tail[9];
    std::snprintf(tail, sizeof tail, "%08x", arc4random());
    return out + tail;
}
