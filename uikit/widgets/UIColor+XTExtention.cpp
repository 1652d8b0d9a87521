/*
 * Builds colours from hexadecimal text and from packed numbers with eight or four bits per
 * channel. Text is trimmed, put in upper case and stripped of its prefix before its three pairs
 * are read; numbers are split by shifts.
 */
#include "uikit/widgets/UIColor+XTExtention.h"

#include <algorithm>
#include <cctype>

namespace UIColor_XTExtention {

namespace {
// The pair's value, reading hex digits up to the first other character.
unsigned scanHexPair(const std::string& pair) {
    unsigned value = 0;
    for (char c : pair) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        // Counts letters from 'A' only, so it relies on the caller having put the text in upper
        // case.
        value = value * 16 + unsigned(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
    }
    return value;
}
CGFloat channel(unsigned value) { return CGFloat(float(value) / 255.0f); }
}  // namespace

std::shared_ptr<UIColor> colorWithHexString(const std::string& text) {
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    // The backward search stops at begin, so text of spaces alone gives an empty string and then
    // the clear colour.
    auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
    std::string s(begin, end);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (s.size() < 6) return UIColor::clearColor();
    if (s.rfind("0X", 0) == 0) s = s.substr(2);
    if (s.rfind("#", 0) == 0) s = s.substr(1);
    // Checked again after the prefix is gone: "#FFFFF" has six characters but only five digits,
    // and gives the clear colour.
    if (s.size() != 6) return UIColor::clearColor();
    return UIColor::colorWithRedGreenBlueAlpha(channel(scanHexPair(s.substr(0, 2))),
                                               channel(scanHexPair(s.substr(2, 2))),
                                               channel(scanHexPair(s.substr(4, 2))), 1.0);
}

std::shared_ptr<UIColor> fromHexValue(uint32_t value) {
    const uint32_t a = value >> 24;
    // A top byte of 0 means opaque, so 0xFF0000 is solid red, while 0x80FF0000 has an alpha of 128
    // / 255.
    return fromHexValueAlpha(value, a ? a / 255.0 : 1.0);
}

std::shared_ptr<UIColor> fromHexValueAlpha(uint32_t value, CGFloat alpha) {
    return UIColor::colorWithRedGreenBlueAlpha(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0,
                                               (value & 0xFF) / 255.0, alpha);
}

std::shared_ptr<UIColor> fromShortHexValue(uint32_t value) { return fromShortHexValueAlpha(value, 1.0); }

std::shared_ptr<UIColor> fromShortHexValueAlpha(uint32_t value, CGFloat alpha) {
    // Four bits run from 0 to 15, so 0xF80 gives 1, 8 / 15 and 0.
    return UIColor::colorWithRedGreenBlueAlpha(((value >> 8) & 0xF) / 15.0, ((value >> 4) & 0xF) / 15.0,
                                               (value & 0xF) / 15.0, alpha);
}

}  // namespace UIColor_XTExtention
