// Colours from RGB text and numbers, as the user centre's sticker keyboard
// writes them ("#ff0000" or "ff0000"). Stateless; any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/UIColor.h"
#include "platform/runtime/Value.h"

namespace UIColor_PPAdditions {
// None for no string or one shorter than 6 characters. The text is read as
// hexadecimal up to the first other character, skipping the first character
// only when it is longer than 6 ("#ff0000" reads as "ff0000").
std::shared_ptr<UIColor> pp_colorWithRGBString(const Value& text);
std::shared_ptr<UIColor> pp_colorWithRGBStringAlpha(const Value& text, CGFloat alpha);
std::shared_ptr<UIColor> pp_colorWithRGBHex(uint32_t hex);
std::shared_ptr<UIColor> pp_colorWithRGBHexAlpha(uint32_t hex, CGFloat alpha);
}  // namespace UIColor_PPAdditions
