// UIProgressView: a thin bar that fills from the left as progress goes
// from 0 to 1. The track and the filled part take their tint colours (or
// images); the default style is 2 points high, the bar style 2.5.
//
// Progress is clamped to 0...1. setProgressAnimated sets the value at once
// (the model value; an animation system may show the way there).
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

enum UIProgressViewStyle : int64_t {
    UIProgressViewStyleDefault = 0,
    UIProgressViewStyleBar = 1,
};

class UIProgressView : public UIView {
    RT_CLASS_DECLARED(UIProgressView, UIView)
    RT_PROPERTY_DIDSET(UIProgressViewStyle, progressViewStyle, setProgressViewStyle, styleDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, progressTintColor, setProgressTintColor, lookDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, trackTintColor, setTrackTintColor, lookDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, progressImage, setProgressImage, lookDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, trackImage, setTrackImage, lookDidChange)

public:
    void initWithFrame(CGRect frame) override;
    void initWithProgressViewStyle(UIProgressViewStyle style);

    float progress() const { return progress_; }
    void setProgress(float progress) { setProgressAnimated(progress, false); }
    void setProgressAnimated(float progress, bool animated);
    RT_PROPERTY_ACCESSORS(progress, progress, setProgress)

    // The colours drawn (the tint colour and a light grey when unset).
    std::shared_ptr<UIColor> shownProgressColor() const;
    std::shared_ptr<UIColor> shownTrackColor() const;

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void drawRect(CGRect rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }

private:
    void styleDidChange();
    void lookDidChange() { setNeedsDisplay(); }
    CGFloat barHeight() const { return progressViewStyle() == UIProgressViewStyleBar ? 2.5 : 2; }

    float progress_ = 0;
};
using UIProgressViewRef = std::shared_ptr<UIProgressView>;
