// PPButton: a button whose touch area is its bounds shrunk by touchInsets
// (negative insets grow it), for the small emoji and sticker buttons of the
// user centre. Points outside that area get the plain button's answer.
//
// Main thread only.
#pragma once

#include "platform/ui/UIButton.h"

class PPButton : public UIButton {
    RT_CLASS_DECLARED(PPButton, UIButton)
    RT_PROPERTY(UIEdgeInsets, touchInsets, setTouchInsets)

public:
    bool pointInsideWithEvent(CGPoint point, UIEvent* event) const override;
};
