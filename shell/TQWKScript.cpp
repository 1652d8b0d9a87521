/*
 * Carries data both ways between the game page and the native side. Messages reach gameJsToApp,
 * which turns a body into a role or order record, adds what the shell state knows, and hands it to
 * the shell API and the aggregator; an order goes to the aggregator only after the shell API has
 * answered with an order number. Calls into the page are built as script text with an escaped
 * argument, then evaluated. The functions keep no state of their own: the game id, the
 * first-report flag and the interception switch live in the shared TQDatasManager, the user id in
 * TQUserInfo.
 */
#include "shell/TQWKScript.h"

#include "aggregator/ZEZIVeltoSDK.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Log.h"
#include "shell/NSString+WIT.h"
#include "shell/TQDatasManager.h"
#include "shell/TQUserInfo.h"
#include "shell/TQWebView.h"

RT_REGISTER(WeakScriptMessageDelegate);
RT_CLASS_DEFINED(WeakScriptMessageDelegate)
RT_REGISTER(TQUserContentController);
RT_CLASS_DEFINED(TQUserContentController)
RT_REGISTER(TQWKScript);
RT_CLASS_DEFINED(TQWKScript)

// --- WeakScriptMessageDelegate -------------------------------------------------

std::shared_ptr<WeakScriptMessageDelegate> WeakScriptMessageDelegate::delegateWith(
    std::weak_ptr<WKScriptMessageHandler> handler) {
    auto delegate = make<WeakScriptMessageDelegate>();
    delegate->initWithDelegate(std::move(handler));
    return delegate;
}

void WeakScriptMessageDelegate::userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                                             std::shared_ptr<WKScriptMessage> message) {
    // The locked pointer is held for the length of the call, so the handler cannot be destroyed
    // while it works on the message.
    if (auto handler = scriptDelegate()) handler->userContentControllerDidReceiveScriptMessage(controller, message);
}

// --- TQUserContentController ---------------------------------------------------

std::shared_ptr<TQUserContentController> TQUserContentController::controllerWithDelegateType(
    std::shared_ptr<WKScriptMessageHandler> handler, const std::string& type) {
    auto controller = make<TQUserContentController>();
    controller->addJSWithType(std::move(handler), type);
    return controller;
}

void TQUserContentController::addJSWithType(std::shared_ptr<WKScriptMessageHandler> handler, const std::string& type) {
    // The text is read as a number, so "1" registers the names, while "0" or text such as "abc"
    // leaves the controller without these handlers.
    if (NSString::integerValue(type) == 0) return;
    for (const char* name : kMessageNames) addScriptMessageHandlerName(handler, name);
}

// --- TQWKScript: calls into the page ---------------------------------------------

namespace {

const char* hexDigits = "0123456789abcdef";

std::string unicodeEscape(unsigned code) {
    std::string out = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hexDigits[(code >> shift) & 15];
    return out;
}

}  // namespace

std::string TQWKScript::scriptStringLiteral(const std::string& text) {
    std::string out = "'";
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned matters: as a signed char, bytes from 0x80 up would be negative, so 0xE2 would
        // not match below and the test for c < 0x20 would catch them all.
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\': out += "\\\\"; continue;
            case '\'': out += "\\'"; continue;
            case '"': out += "\\\""; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        // U+2028 and U+2029 end a line in script source (E2 80 A8 / E2 80 A9).
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += unicodeEscape(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
            // With the loop's own ++i this steps over all three bytes. A sequence cut off at the
            // end of the text fails the length test above and is copied as it stands.
            i += 2;
            continue;
        }
        // Other control characters, and "<" so that no "</script>" can appear.
        if (c < 0x20 || c == 0x7F || c == '<') {
            out += unicodeEscape(c);
            continue;
        }
        out += static_cast<char>(c);
    }
    return out + "'";
}

// Only the argument is escaped; name goes in as written, so it must be a plain function name.
// "receiveUserInfo" with "42" gives receiveUserInfo('42').
std::string TQWKScript::pageCallScript(const std::string& name, const std::string& argument) {
    return name + "(" + scriptStringLiteral(argument) + ")";
}

void TQWKScript::AppToJSWithSelecterWith(WKWebView& webView, const std::string& name, const std::string& argument) {
    // The test of the shown page applies to a TQWebView; for another kind of web view the cast
    // gives null and the call goes ahead.
    auto* game = dynamic_cast<TQWebView*>(&webView);
    if (game && !game->showsGame()) {
        // The user's id and the game's answers are for the game's page only.
        NSLog("bridge: %@ is not called: the page shown is not the game's", Value(name));
        return;
    }
    std::string script = pageCallScript(name, argument);
    NSLog("调用的++++++%@", Value(name));
    // The callback captures nothing, so it does not depend on the web view still being there when
    // the result comes.
    webView.evaluateJavaScriptCompletionHandler(script, [](const Value& result, const Value& error) {
        if (!error.isNil()) NSLog("evaluateJavaScript:\n result = %@ error = %@", result, error);
        else NSLog("调用成功");
    });
}

// Reads the id at the moment of the call, so a login check must have stored it before. Formatting
// with %@ makes text of it however it is held: a number 42 reaches the page as '42'.
std::string TQWKScript::userIdArgument() {
    Value userId = TQUserInfo::sharedUser()->userId();
    if (userId.isNil() || userId.isNull()) {
        LogWrite("receiveUserInfo: the shell has no user id yet; the page gets \"\"");
        return "";
    }
    return NSStringWithFormat("%@", userId);
}

// --- TQWKScript: the page's messages -------------------------------------------

void TQWKScript::gameJsToLogin() {
    int64_t result = ZEZIVeltoSDK::defaultInstance()->login();
    if (result != 0) NSLog("%d", result);
}

namespace {

// The body as a dictionary: JSON text is parsed (a failure is logged by the
// parser); a page that posts an object directly is taken as it is.
Value bodyDictionary(const Value& body) {
    // The text may not be valid JSON, so callers cannot count on getting a dictionary; newServerId
    // tests for one before it indexes.
    if (body.isString()) return NSString_WIT::dictionaryWithJsonString(body);
    if (body.isDictionary()) return body.mutableCopy();
    LogWrite("bridge: a message body that is neither JSON text nor an object is read as empty");
    return Value();
}

bool isAbsent(const Value& body) { return body.isNil() || body.isNull(); }

// Makes one form of an id that the page may send as a number or as text: 12 and "12" both become
// "12".
Value textOf(const Value& value) { return Value(NSStringWithFormat("%@", value)); }

Value newServerId(const Value& dictionary) {
    if (!dictionary.isDictionary()) return Value();
    return dictionary[Value("newServerId")];
}

}  // namespace

// The shell's own fields are set after the record is built from the body, so they stand whatever
// the page sent. A message name that is not text is read as empty and matches neither branch, and
// a nil or null body ends the call before anything is reported or ordered.
void TQWKScript::gameJsToApp(WKScriptMessage& message) {
    std::string name = message.name().isString() ? std::string(message.name().str()) : "";
    const Value body = message.body();
    auto state = TQDatasManager::manager();
    if (name == "uploadRoleInfo") {
        if (isAbsent(body)) return;
        Value dictionary = bodyDictionary(body);
        auto record = TQRoleResult::withDictionary(dictionary);
        Value serverId = newServerId(dictionary);
        if (!serverId.isNil()) record->setXinServerId(textOf(serverId));
        record->setSex(Value("1"));
        record->setProfession(Value(""));
        record->setGameId(state->gameId());
        record->setIsLogin(Value("0"));
        // Only a report that finds isFrist unset carries "1", and it sets the flag at once: three
        // reports starting from an unset flag carry "1", "0" and "0".
        if (!state->isFrist()) {
            record->setIsLogin(Value("1"));
            state->setIsFrist(true);
        }
        role(record);
    } else if (name == "openPay") {
        if (isAbsent(body)) return;
        // Takes http and https out of the app's URL loading before the order is requested. The
        // direct calls do this even when no web view observes httpIsOn; the setter then brings the
        // flag into line with them.
        if (state->httpIsOn()) {
            NSURLProtocol_WebKitSupport::wk_unregisterScheme("http");
            NSURLProtocol_WebKitSupport::wk_unregisterScheme("https");
            state->setHttpIsOn(false);
        }
        Value dictionary = bodyDictionary(body);
        auto record = TQPayResult::withDictionary(dictionary);
        Value serverId = newServerId(dictionary);
        if (!serverId.isNil()) record->setXinServerId(textOf(serverId));
        record->setGameId(state->gameId());
        // Payment starts in the success callback, because the order number is known only there.
        // The lambda shares ownership of the record, which keeps it alive until the answer comes.
        state->paySuccessFailure(
            record, [record](const Value& orderNumber) { payWith(orderNumber, record); }, nullptr);
    }
}

namespace {

// A field the page left out stays unset, so the aggregator's record keeps its
// own default ("0" for numbers) rather than the text "(null)".
template <class Setter>
void setPresent(ZEZIVeltoSDKGameRoleInfo& info, Setter setter, const Value& value) {
    // A JSON null is a value of its own, distinct from nil, so both tests are needed.
    if (!value.isNil() && !value.isNull()) (info.*setter)(value);
}

}  // namespace

std::shared_ptr<ZEZIVeltoSDKGameRoleInfo> TQWKScript::roleInfoFor(const TQRoleResult& record) {
    auto info = make<ZEZIVeltoSDKGameRoleInfo>();
    using R = ZEZIVeltoSDKGameRoleInfo;
    setPresent(*info, &R::setServerName, record.ServerName());
    setPresent(*info, &R::setGameRoleName, record.RoleName());
    setPresent(*info, &R::setServerId, record.xinServerId());
    setPresent(*info, &R::setGameRoleID, record.RoleId());
    setPresent(*info, &R::setGameUserBalance, record.Balance());
    setPresent(*info, &R::setVipLevel, record.RoleVip());
    setPresent(*info, &R::setGameUserLevel, record.RoleLevel());
    setPresent(*info, &R::setPartyName, record.PartyName());
    setPresent(*info, &R::setCreatTime, record.RoleCTime());
    setPresent(*info, &R::setRoleGender, record.sex());
    setPresent(*info, &R::setFightPower, record.FightingCapacity());
    setPresent(*info, &R::setProfession, record.profession());
    return info;
}

// Stores the record in the shell state, reports it to the shell API, then passes it to the
// aggregator. isCreateRole counts only when it is text: "1" gives true, a missing field gives
// false.
void TQWKScript::role(const std::shared_ptr<TQRoleResult>& record) {
    auto state = TQDatasManager::manager();
    state->setRoleRes(record);
    state->uploadRole(record);
    bool isCreate = record->isCreateRole().isString() && NSString::boolValue(record->isCreateRole().str());
    ZEZIVeltoSDK::defaultInstance()->updateRoleInfoWithIsCreate(roleInfoFor(*record), isCreate);
}

// Fills in only the server's and the role's names and ids; the other fields keep the aggregator's
// defaults.
std::shared_ptr<ZEZIVeltoSDKGameRoleInfo> TQWKScript::payRoleInfoFor(const TQPayResult& record) {
    auto info = make<ZEZIVeltoSDKGameRoleInfo>();
    using R = ZEZIVeltoSDKGameRoleInfo;
    setPresent(*info, &R::setServerName, record.ServerName());
    setPresent(*info, &R::setGameRoleName, record.RoleName());
    setPresent(*info, &R::setServerId, record.xinServerId());
    setPresent(*info, &R::setGameRoleID, record.RoleId());
    return info;
}

std::shared_ptr<ZEZIVeltoSDKPayOrderInfo> TQWKScript::payOrderInfoFor(const Value& orderNumber,
                                                                      const TQPayResult& record) {
    auto order = ZEZIVeltoSDKPayOrderInfo::info();
    Value productId = record.ProductId();
    // Joins name and id: "Gems" and "7" give "Gems_7". A nil id is replaced by empty text, giving
    // "Gems_" instead of "Gems_(null)".
    order->setGoodsID(
        Value(NSStringWithFormat("%@_%@", record.ProductName(), productId.isNil() ? Value("") : productId)));
    order->setProductName(record.ProductName());
    order->setCpOrderID(orderNumber);
    Value count = record.ProductCount();
    int64_t units = count.isString() ? NSString::integerValue(count.str()) : 0;
    // The sign is tested before the cast, since -1 as uint64_t would be a huge count. "3" gives 3,
    // while "-1" and "abc" give 0.
    order->setCount(units > 0 ? static_cast<uint64_t>(units) : 0);
    Value money = record.Money();
    order->setAmount(money.isString() ? NSString::doubleValue(money.str()) : 0);
    order->setExtrasParams(record.ExtInfo());
    return order;
}

// The last step of an order, run from the callback in gameJsToApp. A non-zero answer is only
// logged; nothing is sent to the page from here.
void TQWKScript::payWith(const Value& orderNumber, const std::shared_ptr<TQPayResult>& record) {
    int64_t result = ZEZIVeltoSDK::defaultInstance()->payOrderInfoRoleInfo(payOrderInfoFor(orderNumber, *record),
                                                                           payRoleInfoFor(*record));
    if (result != 0) NSLog("%d", result);
}
