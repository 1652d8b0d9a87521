/*
 * Makes and reads colours for the drawing code, along with the two device colour spaces they refer
 * to. The create functions gather the components with alpha last and pass them to the CGColor
 * constructor, which brings them into range, so a copy with a new alpha is checked the same way.
 * The getters accept a null handle and answer with a default.
 */
#include "platform/graphics/CGColor.h"

#include <algorithm>

#include "platform/runtime/NeverDestroyed.h"

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() {
    static const NeverDestroyed<CGColorSpaceRef> space(std::make_shared<CGColorSpace>(kCGColorSpaceModelRGB));
    return *space;
}

CGColorSpaceRef CGColorSpaceCreateDeviceGray() {
    static const NeverDestroyed<CGColorSpaceRef> space(std::make_shared<CGColorSpace>(kCGColorSpaceModelMonochrome));
    return *space;
}

CGColorSpaceModel CGColorSpaceGetModel(const CGColorSpaceRef& space) {
    // A missing space counts as RGB here, while the component count below is 0 for it.
    return space ? space->model() : kCGColorSpaceModelRGB;
}

size_t CGColorSpaceGetNumberOfComponents(const CGColorSpaceRef& space) {
    return space ? space->numberOfComponents() : 0;
}

CGColor::CGColor(CGColorSpaceRef space, std::vector<CGFloat> components)
    : space_(std::move(space)), components_(std::move(components)) {
    // NaN is replaced first because std::clamp compares, and comparisons with NaN are false, so it
    // would pass through. For example 1.5 becomes 1 and -0.2 becomes 0.
    for (auto& c : components_) c = std::isnan(c) ? 0 : std::clamp(c, 0.0, 1.0);
}

void CGColor::getRGBA(CGFloat rgba[4]) const {
    if (space_->model() == kCGColorSpaceModelRGB) {
        std::copy(components_.begin(), components_.begin() + 4, rgba);
    } else {
        rgba[0] = rgba[1] = rgba[2] = components_[0];
        rgba[3] = components_[1];
    }
}

CGColorRef CGColorCreate(const CGColorSpaceRef& space, const CGFloat* components) {
    if (!space || !components) return nullptr;
    // One more than the space's count takes in alpha, so the caller's array needs four values for
    // RGB and two for grey.
    std::vector<CGFloat> c(components, components + space->numberOfComponents() + 1);
    return std::make_shared<CGColor>(space, std::move(c));
}

CGColorRef CGColorCreateGenericRGB(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    return std::make_shared<CGColor>(CGColorSpaceCreateDeviceRGB(), std::vector<CGFloat>{r, g, b, a});
}

CGColorRef CGColorCreateGenericGray(CGFloat white, CGFloat a) {
    return std::make_shared<CGColor>(CGColorSpaceCreateDeviceGray(), std::vector<CGFloat>{white, a});
}

CGColorRef CGColorCreateCopyWithAlpha(const CGColorRef& color, CGFloat alpha) {
    if (!color) return nullptr;
    auto c = color->components();
    c.back() = alpha;
    return std::make_shared<CGColor>(color->colorSpace(), std::move(c));
}

size_t CGColorGetNumberOfComponents(const CGColorRef& color) { return color ? color->components().size() : 0; }

const CGFloat* CGColorGetComponents(const CGColorRef& color) { return color ? color->components().data() : nullptr; }

CGFloat CGColorGetAlpha(const CGColorRef& color) { return color ? color->alpha() : 0; }

CGColorSpaceRef CGColorGetColorSpace(const CGColorRef& color) { return color ? color->colorSpace() : nullptr; }

bool CGColorEqualToColor(const CGColorRef& a, const CGColorRef& b) {
    if (!a || !b) return a == b;
    return a->colorSpace()->model() == b->colorSpace()->model() && a->components() == b->components();
}
