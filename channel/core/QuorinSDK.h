// QuorinSDK: the channel SDK's one door for the aggregator's channel adapter:
// start-up, the login and pay screens, the role report, logout, the URLs
// through which other apps return, and the allowed orientations. Class
// operations only; it holds no state.
//
// Contract with the adapter: login failures carry integer codes (-10 when no
// login card opened: "SDK需要更新" while an update is pending, or the card
// could not be opened; -9 "注销" on a logout in the user centre, -8 a failed
// registration); pay failures 3 or 1; role reports 1 (accepted),
// 0 (request failed), 2 (a field was empty, nothing sent). Codes that travel
// as texts inside the SDK are read by their leading integer ("abc" gives 0).
//
// Threads: every operation on the main thread; every callback comes back on
// the main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/runtime/Object.h"

class QuorinSDK : public NSObject {
    RT_CLASS_DECLARED(QuorinSDK, NSObject)

    using LoginSuccess = std::function<void(const Value& loginTime, const Value& userName, const Value& sign,
                                            const Value& realNameStatus)>;
    using LoginFailed = std::function<void(int64_t code, const Value& message)>;
    using PaySuccess = std::function<void(const Value& message, const Value& money)>;
    using PayFailed = std::function<void(const Value& message, int64_t code, const Value& money)>;
    using RoleBlock = std::function<void(int64_t result)>;

    static void didFinishLaunching();
    static void loadLoginViewResultSuccessFailed(LoginSuccess success, LoginFailed failed);
    static void loadToPayVCWithroleidMoneyServeridProductNameProductDescAttachSuccessFaild(
        const Value& roleId, const Value& money, const Value& serverId, const Value& productName,
        const Value& productDesc, const Value& attach, PaySuccess success, PayFailed faild);
    static void SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(
        const Value& roleId, const Value& roleName, const Value& roleLevel, const Value& zoneId, const Value& zoneName,
        const Value& attach, RoleBlock block);
    static void LoginOut();
    // The three return-URL entry points share one body; only the URL is read.
    static void applicationHandleOpenURL(const Value& application, const Value& url);
    static void applicationOpenURLSourceApplicationAnnotation(const Value& application, const Value& url,
                                                              const Value& sourceApplication, const Value& annotation);
    static void applicationOpenURLOptions(const Value& application, const Value& url, const Value& options);
    // 2 portrait, 24 landscape, 26 both (24 without a list).
    static uint64_t applicationSupportedInterfaceOrientationsForWindow(const Value& application, const Value& window);

    // A code text as an integer: its leading integer, 0 when it has none.
    static int64_t codeValue(const Value& code);
};
