// The width of one device pixel in points (1 / the main screen's scale),
// read once on first use and then fixed for the process.
// Any thread (the first use reads the main screen).
#pragma once

#include "platform/graphics/CGGeometry.h"

namespace PPPixelLineWidth {
CGFloat value();
}  // namespace PPPixelLineWidth
