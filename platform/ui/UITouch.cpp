/*
 * Keeps a touch's current and previous points in window coordinates, converting them to a view's
 * space on request, and builds ordered touch sets without repeats.
 */
#include "platform/ui/UITouch.h"

#include <algorithm>

#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

CGPoint UITouch::locationInView(const UIView* view) const {
    if (!view) return location_;
    auto w = window();
    return view->convertPointFromView(location_, w.get());
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
    if (!view) return previous_;
    auto w = window();
    return view->convertPointFromView(previous_, w.get());
}

void UITouch::setLocationInWindow(CGPoint point) {
    // Saved before the overwrite: after moves to (5, 5) and then (9, 5), the previous point is (5,
    // 5).
    previous_ = location_;
    location_ = point;
}

UITouchSet::UITouchSet(std::initializer_list<std::shared_ptr<UITouch>> touches) {
    for (auto& t : touches) add(t);
}

UITouchSet::UITouchSet(std::vector<std::shared_ptr<UITouch>> touches) {
    for (auto& t : touches) add(t);
}

bool UITouchSet::containsObject(const std::shared_ptr<UITouch>& touch) const {
    return std::find(touches_.begin(), touches_.end(), touch) != touches_.end();
}

void UITouchSet::add(const std::shared_ptr<UITouch>& touch) {
    // Both list constructors come through here, so nulls and repeats are dropped there too.
    if (touch && !containsObject(touch)) touches_.push_back(touch);
}

RT_REGISTER(UITouch);
RT_CLASS_DEFINED(UITouch)
