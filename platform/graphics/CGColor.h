// Colour spaces and colours of the drawing layer.
//
// Two device colour spaces exist: RGB (3 components) and grey (1 component);
// a colour holds its space's components plus alpha, each 0..1 (clamped when
// made). Both are immutable, shared through shared_ptr handles, and safe to
// use from any thread.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/CGGeometry.h"

enum CGColorSpaceModel { kCGColorSpaceModelMonochrome = 0, kCGColorSpaceModelRGB = 1 };

class CGColorSpace {
public:
    explicit CGColorSpace(CGColorSpaceModel model) : model_(model) {}
    CGColorSpaceModel model() const { return model_; }
    size_t numberOfComponents() const { return model_ == kCGColorSpaceModelRGB ? 3 : 1; }

private:
    CGColorSpaceModel model_;
};
using CGColorSpaceRef = std::shared_ptr<const CGColorSpace>;

// One shared instance each for the whole process.
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceCreateDeviceGray();
CGColorSpaceModel CGColorSpaceGetModel(const CGColorSpaceRef& space);
size_t CGColorSpaceGetNumberOfComponents(const CGColorSpaceRef& space);

class CGColor {
public:
    CGColor(CGColorSpaceRef space, std::vector<CGFloat> componentsWithAlpha);
    const CGColorSpaceRef& colorSpace() const { return space_; }
    const std::vector<CGFloat>& components() const { return components_; }  // colour components then alpha
    CGFloat alpha() const { return components_.back(); }
    // The colour as red, green, blue, alpha (grey spreads to all three).
    void getRGBA(CGFloat rgba[4]) const;

private:
    CGColorSpaceRef space_;
    std::vector<CGFloat> components_;
};
using CGColorRef = std::shared_ptr<const CGColor>;

// components: the space's components followed by alpha. nullptr when the
// space is absent or a component is missing.
CGColorRef CGColorCreate(const CGColorSpaceRef& space, const CGFloat* components);
CGColorRef CGColorCreateGenericRGB(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
CGColorRef CGColorCreateGenericGray(CGFloat white, CGFloat a);
CGColorRef CGColorCreateCopyWithAlpha(const CGColorRef& color, CGFloat alpha);
// Number of components including alpha (4 for RGB, 2 for grey); 0 for nullptr.
size_t CGColorGetNumberOfComponents(const CGColorRef& color);
// Pointer to the components (alive as long as the colour); nullptr for nullptr.
const CGFloat* CGColorGetComponents(const CGColorRef& color);
CGFloat CGColorGetAlpha(const CGColorRef& color);
CGColorSpaceRef CGColorGetColorSpace(const CGColorRef& color);
bool CGColorEqualToColor(const CGColorRef& a, const CGColorRef& b);
