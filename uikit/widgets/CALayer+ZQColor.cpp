/*
 * Converts a layer's border colour between UIColor and CGColorRef; null is passed on as an empty
 * CGColorRef, and an empty one reads as null.
 */
#include "uikit/widgets/CALayer+ZQColor.h"

namespace CALayer_ZQColor {

void setBorderUIColor(CALayer& layer, const std::shared_ptr<UIColor>& color) {
    layer.setBorderColor(color ? color->CGColor() : CGColorRef());
}

std::shared_ptr<UIColor> borderUIColor(const CALayer& layer) {
    return layer.borderColor() ? UIColor::colorWithCGColor(layer.borderColor()) : nullptr;
}

}  // namespace CALayer_ZQColor
