/*
 * Paints a HUD surface either as a flat colour or as a colour with an effect view behind the other
 * content. The setters drop unchanged values; a new style or blur style goes through
 * updateForBackgroundStyle, which rebuilds the effect view, while a new colour just repaints the
 * background. Initialisation writes the fields directly and then builds once.
 */
#include "uikit/hud/ZQBackgroundView.h"

template <class F>
void ZQBackgroundViewT<F>::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    const double os = ZQProgressHUDFlavour::osVersion();
    if constexpr (F::kSecondCopy) {
        blurEffectStyle_ = UIBlurEffectStyleLight;
        if (os < 7.0) {
            style_ = ZQBackgroundStyleSolidColor;
            color_ = UIColor::colorWithWhiteAlpha(0, 0.8);
        } else {
            style_ = ZQBackgroundStyleBlur;
            color_ = UIColor::colorWithWhiteAlpha(os < 8.0 ? 0.95 : 0.8, 0.6);
        }
    } else {
        style_ = ZQBackgroundStyleBlur;
        if (os >= 13.0) {
            blurEffectStyle_ = UIBlurEffectStyleSystemThickMaterial;
            color_ = nullptr;
        } else {
            blurEffectStyle_ = UIBlurEffectStyleLight;
            color_ = UIColor::colorWithWhiteAlpha(double(0.8f), double(0.6f));
        }
    }
    setClipsToBounds(true);
    updateForBackgroundStyle();
}

// The fallback to solid comes before the comparison, so asking for blur on an old system while
// already solid changes nothing and rebuilds nothing.
template <class F>
void ZQBackgroundViewT<F>::setStyle(ZQBackgroundStyle style) {
    if constexpr (F::kSecondCopy) {
        if (style == ZQBackgroundStyleBlur && ZQProgressHUDFlavour::osVersion() < 7.0)
            style = ZQBackgroundStyleSolidColor;
    }
    if (style == style_) return;
    style_ = style;
    updateForBackgroundStyle();
}

template <class F>
void ZQBackgroundViewT<F>::setBlurEffectStyle(UIBlurEffectStyle style) {
    if constexpr (F::kSecondCopy) return;
    if (style == blurEffectStyle_) return;
    blurEffectStyle_ = style;
    updateForBackgroundStyle();
}

template <class F>
void ZQBackgroundViewT<F>::setColor(std::shared_ptr<UIColor> color) {
    if (ZQHUDSameColor(color, color_)) return;
    color_ = std::move(color);
    updateViewsForColor(color_);
}

// Removes the previous effect view before making another, so repeated calls don't stack them.
// Index 0 keeps the new one behind the subviews already added, such as labels in a bezel.
template <class F>
void ZQBackgroundViewT<F>::updateForBackgroundStyle() {
    if (effectView_) effectView_->removeFromSuperview();
    effectView_.reset();
    if (style_ == ZQBackgroundStyleBlur) {
        std::shared_ptr<UIView> effect;
        // For bounds of 200 x 100 the inset gives a 400 x 300 view at (-100, -100).
        if (F::kSecondCopy && ZQProgressHUDFlavour::osVersion() < 8.0) {
            // Before blur views a tinted bar stood in, larger than the view.
            effect = makeView<UIView>(CGRectInset(bounds(), -100, -100));
            effect->setBackgroundColor(color_);
            insertSubviewAtIndex(effect, 0);
        } else {
            effect = UIVisualEffectView::viewWithEffect(UIBlurEffect::effectWithStyle(blurEffectStyle_));
            insertSubviewAtIndex(effect, 0);
            effect->setFrame(bounds());
        }
        effect->setAutoresizingMask(
            UIViewAutoresizing(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
        setBackgroundColor(color_);
        layer()->setAllowsGroupOpacity(false);
        effectView_ = effect;
    } else {
        setBackgroundColor(color_);
    }
}

template <class F>
void ZQBackgroundViewT<F>::updateViewsForColor(const std::shared_ptr<UIColor>& color) {
    setBackgroundColor(color);
}

// The member bodies are in this source file, so both variants are instantiated here for other
// sources to link against.
template class ZQBackgroundViewT<ZQProgressHUDFlavour::Channel>;
template class ZQBackgroundViewT<ZQProgressHUDFlavour::SecondCopy>;

RT_REGISTER(ZQBackgroundView);
RT_REGISTER(sd_QHBackgroundView);
