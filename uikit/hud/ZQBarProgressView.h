// ZQBarProgressView: the channel HUD's progress as a rounded, outlined bar
// filling from the left. 120 x 20 by default, 10 high by its intrinsic size
// (20 for the second copy before OS 7); transparent. Progress is not clamped.
// Drawing reads only the width and height of the rectangle it is given.
// Redraws only when a drawn colour or the progress changes; `lineColor` is a
// plain store.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UIView.h"
#include "uikit/hud/ZQRoundProgressView.h"

template <class F>
class ZQBarProgressViewT : public UIView {
    RT_CLASS_NAMED(ZQBarProgressViewT, UIView, std::string(F::kPrefix) + "BarProgressView")

public:
    float progress() const { return progress_; }
    void setProgress(float progress);
    RT_PROPERTY_ACCESSORS(progress, progress, setProgress)
    RT_PROPERTY(std::shared_ptr<UIColor>, lineColor, setLineColor)
    const std::shared_ptr<UIColor>& progressRemainingColor() const { return progressRemainingColor_; }
    void setProgressRemainingColor(std::shared_ptr<UIColor> color);
    RT_PROPERTY_ACCESSORS(progressRemainingColor, progressRemainingColor, setProgressRemainingColor)
    const std::shared_ptr<UIColor>& progressColor() const { return progressColor_; }
    void setProgressColor(std::shared_ptr<UIColor> color);
    RT_PROPERTY_ACCESSORS(progressColor, progressColor, setProgressColor)

    // 120 x 20.
    void init() { initWithFrame(CGRectMake(0, 0, 120, 20)); }
    void initWithFrame(CGRect frame) override;
    CGSize intrinsicContentSize() const override;
    void drawRect(CGRect rect) override;

private:
    float progress_ = 0;
    std::shared_ptr<UIColor> progressRemainingColor_;
    std::shared_ptr<UIColor> progressColor_;
};

using ZQBarProgressView = ZQBarProgressViewT<ZQProgressHUDFlavour::Channel>;
using sd_QHBarProgressView = ZQBarProgressViewT<ZQProgressHUDFlavour::SecondCopy>;
