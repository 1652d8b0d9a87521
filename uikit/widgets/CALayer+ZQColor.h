// A layer's border colour as a UIColor (nibs set it by that name).
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/CALayer.h"

namespace CALayer_ZQColor {
void setBorderUIColor(CALayer& layer, const std::shared_ptr<UIColor>& color);
// Null when the layer has no border colour.
std::shared_ptr<UIColor> borderUIColor(const CALayer& layer);
}  // namespace CALayer_ZQColor
