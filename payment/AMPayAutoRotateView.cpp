/*
 * Keeps views in step with the status-bar orientation, by moving or by turning them. Both classes
 * register for the orientation notification in initWithFrame and deregister in their destructors,
 * and both a layout and a notification lead to doAutoRotateView. Only the notification goes on to
 * the doAutoRotateChanged hook.
 */
#include "payment/AMPayAutoRotateView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "payment/MMPTools.h"
#include "platform/device/UIDevice.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

RT_REGISTER(AMPayAutoRotateView);
RT_CLASS_DEFINED(AMPayAutoRotateView)
RT_REGISTER(AMPayAutoRotateImageView);
RT_CLASS_DEFINED(AMPayAutoRotateImageView)

namespace {

// atoi stops at the first character that is not a digit, so "13.4.1" gives 13.
int systemMajorVersion() { return std::atoi(UIDevice::currentDevice()->systemVersion().c_str()); }

double currentAngle() {
    return AMPayRotationAngleForOrientation(UIApplication::sharedApplication()->statusBarOrientation());
}

// The view must already be owned by a shared_ptr, which is why this is called from initWithFrame
// and not from a constructor. The weak capture lets a late notification pass without effect.
template <class View>
void observeOrientation(const std::shared_ptr<View>& view) {
    std::weak_ptr<View> weak = view;
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        view,
        [weak](const NSNotification&) {
            if (auto v = weak.lock()) v->doOrientationChanged();
        },
        UIApplicationDidChangeStatusBarOrientationNotification);
}

}  // namespace

double AMPayRotationAngleForOrientation(int64_t orientation) {
    switch (orientation) {
        case 2: return std::numbers::pi;
        case 3: return std::numbers::pi / 2;
        case 4: return 3 * std::numbers::pi / 2;
        default: return 0;
    }
}

// --- AMPayAutoRotateView ----------------------------------------------------------------

AMPayAutoRotateView::~AMPayAutoRotateView() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void AMPayAutoRotateView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    enableAutoRotate_ = true;
    observeOrientation(std::static_pointer_cast<AMPayAutoRotateView>(shared_from_this()));
}

void AMPayAutoRotateView::layoutSubviews() {
    UIView::layoutSubviews();
    doAutoRotateView();
}

// Turning auto-rotation off silences the subclass hook as well as the movement.
void AMPayAutoRotateView::doOrientationChanged() {
    if (!enableAutoRotate_) return;
    doAutoRotateView();
    doAutoRotateChanged();
}

void AMPayAutoRotateView::doAutoRotateView() {
    if (!enableAutoRotate_) return;
    if (systemMajorVersion() >= 8) {
        // Without a key window the view stays where it is.
        if (auto key = MMPTools::keyWindow()) setCenter(key->center());
        return;
    }
    setTransform(CGAffineTransformMakeRotation(currentAngle()));
}

// A 320 by 568 superview gives 568 by 320 for orientation 3 and 320 by 568 for orientation 1. With
// no superview the sides start from zero.
CGRect AMPayAutoRotateView::getMainViewRect(int64_t orientation) const {
    auto parent = superview();
    CGRect r = parent ? parent->frame() : CGRectZero;
    const double shorter = std::min(r.size.width, r.size.height), longer = std::max(r.size.width, r.size.height);
    const bool landscape = orientation == 3 || orientation == 4;
    r.size.width = landscape ? longer : shorter;
    r.size.height = landscape ? shorter : longer;
    // Added after the sides are ordered, so it widens the result in either orientation.
    if (systemMajorVersion() < 7) r.size.width += 64;
    return r;
}

// --- AMPayAutoRotateImageView ----------------------------------------------------------

AMPayAutoRotateImageView::~AMPayAutoRotateImageView() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void AMPayAutoRotateImageView::initWithFrame(CGRect frame) {
    UIImageView::initWithFrame(frame);
    observeOrientation(std::static_pointer_cast<AMPayAutoRotateImageView>(shared_from_this()));
}

void AMPayAutoRotateImageView::layoutSubviews() {
    UIImageView::layoutSubviews();
    doAutoRotateView();
}

void AMPayAutoRotateImageView::doOrientationChanged() {
    doAutoRotateView();
    doAutoRotateChanged();
}

// Sets an absolute rotation rather than adding to the present one, so repeated layouts don't
// accumulate turns.
void AMPayAutoRotateImageView::doAutoRotateView() { setTransform(CGAffineTransformMakeRotation(currentAngle())); }
