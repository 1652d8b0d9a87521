// The script bridge between the game page and the shell.
//
// The page posts five messages ("appLogin", "isSimulator", "uploadRoleInfo",
// "openPay", "loadingComplete"); the shell answers by calling two global
// functions of the page ("receiveGameSdkType", "receiveUserInfo") with one
// text argument, written as a script string literal (quotes, backslashes and
// line terminators escaped), so no argument can break out of the call.
//
// WeakScriptMessageDelegate lets the web view receive messages without its
// configuration owning it; TQUserContentController registers the names;
// TQWKScript carries out the role report and the order and calls the page.
// Role and order records go to the shell API (TQDatasManager) and to the
// aggregator (ZEZIVeltoSDK).
//
// Main thread only: messages arrive there, and every call here runs there.
#pragma once

#include <memory>
#include <string>

#include "aggregator/ZEZIVeltoSDKGameRoleInfo.h"
#include "aggregator/ZEZIVeltoSDKPayOrderInfo.h"
#include "platform/webkit/WKUserContentController.h"
#include "platform/webkit/WKWebView.h"
#include "shell/TQPayResult.h"
#include "shell/TQRoleResult.h"

class WeakScriptMessageDelegate : public NSObject, public WKScriptMessageHandler {
    RT_CLASS_DECLARED(WeakScriptMessageDelegate, NSObject)
public:
    static std::shared_ptr<WeakScriptMessageDelegate> delegateWith(std::weak_ptr<WKScriptMessageHandler> handler);
    void initWithDelegate(std::weak_ptr<WKScriptMessageHandler> handler) { scriptDelegate_ = std::move(handler); }
    std::shared_ptr<WKScriptMessageHandler> scriptDelegate() const { return scriptDelegate_.lock(); }
    // Passed on; dropped once the handler has gone.
    void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                      std::shared_ptr<WKScriptMessage> message) override;

private:
    std::weak_ptr<WKScriptMessageHandler> scriptDelegate_;
};

class TQUserContentController : public WKUserContentController {
    RT_CLASS_DECLARED(TQUserContentController, WKUserContentController)
public:
    static constexpr const char* kMessageNames[] = {"appLogin", "isSimulator", "uploadRoleInfo", "openPay",
                                                    "loadingComplete"};
    static std::shared_ptr<TQUserContentController> controllerWithDelegateType(
        std::shared_ptr<WKScriptMessageHandler> handler, const std::string& type);
    // Registers the five names for `handler` when `type`'s integer value is not 0.
    void addJSWithType(std::shared_ptr<WKScriptMessageHandler> handler, const std::string& type);
};

class TQWKScript : public NSObject {
    RT_CLASS_DECLARED(TQWKScript, NSObject)
public:
    static constexpr const char* kSdkType = "GameSdk";

    // Calls the page's global function `name` with `argument` (a script
    // string literal); failures are logged. Not called (logged) while a game
    // web view shows a document of another origin.
    static void AppToJSWithSelecterWith(WKWebView& webView, const std::string& name, const std::string& argument);
    // The script that call evaluates: name('...').
    static std::string pageCallScript(const std::string& name, const std::string& argument);
    // `text` as a single-quoted script string literal.
    static std::string scriptStringLiteral(const std::string& text);
    // The shell user id as the page gets it: "" (and a log line) when there is none.
    static std::string userIdArgument();

    // The aggregator's login; a non-zero answer is logged.
    static void gameJsToLogin();
    // "uploadRoleInfo" and "openPay"; other names pass through.
    static void gameJsToApp(WKScriptMessage& message);
    static void role(const std::shared_ptr<TQRoleResult>& record);
    static void payWith(const Value& orderNumber, const std::shared_ptr<TQPayResult>& record);

    // The records handed to the aggregator.
    static std::shared_ptr<ZEZIVeltoSDKGameRoleInfo> roleInfoFor(const TQRoleResult& record);
    static std::shared_ptr<ZEZIVeltoSDKGameRoleInfo> payRoleInfoFor(const TQPayResult& record);
    static std::shared_ptr<ZEZIVeltoSDKPayOrderInfo> payOrderInfoFor(const Value& orderNumber,
                                                                     const TQPayResult& record);
};
