// AMPayLoadView: the small "loading" card the gateway client shows while a
// request runs (93 × 34 points, dark, a spinning indicator and a label), over
// a clear mask on the SDK's key window that takes the touches meant for what
// lies under it. The card and the mask are kept on the application object;
// a second showLoading while shown adds nothing.
//
// showLoading and dismissLoading may be called on any thread: they queue
// their work on the main queue, in call order. The view itself is main-thread only.
#pragma once

#include <memory>

#include "payment/AMPayAutoRotateView.h"

class UIActivityIndicatorView;
class UILabel;

class AMPayLoadView : public AMPayAutoRotateView {
    RT_CLASS_DECLARED(AMPayLoadView, AMPayAutoRotateView)
public:
    static void showLoading();
    static void dismissLoading();

    void initWithFrame(CGRect frame) override;
    void layoutSubviews() override;

    // The overlay now on the application (either may be null).
    static std::shared_ptr<AMPayLoadView> currentLoadingView();
    static std::shared_ptr<UIView> currentMaskView();

    std::shared_ptr<UILabel> label() const { return label_; }
    std::shared_ptr<UIActivityIndicatorView> indicator() const { return indicator_; }

private:
    void setup();

    std::shared_ptr<UIActivityIndicatorView> indicator_;
    std::shared_ptr<UILabel> label_;
};
