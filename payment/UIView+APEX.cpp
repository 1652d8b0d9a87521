/*
 * Finds the window and top controller for the payment SDK's screens, and puts a loading view with
 * a mask on that window. Showing and dismissing look the window up only when their block runs on
 * the main queue. The pair lives in the window's associated values, the one state the two calls
 * share, so a later show on the same window reuses it.
 */
#include "payment/UIView+APEX.h"

#include "payment/AMPayLoadView.h"
#include "payment/AmbrepaySDK.h"
#include "payment/MMPTools.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/UITabBarController.h"

namespace UIViewController_APEX {

std::shared_ptr<UIWindow> apCurrentWindow() {
    if (auto target = AmbrepaySDK::defaultService()->targetWindow()) return target;
    return MMPTools::keyWindow();
}

std::shared_ptr<UIViewController> apCurrentTopViewController() {
    auto window = apCurrentWindow();
    auto top = window ? window->rootViewController() : nullptr;
    if (!top) return nullptr;
    // Only a tab bar at the root is unwrapped; one presented further up is returned as it is. With
    // no selected tab, top becomes null, the loop is skipped and the caller gets null.
    if (auto tabs = std::dynamic_pointer_cast<UITabBarController>(top)) top = tabs->selectedViewController();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

}  // namespace UIViewController_APEX

namespace UIView_APEX {

namespace {
// The keys work by address, not by value: both are 0, but as separate objects they name separate
// entries.
const char kLoadingKey = 0;
const char kMaskKey = 0;
}  // namespace

void showLoading() {
    dispatch_async(dispatch_get_main_queue(), [] {
        auto window = UIViewController_APEX::apCurrentWindow();
        if (!window) return;
        auto loading = window->associatedValue(&kLoadingKey).as<AMPayLoadView>();
        // Shows are not counted: a second one while the view is up changes nothing, and a single
        // dismissal takes it down.
        if (loading && loading->superview()) return;
        auto mask = window->associatedValue(&kMaskKey).as<UIView>();
        if (!loading) {
            loading = makeView<AMPayLoadView>();
            loading->setCenter(window->center());
            window->setAssociatedValue(&kLoadingKey, Value(loading));
        }
        if (!mask) {
            mask = makeView<UIView>(window->bounds());
            mask->setBackgroundColor(UIColor::clearColor());
            window->setAssociatedValue(&kMaskKey, Value(mask));
        }
        // The mask goes in first, so the loading view lies above it.
        window->addSubview(mask);
        window->addSubview(loading);
    });
}

void dismissLoading() {
    dispatch_async(dispatch_get_main_queue(), [] {
        auto window = UIViewController_APEX::apCurrentWindow();
        if (!window) return;
        // Only takes the views off the window; the associated values keep them alive for the next
        // show. The superview check makes a dismissal without a show do nothing.
        if (auto loading = window->associatedValue(&kLoadingKey).as<UIView>(); loading && loading->superview())
            loading->removeFromSuperview();
        if (auto mask = window->associatedValue(&kMaskKey).as<UIView>(); mask && mask->superview())
            mask->removeFromSuperview();
    });
}

}  // namespace UIView_APEX

namespace UIImage_APEX {

std::shared_ptr<UIImage> apex_imageFromBundleWithName(const std::string& name) {
    return UIImage::imageNamed("AmbrepaySDK.bundle/" + name);
}

}  // namespace UIImage_APEX
