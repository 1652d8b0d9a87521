// Colours as the UI layer and the drawing code use them: RGBA or grey with
// alpha, each component 0..1, with the usual named colours.
//
// Immutable once made; safe to share across threads. Hex-text parsing is
// not here: each caller has its own rule and builds it on colorWithRed...
// Keyed archiving keeps the space and the components exactly ("UIWhite" or
// "UIRed"/"UIGreen"/"UIBlue", and "UIAlpha").
#pragma once

#include <memory>

#include "platform/foundation/NSCoder.h"
#include "platform/graphics/CGColor.h"
#include "platform/runtime/Object.h"

class UIColor : public NSObject, public NSCoding {
    RT_CLASS_DECLARED(UIColor, NSObject)
public:
    UIColor() : UIColor(CGColorCreateGenericGray(0, 0)) {}
    explicit UIColor(CGColorRef color) : color_(color ? std::move(color) : CGColorCreateGenericGray(0, 0)) {}

    static std::shared_ptr<UIColor> colorWithRedGreenBlueAlpha(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
    static std::shared_ptr<UIColor> colorWithWhiteAlpha(CGFloat white, CGFloat a);
    static std::shared_ptr<UIColor> colorWithCGColor(const CGColorRef& color);
    static std::shared_ptr<UIColor> colorWithHueSaturationBrightnessAlpha(CGFloat h, CGFloat s, CGFloat b, CGFloat a);
    static std::shared_ptr<UIColor> blackColor();      // white 0
    static std::shared_ptr<UIColor> darkGrayColor();   // white 1/3
    static std::shared_ptr<UIColor> lightGrayColor();  // white 2/3
    static std::shared_ptr<UIColor> whiteColor();      // white 1
    static std::shared_ptr<UIColor> grayColor();       // white 0.5
    static std::shared_ptr<UIColor> redColor();
    static std::shared_ptr<UIColor> greenColor();
    static std::shared_ptr<UIColor> blueColor();
    static std::shared_ptr<UIColor> cyanColor();
    static std::shared_ptr<UIColor> yellowColor();
    static std::shared_ptr<UIColor> magentaColor();
    static std::shared_ptr<UIColor> orangeColor();  // 1, 0.5, 0
    static std::shared_ptr<UIColor> purpleColor();  // 0.5, 0, 0.5
    static std::shared_ptr<UIColor> brownColor();   // 0.6, 0.4, 0.2
    static std::shared_ptr<UIColor> clearColor();   // white 0, alpha 0

    const CGColorRef& CGColor() const { return color_; }
    std::shared_ptr<UIColor> colorWithAlphaComponent(CGFloat alpha) const;
    // False only for colours outside the RGB and grey spaces (none here).
    bool getRedGreenBlueAlpha(CGFloat* r, CGFloat* g, CGFloat* b, CGFloat* a) const;
    // False for RGB colours, as on the original platform.
    bool getWhiteAlpha(CGFloat* white, CGFloat* a) const;
    CGFloat alpha() const { return color_->alpha(); }
    // Sets the current context's fill and stroke colour (or one of them).
    void set() const;
    void setFill() const;
    void setStroke() const;

    void encodeWithCoder(NSCoder& coder) override;
    // Only while the colour is being made (before it is shared).
    bool initWithCoder(NSCoder& coder) override;

    bool isEqual(const NSObject* other) const override;
    size_t hash() const override;
    std::string description() const override;  // "UIExtendedSRGBColorSpace r g b a" / "UIExtendedGrayColorSpace w a"

private:
    CGColorRef color_;
};
using UIColorRef = std::shared_ptr<UIColor>;
