// UIActivityIndicatorView: the spinning wheel of twelve spokes that says
// "working". While animating the wheel turns once a second on the platform
// clock (a display link redraws it as the lit spoke moves); stopped, it
// hides itself when hidesWhenStopped (the default).
//
// Styles: 0 large white (37 points), 1 white and 2 grey (20 points), 100
// medium and 101 large (20 and 37 points, grey); `color` overrides the
// style's colour. The size is the style's (intrinsicContentSize and
// sizeThatFits); the wheel is drawn centred in the bounds.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UIView.h"

class CADisplayLink;

enum UIActivityIndicatorViewStyle : int64_t {
    UIActivityIndicatorViewStyleWhiteLarge = 0,
    UIActivityIndicatorViewStyleWhite = 1,
    UIActivityIndicatorViewStyleGray = 2,
    UIActivityIndicatorViewStyleMedium = 100,
    UIActivityIndicatorViewStyleLarge = 101,
};

class UIActivityIndicatorView : public UIView {
    RT_CLASS_DECLARED(UIActivityIndicatorView, UIView)
    RT_PROPERTY_DIDSET(UIActivityIndicatorViewStyle, activityIndicatorViewStyle, setActivityIndicatorViewStyle,
                       styleDidChange)
    // nil: the style's colour.
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, color, setColor, colorDidChange)
    RT_PROPERTY_DIDSET(bool, hidesWhenStopped, setHidesWhenStopped, hidesWhenStoppedDidChange)

public:
    UIActivityIndicatorView();
    ~UIActivityIndicatorView() override;
    void initWithFrame(CGRect frame) override;
    // Framed at the origin with the style's size.
    void initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle style);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    RT_PROPERTY_GETTER(animating, isAnimating)
    // The lit spoke (0..11) shown now.
    int64_t litSpoke() const { return spoke_; }
    // The colour the wheel is drawn in.
    std::shared_ptr<UIColor> wheelColor() const;

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void drawRect(CGRect rect) override;

private:
    void styleDidChange();
    void colorDidChange() { setNeedsDisplay(); }
    void hidesWhenStoppedDidChange();
    void tick();
    CGFloat side() const;

    bool animating_ = false;
    double start_ = 0;
    int64_t spoke_ = 0;
    std::shared_ptr<CADisplayLink> link_;
};
using UIActivityIndicatorViewRef = std::shared_ptr<UIActivityIndicatorView>;
