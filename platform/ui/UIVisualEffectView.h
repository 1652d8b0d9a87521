// Blur views: UIVisualEffectView shows what lies behind it blurred and
// tinted by its effect, a UIBlurEffect of one of the platform's styles
// (light, dark, the materials...), with its own subviews in `contentView`
// above the blur. Without an effect it shows nothing of its own.
//
// The blur is drawn when the view is rendered: the pixels already drawn
// under the view are box-blurred (three passes, about a Gaussian) and the
// style's tint is laid over them. Setting the effect inside an animation
// block fades the blur and tint in or out (the backdrop layer's blurRadius
// and effectTint animate). Pixels under the view that belong to an
// unfinished group (an ancestor with opacity below 1) are not yet in the
// picture and so are not blurred.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/CALayer.h"
#include "platform/ui/UIView.h"

enum UIBlurEffectStyle : int64_t {
    UIBlurEffectStyleExtraLight = 0,
    UIBlurEffectStyleLight = 1,
    UIBlurEffectStyleDark = 2,
    UIBlurEffectStyleRegular = 4,
    UIBlurEffectStyleProminent = 5,
    UIBlurEffectStyleSystemUltraThinMaterial = 6,
    UIBlurEffectStyleSystemThinMaterial = 7,
    UIBlurEffectStyleSystemMaterial = 8,
    UIBlurEffectStyleSystemThickMaterial = 9,
    UIBlurEffectStyleSystemChromeMaterial = 10,
    UIBlurEffectStyleSystemUltraThinMaterialLight = 11,
    UIBlurEffectStyleSystemThinMaterialLight = 12,
    UIBlurEffectStyleSystemMaterialLight = 13,
    UIBlurEffectStyleSystemThickMaterialLight = 14,
    UIBlurEffectStyleSystemChromeMaterialLight = 15,
    UIBlurEffectStyleSystemUltraThinMaterialDark = 16,
    UIBlurEffectStyleSystemThinMaterialDark = 17,
    UIBlurEffectStyleSystemMaterialDark = 18,
    UIBlurEffectStyleSystemThickMaterialDark = 19,
    UIBlurEffectStyleSystemChromeMaterialDark = 20,
};

class UIVisualEffect : public NSObject {
    RT_CLASS_DECLARED(UIVisualEffect, NSObject)
};

class UIBlurEffect : public UIVisualEffect {
    RT_CLASS_DECLARED(UIBlurEffect, UIVisualEffect)

    RT_PROPERTY_READONLY(UIBlurEffectStyle, style, setStyle)

public:
    // Unknown styles blur as the light style.
    static std::shared_ptr<UIBlurEffect> effectWithStyle(UIBlurEffectStyle style);
    // How far the style blurs, in points, and the colour laid over the blur.
    CGFloat blurRadius() const;
    CGColorRef tintColor() const;
};

// The layer of a visual-effect view: blurs what is under it by blurRadius
// points and lays effectTint over it.
class UIVisualEffectBackdropLayer : public CALayer {
    RT_CLASS_DECLARED(UIVisualEffectBackdropLayer, CALayer)

    RT_PROPERTY_DIDSET(CGFloat, blurRadius, setBlurRadius, blurRadiusDidChange)
    RT_PROPERTY_DIDSET(CGColorRef, effectTint, setEffectTint, effectTintDidChange)

public:
    void drawPresentedContent(const CGContextRef& context) const override;

private:
    void blurRadiusDidChange(const CGFloat& old) { animatableDidChange("blurRadius", old); }
    void effectTintDidChange(const CGColorRef& old) { animatableDidChange("effectTint", old); }
};

class UIVisualEffectView : public UIView {
    RT_CLASS_DECLARED(UIVisualEffectView, UIView)

    RT_PROPERTY_DIDSET(std::shared_ptr<UIVisualEffect>, effect, setEffect, effectDidChange)

public:
    // make<UIVisualEffectView>() then initWithEffect: the usual way.
    static std::shared_ptr<UIVisualEffectView> viewWithEffect(const std::shared_ptr<UIVisualEffect>& effect);
    void initWithEffect(const std::shared_ptr<UIVisualEffect>& effect);
    void initWithFrame(CGRect frame) override;

    // Where subviews go: fills the view and follows its size.
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }

    Class layerClass() const override;

private:
    void effectDidChange();
    std::shared_ptr<UIView> contentView_;
};
