// SDKCooperater: the aggregator's core. It holds the aggregator's state and
// runs its flows: the init (once per process, when the network is there), the
// login road (the channel's login report, the check with the aggregator server,
// the locally composed token when no server answered), and the channel's
// logout, pay, real-name, leave and pause reports, each turned into the
// aggregator notification the shell observes:
//
//   kZeziQC... (observed)                  kZeziQP... (posted, no sender)
//   InitDidFinishedNotification          -> InitDidFinishedNotification {"error" 0 | -21, "msg" "init finish"}
//   LoginNotification                    -> LoginNotification {"error", "msg", "uid", "user_name", "user_token",
//   extInfo} LogoutNotification                   -> LogoutNotification {"error" 0, "msg" "logout"}
//   RealAuthNotification                 -> RealAuthNotification {"age", "realName", "resumeGame", "other"}
//   RechargeResultNotification           -> NotiRecharge {"error" 0 | -400 | -401, "msg", order ids}
//   LeavedNotification                   -> LeavedNotification (user info unchanged)
//   PauseDidExitNotification             -> PauseOverNotification (user info unchanged)
//
// Login check outcomes: verified ("result" true): the server's identity; no
// host answered, a channel user id and a "checkkey" in the configuration: a
// locally composed token; otherwise "error" -3 "login fail", and a channel
// logout when the server's error id is present and is not 30001.
//
// The adapter is found by name (ZEZIVeltoChannel, "defaultChannel"); its
// optional operations are asked for by name before they are called.
//
// Threads: main thread only (the flags have no lock); observers run on the
// posting thread, and the adapter posts on the main thread; server replies
// come back on the main queue. The observers are registered by a start-up
// step, before the application loop.
#pragma once

#include <memory>
#include <string>

#include "aggregator/ZEZIVeltoChannel.h"
#include "aggregator/ZEZIVeltoChannelNotifyInfo.h"
#include "aggregator/ZEZIVeltoSDKInitConfigure.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/runtime/Object.h"

inline constexpr const char* kZeziQPInitDidFinishedNotification = "kZeziQPInitDidFinishedNotification";
inline constexpr const char* kZeziQPLoginNotification = "kZeziQPLoginNotification";
inline constexpr const char* kZeziQPLogoutNotification = "kZeziQPLogoutNotification";
inline constexpr const char* kZeziQPRealAuthNotification = "kZeziQPRealAuthNotification";
inline constexpr const char* kZeziQPNotiRecharge = "kZeziQPNotiRecharge";
inline constexpr const char* kZeziQPLeavedNotification = "kZeziQPLeavedNotification";
inline constexpr const char* kZeziQPPauseOverNotification = "kZeziQPPauseOverNotification";
inline constexpr const char* kZeziQPErrorKey = "error";
inline constexpr const char* kAntiIndulgeDefaultsKey = "KEY_AntiIndulge_KEY";

// The user info of the init, login, logout and recharge notifications, typed:
// the core (and ZEZIVeltoSDK for a refused order) writes each dictionary
// through its struct, the shell reads it back through the same one, so that
// the keys are named in one place. A nil field leaves its key out; reading
// gives nil for an absent key and the integer value of "error" (0 when absent).
// `dictionary()` is mutable.

// kZeziQPInitDidFinishedNotification: "error", "msg".
struct ZeziQPInitUserInfo {
    int64_t error = 0;
    Value msg{};
    Value dictionary() const;
    static ZeziQPInitUserInfo read(const Value& userInfo);
};

// kZeziQPLoginNotification: "error", "msg", "uid", "user_name", "user_token";
// the core then adds the entries of the channel's "extInfo", which this
// struct does not read.
struct ZeziQPLoginUserInfo {
    int64_t error = 0;
    Value msg{};
    Value uid{};
    Value userName{};
    Value userToken{};
    Value dictionary() const;
    static ZeziQPLoginUserInfo read(const Value& userInfo);
};

// kZeziQPLogoutNotification: "error", "msg".
struct ZeziQPLogoutUserInfo {
    int64_t error = 0;
    Value msg{};
    Value dictionary() const;
    static ZeziQPLogoutUserInfo read(const Value& userInfo);
};

// kZeziQPNotiRecharge: "error", "msg", "orderId", "cpOrderId", "sdkOrderId",
// "extraParams".
struct ZeziQPRechargeUserInfo {
    int64_t error = 0;
    Value msg{};
    Value orderId{};
    Value cpOrderId{};
    Value sdkOrderId{};
    Value extraParams{};
    Value dictionary() const;
    static ZeziQPRechargeUserInfo read(const Value& userInfo);
};

class SDKCooperater : public NSObject {
    RT_CLASS_DECLARED(SDKCooperater, NSObject)
    RT_PROPERTY(bool, isCheckLogining, setIsCheckLogining)
    RT_PROPERTY(bool, isLogout, setIsLogout)
    RT_PROPERTY(bool, veltoOnlyFlag, setVeltoOnlyFlag)
    RT_PROPERTY(bool, isCallLogin, setIsCallLogin)
    RT_PROPERTY(bool, isInitSuccess, setIsInitSuccess)
    RT_PROPERTY(bool, hasCallInit, setHasCallInit)
    RT_PROPERTY(bool, stopCreateRole, setStopCreateRole)
    RT_PROPERTY(bool, isloginDisabled, setIsloginDisabled)
    RT_PROPERTY(bool, initing, setIniting)
    RT_PROPERTY(bool, hasAddNotify, setHasAddNotify)
    RT_PROPERTY(std::shared_ptr<ZEZIVeltoSDKInitConfigure>, platformCfg, setPlatformCfg)
    RT_PROPERTY(Value, channelCfg, setChannelCfg, rt::objectTypeCode("NSDictionary"))
    RT_PROPERTY_COPY(lastUserToken, setLastUserToken, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(veltoOnlyName, setVeltoOnlyName, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(launchOptions, setLaunchOptions, rt::objectTypeCode("NSDictionary"))
    RT_PROPERTY_COPY(paramsDic, setParamsDic, rt::objectTypeCode("NSDictionary"))
    RT_PROPERTY_COPY(stopCreateTime, setStopCreateTime, rt::objectTypeCode("NSString"))
    // The application object the shell passed at start-up (the plug-ins' willInit: and the adapter's init get it).
    RT_PROPERTY(Value, application, setApplication)

public:
    static std::shared_ptr<SDKCooperater> shareCooperater();
    // Tests: removes the observers and forgets the core.
    static void resetSharedInstanceForTesting();
    // The start-up step: the core's observers.
    static void startupStep() { shareCooperater()->addPlatformNotifications(); }

    // The channel adapter, found by name.
    static std::shared_ptr<ZEZIVeltoChannel> channel();
    // Whether the adapter answers an optional operation, and calling it by name.
    static bool channelAnswers(const char* selector);
    static Value callChannel(const char* selector, const std::vector<Value>& args = {});

    void addPlatformNotifications();
    void beginVeltoSDKInit();
    static int64_t errorCode(int64_t status);
    std::string getPaayParams() const;

    void channelPlatformInitResult(const NSNotification& notification);
    void channelPlatformLoginResult(const NSNotification& notification);
    void channelPlatformLogoutResult(const NSNotification& notification);
    void channelPlatformRealAuthResult(const NSNotification& notification);
    void channelPlatformPayResult(const NSNotification& notification);
    void channelPlatformLeavedResult(const NSNotification& notification);
    void channelPlatformPauseOverResult(const NSNotification& notification);

    // The replies of the server calls the core makes.
    void initReportReply(const Value& reply);
    void loginCheckReply(const Value& reply, const Value& channelReport);

private:
    // Posts `result` with the entries of the channel report's "extInfo" over it.
    void postLoginResult(const ZeziQPLoginUserInfo& result, const Value& channelReport) const;
    void showAlert(const Value& title, const Value& message, const std::string& button) const;
};
