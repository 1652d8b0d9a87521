// BoxAppStandIn: the channel platform's box app as one of the device's
// installed apps (UIInstalledAppsRouter), for tests and the demo. It takes
// the scheme "tavoBox" and records every URL it is opened with. A quick-login
// ask, "tavoBox://quickLogin&<game id>", is answered as the real app switches
// back: on the main queue it opens into the application
// "QuorinAmbrePayScheme<game id>://QUO_QUICK&<user name>&<password>" (user
// name second, password last) with the account it holds, and reports itself
// ("device.box") as the source application. Other asks (its rebate page
// "tavoBox://fanliURL", a bare launch) are recorded and not answered.
//
// The user name and password travel in the URL's host, as the hand-over
// does: keep them to letters, digits, "-", "_" and "." (no "&").
//
// Threads: every member may be called from any thread; answers run on the
// main queue. The router holds the stand-in weakly: keep the returned pointer
// for as long as the app should answer.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/UIInstalledAppsRouter.h"

class BoxAppStandIn : public std::enable_shared_from_this<BoxAppStandIn> {
public:
    static constexpr const char* kAppName = "box";
    static constexpr const char* kScheme = "tavoBox";

    // One URL the app was opened with.
    struct Ask {
        std::string url;
        std::string command;  // the first "&" piece after "tavoBox://" ("quickLogin", "fanliURL", "")
        std::string gameId;   // the second piece ("" when none)
        bool answered = false;
    };

    enum class Answer {
        QuickLogin,  // "QUO_QUICK&<name>&<password>"
        ExtraPiece,  // "QUO_QUICK&<name>&<extra>&<password>" (the middle piece is ignored by the reader)
        NoPassword,  // "QUO_QUICK&<name>": a broken hand-over
        None,        // the user backs out in the box app: no return at all
    };

    // Installs the app on `router` (replacing an app of the same name) with
    // the account "boxplayer" / "boxpass1".
    static std::shared_ptr<BoxAppStandIn> install(std::shared_ptr<UIInstalledAppsRouter> router);
    // Takes the app off the device: its scheme no longer opens.
    void uninstall();

    void setAccount(std::string userName, std::string password);
    void setAnswer(Answer answer);
    std::vector<Ask> asks() const;

    // The return URL text for a game id and an account.
    static std::string returnURL(const std::string& gameId, const std::string& userName, const std::string& password);
    // Opens the return URL into the application as the box app would, though
    // nobody asked (on the main queue).
    void sendUnaskedReturn(const std::string& gameId) const;

private:
    explicit BoxAppStandIn(std::weak_ptr<UIInstalledAppsRouter> router) : router_(std::move(router)) {}
    void opened(const Value& url);  // main queue

    std::weak_ptr<UIInstalledAppsRouter> router_;
    mutable std::mutex mutex_;
    std::string userName_ = "boxplayer", password_ = "boxpass1";
    Answer answer_ = Answer::QuickLogin;
    std::vector<Ask> asks_;
};
