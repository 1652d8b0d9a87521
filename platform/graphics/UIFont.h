// Fonts: the system font at a size and weight, the text styles, and their
// metrics.
//
// Every font is one pinned family, "Noto Sans CJK SC" (Debian package
// fonts-noto-cjk), which covers Latin and Chinese text; it is measured with
// hinting off, unhinted metrics and grey antialiasing at 72 dots per inch, so
// one point is one unit and measurements are the same on every machine.
// Named fonts that are not installed fall back to the system font at the
// requested size. Immutable; safe to share across threads.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Object.h"

using UIFontWeight = CGFloat;
inline constexpr UIFontWeight UIFontWeightUltraLight = -0.8;
inline constexpr UIFontWeight UIFontWeightThin = -0.6;
inline constexpr UIFontWeight UIFontWeightLight = -0.4;
inline constexpr UIFontWeight UIFontWeightRegular = 0.0;
inline constexpr UIFontWeight UIFontWeightMedium = 0.23;
inline constexpr UIFontWeight UIFontWeightSemibold = 0.3;
inline constexpr UIFontWeight UIFontWeightBold = 0.4;
inline constexpr UIFontWeight UIFontWeightHeavy = 0.56;
inline constexpr UIFontWeight UIFontWeightBlack = 0.62;

inline constexpr const char* UIFontTextStyleLargeTitle = "UIFontTextStyleLargeTitle";
inline constexpr const char* UIFontTextStyleTitle1 = "UIFontTextStyleTitle1";
inline constexpr const char* UIFontTextStyleTitle2 = "UIFontTextStyleTitle2";
inline constexpr const char* UIFontTextStyleTitle3 = "UIFontTextStyleTitle3";
inline constexpr const char* UIFontTextStyleHeadline = "UIFontTextStyleHeadline";
inline constexpr const char* UIFontTextStyleSubheadline = "UIFontTextStyleSubheadline";
inline constexpr const char* UIFontTextStyleBody = "UIFontTextStyleBody";
inline constexpr const char* UIFontTextStyleCallout = "UIFontTextStyleCallout";
inline constexpr const char* UIFontTextStyleFootnote = "UIFontTextStyleFootnote";
inline constexpr const char* UIFontTextStyleCaption1 = "UIFontTextStyleCaption1";
inline constexpr const char* UIFontTextStyleCaption2 = "UIFontTextStyleCaption2";

// The family every font uses.
inline constexpr const char* kGraphicsFontFamily = "Noto Sans CJK SC";

class UIFont : public NSObject {
    RT_CLASS_DECLARED(UIFont, NSObject)
public:
    UIFont() : UIFont(17, UIFontWeightRegular) {}
    UIFont(CGFloat pointSize, UIFontWeight weight);

    static std::shared_ptr<UIFont> systemFontOfSize(CGFloat size);
    static std::shared_ptr<UIFont> boldSystemFontOfSize(CGFloat size);
    static std::shared_ptr<UIFont> systemFontOfSizeWeight(CGFloat size, UIFontWeight weight);
    // Sizes of the default content size: Subheadline 15, Body 17, Headline 17
    // semibold, Callout 16, Footnote 13, Caption1 12, Caption2 11, Title3 20,
    // Title2 22, Title1 28, LargeTitle 34; unknown styles give Body.
    static std::shared_ptr<UIFont> preferredFontForTextStyle(const std::string& style);
    // Names ending in "-Bold"/"-Semibold"/"-Medium"/"-Light" pick that weight
    // of the pinned family; a size of 0 or less gives 12.
    static std::shared_ptr<UIFont> fontWithNameSize(const std::string& name, CGFloat size);
    std::shared_ptr<UIFont> fontWithSize(CGFloat size) const;

    CGFloat pointSize() const { return pointSize_; }
    UIFontWeight weight() const { return weight_; }
    std::string fontName() const;
    std::string familyName() const { return kGraphicsFontFamily; }
    CGFloat ascender() const { return ascender_; }
    CGFloat descender() const { return descender_; }  // negative
    CGFloat leading() const { return 0; }
    CGFloat lineHeight() const { return ascender_ - descender_; }
    CGFloat capHeight() const { return capHeight_; }
    CGFloat xHeight() const { return xHeight_; }
    RT_PROPERTY_COMPUTED(pointSize)
    RT_PROPERTY_COMPUTED(lineHeight)

    // The font description text the text engine understands (internal use).
    std::string descriptionForLayout() const;

    bool isEqual(const NSObject* other) const override;
    size_t hash() const override;
    std::string description() const override;

private:
    CGFloat pointSize_;
    UIFontWeight weight_;
    CGFloat ascender_ = 0, descender_ = 0, capHeight_ = 0, xHeight_ = 0;
};
using UIFontRef = std::shared_ptr<UIFont>;
