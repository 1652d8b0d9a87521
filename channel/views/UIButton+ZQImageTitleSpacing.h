// UIButton(ZQImageTitleSpacing): a button's image and title placed against
// each other by edge insets.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/graphics/CGGeometry.h"

class UIButton;

// Where the image goes against the title.
enum ZQButtonEdgeInsetsStyle : int64_t {
    ZQButtonEdgeInsetsStyleTop = 0,     // image above the title
    ZQButtonEdgeInsetsStyleLeft = 1,    // image left of the title
    ZQButtonEdgeInsetsStyleBottom = 2,  // image below the title
    ZQButtonEdgeInsetsStyleRight = 3,   // image right of the title
};

namespace UIButton_ZQImageTitleSpacing {
// Sets the title and image edge insets for the style with `space` points
// between them; other styles set both to zero. The title's size is its
// label's intrinsic size (its frame's before 8.0), the image's its image
// view's frame size, so call it once the button is laid out.
void layoutButtonWithEdgeInsetsStyleImageTitleSpace(UIButton& button, int64_t style, CGFloat space);
}  // namespace UIButton_ZQImageTitleSpacing
