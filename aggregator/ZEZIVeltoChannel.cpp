/*
 * Adapts the aggregator's channel operations to the installed channel SDK entry and turns the
 * entry's callbacks into notification records. Login results pass through the cooperater's
 * loginStateChange, which stores the identity and then posts; init and recharge records are posted
 * directly. The working state sits in two shared instances, the cooperater and the helper, and the
 * adapter declares no fields of its own. A login raises the helper's screen flag, which a callback
 * or a logout lowers again, and a purchase records its order, product and role before the pay
 * screen is requested.
 */
#include "aggregator/ZEZIVeltoChannel.h"

#include <exception>
#include <mutex>

#include "aggregator/NSData+Extend.h"
#include "aggregator/QuorinSDKEntry.h"
#include "aggregator/VeltoChannelHelper.h"
#include "aggregator/VeltoSDKConfigFile.h"
#include "aggregator/VeltoSDKText.h"
#include "aggregator/ZEZIVeltoChannelCooperater.h"
#include "aggregator/ZEZIVeltoChannelNotifyInfo.h"
#include "platform/foundation/Format.h"
#include "platform/runtime/SharedInstanceSlot.h"

namespace {

// Fetched on every call instead of being kept, so after a testing reset the next use gets the new
// instance.
std::shared_ptr<ZEZIVeltoChannelCooperater> state() { return ZEZIVeltoChannelCooperater::defaultCooperater(); }
std::shared_ptr<VeltoChannelHelper> helper() { return VeltoChannelHelper::sharedInstance(); }

// Log texts for a role upload: 1 submitted, 0 service connection failed, 2 information incomplete.
// Any other code gives nullptr, and the caller logs the bare number.
const char* roleResultText(int64_t code) {
    switch (code) {
        case 1: return "提交成功";
        case 0: return "服务连接失败";
        case 2: return "信息不全";
        default: return nullptr;
    }
}

// The purchase callbacks pass state 1 for success and 3 for failure. Inside this function the
// parameter hides the file's state() accessor.
void postRecharge(const Value& orderId, const std::shared_ptr<ZEZIVeltoProductInfo>& product, int64_t state) {
    auto info = ZEZIVeltoChannelRechargeNotiInfo::info();
    info->setVeltoSDKOrderID(orderId);
    info->setCpOrderID(product ? product->productOrderID() : Value());
    info->setState(state);
    info->post();
}

}  // namespace

// Called for its side effect: the shared cooperater, with its empty user and pay dictionaries,
// exists before any operation runs.
ZEZIVeltoChannel::ZEZIVeltoChannel() { ZEZIVeltoChannelCooperater::defaultCooperater(); }

std::shared_ptr<ZEZIVeltoChannel> ZEZIVeltoChannel::defaultChannel(rt::ReceivingClass cls) {
    // The constructor runs while this lock is held and takes the cooperater's slot lock in turn.
    // The order is therefore channel first, cooperater second; code taking them the other way
    // round could deadlock.
    std::lock_guard lock(SharedInstanceSlot<ZEZIVeltoChannel>::mutex());
    if (!SharedInstanceSlot<ZEZIVeltoChannel>::instance())
        SharedInstanceSlot<ZEZIVeltoChannel>::instance() = rt::makeInstance<ZEZIVeltoChannel>(cls);
    return SharedInstanceSlot<ZEZIVeltoChannel>::instance();
}

void ZEZIVeltoChannel::resetSharedInstanceForTesting() {
    std::lock_guard lock(SharedInstanceSlot<ZEZIVeltoChannel>::mutex());
    SharedInstanceSlot<ZEZIVeltoChannel>::instance().reset();
}

Value ZEZIVeltoChannel::initWithDictionaryApplicationDidFinishLaunchingWithOptions(const Value& configuration,
                                                                                   const Value&, const Value&) {
    // Stored before the channel starts and the init record goes out, so code run by either already
    // finds it through channelCode().
    state()->setChannelCfgDic(configuration);
    // Read as the channel always has; the orientations come from the channel's own answer.
    (void)configuration["bundleID"];
    (void)ZEZIVeltoChannelCooperater::intValueToInterfaceOrientationMask(configuration);
    QuorinSDKEntry::installed()->didFinishLaunching();
    ZEZIVeltochannelInitNotifyInfo::info()->post();
    return Value();
}

int64_t ZEZIVeltoChannel::login() {
    if (helper()->hasShowLogin()) {
        NSLog("VTLog:a login screen is already up; this login request is ignored");
        return 0;
    }
    // Raised before the entry is called: if a callback ran during that call, raising the flag
    // afterwards would leave it stuck and later logins would be ignored.
    helper()->setHasShowLogin(true);
    QuorinSDKEntry::installed()->loadLoginViewResultSuccessFailed(
        [](const Value&, const Value& userName, const Value& sign, const Value& rzStatus) {
            // The flag and rzStatus are settled before loginStateChange posts, so an observer can
            // read realNameInfo() or start another login from inside the notification.
            helper()->setHasShowLogin(false);
            helper()->setRzStatus(rzStatus);
            auto info = ZEZIVeltoChanneLoginNotifyInfo::info();
            // The user name serves as both uid and nick until updateUserId or updateUserNick
            // replaces them; the sign becomes the session id.
            info->setUid(userName);
            info->setUserNick(userName);
            info->setSessionId(sign);
            info->setState(1);
            state()->loginStateChange(info);
        },
        [](int64_t code, const Value&) {
            // A refused login leaves the card up (the player tries again); only a
            // logout (-9) or no card at all (-10: an update pending, or the card
            // could not open) ends the screen's turn, and only the logout is
            // reported.
            if (code == -9 || code == -10) helper()->setHasShowLogin(false);
            // With -10 the flag is already down, so login() works again, and nothing is posted.
            // With -9 the code goes on to post a state 2 record.
            if (code != -9) return;
            helper()->setRzStatus("0");
            state()->setIsLogin(false);
            auto info = ZEZIVeltoChanneLoginNotifyInfo::info();
            info->setState(2);
            state()->loginStateChange(info);
        });
    return 0;
}

int64_t ZEZIVeltoChannel::logout() {
    QuorinSDKEntry::installed()->LoginOut();
    helper()->setHasShowLogin(false);
    helper()->setRzStatus("0");
    state()->setIsLogin(false);
    // Comes last so that observers of the record already find the login flag cleared and rzStatus
    // at "0".
    state()->loginStateChange(ZEZIVeltoChanneLoginNotifyInfo::zhuxiaoInfo());
    return 0;
}

int64_t ZEZIVeltoChannel::isLogined(std::function<void(bool)> block) {
    // Calling an empty std::function would throw, hence the test. The answer goes through the
    // block before this returns; the returned 0 says nothing about the login.
    if (block) block(state()->isLogin());
    return 0;
}

Value ZEZIVeltoChannel::userId() const { return state()->userId(); }
Value ZEZIVeltoChannel::userNick() const { return state()->userNick(); }
Value ZEZIVeltoChannel::sessionId() const { return state()->sessionId(); }

// The server's reply may give the id or nick as a number: it is kept as its decimal text.
void ZEZIVeltoChannel::updateUserId(const Value& v) {
    // Whatever plainText turns into "" is dropped, so a nil or null reply cannot wipe the id a
    // login stored.
    if (std::string text = VeltoSDKText::plainText(v); !text.empty()) state()->setUserId(Value(text));
}

void ZEZIVeltoChannel::updateUserNick(const Value& v) {
    if (std::string text = VeltoSDKText::plainText(v); !text.empty()) state()->setUserNick(Value(text));
}

// The entries go into a new mutable dictionary that replaces the stored one whole: keys from an
// earlier call do not survive, and keys the caller adds later do not appear.
void ZEZIVeltoChannel::updateUserDict(const Value& dictionary) {
    Value d = Value::mutableDictionary();
    for (const auto& [k, v] : dictionary.entries()) d.set(k, v);
    state()->setUserDict(d);
}

void ZEZIVeltoChannel::updatePayDict(const Value& dictionary) {
    Value d = Value::mutableDictionary();
    for (const auto& [k, v] : dictionary.entries()) d.set(k, v);
    state()->setPayDict(d);
}

Value ZEZIVeltoChannel::realNameInfo() const {
    Value status = helper()->rzStatus();
    int64_t level = status.isNil() ? 0 : status.integerValue();
    // The age only marks a band: level 0, also used for a nil status, gives -1 with realName
    // false; level 2 gives 10 and any other level 20, both with realName true.
    int64_t age = level == 0 ? -1 : level == 2 ? 10 : 20;
    return Value::mutableDictionary(
        {{"realName", Value(level != 0)}, {"age", Value(age)}, {"realResumeGame", Value(true)}, {"other", ""}});
}

void ZEZIVeltoChannel::updateRoleInfoWith(const std::shared_ptr<ZEZIVeltoRoleInfo>& role) {
    updateRoleInfoWithIsCreate(role, false);
}

void ZEZIVeltoChannel::updateRoleInfoWithIsCreate(const std::shared_ptr<ZEZIVeltoRoleInfo>& role, bool) {
    if (!role) return;
    QuorinSDKEntry::installed()->SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(
        role->gameRoleID(), role->gameRoleName(), role->gameUserLevel(), role->serverId(), role->serverName(),
        Value(""), [](int64_t code) {
            const char* text = roleResultText(code);
            NSLog("VTLog:渠道上传角色信息：%@", text ? std::string(text) : std::to_string(code));
        });
}

int64_t ZEZIVeltoChannel::buyOrderIdProductInfoRoleInfo(const Value& orderId,
                                                        const std::shared_ptr<ZEZIVeltoProductInfo>& product,
                                                        const std::shared_ptr<ZEZIVeltoRoleInfo>& role) {
    state()->setOrderId(orderId);
    state()->setProductInfo(product);
    state()->setRoleInfo(role);
    // The amount travels as text with two decimals: 6 becomes "6.00", and a missing product gives
    // "0.00".
    Value money(NSStringWithFormat("%.2f", product ? product->amount() : 0.0));
    QuorinSDKEntry::installed()->loadToPayVCWithroleidMoneyServeridProductNameProductDescAttachSuccessFaild(
        role ? role->gameRoleID() : Value(), money, role ? role->serverId() : Value(),
        product ? product->productName() : Value(), product ? product->productDesc() : Value(), orderId,
        [orderId, product](const Value&, const Value&) { postRecharge(orderId, product, 1); },
        [orderId, product](const Value&, int64_t, const Value&) { postRecharge(orderId, product, 3); });
    return 0;
}

int64_t ZEZIVeltoChannel::openURLApplication(const Value& url, const Value& application) {
    try {
        // A std::exception from the entry is logged and goes no further, and the answer is 0
        // either way. The entry takes the application first, the reverse of this method's order.
        QuorinSDKEntry::installed()->applicationHandleOpenURL(application, url);
    } catch (const std::exception& e) {
        NSLog("%s,%@", "-[ZEZIVeltoChannel(URL) openURL:application:]", e.what());
    }
    return 0;
}

int64_t ZEZIVeltoChannel::openURLApplicationOptions(const Value& url, const Value& application, const Value& options) {
    try {
        QuorinSDKEntry::installed()->applicationOpenURLOptions(application, url, options);
    } catch (const std::exception& e) {
        NSLog("%s,%@", "-[ZEZIVeltoChannel(URL) openURL:application:options:]", e.what());
    }
    return 0;
}

int64_t ZEZIVeltoChannel::openURLSourceApplicationApplicationAnnotation(const Value& url,
                                                                        const Value& sourceApplication,
                                                                        const Value& application,
                                                                        const Value& annotation) {
    // The arguments are reordered for the entry, with application first. All four are of type
    // Value, so a swapped pair would still compile.
    QuorinSDKEntry::installed()->applicationOpenURLSourceApplicationAnnotation(application, url, sourceApplication,
                                                                               annotation);
    return 0;
}

int64_t ZEZIVeltoChannel::applicationSupportedInterfaceOrientationsForWindow(const Value& application,
                                                                             const Value& window) {
    return QuorinSDKEntry::installed()->applicationSupportedInterfaceOrientationsForWindow(application, window);
}

Value ZEZIVeltoChannel::channelCode() const {
    Value configuration = state()->channelCfgDic();
    if (configuration.isDictionary() && configuration.count() > 0 && !configuration["channel_type"].isNil())
        return Value(VeltoSDKText::textForm(configuration["channel_type"]));
    // Consulted only when the stored configuration is empty, is no dictionary or has no
    // channel_type.
    Value file = findConfigDict();
    if (!file["channel_type"].isNil()) return Value(VeltoSDKText::textForm(file["channel_type"]));
    return Value("977");
}

Value ZEZIVeltoChannel::findConfigDict() const { return VeltoSDKConfigFile::readAdapterForm(); }

Value ZEZIVeltoChannel::DES128DecryptDataWithKey(const Value& data, const Value& key) const {
    return NSData_Extend::des128Decryptt(data, VeltoSDKText::plainText(key));
}

Value ZEZIVeltoChannel::praramsDicFromAtEqualStr(const Value& text) const {
    if (!text.isString()) return Value();
    Value out = Value::mutableDictionary();
    std::string s = text.str();
    size_t start = 0;
    // For "a=1&" start reaches 4, the size of the text, which substr still accepts; the empty
    // piece has no "=" and is skipped.
    while (start <= s.size()) {
        size_t amp = s.find('&', start);
        std::string piece = s.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        size_t first = piece.find('=');
        size_t last = piece.rfind('=');
        // The key ends at the first "=" and the value starts after the last, so "a=b=c" stores "c"
        // under "a". A piece without "=" is skipped, "a=" stores an empty text, and nothing is
        // percent-decoded.
        if (first != std::string::npos) out.set(Value(piece.substr(0, first)), Value(piece.substr(last + 1)));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

// Callers find operations by these strings, so a string must stay as they spell it, with one colon
// per argument, even if the C++ method is renamed. The cast picks the defaultChannel overload that
// takes the receiving class; the bare name would be ambiguous.
RT_REGISTER(ZEZIVeltoChannel,
            RT_CLASS_OP("defaultChannel", static_cast<std::shared_ptr<ZEZIVeltoChannel> (*)(rt::ReceivingClass)>(
                                              &ZEZIVeltoChannel::defaultChannel)),
            RT_OP("initWithDictionary:application:didFinishLaunchingWithOptions:",
                  &ZEZIVeltoChannel::initWithDictionaryApplicationDidFinishLaunchingWithOptions),
            RT_OP("initWithDictionary:", &ZEZIVeltoChannel::initWithDictionary),
            RT_OP("login", &ZEZIVeltoChannel::login), RT_OP("logout", &ZEZIVeltoChannel::logout),
            RT_OP("isLogined:", &ZEZIVeltoChannel::isLogined), RT_OP("userId", &ZEZIVeltoChannel::userId),
            RT_OP("userNick", &ZEZIVeltoChannel::userNick), RT_OP("sessionId", &ZEZIVeltoChannel::sessionId),
            RT_OP("updateUserId:", &ZEZIVeltoChannel::updateUserId),
            RT_OP("updateUserNick:", &ZEZIVeltoChannel::updateUserNick),
            RT_OP("updateUserDict:", &ZEZIVeltoChannel::updateUserDict),
            RT_OP("updatePayDict:", &ZEZIVeltoChannel::updatePayDict),
            RT_OP("realNameInfo", &ZEZIVeltoChannel::realNameInfo),
            RT_OP("loginCheckLevel", &ZEZIVeltoChannel::loginCheckLevel),
            RT_OP("updateRoleInfoWith:", &ZEZIVeltoChannel::updateRoleInfoWith),
            RT_OP("updateRoleInfoWith:isCreate:", &ZEZIVeltoChannel::updateRoleInfoWithIsCreate),
            RT_OP("buyOrderId:productInfo:roleInfo:", &ZEZIVeltoChannel::buyOrderIdProductInfoRoleInfo),
            RT_OP("openURL:application:", &ZEZIVeltoChannel::openURLApplication),
            RT_OP("openURL:application:options:", &ZEZIVeltoChannel::openURLApplicationOptions),
            RT_OP("openURL:sourceApplication:application:annotation:",
                  &ZEZIVeltoChannel::openURLSourceApplicationApplicationAnnotation),
            RT_OP("application:supportedInterfaceOrientationsForWindow:",
                  &ZEZIVeltoChannel::applicationSupportedInterfaceOrientationsForWindow),
            RT_OP("channelName", &ZEZIVeltoChannel::channelName),
            RT_OP("channelVersion", &ZEZIVeltoChannel::channelVersion),
            RT_OP("frameworkVersion", &ZEZIVeltoChannel::frameworkVersion),
            RT_OP("channelCode", &ZEZIVeltoChannel::channelCode), RT_OP("appId", &ZEZIVeltoChannel::appId),
            RT_OP("appKey", &ZEZIVeltoChannel::appKey), RT_OP("appName", &ZEZIVeltoChannel::appName),
            RT_OP("findConfigDict", &ZEZIVeltoChannel::findConfigDict),
            RT_OP("DES128DecryptData:withKey:", &ZEZIVeltoChannel::DES128DecryptDataWithKey),
            RT_OP("praramsDicFromAtEqualStr:", &ZEZIVeltoChannel::praramsDicFromAtEqualStr));
RT_CLASS_DEFINED(ZEZIVeltoChannel)
