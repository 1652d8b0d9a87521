/*
 * Gathers the run's progress from notifications, the game page and a repeating poll into step(),
 * which keeps the first report of a key. Notifications call step() directly; checkPage() reads the
 * page, both from the poll and when its title or load state changes. The poll also moves the
 * scripted players on, each waiting for the one before. After a new step missing() tells what is
 * left. When nothing is left (unless asked to stay), a player fails or the time is up, finish()
 * writes the transcript and ends the application.
 */
#include "app/StartupRoad.h"

#include <cstdio>
#include <ctime>
#include <fstream>

#include "aggregator/SDKCooperater.h"
#include "aggregator/VeltoSDKText.h"
#include "app/RoadText.h"
#include "channel/core/ZQScreens.h"
#include "http/URLSessionTaskSwizzling.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ViewRendering.h"
#include "platform/webkit/WKUserContentController.h"
#include "platform/webkit/WKWebView.h"
#include "shell/TQProgressView.h"
#include "shell/ViewController.h"

namespace {

// Steps that make the road, in the order a person reads them.
const char* const kRequired[] = {
    "gameStart",      "details",     "window",  "overlay",   "pageLoaded",
    "aggregatorInit", "isSimulator", "sdkType", "pageShown", "login",
};
// What the scripted player adds to it.
const char* const kPlayed[] = {
    "phoneTyped", "codeAsked", "codeRead", "loginTapped", "subAccount", "loginResult", "userId", "helper",
};

// Time of day in UTC with milliseconds, whatever the machine's time zone: 9:05:03 and 45 ms gives
// "09:05:03.045".
std::string clockText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// Looks through all windows first, because the key window may be another one, such as the
// channel's login window. Returns null until some window has a ViewController as its root, so
// callers must check.
std::shared_ptr<ViewController> gameController() {
    auto window = UIApplication::sharedApplication()->keyWindow();
    for (auto& w : UIApplication::sharedApplication()->windows())
        if (auto vc = std::dynamic_pointer_cast<ViewController>(w->rootViewController())) return vc;
    return window ? std::dynamic_pointer_cast<ViewController>(window->rootViewController()) : nullptr;
}

// Tells of changes of the observed keys.
class KeyWatcher : public NSObject {
public:
    explicit KeyWatcher(std::function<void()> changed) : changed_(std::move(changed)) {}
    void observeValueForKeyPathOfObjectChangeContext(const std::string&, NSObject*, const Value&, void*) override {
        // Which key changed does not matter: the callback reads the page's whole state again.
        changed_();
    }

private:
    std::function<void()> changed_;
};

// watchPage() and unwatchPage() both go through this list, so that each key observed is also given
// up.
const char* const kWatchedPageKeys[] = {"title", "loading"};

const char kRelayedMessage[] = "isSimulator";

// Stands in for the shell's handler of one message: tells of the message,
// then hands it on. The title tells only once the shell's handling is over.
class MessageRelay : public WKScriptMessageHandler {
public:
    MessageRelay(std::shared_ptr<WKScriptMessageHandler> handler, std::function<void()> seen)
        : handler_(std::move(handler)), seen_(std::move(seen)) {}
    void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                      std::shared_ptr<WKScriptMessage> message) override {
        // Must come before the hand-over: the shell's handler starts the channel's login, and
        // "login" would otherwise be logged ahead of "isSimulator".
        seen_();
        handler_->userContentControllerDidReceiveScriptMessage(controller, std::move(message));
    }

private:
    // Keeps the shell's handler alive after the relay has taken its place in the content
    // controller.
    std::shared_ptr<WKScriptMessageHandler> handler_;
    std::function<void()> seen_;
};

}  // namespace

StartupRoad::StartupRoad(Options options) : options_(std::move(options)) {}

StartupRoad::~StartupRoad() {
    // The notification blocks, the timer and the page watcher hold a plain pointer to this road,
    // so they are taken down before its members go. The relay may stay in the page: alive_ goes
    // with the road, and the relay's weak pointer then locks to null.
    for (auto& token : tokens_) NSNotificationCenter::defaultCenter()->removeObserver(token.get());
    if (timer_) timer_->invalidate();
    unwatchPage();
}

void StartupRoad::watchPage() {
    auto controller = gameController();
    auto web = controller ? controller->webview() : nullptr;
    // Done before the check for an already watched view, so that a handler the shell adds later to
    // the same view is still wrapped on a following call.
    if (web) relayPageMessage(web);
    if (!web || web == watched_.lock()) return;
    unwatchPage();
    // One watcher serves every web view in turn. The views are given a plain pointer to it, so
    // pageWatcher_ has to hold it as long as any view is observed.
    if (!pageWatcher_)
        pageWatcher_ = make<KeyWatcher>([this] {
            auto controller = gameController();
            auto web = controller ? controller->webview() : nullptr;
            if (web && !finished_ && !polling_) checkPage(controller, web);  // else the poll reads it next
        });
    for (const char* key : kWatchedPageKeys)
        web->addObserverForKeyPathOptionsContext(pageWatcher_.get(), key, NSKeyValueObservingOptionNew, nullptr);
    watched_ = web;
}

void StartupRoad::unwatchPage() {
    // A view that is already gone leaves nothing to remove, hence the weak pointer.
    if (auto web = watched_.lock())
        for (const char* key : kWatchedPageKeys) web->removeObserverForKeyPath(pageWatcher_.get(), key);
    watched_.reset();
}

void StartupRoad::relayPageMessage(const std::shared_ptr<WKWebView>& web) {
    auto configuration = web->configuration();
    auto controller = configuration ? configuration->userContentController() : nullptr;
    auto handler = controller ? controller->handlerForName(kRelayedMessage) : nullptr;
    // Without a handler there is nothing to wrap yet, and a later call tries again. A MessageRelay
    // found here means the work is done; wrapping it again would build a chain, since this runs at
    // each poll.
    if (!handler || std::dynamic_pointer_cast<MessageRelay>(handler)) return;
    // The relay stays with the page for its life (taking it out again would
    // have the page install its bridge anew); it tells the road only while the road lives.
    controller->removeScriptMessageHandlerForName(kRelayedMessage);
    // The name has to be free by now, as WebKit refuses a second handler under the same name. The
    // relay holds the old handler, so removing it above does not end it.
    controller->addScriptMessageHandlerName(std::make_shared<MessageRelay>(handler,
                                                                           [this, alive = std::weak_ptr<bool>(alive_)] {
                                                                               if (alive.lock())
                                                                                   step("isSimulator",
                                                                                        "page posted \"isSimulator\"");
                                                                           }),
                                            kRelayedMessage);
}

// Sets the clock, then the observers, the players and the poll, and reports "launch" last. The
// players have to exist before that first step, because missing() asks for a player's steps only
// when the player is there.
void StartupRoad::start() {
    started_ = std::chrono::steady_clock::now();
    auto center = NSNotificationCenter::defaultCenter();
    tokens_.push_back(center->addObserverForNameObjectQueueUsingBlock(
        kHTTPTaskHookResumeNotification, Value(), nullptr, [this](const NSNotification& note) {
            auto task = note.object.as<NSURLSessionTask>();
            if (!task || !task->originalRequest()) return;
            const Value url = task->originalRequest()->URL();
            const std::string path = NSURL::path(url);
            // Matches the end of the path, so the host and any prefix do not matter:
            // "/api/gameStart" has 14 characters and is compared from index 5. The length test
            // comes first because size() - 9 would wrap round on a shorter path.
            if (path.size() >= 9 && path.compare(path.size() - 9, 9, "gameStart") == 0)
                step("gameStart", "game start reported to the shell API (" + url.description() + ")");
            else if (path.find("GetGameDetailsById") != std::string::npos)
                step("details", "game details asked (" + url.description() + ")");
            else if (path.find("login/verify") != std::string::npos)
                step("loginVerify", "login checked with the shell API");
        }));
    tokens_.push_back(center->addObserverForNameObjectQueueUsingBlock(
        UIWindowDidBecomeVisibleNotification, Value(), nullptr, [this](const NSNotification& note) {
            auto window = note.object.as<UIWindow>();
            if (window && std::dynamic_pointer_cast<ViewController>(window->rootViewController())) {
                step("window", "main window shown with the game controller");
                watchPage();
            } else if (reached_.count("window")) step("login", "the channel's login opened in a window of its own");
        }));
    tokens_.push_back(center->addObserverForNameObjectQueueUsingBlock(
        kTQWebViewProgressNotification, Value(), nullptr, [this](const NSNotification& note) {
            const int percent = note.object.intValue();
            // The same percentage may be announced repeatedly. Starting from -1 lets a first 0
            // through.
            if (percent == lastPercent_) return;
            lastPercent_ = percent;
            step("progress " + std::to_string(percent), "page load " + std::to_string(percent) + "%");
            // By the time progress is announced the controller may have a web view it lacked when
            // its window appeared, so watching is tried again.
            watchPage();
        }));
    tokens_.push_back(center->addObserverForNameObjectQueueUsingBlock(
        kZeziQPInitDidFinishedNotification, Value(), nullptr, [this](const NSNotification& note) {
            step("aggregatorInit", "aggregator init finished: " + note.userInfo.description());
        }));
    tokens_.push_back(center->addObserverForNameObjectQueueUsingBlock(
        kZeziQPLoginNotification, Value(), nullptr, [this](const NSNotification& note) {
            // The transcript is kept: the token goes in redacted.
            step("loginResult", "aggregator login: " + VeltoSDKText::redactedDescription(note.userInfo));
        }));
    // The buyer and the visitor are made inside this branch, so pays and centre have no effect
    // without a phone.
    if (!options_.player.phone.empty()) {
        // Set before LoginPlayer is made and before the buyer's options copy it. It looks the view
        // up at each call, so the players follow a web view that is created or replaced later.
        options_.player.gameView = []() -> std::shared_ptr<WKWebView> {
            auto controller = gameController();
            return controller ? controller->webview() : nullptr;
        };
        player_ = std::make_unique<LoginPlayer>(
            options_.player, [this](const std::string& key, const std::string& text) { step(key, text); },
            [this](const std::string& name) { screenshot(name); });
        if (options_.pays) {
            PayPlayer::Options pays;
            pays.stepTimeLimit = options_.player.stepTimeLimit;
            pays.gameView = options_.player.gameView;
            pays.removeWallet = options_.removeWallet;
            buyer_ = std::make_unique<PayPlayer>(
                pays, [this](const std::string& key, const std::string& text) { step(key, text); },
                [this](const std::string& name) { screenshot(name); });
        }
        if (options_.centre) {
            CentrePlayer::Options centre;
            centre.stepTimeLimit = options_.player.stepTimeLimit;
            visitor_ = std::make_unique<CentrePlayer>(
                centre, [this](const std::string& key, const std::string& text) { step(key, text); },
                [this](const std::string& name) { screenshot(name); });
        }
    }
    // Steps that come with no announcement (the overlay shown, the players'
    // progress) are read by this poll.
    timer_ = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [this](const auto&) { poll(); });
    // This key is in neither list of required steps: it is printed and kept, but the road does not
    // wait for it. The same goes for "loginVerify".
    step("launch", "application loop starting");
}

void StartupRoad::step(const std::string& key, const std::string& text) {
    // The insert both tests and records the key, so repeated readings from the poll cost nothing
    // and print nothing. Events that should each have a line need keys of their own, as "progress
    // 40" and "progress 41" do. After finish() nothing more is added.
    if (finished_ || !reached_.insert(key).second) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const std::string line = NSStringWithFormat("[%@ +%@s] %@", clockText(), NSStringWithFormat("%.3f", elapsed),
                                                RoadText::withoutQueries(text));
    transcript_.push_back(line);
    std::printf("ROAD %s\n", line.c_str());
    // Flushed at once, so that a reader of a pipe or file sees each step as it happens.
    std::fflush(stdout);

    if (key == "overlay") screenshot("overlay.png");
    // Asked after every new step, since any of them may be the last one missing. With stay set the
    // road remains open, and further steps can replace page.png with a newer picture.
    if (missing().empty()) {
        walked_ = true;
        // The picture takes the page's own picture of this moment.
        screenshot("page.png");
        if (!options_.stay) finish(true);
    }
}

void StartupRoad::poll() {
    // A touch of the player runs due main-loop work, this timer included.
    if (polling_) return;
    // Without this mark a nested timer call would run a player's advance() inside its own
    // advance().
    polling_ = true;
    pollOnce();
    polling_ = false;
}

void StartupRoad::pollOnce() {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // The limit holds only until the road is walked, so a run asked to stay is not ended by it.
    if (!walked_ && elapsed > options_.timeLimit) {
        std::printf("ROAD not walked after %.0f s; missing:", options_.timeLimit);
        for (auto& m : missing()) std::printf(" %s", m.c_str());
        std::printf("\n");
        screenshot("page.png");
        finish(false);
        return;
    }
    auto controller = gameController();
    auto web = controller ? controller->webview() : nullptr;
    // The login player waits until the login has opened. After each advance() its failure is
    // checked at once, so a failed player ends the walk before the next one moves.
    if (player_ && reached_.count("login")) {
        player_->advance();
        if (player_->failed()) return notWalked(player_->failure());
        // The buyer starts once the page has the player's id.
        if (buyer_ && player_->done() && reached_.count("userId")) {
            buyer_->advance();
            if (options_.walletLaunches) {
                const size_t launches = options_.walletLaunches();
                // Catches up when several launches happened since the last poll: with 0 seen and 2
                // launches, it reports "wallet 0" and "wallet 1". The number keeps the keys apart,
                // as step() drops a repeated key.
                for (; walletLaunchesSeen_ < launches; ++walletLaunchesSeen_)
                    step("wallet " + std::to_string(walletLaunchesSeen_),
                         "the wallet app took the order and switched back to the game with its result");
            }
            if (buyer_->failed()) return notWalked(buyer_->failure());
        }
        // The user centre comes once the page has the player's id and the payments are made.
        if (visitor_ && player_->done() && reached_.count("userId") && (!buyer_ || buyer_->done())) {
            visitor_->advance();
            if (visitor_->failed()) return notWalked(visitor_->failure());
        }
    }
    if (!web) return;
    watchPage();
    checkPage(controller, web);
}

void StartupRoad::checkPage(const std::shared_ptr<ViewController>& controller, const std::shared_ptr<WKWebView>& web) {
    auto overlay = controller->progressView();
    const bool overlayShown = overlay && overlay->superview();
    if (overlayShown) step("overlay", "loading overlay shown over the game page");
    // The overlay leaves shortly after the page reports in; the picture then shows the page itself.
    if (reached_.count("isSimulator") && !overlayShown)
        step("pageShown", "loading overlay removed: the game page is on screen");
    // A view that has not begun to load is not loading either, so its address must be set as well.
    if (!web->loading() && !web->URL().isNil()) step("pageLoaded", "game page loaded: " + web->URL().description());
    // The view's title is the one the page had when it loaded; what the page
    // writes later (the user id) is read from the document.
    if (player_ && player_->done() && !titleAsked_) {
        // One question at a time: the answer may come after further polls, and they would
        // otherwise pile up more. It is used by a later check, not this one.
        titleAsked_ = true;
        web->evaluateJavaScriptCompletionHandler("document.title", [this](const Value& result, const Value&) {
            titleAsked_ = false;
            if (result.isString()) liveTitle_ = result.str();
        });
    }
    std::string title = web->title().isString() ? web->title().str() : "";
    // Once the document has given a title it replaces the view's own, which would lack the user
    // id.
    if (!liveTitle_.empty()) title = liveTitle_;
    if (title != lastTitle_) {
        lastTitle_ = title;
        // The demo page lists in its title what it did and what it was sent.
        if (title.find("isSimulator") != std::string::npos) step("isSimulator", "page posted \"isSimulator\"");
        if (title.find("GameSdk") != std::string::npos) step("sdkType", "page received receiveGameSdkType('GameSdk')");
        // Takes the text from "user " up to the next comma, or to the end without one. In
        // "GameSdk, user 42, paid" it starts at 9 and the comma is at 16, so 7 characters remain:
        // "user 42".
        if (auto at = title.find("user "); at != std::string::npos) {
            const auto end = title.find(',', at);
            step("userId",
                 "page received receiveUserInfo: " + title.substr(at, end == std::string::npos ? end : end - at));
        }
    }
}

// Worked out anew from reached_ at each call, so the result is always current. Steps of the
// players are asked for only when those players were made.
std::vector<std::string> StartupRoad::missing() const {
    std::vector<std::string> out;
    // A build without the channel's login screen cannot open a login: the road ends at the hand-over.
    // (The screens are installed by a start-up step, so this is asked only once steps can have run.)
    const bool loginScreens = ZQScreens::installed() != nullptr;
    for (const char* key : kRequired)
        if (!reached_.count(key) && (loginScreens || std::string(key) != "login")) out.push_back(key);
    if (player_)
        for (const char* key : kPlayed)
            if (!reached_.count(key)) out.push_back(key);
    if (buyer_) {
        for (const auto& key : PayPlayer::stepKeys())
            if (!reached_.count(key)) out.push_back(key);
        // Each payment ends only once the game got its success.
        if (buyer_->successes() < static_cast<int>(PayPlayer::ways().size())) out.push_back("paySuccesses");
    }
    if (visitor_)
        for (const auto& key : CentrePlayer::stepKeys())
            if (!reached_.count(key)) out.push_back(key);
    return out;
}

void StartupRoad::screenshot(const std::string& name) {
    // Without a folder no picture is taken. A rendering that fails prints no line, so a SCREENSHOT
    // line means the picture was reported as made.
    if (options_.outDir.empty()) return;
    const std::string path = options_.outDir + "/" + name;
    if (renderScreenToPNG(path)) {
        std::printf("SCREENSHOT %s\n", path.c_str());
        std::fflush(stdout);
    }
}

void StartupRoad::notWalked(const std::string& why) {
    // A failure is not a step and does not enter the transcript, so its text has to lose its URL
    // queries here.
    std::printf("ROAD not walked: %s\n", RoadText::withoutQueries(why).c_str());
    screenshot("page.png");
    finish(false);
}

void StartupRoad::finish(bool walked) {
    // The first ending wins; later calls change neither the result nor the transcript file.
    if (finished_) return;
    finished_ = true;
    walked_ = walked;
    if (timer_) timer_->invalidate();
    if (!options_.outDir.empty()) {
        std::ofstream file(options_.outDir + "/transcript.txt");
        for (auto& line : transcript_) file << line << "\n";
        file << (walked ? "road walked\n" : "road not walked\n");
    }
    // Queued rather than called directly, because finish() is often reached from inside a player,
    // a notification or the poll, which can then return before the application ends.
    NSRunLoop::mainRunLoop()->performBlock([] { UIApplication::sharedApplication()->terminate(); });
}
