/*
 * Shows and removes one application-wide loading box, with a clear mask beneath it. The current
 * box and mask are stored as associated values on the shared application, where showLoading and
 * dismissLoading find them. Both do their work in blocks on the main queue, so calls made one
 * after another take effect in that order.
 */
#include "payment/AMPayLoadView.h"

#include "payment/MMPTools.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

RT_REGISTER(AMPayLoadView);
RT_CLASS_DEFINED(AMPayLoadView)

namespace {

// Only the addresses of these two serve as keys, so their equal values don't matter; they must
// remain separate objects.
const char kLoadingViewKey = 0;
const char kMaskViewKey = 0;

std::shared_ptr<UIApplication> app() { return UIApplication::sharedApplication(); }

}  // namespace

std::shared_ptr<AMPayLoadView> AMPayLoadView::currentLoadingView() {
    return app()->associatedValue(&kLoadingViewKey).as<AMPayLoadView>();
}

std::shared_ptr<UIView> AMPayLoadView::currentMaskView() { return app()->associatedValue(&kMaskViewKey).as<UIView>(); }

void AMPayLoadView::initWithFrame(CGRect frame) {
    AMPayAutoRotateView::initWithFrame(frame);
    setup();
}

void AMPayLoadView::setup() {
    setBounds(CGRectMake(0, 0, 93, 34));
    setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.8));
    setClipsToBounds(true);
    layer()->setCornerRadius(4);
}

// The base class recentres the box on every layout, while the contents are created on the first
// one only.
void AMPayLoadView::layoutSubviews() {
    AMPayAutoRotateView::layoutSubviews();
    // Built once: a later layout must not stack a second indicator and label.
    if (indicator_) return;
    indicator_ = make<UIActivityIndicatorView>();
    indicator_->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhite);
    // Half of the box's height of 34, which centres the spinner vertically.
    indicator_->setCenter(CGPointMake(20, 17));
    indicator_->startAnimating();
    addSubview(indicator_);

    label_ = makeView<UILabel>(CGRectMake(35, 5, 55, 25));
    label_->setBackgroundColor(UIColor::clearColor());
    label_->setTextColor(UIColor::whiteColor());
    label_->setTextAlignment(NSTextAlignmentLeft);
    label_->setFont(UIFont::systemFontOfSize(16));
    // Any non-empty string selects the English text, whatever it says.
    const Value type = NSUserDefaults::standardUserDefaults()->stringForKey("amb_paymenttype");
    label_->setText(Value(type.isString() && !type.str().empty() ? "loading" : "加载中"));
    addSubview(label_);
}

void AMPayLoadView::showLoading() {
    dispatch_async(dispatch_get_main_queue(), [] {
        auto loading = currentLoadingView();
        auto mask = currentMaskView();
        // A box already on screen makes a repeated call do nothing; calls are not counted, so one
        // dismissal ends them all.
        if (loading && loading->superview()) return;
        auto key = MMPTools::keyWindow();
        if (!mask) {
            // Covers the key window and, though clear, takes the touches meant for what lies
            // below. It is added before the box, which therefore sits on top.
            mask = makeView<UIView>(key ? key->bounds() : CGRectZero);
            if (key) key->addSubview(mask);
            mask->setBackgroundColor(UIColor::clearColor());
            app()->setAssociatedValue(&kMaskViewKey, Value(mask));
        }
        if (!loading) {
            loading = makeView<AMPayLoadView>();
            if (key) {
                key->addSubview(loading);
                loading->setCenter(key->center());
            }
            app()->setAssociatedValue(&kLoadingViewKey, Value(loading));
        }
    });
}

void AMPayLoadView::dismissLoading() {
    dispatch_async(dispatch_get_main_queue(), [] {
        if (auto loading = currentLoadingView(); loading && loading->superview()) loading->removeFromSuperview();
        if (auto mask = currentMaskView(); mask && mask->superview()) mask->removeFromSuperview();
        // Both entries are cleared even if the views were never on a window, so the next
        // showLoading builds a new pair.
        app()->setAssociatedValue(&kLoadingViewKey, Value());
        app()->setAssociatedValue(&kMaskViewKey, Value());
    });
}
