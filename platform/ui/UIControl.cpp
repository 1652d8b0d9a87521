/*
 * Turns the touches a control receives into control events and delivers these to the registered
 * entries. The touch methods update tracking_, touchInside_ and the highlight, call the tracking
 * hooks, and then send one mask of events through sendActionsForControlEventsWithEvent. Each
 * matching entry runs its block or has its action performed on a target, which for an entry
 * without one is looked up along the responder chain. The enabled, selected and highlighted flags
 * combine into state(), and a change to one asks for new layout and drawing.
 */
#include "platform/ui/UIControl.h"

#include <algorithm>

#include "platform/ui/UIEvent.h"
#include "platform/ui/UITouch.h"

UIControl::UIControl() = default;

// --- state ----------------------------------------------------------------------------------

void UIControl::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    rtWillSet("enabled");
    enabled_ = enabled;
    // Once disabled, the control passes touchesEnded and touchesCancelled to the base class, so
    // nothing there would take the highlight off.
    if (!enabled_) highlighted_ = false;
    rtDidSet("enabled");
    stateDidChange();
}

void UIControl::setSelected(bool selected) {
    if (selected == selected_) return;
    rtWillSet("selected");
    selected_ = selected;
    rtDidSet("selected");
    stateDidChange();
}

void UIControl::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    rtWillSet("highlighted");
    highlighted_ = highlighted;
    rtDidSet("highlighted");
    stateDidChange();
}

// Flags combine: a control that is both selected and disabled reports both bits, so callers should
// test bits and not compare with a single state.
UIControlState UIControl::state() const {
    uint64_t s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return static_cast<UIControlState>(s);
}

void UIControl::stateDidChange() {
    setNeedsDisplay();
    setNeedsLayout();
}

// --- tracking --------------------------------------------------------------------------------

bool UIControl::beginTrackingWithTouchWithEvent(UITouch&, UIEvent*) { return true; }
bool UIControl::continueTrackingWithTouchWithEvent(UITouch&, UIEvent*) { return true; }
void UIControl::endTrackingWithTouchWithEvent(UITouch*, UIEvent*) {}
void UIControl::cancelTrackingWithEvent(UIEvent*) {}

// The negative inset grows the bounds by kTrackingMargin on each side, so a finger that slips
// slightly off the control still counts as inside.
bool UIControl::isWithinTrackingMargin(CGPoint point) const {
    return CGRectContainsPoint(CGRectInset(bounds(), -kTrackingMargin, -kTrackingMargin), point);
}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    auto touch = touches.anyObject();
    if (!enabled_ || !touch) {
        UIView::touchesBegan(touches, event);
        return;
    }
    // An action may drop the last outside reference to this control; the local one keeps it alive
    // until the method returns. The other touch methods do the same.
    auto keep = shared_from_this();
    touchInside_ = true;
    // A false result stops the drag events only: the highlight, the touch-down event and the event
    // at lift-off still happen.
    tracking_ = beginTrackingWithTouchWithEvent(*touch, event);
    setHighlighted(true);
    uint64_t events = UIControlEventTouchDown;
    // A second tap sends both bits in one mask, so an entry registered for both runs once.
    if (touch->tapCount() > 1) events |= UIControlEventTouchDownRepeat;
    sendActionsForControlEventsWithEvent(static_cast<UIControlEvents>(events), event);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    auto touch = touches.anyObject();
    if (!enabled_ || !touch) {
        UIView::touchesMoved(touches, event);
        return;
    }
    auto keep = shared_from_this();
    const bool wasInside = touchInside_;
    touchInside_ = isWithinTrackingMargin(touch->locationInView(this));
    // touchInside_ is brought up to date before this check, so it follows the finger even after a
    // hook has ended tracking.
    if (!tracking_) return;
    tracking_ = continueTrackingWithTouchWithEvent(*touch, event);
    if (!tracking_) return;
    setHighlighted(touchInside_);
    uint64_t events = touchInside_ ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
    // Crossing the edge adds to the plain drag event. Moving from inside to outside sends
    // DragOutside and DragExit together, in one mask.
    if (touchInside_ && !wasInside) events |= UIControlEventTouchDragEnter;
    if (!touchInside_ && wasInside) events |= UIControlEventTouchDragExit;
    sendActionsForControlEventsWithEvent(static_cast<UIControlEvents>(events), event);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    auto touch = touches.anyObject();
    if (!enabled_ || !touch) {
        UIView::touchesEnded(touches, event);
        return;
    }
    auto keep = shared_from_this();
    // Read where the touch lifted from the touch itself: a subclass may have
    // replaced touchesMoved (and moved itself under the finger).
    touchInside_ = isWithinTrackingMargin(touch->locationInView(this));
    tracking_ = false;
    // The highlight is cleared and the end hook is called before the event goes out, so the
    // actions see the control already released.
    setHighlighted(false);
    endTrackingWithTouchWithEvent(touch.get(), event);
    sendActionsForControlEventsWithEvent(touchInside_ ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside,
                                         event);
    touchInside_ = false;
}

void UIControl::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    // Unlike the other touch methods this one does not need a touch, as cancelling uses neither
    // its position nor its tap count.
    if (!enabled_) {
        UIView::touchesCancelled(touches, event);
        return;
    }
    auto keep = shared_from_this();
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    cancelTrackingWithEvent(event);
    sendActionsForControlEventsWithEvent(UIControlEventTouchCancel, event);
}

// --- target-action -----------------------------------------------------------------------------

void UIControl::addTargetActionForControlEvents(const std::shared_ptr<NSObject>& target, const std::string& action,
                                                UIControlEvents events) {
    if (action.empty() || events == 0) return;
    // The same target and action share one entry: adding TouchDown and later TouchUpInside leaves
    // one entry with both bits, so repeating a registration does not make the action run twice.
    for (auto& e : entries_) {
        // hasTarget tells an entry made without a target from one whose target has died, since
        // both give null when locked.
        if (e.block || e.action != action || e.hasTarget != bool(target)) continue;
        if (target && e.target.lock() != target) continue;
        e.events |= events;
        return;
    }
    Entry entry;
    entry.target = target;
    entry.hasTarget = bool(target);
    entry.action = action;
    entry.events = events;
    entries_.push_back(std::move(entry));
}

void UIControl::removeTargetActionForControlEvents(const std::shared_ptr<NSObject>& target, const std::string& action,
                                                   UIControlEvents events) {
    // Here a null target matches entries of every target and an empty action matches every action.
    // Only the given event bits are cleared; block entries are left to removeActionForToken.
    for (auto& e : entries_) {
        if (e.block) continue;
        if (target && e.target.lock() != target) continue;
        if (!action.empty() && e.action != action) continue;
        e.events &= ~uint64_t(events);
    }
    // Drops the entries left without events, and uses the chance to drop those that are no longer
    // live.
    std::erase_if(entries_, [this](const Entry& e) { return e.events == 0 || !entryIsLive(e); });
}

// Returns the token that removeActionForToken needs, or 0 when there was no block or no event and
// nothing was added.
int64_t UIControl::addActionForControlEvents(ActionBlock block, UIControlEvents events) {
    if (!block || events == 0) return 0;
    Entry entry;
    entry.block = std::move(block);
    entry.token = nextToken_++;
    entry.events = events;
    entries_.push_back(std::move(entry));
    return entries_.back().token;
}

void UIControl::removeActionForToken(int64_t token) {
    std::erase_if(entries_, [token](const Entry& e) { return e.block && e.token == token; });
}

Value UIControl::allTargets() const {
    Value targets = Value::mutableSet();
    for (auto& e : entries_) {
        if (e.block || !entryIsLive(e)) continue;
        // An entry made without a target is represented by a null value in the set.
        if (!e.hasTarget) targets.add(Value::null());
        else targets.add(Value(e.target.lock()));
    }
    return targets.copy();
}

UIControlEvents UIControl::allControlEvents() const {
    uint64_t events = 0;
    for (auto& e : entries_)
        if (entryIsLive(e)) events |= e.events;
    return static_cast<UIControlEvents>(events);
}

std::vector<std::string> UIControl::actionsForTargetForControlEvent(const std::shared_ptr<NSObject>& target,
                                                                    UIControlEvents event) const {
    std::vector<std::string> actions;
    for (auto& e : entries_) {
        // A null target here means entries made without one, not every entry as in removal.
        if (e.block || !(e.events & event) || e.hasTarget != bool(target)) continue;
        if (target && e.target.lock() != target) continue;
        actions.push_back(e.action);
    }
    return actions;
}

void UIControl::sendActionsForControlEvents(UIControlEvents events) {
    sendActionsForControlEventsWithEvent(events, nullptr);
}

void UIControl::sendActionsForControlEventsWithEvent(UIControlEvents events, UIEvent* event) {
    auto keep = shared_from_this();
    // A snapshot: actions may add or remove targets.
    const std::vector<Entry> entries = entries_;
    // Entries run in the order they were added, once each, however many of their bits match. One
    // removed by an earlier action during this send still runs, since it is in the snapshot.
    for (auto& e : entries) {
        if (!(e.events & events)) continue;
        if (e.block) {
            e.block(*this, event);
            continue;
        }
        auto target = e.target.lock();
        if (e.hasTarget && !target) continue;  // gone: never reroute to someone else
        sendActionToForEvent(e.action, target, event);
    }
}

void UIControl::sendActionToForEvent(const std::string& action, const std::shared_ptr<NSObject>& target,
                                     UIEvent* event) {
    std::shared_ptr<NSObject> receiver = target;
    const Value sender = selfValue();
    if (!receiver) {
        // Without a target the search starts at the first responder, or at this control if there
        // is none. If no responder takes the action, it is dropped silently.
        auto start = UIResponder::currentFirstResponder();
        if (!start) start = std::static_pointer_cast<UIResponder>(shared_from_this());
        receiver = start->targetForActionWithSender(action, sender);
        if (!receiver) return;
    }
    const Value eventValue = event ? event->selfValue() : Value();
    // The action gets the sender and the event; the event is an empty Value when the send did not
    // come from a touch.
    receiver->performSelector(action, {sender, eventValue});
}

RT_REGISTER(UIControl, RT_OP("sendActionsForControlEvents:", &UIControl::sendActionsForControlEvents));
RT_CLASS_DEFINED(UIControl)
