/*
 * Shapes the button from state that UIButton keeps: the overrides let the base store or measure,
 * then adjust the border, corners, fill or size. The colour and highlight setters meet in
 * setHighlighted, so the tint is right whichever of the two changes last.
 */
#include "uikit/hud/ZQProgressHUDRoundedButton.h"

#include <cmath>

template <class F>
void ZQProgressHUDRoundedButtonT<F>::initWithFrame(CGRect frame) {
    UIButton::initWithFrame(frame);
    layer()->setBorderWidth(1.0);
}

template <class F>
void ZQProgressHUDRoundedButtonT<F>::layoutSubviews() {
    UIButton::layoutSubviews();
    // Rounded up, so a height of 25 gives a radius of 13 rather than 12.5.
    layer()->setCornerRadius(std::ceil(bounds().size.height / 2));
}

template <class F>
CGSize ZQProgressHUDRoundedButtonT<F>::intrinsicContentSize() const {
    // Without a registered event the size is zero even when there is a title.
    if (allControlEvents() == 0) return CGSizeZero;
    if constexpr (!F::kSecondCopy) {
        const Value title = titleForState(UIControlStateNormal);
        if (title.str().empty()) return CGSizeZero;
    }
    CGSize size = UIButton::intrinsicContentSize();
    size.width += 20.0;
    return size;
}

template <class F>
void ZQProgressHUDRoundedButtonT<F>::setTitleColorForState(std::shared_ptr<UIColor> color, UIControlState state) {
    UIButton::setTitleColorForState(color, state);
    // Recomputes the highlight fill from the (maybe new) selected colour.
    setHighlighted(isHighlighted());
    layer()->setBorderColor(color ? color->CGColor() : CGColorRef());
}

template <class F>
void ZQProgressHUDRoundedButtonT<F>::setHighlighted(bool highlighted) {
    UIButton::setHighlighted(highlighted);
    auto selected = titleColorForState(UIControlStateSelected);
    // Clear also covers a highlighted button that has no selected-state colour to tint with.
    setBackgroundColor(highlighted && selected ? selected->colorWithAlphaComponent(0.1) : UIColor::clearColor());
}

template class ZQProgressHUDRoundedButtonT<ZQProgressHUDFlavour::Channel>;
template class ZQProgressHUDRoundedButtonT<ZQProgressHUDFlavour::SecondCopy>;

RT_REGISTER(ZQProgressHUDRoundedButton);
RT_REGISTER(sd_QHProgressHUDRoundedButton);
