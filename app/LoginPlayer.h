// LoginPlayer: the demo's scripted player. Once the channel's login card is
// up it walks the SMS road as a person would, through the screen (TouchDriver,
// real clock): the phone number typed, a code asked for, the code read from
// the fake channel's own page of sent codes (as a player reads their phone),
// typed, the login tapped, the notice passed, the first sub-account chosen;
// once the shell has the player's id, the page's "ask user id" is tapped.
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
#include <mutex>
#include <string>

class WKWebView;

class LoginPlayer {
public:
    struct Options {
        std::string phone;          // the account's phone number
        std::string smsCodesURL;    // GET <url>?phone=<phone>&type=8 answers the last code
        double stepTimeLimit = 30;  // seconds a step may take
        // The game's web view (the player taps the page's "ask user id" at the end).
        std::function<std::shared_ptr<WKWebView>()> gameView;
    };
    using Report = std::function<void(const std::string& key, const std::string& text)>;
    using Screenshot = std::function<void(const std::string& name)>;

    LoginPlayer(Options options, Report report, Screenshot screenshot);

    void advance();
    bool done() const { return state_ == State::Done; }
    bool failed() const { return state_ == State::Failed; }
    const std::string& failure() const { return failure_; }

private:
    enum class State {
        Card,
        CardShown,
        Phone,
        Code,
        TypeCode,
        Notice,
        Choice,
        Leaving,
        AskUserId,
        Asked,
        Done,
        Failed
    };
    void moveTo(State next);
    void fail(const std::string& why);
    void askForCode();

    Options options_;
    Report report_;
    Screenshot screenshot_;
    State state_ = State::Card;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
    std::string failure_;
    // The code as the fake's page answered it (written by the session's queue).
    struct Fetched {
        std::mutex mutex;
        bool answered = false;
        std::string code;
    };
    std::shared_ptr<Fetched> fetched_;
    // Where the page's button is (screen points), once the page said.
    struct Spot {
        bool answered = false;
        double x = -1, y = -1;
    };
    std::shared_ptr<Spot> spot_;
};
