// The refresh kit's label factory and the width its texts need.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UILabel.h"

namespace UILabel_ZQRefresh {
// Bold 14-point system font, grey text (90/255), centred, clear, flexible width.
std::shared_ptr<UILabel> ZQ_label();
// The width of the label's text on one unbounded line in its font; 0 when
// it has no text.
CGFloat ZQ_textWith(const UILabel& label);
}  // namespace UILabel_ZQRefresh
