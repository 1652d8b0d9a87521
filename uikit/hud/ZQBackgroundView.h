// ZQBackgroundView: the channel HUD's full-screen layer and its bezel: either
// a plain colour or a blur (a visual-effect view at index 0) under its colour.
// Blur style 9 from OS 13, else 1; colour none from OS 13, else white 0.8 at
// 0.6. Clips to its bounds; no intrinsic size (0, 0).
//
// sd_QHBackgroundView (the second copy) has no blur-style property: before
// OS 7 it starts solid black at 0.8 and asking for blur falls back to solid;
// else blur with white 0.95 at 0.6 (before OS 8) or white 0.8 at 0.6. Its
// blur is the light style from OS 8, before that a toolbar-like tinted view
// 100 points larger on every side.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UIVisualEffectView.h"
#include "uikit/hud/ZQRoundProgressView.h"

enum ZQBackgroundStyle : int64_t {
    ZQBackgroundStyleSolidColor = 0,
    ZQBackgroundStyleBlur = 1,
};

template <class F>
class ZQBackgroundViewT : public UIView {
    RT_CLASS_NAMED(ZQBackgroundViewT, UIView, std::string(F::kPrefix) + "BackgroundView")

public:
    ZQBackgroundStyle style() const { return style_; }
    void setStyle(ZQBackgroundStyle style);
    RT_PROPERTY_ACCESSORS(style, style, setStyle)
    // The second copy keeps the light style and ignores changes.
    UIBlurEffectStyle blurEffectStyle() const { return blurEffectStyle_; }
    void setBlurEffectStyle(UIBlurEffectStyle style);
    RT_PROPERTY_ACCESSORS(blurEffectStyle, blurEffectStyle, setBlurEffectStyle)
    const std::shared_ptr<UIColor>& color() const { return color_; }
    void setColor(std::shared_ptr<UIColor> color);
    RT_PROPERTY_ACCESSORS(color, color, setColor)
    // The blur view while in the blur style, else none.
    const std::shared_ptr<UIView>& effectView() const { return effectView_; }

    void initWithFrame(CGRect frame) override;
    CGSize intrinsicContentSize() const override { return CGSizeZero; }
    void updateForBackgroundStyle();
    void updateViewsForColor(const std::shared_ptr<UIColor>& color);

private:
    ZQBackgroundStyle style_ = ZQBackgroundStyleBlur;
    UIBlurEffectStyle blurEffectStyle_ = UIBlurEffectStyleLight;
    std::shared_ptr<UIColor> color_;
    std::shared_ptr<UIView> effectView_;
};

using ZQBackgroundView = ZQBackgroundViewT<ZQProgressHUDFlavour::Channel>;
using sd_QHBackgroundView = ZQBackgroundViewT<ZQProgressHUDFlavour::SecondCopy>;
