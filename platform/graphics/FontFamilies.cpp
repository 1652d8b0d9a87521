/*
 * Answers whether a family is installed by asking the text engine.
 */
#include "platform/graphics/FontFamilies.h"

#include "platform/graphics/TextEngine.h"

namespace FontFamilies {

bool isInstalled(const std::string& family) { return textengine::hasFontFamily(family); }

}  // namespace FontFamilies
