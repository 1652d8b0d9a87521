// PlugManager: tells the deployment's plug-ins of the aggregator's steps. The
// plug-in list file ("veltoPlugins.cfg" in the main bundle, a property-list
// array) names plug-in classes; the manager finds them by name, asks each for
// its shared instance (class operation "sharedInstance") and calls the event's
// operation on every plug-in that answers it. It also runs the named calls the
// facade offers the game ("callPlugParams:" on the plug-ins of that name).
//
// An entry: {"name": text, "managerName": class name} or, without
// "managerName", {"eventManager": {"manager": class name}}. Plug-ins are
// resolved anew for every event and call; an entry whose class is missing or
// has no shared instance adds nothing; an entry listed twice reaches its
// plug-in twice.
//
// Event parameters: a list whose first element is the configuration
// dictionary; a list ends at its first absent value (eventList).
//
// Threads: main thread. The list is read once at start-up (a start-up step)
// and only read afterwards.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

// The plug-in interface: the operations a plug-in may answer, called by name.
namespace VeltoSDKPlugNodes {
inline constexpr const char* kSharedInstance = "sharedInstance";
inline constexpr const char* kCallPlugParams = "callPlugParams:";
inline constexpr const char* kWillInit = "willInit:";
inline constexpr const char* kInitDone = "initDone:";
inline constexpr const char* kWillLogin = "willLogin:";
inline constexpr const char* kLoginDone = "loginDone:";
inline constexpr const char* kWillRecharge = "willRecharge:";
inline constexpr const char* kWillRechargeOrdered = "willRechargeOrdered:";
inline constexpr const char* kRechargeOver = "rechargeOver:";
inline constexpr const char* kCreateRoleInfo = "createRoleInfo:";
inline constexpr const char* kEnterGameRoleInfo = "enterGameRoleInfo:";
inline constexpr const char* kUpdateRoleInfo = "updateRoleInfo:";
inline constexpr const char* kRegisteredPushToken = "registeredPushToken:";
inline constexpr const char* kCheckLoginResult = "checkLoginResult:";
inline constexpr const char* kVeltoGetOrderResult = "veltoGetOrderResult:";
inline constexpr const char* kComfirmAbleCreatRoleWithResult = "comfirmAbleCreatRoleWithResult:";
inline constexpr const char* kShowPayAntiIndulge = "showPayAntiIndulge:";
}  // namespace VeltoSDKPlugNodes

class PlugManager : public NSObject {
    RT_CLASS_DECLARED(PlugManager, NSObject)
    RT_PROPERTY(Value, pluginsInfo, setPluginsInfo)

public:
    static std::shared_ptr<PlugManager> sharedInstance();
    static void resetSharedInstanceForTesting();
    // The start-up step: reads the list.
    static void startupStep() { sharedInstance()->startManager(); }

    // An event list: the values up to (not including) the first absent one.
    static Value eventList(std::initializer_list<Value> values);

    void startManager();
    // The plug-in instances in list order (an empty array when there are none).
    Value getAllConfigedPlugs() const;
    Value getPlugsOfName(const std::string& name) const;
    // Calls "callPlugParams:" with the list on the plug-ins of that name; 0.
    int64_t callPlugParams(const std::string& name, const Value& params) const;

    void willInit(const Value& list) const { send(VeltoSDKPlugNodes::kWillInit, list); }
    void initDone(const Value& list) const { send(VeltoSDKPlugNodes::kInitDone, list); }
    void willLogin(const Value& list) const { send(VeltoSDKPlugNodes::kWillLogin, list); }
    void loginDone(const Value& list) const { send(VeltoSDKPlugNodes::kLoginDone, list); }
    void willRecharge(const Value& list) const { send(VeltoSDKPlugNodes::kWillRecharge, list); }
    void willRechargeOrdered(const Value& list) const { send(VeltoSDKPlugNodes::kWillRechargeOrdered, list); }
    void rechargeOver(const Value& list) const { send(VeltoSDKPlugNodes::kRechargeOver, list); }
    void createRoleInfo(const Value& list) const { send(VeltoSDKPlugNodes::kCreateRoleInfo, list); }
    void enterGameRoleInfo(const Value& list) const { send(VeltoSDKPlugNodes::kEnterGameRoleInfo, list); }
    void updateRoleInfo(const Value& list) const { send(VeltoSDKPlugNodes::kUpdateRoleInfo, list); }
    void registeredPushToken(const Value& list) const { send(VeltoSDKPlugNodes::kRegisteredPushToken, list); }
    void checkLoginResult(const Value& list) const { send(VeltoSDKPlugNodes::kCheckLoginResult, list); }
    void veltoGetOrderResult(const Value& list) const { send(VeltoSDKPlugNodes::kVeltoGetOrderResult, list); }
    void comfirmAbleCreatRoleWithResult(const Value& list) const {
        send(VeltoSDKPlugNodes::kComfirmAbleCreatRoleWithResult, list);
    }
    void showPayAntiIndulge(const Value& list) const { send(VeltoSDKPlugNodes::kShowPayAntiIndulge, list); }

private:
    // The plug-in instances of the entries that pass `filter` (all when empty).
    std::vector<Value> resolve(const std::string* name) const;
    void send(const char* selector, const Value& list) const;
};
