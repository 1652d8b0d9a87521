#include "aggregator/LoginDisablePrompt.h"

#include "aggregator/AlertPresenter.h"
#include "aggregator/AlertTool.h"
#include "aggregator/VeltoSDKText.h"

namespace {

constexpr const char* kStopCreateDefaultMessage = "由于游戏运营调整,新角色暂时无法进行游戏,给您带来不便敬请见谅。";

// The reply's error id when it reads as an integer (a number, or a text
// that answers longLongValue).
bool errorIdIs(const Value& reply, int64_t wanted) {
    Value id = reply["error"]["id"];
    if (!id.isNumber() && !id.isString()) return false;
    return id.integerValue() == wanted;
}

void prompt(const Value& message, bool exitOnTap) {
    std::function<void(int64_t)> action = [exitOnTap](int64_t index) {
        if (exitOnTap && index == 0) AlertPresenter::exitProcess(0);
    };
    AlertTool::showAlertArrayWithTitleMessageActionButtonTitleArray(Value(), "提示", message, action, {"确定"});
}

}  // namespace

std::shared_ptr<LoginDisablePrompt> LoginDisablePrompt::sharedInstance(rt::ReceivingClass cls) {
    return rt::sharedInstance<LoginDisablePrompt>(cls);
}

void LoginDisablePrompt::checkLoginResult(const Value& list) {
    if (list.count() < 2) return;
    Value reply = list[1];
    if (errorIdIs(reply, 30001)) prompt(reply["error"]["message"], true);
}

void LoginDisablePrompt::veltoGetOrderResult(const Value& list) {
    if (list.count() < 2) return;
    Value reply = list[1];
    if (errorIdIs(reply, 1000)) prompt(reply["error"]["message"], false);
}

void LoginDisablePrompt::comfirmAbleCreatRoleWithResult(const Value& list) {
    if (list.count() < 3) return;
    double roleTime = list[2].doubleValue();
    if (roleTime == 0) return;
    double stopTime = list[1]["data"]["created_at"].doubleValue();
    if (stopTime == 0) return;
    if (roleTime < stopTime) return;
    Value message = list[1]["error"]["message"];
    prompt(VeltoSDKText::isNonEmptyText(message) ? message : Value(kStopCreateDefaultMessage), true);
}

RT_REGISTER(LoginDisablePrompt, RT_CLASS_OP("sharedInstance", &LoginDisablePrompt::sharedInstance),
            RT_OP("checkLoginResult:", &LoginDisablePrompt::checkLoginResult),
            RT_OP("veltoGetOrderResult:", &LoginDisablePrompt::veltoGetOrderResult),
            RT_OP("comfirmAbleCreatRoleWithResult:", &LoginDisablePrompt::comfirmAbleCreatRoleWithResult));
RT_CLASS_DEFINED(LoginDisablePrompt)
