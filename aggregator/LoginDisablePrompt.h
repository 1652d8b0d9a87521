// LoginDisablePrompt: the aggregator plug-in that stops the game with an alert
// when the aggregator server refuses: a disabled login (check-login reply with
// error id 30001), a refused order (error id 1000) and a role created at or
// after the server's stop time for new roles. Each alert is "提示" with one
// button "确定"; for the login and the role, the button ends the process
// (AlertPresenter's exit hook, status 0); for the order it only closes.
//
// Found by name from the plug-in list (class "LoginDisablePrompt", class
// operation "sharedInstance"); answers "checkLoginResult:",
// "veltoGetOrderResult:" and "comfirmAbleCreatRoleWithResult:". No state.
// Main thread.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"

class LoginDisablePrompt : public NSObject {
    RT_CLASS_DECLARED(LoginDisablePrompt, NSObject)

public:
    static std::shared_ptr<LoginDisablePrompt> sharedInstance(rt::ReceivingClass cls);

    // [configuration, reply]
    void checkLoginResult(const Value& list);
    // [configuration, reply]
    void veltoGetOrderResult(const Value& list);
    // [configuration, {"data": {"created_at": stop time}}, creation time text]
    void comfirmAbleCreatRoleWithResult(const Value& list);
};
