/*
 * Hit-tests a button against its inset bounds before asking the base class.
 */
#include "uikit/widgets/PPButton.h"

bool PPButton::pointInsideWithEvent(CGPoint point, UIEvent* event) const {
    const UIEdgeInsets insets = touchInsets();
    const CGRect b = bounds();
    // A 20 by 20 button with all insets at -10 tests 40 by 40 from (-10, -10).
    const CGRect area =
        CGRectMake(b.origin.x + insets.left, b.origin.y + insets.top, b.size.width - insets.left - insets.right,
                   b.size.height - insets.top - insets.bottom);
    if (CGRectContainsPoint(area, point)) return true;
    return UIButton::pointInsideWithEvent(point, event);
}

RT_REGISTER(PPButton);
RT_CLASS_DEFINED(PPButton)
