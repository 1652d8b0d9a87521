// The forced-update view of the channel's start-up: ZQUpdateView (the
// screens' class, found by name) made from its nib in the SDK bundle
// (ViewFromXib), centred on the main screen and added to the key window.
// The screens' ZQScreens::showUpdateView calls this; without a key window,
// or without the class or its nib, nothing is shown (logged).
//
// Main thread only.
#pragma once

#include <memory>

class UIView;

namespace ZQSdkInitUtil_View {
// The view shown, or null.
std::shared_ptr<UIView> showAlterView();
}  // namespace ZQSdkInitUtil_View
