// StartupRoad: watches the application walk its start-up road and tells a
// person what happened: each step with its time, printed as it happens and
// kept as a transcript, screenshots of the window (the loading overlay, then
// the loaded page), and whether the road was walked.
//
// Steps are read from what the system already announces (the shell's HTTP
// task starts, windows shown, the overlay's progress notifications, the
// aggregator's notifications, the game web view's title and load state as
// they change; the demo page writes what the shell sent it into its title),
// each printed when it happens, and from a poll (the overlay, the players,
// the time limit). Nothing here changes what the application does.
//
// With a scripted player (Options::player) the road goes on through the
// login card to the page's user id and the helper button; with a buyer
// (Options::pays) it then goes on through four payments (PayPlayer); with
// Options::centre it then walks the user centre and logs out (CentrePlayer).
//
// Main thread only. start() before the application loop; the watcher ends
// the application once the road is walked (unless asked to stay) or when the
// time allowed has passed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/CentrePlayer.h"
#include "app/LoginPlayer.h"
#include "app/PayPlayer.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSRunLoop.h"

class ViewController;
class WKWebView;
class StartupRoad {
public:
    struct Options {
        std::string outDir;     // "" = no screenshots, no transcript file
        bool stay = false;      // keep running after the road
        double timeLimit = 90;  // seconds until a road not walked ends the run
        // With a phone, a scripted player walks the login card's SMS road and
        // the road goes on to the user id on the page and the helper button.
        LoginPlayer::Options player;
        // With a player: the player then buys the page's item by each of PayPlayer's ways.
        bool pays = false;
        // With a player: the player then walks the user centre (after the payments, if any).
        bool centre = false;
        // The wallet app's launches so far (a ROAD line for each), when there is a wallet.
        std::function<size_t()> walletLaunches;
        // Takes the wallet app off the device (the last payment goes without it).
        std::function<void()> removeWallet;
    };
    explicit StartupRoad(Options options);
    ~StartupRoad();

    void start();
    bool walked() const { return walked_; }
    // The steps still missing (for the final report).
    std::vector<std::string> missing() const;

private:
    void step(const std::string& key, const std::string& text);
    void poll();
    void pollOnce();
    // Steps read from the game page; `web` is the game controller's web view.
    void checkPage(const std::shared_ptr<ViewController>& controller, const std::shared_ptr<WKWebView>& web);
    // Watches the title and load state of the game controller's web view (once it has one).
    void watchPage();
    void unwatchPage();
    // Sees the page's "isSimulator" as it reaches the shell's handler, before
    // that handler's own work (the channel's login) runs.
    void relayPageMessage(const std::shared_ptr<WKWebView>& web);
    void finish(bool walked);
    // A player gave up: says why, keeps the page as it is and ends the walk.
    void notWalked(const std::string& why);
    void screenshot(const std::string& name);

    Options options_;
    std::chrono::steady_clock::time_point started_;
    std::vector<std::shared_ptr<NSNotificationToken>> tokens_;
    std::shared_ptr<NSTimer> timer_;
    std::shared_ptr<NSObject> pageWatcher_;
    std::weak_ptr<WKWebView> watched_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // what the page's relay sees of this road
    std::set<std::string> reached_;
    std::vector<std::string> transcript_;
    std::string lastTitle_;
    std::string liveTitle_;
    bool titleAsked_ = false;
    int lastPercent_ = -1;
    std::unique_ptr<LoginPlayer> player_;
    std::unique_ptr<PayPlayer> buyer_;
    std::unique_ptr<CentrePlayer> visitor_;
    size_t walletLaunchesSeen_ = 0;
    bool polling_ = false;
    bool walked_ = false;
    bool finished_ = false;
};
