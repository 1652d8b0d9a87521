// SDKNetworkManager: the aggregator's client of its own server. It owns the
// public parameters every API request carries, the list of API hosts with the
// index of the host that answered last, and one operation per server call:
// the init report, the login check, the order, the role report, the
// anti-addiction page and the server-list refresh.
//
// An API call writes its parameters as compact JSON and posts the coded body
// json_data=E&product_code=C&sign=S (E: the JSON enciphered with the product
// key and Base64-encoded, "+" written "%2B"; S: MD5 of "json_data=E&product_code=C"
// followed by the product key K) through the host rotation: on a global queue,
// each host once from the kept index, wrapping round, 6 s each; the first
// host that gives any HTTP response ends the call and becomes the kept index.
// The block gets the reply dictionary, or nil when no host answered, on the
// queue that called (the main queue when called on the main thread), except
// the anti-addiction page, whose block runs on the main queue.
//
// Server list: GET "{base}/{product code}-{channel code}.html" (3 s, cache
// ignored; the base from the configuration's "veltosdk_server_ip_config",
// else the settings' default, which ends in "/"), a JSON array of host base
// URLs; only http(s) URLs with a host are taken (others are dropped and
// logged). They go in front of the configured hosts ("velto_server_config",
// else the default host) and the kept index becomes 0.
//
// Threads: callers call from the main thread in practice. The lock (a
// recursive lock) guards the host list, the kept index and the public
// parameters; it is never held across a request. Synchronous requests run on
// global-queue threads only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aggregator/ZEZIVeltoSDKGameRoleInfo.h"
#include "aggregator/ZEZIVeltoSDKPayOrderInfo.h"
#include "platform/dispatch/NSLock.h"
#include "platform/runtime/Object.h"

inline constexpr const char* kVeltoSDKVersion = "2.5.4";

class SDKNetworkManager : public NSObject {
    RT_CLASS_DECLARED(SDKNetworkManager, NSObject)

public:
    using ReplyBlock = std::function<void(const Value& reply)>;

    static std::shared_ptr<SDKNetworkManager> sharedInstance();
    static void resetSharedInstanceForTesting();

    SDKNetworkManager() = default;
    // The host list, the session id and the public parameters (made once, by sharedInstance).
    void setUp();

    // The public parameters with "time" and "channel_code" refreshed, as a
    // mutable copy made under the lock.
    Value publicDict();
    void setPublicDict(const Value& dictionary);
    std::string session_id() const { return sessionId_; }
    std::vector<std::string> serveUrls() const;
    void setServeUrls(std::vector<std::string> urls);
    uint64_t selectedIndex() const;
    void setSelectedIndex(uint64_t index);

    void updateServerListWithChannelParamsHandler(const Value& configuration, std::function<void()> handler);
    void initInterface(ReplyBlock block);
    void loginVerifyInterfaceHandler(const Value& parameters, ReplyBlock block);
    void orderInterfaceRoleInfoHandler(const std::shared_ptr<ZEZIVeltoSDKPayOrderInfo>& order,
                                       const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role, ReplyBlock block);
    void updateRoleWithUidNameRoleInfoHandler(const Value& uid, const Value& name,
                                              const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role, ReplyBlock block);
    void getAntiIndulgeMessage(ReplyBlock block);
    // The host rotation, used by every API call (body: the coded body).
    void requestUrlInterfaceParamMethodCompletionBlock(const std::string& path, const std::string& body,
                                                       const std::string& method, ReplyBlock block);

    // Calls nothing in the system makes, built like the live ones.
    void checkGameVersion(ReplyBlock block);
    void updateRoleInfoDictWithSignResultBlock(const Value& dictionary, bool sign, ReplyBlock block);
    void getPayData(ReplyBlock block);

    // The coded body of a parameter dictionary; nullopt when it cannot become JSON.
    static std::optional<std::string> codedBody(const Value& parameters);
    // Whether a server-list entry is an http(s) URL with a host.
    static bool isHostURL(const Value& entry);

private:
    static std::string productCode();
    static std::string productKey();
    static std::string channelCodeText();
    Value deviceParameters() const;
    // The calls through the report gateway: up to one try per known host.
    void retryOnGateway(std::string url, std::string param, std::string method, ReplyBlock block);

    mutable NSRecursiveLock lock_;
    std::vector<std::string> serveUrls_;
    uint64_t selectedIndex_ = 0;
    Value publicDict_;
    std::string sessionId_;
};
