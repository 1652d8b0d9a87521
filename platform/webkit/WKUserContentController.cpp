/*
 * Passes messages posted by pages to the app's handlers, chosen by name, and describes the sending
 * frame to them. Each change to the handlers ends in namesChanged(), which gives the listeners the
 * full list of names. In the other direction deliverMessage() looks up the handler and builds a
 * WKScriptMessage, whose frame info and security origin are filled from the engine's
 * WebMessageFrame. The starting values of WKWebViewConfiguration are set here as well.
 */
#include "platform/webkit/WKUserContentController.h"

#include <algorithm>

#include "platform/runtime/Log.h"
#include "platform/webkit/WKPreferences.h"

std::shared_ptr<WKSecurityOrigin> WKSecurityOrigin::originFrom(const WebMessageFrame& frame) {
    auto origin = make<WKSecurityOrigin>();
    origin->setProtocol(Value(frame.protocol));
    origin->setHost(Value(frame.host));
    origin->setPort(frame.port);
    return origin;
}

bool WKSecurityOrigin::isSameOriginAs(const WebMessageFrame& other) const {
    const std::string scheme = protocol().isString() ? std::string(protocol().str()) : "";
    const std::string name = host().isString() ? std::string(host().str()) : "";
    // Two opaque origins have equal, empty parts and would otherwise match. An origin with a
    // scheme but no host matches nothing either. other.host needs no test, since it must equal a
    // name that is not empty.
    if (scheme.empty() || name.empty() || other.protocol.empty()) return false;
    // No default port is worked out here, so both sides must express it the same way, as 0.
    return scheme == other.protocol && name == other.host && port() == other.port;
}

std::string WKSecurityOrigin::text() const {
    const std::string scheme = protocol().isString() ? std::string(protocol().str()) : "";
    if (scheme.empty()) return "null";
    std::string out = scheme + "://" + (host().isString() ? std::string(host().str()) : "");
    // Port 8443 adds ":8443", while 0 adds nothing.
    if (port() != 0) out += ":" + std::to_string(port());
    return out;
}

std::shared_ptr<WKFrameInfo> WKFrameInfo::infoFrom(const WebMessageFrame& frame) {
    auto info = make<WKFrameInfo>();
    info->setMainFrame(frame.mainFrame);
    Value url = frame.URL.empty() ? Value() : Value::url(frame.URL);
    // A frame whose URL is empty or yields no URL value keeps its request unset, so handlers must
    // allow for that.
    if (url.isURL()) info->setRequest(NSURLRequest::requestWithURL(url));
    info->setSecurityOrigin(WKSecurityOrigin::originFrom(frame));
    return info;
}

std::shared_ptr<WKScriptMessage> WKScriptMessage::messageWithNameBodyWebView(const std::string& name, const Value& body,
                                                                             std::weak_ptr<NSObject> webView,
                                                                             const WebMessageFrame& frame) {
    auto message = make<WKScriptMessage>();
    message->setName(Value(name));
    message->setBody(body);
    // The message refers to the web view weakly, so a handler that stores messages does not keep
    // the view alive, and may later find it gone.
    message->setWebView(std::move(webView));
    message->setFrameInfo(WKFrameInfo::infoFrom(frame));
    return message;
}

void WKUserContentController::addScriptMessageHandlerName(std::shared_ptr<WKScriptMessageHandler> handler,
                                                          const std::string& name) {
    if (!handler) return;
    // The first registration wins. To replace a handler, remove the old one first; returning here
    // also spares the listeners a call when nothing changed.
    if (handlerForName(name)) {
        LogWrite("WKUserContentController: a script message handler named \"" + name +
                 "\" is already registered; the new one is ignored");
        return;
    }
    // Appended to a vector rather than kept in a map, which is what gives handlerNames() its
    // registration order.
    handlers_.emplace_back(name, std::move(handler));
    namesChanged();
}

void WKUserContentController::removeScriptMessageHandlerForName(const std::string& name) {
    auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const auto& h) { return h.first == name; });
    if (it == handlers_.end()) return;
    handlers_.erase(it);
    namesChanged();
}

void WKUserContentController::removeAllScriptMessageHandlers() {
    // With nothing to remove the names stay the same, so the listeners are not called.
    if (handlers_.empty()) return;
    handlers_.clear();
    namesChanged();
}

std::vector<std::string> WKUserContentController::handlerNames() const {
    std::vector<std::string> names;
    for (const auto& h : handlers_) names.push_back(h.first);
    return names;
}

std::shared_ptr<WKScriptMessageHandler> WKUserContentController::handlerForName(const std::string& name) const {
    for (const auto& h : handlers_)
        if (h.first == name) return h.second;
    return nullptr;
}

void WKUserContentController::deliverMessage(const std::string& name, const Value& body,
                                             std::weak_ptr<NSObject> webView, const WebMessageFrame& frame) {
    // This local pointer keeps the handler alive if it removes its own registration while it
    // handles the message.
    auto handler = handlerForName(name);
    if (!handler) return;
    // Holds the controller for the length of the call, since the handler may drop the last other
    // reference to it.
    auto self = std::static_pointer_cast<WKUserContentController>(shared_from_this());
    handler->userContentControllerDidReceiveScriptMessage(
        *self, WKScriptMessage::messageWithNameBodyWebView(name, body, std::move(webView), frame));
}

uint64_t WKUserContentController::addNamesListener(std::function<void(const std::vector<std::string>&)> listener) {
    // Tokens run 1, 2, 3 and are not reused after a removal, so an old token cannot remove a newer
    // listener. The listener is not called on being added; a page that needs the present names
    // reads handlerNames() itself.
    listeners_[++nextToken_] = std::move(listener);
    return nextToken_;
}

void WKUserContentController::removeNamesListener(uint64_t token) { listeners_.erase(token); }

void WKUserContentController::namesChanged() {
    auto names = handlerNames();
    // The loop runs over a copy because a listener may add or remove listeners, and erasing the
    // current entry from the live map would break the iteration. A listener removed during the
    // round can therefore still be called once more.
    auto listeners = listeners_;
    for (auto& [token, listener] : listeners) listener(names);
}

WKWebViewConfiguration::WKWebViewConfiguration() {
    setPreferences(make<WKPreferences>());
    setUserContentController(make<WKUserContentController>());
    // Audio and video both wait for a user gesture by default, so autoplaysMedia() is false until
    // this is set to None.
    setMediaTypesRequiringUserActionForPlayback(WKAudiovisualMediaTypeAll);
    setAllowsAirPlayForMediaPlayback(true);
    setAllowsPictureInPictureMediaPlayback(true);
}

RT_REGISTER(WKSecurityOrigin);
RT_CLASS_DEFINED(WKSecurityOrigin)
RT_REGISTER(WKFrameInfo);
RT_CLASS_DEFINED(WKFrameInfo)
RT_REGISTER(WKScriptMessage);
RT_CLASS_DEFINED(WKScriptMessage)
RT_REGISTER(WKUserContentController);
RT_CLASS_DEFINED(WKUserContentController)
RT_REGISTER(WKPreferences);
RT_CLASS_DEFINED(WKPreferences)
RT_REGISTER(WKWebViewConfiguration);
RT_CLASS_DEFINED(WKWebViewConfiguration)
