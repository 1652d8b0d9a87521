// ZQProgressHUDRoundedButton: the channel HUD's pill-shaped, outlined button
// (border 1.0 in the title colour, corners half the height, a faint fill of
// the selected-state title colour while highlighted). It takes space only
// when it has a title and some target-action; the second copy's twin takes
// space whenever it has an action.
//
// Main thread only.
#pragma once

#include "platform/ui/UIButton.h"
#include "uikit/hud/ZQProgressHUDFlavour.h"

template <class F>
class ZQProgressHUDRoundedButtonT : public UIButton {
    RT_CLASS_NAMED(ZQProgressHUDRoundedButtonT, UIButton, std::string(F::kPrefix) + "ProgressHUDRoundedButton")

public:
    void initWithFrame(CGRect frame) override;
    void layoutSubviews() override;
    CGSize intrinsicContentSize() const override;
    void setTitleColorForState(std::shared_ptr<UIColor> color, UIControlState state) override;
    void setHighlighted(bool highlighted) override;
};

using ZQProgressHUDRoundedButton = ZQProgressHUDRoundedButtonT<ZQProgressHUDFlavour::Channel>;
using sd_QHProgressHUDRoundedButton = ZQProgressHUDRoundedButtonT<ZQProgressHUDFlavour::SecondCopy>;
