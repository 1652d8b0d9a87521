/*
 * Serves the route and setting texts from one process-wide table that starts from compiled-in
 * texts and is overlaid with the deployment settings. Every public accessor that reaches the table
 * takes its mutex and then calls loadLocked, which returns at once unless nothing has been read
 * yet or the main bundle path has changed, so callers need no set-up call. The helpers validate
 * each setting before it is stored, and a rejected one becomes an empty text, an absent key or the
 * built-in sign key. The mutex is not recursive, so nothing called during a reading may come back
 * into ZQRouteTable.
 */
#include "channel/core/ZQRouteTable.h"

#include <mutex>

#include "channel/core/NSString+URLEncode.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PlistFile.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

// Position is the index that the header's constants name: "Index/adddllog" stands seventh and so
// is kAddLoginLog, 6. Inserting or removing a line shifts every later route, and a list shorter
// than kCount would leave null pointers that the Table constructor cannot turn into strings.
const char* const kInitial[ZQRouteTable::kCount] = {
    "8",
    "",
    "tavoBox://",
    "fanliURL",
    "",
    "",
    "Index/adddllog",
    "login/oneRegister",
    "Login/telregister",
    "Login/auto_login",
    "Sdkhome/forgetpassword",
    "Sdkhome/yzm",
    "login/dologin",
    "login/register",
    "login/idcheck",
    "Sdkmsg/getmsg",
    "User/setRole",
    "loginxiao/xiaohao",
    "Sdkhome/myxiaohao",
    "loginxiao/addxiaohao",
    "login/logout",
    "login/setTime",
    "sdkhomexiaov2/index",
    "Mynews/news",
    "Wxh5ptb/wxpay",
    "Ambrepay/ambrepay",
    "Wallet/pay",
    "Sdkhome/editxiaohao",
    "Sdkhome/bdtel",
    "Sdkhome/jiebang",
    "Userexpand/getptblog",
    "Userexpand/payptblog",
    "Sdkhome/getdjqlog",
    "Sdkhome/paydjqlog",
    "Sdkhome/getstarcoinlog",
    "Sdkhome/paystarcoinlog",
    "Sdkhome/bookinglist",
    "Sdkhome/mybookinglist",
    "Sdkdetailxiaov2/couponlists",
    "Sdkhomexiao/mycoupon",
    "Sdkdetailxiao/record",
    "Sdkdetailxiao/allRecord",
    "Sdkdetailxiaov2/getcoupon",
    "Sdkdetailxiaov2/getcouponall",
    "Sdkdetail/fuli",
    "Sdkdetail/gameActivity",
    "Sdkdetail1/card",
    "Card1/receive",
    "Server/lists2",
    "Sdkdetail/gonglue",
    "Sdkcomments/get",
    "Sdkcomments/listscomments",
    "Sdkcomments/commit",
    "Sdkcomments/good",
    "Mynews/listnews",
    "payxiao/getcoupons",
    "PayBillionv2/getPayWayios",
    "Ttbpay/getDJQ",
    "TtbpayBillion/djqpay",
    "TtbpayBillion/starcoinpay",
    "TtbpayBillion/ttbnew",
    "Ttbpay/getTTB",
    "Service/getkefu",
    "pay/payRecords",
    "H5pay/pay",
    "Wxh5Billion/h5pay",
    "Wxh5otherBillion/h5pay",
    "AmbrepayappBillion/apppay",
    "AmbrepayappotherBillion/apppay",
    "TtbpayBillionv2/wallet",
    "Pay/getUserSuccess",
    "Agreement/xieyi",
    "User/yinsi",
};

constexpr const char* kDefaultWebSignKey = "pkwd@!fne";

// All fields are read and written with the mutex held; the accessors hand out copies, never
// references.
struct Table {
    std::mutex mutex;
    std::array<std::string, ZQRouteTable::kCount> entries;
    std::optional<std::array<uint16_t, 64>> key;
    std::string webSignKey = kDefaultWebSignKey;
    std::string loadedFor;  // the main bundle the settings were read for
    bool loaded = false;
    // Cleared at each reading, so a bad codingKey is logged at most once per reading, however many
    // coded requests ask for it.
    bool keyMissingLogged = false;
    Table() {
        for (size_t i = 0; i < ZQRouteTable::kCount; ++i) entries[i] = kInitial[i];
    }
};

Table& table() {
    static NeverDestroyed<Table> t;  // immortal: read by threads still running at exit
    return *t;
}

// An http or https URL with a host; `needsSlash`: its text ends in "/".
bool isWebURL(const Value& text, bool needsSlash) {
    if (!text.isString() || text.str().empty()) return false;
    Value url = Value::url(text.str());
    if (!url) return false;
    std::string scheme = NSURL::scheme(url).value_or("");
    if ((scheme != "http" && scheme != "https") || NSURL::host(url).value_or("").empty()) return false;
    return !needsSlash || text.str().back() == '/';
}

// All or nothing: a wrong count or a single bad element yields nullopt, never a partly filled key.
std::optional<std::array<uint16_t, 64>> readKey(const Value& list) {
    if (!list.isArray() || list.count() != 64) return std::nullopt;
    std::array<uint16_t, 64> key{};
    for (size_t i = 0; i < 64; ++i) {
        Value n = list[i];
        // A plist true or false is refused rather than taken as 1 or 0.
        if (!n.isNumber() || n.kind() == Value::Kind::Bool) return std::nullopt;
        double d = n.doubleValue();
        // The range tests run first, since casting a double too large for int64_t is undefined.
        // The round trip then refuses fractions: 1.5 becomes 1, which differs, while 65535 passes.
        if (d < 0 || d > 65535 || d != static_cast<double>(static_cast<int64_t>(d))) return std::nullopt;
        key[i] = static_cast<uint16_t>(d);
    }
    return key;
}

// One line for a setting that is there but cannot be used.
void unusable(const char* key, const char* what) { LogWrite(std::string("ZQDeploy: ") + key + " is " + what); }

// Caller holds the lock.
void loadLocked(Table& t) {
    std::string bundle = NSBundle::mainBundle()->bundlePath();
    if (t.loaded && t.loadedFor == bundle) return;
    // Marked as loaded before the file is opened, so a missing or broken file is tried and logged
    // once, not at every access.
    t.loaded = true;
    t.loadedFor = bundle;
    t.keyMissingLogged = false;
    const std::string path = NSString_URLEncode::getBundlePath() + "/ZQDeploy.plist";
    std::string why;
    Value settings = PlistFile::readDictionary(path, why);
    if (!settings.isDictionary()) {
        LogWrite("ZQDeploy: " + path + " is taken as empty: " + (why.empty() ? "it is missing" : why));
        // With an empty dictionary the code below runs unchanged and resets each setting, so
        // nothing from an earlier bundle lingers.
        settings = Value::dictionary();
    }
    Value base = settings["apiBase"];
    t.entries[ZQRouteTable::kApiBase] = isWebURL(base, true) ? base.str().str() : "";
    // Logged even when the setting is absent, unlike the optional ones below, which are reported
    // only when present but unusable.
    if (!isWebURL(base, true)) LogWrite("ZQDeploy: apiBase is missing or not an http(s) URL ending in \"/\"");
    Value referer = NSString_URLEncode::textValue(settings["refererHost"]);
    t.entries[ZQRouteTable::kReferer] = referer ? referer.str().str() + "://" : "";
    if (!settings["refererHost"].isNil() && !referer) unusable("refererHost", "not text; no Referer is sent");
    Value box = settings["boxPage"];
    t.entries[ZQRouteTable::kBoxPage] = isWebURL(box, false) ? box.str().str() : "";
    if (!box.isNil() && !isWebURL(box, false)) unusable("boxPage", "not an http(s) URL; there is no box page");
    // No log line here; codingKey() reports a bad key when one is first asked for.
    t.key = readKey(settings["codingKey"]);
    // A key of digits is a plist integer: its digits are the key.
    Value sign = NSString_URLEncode::textValue(settings["webSignKey"]);
    t.webSignKey = sign && !sign.str().empty() ? sign.str().str() : kDefaultWebSignKey;
    if (!settings["webSignKey"].isNil() && !(sign && !sign.str().empty()))
        unusable("webSignKey", "not text or empty; the built-in key is used");
}

}  // namespace

std::string ZQRouteTable::entry(size_t index) {
    // The bound is checked before the table is touched, so a bad index triggers no reading.
    if (index >= kCount) return "";
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    loadLocked(t);
    return t.entries[index];
}

void ZQRouteTable::setEntry(size_t index, std::string text) {
    if (index >= kCount) return;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Loading comes first because a first reading after the write would overwrite entries 1, 4 and
    // 5. A later reading still replaces those three, whereas other entries keep what was set.
    loadLocked(t);
    t.entries[index] = std::move(text);
}

std::optional<std::array<uint16_t, 64>> ZQRouteTable::codingKey() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    loadLocked(t);
    if (!t.key && !t.keyMissingLogged) {
        t.keyMissingLogged = true;
        LogWrite("ZQDeploy: no valid codingKey (64 integers 0-65535); coded requests fail locally");
    }
    return t.key;
}

std::string ZQRouteTable::webSignKey() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    loadLocked(t);
    return t.webSignKey;
}

void ZQRouteTable::reloadDeployment() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Clearing the flag forces a reading even for the same bundle path. The lock is held
    // throughout, so other threads see either the old settings or the new ones, not a mixture.
    t.loaded = false;
    loadLocked(t);
}
