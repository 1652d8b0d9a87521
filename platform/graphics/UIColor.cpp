/*
 * Makes, compares, archives and applies colours, each wrapping one CGColor in color_. The
 * factories end in a grey or an RGB CGColor, and that choice of space runs through the rest: it
 * decides whether getWhiteAlpha answers, which keys are archived and how the description reads.
 * Applying a colour goes to the current context of the calling thread, so a context must have been
 * pushed or begun there first.
 */
#include "platform/graphics/UIColor.h"

#include <cmath>
#include <cstdio>

#include "platform/graphics/UIGraphics.h"

RT_REGISTER(UIColor, RT_CLASS_OP("blackColor", &UIColor::blackColor), RT_CLASS_OP("whiteColor", &UIColor::whiteColor),
            RT_CLASS_OP("clearColor", &UIColor::clearColor))
RT_CLASS_DEFINED(UIColor)

std::shared_ptr<UIColor> UIColor::colorWithRedGreenBlueAlpha(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    return make<UIColor>(CGColorCreateGenericRGB(r, g, b, a));
}
std::shared_ptr<UIColor> UIColor::colorWithWhiteAlpha(CGFloat white, CGFloat a) {
    return make<UIColor>(CGColorCreateGenericGray(white, a));
}
std::shared_ptr<UIColor> UIColor::colorWithCGColor(const CGColorRef& color) {
    // Null in gives null out, whereas the constructor would turn a null colour into clear grey.
    return color ? make<UIColor>(color) : nullptr;
}
std::shared_ptr<UIColor> UIColor::colorWithHueSaturationBrightnessAlpha(CGFloat h, CGFloat s, CGFloat v, CGFloat a) {
    // Scales the hue to six sectors. A hue of 1 becomes 6 and fmod brings it back to 0, which
    // keeps the index below within 0 to 5.
    h = std::fmod(std::clamp(h, 0.0, 1.0) * 6, 6);
    int i = int(h);
    // f is the position inside the sector; p is the lowest channel, q falls and t rises across it.
    // Hue 0.5 with s and v at 1 gives i 3, f 0, p 0 and q 1, so row 3 yields 0, 1, 1, which is
    // cyan.
    CGFloat f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    CGFloat rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    return colorWithRedGreenBlueAlpha(rgb[i][0], rgb[i][1], rgb[i][2], a);
}
// Black, white, the greys and clear are made in the grey space, so getWhiteAlpha works on them;
// the other named colours are RGB and it returns false.
std::shared_ptr<UIColor> UIColor::blackColor() { return colorWithWhiteAlpha(0, 1); }
std::shared_ptr<UIColor> UIColor::darkGrayColor() { return colorWithWhiteAlpha(1.0 / 3, 1); }
std::shared_ptr<UIColor> UIColor::lightGrayColor() { return colorWithWhiteAlpha(2.0 / 3, 1); }
std::shared_ptr<UIColor> UIColor::whiteColor() { return colorWithWhiteAlpha(1, 1); }
std::shared_ptr<UIColor> UIColor::grayColor() { return colorWithWhiteAlpha(0.5, 1); }
std::shared_ptr<UIColor> UIColor::redColor() { return colorWithRedGreenBlueAlpha(1, 0, 0, 1); }
std::shared_ptr<UIColor> UIColor::greenColor() { return colorWithRedGreenBlueAlpha(0, 1, 0, 1); }
std::shared_ptr<UIColor> UIColor::blueColor() { return colorWithRedGreenBlueAlpha(0, 0, 1, 1); }
std::shared_ptr<UIColor> UIColor::cyanColor() { return colorWithRedGreenBlueAlpha(0, 1, 1, 1); }
std::shared_ptr<UIColor> UIColor::yellowColor() { return colorWithRedGreenBlueAlpha(1, 1, 0, 1); }
std::shared_ptr<UIColor> UIColor::magentaColor() { return colorWithRedGreenBlueAlpha(1, 0, 1, 1); }
std::shared_ptr<UIColor> UIColor::orangeColor() { return colorWithRedGreenBlueAlpha(1, 0.5, 0, 1); }
std::shared_ptr<UIColor> UIColor::purpleColor() { return colorWithRedGreenBlueAlpha(0.5, 0, 0.5, 1); }
std::shared_ptr<UIColor> UIColor::brownColor() { return colorWithRedGreenBlueAlpha(0.6, 0.4, 0.2, 1); }
std::shared_ptr<UIColor> UIColor::clearColor() { return colorWithWhiteAlpha(0, 0); }

std::shared_ptr<UIColor> UIColor::colorWithAlphaComponent(CGFloat alpha) const {
    // Builds a new object, because a colour may be shared and must not change.
    return make<UIColor>(CGColorCreateCopyWithAlpha(color_, alpha));
}

bool UIColor::getRedGreenBlueAlpha(CGFloat* r, CGFloat* g, CGFloat* b, CGFloat* a) const {
    CGFloat rgba[4];
    color_->getRGBA(rgba);
    // Each output may be null when the caller does not need that component.
    if (r) *r = rgba[0];
    if (g) *g = rgba[1];
    if (b) *b = rgba[2];
    if (a) *a = rgba[3];
    return true;
}

bool UIColor::getWhiteAlpha(CGFloat* white, CGFloat* a) const {
    // Returns before writing anything, so the caller's variables keep their values for an RGB
    // colour.
    if (color_->colorSpace()->model() != kCGColorSpaceModelMonochrome) return false;
    if (white) *white = color_->components()[0];
    if (a) *a = color_->components()[1];
    return true;
}

void UIColor::encodeWithCoder(NSCoder& coder) {
    const auto& c = color_->components();
    // The space itself is not stored; the keys present tell initWithCoder which one to rebuild.
    // Renaming a key here means renaming it there too.
    if (color_->colorSpace()->model() == kCGColorSpaceModelMonochrome) {
        coder.encodeDoubleForKey(c[0], "UIWhite");
    } else {
        coder.encodeDoubleForKey(c[0], "UIRed");
        coder.encodeDoubleForKey(c[1], "UIGreen");
        coder.encodeDoubleForKey(c[2], "UIBlue");
    }
    coder.encodeDoubleForKey(color_->alpha(), "UIAlpha");
}

bool UIColor::initWithCoder(NSCoder& coder) {
    // Every component the space needs, and a finite number each: a partial or
    // damaged archive is refused rather than read as black or transparent.
    auto read = [&coder](const char* key, double* out) {
        // A missing key is caught here, so it cannot pass for a stored 0.
        if (!coder.containsValueForKey(key)) return false;
        *out = coder.decodeDoubleForKey(key);
        return std::isfinite(*out);
    };
    double a = 0, w = 0, r = 0, g = 0, b = 0;
    // Both spaces need alpha, so it is read first.
    if (!read("UIAlpha", &a)) return false;
    // The presence of UIWhite settles the space. If its value is bad the archive is refused,
    // without trying the RGB keys.
    if (coder.containsValueForKey("UIWhite")) {
        if (!read("UIWhite", &w)) return false;
        color_ = CGColorCreateGenericGray(w, a);
    } else if (read("UIRed", &r) && read("UIGreen", &g) && read("UIBlue", &b)) {
        color_ = CGColorCreateGenericRGB(r, g, b, a);
    } else {
        return false;
    }
    return color_ != nullptr;
}

void UIColor::set() const {
    setFill();
    setStroke();
}
void UIColor::setFill() const { CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), color_); }
void UIColor::setStroke() const { CGContextSetStrokeColorWithColor(UIGraphicsGetCurrentContext(), color_); }

bool UIColor::isEqual(const NSObject* other) const {
    // The cast gives null for a null pointer or another class, and the result is then false.
    auto* o = dynamic_cast<const UIColor*>(other);
    return o && CGColorEqualToColor(color_, o->color_);
}

size_t UIColor::hash() const {
    size_t h = 0;
    // Rounds each component to a step of 1/255. Grey black, 0 and 1, hashes to 255, and so does
    // RGB black; such collisions are left to isEqual.
    for (CGFloat c : color_->components()) h = h * 31 + size_t(std::lround(c * 255));
    return h;
}

std::string UIColor::description() const {
    char buf[96];
    const auto& c = color_->components();
    // Grey has two components, white and alpha; RGB has four. %g keeps six significant digits, so
    // 1/3 prints as 0.333333 and the text is no exact copy.
    if (c.size() == 2) std::snprintf(buf, sizeof buf, "UIExtendedGrayColorSpace %g %g", c[0], c[1]);
    else std::snprintf(buf, sizeof buf, "UIExtendedSRGBColorSpace %g %g %g %g", c[0], c[1], c[2], c[3]);
    return buf;
}
