/*
 * Registers an app with the router and answers quick-login asks by opening a return URL into the
 * application. The router's handler leads to opened(), which splits the URL, builds the answer
 * from the account and answer form under the mutex, records the ask, and only then calls the
 * router. The setters change what the next ask gets.
 */
#include "app/BoxAppStandIn.h"

#include "platform/runtime/Log.h"

std::shared_ptr<BoxAppStandIn> BoxAppStandIn::install(std::shared_ptr<UIInstalledAppsRouter> router) {
    auto box = std::shared_ptr<BoxAppStandIn>(new BoxAppStandIn(router));
    std::weak_ptr<BoxAppStandIn> weak = box;
    router->installApp(
        kAppName, {kScheme},
        [weak](const Value& url, const Value&) {
            if (auto self = weak.lock()) self->opened(url);
        },
        std::string("device.") + kAppName);
    return box;
}

void BoxAppStandIn::uninstall() {
    if (auto router = router_.lock()) router->removeApp(kAppName);
}

void BoxAppStandIn::setAccount(std::string userName, std::string password) {
    std::lock_guard lock(mutex_);
    userName_ = std::move(userName);
    password_ = std::move(password);
}

void BoxAppStandIn::setAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

std::vector<BoxAppStandIn::Ask> BoxAppStandIn::asks() const {
    std::lock_guard lock(mutex_);
    return asks_;
}

std::string BoxAppStandIn::returnURL(const std::string& gameId, const std::string& userName,
                                     const std::string& password) {
    return "QuorinAmbrePayScheme" + gameId + "://QUO_QUICK&" + userName + "&" + password;
}

void BoxAppStandIn::sendUnaskedReturn(const std::string& gameId) const {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text = returnURL(gameId, userName_, password_);
    }
    // The router is called after the lock is released, because mutex_ is not recursive and a call
    // back into this object would block on it.
    if (auto router = router_.lock()) router->openIntoApplication(Value::url(text), kAppName);
}

void BoxAppStandIn::opened(const Value& url) {
    Ask ask;
    ask.url = url.absoluteString();
    const size_t start = ask.url.find("://");
    std::string rest = start == std::string::npos ? "" : ask.url.substr(start + 3);  // "quickLogin&77"
    const size_t amp = rest.find('&');
    ask.command = rest.substr(0, amp);
    // For "quickLogin&77" amp is 10 and there is no second "&", so the count wraps to a huge
    // number and substr stops at the end: "77". For "quickLogin&77&x" the second "&" is at 13 and
    // the count is 13 - 10 - 1 = 2, again "77".
    if (amp != std::string::npos) ask.gameId = rest.substr(amp + 1, rest.find('&', amp + 1) - amp - 1);

    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (ask.command == "quickLogin" && !ask.gameId.empty()) {
            switch (answer_) {
                case Answer::QuickLogin: text = returnURL(ask.gameId, userName_, password_); break;
                case Answer::ExtraPiece:
                    text = "QuorinAmbrePayScheme" + ask.gameId + "://QUO_QUICK&" + userName_ + "&box&" + password_;
                    break;
                case Answer::NoPassword:
                    text = "QuorinAmbrePayScheme" + ask.gameId + "://QUO_QUICK&" + userName_;
                    break;
                case Answer::None: break;
            }
        }
        ask.answered = !text.empty();
        asks_.push_back(ask);
    }
    if (text.empty()) return;
    Value back = Value::url(text);
    if (!back.isURL()) {
        LogWrite("box app: no return URL for game " + ask.gameId);
        return;
    }
    if (auto router = router_.lock()) router->openIntoApplication(back, kAppName);
}
