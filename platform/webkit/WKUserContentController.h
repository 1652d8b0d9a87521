// WKUserContentController: the script-message handlers of the pages made
// with it, by name. WKScriptMessage: one message a page posted, with the
// frame it came from (WKFrameInfo: main frame or not, its document's request,
// its security origin), so that a handler can tell the app's own pages from
// frames and documents of other origins.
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

#include "platform/net/NSURLRequest.h"
#include "platform/runtime/Object.h"
#include "platform/webkit/WebEngine.h"

class WKUserContentController;

// A frame's security origin: scheme, host and port (0 for the scheme's
// default); all empty for an opaque origin.
class WKSecurityOrigin : public NSObject {
    RT_CLASS_DECLARED(WKSecurityOrigin, NSObject)
    RT_PROPERTY_READONLY(Value, protocol, setProtocol)
    RT_PROPERTY_READONLY(Value, host, setHost)
    RT_PROPERTY_READONLY(int64_t, port, setPort)
public:
    static std::shared_ptr<WKSecurityOrigin> originFrom(const WebMessageFrame& frame);
    // The same scheme, host and port (default ports count as the same); an
    // opaque origin equals nothing.
    bool isSameOriginAs(const WebMessageFrame& other) const;
    std::string text() const;  // "https://host:port", "null" when opaque
};

class WKFrameInfo : public NSObject {
    RT_CLASS_DECLARED(WKFrameInfo, NSObject)
    RT_PROPERTY_READONLY(bool, mainFrame, setMainFrame)
    RT_PROPERTY_READONLY(std::shared_ptr<NSURLRequest>, request, setRequest)
    RT_PROPERTY_READONLY(std::shared_ptr<WKSecurityOrigin>, securityOrigin, setSecurityOrigin)
public:
    static std::shared_ptr<WKFrameInfo> infoFrom(const WebMessageFrame& frame);
};

class WKScriptMessage : public NSObject {
    RT_CLASS_DECLARED(WKScriptMessage, NSObject)
    RT_PROPERTY_READONLY(Value, name, setName)
    RT_PROPERTY_READONLY(Value, body, setBody)
    RT_PROPERTY_WEAK(NSObject, webView, setWebView)
    RT_PROPERTY_READONLY(std::shared_ptr<WKFrameInfo>, frameInfo, setFrameInfo)
public:
    static std::shared_ptr<WKScriptMessage> messageWithNameBodyWebView(const std::string& name, const Value& body,
                                                                       std::weak_ptr<NSObject> webView,
                                                                       const WebMessageFrame& frame = {});
};

// The handler protocol (required method).
class WKScriptMessageHandler {
public:
    virtual ~WKScriptMessageHandler() = default;
    virtual void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                              std::shared_ptr<WKScriptMessage> message) = 0;
};

class WKUserContentController : public NSObject {
    RT_CLASS_DECLARED(WKUserContentController, NSObject)
public:
    // addScriptMessageHandler:name:
    void addScriptMessageHandlerName(std::shared_ptr<WKScriptMessageHandler> handler, const std::string& name);
    // removeScriptMessageHandlerForName:
    void removeScriptMessageHandlerForName(const std::string& name);
    void removeAllScriptMessageHandlers();
    std::vector<std::string> handlerNames() const;  // registration order
    std::shared_ptr<WKScriptMessageHandler> handlerForName(const std::string& name) const;

    // Hands a page's message to its handler; dropped when the name has none.
    void deliverMessage(const std::string& name, const Value& body, std::weak_ptr<NSObject> webView,
                        const WebMessageFrame& frame);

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
