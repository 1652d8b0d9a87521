/*
 * Finds or makes the packed identifier record and turns it into text. value() checks the
 * process-wide text, then three stores in turn, and takes the first packed value the helper can
 * unpack; failing all, it generates a record, proves that it unpacks and saves it through the
 * configuration. preInit has to run before the configuration, pasteboard or helper is used, so the
 * methods that need them call it themselves, except readLegacy, whose callers do.
 */
#include "KDIDLib/KDIDMain.h"

#include <cstdlib>

#include "KDIDLib/KDIDBaseUtils.h"
#include "KDIDLib/KDIDIntUtils.h"
#include "KDIDLib/KDIDSettings.h"
#include "KDIDLib/KDIDStringUtils.h"
#include "KDIDLib/KDIDTypeConvert.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(KDIDMain)
RT_CLASS_DEFINED(KDIDMain)

namespace {

constexpr const char* kConfigIdentifier = "Zandu";
constexpr const char* kConfigKey = "c";
constexpr const char* kLegacyDefaultsKey = "PK_455469921";
constexpr const char* kLegacyPasteboard = "D_518825059";
constexpr const char* kLegacyPasteboardType = "K_1427156438";

// Has a mutex of its own, apart from optLock, so cachedValue does not wait for a lookup in
// progress.
struct Cache {
    std::mutex mutex;
    std::string value;
};

Cache& cache() {
    static NeverDestroyed<Cache> c;  // read from any thread until the process ends
    return *c;
}

void setCache(const std::string& value) {
    std::lock_guard lock(cache().mutex);
    cache().value = value;
}

void append(Bytes& out, const Value& data) { out.insert(out.end(), data.bytes().begin(), data.bytes().end()); }

}  // namespace

bool KDIDMain::isSentinel(const std::string& text) {
    return text == kNoValue || text == kException || text == kUnpackFailed || text == kLegacyUnpackFailed ||
           text == kOptedOut;
}

std::recursive_mutex& KDIDMain::optLock() {
    static NeverDestroyed<std::recursive_mutex> lock;  // "S_KDID_OPT_LOCK"
    return *lock;
}

std::string KDIDMain::cachedValue() {
    std::lock_guard lock(cache().mutex);
    return cache().value;
}

void KDIDMain::forgetCachedValue() { setCache(""); }

void KDIDMain::preInit() {
    // The pasteboard stands for all three members: once it is set, nothing is rebuilt. If it could
    // not be made, the next call builds the configuration and helper again.
    if (pasteboard_) return;
    config_ = KDIDPersistentConf::initWithIdentifier(kConfigIdentifier);
    pasteboard_ = UIPasteboard::pasteboardWithNameCreate(kLegacyPasteboard, true);
    if (pasteboard_) pasteboard_->setPersistent(true);
    helper_ = make<KDIDHelper>();
}

void KDIDMain::testInit() {
    if (!config_) config_ = KDIDPersistentConf::initWithIdentifier(kConfigIdentifier);
    if (!pasteboard_) {
        pasteboard_ = UIPasteboard::pasteboardWithNameCreate(kLegacyPasteboard, true);
        if (pasteboard_) pasteboard_->setPersistent(true);
    }
    if (!helper_) helper_ = make<KDIDHelper>();
}

Value KDIDMain::value() {
    std::lock_guard lock(optLock());
    // Checked with the lock already held, so of two threads arriving together the second finds the
    // first one's text instead of making another record.
    if (std::string cached = cachedValue(); !cached.empty()) return Value(cached);
    preInit();

    Value packed, record;
    bool writeBack = false;
    if (Value v = NSUserDefaults::standardUserDefaults()->objectForKey(kLegacyDefaultsKey); v.isData()) {
        // A value that does not unpack leaves the record nil, which sends the search on to the
        // next store. The packed form is kept only together with a record that unpacked.
        if (!(record = helper_->dePack(v)).isNil()) packed = v;
    }
    if (record.isNil()) {
        if (Value v = config_->objectForKey(kConfigKey); v.isData() && !(record = helper_->dePack(v)).isNil())
            packed = v;
    }
    if (record.isNil() && pasteboard_) {
        if (Value v = pasteboard_->dataForPasteboardType(kLegacyPasteboardType);
            v.isData() && !(record = helper_->dePack(v)).isNil()) {
            packed = v;
            writeBack = true;
        }
    }
    if (record.isNil()) {
        Value fresh = generateKdidAndSave();
        // Nothing is cached on failure, so the next call tries again.
        if (fresh.isNil()) return Value();
        std::string text = KDIDTypeConvert::NSData2Base64(fresh).str();
        setCache(text);
        return Value(text);
    }
    if (writeBack) {
        config_->setObjectForKey(packed, kConfigKey);
        config_->commit();
    }
    Value again = helper_->dePack(packed);
    if (again.isNil()) return Value(kUnpackFailed);
    std::string text = KDIDTypeConvert::NSData2Base64(again).str();
    setCache(text);
    return Value(text);
}

// Order matters, as the last hash covers the 14 bytes before it: 4 + 4 + 1 + 1 + 4, then 4 more
// for the hash make 18. A time of 1700000000 is written as 65 53 F1 00. KDIDFreeUDID::isAdoptable
// checks this same layout.
Value KDIDMain::generateKdid() {
    Bytes record;
    append(record, KDIDIntUtils::bytes(static_cast<int32_t>(static_cast<uint32_t>(NSDate::now()))));
    // The remainder runs from 0 to 4294967294: a draw of 4294967295 becomes 0, so these bytes are
    // never FF FF FF FF.
    append(record, KDIDIntUtils::bytes(static_cast<int32_t>(arc4random() % 4294967295u)));
    record.push_back(0x03);
    record.push_back(0x00);
    append(record, KDIDIntUtils::bytes(KDIDStringUtils::hashCode(Value(uniqueGlobalDeviceIdentifier()))));
    const std::string check =
        KDIDBaseUtils::hmacBase64ValueKey(Value::data(record.data(), 14), KDIDSettings::HMACKey());
    append(record, KDIDIntUtils::bytes(KDIDStringUtils::hashCode(Value(check))));
    return Value::data(std::move(record));
}

std::string KDIDMain::uniqueGlobalDeviceIdentifier() {
    std::string text = NSUUID::UUID().UUIDString();
    // A UUID text has 32 hex digits and 4 hyphens; any other length falls back to random numbers.
    return text.size() == 36 ? text : KDIDBaseUtils::uniqueID();
}

Value KDIDMain::generateKdidAndSave() {
    preInit();
    Value record = generateKdid();
    Value packed = helper_->pack(record);
    // The packed form is unpacked once as a trial before saving, so a record that could not be
    // read back is not stored.
    if (!isKdidValid(packed)) return Value();
    saveKdid(packed);
    return record;
}

bool KDIDMain::isKdidValid(const Value& packed) {
    preInit();
    return packed.isData() && !helper_->dePack(packed).isNil();
}

void KDIDMain::saveKdid(const Value& packed) {
    preInit();
    config_->setObjectForKey(packed, kConfigKey);
    config_->commit();
}

void KDIDMain::removeKdid() {
    preInit();
    config_->removeObjectForKey(kConfigKey);
    config_->commit();
    // Without this, value() would go on answering the removed identifier from memory.
    setCache("");
}

// Keeps two outcomes apart: nil when no data is stored, the failure text when data is there but
// does not unpack.
Value KDIDMain::readLegacy(const Value& packed) {
    if (!packed.isData()) return Value();
    Value record = helper_->dePack(packed);
    if (record.isNil()) return Value(kLegacyUnpackFailed);
    return KDIDTypeConvert::NSData2Base64(record);
}

Value KDIDMain::getKDIDFromOldNSUserDefaults() {
    preInit();
    return readLegacy(NSUserDefaults::standardUserDefaults()->objectForKey(kLegacyDefaultsKey));
}

Value KDIDMain::getKDIDFromOldUIPasteboard() {
    preInit();
    return pasteboard_ ? readLegacy(pasteboard_->dataForPasteboardType(kLegacyPasteboardType)) : Value();
}

Value KDIDMain::getKDIDFromOldKeyChain() {
    preInit();
    return readLegacy(config_->objectForKey(kConfigKey));
}

std::string KDIDMain::NSData2Str(const Value& packed) {
    preInit();
    Value record = helper_->dePack(packed);
    return record.isNil() ? kUnpackFailed : KDIDTypeConvert::NSData2Base64(record).str().str();
}
