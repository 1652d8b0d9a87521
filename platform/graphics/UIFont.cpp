/*
 * Builds fonts from a point size and a weight and derives names, equality and descriptions from
 * those two values. The factories all end in the constructor, which corrects the size and fetches
 * the metrics from the text engine once; after that nothing changes. A requested font name
 * contributes only its weight suffix, as the family is fixed.
 */
#include "platform/graphics/UIFont.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/graphics/TextEngine.h"

RT_REGISTER(UIFont, RT_CLASS_OP("systemFontOfSize:", &UIFont::systemFontOfSize),
            RT_CLASS_OP("boldSystemFontOfSize:", &UIFont::boldSystemFontOfSize))
RT_CLASS_DEFINED(UIFont)

UIFont::UIFont(CGFloat pointSize, UIFontWeight weight)
    : pointSize_(pointSize > 0 && std::isfinite(pointSize) ? pointSize : 12), weight_(weight) {
    // Uses the corrected member, not the argument, so a size of 0, NaN or infinity is measured as
    // 12 and the metrics always match pointSize().
    auto m = textengine::metrics(pointSize_, weight_);
    ascender_ = m.ascender;
    descender_ = m.descender;
    capHeight_ = m.capHeight;
    xHeight_ = m.xHeight;
}

std::shared_ptr<UIFont> UIFont::systemFontOfSize(CGFloat size) { return make<UIFont>(size, UIFontWeightRegular); }
std::shared_ptr<UIFont> UIFont::boldSystemFontOfSize(CGFloat size) { return make<UIFont>(size, UIFontWeightBold); }
std::shared_ptr<UIFont> UIFont::systemFontOfSizeWeight(CGFloat size, UIFontWeight weight) {
    return make<UIFont>(size, weight);
}

std::shared_ptr<UIFont> UIFont::preferredFontForTextStyle(const std::string& style) {
    struct TextStyle {
        std::string_view name;
        double size, weight;
    };
    static constexpr TextStyle styles[] = {
        {UIFontTextStyleLargeTitle, 34, UIFontWeightRegular}, {UIFontTextStyleTitle1, 28, UIFontWeightRegular},
        {UIFontTextStyleTitle2, 22, UIFontWeightRegular},     {UIFontTextStyleTitle3, 20, UIFontWeightRegular},
        {UIFontTextStyleHeadline, 17, UIFontWeightSemibold},  {UIFontTextStyleSubheadline, 15, UIFontWeightRegular},
        {UIFontTextStyleBody, 17, UIFontWeightRegular},       {UIFontTextStyleCallout, 16, UIFontWeightRegular},
        {UIFontTextStyleFootnote, 13, UIFontWeightRegular},   {UIFontTextStyleCaption1, 12, UIFontWeightRegular},
        {UIFontTextStyleCaption2, 11, UIFontWeightRegular},
    };
    for (const auto& s : styles) {
        // Compares the text of the names, so a style string from any source matches.
        if (s.name == style) return make<UIFont>(s.size, s.weight);
    }
    return make<UIFont>(17, UIFontWeightRegular);
}

std::shared_ptr<UIFont> UIFont::fontWithNameSize(const std::string& name, CGFloat size) {
    auto ends = [&](const char* suffix) {
        std::string s = suffix;
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    UIFontWeight w = UIFontWeightRegular;
    // The hyphen and the capital are part of the match, so a name ending in "-Semibold" is not
    // taken for "-Bold". Without a known suffix the weight stays regular.
    if (ends("-Bold")) w = UIFontWeightBold;
    else if (ends("-Semibold")) w = UIFontWeightSemibold;
    else if (ends("-Medium")) w = UIFontWeightMedium;
    else if (ends("-Light")) w = UIFontWeightLight;
    return make<UIFont>(size > 0 ? size : 12, w);
}

// Keeps the weight and measures again at the new size.
std::shared_ptr<UIFont> UIFont::fontWithSize(CGFloat size) const { return make<UIFont>(size, weight_); }

std::string UIFont::fontName() const {
    // Tested from the heaviest down, so the first match wins. Heavy, 0.56, reads as Bold and Thin,
    // -0.6, as Light; what lies between Light and Medium is Regular.
    const char* w = weight_ >= UIFontWeightBold       ? "Bold"
                    : weight_ >= UIFontWeightSemibold ? "Semibold"
                    : weight_ >= UIFontWeightMedium   ? "Medium"
                    : weight_ <= UIFontWeightLight    ? "Light"
                                                      : "Regular";
    return std::string("NotoSansCJKsc-") + w;
}

std::string UIFont::descriptionForLayout() const { return fontName(); }

bool UIFont::isEqual(const NSObject* other) const {
    auto* o = dynamic_cast<const UIFont*>(other);
    // The metrics are left out because they follow from size and weight.
    return o && o->pointSize_ == pointSize_ && o->weight_ == weight_;
}

// Adding 1 keeps the named weights positive before the cast to an unsigned type; regular gives
// 1000. Sizes are cut to hundredths, so 15.001 and 15.004 share a hash but are not equal.
size_t UIFont::hash() const { return size_t(pointSize_ * 100) ^ (size_t((weight_ + 1) * 1000) << 16); }

std::string UIFont::description() const {
    char buf[128];
    // Only two weight words are used here, with bold starting at Semibold.
    std::snprintf(buf, sizeof buf, "<UIFont: font-family: \"%s\"; font-weight: %s; font-size: %.2fpt>",
                  kGraphicsFontFamily, weight_ >= UIFontWeightSemibold ? "bold" : "normal", pointSize_);
    return buf;
}
