// FakeCashierSite: the payment provider's H5 cashier pages, over HTTP on
// 127.0.0.1, for the SDK's web cashier on the headless engine and the browser.
//
// Pages are plain HTML titled by their query; what a cashier page does by
// script (ending the payment, calling the bridge) it does here by a redirect
// to the URL the script would set, so the client's navigation decisions see
// the same URLs:
//
//   /cashier?title=T          a cashier page titled T (default "Cashier")
//   /checkout?title=T&<query> a cashier page a player pays on: its button "确认付款"
//                             (id "pay") is a link to /end?<query> (the query less "title"),
//                             its link "取消付款" (id "cancel") a link to /quit
//   /end?<query>              302 to "sdklite://h5quit?<query>"
//   /end-other                302 to "sdklite://other?result=x&resultStatus=9000"
//   /quit                     302 to the quit URL ("http://<mobileHost>/?action=h5quit")
//   /return?<query>           302 to returnPrefix() + "?" + <query>
//   /bridge?cmd=C&<params>    302 to "ambrepayjsbridge://C?<params>"
//   /native?func=F&data=J     302 to "ambrepayjsbridge://callNativeFunc?func=F&cbId=1&data=<J escaped>"
//   /wallet                   302 to "ambrepays://platformapi/startapp?appId=1"
//   /scripted?title=T&...     a page that acts by script, for a browser: once loaded it
//                             adds a frame showing "frame" (after "frameAfter" ms; its
//                             attribute "data-loaded" counts the documents it loaded) and
//                             sets its location to "go" (after "after" ms), then at
//                             once to "then"; a frame's message "followed" titles it
//                             "Followed", and each word W marks the frame "data-W"
//   /toplink?href=H           a page that is one link to H into the top document
//                             (target "_top"; yellow, filling its frame) that posts
//                             "followed" to its parent when followed
//   /popuplink?<query>        a page that is one link (blue, filling its frame) to
//                             /rewrite?<query> in a new window ("ad") that knows the
//                             frame as its opener; "followed" to its parent when followed
//   /opens?how=O&href=H       a cashier page that is one link (O "link") or a form's button
//                             (O "post", a POST form) opening H in a new window ("ad")
//                             that knows the page as its opener; titled "Followed" when used
//   /rewrite?way=W&href=H     a page (GET or POST) that puts a document into its opener (or, without
//                             one, its own frame) with no request for it: one link to H
//                             into the top document and a script that sends the top
//                             there, telling the top "ready" as it runs ("followed" when
//                             its link is); W is "blank" (about:blank written into: the
//                             opener sent there, or a frame made without a source),
//                             "blob" (a blob: of the page's), "data", or "srcdoc" (a frame
//                             within); an opener that may not be sent anywhere is written
//                             into as it is. W "top" sends the opener's top to H itself,
//                             W "location" the opener itself, and tells that top "tried"
//                             (or "threw", refused)
//
// foreignURL(path) reaches the same pages under another host name
// ("localhost"), which the client must treat as a foreign site;
// failingURL() is a page whose connection is refused. The page's bridge
// result for "onExit"/"exit" is made by pageResult() with the site's own
// Base64 and JSON writing. Every request is recorded (User-Agent included).
//
// Thread safety: as FakeServer.
#pragma once

#include <memory>
#include <string>

#include "sandbox/FakeServer.h"

namespace sandbox::payment {

class FakeCashierSite {
public:
    explicit FakeCashierSite(std::string mobileHost, ServerOptions options = {});
    bool start();
    std::string url(const std::string& pathAndQuery) const;
    std::string foreignURL(const std::string& pathAndQuery) const;
    std::string failingURL() const;
    std::string quitURL() const { return "http://" + mobileHost_ + "/?action=h5quit"; }
    // The older form's return URL (its prefix is what the router hands the cashier).
    std::string returnPrefix() const { return url("/done"); }
    FakeServer& server() { return *server_; }

    // Base64 of {"name": <name>}, the text a page hands to "onExit".
    static std::string pageResult(const std::string& name);
    // Percent-escapes everything but unreserved characters.
    static std::string escape(const std::string& text);

private:
    std::string mobileHost_;
    std::unique_ptr<FakeServer> server_;
    int closedPort_ = 0;
};

}  // namespace sandbox::payment
