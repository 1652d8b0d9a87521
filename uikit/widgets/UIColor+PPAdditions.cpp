/*
 * Turns RGB text or a packed number into a colour; the shorter forms pass on to the ones with an
 * alpha, and text ends up there as a number.
 */
#include "uikit/widgets/UIColor+PPAdditions.h"

#include <cctype>
#include <string>

namespace UIColor_PPAdditions {

std::shared_ptr<UIColor> pp_colorWithRGBString(const Value& text) { return pp_colorWithRGBStringAlpha(text, 1.0); }

std::shared_ptr<UIColor> pp_colorWithRGBStringAlpha(const Value& text, CGFloat alpha) {
    if (!text.isString()) return nullptr;
    const std::string s = text.str();
    if (s.size() < 6) return nullptr;
    uint32_t hex = 0;
    for (size_t i = s.size() > 6 ? 1 : 0; i < s.size(); ++i) {
        // The character functions need an unsigned value; a negative char would be undefined
        // behaviour.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!std::isxdigit(c)) break;
        // Digits shift in from the right, so "ff0000" becomes 0xff0000, with red in the third byte
        // from the right.
        hex = hex * 16 + uint32_t(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return pp_colorWithRGBHexAlpha(hex, alpha);
}

std::shared_ptr<UIColor> pp_colorWithRGBHex(uint32_t hex) { return pp_colorWithRGBHexAlpha(hex, 1.0); }

std::shared_ptr<UIColor> pp_colorWithRGBHexAlpha(uint32_t hex, CGFloat alpha) {
    return UIColor::colorWithRedGreenBlueAlpha(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0,
                                               (hex & 0xFF) / 255.0, alpha);
}

}  // namespace UIColor_PPAdditions
