// ZQRoundProgressView: the channel HUD's progress as a pie (a thick arc inside
// a thin circle) or, with `annular`, as a thin ring over a faint track. 37 x
// 37 by default; transparent. Progress runs clockwise from the top and is not
// clamped. Redraws only when a drawn value changes; `annular` is a plain store
// (a view switched after drawing keeps its old drawing until something else
// asks for a redraw).
//
// sd_QHRoundProgressView (the second copy): before OS 7 the ring is 5.0 wide
// and the pie also fills its circle with the background tint.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UIView.h"
#include "uikit/hud/ZQProgressHUDFlavour.h"

template <class F>
class ZQRoundProgressViewT : public UIView {
    RT_CLASS_NAMED(ZQRoundProgressViewT, UIView, std::string(F::kPrefix) + "RoundProgressView")

public:
    float progress() const { return progress_; }
    void setProgress(float progress);
    RT_PROPERTY_ACCESSORS(progress, progress, setProgress)
    const std::shared_ptr<UIColor>& progressTintColor() const { return progressTintColor_; }
    void setProgressTintColor(std::shared_ptr<UIColor> color);
    RT_PROPERTY_ACCESSORS(progressTintColor, progressTintColor, setProgressTintColor)
    const std::shared_ptr<UIColor>& backgroundTintColor() const { return backgroundTintColor_; }
    void setBackgroundTintColor(std::shared_ptr<UIColor> color);
    RT_PROPERTY_ACCESSORS(backgroundTintColor, backgroundTintColor, setBackgroundTintColor)
    RT_PROPERTY(bool, annular, setAnnular)
    bool isAnnular() const { return annular(); }

    // 37 x 37.
    void init() { initWithFrame(CGRectMake(0, 0, 37, 37)); }
    void initWithFrame(CGRect frame) override;
    CGSize intrinsicContentSize() const override { return CGSizeMake(37, 37); }
    void drawRect(CGRect rect) override;

private:
    float progress_ = 0;
    std::shared_ptr<UIColor> progressTintColor_;
    std::shared_ptr<UIColor> backgroundTintColor_;
};

using ZQRoundProgressView = ZQRoundProgressViewT<ZQProgressHUDFlavour::Channel>;
using sd_QHRoundProgressView = ZQRoundProgressViewT<ZQProgressHUDFlavour::SecondCopy>;

// Whether two colour slots hold the same colour (the same object, or equal).
inline bool ZQHUDSameColor(const std::shared_ptr<UIColor>& a, const std::shared_ptr<UIColor>& b) {
    if (a == b) return true;
    return a && b && a->isEqual(b.get());
}
