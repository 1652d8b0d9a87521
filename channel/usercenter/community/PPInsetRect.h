// PPInsetRect: a rectangle shrunk by edge insets, for the sticker text
// view's placeholder. A pure function; any thread.
#pragma once

#include "platform/graphics/CGGeometry.h"

namespace PPInsetRect {
// The rectangle moved by the left and top insets, its width less left +
// right and its height less top + bottom, each never below 0.
CGRect inset(CGRect rect, UIEdgeInsets insets);
}  // namespace PPInsetRect
