// WKUserContentController: the script-message handlers of the pages made
// with it, by name. WKScriptMessage: one message a page posted.
//
// A page has window.webkit.messageHandlers.<name>.postMessage(body) only for
// the names registered here (registration applies to pages already open).
// Handlers are held strongly, so a handler that holds its page must break
// the cycle itself (a weak trampoline). A name already taken is logged and
// the new handler ignored.
//
// Threads: main thread only; messages reach handlers on the main thread, in
// the order the page posted them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

class WKUserContentController;

class WKScriptMessage : public NSObject {
    RT_CLASS(WKScriptMessage, NSObject)
    RT_PROPERTY_READONLY(Value, name, setName)
    RT_PROPERTY_READONLY(Value, body, setBody)
    RT_PROPERTY_WEAK(NSObject, webView, setWebView)
public:
    static std::shared_ptr<WKScriptMessage> messageWithNameBodyWebView(const std::string& name, const Value& body,
                                                                       std::weak_ptr<NSObject> webView);
};

// The handler protocol (required method).
class WKScriptMessageHandler {
public:
    virtual ~WKScriptMessageHandler() = default;
    virtual void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                              std::shared_ptr<WKScriptMessage> message) = 0;
};

class WKUserContentController : public NSObject {
    RT_CLASS(WKUserContentController, NSObject)
public:
    // addScriptMessageHandler:name:
    void addScriptMessageHandlerName(std::shared_ptr<WKScriptMessageHandler> handler, const std::string& name);
    // removeScriptMessageHandlerForName:
    void removeScriptMessageHandlerForName(const std::string& name);
    void removeAllScriptMessageHandlers();
    std::vector<std::string> handlerNames() const;  // registration order
    std::shared_ptr<WKScriptMessageHandler> handlerForName(const std::string& name) const;

    // Hands a page's message to its handler; dropped when the name has none.
    void deliverMessage(const std::string& name, const Value& body, std::weak_ptr<NSObject> webView);

    // Pages follow the names; the listener runs on main after each change.
    // Answers a token for removeNamesListener.
    uint64_t addNamesListener(std::function<void(const std::vector<std::string>&)> listener);
    void removeNamesListener(uint64_t token);

private:
    void namesChanged();
    std::vector<std::pair<std::string, std::shared_ptr<WKScriptMessageHandler>>> handlers_;
    std::map<uint64_t, std::function<void(const std::vector<std::string>&)>> listeners_;
    uint64_t nextToken_ = 0;
};
