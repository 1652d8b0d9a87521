// QuorinSDKEntry: the seam through which the aggregator's channel adapter
// drives the channel SDK's entry `QuorinSDK`, whose operations are all class
// operations. The channel SDK core lives above this library's reach, so it
// installs its entry here at start-up (installEntry); the adapter calls only
// the installed entry (installed()).
//
// The base class is what runs while no entry is installed: every operation
// logs that no channel entry is installed and does nothing (no block is
// called, but for the login's failure block: -10, no card opened); the
// orientation answer is 24 (landscape left and right). The
// product ships no other entry of its own; tests install a recording double.
//
// Block shapes (values as the channel gives them):
//   login success (login time, user name, sign, real-name status); the user
//   name and the sign are texts, the status a text read as an integer;
//   login failure (integer code, message: -10 no card opened, -9 a logout
//   in the user centre, others a refused attempt while the card stays); role report (integer result:
//   1 sent, 0 failed, 2 incomplete); pay success (message, money); pay
//   failure (message, integer code, money).
//
// Threads: every operation is called on the main thread and the channel calls
// every block on the main thread, at most once each. installEntry and
// installed may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/Value.h"

class QuorinSDKEntry {
public:
    using LoginSuccess =
        std::function<void(const Value& loginTime, const Value& userName, const Value& sign, const Value& rzStatus)>;
    using LoginFailure = std::function<void(int64_t code, const Value& message)>;
    using RoleResult = std::function<void(int64_t code)>;
    using PaySuccess = std::function<void(const Value& message, const Value& money)>;
    using PayFailure = std::function<void(const Value& message, int64_t code, const Value& money)>;

    virtual ~QuorinSDKEntry() = default;

    // +didFinishLaunching: starts the channel's own start-up; returns at once.
    virtual void didFinishLaunching();
    // +loadLoginViewResultSuccess:failed:
    virtual void loadLoginViewResultSuccessFailed(LoginSuccess success, LoginFailure failed);
    // +LoginOut
    virtual void LoginOut();
    // +SetUserInfoDataWithRoleId:roleName:roleLevel:zoneId:zoneName:attach:block:
    virtual void SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(
        const Value& roleId, const Value& roleName, const Value& roleLevel, const Value& zoneId, const Value& zoneName,
        const Value& attach, RoleResult block);
    // +loadToPayVCWithroleid:money:serverid:productName:productDesc:attach:success:faild:
    virtual void loadToPayVCWithroleidMoneyServeridProductNameProductDescAttachSuccessFaild(
        const Value& roleId, const Value& money, const Value& serverId, const Value& productName,
        const Value& productDesc, const Value& attach, PaySuccess success, PayFailure faild);
    // +application:handleOpenURL:
    virtual void applicationHandleOpenURL(const Value& application, const Value& url);
    // +application:openURL:options:
    virtual void applicationOpenURLOptions(const Value& application, const Value& url, const Value& options);
    // +application:openURL:sourceApplication:annotation:
    virtual void applicationOpenURLSourceApplicationAnnotation(const Value& application, const Value& url,
                                                               const Value& sourceApplication, const Value& annotation);
    // +application:supportedInterfaceOrientationsForWindow: (an orientation mask)
    virtual int64_t applicationSupportedInterfaceOrientationsForWindow(const Value& application, const Value& window);

    // The channel's entry from now on; nullptr goes back to the base.
    static void installEntry(std::shared_ptr<QuorinSDKEntry> entry);
    // The installed entry, or the shared base when none is.
    static std::shared_ptr<QuorinSDKEntry> installed();

private:
    void logAbsent(const char* operation) const;
};
