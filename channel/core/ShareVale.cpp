/*
 * Backs one shared object whose values come from three kinds of storage: user defaults, the
 * keychain, and the bundle or device. Identifier getters fill a mutable member on first use and
 * answer from it afterwards, so a value given through a setter takes precedence over the looked-up
 * one. Numbers are turned into text on the way in, and again on reading where a store may hold
 * them. The password and account getters also write: they first move a plain default into the
 * keychain, then load from there.
 */
#include "channel/core/ShareVale.h"

#include <algorithm>

#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ZQKeyChain.h"
#include "platform/device/ASIdentifierManager.h"
#include "platform/device/UIDevice.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PlistFile.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

std::mutex& shareValeMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<ShareVale>& shareValeSlot() {
    static NeverDestroyed<std::shared_ptr<ShareVale>> instance;
    return *instance;
}

constexpr const char* kPasswordItem = "ZQ_pwd";
constexpr const char* kAccountsItem = "ZQ_accounts";

}  // namespace

std::shared_ptr<ShareVale> ShareVale::sharedInstance() {
    // The lock spans both the test and the creation; otherwise two first callers could each make
    // an instance.
    std::lock_guard<std::mutex> lock(shareValeMutex());
    auto& slot = shareValeSlot();
    if (!slot) slot = make<ShareVale>();
    return slot;
}

void ShareVale::distroyInstance() {
    std::lock_guard<std::mutex> lock(shareValeMutex());
    // This drops only the slot's reference: a caller still holding the pointer keeps the old
    // object with its cached values, while the next sharedInstance() makes a fresh one. Values in
    // the defaults and the keychain survive.
    shareValeSlot().reset();
}

Value ShareVale::getZQPlist() const {
    Value path = NSBundle::mainBundle()->pathForResourceOfType("ZQ", "plist");
    if (!path.isString()) return Value();
    Value plist = PlistFile::read(path.str());
    return plist.isDictionary() ? plist : Value();
}

Value ShareVale::plistValue(const char* key) const {
    Value plist = getZQPlist();
    return plist ? plist[key] : Value();
}

Value ShareVale::asText(const Value& v) { return v.isNumber() ? NSString_URLEncode::textValue(v) : v; }

void ShareVale::keepNumberAsText() {
    // Any of these setters rechecks all five members, which is harmless because converted text is
    // no longer a number. xiaohao_id is left out since it is declared as an NSNumber.
    for (Value* slot : {&userID_, &productName_, &productDesc_, &iosWapBoxUrl_, &xiaohao_nickName_})
        if (slot->isNumber()) *slot = asText(*slot);
}

Value ShareVale::stringDefault(const char* key) const {
    return NSString_URLEncode::textValue(NSUserDefaults::standardUserDefaults()->objectForKey(key));
}

int64_t ShareVale::integerDefault(const char* key) const {
    return NSUserDefaults::standardUserDefaults()->integerForKey(key);
}

void ShareVale::setDefault(const char* key, const Value& value) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObjectForKey(value.copy(), key);
    defaults->synchronize();
}

uint64_t ShareVale::loginStyle() const {
    // A style that was never stored reads as 0, distinct from both 1 and 2.
    return static_cast<uint64_t>(NSUserDefaults::standardUserDefaults()->integerForKey("ZQ_LoginStyle"));
}

void ShareVale::setLoginStyle(uint64_t style) { setDefault("ZQ_LoginStyle", Value::unsignedInteger(style)); }

bool ShareVale::isNotAutoLogin() const {
    // A missing key reads as false, so automatic login counts as allowed until this is set.
    return NSUserDefaults::standardUserDefaults()->boolForKey("ZQ_isNotAutoLogin");
}

Value ShareVale::appID() const {
    // A missing plist entry leaves the member empty, so the next call reads the plist again; only
    // a found value is cached.
    if (!appID_) appID_ = asText(plistValue("QUORIN_APPID")).copy();
    return appID_;
}

Value ShareVale::gameID() const {
    if (!gameID_) gameID_ = asText(plistValue("QUORIN_GAMEID")).copy();
    return gameID_;
}

Value ShareVale::appKey() const {
    if (!appKey_) appKey_ = asText(plistValue("QUORIN_APPKEY")).copy();
    return appKey_;
}

Value ShareVale::phoneType() const {
    if (!phoneType_) phoneType_ = Value("3");
    return phoneType_;
}

Value ShareVale::version() const {
    if (!version_) version_ = Value(UIDevice::currentDevice()->systemVersion());
    return version_;
}

Value ShareVale::chanelid() const {
    // Sources are tried in order: cached or set value, channel folder, Info.plist, then ZQ.plist.
    // The first hit is cached, so later changes to the sources go unnoticed by this instance.
    if (chanelid_) return chanelid_;
    auto main = NSBundle::mainBundle();
    std::string folder = main->bundlePath() + "/ZQAppInfo/Channel";
    auto files = NSFileManager::defaultManager();
    if (files->fileExistsAtPath(folder)) {
        // Sorted, so the choice does not depend on the file system's order.
        Value list = files->subpathsAtPath(folder);
        std::vector<std::string> names;
        for (const Value& v : list.items())
            if (v.isString()) names.push_back(v.str());
        // Names compare as text, not as numbers: of "9" and "10", "10" is chosen.
        std::sort(names.begin(), names.end());
        if (!names.empty() && !names.front().empty()) return chanelid_ = Value(names.front());
    }
    Value info = main->objectForInfoDictionaryKey("channel");
    if (info.isString() && !info.str().empty()) return chanelid_ = info;
    Value agent = NSString_URLEncode::textValue(plistValue("QUORIN_AGENT"));
    if (!agent) return Value();
    std::string text;
    // Drops spaces and newlines anywhere in the text, so " 12 34\n" becomes "1234"; other
    // characters, tabs included, stay.
    for (char c : agent.str())
        if (c != ' ' && c != '\n') text += c;
    return chanelid_ = Value(text);
}

Value ShareVale::idfaStr() const {
    if (idfaStr_) return idfaStr_;
    auto ads = ASIdentifierManager::sharedManager();
    std::string idfa = ads->advertisingIdentifier().UUIDString();
    // The tracking switch is consulted only while nothing is cached, so the identifier stays the
    // same for this instance if the user changes the setting later.
    idfaStr_ = ads->isAdvertisingTrackingEnabled() ? Value(idfa) : Value(NSString_URLEncode::createUUID());
    return idfaStr_;
}

Value ShareVale::passWord() const {
    auto defaults = NSUserDefaults::standardUserDefaults();
    Value plain = defaults->objectForKey(kPasswordItem);
    if (plain) {
        // An older build kept it in the defaults in the clear.
        if (Value text = NSString_URLEncode::textValue(plain)) ZQKeyChain::saveData(kPasswordItem, text);
        // Removal comes after the save, so an interruption between the two leaves the default in
        // place and the next read repeats the move.
        defaults->removeObjectForKey(kPasswordItem);
        defaults->synchronize();
    }
    return ZQKeyChain::loadString(kPasswordItem);
}

void ShareVale::setPassWord(Value v) {
    // A numeric password is kept as its digits, never taken for "no password".
    if (Value text = NSString_URLEncode::textValue(v)) ZQKeyChain::saveData(kPasswordItem, text);
    else ZQKeyChain::deleteKeyData(kPasswordItem);
    // A leftover default must go too, because passWord() would move it over the item just written:
    // with "old" in the defaults, setting "new" would read back as "old".
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (defaults->objectForKey(kPasswordItem)) {
        defaults->removeObjectForKey(kPasswordItem);
        defaults->synchronize();
    }
}

Value ShareVale::accounts() const {
    auto defaults = NSUserDefaults::standardUserDefaults();
    Value plain = defaults->objectForKey(kAccountsItem);
    if (plain) {
        // Only an array is moved; a default of another type is discarded.
        if (plain.isArray()) ZQKeyChain::saveData(kAccountsItem, plain);
        defaults->removeObjectForKey(kAccountsItem);
        defaults->synchronize();
    }
    Value list = ZQKeyChain::load(kAccountsItem);
    // The caller gets its own mutable list; changes to it are stored only when it is passed to
    // setAccounts(), which replaces the whole list.
    return list.isArray() ? list.mutableCopy() : Value::mutableArray();
}

void ShareVale::setAccounts(const Value& list) { ZQKeyChain::saveData(kAccountsItem, list.copy()); }

RT_REGISTER(ShareVale, RT_CLASS_OP("sharedInstance", &ShareVale::sharedInstance),
            RT_CLASS_OP("distroyInstance", &ShareVale::distroyInstance));
RT_CLASS_DEFINED(ShareVale)
