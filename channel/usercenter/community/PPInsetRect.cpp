/*
 * Shrinks a rectangle without negative sizes: width 100 with insets of 60 on both sides gives 0,
 * not -20, while x still moves by 60.
 */
#include "channel/usercenter/community/PPInsetRect.h"

#include <algorithm>

namespace PPInsetRect {

CGRect inset(CGRect rect, UIEdgeInsets insets) {
    return CGRectMake(rect.origin.x + insets.left, rect.origin.y + insets.top,
                      std::max<CGFloat>(0, rect.size.width - insets.left - insets.right),
                      std::max<CGFloat>(0, rect.size.height - insets.top - insets.bottom));
}

}  // namespace PPInsetRect
