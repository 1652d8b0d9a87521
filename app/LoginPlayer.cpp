/*
 * Drives the login card through one state machine: each advance() call looks up the current
 * ZQLoginVC afresh and either does the work of state_ or returns to wait for the next poll.
 * moveTo() restarts the clock that the pauses and the step limit are both measured with, and
 * fail() ends the walk in a state that advance() does not leave. Two answers arrive
 * asynchronously, the SMS code in Fetched and the button's place in Spot; their handlers hold weak
 * pointers, and a later advance() picks the answer up. No state waits in a loop, so the caller
 * must keep polling.
 */
#include "app/LoginPlayer.h"

#include "app/PlayerTouch.h"
#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ZQLoginVC.h"
#include "channel/screens/ZQNoticeVC.h"
#include "channel/screens/ZQPhoneLoginView.h"
#include "channel/screens/ZQSubView.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "platform/net/NSURLSession.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITextField.h"
#include "platform/webkit/WKWebView.h"
#include "shell/TQUserInfo.h"

namespace {

using PlayerTouch::driver;
using PlayerTouch::tapInSight;
using PlayerTouch::tapTitleInSight;

// Null when no notice is among the login's direct children; deeper ones are not searched.
std::shared_ptr<ZQNoticeVC> noticeOf(const std::shared_ptr<ZQLoginVC>& login) {
    for (auto& child : login->childViewControllers())
        if (auto notice = std::dynamic_pointer_cast<ZQNoticeVC>(child)) return notice;
    return nullptr;
}

}  // namespace

LoginPlayer::LoginPlayer(Options options, Report report, Screenshot screenshot)
    : options_(std::move(options)), report_(std::move(report)), screenshot_(std::move(screenshot)) {}

void LoginPlayer::moveTo(State next) {
    state_ = next;
    since_ = std::chrono::steady_clock::now();
}

// The state is set before the report goes out, so a callback that asks failed() or failure()
// already sees the end.
void LoginPlayer::fail(const std::string& why) {
    failure_ = why;
    moveTo(State::Failed);
    report_("playerFailed", "the scripted player stopped: " + why);
}

// Each call puts a new Fetched in place of the last one. The old request's handler then finds its
// weak pointer expired and drops its answer, so a late reply cannot pass for the new one.
void LoginPlayer::askForCode() {
    fetched_ = std::make_shared<Fetched>();
    auto request =
        NSURLRequest::requestWithURL(Value::url(options_.smsCodesURL + "?phone=" + options_.phone + "&type=8"));
    std::weak_ptr<Fetched> weak = fetched_;
    auto task = NSURLSession::sharedSession()->dataTaskWithRequestCompletionHandler(
        request, [weak](const Value& data, std::shared_ptr<NSURLResponse> response, const Value& error) {
            auto fetched = weak.lock();
            if (!fetched) return;
            auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
            std::lock_guard<std::mutex> lock(fetched->mutex);
            fetched->answered = true;
            // A failed request or a status other than 200 still counts as answered, with an empty
            // code, which makes the Code state ask again.
            if (!error && http && http->statusCode() == 200) {
                const Bytes& bytes = data.bytes();
                fetched->code.assign(bytes.begin(), bytes.end());
            }
        });
    // Without a task no answer comes, and the step limit ends the walk.
    if (task) task->resume();
}

void LoginPlayer::advance() {
    if (state_ == State::Done || state_ == State::Failed) return;
    // Counts from the last moveTo(), so a state that returns early keeps its clock running; with a
    // limit of 30 the first poll past 30 s fails the walk.
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - since_).count();
    // The card comes when the game asks for a login: the road's own limit covers that wait.
    if (state_ != State::Card && waited > options_.stepTimeLimit) {
        fail("a step took longer than " + std::to_string(static_cast<int>(options_.stepTimeLimit)) + " s");
        return;
    }
    auto login = ZQLoginVC::current();
    switch (state_) {
        case State::Card: {
            if (login && login->loginView()) moveTo(State::CardShown);
            return;
        }
        case State::CardShown: {
            // Views take no touches while they slide in.
            if (waited < 1.5 || !login) return;
            screenshot_("login.png");
            auto pane = login->phoneView();
            auto field = pane ? pane->phoneF() : nullptr;
            if (!field) return fail("the phone pane has no number field");
            // type() names no field, so the tap on the field has to come first.
            if (auto r = tapInSight(field); !r) return fail(r.reason);
            if (auto r = driver().type(options_.phone); !r) return fail(r.reason);
            report_("phoneTyped", "player typed the phone number " + options_.phone);
            moveTo(State::Phone);
            return;
        }
        case State::Phone: {
            auto pane = login ? login->phoneView() : nullptr;
            if (!pane || !pane->codeBtn()) return fail("the phone pane has no code button");
            if (auto r = tapInSight(pane->codeBtn()); !r) return fail(r.reason);
            report_("codeAsked", "player asked for an SMS code");
            // The Code state reads fetched_ without a null check, so the request must be set up
            // before the move.
            askForCode();
            moveTo(State::Code);
            return;
        }
        case State::Code: {
            std::string code;
            {
                // The lock is held only while the answer is copied. askForCode() below replaces
                // fetched_, which may destroy the old Fetched, and a mutex must not be destroyed
                // while it is locked.
                std::lock_guard<std::mutex> lock(fetched_->mutex);
                if (!fetched_->answered) return;
                code = fetched_->code;
            }
            // The code is sent a moment after it is asked for: ask the page again.
            if (code.empty()) {
                // No moveTo() here: the repeated questions share the one time limit of this step.
                askForCode();
                return;
            }
            auto pane = login ? login->phoneView() : nullptr;
            if (!pane || !pane->codeF()) return fail("the phone pane has no code field");
            // The code itself stays out of the transcript: it signs the player in.
            report_("codeRead", "player read the " + std::to_string(code.size()) +
                                    "-digit code from the fake channel's page of sent codes");
            if (auto r = tapInSight(pane->codeF()); !r) return fail(r.reason);
            if (auto r = driver().type(code); !r) return fail(r.reason);
            // The keyboard stays up: the player drags the card to 登录 above it.
            screenshot_("login-filled.png");
            moveTo(State::TypeCode);
            return;
        }
        case State::TypeCode: {
            auto pane = login ? login->phoneView() : nullptr;
            if (!pane || !pane->loginBtn()) return fail("the phone pane has no login button");
            if (waited < 0.4) return;  // the keyboard has risen
            if (auto r = tapInSight(pane->loginBtn()); !r) return fail(r.reason);
            report_("loginTapped", "player tapped 登录");
            moveTo(State::Notice);
            return;
        }
        case State::Notice: {
            // A notice is closed by its button, a sub-account view without a notice moves straight
            // on, and with neither the next poll looks again.
            auto notice = login ? noticeOf(login) : nullptr;
            if (!notice) {
                // A login without a notice goes on to the choice directly.
                if (login && login->subNameView()) moveTo(State::Choice);
                return;
            }
            if (waited < 0.5) return;  // let it draw
            screenshot_("notice.png");
            if (auto r = tapTitleInSight("我知道了"); !r) return fail(r.reason);
            report_("noticePassed", "player closed the notice");
            moveTo(State::Choice);
            return;
        }
        case State::Choice: {
            auto choice = login ? std::dynamic_pointer_cast<ZQSubView>(login->subNameView()) : nullptr;
            if (!choice || choice->dataSource().empty()) return;
            if (waited < 0.5) return;  // let it draw
            screenshot_("subaccounts.png");
            // The first entry's nickname serves as the title to tap, so the choice is found by the
            // text on screen, not by its index.
            const Value name = choice->dataSource().front()->nickname();
            if (auto r = tapTitleInSight(name.description()); !r) return fail(r.reason);
            report_("subAccount", "player chose the sub-account " + name.description());
            moveTo(State::Leaving);
            return;
        }
        case State::Leaving: {
            auto helper = DUVHelperBtn::shared();
            // A login card still up, or a helper button that is hidden or in no window, keeps the
            // walk here until the limit.
            if (login || !helper || helper->isHidden() || !helper->window()) return;
            report_("helper", "login card gone; the helper button is on screen");
            moveTo(State::AskUserId);
            return;
        }
        case State::AskUserId: {
            // The shell has the player's id once it checked the login with its API.
            if (TQUserInfo::sharedUser()->userId().str().empty()) return;
            auto web = options_.gameView ? options_.gameView() : nullptr;
            if (!web) return fail("no game page to tap");
            spot_ = std::make_shared<Spot>();
            std::weak_ptr<Spot> weak = spot_;
            web->evaluateJavaScriptCompletionHandler(
                "(function(){var r=document.getElementById('login').getBoundingClientRect();"
                "return [r.left+r.width/2, r.top+r.height/2];})()",
                [weak](const Value& result, const Value&) {
                    auto spot = weak.lock();
                    if (!spot) return;
                    // Marked as answered even when the result is not a pair: x then stays -1,
                    // which Asked turns into a failure. A button at left 100 and 80 wide gives x =
                    // 140.
                    spot->answered = true;
                    if (result.isArray() && result.count() == 2) {
                        spot->x = result[0].doubleValue();
                        spot->y = result[1].doubleValue();
                    }
                });
            moveTo(State::Asked);
            return;
        }
        case State::Asked: {
            if (!spot_->answered) return;
            auto web = options_.gameView ? options_.gameView() : nullptr;
            if (!web || spot_->x < 0) return fail("the page did not say where its \"ask user id\" button is");
            // The page answers in its own coordinates; a null target view converts them to the
            // window's, as in UIKit.
            const CGPoint point = web->convertPointToView(CGPointMake(spot_->x, spot_->y), nullptr);
            if (auto r = driver().tapAt(point); !r) return fail(r.reason);
            report_("askedUserId", "player tapped the page's \"ask user id\"");
            moveTo(State::Done);
            return;
        }
        case State::Done:
        case State::Failed: return;
    }
}
