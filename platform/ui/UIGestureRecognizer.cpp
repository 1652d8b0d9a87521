/*
 * Decides which gesture recognisers win their touches, when their actions are sent and what the
 * views see of those touches. A state change goes through stateDidChange into a process-wide
 * queue; outside a delivery it is settled at once, during one it waits for settlePending. settle
 * then consults delegates and views, waits for recognisers that must fail first, and resolves
 * conflicts with rivals on the same touches. A winner sends its actions and may take the touches
 * from their views, while a failure frees recognisers waiting on it and touches held back from
 * views. Finally resetFinished returns finished recognisers to possible once their touches are
 * gone.
 */
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/runtime/NeverDestroyed.h"

#include <algorithm>

#include "platform/graphics/CADisplayLink.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace {

// The old state is stored because settle needs the transition, not just the current state. The
// weak reference lets a recogniser destroyed while queued be skipped.
struct Pending {
    std::weak_ptr<UIGestureRecognizer> recognizer;
    UIGestureRecognizerState old;
};

struct Arbiter {
    std::vector<Pending> pending;
    // Recognisers that wanted to recognise but wait for another to fail; the state each one wants
    // is kept in its deferred_.
    std::vector<std::weak_ptr<UIGestureRecognizer>> deferred;
    // A depth rather than a flag, so nested deliveries do not end the outer one early.
    int delivering = 0;
};

Arbiter& arbiter() {
    static NeverDestroyed<Arbiter> a;
    return *a;
}

bool isActive(UIGestureRecognizerState s) {
    return s == UIGestureRecognizerStateBegan || s == UIGestureRecognizerStateChanged;
}

bool isFinal(UIGestureRecognizerState s) {
    return s == UIGestureRecognizerStateEnded || s == UIGestureRecognizerStateCancelled ||
           s == UIGestureRecognizerStateFailed;
}

// Every recogniser that shares a touch with `r` (itself excluded).
std::vector<std::shared_ptr<UIGestureRecognizer>> rivalsOf(const UIGestureRecognizer& r) {
    // Strong references keep the rivals alive while settle walks the list and runs delegate
    // callbacks; a rival sharing several touches is listed once.
    std::vector<std::shared_ptr<UIGestureRecognizer>> out;
    for (auto& t : r.trackedTouches())
        for (auto& g : t->gestureRecognizers())
            if (g.get() != &r && std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
    return out;
}

}  // namespace

UIGestureRecognizer::UIGestureRecognizer() {
    enabled_ = true;
    cancelsTouchesInView_ = true;
    delaysTouchesEnded_ = true;
}

UIGestureRecognizer::~UIGestureRecognizer() = default;

bool UIGestureRecognizer::isDelivering() { return arbiter().delivering > 0; }

// Calls must be paired: a count left above zero would keep later state changes in the queue until
// someone calls settlePending.
void UIGestureRecognizer::setDelivering(bool delivering) { arbiter().delivering += delivering ? 1 : -1; }

void UIGestureRecognizer::initWithTargetAction(const std::shared_ptr<NSObject>& target, const std::string& action) {
    if (target && !action.empty()) addTargetAction(target, action);
}

void UIGestureRecognizer::addTargetAction(const std::shared_ptr<NSObject>& target, const std::string& action) {
    if (!target || action.empty()) return;
    for (auto& t : targets_)
        if (t.target.lock() == target && t.action == action) return;
    targets_.push_back({target, action, nullptr});
}

void UIGestureRecognizer::removeTargetAction(const NSObject* target, const std::string& action) {
    std::erase_if(targets_, [&](const Target& t) {
        // Blocks never match, so actions added with addAction cannot be removed here. A null
        // target or an empty action matches any.
        return !t.block && (!target || t.target.lock().get() == target) && (action.empty() || t.action == action);
    });
}

void UIGestureRecognizer::addAction(Action action) {
    if (action) targets_.push_back({{}, {}, std::move(action)});
}

void UIGestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) {
    // Requiring itself would make a recogniser wait for its own failure, so that is ignored.
    if (other && other.get() != this) mustFail_.push_back(other);
}

// Answers the average position of the tracked touches, for example (20, 30) for touches at (10,
// 20) and (30, 40). With none left it uses the last recorded location, so an action sent after the
// final lift still gets a position. A null view means window coordinates.
CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    CGPoint p = lastLocationInWindow_;
    if (!touches_.empty()) {
        p = {};
        for (auto& t : touches_) {
            p.x += t->locationInWindow().x;
            p.y += t->locationInWindow().y;
        }
        p.x /= double(touches_.size());
        p.y /= double(touches_.size());
    }
    if (!view) return p;
    auto window = lastWindow_.lock();
    return view->convertPointFromView(p, window.get());
}

CGPoint UIGestureRecognizer::locationOfTouchInView(size_t index, const UIView* view) const {
    // An index past the tracked touches falls back to the average location instead of failing.
    if (index >= touches_.size()) return locationInView(view);
    return touches_[index]->locationInView(view);
}

// --- touches --------------------------------------------------------------------

void UIGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent&) {
    for (auto& t : touches) {
        if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
        lastLocationInWindow_ = t->locationInWindow();
        lastWindow_ = std::static_pointer_cast<UIView>(t->window());
    }
}

void UIGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent&) {
    for (auto& t : touches) lastLocationInWindow_ = t->locationInWindow();
}

void UIGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent&) {
    for (auto& t : touches) {
        // Stored before the touch is dropped, because locationInView depends on it once no touches
        // remain.
        lastLocationInWindow_ = t->locationInWindow();
        touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
    }
}

// One cancelled touch ends the whole gesture, even if others are still tracked: an active
// recogniser is cancelled, an undecided one fails.
void UIGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent& event) {
    touchesEnded(touches, event);
    if (isActive(state_)) setState(UIGestureRecognizerStateCancelled);
    else if (state_ == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateFailed);
}

// Leaves state_ alone; resetFinished puts that back to possible just before calling this.
void UIGestureRecognizer::reset() {
    touches_.clear();
    ignored_.clear();
    deferred_ = UIGestureRecognizerStatePossible;
    recognized_ = false;
}

void UIGestureRecognizer::ignoreTouchForEvent(const std::shared_ptr<UITouch>& touch, UIEvent*) {
    if (!touch) return;
    // The bare pointer is only compared, never followed, and is forgotten at reset.
    ignored_.push_back(touch.get());
    touches_.erase(std::remove(touches_.begin(), touches_.end(), touch), touches_.end());
}

bool UIGestureRecognizer::isDelayingTouch(const UITouch& touch) const {
    return delaysTouchesBegan_ && isUndecided() && !ignoresTouch(&touch);
}

// Began or ended still counts as undecided until settle has accepted it and set recognized_, so
// views do not receive a delayed touch while the outcome is open.
bool UIGestureRecognizer::isUndecided() const {
    if (state_ == UIGestureRecognizerStatePossible) return true;
    return !recognized_ && (state_ == UIGestureRecognizerStateBegan || state_ == UIGestureRecognizerStateEnded);
}

void UIGestureRecognizer::releaseDelayedTouchesNow() {
    if (isDelivering()) return;
    auto keep = shared_from_this();
    // There is no current event outside a delivery, so one is made from the tracked touches to
    // hand to the views.
    auto event = make<UIEvent>();
    event->setTouches(UITouchSet{touches_});
    event->setTimestamp(CACurrentMediaTime());
    releaseDelayedTouches(event.get());
}

bool UIGestureRecognizer::ignoresTouch(const UITouch* touch) const {
    return std::find(ignored_.begin(), ignored_.end(), touch) != ignored_.end();
}

void UIGestureRecognizer::attachToView(const std::shared_ptr<UIView>& view) {
    // Cancelled before view_ is replaced, so that outside a delivery the cancellation's actions
    // still find the old view.
    if (!view && isActive(state_)) setState(UIGestureRecognizerStateCancelled);
    view_ = view;
}

void UIGestureRecognizer::enabledDidChange() {
    if (enabled_) return;
    // A possible recogniser without touches has nothing to give up and stays possible.
    if (isActive(state_)) setState(UIGestureRecognizerStateCancelled);
    else if (state_ == UIGestureRecognizerStatePossible && !touches_.empty()) setState(UIGestureRecognizerStateFailed);
}

// --- settling ----------------------------------------------------------------------

void UIGestureRecognizer::setStateQuietly(UIGestureRecognizerState state) {
    // While this is set stateDidChange queues nothing, so the caller must run settle itself where
    // the change has consequences.
    settling_ = true;
    setState(state);
    settling_ = false;
}

void UIGestureRecognizer::stateDidChange(const UIGestureRecognizerState& old) {
    if (settling_) return;
    arbiter().pending.push_back({std::static_pointer_cast<UIGestureRecognizer>(shared_from_this()), old});
    // During a delivery the change stays queued, so recognisers handling the same event can all
    // change state before any winner is chosen.
    if (!isDelivering()) settlePending(nullptr);
}

void UIGestureRecognizer::settlePending(UIEvent* event) {
    auto& a = arbiter();
    while (!a.pending.empty()) {
        Pending p = a.pending.front();
        // Removed before settling, because settle can run actions that queue more changes or enter
        // this loop again.
        a.pending.erase(a.pending.begin());
        if (auto r = p.recognizer.lock()) r->settle(p.old, event);
    }
}

// Asks the delegate, then the view of each tracked touch, then the recogniser's own view, each
// view once. The first refusal ends the search.
bool UIGestureRecognizer::mayBegin() {
    auto self = std::static_pointer_cast<UIGestureRecognizer>(shared_from_this());
    if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) return false;
    std::vector<UIView*> asked;
    for (auto& t : touches_) {
        auto v = t->view();
        if (!v || std::find(asked.begin(), asked.end(), v.get()) != asked.end()) continue;
        asked.push_back(v.get());
        if (!v->gestureRecognizerShouldBegin(*this)) return false;
    }
    if (auto v = view(); v && std::find(asked.begin(), asked.end(), v.get()) == asked.end())
        if (!v->gestureRecognizerShouldBegin(*this)) return false;
    return true;
}

// One consenting delegate on either side is enough; with no delegates the two exclude each other.
bool UIGestureRecognizer::canRecognizeWith(UIGestureRecognizer& other) {
    if (auto d = delegate(); d && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(*this, other))
        return true;
    if (auto d = other.delegate();
        d && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(other, *this))
        return true;
    return false;
}

void UIGestureRecognizer::sendActions() {
    auto keep = shared_from_this();
    // Actions may add or remove targets, so a copy is walked: one added now is first called next
    // time, and one removed now may still be called this time.
    auto targets = targets_;
    for (auto& t : targets) {
        if (t.block) {
            t.block(*this);
        } else if (auto target = t.target.lock()) {
            target->performSelector(t.action, {Value(std::static_pointer_cast<UIGestureRecognizer>(keep))});
        }
    }
}

std::vector<std::shared_ptr<UITouch>> UIGestureRecognizer::touchesInPlay(UIEvent* event) const {
    // Lifted touches have already left touches_, so the event supplies them; otherwise a gesture
    // recognised on the lift could not cancel or release its touch.
    std::vector<std::shared_ptr<UITouch>> out = touches_;
    if (event)
        for (auto& t : event->touchesForGestureRecognizer(this))
            if (!ignoresTouch(t.get()) && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    return out;
}

void UIGestureRecognizer::takeTouchesFromViews(UIEvent* event) {
    for (auto& t : touchesInPlay(event)) {
        if (t->isTakenFromView()) continue;
        t->setTakenFromView(true);
        // Without this a touch already taken could later be released to the view as a new one.
        t->setDelayed(false);
        // A view that never got touchesBegan must not get a cancel for it.
        if (!t->viewSawBegin()) continue;
        if (auto v = t->view()) v->touchesCancelled(UITouchSet{t}, event);
    }
}

void UIGestureRecognizer::releaseDelayedTouches(UIEvent* event) {
    auto touches = touchesInPlay(event);
    for (auto& t : touches) {
        if (!t->isDelayed() || t->isTakenFromView()) continue;
        bool stillWaiting = false;
        for (auto& g : t->gestureRecognizers())
            if (g->isDelayingTouch(*t)) stillWaiting = true;
        // One recogniser giving up is not enough; any other on the touch that is still undecided
        // and delays touches keeps holding it.
        if (stillWaiting) continue;
        t->setDelayed(false);
        auto v = t->view();
        if (!v) continue;
        // Set before the call, so that if the view's handler triggers a recognition, the view is
        // sent the matching cancel.
        t->setViewSawBegin(true);
        v->touchesBegan(UITouchSet{t}, event);
        // During a delivery the window hands the view the touch's current
        // phase next; outside one the view gets it here.
        if (isDelivering()) continue;
        // The touch may have lifted while it was held back; without this the view would be left
        // with a begin that never finishes.
        if (t->phase() == UITouchPhaseEnded) v->touchesEnded(UITouchSet{t}, event);
        else if (t->phase() == UITouchPhaseCancelled) v->touchesCancelled(UITouchSet{t}, event);
    }
}

void UIGestureRecognizer::settle(UIGestureRecognizerState old, UIEvent* event) {
    // Actions and callbacks below may drop the last outside reference to this recogniser.
    auto keep = shared_from_this();
    const UIGestureRecognizerState now = state_;
    if (old == UIGestureRecognizerStatePossible &&
        (now == UIGestureRecognizerStateBegan || now == UIGestureRecognizerStateEnded)) {
        if (!mayBegin()) {
            setStateQuietly(UIGestureRecognizerStateFailed);
            // The quiet change was not queued, so the failure branch is run directly to free
            // waiting recognisers and delayed touches.
            settle(UIGestureRecognizerStatePossible, event);
            return;
        }
        for (auto& weak : mustFail_) {
            auto other = weak.lock();
            if (!other) continue;
            // A required recogniser that is possible but idle, or has already failed, does not
            // hold this one back. One still working makes it wait, and one in any other state
            // makes it fail.
            const auto s = other->state();
            if (s == UIGestureRecognizerStatePossible &&
                (!other->trackedTouches().empty() || other->isAwaitingTouches())) {
                // Wait for it to decide.
                deferred_ = now;
                // Back to possible, so it still counts as undecided and keeps delaying touches
                // while it waits.
                setStateQuietly(UIGestureRecognizerStatePossible);
                arbiter().deferred.push_back(std::static_pointer_cast<UIGestureRecognizer>(keep));
                return;
            }
            if (s != UIGestureRecognizerStateFailed && s != UIGestureRecognizerStatePossible) {
                setStateQuietly(UIGestureRecognizerStateFailed);
                settle(UIGestureRecognizerStatePossible, event);
                return;
            }
        }
        // A rival that recognised first (and was settled) wins.
        auto rivals = rivalsOf(*this);
        for (auto& other : rivals) {
            // Only an active rival blocks; one whose gesture has ended does not. Both sides must
            // also agree to the prevention.
            if (other->recognized_ && isActive(other->state()) && !canRecognizeWith(*other) &&
                other->canPreventGestureRecognizer(*this) && canBePreventedByGestureRecognizer(*other)) {
                setStateQuietly(UIGestureRecognizerStateFailed);
                settle(UIGestureRecognizerStatePossible, event);
                return;
            }
        }
        // Rivals still undecided (or waiting to be settled) lose.
        for (auto& other : rivals) {
            if (other->recognized_ || isFinal(other->state()) || canRecognizeWith(*other)) continue;
            if (!canPreventGestureRecognizer(*other) || !other->canBePreventedByGestureRecognizer(*this)) continue;
            // An unrecognised rival in any other state has its own change queued. Its queue entry
            // still says it came from possible, so it will run the failure branch there; settling
            // it here too would do that twice.
            const bool pending = other->state() != UIGestureRecognizerStatePossible;
            other->setStateQuietly(UIGestureRecognizerStateFailed);
            // One waiting in the queue settles its failure there.
            if (!pending) other->settle(UIGestureRecognizerStatePossible, event);
        }
        // Set before the actions run, so that anything they trigger sees this recogniser as the
        // decided winner.
        recognized_ = true;
        sendActions();
        if (cancelsTouchesInView_) takeTouchesFromViews(event);
        return;
    }
    if (now == UIGestureRecognizerStateFailed) {
        // Those waiting for this one may now go ahead (or keep waiting).
        auto& list = arbiter().deferred;
        // A copy is walked because entries are erased, and restarted recognisers can change the
        // list, during the loop.
        auto waiting = list;
        for (auto& weak : waiting) {
            auto r = weak.lock();
            if (!r || r->deferred_ == UIGestureRecognizerStatePossible) continue;
            bool allFailed = true;
            // Each required recogniser that still exists must be in the failed state; those that
            // are gone count as failed.
            for (auto& m : r->mustFail_)
                if (auto o = m.lock(); o && o->state() != UIGestureRecognizerStateFailed) allFailed = false;
            if (!allFailed) continue;
            std::erase_if(list, [&](const auto& w) { return w.lock() == r; });
            const auto target = r->deferred_;
            // Cleared before the state is set, since a non-empty wish marks a recogniser as still
            // waiting.
            r->deferred_ = UIGestureRecognizerStatePossible;
            // Not a quiet change: it is settled again from possible, so delegates, remaining
            // requirements and rivals are checked afresh.
            r->setState(target);
            // Released after its touches' event (a timer decided): nothing
            // else will reset it.
            if (!isDelivering()) resetFinished({r});
        }
        releaseDelayedTouches(event);
        return;
    }
    // Later steps of an accepted gesture: after the actions for began, a move to changed and then
    // to ended sends them twice more.
    if (isActive(now) ||
        ((now == UIGestureRecognizerStateEnded || now == UIGestureRecognizerStateCancelled) && isActive(old))) {
        sendActions();
        if (isActive(old) && (now == UIGestureRecognizerStateCancelled)) releaseDelayedTouches(event);
    }
    // A recogniser this one waited for recognised: this one fails.
    if (now == UIGestureRecognizerStateEnded || now == UIGestureRecognizerStateBegan) {
        auto& list = arbiter().deferred;
        auto waiting = list;
        for (auto& weak : waiting) {
            auto r = weak.lock();
            if (!r) continue;
            for (auto& m : r->mustFail_) {
                if (m.lock().get() != this) continue;
                // Taken off the list before it is settled, because settling its failure walks the
                // same list and may free others that wait on it.
                std::erase_if(list, [&](const auto& w) { return w.lock() == r; });
                r->deferred_ = UIGestureRecognizerStatePossible;
                r->setStateQuietly(UIGestureRecognizerStateFailed);
                r->settle(UIGestureRecognizerStatePossible, event);
                break;
            }
        }
    }
}

void UIGestureRecognizer::resetFinished(const std::vector<std::shared_ptr<UIGestureRecognizer>>& recognizers) {
    for (auto& r : recognizers) {
        // Drops touches that finished without being removed, which would otherwise block the
        // reset.
        std::erase_if(r->touches_, [](const auto& t) {
            return t->phase() == UITouchPhaseEnded || t->phase() == UITouchPhaseCancelled;
        });
        // With a finger still down the final state is kept, so the same gesture cannot be
        // recognised a second time halfway through.
        if (!isFinal(r->state()) || !r->touches_.empty()) continue;
        // Quiet, because returning to possible is no outcome to settle or report.
        r->setStateQuietly(UIGestureRecognizerStatePossible);
        r->reset();
    }
}

RT_REGISTER(UIGestureRecognizer);
RT_CLASS_DEFINED(UIGestureRecognizer)
