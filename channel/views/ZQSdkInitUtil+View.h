// The forced-update view of the channel's start-up: the screens' update
// view class (ZQUpdateView, which the screens pass in: this library sits
// below them) made from its nib in the SDK bundle (ViewFromXib), centred on
// the main screen and added to the key window. The screens'
// ZQScreens::showUpdateView calls this; without a key window, or without the
// class or its nib, nothing is shown (logged).
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/runtime/Class.h"

class UIView;

namespace ZQSdkInitUtil_View {
// The view of `viewClass` shown, or null.
std::shared_ptr<UIView> showAlterView(Class viewClass);
}  // namespace ZQSdkInitUtil_View
