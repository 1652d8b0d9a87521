/*
 * Filters the touches of an event by view, window or gesture recogniser. Each query builds a new
 * set and leaves the event's own unchanged; no match gives an empty set.
 */
#include "platform/ui/UIEvent.h"

#include <algorithm>

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

// Matches by identity, so touches in subviews are not included, and null selects touches without a
// view.
UITouchSet UIEvent::touchesForView(const UIView* view) const {
    UITouchSet out;
    for (auto& t : touches_)
        if (t->view().get() == view) out.add(t);
    return out;
}

UITouchSet UIEvent::touchesForWindow(const UIWindow* window) const {
    UITouchSet out;
    for (auto& t : touches_)
        if (t->window().get() == window) out.add(t);
    return out;
}

UITouchSet UIEvent::touchesForGestureRecognizer(const UIGestureRecognizer* recognizer) const {
    UITouchSet out;
    for (auto& t : touches_) {
        auto& list = t->gestureRecognizers();
        if (std::any_of(list.begin(), list.end(), [&](const auto& g) { return g.get() == recognizer; })) out.add(t);
    }
    return out;
}

RT_REGISTER(UIEvent);
RT_CLASS_DEFINED(UIEvent)
