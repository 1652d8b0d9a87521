/*
 * Gives the game one object for start-up, login, roles, payments and app events, and passes them
 * on to plug-ins, the server and the channel adapter. Shared state lives in the SDKCooperater
 * core: start-up stores the configuration there, and later calls put it first in the lists sent to
 * plug-ins. Basic adapter methods are called directly; optional ones are checked by selector text
 * with answers() before call(), with a fallback when the adapter lacks them. Payment takes two
 * steps: an order request to the server, then orderReply, which opens the adapter's payment or
 * posts a failure.
 */
#include "aggregator/ZEZIVeltoSDK.h"

#include <mutex>

#include "aggregator/AlertPresenter.h"
#include "aggregator/NSData+Extend.h"
#include "aggregator/PlugManager.h"
#include "aggregator/QMDevice.h"
#include "aggregator/QMNetWorkUtil.h"
#include "aggregator/SDKCooperater.h"
#include "aggregator/SDKNetworkManager.h"
#include "aggregator/VeltoChannelHelper.h"
#include "aggregator/VeltoSDKConfigFile.h"
#include "aggregator/VeltoSDKText.h"
#include "aggregator/ZEZIVeltoChannel.h"
#include "aggregator/ZEZIVeltoChannelCooperater.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/runtime/SharedInstanceSlot.h"

using VeltoSDKText::textForm;

namespace {

// The last role reported (main thread only).
std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& lastRole() {
    // NeverDestroyed keeps the pointer usable while other static objects are torn down at exit.
    // Callers get a reference, so assigning to it replaces the remembered role.
    static NeverDestroyed<std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>> r;
    return *r;
}

// These three look the shared object up at each call. Do not cache the results, because
// resetAggregatorForTesting replaces the instances behind them.
std::shared_ptr<SDKCooperater> core() { return SDKCooperater::shareCooperater(); }
std::shared_ptr<ZEZIVeltoChannel> adapter() { return SDKCooperater::channel(); }
std::shared_ptr<PlugManager> plugManager() { return PlugManager::sharedInstance(); }
// The configuration, an empty dictionary before the start-up read it.
Value configuration() {
    Value cfg = core()->channelCfg();
    // Plug-in lists carry this as their first element, so it has to be a dictionary even when the
    // core has none yet.
    return cfg.isNil() ? Value::dictionary() : cfg;
}

// The selector is Objective-C style text with its colons and must match the adapter's name
// exactly; "updateRoleInfoWith:" and "updateRoleInfoWith:isCreate:" are two different methods.
bool answers(const char* selector) { return SDKCooperater::channelAnswers(selector); }
Value call(const char* selector, const std::vector<Value>& args = {}) {
    return SDKCooperater::callChannel(selector, args);
}

}  // namespace

std::shared_ptr<ZEZIVeltoSDK> ZEZIVeltoSDK::defaultInstance() {
    NSLog("VTLog:defaultInstance");
    // The lock covers both the check and the creation, so two threads asking at once get the same
    // instance. The core is created along with it, under the same lock.
    std::lock_guard lock(SharedInstanceSlot<ZEZIVeltoSDK>::mutex());
    if (!SharedInstanceSlot<ZEZIVeltoSDK>::instance()) {
        SharedInstanceSlot<ZEZIVeltoSDK>::instance() = make<ZEZIVeltoSDK>();
        SDKCooperater::shareCooperater();
    }
    return SharedInstanceSlot<ZEZIVeltoSDK>::instance();
}

void ZEZIVeltoSDK::addStartupSteps(StartupSequence& sequence) {
    sequence.addStep("VeltoSDK plug-in list", PlugManager::startupStep);
    sequence.addStep("VeltoSDK core observers", SDKCooperater::startupStep);
    sequence.addStep("VeltoSDK network watcher", QMNetWorkUtil::startupStep);
}

void ZEZIVeltoSDK::resetAggregatorForTesting() {
    {
        // The inner block releases this lock before the other singletons are reset. The last role
        // is dropped together with the instance, so the next report counts as entering a role
        // again.
        std::lock_guard lock(SharedInstanceSlot<ZEZIVeltoSDK>::mutex());
        SharedInstanceSlot<ZEZIVeltoSDK>::instance().reset();
        lastRole().reset();
    }
    SDKCooperater::resetSharedInstanceForTesting();
    PlugManager::resetSharedInstanceForTesting();
    SDKNetworkManager::resetSharedInstanceForTesting();
    QMDevice::resetSharedInstanceForTesting();
    QMNetWorkUtil::resetSharedInstanceForTesting();
    ZEZIVeltoChannel::resetSharedInstanceForTesting();
    ZEZIVeltoChannelCooperater::resetSharedInstanceForTesting();
    VeltoChannelHelper::resetSharedInstanceForTesting();
}

// --- start-up and configuration ----------------------------------------------------

int64_t ZEZIVeltoSDK::initWithConfigApplicationDidFinishLaunchingWithOptions(
    std::shared_ptr<ZEZIVeltoSDKInitConfigure> config, const Value& application, const Value& launchOptions) {
    NSLog("VTLog:开始初始化");
    auto c = core();
    // Start-up runs once; a repeated call answers 0 and changes nothing, even if it brings another
    // config. The flag is set before the work begins, so a call made during start-up also returns
    // here.
    if (c->hasCallInit()) return 0;
    c->setHasCallInit(true);

    Value cfg = Value::mutableDictionary();
    // Without a readable file cfg stays an empty dictionary and start-up still goes on. The
    // channel type is asked for in that case alone, and 9999 changes just the log line.
    if (auto read = VeltoSDKConfigFile::readStartupForm()) {
        cfg = *read;
    } else if (channelType() == 9999) {
        NSLog("VTLog:测试母包");
    } else {
        NSLog("VTLog:没有找到渠道配置文件veltoChannel.cfg");
    }
    // The game may pass no config; an empty one is made so that the core has an object to store.
    if (!config) config = make<ZEZIVeltoSDKInitConfigure>();
    // A product code in the file replaces the one the game passed. The key is replaced with it, by
    // an empty text if the file has none, so a code from the file is not paired with the game's
    // key.
    if (!cfg["product_code"].isNil()) {
        config->setProductCode(cfg["product_code"]);
        Value key = cfg["product_key"];
        if (key.isNil()) {
            NSLog("VTLog:veltoChannel.cfg has product_code without product_key: the product key stays empty");
            key = Value("");
        }
        config->setProductKey(key);
    }
    c->setPlatformCfg(config);
    c->setLaunchOptions(launchOptions);
    c->setApplication(application);
    // cfg is mutable, so the core gets two separate copies and a later change to one does not show
    // in the other.
    c->setParamsDic(cfg.copy());
    c->setChannelCfg(cfg.copy());
    // Comes last, because the config, launch options, application and both dictionaries have to be
    // in the core before initialisation begins.
    c->beginVeltoSDKInit();
    return 0;
}

Value ZEZIVeltoSDK::getConfigValue(const std::string& key) {
    NSLog("VTLog:getConfigValue:%@", key);
    auto c = core();
    // A lookup before start-up loads the file itself and keeps the result in the core for the next
    // lookup. Start-up later replaces it with its own reading.
    if (c->channelCfg().isNil()) c->setChannelCfg(VeltoSDKConfigFile::readLookupForm());
    return c->channelCfg()[key];
}

Value ZEZIVeltoSDK::DES128DecryptDataWithKey(const Value& data, const std::string& key) const {
    return NSData_Extend::des128Decryptt(data, key);
}

// --- account ----------------------------------------------------------------------------

int64_t ZEZIVeltoSDK::login() {
    NSLog("VTLog:call login");
    auto c = core();
    // A disabled login answers -5 before plug-ins hear of it or the call is recorded. The alert
    // depends on system support, the answer does not.
    if (c->isloginDisabled()) {
        if (AlertPresenter::systemSupportsAlertControllers()) {
            VeltoSDKAlert alert;
            alert.title = "提示";
            alert.message = "渠道禁止登录";
            alert.buttonTitles = {"确定"};
            AlertPresenter::present(alert);
        }
        return -5;
    }
    // Plug-ins are told and the call is recorded before the init check, so a login asked for too
    // early answers -20 but leaves isCallLogin set in the core.
    plugManager()->willLogin(PlugManager::eventList({configuration()}));
    c->setIsCallLogin(true);
    if (!c->isInitSuccess()) {
        NSLog("VTLog:can not login, sdk not init");
        return -20;
    }
    // While an earlier login is still being checked a new one is refused with -4, so the adapter
    // is not asked for a second login in the meantime.
    if (c->isCheckLogining()) return -4;
    // The adapter's answer is not used: 0 means that the login was passed on, and its outcome
    // arrives as a notification.
    adapter()->login();
    return 0;
}

int64_t ZEZIVeltoSDK::logout() {
    NSLog("VTLog:call logout");
    // Refused during a login check, with the same -4 that login() gives. Otherwise the adapter's
    // answer is turned into this class's codes by errorCode.
    if (core()->isCheckLogining()) {
        NSLog("can not call logout while under checking login");
        return -4;
    }
    return SDKCooperater::errorCode(adapter()->logout());
}

Value ZEZIVeltoSDK::userId() {
    NSLog("VTLog:call userId");
    return adapter()->userId();
}

Value ZEZIVeltoSDK::userToken() { return core()->lastUserToken(); }

Value ZEZIVeltoSDK::userNick() {
    NSLog("VTLog:call userNick");
    Value nick = adapter()->userNick();
    // A channel without a nick, or with an empty one, shows the user id instead, and updates sent
    // to the server use that as well.
    return VeltoSDKText::isNonEmptyText(nick) ? nick : adapter()->userId();
}

Value ZEZIVeltoSDK::realNameInfo() {
    // For an adapter without real-name data the answer is "not verified, age unknown (-1), game
    // may resume", so the game gets the full set of keys.
    if (!answers("realNameInfo"))
        return Value::mutableDictionary({{"realName", false}, {"age", -1}, {"resumeGame", true}, {"other", ""}});
    Value info = call("realNameInfo");
    Value out = Value::mutableDictionary();
    out.set("age", info["age"]);
    out.set("realName", info["realName"]);
    out.set("other", info["other"]);
    // The adapter's key is "realResumeGame" but the game reads "resumeGame"; the other three keep
    // their names. A key the adapter leaves out is absent here too.
    out.set("resumeGame", info["realResumeGame"]);
    return out;
}

int64_t ZEZIVeltoSDK::realAuth() {
    // -100 means that the adapter has no such method. Otherwise its answer is reduced to 0 or, for
    // any non-zero number, -1.
    if (!answers("realAuth")) return -100;
    return call("realAuth").integerValue() != 0 ? -1 : 0;
}

int64_t ZEZIVeltoSDK::userType() { return answers("userType") ? call("userType").integerValue() : 0; }

int64_t ZEZIVeltoSDK::getChannelUserLoginType() {
    int64_t type = userType();
    // Lets through just the known types 1 to 7, 16 and 18. An adapter answer of 8 or 17, for
    // example, becomes 0.
    return (type >= 1 && type <= 7) || type == 16 || type == 18 ? type : 0;
}

Value ZEZIVeltoSDK::getChannelUserExtInfo() {
    return answers("userExtInfo") ? call("userExtInfo") : Value::mutableDictionary();
}

std::string ZEZIVeltoSDK::getDeviceID() { return QMDevice::updateDeviceID(); }

void ZEZIVeltoSDK::resetDeviceID() { QMDevice::removeDataWithIdentifier(kQMDeviceIdKeychainItem); }

// --- roles ------------------------------------------------------------------------------

void ZEZIVeltoSDK::stopCreateCheck(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role) {
    auto c = core();
    // Does nothing unless the core says that role creation has been stopped.
    if (!c->stopCreateRole()) return;
    // A null role, or a creation time that is not a non-empty text, is sent as "0". The plug-in
    // gets the configuration, the stop time nested as data / created_at, and this text, in that
    // order.
    Value created = role ? role->creatTime() : Value();
    plugManager()->comfirmAbleCreatRoleWithResult(
        PlugManager::eventList({configuration(), D({{"data", D({{"created_at", c->stopCreateTime()}})}}),
                                Value(VeltoSDKText::isNonEmptyText(created) ? std::string(created.str()) : "0")}));
}

void ZEZIVeltoSDK::reportRoleToServer(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role) {
    // The handler is empty, so a failed report has no effect on the game. Id and nick are read
    // from the adapter at the moment of the call.
    SDKNetworkManager::sharedInstance()->updateRoleWithUidNameRoleInfoHandler(userId(), userNick(), role,
                                                                              [](const Value&) {});
}

std::shared_ptr<ZEZIVeltoRoleInfo> ZEZIVeltoSDK::channelRole(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role,
                                                             bool asText) const {
    // Eleven of the sixteen texts are copied; the party id, profession id, gender and two
    // party-role fields stay nil. A null role gives a record with nothing set.
    auto out = make<ZEZIVeltoRoleInfo>();
    if (!role) return out;
    // With asText the setter receives a finished text and so does not apply its own default for an
    // absent value, such as "0" for the VIP level. Without it the raw value goes in, and the
    // setter does both conversion and default.
    auto text = [asText](const Value& v) { return asText ? Value(textForm(v)) : v; };
    out->setVipLevel(text(role->vipLevel()));
    out->setGameUserLevel(text(role->gameUserLevel()));
    out->setPartyName(text(role->partyName()));
    out->setServerName(text(role->serverName()));
    out->setGameRoleName(text(role->gameRoleName()));
    out->setGameRoleID(text(role->gameRoleID()));
    out->setGameUserBalance(text(role->gameUserBalance()));
    out->setServerId(role->serverId());
    out->setFightPower(role->fightPower());
    out->setRoleCreatTime(role->creatTime());
    out->setProfession(role->profession());
    return out;
}

void ZEZIVeltoSDK::updateRoleInfoWithIsCreate(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role, bool isCreate) {
    NSLog("VTLog:call updateRoleInfoWith:isCreate:%@", role ? role->description() : std::string("(null)"));
    // The order of the reports is: stop-creation check, plug-in events for create, enter and
    // update, then the server, then the channel adapter.
    stopCreateCheck(role);
    Value roleValue(role);
    if (isCreate) plugManager()->createRoleInfo(PlugManager::eventList({configuration(), roleValue}));
    auto& last = lastRole();
    // The enter event goes out for the first role and when the role id differs from the remembered
    // one. Ids are compared as text, so the number 7 and the text "7" count as the same role.
    if (!last || textForm(last->gameRoleID()) != textForm(role ? role->gameRoleID() : Value())) {
        last = role;
        plugManager()->enterGameRoleInfo(PlugManager::eventList({configuration(), roleValue}));
    }
    plugManager()->updateRoleInfo(PlugManager::eventList({configuration(), roleValue}));
    reportRoleToServer(role);
    auto record = channelRole(role, true);
    // The form that carries isCreate is preferred. An adapter with just the shorter method is
    // still told about the role but does not learn whether it is new; one with neither is skipped.
    if (answers("updateRoleInfoWith:isCreate:")) call("updateRoleInfoWith:isCreate:", {Value(record), Value(isCreate)});
    else if (answers("updateRoleInfoWith:")) call("updateRoleInfoWith:", {Value(record)});
}

void ZEZIVeltoSDK::updateRoleInfoWith(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role) {
    NSLog("VTLog:call updateroleInfoWith:%@", role ? role->description() : std::string("(null)"));
    // Unlike the isCreate form, this sends no create or enter event and leaves the remembered role
    // alone. Here the adapter is told before the plug-ins.
    stopCreateCheck(role);
    reportRoleToServer(role);
    auto record = channelRole(role, true);
    if (answers("updateRoleInfoWith:")) call("updateRoleInfoWith:", {Value(record)});
    plugManager()->updateRoleInfo(PlugManager::eventList({configuration(), Value(role)}));
}

// --- payment ------------------------------------------------------------------------------

int64_t ZEZIVeltoSDK::payOrderInfoRoleInfo(const std::shared_ptr<ZEZIVeltoSDKPayOrderInfo>& order,
                                           const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role) {
    NSLog("VTLog:开始充值");
    NSLog("原始orderInfo%@\nroleInfo:%@", order ? order->description() : std::string("(null)"),
          role ? role->description() : std::string("(null)"));
    // A null order ends here with 0, and neither plug-ins nor the server hear of it.
    if (!order) return 0;
    // Works out a missing unit price: amount 6 with count 3 gives 2. A count of 0 is raised to 1
    // first to avoid dividing by zero. Both values are written into the caller's order object.
    if (order->price() == 0) {
        if (order->count() == 0) order->setCount(1);
        order->setPrice(order->amount() / static_cast<double>(order->count()));
    }
    // An absent, null or empty description is built from the name: "Gem" for one item, "60Gem" for
    // a count of 60.
    Value desc = order->productDesc();
    if (desc.isNilOrNull() || (desc.isString() && desc.str().empty())) {
        order->setProductDesc(order->count() == 1
                                  ? Value(textForm(order->productName()))
                                  : Value(NSStringWithFormat("%lu%@", order->count(), order->productName())));
    }
    // Sent after price and description are filled in, so plug-ins see the completed order; the
    // adapter's product is copied from it afterwards.
    plugManager()->willRecharge(PlugManager::eventList({configuration(), Value(order), Value(role)}));

    auto product = make<ZEZIVeltoProductInfo>();
    product->setGoodsID(order->goodsID());
    product->setProductDesc(order->productDesc());
    product->setCount(static_cast<int64_t>(order->count()));
    product->setAmount(order->amount());
    product->setCallbackUrl(order->callbackUrl());
    product->setExtrasParams(order->extrasParams());
    product->setProductName(order->productName());
    product->setQuantifier(order->quantifier());
    product->setPrice(order->price());
    // The game's order id travels as the product's order id. It is separate from the server's
    // order id, which is not known until the reply.
    product->setProductOrderID(order->cpOrderID());
    // Passes the raw values, so an absent level or balance ends up as the record's default "0".
    auto record = channelRole(role, false);

    // The pending request holds only a weak reference to this object; if it is gone when the reply
    // comes, the reply is dropped. Order, role, product and record are captured as shared pointers
    // and stay alive until then. shared_from_this needs an instance owned by a shared_ptr.
    std::weak_ptr<ZEZIVeltoSDK> weak = std::static_pointer_cast<ZEZIVeltoSDK>(shared_from_this());
    SDKNetworkManager::sharedInstance()->orderInterfaceRoleInfoHandler(
        order, role, [weak, order, role, product, record](const Value& reply) {
            if (auto self = weak.lock()) self->orderReply(reply, order, role, product, record);
        });
    // 0 means that the order was requested, not that it succeeded; orderReply deals with the
    // outcome.
    return 0;
}

void ZEZIVeltoSDK::orderReply(const Value& reply, const std::shared_ptr<ZEZIVeltoSDKPayOrderInfo>& order,
                              const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role,
                              const std::shared_ptr<ZEZIVeltoProductInfo>& product,
                              const std::shared_ptr<ZEZIVeltoRoleInfo>& channelRoleInfo) {
    // Uses the redacted form of the reply for the log, not the plain description.
    NSLog("payOrderInfo 订单接口返回数据:%@", VeltoSDKText::redactedDescription(reply));
    // Plug-ins hear of the reply before it is judged, failures included. A nil reply is handed to
    // them as an empty dictionary.
    plugManager()->veltoGetOrderResult(
        PlugManager::eventList({configuration(), reply.isNil() ? Value::dictionary() : reply}));
    // A nil reply or one without "result" reads as false and takes the failure path below.
    if (reply["result"].boolValue()) {
        Value data = reply["data"];
        Value orderId = data["order_id"];
        // The adapter gets the server's order data first, so that it already has it when the
        // payment is started a few lines down.
        if (answers("updatePayDict:")) call("updatePayDict:", {data});
        plugManager()->willRechargeOrdered(
            PlugManager::eventList({configuration(), Value(order), Value(role), orderId}));
        // The answer is not used; the adapter reports the payment's result later through its
        // recharge notification.
        adapter()->buyOrderIdProductInfoRoleInfo(orderId, product, channelRoleInfo);
        return;
    }
    Value message = reply["error"]["message"];
    // Without a message from the server, the log speaks of a network failure.
    NSLog("VTLog:下单失败，%@", VeltoSDKText::isNonEmptyText(message) ? message : Value("网络故障"));
    // The game hears of the failed order, so it does not wait for a pay screen that never opens.
    ZeziQPRechargeUserInfo result{-400, "Pay failed"};
    // There is no server order id at this point, so the game's own id goes along to let it match
    // the failure to its order.
    result.cpOrderId = order->cpOrderID();
    NSNotificationCenter::defaultCenter()->postNotificationName(kZeziQPNotiRecharge, Value(), result.dictionary());
}

void ZEZIVeltoSDK::payAntiIndulgeProductInfoRoleInfoOrderInfo(const Value& orderId,
                                                              const std::shared_ptr<ZEZIVeltoProductInfo>& product,
                                                              const std::shared_ptr<ZEZIVeltoRoleInfo>& role,
                                                              const std::shared_ptr<ZEZIVeltoSDKPayOrderInfo>&) {
    // The stored anti-indulgence value is read for the log alone; it does not affect the payment.
    // The order id is already known here, so no request goes to the server.
    NSLog("防沉迷信息：%@", NSUserDefaults::standardUserDefaults()->objectForKey(kAntiIndulgeDefaultsKey));
    adapter()->buyOrderIdProductInfoRoleInfo(orderId, product, role);
}

// --- channel facts ------------------------------------------------------------------------

Value ZEZIVeltoSDK::channelName() { return adapter()->channelName(); }
Value ZEZIVeltoSDK::channelVersion() { return adapter()->channelVersion(); }

int64_t ZEZIVeltoSDK::channelType() {
    NSLog("VTLog:调用channelType");
    // The channel code is a text such as "39" and is answered as the number 39.
    return adapter()->channelCode().integerValue();
}

Value ZEZIVeltoSDK::cpsChannelId() { return answers("cpsChannelId") ? call("cpsChannelId") : Value("UNKNOWN"); }

// --- forwards -------------------------------------------------------------------------------

int64_t ZEZIVeltoSDK::forward(const char* selector, const std::vector<Value>& args, const char* logLine) {
    // The line is passed as an argument, not as the format, so a percent sign inside it is printed
    // as it stands.
    NSLog("%@", logLine);
    // The rule for the forwards below: -100 when the adapter lacks the method, 0 when it answers 0
    // or nothing, and -1 for any other number. An adapter's own -5 therefore arrives as -1.
    if (!answers(selector)) return -100;
    return call(selector, args).integerValue() != 0 ? -1 : 0;
}

int64_t ZEZIVeltoSDK::applicationWillResignActive(const Value& application) {
    // In the forwards that follow, the argument list must match the selector: one value per colon,
    // in the same order.
    return forward("applicationWillResignActive:", {application},
                   "VTLog:-[ZEZIVeltoSDK(Extend) applicationWillResignActive:]");
}

int64_t ZEZIVeltoSDK::applicationDidEnterBackground(const Value& application) {
    return forward("applicationDidEnterBackground:", {application},
                   "VTLog:-[ZEZIVeltoSDK(Extend) applicationDidEnterBackground:]");
}

int64_t ZEZIVeltoSDK::applicationWillEnterForeground(const Value& application) {
    return forward("applicationWillEnterForeground:", {application},
                   "VTLog:-[ZEZIVeltoSDK(Extend) applicationWillEnterForeground:]");
}

int64_t ZEZIVeltoSDK::applicationDidBecomeActive(const Value& application) {
    return forward("applicationDidBecomeActive:", {application},
                   "VTLog:-[ZEZIVeltoSDK(Extend) applicationDidBecomeActive:]");
}

int64_t ZEZIVeltoSDK::applicationWillTerminate(const Value& application) {
    return forward("applicationWillTerminate:", {application},
                   "VTLog:-[ZEZIVeltoSDK(Extend) applicationWillTerminate:]");
}

int64_t ZEZIVeltoSDK::openURLApplication(const Value& url, const Value& application) {
    return forward("openURL:application:", {url, application}, "VTLog:-[ZEZIVeltoSDK(Extend) openURL:application:]");
}

int64_t ZEZIVeltoSDK::openURLSourceApplicationApplicationAnnotation(const Value& url, const Value& sourceApplication,
                                                                    const Value& application, const Value& annotation) {
    NSLog("VTLog:回调openURL sourceApplication app anonotation");
    return forward(
        "openURL:sourceApplication:application:annotation:", {url, sourceApplication, application, annotation},
        "VTLog:-[ZEZIVeltoSDK(Extend) openURL:sourceApplication:application:annotation:]");
}

int64_t ZEZIVeltoSDK::openURLApplicationOptions(const Value& url, const Value& application, const Value& options) {
    return forward("openURL:application:options:", {url, application, options},
                   "VTLog:回调OpenURL application options");
}

int64_t ZEZIVeltoSDK::applicationDidRegisterForRemoteNotificationsWithDeviceToken(const Value& application,
                                                                                  const Value& token) {
    // The token is stored as Base64 text, or as an empty text when it is not binary data. Storage
    // and plug-ins come before the forward, so they get the token even when the adapter has no
    // such method; plug-ins receive it unconverted.
    QMDevice::sharedInstance()->savePushToken(token.isData() ? Base64::encode(token.bytes()) : "");
    plugManager()->registeredPushToken(PlugManager::eventList({configuration(), token}));
    return forward("application:didRegisterForRemoteNotificationsWithDeviceToken:", {application, token},
                   "VTLog:-[ZEZIVeltoSDK(Extend) application:didRegisterForRemoteNotificationsWithDeviceToken:]");
}

int64_t ZEZIVeltoSDK::applicationDidFailToRegisterForRemoteNotificationsWithError(const Value& application,
                                                                                  const Value& error) {
    return forward("application:didFailToRegisterForRemoteNotificationsWithError:", {application, error},
                   "VTLog:-[ZEZIVeltoSDK(Extend) application:didFailToRegisterForRemoteNotificationsWithError:]");
}

int64_t ZEZIVeltoSDK::applicationDidReceiveRemoteNotification(const Value& application, const Value& payload) {
    return forward("application:didReceiveRemoteNotification:", {application, payload},
                   "VTLog:-[ZEZIVeltoSDK(Extend) application:didReceiveRemoteNotification:]");
}

int64_t ZEZIVeltoSDK::enterUserCenter() { return forward("enterUserCenter", {}, "VTLog:进入个人中心"); }

int64_t ZEZIVeltoSDK::callChannelSpecifyFunctionParameters(int64_t function, const Value& parameters) {
    // The text is built in a local string because forward takes a plain pointer; it stays valid
    // until that call returns.
    std::string line = NSStringWithFormat("VTLog:调用渠道指定方法=%d参数=%@", function, parameters);
    return forward("callSpecifyFunction:parameters:", {Value(function), parameters}, line.c_str());
}

int64_t ZEZIVeltoSDK::showToolBar(int64_t place) {
    return forward("showToolBar:", {Value(place)}, "VTLog:调用显示浮动工具栏");
}

int64_t ZEZIVeltoSDK::hideToolBar() { return forward("hideToolBar", {}, "VTLog:调用隐藏工具栏"); }

bool ZEZIVeltoSDK::applicationContinueUserActivityRestorationHandler(const Value& application, const Value& activity,
                                                                     const Value& restorationHandler) {
    if (answers("application:continueUserActivity:restorationHandler:"))
        call("application:continueUserActivity:restorationHandler:", {application, activity, restorationHandler});
    // The answer is true whether or not the adapter has the method, and its own answer is not
    // used.
    return true;
}

int64_t ZEZIVeltoSDK::applicationSupportedInterfaceOrientationsForWindow(const Value& application,
                                                                         const Value& window) {
    // Does not use forward, which would reduce the mask to 0 or -1. The caller needs the number
    // itself, 24 for landscape for example, and must tell it apart from -100.
    if (!answers("application:supportedInterfaceOrientationsForWindow:")) return -100;
    return call("application:supportedInterfaceOrientationsForWindow:", {application, window}).integerValue();
}

int64_t ZEZIVeltoSDK::callSDKShare(const std::shared_ptr<ZEZIVeltoSDKShareInfo>& share) {
    // The answer is 0 in both cases, so the caller cannot learn from it whether the channel offers
    // sharing.
    if (answers("callSDKShare:")) call("callSDKShare:", {Value(share)});
    return 0;
}

void ZEZIVeltoSDK::Getlocalized(const Value& text) {
    if (answers("Getlocalized:")) call("Getlocalized:", {text});
}

void ZEZIVeltoSDK::setAutoRotation(bool flag) {
    if (answers("setAutoRotation:")) call("setAutoRotation:", {Value(flag)});
    else NSLog("VTLog:the channel adapter has no setAutoRotation:");
}

int64_t ZEZIVeltoSDK::callFunction(int64_t type, const std::vector<Value>& args) {
    if (!answers("callFunction:args:")) {
        NSLog("VTLog:the channel adapter has no callFunction:args:");
        return -100;
    }
    // The arguments are packed into one array value, because the selector takes two parameters
    // whatever the number of arguments. The adapter's number is returned unchanged.
    return call("callFunction:args:", {Value(type), Value::array(args)}).integerValue();
}

// --- capability queries -----------------------------------------------------------------

bool ZEZIVeltoSDK::isFunctionSupported(const std::string& selector) {
    // These names are answered with true without asking the adapter.
    static const char* always[] = {"channelName",
                                   "channelVersion",
                                   "channelType",
                                   "initWithConfig:",
                                   "channelAppId",
                                   "channelAppKey",
                                   "appName",
                                   "login",
                                   "logout",
                                   "isLogined:",
                                   "userId",
                                   "userNick",
                                   "updateRoleInfoWith:",
                                   "payOrderInfo:roleInfo:",
                                   "setChannelOrientation:"};
    for (const char* name : always)
        if (selector == name) return true;
    // The public name differs from the adapter's: "pausedGame" is looked up as "pause".
    if (selector == "pausedGame") return answers("pause");
    // These depend on the channel, so the adapter is asked. A name in neither list gets false
    // without being looked up, so a new optional feature has to be added here.
    static const char* probed[] = {"enterUserCenter",
                                   "enterBBS",
                                   "openURL:sourceApplication:application:annotation:",
                                   "openURL:sourceApplication:",
                                   "showToolBar:",
                                   "hideToolBar",
                                   "cpsChannelId"};
    for (const char* name : probed)
        if (selector == name) return answers(name);
    return false;
}

bool ZEZIVeltoSDK::isFunctionTypeSupported(int64_t type) {
    NSLog("VTLog:%s", "-[ZEZIVeltoSDK(Extend) isFunctionTypeSupported:]");
    const char* selector = nullptr;
    // Translates a type number into the adapter's selector. 4 and numbers outside 0 to 7 have no
    // entry and answer false before the lookup, so the selector is set once the switch is passed.
    switch (type) {
        case 0: selector = "cpsChannelId"; break;
        case 1: selector = "pause"; break;
        case 2: selector = "enterUserCenter"; break;
        case 3: selector = "enterBBS"; break;
        case 5: selector = "showToolBar:"; break;
        case 6: selector = "hideToolBar"; break;
        case 7: selector = "enterCustomerServiceCenter"; break;
        default: return false;
    }
    return answers(selector);
}

// --- plug-in calls ------------------------------------------------------------------------

int64_t ZEZIVeltoSDK::callPlugParams(const std::string& name, const std::vector<Value>& params) {
    // The configuration goes in front, so the caller's first parameter is the second element the
    // plug-in sees.
    std::vector<Value> list = {configuration()};
    list.insert(list.end(), params.begin(), params.end());
    plugManager()->callPlugParams(name, Value::array(std::move(list)));
    // The plug-in's own result is not passed back.
    return 0;
}

int64_t ZEZIVeltoSDK::enterYunKeFuCenter(const Value& value) {
    NSLog("VTLog:Enter YunKefu");
    // The plug-in receives the list configuration, "1", value.
    return callPlugParams("CustomerServiceIOS", {Value("1"), value});
}

// The shared instance can be obtained by the text name "defaultInstance", which goes through the
// same locked creation as the direct call.
RT_REGISTER(ZEZIVeltoSDK, RT_CLASS_OP("defaultInstance", &ZEZIVeltoSDK::defaultInstance));
RT_CLASS_DEFINED(ZEZIVeltoSDK)
