// PayPlayer: the demo's scripted buyer. Once the player is logged in it buys
// the demo page's 6.50 item four times, as a person would, through the
// screen (TouchDriver, real clock): each time it presses the game page's pay
// button, waits for the channel's pay screen and its pay ways, chooses one
// and presses the pay button:
//   1. platform coins: paid from the balance, the screen closes;
//   2. WeChat H5: the pay page opens, its "确认支付" is pressed, the player
//      leaves the app and comes back, the screen's poll confirms, the notice's
//      "返回游戏" is pressed;
//   3. Ambrepay: the wallet app (a stand-in on the application's URL router)
//      takes the order and switches back with its result, the notice's
//      "返回游戏" is pressed;
//   4. Ambrepay without the wallet app (taken off the device first): the
//      payment SDK opens its H5 cashier (a page of the fake cashier site)
//      above the pay screen, the player presses the page's "确认付款", the
//      notice's "返回游戏" is pressed.
// A payment counts once the game got its recharge result as success (the
// aggregator's "kZeziQPNotiRecharge" with "error" 0, which the shell's root
// controller receives); any other result ends the walk as failed.
//
// Each step is reported through `report` (key, text) and each screen through
// `screenshot` (file name). advance() is called on every poll of the road and
// does at most one thing; a step not reached within its time ends the walk
// as failed (failure() says which).
//
// Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/NSNotificationCenter.h"

class WKWebView;
class ZQPayVC;

class PayPlayer {
public:
    struct Options {
        double stepTimeLimit = 30;  // seconds a step may take
        // The game's web view (the player presses the page's pay button).
        std::function<std::shared_ptr<WKWebView>()> gameView;
        // Takes the wallet app off the device (before the payment without it).
        std::function<void()> removeWallet;
    };
    using Report = std::function<void(const std::string& key, const std::string& text)>;
    using Screenshot = std::function<void(const std::string& name)>;

    // The pay ways bought with, in order (their numbers in the pay-way list).
    struct Way {
        int number;
        const char* key;   // in step keys and file names
        const char* name;  // for a person
        bool wallet;       // the wallet app is on the device
    };
    static const std::vector<Way>& ways();
    // The step keys a walk reports, in order (the road waits for all of them).
    static std::vector<std::string> stepKeys();

    PayPlayer(Options options, Report report, Screenshot screenshot);
    ~PayPlayer();

    void advance();
    bool done() const { return state_ == State::Done; }
    bool failed() const { return state_ == State::Failed; }
    const std::string& failure() const { return failure_; }
    int successes() const { return successes_; }

private:
    enum class State {
        AskSpot,
        PressPay,
        Screen,
        Choose,
        PayTapped,
        WxPage,
        WxConfirmed,
        Cashier,
        Notice,
        Result,
        Done,
        Failed
    };
    void moveTo(State next);
    void fail(const std::string& why);
    void recharged(const Value& info);
    const Way& way() const { return ways()[current_]; }
    std::string key(const char* what) const;
    std::shared_ptr<ZQPayVC> screen() const;

    Options options_;
    Report report_;
    Screenshot screenshot_;
    State state_ = State::AskSpot;
    // Set on the first advance: the buyer's turn comes after the login, which
    // on a loaded machine can take longer than a step may.
    std::optional<std::chrono::steady_clock::time_point> since_;
    std::string failure_;
    size_t current_ = 0;  // the way being paid with
    int successes_ = 0;
    int expected_ = 0;  // successes once the current payment is reported
    std::shared_ptr<NSNotificationToken> token_;
    // Where the page's pay button is (screen points), once the page said.
    struct Spot {
        bool answered = false;
        double x = -1, y = -1;
    };
    std::shared_ptr<Spot> spot_;
    // The pay page's picture when its button was pressed (the next page's differs).
    std::shared_ptr<const void> picture_;
};
