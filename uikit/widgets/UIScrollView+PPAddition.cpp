/*
 * Works out how far a scroll view can scroll from its content size, insets and bounds.
 */
#include "uikit/widgets/UIScrollView+PPAddition.h"

#include <algorithm>

namespace UIScrollView_PPAddition {

CGPoint pp_maximumContentOffset(const UIScrollView& scrollView) {
    const CGSize content = scrollView.contentSize();
    const UIEdgeInsets inset = scrollView.contentInset();
    const CGSize bounds = scrollView.bounds().size;
    // Content 1000 high in bounds 600 high with a bottom inset of 20 gives y = 420. Content 100
    // high with a top inset of 10 gives -10, its resting offset, instead of -480.
    return CGPointMake(std::max(content.width + inset.right - bounds.width, -inset.left),
                       std::max(content.height + inset.bottom - bounds.height, -inset.top));
}

}  // namespace UIScrollView_PPAddition
