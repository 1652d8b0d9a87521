#include "shell/TQDatasManager.h"

#include <mutex>

#include "platform/foundation/Format.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/runtime/SharedInstanceSlot.h"
#include "platform/ui/UIAlertView.h"
#include "shell/NSString+WIT.h"
#include "shell/TQNetworkRequst.h"

namespace {
std::shared_ptr<TQDatasManager> sharedByName(rt::ReceivingClass) { return TQDatasManager::manager(); }
}  // namespace

RT_REGISTER(TQDatasManager, RT_CLASS_OP("manager", &sharedByName));
RT_CLASS_DEFINED(TQDatasManager)

namespace {

std::mutex& sharedLock() {
    static NeverDestroyed<std::mutex> m;
    return *m;
}

Value text(const Value& v) { return Value(NSString_TQNString::isBlank(v)); }

Value userId() { return text(TQUserInfo::sharedUser()->userId()); }

void logReply(const char* frame, const Value& reply) { LogWrite(NSStringWithFormat(frame, reply)); }

// The reports post and forget: a reply reaching success is logged, failures are dropped.
void report(const std::string& path, const Value& body, const char* frame) {
    TQNetworkRequst::requestManager()->POSTParametersSuccessFailure(
        path, body, [frame](const Value& reply) { logReply(frame, reply); }, nullptr);
}

}  // namespace

TQDatasManager::TQDatasManager() { setHttpIsOn(true); }

std::shared_ptr<TQDatasManager> TQDatasManager::manager() {
    std::lock_guard lock(sharedLock());
    if (!SharedInstanceSlot<TQDatasManager>::instance())
        SharedInstanceSlot<TQDatasManager>::instance() = make<TQDatasManager>();
    return SharedInstanceSlot<TQDatasManager>::instance();
}

void TQDatasManager::resetForTesting() {
    std::lock_guard lock(sharedLock());
    SharedInstanceSlot<TQDatasManager>::instance().reset();
}

bool TQDatasManager::isSuccessWithData(const Value& reply) {
    return TQNetworkRequst::replyCode(reply) == 1 && reply["data"].isDictionary();
}

std::string TQDatasManager::startURL(const std::string& url) {
    return url.find("indexapp.html") != std::string::npos ? url : url + "indexapp.html";
}

void TQDatasManager::getGameUrlsuccessFailure(Done success, TextBlock failure) {
    auto self = std::static_pointer_cast<TQDatasManager>(shared_from_this());
    TQNetworkRequst::requestManager()->POSTParametersSuccessFailure(
        "GetGameDetailsById", Value::dictionary({{Value("gameId"), text(gameId())}}),
        [self, success, failure](const Value& reply) {
            logReply("%@", reply);
            if (!isSuccessWithData(reply)) {
                if (failure) failure(Value(kDetailsFailure));
                return;
            }
            Value data = reply["data"];
            self->setLaunch_image(data["launch_image"]);
            Value start = data["start_url"];
            self->setGameUrl(start.isString() ? Value(startURL(start.str())) : start);
            if (success) success();
        },
        [failure](const Value&) {
            if (failure) failure(Value(kDetailsFailure));
        });
}

void TQDatasManager::getTXTDatas() {
    setTxtArray(Value::mutableArray());
    uploadStartGame();
}

void TQDatasManager::uploadStartGame() {
    report("gameStart", Value::dictionary({{Value("gameId"), text(gameId())}}), "%@");
}

void TQDatasManager::verifyLoginSuccessFailure(const Value& parameters, TextBlock success, TextBlock) {
    std::string path = NSStringWithFormat("login/verify/%@/%@", Value("velto"), text(gameId()));
    TQNetworkRequst::requestManager()->POSTParametersSuccessFailure(
        path, parameters,
        [success](const Value& reply) {
            if (isSuccessWithData(reply) && success) success(reply["data"]["userId"]);
        },
        nullptr);
}

void TQDatasManager::login(const Value& user) {
    report("gameAccount", Value::dictionary({{Value("userId"), text(user)}, {Value("gameId"), text(gameId())}}), "%@");
}

void TQDatasManager::paySuccessFailure(const std::shared_ptr<TQPayResult>& order, TextBlock success,
                                       TextBlock failure) {
    auto o = order ? order : make<TQPayResult>();
    Value body = Value::dictionaryFromEntries({
        {Value("userId"), userId()},
        {Value("gameId"), text(o->gameId())},
        {Value("gameAccount"), text(o->account())},
        {Value("serverId"), text(o->xinServerId())},
        {Value("serverName"), text(o->ServerName())},
        {Value("roleId"), text(o->RoleId())},
        {Value("roleName"), text(o->RoleName())},
        {Value("roleLevel"), text(o->RoleLevel())},
        {Value("payWayId"), Value("3")},
        {Value("productId"), text(o->ProductId())},
        {Value("productName"), text(o->ProductName())},
        {Value("money"), text(o->Money())},
        {Value("currencyId"), text(o->ProductId())},
        {Value("newServerId"), text(o->xinServerId())},
    });
    TQNetworkRequst::requestManager()->POSTParametersSuccessFailure(
        "gameOrder", body,
        [success](const Value& reply) {
            if (isSuccessWithData(reply)) {
                if (success) success(reply["data"]["orderNumber"]);
                return;
            }
            auto alert = make<UIAlertView>();
            alert->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(Value(), Value(kOrderFailure), {},
                                                                                  Value(kOrderFailureButton));
            alert->show();
        },
        [failure](const Value& error) {
            if (!failure) return;
            failure(error.isNil() ? Value() : Value(NSStringWithFormat("%@", error.userInfo())));
        });
}

void TQDatasManager::uploadRole(const std::shared_ptr<TQRoleResult>& role) {
    auto r = role ? role : make<TQRoleResult>();
    Value body = Value::dictionaryFromEntries({
        {Value("userId"), userId()},
        {Value("gameId"), text(gameId())},
        {Value("gameAccount"), text(r->account())},
        {Value("serverId"), text(r->xinServerId())},
        {Value("serverName"), text(r->ServerName())},
        {Value("roleId"), text(r->RoleId())},
        {Value("roleName"), text(r->RoleName())},
        {Value("roleLevel"), text(r->RoleLevel())},
    });
    report("gameRole", body, "=====%@++++++");
}

void TQDatasManager::uploadTimer() {
    auto r = roleRes() ? roleRes() : make<TQRoleResult>();
    Value body = Value::dictionaryFromEntries({
        {Value("userId"), userId()},
        {Value("gameId"), text(r->gameId())},
        {Value("gameAccount"), text(r->account())},
        {Value("serverId"), text(r->xinServerId())},
        {Value("serverName"), text(r->ServerName())},
        {Value("roleId"), text(r->RoleId())},
        {Value("roleName"), text(r->RoleName())},
        {Value("playTime"), Value(kPlayTimeSeconds)},
    });
    report("gameTime", body, "=====%@++++++");
}
