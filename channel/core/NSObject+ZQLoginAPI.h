// NSObject(ZQLoginAPI): the channel's account calls: phone, password and
// token login, registration, SMS codes, the real-name check, the login
// notice, logout, the role report, the online-time report and the list of
// remembered accounts.
//
// Each call gathers short-keyed parameters from its arguments and ShareVale
// (absent values are left out), posts them through the coded or plain
// client, reads the reply's status key (the integer reading: text "1" counts
// as 1), writes ShareVale where the call stores session values (before its
// success callback) and calls at most one of its callbacks. Transport
// failures reach callers as fixed texts ("服务器错误", "无法连接服务器",
// code "501"), never as the platform error.
//
// Threads: call on the main thread; callbacks run on the main queue.
#pragma once

#include <functional>
#include <memory>

#include "channel/core/ZQBaseResponse.h"

namespace NSObject_ZQLoginAPI {

using LoginSuccess = std::function<void(const std::shared_ptr<LoginResult>& result)>;
using Failed2 = std::function<void(const Value& message, const Value& code)>;
using Failed1 = std::function<void(const Value& message)>;

void doPhoneYzmLoginWithNumberCodeSuccessFailed(const Value& number, const Value& code, LoginSuccess success,
                                                Failed2 failed);
void LonginWithUsernamePassWorldSuccessFailed(const Value& userName, const Value& passWord, LoginSuccess success,
                                              Failed2 failed);
void registerNewWithUsernamePassWorldSuccessFailed(const Value& userName, const Value& passWord,
                                                   std::function<void(const std::shared_ptr<RegisterResult>&)> success,
                                                   Failed1 failed);
// type "8" phone login, "4" bind, "5" forgotten password, "7" unbind.
void getSdkCodeWithNumberNameTypeSuccessFailed(const Value& number, const Value& name, const Value& type,
                                               std::function<void(const std::shared_ptr<ZQBaseResponse>&)> success,
                                               Failed1 failed);
void postRealNameToServerWithRealNameUserNumberSuccessFailed(
    const Value& realName, const Value& userNumber, std::function<void(const std::shared_ptr<rzResult>&)> success,
    Failed1 failed);
void GetNoticeWithSuccessFailed(std::function<void(const std::shared_ptr<GetNotice>&)> success, Failed2 failed);
// Clears ShareVale.userName once the server answered (whatever it said).
void LonginOutSendToService();
// `roleInfo`: "roleId", "roleName", "roleLevel", "zoneId", "zoneName", "ext".
void SetRoleInfoWithInfoDicSuccessFailed(const Value& roleInfo, std::function<void()> success, Failed1 failed);
// `limit` runs only when the server says the play-time limit is reached.
void doUploadUserOlineTimeBlock(Failed1 limit);
void doNoPwdLoginWithSuccessFailed(LoginSuccess success, Failed2 failed);
// Remembers [user name, password] (most recent last, each name once) in the
// keychain-kept account list.
void userLoginInfoWriteToLocal(const std::shared_ptr<LoginResult>& result);

}  // namespace NSObject_ZQLoginAPI
