/*
 * Stands between the channel adapter, the server and the shell. Once addPlatformNotifications has
 * run, channel reports arrive at the channelPlatform handlers, which mostly translate them and
 * post them under the shell's names; reports posted earlier are missed. beginVeltoSDKInit starts
 * the server requests, the plug-ins and the channel's init. A successful channel login is first
 * checked by the server, and loginCheckReply then decides what the shell is told. Flags such as
 * initing, isInitSuccess and isCallLogin link these steps, and pending replies hold the core
 * weakly.
 */
#include "aggregator/SDKCooperater.h"

#include <mutex>

#include "aggregator/AlertPresenter.h"
#include "aggregator/NSString+Extend.h"
#include "aggregator/PlugManager.h"
#include "aggregator/QMDevice.h"
#include "aggregator/QMNetWorkUtil.h"
#include "aggregator/SDKNetworkManager.h"
#include "aggregator/VeltoSDKText.h"
#include "aggregator/ZEZIVeltoSDK.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/SharedInstanceSlot.h"

using VeltoSDKText::isNonEmptyText;
using VeltoSDKText::textForm;
using ChannelInitInfo = ZEZIVeltochannelInitNotifyInfo::UserInfo;
using ChannelLoginInfo = ZEZIVeltoChanneLoginNotifyInfo::UserInfo;
using ChannelRechargeInfo = ZEZIVeltoChannelRechargeNotiInfo::UserInfo;

namespace {

// The keys of the notifications to the shell, for the structs that write and read them.
constexpr const char* kMsgKey = "msg";
constexpr const char* kUidKey = "uid";
constexpr const char* kUserNameKey = "user_name";
constexpr const char* kUserTokenKey = "user_token";
constexpr const char* kOrderIdKey = "orderId";
constexpr const char* kCpOrderIdKey = "cpOrderId";
constexpr const char* kSdkOrderIdKey = "sdkOrderId";
constexpr const char* kExtraParamsKey = "extraParams";

Value dictionaryOf(std::initializer_list<std::pair<const char*, Value>> entries) {
    return ZEZIVeltoChannelNotifyInfo::userInfoDictionary(entries);
}

int64_t errorOf(const Value& userInfo) { return userInfo[kZeziQPErrorKey].integerValue(); }

// Posted with a nil object, so an observer that registered for a particular sender does not
// receive these.
void postToShell(const char* name, const Value& userInfo) {
    NSNotificationCenter::defaultCenter()->postNotificationName(name, Value(), userInfo);
}

std::shared_ptr<PlugManager> plugs() { return PlugManager::sharedInstance(); }

// The user-info dictionary of a report, or an empty one.
Value reportInfo(const NSNotification& n) { return n.userInfo.isDictionary() ? n.userInfo : Value::dictionary(); }

// Keeps the latest reply or nothing: a nil reply, or one that is no property list, also removes
// what an earlier call stored. The check comes first because user defaults accept property list
// values alone.
void storeAntiIndulge(const Value& reply) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (!reply.isNil() &&
        NSPropertyListSerialization::propertyListIsValidForFormat(reply, NSPropertyListBinaryFormat_v1_0)) {
        defaults->setObjectForKey(reply, kAntiIndulgeDefaultsKey);
    } else {
        if (!reply.isNil()) NSLog("VTLog:anti-addiction settings cannot be kept (not a property list), removed");
        defaults->removeObjectForKey(kAntiIndulgeDefaultsKey);
    }
    defaults->synchronize();
}

}  // namespace

Value ZeziQPInitUserInfo::dictionary() const { return dictionaryOf({{kZeziQPErrorKey, Value(error)}, {kMsgKey, msg}}); }

ZeziQPInitUserInfo ZeziQPInitUserInfo::read(const Value& userInfo) { return {errorOf(userInfo), userInfo[kMsgKey]}; }

Value ZeziQPLoginUserInfo::dictionary() const {
    return dictionaryOf({{kZeziQPErrorKey, Value(error)},
                         {kMsgKey, msg},
                         {kUidKey, uid},
                         {kUserNameKey, userName},
                         {kUserTokenKey, userToken}});
}

// The struct is filled by position, so the values must stay in the order of its fields; swapping
// two of them would still compile.
ZeziQPLoginUserInfo ZeziQPLoginUserInfo::read(const Value& userInfo) {
    return {errorOf(userInfo), userInfo[kMsgKey], userInfo[kUidKey], userInfo[kUserNameKey], userInfo[kUserTokenKey]};
}

Value ZeziQPLogoutUserInfo::dictionary() const {
    return ZeziQPInitUserInfo{error, msg}.dictionary();  // the same two keys
}

ZeziQPLogoutUserInfo ZeziQPLogoutUserInfo::read(const Value& userInfo) {
    const auto info = ZeziQPInitUserInfo::read(userInfo);
    return {info.error, info.msg};
}

Value ZeziQPRechargeUserInfo::dictionary() const {
    return dictionaryOf({{kZeziQPErrorKey, Value(error)},
                         {kMsgKey, msg},
                         {kOrderIdKey, orderId},
                         {kCpOrderIdKey, cpOrderId},
                         {kSdkOrderIdKey, sdkOrderId},
                         {kExtraParamsKey, extraParams}});
}

// Also filled by position: error, message, then the three order ids and the extra parameters.
ZeziQPRechargeUserInfo ZeziQPRechargeUserInfo::read(const Value& userInfo) {
    return {errorOf(userInfo),       userInfo[kMsgKey],        userInfo[kOrderIdKey],
            userInfo[kCpOrderIdKey], userInfo[kSdkOrderIdKey], userInfo[kExtraParamsKey]};
}

// The check and the creation happen under one lock, so two threads asking at the same time get the
// same core.
std::shared_ptr<SDKCooperater> SDKCooperater::shareCooperater() {
    std::lock_guard lock(SharedInstanceSlot<SDKCooperater>::mutex());
    if (!SharedInstanceSlot<SDKCooperater>::instance())
        SharedInstanceSlot<SDKCooperater>::instance() = make<SDKCooperater>();
    return SharedInstanceSlot<SDKCooperater>::instance();
}

// The core leaves the slot under the lock and is unregistered outside it. Replies still on their
// way find their weak pointer expired once the last owner lets go.
void SDKCooperater::resetSharedInstanceForTesting() {
    std::shared_ptr<SDKCooperater> core;
    {
        std::lock_guard lock(SharedInstanceSlot<SDKCooperater>::mutex());
        core.swap(SharedInstanceSlot<SDKCooperater>::instance());
    }
    if (core) NSNotificationCenter::defaultCenter()->removeObserver(core);
}

// The adapter is looked up by class name at run time, so this code needs no link-time reference to
// it. A missing class, or a defaultChannel answer of another type, falls back to the base's
// default channel. Nothing is cached: each call looks it up again.
std::shared_ptr<ZEZIVeltoChannel> SDKCooperater::channel() {
    Class cls = NSClassFromString(kZEZIVeltoChannelClassName);
    auto adapter = cls ? cls->performClassSelector("defaultChannel").as<ZEZIVeltoChannel>() : nullptr;
    return adapter ? adapter : ZEZIVeltoChannel::defaultChannel();
}

// Some selectors are optional for an adapter. The calls in this file to getPaayParams,
// showToolBar: and hideToolBar ask here before they use callChannel.
bool SDKCooperater::channelAnswers(const char* selector) { return channel()->respondsToSelector(selector); }

Value SDKCooperater::callChannel(const char* selector, const std::vector<Value>& args) {
    return channel()->performSelector(selector, args);
}

void SDKCooperater::addPlatformNotifications() {
    NSLog("VTLog:addchannelnotify %@", selfValue());
    // A second registration would run each handler twice per report, and the shell would get its
    // notifications doubled.
    if (hasAddNotify()) return;
    NSLog("VTLog:addchannelnotifyresult");
    setHasAddNotify(true);
    auto center = NSNotificationCenter::defaultCenter();
    auto self = std::static_pointer_cast<SDKCooperater>(shared_from_this());
    std::weak_ptr<SDKCooperater> weak = self;
    // Registers one member function for one name. The block keeps a weak pointer, so a report that
    // comes after the core is gone is ignored.
    auto observe = [&](const char* name, void (SDKCooperater::*handler)(const NSNotification&)) {
        center->addObserverSelectorNameObject(
            self,
            [weak, handler](const NSNotification& n) {
                if (auto core = weak.lock()) (core.get()->*handler)(n);
            },
            name);
    };
    observe(kZeziQCInitDidFinishedNotification, &SDKCooperater::channelPlatformInitResult);
    observe(kZeziQCLoginNotification, &SDKCooperater::channelPlatformLoginResult);
    observe(kZeziQCLogoutNotification, &SDKCooperater::channelPlatformLogoutResult);
    observe(kZeziQCRealAuthNotification, &SDKCooperater::channelPlatformRealAuthResult);
    observe(kZeziQCRechargeResultNotification, &SDKCooperater::channelPlatformPayResult);
    observe(kZeziQCLeavedNotification, &SDKCooperater::channelPlatformLeavedResult);
    observe(kZeziQCPauseDidExitNotification, &SDKCooperater::channelPlatformPauseOverResult);
}

// Goes ahead when a network was seen, hasCallInit is set and no init is under way. A call that
// comes too early is not remembered, so whoever makes one of the conditions true has to call
// again; the network watcher does so when a connection appears.
void SDKCooperater::beginVeltoSDKInit() {
    if (!QMNetWorkUtil::sharedInstance()->networkAvialable() || !hasCallInit() || initing()) return;
    // Set before any of the work below, so a call that comes back in during these steps returns at
    // the test above.
    setIniting(true);
    NSLog("VTLog:nethasworkbegininit");
    // The replies go to this core (the one of the process; in tests, not a later one).
    std::weak_ptr<SDKCooperater> weak = std::static_pointer_cast<SDKCooperater>(shared_from_this());
    auto network = SDKNetworkManager::sharedInstance();
    // initInterface is sent from the server list's handler and so follows that update. The
    // plug-ins and the channel do not wait for either reply.
    network->updateServerListWithChannelParamsHandler(paramsDic(), [weak] {
        if (weak.expired()) return;
        SDKNetworkManager::sharedInstance()->initInterface([weak](const Value& reply) {
            if (auto core = weak.lock()) core->initReportReply(reply);
        });
    });
    // The plug-ins are told before the channel starts, because an adapter may report its result
    // from within the init call and initDone would then come ahead of willInit.
    plugs()->willInit(PlugManager::eventList({channelCfg(), Value(platformCfg()), application(), launchOptions()}));
    network->getAntiIndulgeMessage([weak](const Value& reply) {
        if (!weak.expired()) storeAntiIndulge(reply);
    });
    NSLog("渠道SDK版本%@", channel()->channelVersion());
    channel()->initWithDictionaryApplicationDidFinishLaunchingWithOptions(paramsDic(), application(), launchOptions());
}

// Translates a channel login status into the shell's code. For example -3 becomes -2 and -21
// becomes -301, while a status without a case, such as -5, becomes -1. Zero is the one status that
// gives 0, so no failure can look like a success.
int64_t SDKCooperater::errorCode(int64_t status) {
    switch (status) {
        case 0: return 0;
        case -3: return -2;
        case -4: return -10;
        case -20: return -20;
        case -21: return -301;
        case -22: return -302;
        default: return -1;
    }
}

// An adapter without this selector gives an empty text, the same as one that has nothing to hand
// over.
std::string SDKCooperater::getPaayParams() const {
    if (!channelAnswers("getPaayParams")) return "";
    return VeltoSDKText::plainText(callChannel("getPaayParams"));
}

void SDKCooperater::showAlert(const Value& title, const Value& message, const std::string& button) const {
    // On a system without alert controllers the message is dropped silently; callers get no sign
    // of it.
    if (!AlertPresenter::systemSupportsAlertControllers()) return;
    VeltoSDKAlert alert;
    alert.window = VeltoSDKAlert::Window::CurrentShowWindow;
    alert.title = title;
    alert.message = message;
    alert.buttonTitles = {button};
    AlertPresenter::present(alert);
}

void SDKCooperater::channelPlatformInitResult(const NSNotification& notification) {
    Value info = reportInfo(notification);
    // The plug-ins see the channel's own report, for success and failure alike, before the shell
    // hears anything.
    plugs()->initDone(PlugManager::eventList({channelCfg(), info}));
    if (ChannelInitInfo::read(info).error != 0) {
        // The text is the same as for a success, so the shell has to tell the two apart by the
        // code: -21 here for every failure, whatever the channel's own number was.
        postToShell(kZeziQPInitDidFinishedNotification, ZeziQPInitUserInfo{-21, "init finish"}.dictionary().copy());
        NSLog("VTLog:初始化失败");
        return;
    }
    postToShell(kZeziQPInitDidFinishedNotification, ZeziQPInitUserInfo{0, "init finish"}.dictionary().copy());
    NSLog("VTLog:初始化成功");
    // Set after the post: a login asked for from an observer of the post waits for the call below.
    setIsInitSuccess(true);
    // A login asked for before the init was done is carried out now. isInitSuccess is already true
    // at this point, and clearing the flag keeps a later init report from logging in again.
    if (isCallLogin()) {
        ZEZIVeltoSDK::defaultInstance()->login();
        setIsCallLogin(false);
    }
}

// Looks at two error ids and ignores the rest. 30001 disables the login and shows the server's own
// message; 10001 takes back the init success and shows a hint about the product code. This reply
// and the channel's init result arrive independently of each other.
void SDKCooperater::initReportReply(const Value& reply) {
    Value error = reply["error"];
    Value message = Value(textForm(error["message"]));
    // Turned into text first, so that the comparisons below work on one form of the id.
    std::string id = textForm(error["id"]);
    if (id == "30001") {
        setIsloginDisabled(true);
        showAlert("提示", message, "确定");
    } else if (id == "10001") {
        // The server refused the init: later logins answer -20.
        setIsInitSuccess(false);
        std::string code = platformCfg() ? textForm(platformCfg()->productCode()) : textForm(Value());
        // The compared text is the placeholder for the game's product code. If it is still there,
        // the alert points to the two entries in veltoChannel.cfg; otherwise it says that the
        // productCode passed to the init call is wrong.
        Value text = code == "游戏产品code"
                         ? Value("请检查SDK配置文件veltoChannel.cfg中的参数product_code和product_key是否配置正确")
                         : Value("VeltoSDK初始化接口传递的productCode参数错误");
        showAlert("初始化失败", text, "确认");
    }
}

// A failed channel login is translated and posted at once, without asking the server. A success is
// not posted yet: the adapter's user id, nick and session id go to the server, and loginCheckReply
// finishes the work.
void SDKCooperater::channelPlatformLoginResult(const NSNotification& notification) {
    NSLog("VTLog:channelloginresult=%@", selfValue());
    Value info = reportInfo(notification);
    plugs()->loginDone(PlugManager::eventList({channelCfg(), info}));
    const int64_t status = ChannelLoginInfo::read(info).error;
    if (status != 0) {
        postToShell(kZeziQPLoginNotification, ZeziQPLoginUserInfo{errorCode(status), "login fail"}.dictionary().copy());
        return;
    }
    NSLog("渠道登录成功，正在验证");
    auto adapter = channel();
    Value parameters = D({{"uid", Value(VeltoSDKText::nonEmptyTextOr(adapter->userId()))},
                          {"user_name", Value(VeltoSDKText::nonEmptyTextOr(adapter->userNick()))},
                          {"token", Value(VeltoSDKText::nonEmptyTextOr(adapter->sessionId()))}});
    // Set before the request goes out, since the reply clears it; the other way round, a reply
    // given at once would leave it set.
    setIsCheckLogining(true);
    std::weak_ptr<SDKCooperater> weak = std::static_pointer_cast<SDKCooperater>(shared_from_this());
    // The channel's report travels with the request, because its extInfo is merged into the
    // shell's notification after the check.
    SDKNetworkManager::sharedInstance()->loginVerifyInterfaceHandler(parameters, [weak, info](const Value& reply) {
        if (auto core = weak.lock()) core->loginCheckReply(reply, info);
    });
}

void SDKCooperater::postLoginResult(const ZeziQPLoginUserInfo& result, const Value& channelReport) const {
    if (channelAnswers("showToolBar:")) callChannel("showToolBar:", {Value(1)});
    Value userInfo = result.dictionary();
    const Value extInfo = ChannelLoginInfo::read(channelReport).extInfo;
    // Merged last, so an extInfo entry wins over a field of the same name: a uid in extInfo
    // replaces the uid of the result.
    if (extInfo.isDictionary())
        for (const auto& [k, v] : extInfo.entries()) userInfo.set(k, v);
    postToShell(kZeziQPLoginNotification, userInfo);
}

// There are three outcomes. An accepted reply gives the server's uid, name and token. No reply at
// all, with a channel user id and a checkkey at hand, gives a token put together here. Anything
// else is posted as -3. A reply that refuses the login does not reach the second outcome, as that
// one requires a nil reply.
void SDKCooperater::loginCheckReply(const Value& reply, const Value& channelReport) {
    NSLog("登录校验接口返回数据:%@", VeltoSDKText::redactedDescription(reply));
    setIsCheckLogining(false);
    // The plug-ins get an empty dictionary in place of a nil reply, so their event list keeps two
    // entries.
    plugs()->checkLoginResult(PlugManager::eventList({channelCfg(), reply.isNil() ? Value::dictionary() : reply}));
    auto adapter = channel();
    ZeziQPLoginUserInfo result{0, "login success"};

    if (reply["result"].boolValue()) {
        Value data = reply["data"].isDictionary() ? reply["data"] : Value::dictionary();
        // Both veltoonly values change just when the server sent the expected type; otherwise the
        // earlier ones stay.
        if (data["veltoonly"].isNumber()) setVeltoOnlyFlag(data["veltoonly"].boolValue());
        if (data["veltoOnlyPluginName"].isString()) setVeltoOnlyName(data["veltoOnlyPluginName"]);
        // A numeric uid is turned into text, 12345 into "12345", so the adapter and the shell get
        // a text for it.
        Value uid = data["uid"].isNumber() ? Value(data["uid"].description()) : data["uid"];
        Value name = data["user_name"];
        Value token = data["user_token"];
        setLastUserToken(token);
        Value stop = data["stopCreateRole"];
        if (!stop.isNull()) setStopCreateRole(stop.boolValue());
        Value stopTime = data["stopCreateTime"];
        // Here a null value is written as "0", whereas a null stopCreateRole above leaves the
        // earlier flag as it was.
        setStopCreateTime(stopTime.isNull() ? Value("0") : Value(textForm(stopTime)));
        // The adapter takes over the server's identity before the post below, so an observer that
        // asks the channel for the user already gets the new values.
        adapter->updateUserId(uid);
        adapter->updateUserNick(name);
        adapter->updateUserDict(data);
        setIsLogout(false);
        result.uid = uid;
        result.userName = name;
        result.userToken = token;
        NSLog("VTLog:VT登陆成功通知");
        postLoginResult(result, channelReport);
        return;
    }

    Value checkKey = channelCfg()["checkkey"];
    if (reply.isNil() && isNonEmptyText(adapter->userId()) && isNonEmptyText(checkKey)) {
        std::string userId = adapter->userId().str();
        // Seven fields joined by |||: product code, channel code, device id, user id, digest, nick
        // and session id. The digest is the MD5 of the user id followed directly by the checkkey,
        // so user 42 with checkkey k hashes "42k". Whoever splits the token depends on this order.
        std::string token = NSStringWithFormat("%@|||%@|||%@|||%@|||%@|||%@|||%@",
                                               platformCfg() ? platformCfg()->productCode() : Value(),
                                               adapter->channelCode(), QMDevice::sharedInstance()->deviceID(), userId,
                                               NSString_Extend::md5Stringg(userId + std::string(checkKey.str())),
                                               adapter->userNick(), VeltoSDKText::nonEmptyTextOr(adapter->sessionId()));
        // The identity comes from the adapter as it stands; this path does not touch
        // lastUserToken, isLogout or the adapter.
        result.uid = adapter->userId();
        result.userName = adapter->userNick();
        result.userToken = Value(token);
        NSLog("VTLog:VT登陆成功通知:%@", LogRedact(token));
        postLoginResult(result, channelReport);
        return;
    }

    NSLog("登录验证失败%@:%@", reply["error"]["message"], VeltoSDKText::redactedDescription(reply));
    postToShell(kZeziQPLoginNotification, ZeziQPLoginUserInfo{-3, "login fail"}.dictionary());
    Value id = reply["error"]["id"];
    // The channel is logged out when the server named an error id other than 30001. Without an id,
    // as after a missing reply, the channel session is left alone. This comes after the post, so
    // the shell learns of the failed login before any logout the adapter reports.
    if (!id.isNil() && id.integerValue() != 30001) adapter->logout();
}

// The report's contents are not looked at: the shell gets code 0 every time. isLogout is set
// first, so observers of the post already see the new state.
void SDKCooperater::channelPlatformLogoutResult(const NSNotification& notification) {
    NSLog("VTLOG:注销回调,%@", notification.name);
    setIsLogout(true);
    if (channelAnswers("hideToolBar")) callChannel("hideToolBar");
    postToShell(kZeziQPLogoutNotification, ZeziQPLogoutUserInfo{0, "logout"}.dictionary().copy());
}

// Reduces the channel's status to three codes: 0 stays 0, -32 (cancelled) becomes -401 and the
// rest become -400. The text is finer than the code: -30 gives -400 with "Pay params error", while
// -5 gives -400 with "Pay failed".
void SDKCooperater::channelPlatformPayResult(const NSNotification& notification) {
    Value info = reportInfo(notification);
    const int64_t status = ChannelRechargeInfo::read(info).error;
    int64_t code = status == 0 ? 0 : status == -32 ? -401 : -400;
    const char* msg = status == 0     ? "Pay success"
                      : status == -30 ? "Pay params error"
                      : status == -32 ? "Pay cancel"
                                      : "Pay failed";
    // Unlike the init and login events, this one is sent for a success alone.
    if (code == 0) plugs()->rechargeOver(PlugManager::eventList({channelCfg(), info}));
    // Read after the plug-ins, which were handed the dictionary itself.
    const ChannelRechargeInfo report = ChannelRechargeInfo::read(info);
    const ZeziQPRechargeUserInfo result{
        code, msg, report.orderId, report.cpOrderId, report.sdkOrderId, report.extraParams};
    postToShell(kZeziQPNotiRecharge, result.dictionary());
}

void SDKCooperater::channelPlatformRealAuthResult(const NSNotification& notification) {
    Value info = reportInfo(notification);
    Value result = Value::mutableDictionary();
    result.set("age", info["age"]);
    result.set("realName", info["realName"]);
    // The one key that changes its name on the way: the channel's realResumeGame is resumeGame for
    // the shell.
    result.set("resumeGame", info["realResumeGame"]);
    result.set("other", info["other"]);
    NSNotificationCenter::defaultCenter()->postNotificationName(kZeziQPRealAuthNotification, Value(), result);
}

// Passed on as received, without reportInfo, so a report without user info does not become an
// empty dictionary here.
void SDKCooperater::channelPlatformLeavedResult(const NSNotification& notification) {
    NSNotificationCenter::defaultCenter()->postNotificationName(kZeziQPLeavedNotification, Value(),
                                                                notification.userInfo);
}

// Changes just the notification's name; the user info goes through untouched, as for the leave
// report.
void SDKCooperater::channelPlatformPauseOverResult(const NSNotification& notification) {
    NSNotificationCenter::defaultCenter()->postNotificationName(kZeziQPPauseOverNotification, Value(),
                                                                notification.userInfo);
}

// Makes these two class operations callable by selector text at run time. The texts are part of
// the contract with such callers and must stay the same even if the C++ functions are renamed.
RT_REGISTER(SDKCooperater, RT_CLASS_OP("shareCooperater", &SDKCooperater::shareCooperater),
            RT_CLASS_OP("errorCode:", &SDKCooperater::errorCode));
RT_CLASS_DEFINED(SDKCooperater)
