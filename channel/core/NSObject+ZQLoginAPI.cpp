/*
 * Sends the channel's account requests and turns each server reply into a typed result or a
 * failure text. A call gathers short-keyed fields in Params, mostly from the ShareVale singleton,
 * and hands them with a route index to postCoded; the SMS call goes through DUVSdpNetTool instead.
 * The reply handler compares one status key with an expected number, then builds a model or passes
 * on a message. ShareVale links the calls: phone and token login store a token there which the
 * next token login sends, and the user name must be set there before the notice, logout and report
 * calls. The last function does no network work.
 */
#include "channel/core/NSObject+ZQLoginAPI.h"

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "platform/device/ASIdentifierManager.h"

namespace NSObject_ZQLoginAPI {

namespace {

constexpr const char* kServerError = "服务器错误";
constexpr const char* kCannotConnect = "无法连接服务器";
// Fills the code slot of Failed2 as text, where a refused request passes the server's own status
// value. Failed1 callers get no code at all.
constexpr const char* kTransportCode = "501";

// Parameters in the order added; absent values are left out.
class Params {
public:
    // Returning *this allows chaining. Because an absent value adds no key, the server sees a
    // missing field, not an empty one: without a stored token, the token login posts no "tk".
    Params& add(const char* key, const Value& value) {
        if (value) dict_.set(Value(key), value);
        return *this;
    }
    const Value& value() const { return dict_; }

private:
    Value dict_ = Value::mutableDictionary();
};

// Reads the identifier from the platform at each call; nothing is cached here.
Value idfa() { return Value(ASIdentifierManager::sharedManager()->advertisingIdentifier().UUIDString()); }

// The key differs by route: "a" for SMS codes, "code" for the notice and the role report, "z" for
// the rest.
int64_t status(const Value& reply, const char* key) { return reply[key].integerValue(); }

// Resolves the route index to its path. The handlers come by value and are moved on, since they
// have to live until the reply arrives.
void postCoded(size_t route, const Params& params, NetWorkManager::Success success, NetWorkManager::Failure failure) {
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(ZQRouteTable::entry(route), params.value(),
                                                                            std::move(success), std::move(failure));
}

}  // namespace

void doPhoneYzmLoginWithNumberCodeSuccessFailed(const Value& number, const Value& code, LoginSuccess success,
                                                Failed2 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    p.add("z", number).add("c", vale->phoneType()).add("d", vale->gameID()).add("e", idfa());
    p.add("f", vale->chanelid()).add("x", vale->appID()).add("h", vale->version()).add("i", code);
    // The handlers copy success and failed because they run after this function has returned, when
    // references to its parameters would dangle. The same holds for the calls below.
    postCoded(
        ZQRouteTable::kTelRegister, p,
        [success, failed](const Value& reply) {
            if (status(reply, "z") == 1) {
                // Fetched again from the singleton, so the handler need not capture the outer
                // variable. Both session values are in place before success runs, so the callback
                // can already use them.
                auto vale = ShareVale::sharedInstance();
                vale->setLoginToken(reply["tk"]);
                vale->setIosWapBoxUrl(reply["url"]);
                if (success) success(LoginResult::responseWithDic(reply));
            } else if (failed) {
                failed(reply["x"], reply["z"]);
            }
        },
        [failed](const Value&) {
            if (failed) failed(kServerError, kTransportCode);
        });
}

// The password travels under "b", and the version sent by phone login is not posted here. A good
// reply updates the box URL and leaves the stored token as it was.
void LonginWithUsernamePassWorldSuccessFailed(const Value& userName, const Value& passWord, LoginSuccess success,
                                              Failed2 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    p.add("z", userName).add("b", passWord).add("c", vale->phoneType()).add("d", vale->gameID());
    p.add("e", idfa()).add("f", vale->chanelid()).add("x", vale->appID());
    postCoded(
        ZQRouteTable::kDoLogin, p,
        [success, failed](const Value& reply) {
            if (status(reply, "z") == 1) {
                ShareVale::sharedInstance()->setIosWapBoxUrl(reply["url"]);
                if (success) success(LoginResult::responseWithDic(reply));
            } else if (failed) {
                failed(reply["x"], reply["z"]);
            }
        },
        [failed](const Value&) {
            if (failed) failed(kServerError, kTransportCode);
        });
}

// Uses the letters of the password login and adds the version under "h". Nothing is written to
// ShareVale, so registering alone changes no session value.
void registerNewWithUsernamePassWorldSuccessFailed(const Value& userName, const Value& passWord,
                                                   std::function<void(const std::shared_ptr<RegisterResult>&)> success,
                                                   Failed1 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    p.add("z", userName).add("b", passWord).add("c", vale->phoneType()).add("d", vale->gameID());
    p.add("e", idfa()).add("f", vale->chanelid()).add("x", vale->appID()).add("h", vale->version());
    postCoded(
        ZQRouteTable::kRegister, p,
        [success, failed](const Value& reply) {
            if (status(reply, "z") == 1) {
                if (success) success(RegisterResult::responseWithDic(reply));
            } else if (failed) {
                // A refused registration carries its message under "d", where the login calls read
                // "x".
                failed(reply["d"]);
            }
        },
        [failed](const Value&) {
            if (failed) failed(kServerError);
        });
}

void getSdkCodeWithNumberNameTypeSuccessFailed(const Value& number, const Value& name, const Value& type,
                                               std::function<void(const std::shared_ptr<ZQBaseResponse>&)> success,
                                               Failed1 failed) {
    Params p;
    p.add("sj", number).add("username", name).add("type", type);
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        ZQRouteTable::entry(ZQRouteTable::kSmsCode), p.value(),
        [success, failed](const Value& reply) {
            if (status(reply, "a") == 1) {
                // The result is built here with a fixed text; of the reply, only the status is
                // used on this path.
                auto sent = make<ZQBaseResponse>();
                sent->setMesage(Value("验证码已发送"));
                if (success) success(sent);
            } else if (failed) {
                failed(reply["b"]);
            }
        },
        [failed](const Value&) {
            if (failed) failed(kServerError);
        });
}

// The account being checked comes from ShareVale under "i", so the user name must be stored before
// this is called.
void postRealNameToServerWithRealNameUserNumberSuccessFailed(
    const Value& realName, const Value& userNumber, std::function<void(const std::shared_ptr<rzResult>&)> success,
    Failed1 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    p.add("id", userNumber).add("r", realName).add("i", vale->userName()).add("g", vale->gameID());
    postCoded(
        ZQRouteTable::kIdCheck, p,
        [success, failed](const Value& reply) {
            if (status(reply, "z") == 1) {
                if (success) success(rzResult::responseWithDic(reply));
            } else if (failed) {
                failed(reply["b"]);
            }
        },
        [failed](const Value&) {
            if (failed) failed(kServerError);
        });
}

void GetNoticeWithSuccessFailed(std::function<void(const std::shared_ptr<GetNotice>&)> success, Failed2 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    p.add("z", vale->userName()).add("b", vale->chanelid()).add("c", vale->gameID());
    postCoded(
        ZQRouteTable::kGetNotice, p,
        [success, failed](const Value& reply) {
            if (status(reply, "code") == 1) {
                if (success) success(GetNotice::responseWithDic(reply));
            } else if (failed) {
                // The server's message is replaced by a fixed text, but its code is passed on
                // unchanged.
                failed(Value("获取失败"), reply["code"]);
            }
        },
        [failed](const Value&) {
            if (failed) failed(kServerError, kTransportCode);
        });
}

void LonginOutSendToService() {
    auto vale = ShareVale::sharedInstance();
    Params p;
    // Letters are not shared between routes: "c" is the game and "d" the identifier here, while
    // the login calls send the phone type as "c" and the game as "d". Do not reuse one call's list
    // for another.
    p.add("z", vale->userName()).add("b", vale->phoneType()).add("c", vale->gameID()).add("e", vale->chanelid());
    p.add("f", vale->appID()).add("h", vale->version()).add("d", idfa());
    // The name is cleared in the reply handler. After a transport failure the second handler does
    // nothing, so the name stays stored.
    postCoded(
        ZQRouteTable::kLogout, p, [](const Value&) { ShareVale::sharedInstance()->setUserName(Value("")); },
        [](const Value&) {});
}

void SetRoleInfoWithInfoDicSuccessFailed(const Value& roleInfo, std::function<void()> success, Failed1 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    // Fields missing from roleInfo come back absent and are dropped by add, so a caller may leave
    // out "ext", for example.
    p.add("z", vale->userName()).add("b", vale->gameID()).add("c", roleInfo["roleId"]).add("d", roleInfo["roleName"]);
    p.add("e", roleInfo["roleLevel"]).add("f", roleInfo["zoneId"]).add("x", roleInfo["zoneName"]);
    p.add("h", roleInfo["ext"]).add("i", vale->appID()).add("xh", vale->subUserName());
    postCoded(
        ZQRouteTable::kSetRole, p,
        [success, failed](const Value& reply) {
            if (status(reply, "code") == 1) {
                if (success) success();
            } else if (failed) {
                failed(Value("信息错误"));
            }
        },
        [failed](const Value&) {
            if (failed) failed(kServerError);
        });
}

void doUploadUserOlineTimeBlock(Failed1 limit) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    p.add("n", vale->userName()).add("g", vale->gameID());
    postCoded(
        ZQRouteTable::kSetTime, p,
        [limit](const Value& reply) {
            // Only -2 leads to the callback. A status of 1, like a transport failure, passes
            // silently, so callers can't use this to confirm that a report arrived.
            if (status(reply, "z") == -2 && limit) limit(reply["b"]);
        },
        [](const Value&) {});
}

// Depends on an earlier login having left a user name and token in ShareVale; "b", the password
// field elsewhere, is sent as an empty text.
void doNoPwdLoginWithSuccessFailed(LoginSuccess success, Failed2 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    p.add("z", vale->userName()).add("b", Value("")).add("c", vale->phoneType()).add("d", vale->gameID());
    p.add("e", idfa()).add("f", vale->chanelid()).add("x", vale->appID()).add("tk", vale->loginToken());
    postCoded(
        ZQRouteTable::kAutoLogin, p,
        [success, failed](const Value& reply) {
            if (status(reply, "z") == 1) {
                // The token from the reply replaces the one just sent, so the next token login
                // uses the new one.
                ShareVale::sharedInstance()->setLoginToken(reply["tk"]);
                if (success) success(LoginResult::responseWithDic(reply));
            } else if (failed) {
                failed(reply["x"], reply["z"]);
            }
        },
        [failed](const Value&) {
            if (failed) failed(kCannotConnect, kTransportCode);
        });
}

// Drops the old entry of the same name, then appends the new one. With [[A, p1], [B, p2]] and a
// login of A with p3, index 0 is removed and the list becomes [[B, p2], [A, p3]]. A null result
// changes nothing.
void userLoginInfoWriteToLocal(const std::shared_ptr<LoginResult>& result) {
    if (!result) return;
    auto vale = ShareVale::sharedInstance();
    Value accounts = vale->accounts();
    // Kept as texts: a reply may carry a number for either.
    Value name = NSString_URLEncode::textValue(result->userName());
    Value password = NSString_URLEncode::textValue(result->urserPwd());
    for (size_t i = 0; i < accounts.count(); ++i) {
        // Position 0 of an entry is the name. The explicit size_t keeps the literal 0 from also
        // matching a pointer parameter.
        if (accounts[i][size_t{0}].isEqual(name)) {
            accounts.removeAt(i);
            // Removing shifts the later indexes, and a name occurs once, so the loop must stop
            // here.
            break;
        }
    }
    // Empty texts stand in for absent values so that an entry keeps both positions and the name
    // stays at 0.
    accounts.add(Value::array({name ? name : Value(""), password ? password : Value("")}));
    vale->setAccounts(accounts);
}

}  // namespace NSObject_ZQLoginAPI
