// UIButton(FillColor): a one-colour background image per button state.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIControl.h"

class UIButton;

namespace UIButton_FillColor {
// A 1 × 1 point image filled with the colour.
std::shared_ptr<UIImage> imageWithColor(const std::shared_ptr<UIColor>& color);
// That image as the button's background for the state.
void setBackgroundColorForState(UIButton& button, const std::shared_ptr<UIColor>& color, UIControlState state);
}  // namespace UIButton_FillColor
