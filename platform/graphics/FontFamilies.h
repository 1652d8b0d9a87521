// FontFamilies: which font families the text layer can draw with. Every font
// is the pinned CJK family (UIFont.h); beside it the colour emoji font
// (Debian package fonts-noto-color-emoji) gives emoji their colours. That
// one is never named in a font description, where the font library would
// prefer it for every character it has (digits, "#", the space): emoji runs
// find it by themselves, since the layout marks them as emoji and the font
// library then takes a colour font first. Without it, emoji get plain
// outlines from another font, or a box.
//
// Any thread.
#pragma once

#include <string>

namespace FontFamilies {

inline constexpr const char* kColorEmoji = "Noto Color Emoji";

// Whether a family of that name is installed.
bool isInstalled(const std::string& family);

}  // namespace FontFamilies
