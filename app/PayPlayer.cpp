/*
 * Makes one payment per entry of ways(), running the same state machine for each. Two flows meet
 * in it: advance() works the screens from poll to poll, while recharged() is called by the
 * notification centre and counts successes. PressPay sets expected_ and Result waits for
 * successes_ to reach it, so the game's result may come before or after the last screen step.
 * current_ is read by way() and key(), so it moves on only in Result, after the payment's last
 * report and screenshot. A failed recharge ends the walk from any state still running.
 */
#include "app/PayPlayer.h"

#include "aggregator/SDKCooperater.h"
#include "app/PlayerTouch.h"
#include "channel/screens/ZQPayNoticeView.h"
#include "channel/screens/ZQPayVC.h"
#include "channel/screens/ZQWebPayVC.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WKWebView.h"

namespace {

using PlayerTouch::centreScript;
using PlayerTouch::driver;
using PlayerTouch::tapInSight;
using PlayerTouch::tapTitleInSight;
using PlayerTouch::urlOf;

std::string labelText(const std::shared_ptr<UILabel>& label) { return label ? label->text().description() : ""; }

}  // namespace

// The order here is the order of buying, and number is compared with the pay screen's payStyle()
// and each row's "z". advance() and stepKeys() branch on 1 and 6, so an entry with another number
// takes the road straight to the notice.
const std::vector<PayPlayer::Way>& PayPlayer::ways() {
    static const NeverDestroyed<std::vector<Way>> list(std::vector<Way>{
        {1, "coins", "platform coins"},
        {6, "wechat", "WeChat H5"},
        {5, "ambrepay", "Ambrepay"},
    });
    return *list;
}

// Must match the key() reports in advance() and recharged(), since the road waits for these keys.
// coins gives 5 keys, wechat 4 + 3 + 1 + 1 = 9 and ambrepay 6, so 20 in all.
std::vector<std::string> PayPlayer::stepKeys() {
    std::vector<std::string> keys;
    for (const Way& way : ways()) {
        for (const char* what : {"pagePay", "screen", "chosen", "payTapped"})
            keys.push_back(std::string("pay.") + way.key + "." + what);
        if (way.number == 6)
            for (const char* what : {"page", "confirmed", "foreground"})
                keys.push_back(std::string("pay.") + way.key + "." + what);
        if (way.number != 1) keys.push_back(std::string("pay.") + way.key + ".notice");
        keys.push_back(std::string("pay.") + way.key + ".paid");
    }
    return keys;
}

PayPlayer::PayPlayer(Options options, Report report, Screenshot screenshot)
    : options_(std::move(options)), report_(std::move(report)), screenshot_(std::move(screenshot)) {
    // The block captures this, so the object must stay where it is while it observes, and the
    // destructor has to take the observer off.
    token_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        kZeziQPNotiRecharge, Value(), nullptr, [this](const NSNotification& note) { recharged(note.userInfo); });
}

PayPlayer::~PayPlayer() {
    if (token_) NSNotificationCenter::defaultCenter()->removeObserver(token_.get());
}

// With current_ at 1, key("paid") gives pay.wechat.paid.
std::string PayPlayer::key(const char* what) const { return std::string("pay.") + way().key + "." + what; }

void PayPlayer::moveTo(State next) {
    state_ = next;
    since_ = std::chrono::steady_clock::now();
}

void PayPlayer::fail(const std::string& why) {
    failure_ = why;
    moveTo(State::Failed);
    report_("payFailed", "the scripted buyer stopped: " + why);
}

void PayPlayer::recharged(const Value& info) {
    // After the last payment current_ equals ways().size() and way() would read past the list, so
    // a result that comes late must stop here.
    if (state_ == State::Done || state_ == State::Failed) return;
    // Success needs an "error" entry that is present and 0; a result without one fails the walk
    // too.
    if (info["error"].integerValue() != 0 || !info["error"]) {
        fail("the game got a failed recharge result: " + info.description());
        return;
    }
    ++successes_;
    report_(key("paid"), NSStringWithFormat("the game got the recharge result: success by %@ (order %@, game order %@)",
                                            Value(way().name), info["orderId"], info["cpOrderId"]));
}

// The last of the open pay screens, or null when none is open. advance() asks anew on each poll,
// so no state holds on to a closed screen.
std::shared_ptr<ZQPayVC> PayPlayer::screen() const {
    auto screens = ZQPayVC::openScreens();
    return screens.empty() ? nullptr : screens.back();
}

void PayPlayer::advance() {
    if (state_ == State::Done || state_ == State::Failed) return;
    if (!since_) since_ = std::chrono::steady_clock::now();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - *since_).count();
    if (waited > options_.stepTimeLimit) {
        fail("a step of the " + std::string(way().name) + " payment took longer than " +
             std::to_string(static_cast<int>(options_.stepTimeLimit)) + " s");
        return;
    }
    auto pay = screen();
    switch (state_) {
        case State::AskSpot: {
            if (waited < 0.5) return;  // the page settles after the previous screen left
            auto web = options_.gameView ? options_.gameView() : nullptr;
            if (!web) return fail("no game page to tap");
            spot_ = std::make_shared<Spot>();
            std::weak_ptr<Spot> weak = spot_;
            web->evaluateJavaScriptCompletionHandler(centreScript("pay"), [weak](const Value& result, const Value&) {
                auto spot = weak.lock();
                if (!spot) return;
                spot->answered = true;
                const std::string text = result.isString() ? result.str().str() : "";
                // The script answers text such as "180.5,402", split at the comma into x = 180.5
                // and y = 402. An empty answer, for a page without the button, leaves x at -1 and
                // PressPay fails.
                if (auto comma = text.find(','); comma != std::string::npos) {
                    spot->x = std::atof(text.substr(0, comma).c_str());
                    spot->y = std::atof(text.substr(comma + 1).c_str());
                }
            });
            moveTo(State::PressPay);
            return;
        }
        case State::PressPay: {
            if (!spot_->answered) return;
            auto web = options_.gameView ? options_.gameView() : nullptr;
            if (!web || spot_->x < 0) return fail("the page did not say where its pay button is");
            const CGPoint point = web->convertPointToView(CGPointMake(spot_->x, spot_->y), nullptr);
            if (auto r = driver().tapAt(point); !r) return fail(r.reason);
            // For the second payment successes_ is 1, so Result waits for 2.
            expected_ = successes_ + 1;
            report_(key("pagePay"), NSStringWithFormat("player pressed the game page's \"pay 6.5\" (%@ of %@: %@)",
                                                       Value(static_cast<int64_t>(current_ + 1)),
                                                       Value(static_cast<int64_t>(ways().size())), Value(way().name)));
            moveTo(State::Screen);
            return;
        }
        case State::Screen: {
            // The screen may be open before its list is filled; an empty list or a payStyle() of 0
            // means wait.
            if (!pay || pay->payStyle() == 0 || pay->dataSource().count() == 0) return;
            report_(key("screen"), NSStringWithFormat("the pay screen lists %@ pay ways for %@ yuan",
                                                      Value(static_cast<int64_t>(pay->dataSource().count())),
                                                      pay->order().ambrePayMoney));
            moveTo(State::Choose);
            return;
        }
        case State::Choose: {
            if (!pay) return fail("the pay screen closed");
            if (waited < 1.0) return;  // it slides in
            int64_t row = -1;
            // Finds the row by its "z" number: with rows 6, 1, 5 and way 5, row becomes 2. The
            // loop runs to the end, so of two equal numbers the later row wins.
            for (size_t i = 0; i < pay->dataSource().count(); ++i)
                if (pay->dataSource()[i]["z"].integerValue() == way().number) row = static_cast<int64_t>(i);
            if (row < 0) return fail(std::string("the pay screen does not offer ") + way().name);
            // A way that is already chosen needs no tap; the step is reported either way.
            if (pay->payStyle() != static_cast<uint64_t>(way().number)) {
                auto path = NSIndexPath::indexPathForRowInSection(row, 0);
                auto table = pay->tableView();
                // The list dragged until the row shows whole (its cell is made then).
                if (auto r = driver().dragRectIntoSight(table, table->rectForRowAtIndexPath(path)); !r)
                    return fail(r.reason);
                // As in UIKit, a row out of sight has no cell, so the drag has to come before
                // this.
                auto cell = table->cellForRowAtIndexPath(path);
                if (!cell) return fail(std::string("no row for ") + way().name);
                if (auto r = tapInSight(cell); !r) return fail(r.reason);
            }
            report_(key("chosen"), std::string("player chose ") + way().name);
            moveTo(State::PayTapped);
            return;
        }
        case State::PayTapped: {
            if (!pay) return fail("the pay screen closed");
            if (waited < 0.3) return;
            // Checked before the press, so that a tap on the row that did not take does not end in
            // a payment by another way.
            if (pay->payStyle() != static_cast<uint64_t>(way().number))
                return fail(std::string("the pay screen did not take the choice of ") + way().name);
            if (!pay->payBtn()) return fail("the pay screen has no pay button");
            // Dragged and tapped in two calls, not by tapInSight(), so that the screenshot between
            // them shows the button in place.
            if (auto r = driver().dragIntoSight(pay->payBtn()); !r) return fail(r.reason);
            screenshot_(std::string("pay-") + way().key + ".png");
            if (auto r = driver().tap(pay->payBtn()); !r) return fail(r.reason);
            report_(key("payTapped"),
                    "player pressed the pay screen's pay button (" + labelText(pay->realMoneyL()) + ")");
            // Coins go straight to the result, WeChat has its web page first, and the rest wait
            // for the notice.
            moveTo(way().number == 1 ? State::Result : way().number == 6 ? State::WxPage : State::Notice);
            return;
        }
        case State::WxPage: {
            auto navigation = pay ? pay->navigationController() : nullptr;
            auto page = navigation ? std::dynamic_pointer_cast<ZQWebPayVC>(navigation->topViewController()) : nullptr;
            // A page that is not on top yet means wait here; in WxConfirmed it is a failure, since
            // the page has been seen by then.
            if (!page) return;
            auto web = page->webView();
            if (web->isLoading() || urlOf(web).find("/wxpay?") == std::string::npos) return;
            // The page slides in; its picture comes once it loaded.
            if (waited < 0.8 || !web->contentView() || !web->contentView()->layer()->contents()) return;
            const std::string where = web->stringByEvaluatingJavaScriptFromString(centreScript("pay"));
            const auto comma = where.find(',');
            if (comma == std::string::npos) return;  // not drawn yet
            screenshot_("wechat-page.png");
            report_(key("page"), "the WeChat pay page opened: " + urlOf(web));
            const CGPoint inPage =
                CGPointMake(std::atof(where.substr(0, comma).c_str()), std::atof(where.substr(comma + 1).c_str()));
            // Kept before the tap, which may change the page. Holding the pointer also keeps the
            // old picture alive, so a new one cannot turn up at the same address and look
            // unchanged in WxConfirmed.
            picture_ = web->contentView()->layer()->contents();
            if (auto r = driver().tapAt(web->convertPointToView(inPage, nullptr)); !r) return fail(r.reason);
            moveTo(State::WxConfirmed);
            return;
        }
        case State::WxConfirmed: {
            auto navigation = pay ? pay->navigationController() : nullptr;
            auto page = navigation ? std::dynamic_pointer_cast<ZQWebPayVC>(navigation->topViewController()) : nullptr;
            if (!page) return fail("the WeChat pay page closed before it was paid");
            auto web = page->webView();
            // The address tells the paid page from the first one, whose "/wxpay?" does not match;
            // the picture test below then waits until the new page is drawn.
            if (web->isLoading() || urlOf(web).find("/wxpay/pay?") == std::string::npos) return;
            if (!web->contentView() || web->contentView()->layer()->contents() == picture_) return;  // not drawn yet
            screenshot_("wechat-paid.png");
            report_(key("confirmed"), "player pressed the pay page's \"确认支付\": the page says it is paid");
            // The player leaves for the wallet and comes back to the game.
            auto app = UIApplication::sharedApplication();
            app->moveToBackground();
            app->moveToForeground();
            report_(key("foreground"), "the app went to the background and came back to the foreground");
            moveTo(State::Notice);
            return;
        }
        case State::Notice: {
            if (!pay) return;
            auto notice = pay->noticeView();
            if (!notice->window()) return;
            const std::string shown = labelText(notice->statusL());
            // The expected text depends on the way; 支付中... means wait, and any other text ends the
            // walk with that text in the reason.
            const std::string wanted = way().number == 6 ? "支付成功" : "充值成功";
            if (shown != wanted) {
                if (shown == "支付中...") return;  // the poll goes on
                return fail("the pay screen's notice shows \"" + shown + "\"");
            }
            if (waited < 0.3) return;
            screenshot_(std::string(way().key) + "-notice.png");
            // The press reports the result to the game at once: the line goes first.
            report_(key("notice"), "the pay screen's notice shows " + shown + "; player presses 返回游戏");
            if (auto r = tapTitleInSight("返回游戏"); !r) return fail(r.reason);
            moveTo(State::Result);
            return;
        }
        case State::Result: {
            // The result may already have been counted before this state, as recharged() does not
            // wait for advance().
            if (successes_ < expected_) return;
            if (pay || waited < 0.8) return;  // the pay window leaves first
            screenshot_(std::string("paid-") + way().key + ".png");
            // The screenshot above still needs the old way(). After the third payment current_
            // becomes 3, the list's size, and the walk is done; before that, AskSpot asks the page
            // for the button's place again.
            if (++current_ == ways().size()) {
                moveTo(State::Done);
                return;
            }
            moveTo(State::AskSpot);
            return;
        }
        case State::Done:
        case State::Failed: return;
    }
}
