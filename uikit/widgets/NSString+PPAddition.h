// Measuring text for the user centre's sticker text view. Any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIFont.h"

namespace NSString_PPAddition {
// The bounding size of the text laid out within `size` from the line
// fragment origin, with the font (when given) and the line-break mode;
// fractions are kept.
CGSize pp_sizeWithFontConstrainedToSizeLineBreakMode(const std::string& text, const std::shared_ptr<UIFont>& font,
                                                     CGSize size, NSLineBreakMode lineBreakMode);
// The same within (largest double, 1.0) with word wrapping.
CGSize pp_sizeWithFont(const std::string& text, const std::shared_ptr<UIFont>& font);
}  // namespace NSString_PPAddition
