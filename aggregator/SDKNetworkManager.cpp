/*
 * Builds the aggregator's server requests and brings the replies back to their callers. For the
 * init, login check, order, role and version calls, the parameters are merged with the shared
 * public values, turned into an encrypted and signed body, and tried on one host after another
 * until one replies. The host list, the index of the host to start with and the public values are
 * shared between callers and worker blocks; after set-up they are used under one lock, which is
 * released before any network call. The anti-addiction, gateway and pay-data calls go to the
 * report host instead.
 */
#include "aggregator/SDKNetworkManager.h"

#include <algorithm>
#include <mutex>

#include "aggregator/NSDictionary+Extend.h"
#include "aggregator/NSString+Extend.h"
#include "aggregator/NetworkInterface.h"
#include "aggregator/QMDevice.h"
#include "aggregator/SDKCooperater.h"
#include "aggregator/VeltoSDKSettings.h"
#include "aggregator/VeltoSDKText.h"
#include "aggregator/ZEZIVeltoChannel.h"
#include "aggregator/ZEZIVeltoSDK.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/SharedInstanceSlot.h"
#include "platform/security/SecRandom.h"

using VeltoSDKText::plainText;
using VeltoSDKText::textForm;

namespace {

// These paths are appended to a host as they stand, so each begins with a slash and a host entry
// is expected without one at its end.
constexpr const char* kInitPath = "/v1/api/init";
constexpr const char* kCheckLoginPath = "/v2/users/checklogin";
constexpr const char* kOrderPath = "/v1/order/orderpay";
constexpr const char* kRolePath = "/v1/users/updateGameRoleInfo";
constexpr const char* kCheckVersionPath = "/v2/users/checkversion";

std::shared_ptr<ZEZIVeltoChannel> channel() { return SDKCooperater::channel(); }

// The queue a block goes back to: the calling block's queue, the main queue
// on the main thread, else a global queue.
dispatch_queue_t callingQueue() {
    if (auto q = dispatch_current_queue()) return q;
    if (NSThread::isMainThread()) return dispatch_get_main_queue();
    // With this fallback the reply may arrive on any worker thread, so a caller on a plain
    // background thread must not count on thread affinity.
    return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
}

dispatch_queue_t globalQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0); }

// The clock counts seconds with a fraction: 1700000000.5 becomes 1700000000500.
int64_t nowMilliseconds() { return static_cast<int64_t>(PlatformClock::now() * 1000); }

// A copy of `base` with every entry of `over` added over it.
Value merged(const Value& base, const Value& over) {
    // Works on a copy, so neither argument changes. Where both have a key, the value from `over`
    // stays, so the order of the arguments decides who wins.
    Value out = base.isDictionary() ? base.mutableCopy() : Value::mutableDictionary();
    for (const auto& [k, v] : over.entries()) out.set(k, v);
    return out;
}

// The sign: MD5 of "json_data=E&product_code=C" with the key K right after C.
std::string signOf(const std::string& e, const std::string& code, const std::string& key) {
    return NSString_Extend::md5Stringg("json_data=" + e + "&product_code=" + code + key);
}

// The block runs through the queue even when the result is known at once, so a caller never gets
// its reply before its own call has returned. A nil reply stands for "no answer"; an empty block
// is allowed.
void deliver(const dispatch_queue_t& queue, const SDKNetworkManager::ReplyBlock& block, Value reply) {
    dispatch_async(queue, [block, reply] {
        if (block) block(reply);
    });
}

}  // namespace

std::shared_ptr<SDKNetworkManager> SDKNetworkManager::sharedInstance() {
    // Held until setUp() is done, so a second thread cannot get hold of an instance that has no
    // hosts or public values yet.
    std::lock_guard lock(SharedInstanceSlot<SDKNetworkManager>::mutex());
    if (!SharedInstanceSlot<SDKNetworkManager>::instance()) {
        SharedInstanceSlot<SDKNetworkManager>::instance() = make<SDKNetworkManager>();
        SharedInstanceSlot<SDKNetworkManager>::instance()->setUp();
    }
    return SharedInstanceSlot<SDKNetworkManager>::instance();
}

void SDKNetworkManager::resetSharedInstanceForTesting() {
    std::lock_guard lock(SharedInstanceSlot<SDKNetworkManager>::mutex());
    // Drops only the shared reference. A request still running holds its own one and finishes on
    // the old object.
    SharedInstanceSlot<SDKNetworkManager>::instance().reset();
}

// Takes no lock, because the instance has not been handed out yet. The list starts with the
// default host alone; updateServerListWithChannelParamsHandler() extends or replaces it.
void SDKNetworkManager::setUp() {
    serveUrls_ = {VeltoSDKSettings::current().apiHost};
    selectedIndex_ = 0;
    auto device = QMDevice::sharedInstance();
    // The random number makes the session id differ between instances on the same device; it then
    // stays fixed for the life of this one.
    sessionId_ = NSString_Extend::md5Stringg(
        NSStringWithFormat("%@_%ld", device->deviceID(), static_cast<long>(Crypto::randomUniform(UINT32_MAX))));
    auto adapter = channel();
    // The values that go with each signed request. There is no "time" here, because publicDict()
    // sets it at each reading.
    publicDict_ = Value::mutableDictionary({
        {"channel_code", Value(adapter->channelCode().integerValue())},
        {"platform", Value(1)},
        {"device_id", Value(device->deviceID())},
        {"idfa", Value(device->idfa())},
        {"session_id", Value(sessionId_)},
        {"sdk_v", Value(kVeltoSDKVersion)},
        {"sdk_sub_v", adapter->frameworkVersion()},
        {"channel_sdk_v", adapter->channelVersion()},
        {"product_v", Value("")},
        {"device_os", Value(device->osName())},
        {"device_os_v", Value(device->os_version())},
        {"device_name", Value(device->deviceName())},
        {"debug", Value(true)},
        {"screen_height", Value(device->screen_Height())},
        {"screen_width", Value(device->screen_Width())},
        {"dpi", Value(device->deviceDpi())},
        {"net_type", Value(1)},
    });
}

Value SDKNetworkManager::publicDict() {
    // The adapter is asked before the lock is taken, so its code does not run while other threads
    // wait for lock_.
    Value code(channel()->channelCode().integerValue());
    std::lock_guard lock(lock_);
    // Time and channel code are renewed at each call, so a request carries the current ones even
    // after setPublicDict() has replaced the rest.
    publicDict_.set("time", Value(nowMilliseconds()));
    publicDict_.set("channel_code", code);
    // Callers add their own entries to what they get, so they receive a copy and cannot alter the
    // shared values.
    return publicDict_.mutableCopy();
}

void SDKNetworkManager::setPublicDict(const Value& dictionary) {
    std::lock_guard lock(lock_);
    // Replaces the whole set and does not merge. Anything but a dictionary empties it, and then
    // only time and channel code come back.
    publicDict_ = dictionary.isDictionary() ? dictionary.mutableCopy() : Value::mutableDictionary();
}

std::vector<std::string> SDKNetworkManager::serveUrls() const {
    std::lock_guard lock(lock_);
    return serveUrls_;
}

void SDKNetworkManager::setServeUrls(std::vector<std::string> urls) {
    std::lock_guard lock(lock_);
    // The start index is left alone. If it now lies past the end of a shorter list, the request
    // loop begins at 0.
    serveUrls_ = std::move(urls);
}

uint64_t SDKNetworkManager::selectedIndex() const {
    std::lock_guard lock(lock_);
    return selectedIndex_;
}

void SDKNetworkManager::setSelectedIndex(uint64_t index) {
    std::lock_guard lock(lock_);
    selectedIndex_ = index;
}

std::string SDKNetworkManager::productCode() {
    auto cfg = SDKCooperater::shareCooperater()->platformCfg();
    // Before the configuration is set this gives empty text, so requests should wait until the
    // core has its platformCfg.
    return cfg ? plainText(cfg->productCode()) : "";
}

std::string SDKNetworkManager::productKey() {
    auto cfg = SDKCooperater::shareCooperater()->platformCfg();
    return cfg ? plainText(cfg->productKey()) : "";
}

// The text form is for page names; the public values carry the same code as an integer.
std::string SDKNetworkManager::channelCodeText() { return textForm(channel()->channelCode()); }

// Turns parameters into the form body json_data, product_code, sign. Gives nothing when they
// cannot be written as JSON or the encryption yields no text; callers then report a nil reply
// without touching the network.
std::optional<std::string> SDKNetworkManager::codedBody(const Value& parameters) {
    auto json = NSDictionary_Extend::jsonString(parameters);
    if (!json) return std::nullopt;
    const std::string code = productCode();
    const std::string key = productKey();
    // The product key serves twice: it encrypts the JSON here and goes into the sign below.
    Value e = NSString_Extend::urlEncodeFromBase64StrOfDES128Encryptt(*json, key);
    if (!e.isString()) return std::nullopt;
    // The sign covers the encrypted text exactly as it is sent, so the text must not be changed or
    // encoded again after this point.
    std::string sign = signOf(e.str(), code, key);
    return NSStringWithFormat("%@=%@&%@=%@&%@=%@", "json_data", e, "product_code", code, "sign", sign);
}

bool SDKNetworkManager::isHostURL(const Value& entry) {
    if (!entry.isString()) return false;
    Value url = Value::url(entry.str());
    if (url.isNil()) return false;
    std::string scheme = NSURL::scheme(url).value_or("");
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return (scheme == "http" || scheme == "https") && !NSURL::host(url).value_or("").empty();
}

void SDKNetworkManager::requestUrlInterfaceParamMethodCompletionBlock(const std::string& path, const std::string& body,
                                                                      const std::string& method, ReplyBlock block) {
    // Has to be read before the dispatch: inside the worker block it would name the worker's
    // queue, and the reply would go there.
    dispatch_queue_t caller = callingQueue();
    auto self = std::static_pointer_cast<SDKNetworkManager>(shared_from_this());
    dispatch_async(globalQueue(), [self, caller, path, body, method, block] {
        std::vector<std::string> hosts;
        uint64_t i = 0;
        {
            // Host list and index are copied together, so a list update during the request does
            // not disturb the loop, and the lock is free while the network is waited for.
            std::lock_guard lock(self->lock_);
            hosts = self->serveUrls_;
            i = self->selectedIndex_;
        }
        // Tries each host at most once, beginning with the last one that answered. With three
        // hosts and index 2 the order is 2, 0, 1. With an empty list the loop is skipped and the
        // caller gets nil.
        for (size_t tried = 0; tried < hosts.size(); ++tried) {
            // The stored index may come from a longer list or from setSelectedIndex(), which
            // checks no range.
            if (i >= hosts.size()) i = 0;
            Value reply =
                NetworkInterface::sharedInstance()->addSyncHttpRequestParamMethod(hosts[i] + path, body, method);
            // Any reply ends the search, a refusal by the server included; only silence moves on
            // to the next host.
            if (!reply.isNil()) {
                {
                    std::lock_guard lock(self->lock_);
                    // The next request starts with the host that has just answered and does not
                    // wait again for the dead ones before it.
                    self->selectedIndex_ = i;
                }
                deliver(caller, block, reply);
                return;
            }
            i = i + 1 < hosts.size() ? i + 1 : 0;
        }
        deliver(caller, block, Value());
    });
}

void SDKNetworkManager::updateServerListWithChannelParamsHandler(const Value& configuration,
                                                                 std::function<void()> handler) {
    // Both the queue and the product and channel codes are read here, on the calling thread,
    // because the core they come from is for the main thread only.
    dispatch_queue_t caller = callingQueue();
    auto self = std::static_pointer_cast<SDKNetworkManager>(shared_from_this());
    const std::string code = productCode();
    const std::string channelCode = channelCodeText();
    dispatch_async(globalQueue(), [self, caller, configuration, handler, code, channelCode] {
        Value configuredBase = configuration["veltosdk_server_ip_config"];
        std::string base = VeltoSDKText::isNonEmptyText(configuredBase) ? std::string(configuredBase.str())
                                                                        : VeltoSDKSettings::current().serverListBase;
        Value configured = configuration["velto_server_config"];
        // Configured hosts replace the list, whereas fetched ones are put in front of it. Starting
        // from [api], a configured [a] and a fetched [f] give [f, a]; without the configured entry
        // the result is [f, api].
        if (configured.isArray() && configured.count() > 0) {
            std::vector<std::string> hosts;
            for (const Value& entry : configured.items()) {
                if (isHostURL(entry)) hosts.push_back(entry.str());
                else NSLog("VTLog:velto_server_config entry dropped, not an http(s) host URL: %@", entry);
            }
            // If no entry passes the check, the previous list stays, so a bad configuration cannot
            // leave the manager without a host.
            if (!hosts.empty()) {
                std::lock_guard lock(self->lock_);
                self->serveUrls_ = std::move(hosts);
            }
        }
        // With base B, code C and channel 7 the page is B/C-7.html.
        std::string page = NSStringWithFormat("%@/%@-%@.html", base, code, channelCode);
        Value fetched = NetworkInterface::sharedInstance()->addSyncHttpRequest2ParamMethod(page, "", "GET");
        std::vector<std::string> front;
        for (const Value& entry : fetched.items()) {
            if (isHostURL(entry)) front.push_back(entry.str());
            else NSLog("VTLog:server-list entry dropped, not an http(s) host URL: %@", entry);
        }
        if (!front.empty()) {
            std::lock_guard lock(self->lock_);
            // The earlier hosts stay behind the fetched ones as fallbacks. Doubles are not
            // removed, so a host named in both places is tried twice.
            front.insert(front.end(), self->serveUrls_.begin(), self->serveUrls_.end());
            self->serveUrls_ = std::move(front);
            // The index belonged to the old order; going back to 0 makes the first fetched host
            // the first to be asked.
            self->selectedIndex_ = 0;
        }
        // Runs whether or not the fetch brought anything, and after the list is final, so the
        // handler is the place to send the first request from.
        dispatch_async(caller, [handler] {
            if (handler) handler();
        });
    });
}

// Sizes and battery level go out as formatted text: 84.6 percent becomes "85". "ismobiledevice" is
// 1 only when the device name contains "iPhone", so an iPad gives 0. The empty entries keep their
// keys in the request.
Value SDKNetworkManager::deviceParameters() const {
    auto d = QMDevice::sharedInstance();
    return Value::mutableDictionary({
        {"deviceCustomeName", Value(d->deviceCustomeName())},
        {"mobileProviderCode", Value(d->mobileProviderCode())},
        {"wifiName", Value(d->wifiName())},
        {"wifiIP", Value(d->wifiIP())},
        {"capacityAll", Value(NSStringWithFormat("%.2f", d->capacityAll()))},
        {"capacityLast", Value(NSStringWithFormat("%.2f", d->capacityLast()))},
        {"powerLast", Value(NSStringWithFormat("%.0f", d->powerLast()))},
        {"os_language", Value(d->osLanguage())},
        {"country_code", Value(d->osCountryCode())},
        {"ismobiledevice", Value(d->deviceName().find("iPhone") != std::string::npos ? 1 : 0)},
        {"imei", Value("")},
        {"imsi", Value("")},
        {"wifimac", Value("")},
        {"bluetooth_mac", Value("")},
        {"push_token", Value(d->device_pushToken())},
    });
}

void SDKNetworkManager::initInterface(ReplyBlock block) {
    // Device values go over the public ones where a key occurs in both.
    Value parameters = merged(publicDict(), deviceParameters());
    auto body = codedBody(parameters);
    // A body that cannot be built looks to the caller like a request no host answered: a nil
    // reply, delivered later.
    if (!body) return deliver(callingQueue(), block, Value());
    requestUrlInterfaceParamMethodCompletionBlock(kInitPath, *body, "POST", std::move(block));
}

void SDKNetworkManager::loginVerifyInterfaceHandler(const Value& parameters, ReplyBlock block) {
    Value all = merged(publicDict(), parameters);
    auto json = NSDictionary_Extend::jsonString(all);
    // The parameters include the channel's session sign, so the text passes through LogRedact
    // before it is logged.
    NSLog("VTLog:登录校验参数:%@", LogRedact(json.value_or("")));
    auto body = codedBody(all);
    if (!body) return deliver(callingQueue(), block, Value());
    requestUrlInterfaceParamMethodCompletionBlock(kCheckLoginPath, *body, "POST", std::move(block));
}

void SDKNetworkManager::orderInterfaceRoleInfoHandler(const std::shared_ptr<ZEZIVeltoSDKPayOrderInfo>& order,
                                                      const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role,
                                                      ReplyBlock block) {
    auto adapter = channel();
    // Without a role this stays an empty object that is still encoded and sent, so
    // "game_role_info" is present in either case.
    Value roleObject = Value::mutableDictionary();
    if (role) {
        roleObject.set("server_name", role->serverName());
        roleObject.set("server_id", role->serverId());
        roleObject.set("game_role_name", role->gameRoleName());
        roleObject.set("game_role_id", role->gameRoleID());
        roleObject.set("game_role_balance", role->gameUserBalance());
        roleObject.set("vip_level", role->vipLevel());
        roleObject.set("game_role_level", role->gameUserLevel());
        roleObject.set("party_name", role->partyName());
    }
    auto roleJson = NSDictionary_Extend::jsonString(roleObject);
    Value orderParameters = Value::mutableDictionary();
    orderParameters.set("uid", adapter->userId());
    // A missing nick is sent as empty text.
    orderParameters.set("user_name", adapter->userNick().isNil() ? Value("") : adapter->userNick());
    orderParameters.set("token", Value(VeltoSDKText::nonEmptyTextOr(adapter->sessionId())));
    if (order) {
        orderParameters.set("goods_id", order->goodsID());
        orderParameters.set("goods_name", order->productName());
        orderParameters.set("goods_desc", order->productDesc().isNil() ? Value("") : order->productDesc());
        orderParameters.set("cp_order_id", order->cpOrderID());
        orderParameters.set("price", Value(order->price()));
        orderParameters.set("count", Value(order->count()));
        orderParameters.set("amount", Value(order->amount()));
        orderParameters.set("callback_url", order->callbackUrl());
        orderParameters.set("extras_params", order->extrasParams());
    }
    // The role travels as base64 of its own JSON inside the order's JSON, one text value and not a
    // nested object.
    orderParameters.set("game_role_info", Value(NSString_Extend::base64Stringg(roleJson.value_or(""))));
    Value parameters = publicDict();
    std::string payParams = SDKCooperater::shareCooperater()->getPaayParams();
    // The key is left out altogether when the core has no pay parameters.
    if (!payParams.empty()) parameters.set("pay_params", Value(payParams));
    // The order's entries are laid over the public values and "pay_params", so they win for a
    // shared key.
    parameters = merged(parameters, orderParameters);
    // If the role could not be written as JSON, the order is dropped here. The empty text put in
    // for it above is therefore never sent.
    auto body = roleJson ? codedBody(parameters) : std::nullopt;
    if (!body) {
        NSLog("数据错误,检查相关参数");
        return deliver(callingQueue(), block, Value());
    }
    requestUrlInterfaceParamMethodCompletionBlock(kOrderPath, *body, "POST", std::move(block));
}

void SDKNetworkManager::updateRoleWithUidNameRoleInfoHandler(const Value& uid, const Value& name,
                                                             const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role,
                                                             ReplyBlock block) {
    // This call has key names of its own, such as "username" and "serverID" where the order uses
    // "user_name" and "server_id", so the two builders cannot share a dictionary. Without a role
    // just uid and username are added to the public values.
    Value roleParameters = Value::mutableDictionary();
    roleParameters.set("uid", uid);
    roleParameters.set("username", name);
    if (role) {
        roleParameters.set("serverID", role->serverId());
        roleParameters.set("serverName", role->serverName());
        roleParameters.set("gameRoleName", role->gameRoleName());
        roleParameters.set("gameRoleID", role->gameRoleID());
        roleParameters.set("gameRoleBalance", role->gameUserBalance());
        roleParameters.set("vipLevel", role->vipLevel());
        roleParameters.set("gameRoleLevel", role->gameUserLevel());
        roleParameters.set("partyName", role->partyName());
        roleParameters.set("gameRolePower", role->fightPower());
        roleParameters.set("gameRoleGender", role->roleGender());
        roleParameters.set("roleCreateTime", role->creatTime());
        roleParameters.set("partyRoleId", role->partyRoleId());
        roleParameters.set("partyRoleName", role->partyRoleName());
        roleParameters.set("profession", role->profession());
        roleParameters.set("professionId", role->professionId());
    }
    // Here the public values win over the role's.
    Value parameters = merged(roleParameters, publicDict());
    auto body = codedBody(parameters);
    if (!body) return deliver(callingQueue(), block, Value());
    requestUrlInterfaceParamMethodCompletionBlock(kRolePath, *body, "POST", std::move(block));
}

void SDKNetworkManager::getAntiIndulgeMessage(ReplyBlock block) {
    std::string url =
        NSStringWithFormat("%@/%@/%@.html", VeltoSDKSettings::current().reportHost, productCode(), channelCodeText());
    // The block goes straight to the network layer: no host list, no signed body and no return
    // through deliver(), so the queue of the reply is not chosen here.
    NetworkInterface::sharedInstance()->addHttpRequestParamMethodCompletionBlock(url, "", "GET", std::move(block));
}

void SDKNetworkManager::checkGameVersion(ReplyBlock block) {
    // Sends the public values alone, with nothing laid over them.
    auto body = codedBody(publicDict());
    if (!body) return deliver(callingQueue(), block, Value());
    requestUrlInterfaceParamMethodCompletionBlock(kCheckVersionPath, *body, "POST", std::move(block));
}

// Repeats one fixed URL instead of changing hosts, and stops at the first reply. The size of the
// host list merely sets the number of tries: three hosts allow three, an empty list still allows
// one. There is no pause between tries.
void SDKNetworkManager::retryOnGateway(std::string url, std::string param, std::string method, ReplyBlock block) {
    dispatch_queue_t caller = callingQueue();
    size_t tries = std::max<size_t>(serveUrls().size(), 1);
    dispatch_async(globalQueue(), [caller, url, param, method, block, tries] {
        Value reply;
        for (size_t i = 0; i < tries && reply.isNil(); ++i)
            reply = NetworkInterface::sharedInstance()->addSyncHttpRequestParamMethod(url, param, method);
        deliver(caller, block, reply);
    });
}

void SDKNetworkManager::updateRoleInfoDictWithSignResultBlock(const Value& dictionary, bool sign, ReplyBlock block) {
    Value parameters = dictionary.isDictionary() ? dictionary.mutableCopy() : Value::mutableDictionary();
    // The sign is worked out before it is added, so it covers the caller's entries only. The
    // encrypted text is used just for this; the query carries the entries as plain pairs.
    if (sign) {
        auto json = NSDictionary_Extend::jsonString(parameters);
        Value e = NSString_Extend::urlEncodeFromBase64StrOfDES128Encryptt(json.value_or(""), productKey());
        parameters.set("sign", Value(signOf(e.str(), productCode(), productKey())));
    }
    std::string query;
    for (const auto& [k, v] : parameters.entries()) query += NSStringWithFormat("%@=%@&", k, v);
    // Removes the last "&": {a:1, b:2} gives "a=1&b=2&" and then "a=1&b=2". The check matters
    // because pop_back on an empty string is undefined.
    if (!query.empty()) query.pop_back();
    retryOnGateway(NSStringWithFormat("%@/%@", VeltoSDKSettings::current().reportHost + "/api", "gateway"), query,
                   "GET", std::move(block));
}

void SDKNetworkManager::getPayData(ReplyBlock block) {
    auto adapter = channel();
    Value realName = ZEZIVeltoSDK::defaultInstance()->realNameInfo();
    Value version = NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString");
    // The pairs are written out by hand in a fixed order, as the sign below is taken over this
    // very text; moving or renaming a pair changes the sign.
    std::string pairs = NSStringWithFormat(
        "%@=%@&%@=%@&%@=%@&%@=%@&%@=%@&%@=%@&%@=%@&%@=%lld&%@=%@&%@=%@&%@=%@", "uid", adapter->userId(), "productCode",
        productCode(), "realStatus", realName["realName"], "action", "checkRealnamePay", "gameVersion", version,
        "sdkVersion", kVeltoSDKVersion, "channelVersion", adapter->channelVersion(), "time",
        static_cast<long long>(nowMilliseconds()), "deviceId", QMDevice::sharedInstance()->deviceID(), "age",
        realName["age"], "channelCode", adapter->channelCode());
    // The digest is computed before the append, so it covers the pairs without the "&sign=" part,
    // which must stay last.
    pairs += "&sign=" + NSString_Extend::md5Stringg(pairs);
    retryOnGateway(NSStringWithFormat("%@/%@", VeltoSDKSettings::current().reportHost + "/api", "getData"), pairs,
                   "POST", std::move(block));
}

RT_REGISTER(SDKNetworkManager);
RT_CLASS_DEFINED(SDKNetworkManager)
