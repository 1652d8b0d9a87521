// ZEZIVeltoSDK: the aggregator's public face and the game shell's only way
// into the SDK stack: start-up, login and logout, role reports, payment,
// channel facts, lifecycle and URL forwards, capability queries and plug-in
// calls. It does little work of its own: the core (SDKCooperater) holds the
// state and runs the flows, the plug-in manager is told of every step, the
// server client creates orders and takes role reports, the channel adapter
// carries out the channel's side, the device profile gives the device id.
//
// Integer results: 0 done (or handed on; the result follows as a
// notification), -1 the adapter answered non-zero, -4 a login check is
// running, -5 login disabled by the server, -10 the adapter's logout answered
// -4, -20 login before the init succeeded (it runs once the init succeeds),
// -100 the adapter lacks the operation. The adapter's optional operations are
// asked for by name before they are called.
//
// Orders: a price of 0 becomes amount / count (a count of 0 becomes 1); a
// missing description becomes the product name (count 1) or count followed by
// the name. An order the server refuses or does not answer opens no pay
// screen and is posted as "kZeziQPNotiRecharge" -400 "Pay failed" with the
// game's order id.
//
// Threads: every operation on the main thread; results come as the core's
// notifications on the main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aggregator/ZEZIVeltoProductInfo.h"
#include "aggregator/ZEZIVeltoRoleInfo.h"
#include "aggregator/ZEZIVeltoSDKGameRoleInfo.h"
#include "aggregator/ZEZIVeltoSDKInitConfigure.h"
#include "aggregator/ZEZIVeltoSDKPayOrderInfo.h"
#include "aggregator/ZEZIVeltoSDKShareInfo.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/StartupSequence.h"

class ZEZIVeltoSDK : public NSObject {
    RT_CLASS_DECLARED(ZEZIVeltoSDK, NSObject)

public:
    // The shared facade (made once, with the core); logs "VTLog:defaultInstance".
    static std::shared_ptr<ZEZIVeltoSDK> defaultInstance();
    // The aggregator's start-up steps, in order: the plug-in list, the core's
    // observers, the network watcher.
    static void addStartupSteps(StartupSequence& sequence);
    // Tests: forgets every shared object of the aggregator (facade, last role,
    // core and its observers, plug-ins, server client, device profile, network
    // watcher, adapter state).
    static void resetAggregatorForTesting();

    // --- start-up and configuration ------------------------------------------------
    // Starts the aggregator once per process; 0 always.
    int64_t initWithConfigApplicationDidFinishLaunchingWithOptions(std::shared_ptr<ZEZIVeltoSDKInitConfigure> config,
                                                                   const Value& application,
                                                                   const Value& launchOptions);
    Value getConfigValue(const std::string& key);
    Value DES128DecryptDataWithKey(const Value& data, const std::string& key) const;
    std::string SDKVersion() const { return "2.5.4"; }

    // --- account --------------------------------------------------------------------
    int64_t login();
    int64_t logout();
    Value userId();
    Value userToken();
    Value userNick();
    Value realNameInfo();
    int64_t realAuth();
    int64_t userType();
    int64_t getChannelUserLoginType();
    Value getChannelUserExtInfo();
    std::string getDeviceID();
    void resetDeviceID();

    // --- roles ----------------------------------------------------------------------
    void updateRoleInfoWithIsCreate(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role, bool isCreate);
    void updateRoleInfoWith(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role);
    void createRole(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role) { updateRoleInfoWith(role); }
    void enterGame(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role) { updateRoleInfoWith(role); }
    void updateRole(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role) { updateRoleInfoWith(role); }

    // --- payment --------------------------------------------------------------------
    int64_t payOrderInfoRoleInfo(const std::shared_ptr<ZEZIVeltoSDKPayOrderInfo>& order,
                                 const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role);
    void payAntiIndulgeProductInfoRoleInfoOrderInfo(const Value& orderId,
                                                    const std::shared_ptr<ZEZIVeltoProductInfo>& product,
                                                    const std::shared_ptr<ZEZIVeltoRoleInfo>& role,
                                                    const std::shared_ptr<ZEZIVeltoSDKPayOrderInfo>& order);

    // --- channel facts --------------------------------------------------------------
    Value channelName();
    Value channelVersion();
    int64_t channelType();
    Value cpsChannelId();

    // --- forwards (-100 without the adapter's operation, -1 on its non-zero answer, else 0)
    int64_t applicationWillResignActive(const Value& application);
    int64_t applicationDidEnterBackground(const Value& application);
    int64_t applicationWillEnterForeground(const Value& application);
    int64_t applicationDidBecomeActive(const Value& application);
    int64_t applicationWillTerminate(const Value& application);
    int64_t openURLApplication(const Value& url, const Value& application);
    int64_t openURLSourceApplicationApplicationAnnotation(const Value& url, const Value& sourceApplication,
                                                          const Value& application, const Value& annotation);
    int64_t openURLApplicationOptions(const Value& url, const Value& application, const Value& options);
    int64_t applicationDidRegisterForRemoteNotificationsWithDeviceToken(const Value& application, const Value& token);
    int64_t applicationDidFailToRegisterForRemoteNotificationsWithError(const Value& application, const Value& error);
    int64_t applicationDidReceiveRemoteNotification(const Value& application, const Value& payload);
    int64_t enterUserCenter();
    int64_t callChannelSpecifyFunctionParameters(int64_t function, const Value& parameters);
    int64_t showToolBar(int64_t place);
    int64_t hideToolBar();
    bool applicationContinueUserActivityRestorationHandler(const Value& application, const Value& activity,
                                                           const Value& restorationHandler);
    // The adapter's mask, or -100 without the operation.
    int64_t applicationSupportedInterfaceOrientationsForWindow(const Value& application, const Value& window);
    int64_t callSDKShare(const std::shared_ptr<ZEZIVeltoSDKShareInfo>& share);
    void Getlocalized(const Value& text);
    void setChannelOrientation(int64_t) {}
    void setAutoRotation(bool flag);
    int64_t callFunction(int64_t type, const std::vector<Value>& args);

    // --- capability queries -----------------------------------------------------------
    bool isFunctionSupported(const std::string& selector);
    bool isFunctionTypeSupported(int64_t type);

    // --- plug-in calls ----------------------------------------------------------------
    int64_t callPlugParams(const std::string& name, const std::vector<Value>& params);
    int64_t enterYunKeFuCenter(const Value& value);

private:
    int64_t forward(const char* selector, const std::vector<Value>& args, const char* logLine);
    void stopCreateCheck(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role);
    void reportRoleToServer(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role);
    std::shared_ptr<ZEZIVeltoRoleInfo> channelRole(const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role,
                                                   bool asText) const;
    void orderReply(const Value& reply, const std::shared_ptr<ZEZIVeltoSDKPayOrderInfo>& order,
                    const std::shared_ptr<ZEZIVeltoSDKGameRoleInfo>& role,
                    const std::shared_ptr<ZEZIVeltoProductInfo>& product,
                    const std::shared_ptr<ZEZIVeltoRoleInfo>& channelRoleInfo);
};
