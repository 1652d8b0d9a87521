// ZEZIVeltoChannel: the aggregator's one channel adapter. It carries out the
// channel operations of the facade and the core by calling the channel SDK's
// entry (QuorinSDKEntry::installed()) and reports the channel's results as the
// notifications "kZeziQCInitDidFinishedNotification", "kZeziQCLoginNotification",
// "kZeziQCLogoutNotification" and "kZeziQCRechargeResultNotification", posted
// synchronously on the calling thread (the core observes them).
//
// The facade and core find the adapter by name ("ZEZIVeltoChannel", class
// operation "defaultChannel") and ask it whether it answers an optional
// operation before calling it by name; every operation it has is registered
// by name. Its state lives in ZEZIVeltoChannelCooperater and VeltoChannelHelper.
//
// Fixed facts: channel name "Tarvolo_iOS", channel version "3.4", framework
// version "v1". Channel code: the configuration's "channel_type", else the
// configuration file's, else "977".
//
// One shared instance, made on first use as an instance of the class the
// operation was sent to. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "aggregator/ZEZIVeltoProductInfo.h"
#include "aggregator/ZEZIVeltoRoleInfo.h"
#include "platform/runtime/Object.h"

inline constexpr const char* kZEZIVeltoChannelClassName = "ZEZIVeltoChannel";

class ZEZIVeltoChannel : public NSObject {
    RT_CLASS_DECLARED(ZEZIVeltoChannel, NSObject)

public:
    static std::shared_ptr<ZEZIVeltoChannel> defaultChannel(rt::ReceivingClass cls);
    static std::shared_ptr<ZEZIVeltoChannel> defaultChannel() { return defaultChannel(staticClass()); }
    static void resetSharedInstanceForTesting();

    ZEZIVeltoChannel();

    // Channel init: keeps the configuration, starts the channel and posts the
    // init report (success) before it returns. Answers nil.
    Value initWithDictionaryApplicationDidFinishLaunchingWithOptions(const Value& configuration,
                                                                     const Value& application,
                                                                     const Value& launchOptions);
    Value initWithDictionary(const Value&) { return Value(); }
    // Opens the channel login unless one is open; 0.
    int64_t login();
    // Channel logout and its report; 0.
    int64_t logout();
    int64_t isLogined(std::function<void(bool)> block);
    Value userId() const;
    Value userNick() const;
    Value sessionId() const;
    // Keep a non-empty text, or a number as its decimal text; anything else is ignored.
    void updateUserId(const Value& v);
    void updateUserNick(const Value& v);
    void updateUserDict(const Value& dictionary);
    void updatePayDict(const Value& dictionary);
    // "realName", "age", "realResumeGame", "other" from the last login's status.
    Value realNameInfo() const;
    int64_t loginCheckLevel() const { return 1; }
    void updateRoleInfoWith(const std::shared_ptr<ZEZIVeltoRoleInfo>& role);
    void updateRoleInfoWithIsCreate(const std::shared_ptr<ZEZIVeltoRoleInfo>& role, bool isCreate);
    // Opens the channel pay screen; the result comes as the recharge report. 0.
    int64_t buyOrderIdProductInfoRoleInfo(const Value& orderId, const std::shared_ptr<ZEZIVeltoProductInfo>& product,
                                          const std::shared_ptr<ZEZIVeltoRoleInfo>& role);
    // ZEZIVeltoChannel(URL): each hands the URL to the channel; 0.
    int64_t openURLApplication(const Value& url, const Value& application);
    int64_t openURLApplicationOptions(const Value& url, const Value& application, const Value& options);
    int64_t openURLSourceApplicationApplicationAnnotation(const Value& url, const Value& sourceApplication,
                                                          const Value& application, const Value& annotation);
    // The channel's answer unchanged.
    int64_t applicationSupportedInterfaceOrientationsForWindow(const Value& application, const Value& window);
    Value channelName() const { return Value("Tarvolo_iOS"); }
    Value channelVersion() const { return Value("3.4"); }
    Value frameworkVersion() const { return Value("v1"); }
    Value channelCode() const;
    Value appId() const { return Value(""); }
    Value appKey() const { return Value(""); }
    Value appName() const { return Value(""); }
    // The configuration file's dictionary (an empty one when missing).
    Value findConfigDict() const;
    Value DES128DecryptDataWithKey(const Value& data, const Value& key) const;
    // "a=1&b=2" to {"a": "1", "b": "2"}; nil for anything but a text.
    Value praramsDicFromAtEqualStr(const Value& text) const;
};
