// The largest content offset of a scroll view (to scroll text to its end).
// Main thread only.
#pragma once

#include "platform/ui/UIScrollView.h"

namespace UIScrollView_PPAddition {
// x = max(content width + right inset - bounds width, -left inset); y alike.
CGPoint pp_maximumContentOffset(const UIScrollView& scrollView);
}  // namespace UIScrollView_PPAddition
