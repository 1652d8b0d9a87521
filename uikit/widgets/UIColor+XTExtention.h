// Colours from hexadecimal text and numbers, as the channel SDK's screens
// write them ("#f0f0f0", 0xAARRGGBB, 0xRGB). Stateless; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/UIColor.h"

namespace UIColor_XTExtention {
// Trimmed and upper-cased; fewer than 6 characters: clear. A leading "0X",
// then a leading "#" is dropped; exactly 6 hex digits remain for red, green
// and blue, else clear. A pair that is not hexadecimal reads as 0.
std::shared_ptr<UIColor> colorWithHexString(const std::string& text);
// 0xAARRGGBB; an alpha byte of 0 means opaque.
std::shared_ptr<UIColor> fromHexValue(uint32_t value);
std::shared_ptr<UIColor> fromHexValueAlpha(uint32_t value, CGFloat alpha);
// 0xRGB, each nibble out of 15.
std::shared_ptr<UIColor> fromShortHexValue(uint32_t value);
std::shared_ptr<UIColor> fromShortHexValueAlpha(uint32_t value, CGFloat alpha);
}  // namespace UIColor_XTExtention
