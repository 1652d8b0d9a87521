// UIEvent: one delivery of touches: every touch in progress, each with its
// current phase, and the time of the event.
//
// Made by event producers (the TouchDriver) and sent through
// UIApplication::sendEvent to the touches' window. Main thread only.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"
#include "platform/ui/UITouch.h"

enum UIEventType : int64_t {
    UIEventTypeTouches = 0,
    UIEventTypeMotion = 1,
    UIEventTypeRemoteControl = 2,
    UIEventTypePresses = 3,
};

class UIEvent : public NSObject {
    RT_CLASS_DECLARED(UIEvent, NSObject)
    RT_PROPERTY(UIEventType, type, setType)
    RT_PROPERTY(int64_t, subtype, setSubtype)
    RT_PROPERTY(double, timestamp, setTimestamp)

public:
    const UITouchSet& allTouches() const { return touches_; }
    UITouchSet touchesForView(const UIView* view) const;
    UITouchSet touchesForWindow(const UIWindow* window) const;
    UITouchSet touchesForGestureRecognizer(const UIGestureRecognizer* recognizer) const;

    // For event producers.
    void setTouches(UITouchSet touches) { touches_ = std::move(touches); }

private:
    UITouchSet touches_;
};
