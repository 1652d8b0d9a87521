// UIControl: a view that turns touches into control events (touch down, drag
// inside and outside, up inside and outside, cancel; value and editing
// events its subclasses send) and sends each event's actions to their
// targets. Buttons, text fields, switches, page and refresh controls are
// controls.
//
// Target-action: addTargetActionForControlEvents keeps the target weakly and
// the action as an operation name (RT_OP). An action is sent with the
// control and the event as arguments (an operation taking fewer parameters
// ignores the rest). A null target means "whoever answers": the responder
// chain from the first responder (or, without one, from the control) is
// searched for the first that answers the action. A target that has gone
// away is skipped, never replaced by the responder chain. C++ callers may
// add a block for events instead (addActionForControlEvents).
//
// Tracking: a touch that begins in an enabled control highlights it and
// starts tracking (beginTrackingWithTouchWithEvent); while it moves, the
// control is highlighted exactly while the touch is within the bounds grown
// by kTrackingMargin on every side; the touch lifting there is "up inside".
// Where the touch lifts is read from the touch itself, so a subclass that
// replaces touchesMoved still gets up inside/outside right. A disabled
// control passes its touches on to the next responder.
//
// State: highlighted, disabled and selected flags; each setter is virtual
// (subclasses override setHighlighted and call the base) and calls
// stateDidChange, where subclasses refresh their look.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIView.h"

class UIEvent;
class UITouch;

enum UIControlEvents : uint64_t {
    UIControlEventTouchDown = 1ull << 0,
    UIControlEventTouchDownRepeat = 1ull << 1,
    UIControlEventTouchDragInside = 1ull << 2,
    UIControlEventTouchDragOutside = 1ull << 3,
    UIControlEventTouchDragEnter = 1ull << 4,
    UIControlEventTouchDragExit = 1ull << 5,
    UIControlEventTouchUpInside = 1ull << 6,
    UIControlEventTouchUpOutside = 1ull << 7,
    UIControlEventTouchCancel = 1ull << 8,
    UIControlEventValueChanged = 1ull << 12,
    UIControlEventPrimaryActionTriggered = 1ull << 13,
    UIControlEventEditingDidBegin = 1ull << 16,
    UIControlEventEditingChanged = 1ull << 17,
    UIControlEventEditingDidEnd = 1ull << 18,
    UIControlEventEditingDidEndOnExit = 1ull << 19,
    UIControlEventAllTouchEvents = 0x00000FFFull,
    UIControlEventAllEditingEvents = 0x000F0000ull,
    UIControlEventApplicationReserved = 0x0F000000ull,
    UIControlEventSystemReserved = 0xF0000000ull,
    UIControlEventAllEvents = 0xFFFFFFFFull,
};
inline UIControlEvents operator|(UIControlEvents a, UIControlEvents b) {
    return static_cast<UIControlEvents>(uint64_t(a) | uint64_t(b));
}

enum UIControlState : uint64_t {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1ull << 0,
    UIControlStateDisabled = 1ull << 1,
    UIControlStateSelected = 1ull << 2,
    UIControlStateFocused = 1ull << 3,
    UIControlStateApplication = 0x00FF0000ull,
    UIControlStateReserved = 0xFF000000ull,
};
inline UIControlState operator|(UIControlState a, UIControlState b) {
    return static_cast<UIControlState>(uint64_t(a) | uint64_t(b));
}

enum UIControlContentHorizontalAlignment : int64_t {
    UIControlContentHorizontalAlignmentCenter = 0,
    UIControlContentHorizontalAlignmentLeft = 1,
    UIControlContentHorizontalAlignmentRight = 2,
    UIControlContentHorizontalAlignmentFill = 3,
    UIControlContentHorizontalAlignmentLeading = 4,
    UIControlContentHorizontalAlignmentTrailing = 5,
};

enum UIControlContentVerticalAlignment : int64_t {
    UIControlContentVerticalAlignmentCenter = 0,
    UIControlContentVerticalAlignmentTop = 1,
    UIControlContentVerticalAlignmentBottom = 2,
    UIControlContentVerticalAlignmentFill = 3,
};

class UIControl : public UIView {
    RT_CLASS_DECLARED(UIControl, UIView)
    RT_PROPERTY_DIDSET(UIControlContentHorizontalAlignment, contentHorizontalAlignment, setContentHorizontalAlignment,
                       contentAlignmentDidChange)
    RT_PROPERTY_DIDSET(UIControlContentVerticalAlignment, contentVerticalAlignment, setContentVerticalAlignment,
                       contentAlignmentDidChange)

public:
    // How far outside its bounds a tracked touch still counts as inside.
    static constexpr CGFloat kTrackingMargin = 70;
    using ActionBlock = std::function<void(UIControl& sender, UIEvent* event)>;

    UIControl();

    // --- state ------------------------------------------------------------------------
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    RT_PROPERTY_ACCESSORS(enabled, isEnabled, setEnabled)
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    RT_PROPERTY_ACCESSORS(selected, isSelected, setSelected)
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    RT_PROPERTY_ACCESSORS(highlighted, isHighlighted, setHighlighted)
    // The flags as a UIControlState.
    UIControlState state() const;
    RT_PROPERTY_COMPUTED(state)

    // --- tracking -------------------------------------------------------------------------
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }
    // Answer false to stop tracking this touch (no further drag events; the
    // lift still reports up inside or outside).
    virtual bool beginTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event);
    virtual bool continueTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event);
    virtual void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event);
    virtual void cancelTrackingWithEvent(UIEvent* event);

    // --- target-action ------------------------------------------------------------------------
    // Adding the same target and action again adds the events to the existing pair.
    void addTargetActionForControlEvents(const std::shared_ptr<NSObject>& target, const std::string& action,
                                         UIControlEvents events);
    // A null target matches every target, an empty action every action; pairs
    // left without events are dropped.
    void removeTargetActionForControlEvents(const std::shared_ptr<NSObject>& target, const std::string& action,
                                            UIControlEvents events);
    // A block for the events; answers a token for removeActionForToken.
    int64_t addActionForControlEvents(ActionBlock block, UIControlEvents events);
    void removeActionForToken(int64_t token);
    // The live targets as a set; the null object stands for the null target.
    Value allTargets() const;
    // Every event some target (or block) is registered for.
    UIControlEvents allControlEvents() const;
    // The actions of `target` (null: the null target) for one event.
    std::vector<std::string> actionsForTargetForControlEvent(const std::shared_ptr<NSObject>& target,
                                                             UIControlEvents event) const;
    // Sends the actions registered for any of the events, in the order added.
    void sendActionsForControlEvents(UIControlEvents events);
    // Sends one action (the application's sendAction:to:from:forEvent:);
    // overridable to watch or reroute actions.
    virtual void sendActionToForEvent(const std::string& action, const std::shared_ptr<NSObject>& target,
                                      UIEvent* event);

    // --- touches ------------------------------------------------------------------------------
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    // After enabled, selected or highlighted changed (the base redraws).
    virtual void stateDidChange();
    // After a content alignment changed (the base marks for layout).
    virtual void contentAlignmentDidChange() { setNeedsLayout(); }
    // Sends the events' actions with this event (touch handling uses it).
    void sendActionsForControlEventsWithEvent(UIControlEvents events, UIEvent* event);
    // Whether the point (this control's space) is within the tracking margin.
    bool isWithinTrackingMargin(CGPoint point) const;

private:
    struct Entry {
        std::weak_ptr<NSObject> target;
        bool hasTarget = false;
        std::string action;
        ActionBlock block;
        int64_t token = 0;
        uint64_t events = 0;
    };
    bool entryIsLive(const Entry& entry) const { return !entry.hasTarget || !entry.target.expired(); }

    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    std::vector<Entry> entries_;
    int64_t nextToken_ = 1;
};
using UIControlRef = std::shared_ptr<UIControl>;
