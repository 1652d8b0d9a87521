/*
 * Loads portrait measurements from the device profile and derives the bounds and insets from them
 * on each call. Turning the screen changes only the stored orientation, so the portrait values
 * survive any number of turns. The shared instance is built and loaded on first use.
 */
#include "platform/ui/UIScreen.h"
#include "platform/runtime/NeverDestroyed.h"

#include "platform/device/DeviceProfile.h"
#include "platform/graphics/UIGraphics.h"

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
    static const NeverDestroyed<std::shared_ptr<UIScreen>> screen([] {
        auto s = make<UIScreen>();
        s->reloadFromDeviceProfile();
        return s;
    }());
    return *screen;
}

std::vector<std::shared_ptr<UIScreen>> UIScreen::screens() { return {mainScreen()}; }

void UIScreen::reloadFromDeviceProfile() {
    auto profile = DeviceProfile::shared();
    portrait_ = {profile->screenWidth(), profile->screenHeight()};
    // A scale of zero or less becomes 1, so pixel sizes do not collapse to nothing.
    scale_ = profile->screenScale() > 0 ? profile->screenScale() : 1;
    const DeviceInsets i = profile->safeAreaInsets();
    insets_ = {i.top, i.left, i.bottom, i.right};
    orientation_ = UIInterfaceOrientationPortrait;
    GraphicsSetMainScreenScale(scale_);
}

CGRect UIScreen::bounds() const {
    if (UIInterfaceOrientationIsLandscape(orientation_)) return {{0, 0}, {portrait_.height, portrait_.width}};
    return {{0, 0}, portrait_};
}

// Ignores orientation: 390 x 844 at scale 3 is 1170 x 2532 either way.
CGRect UIScreen::nativeBounds() const { return {{0, 0}, {portrait_.width * scale_, portrait_.height * scale_}}; }

UIEdgeInsets UIScreen::safeAreaInsets() const {
    switch (orientation_) {
        case UIInterfaceOrientationLandscapeLeft:
        case UIInterfaceOrientationLandscapeRight: {
            // Insets of 47 top and 34 bottom give 47 on both sides and 21 below; 20 and 0 give
            // none.
            const CGFloat side = insets_.top > 20 ? insets_.top : 0;
            return {0, side, insets_.bottom > 0 ? 21.0 : 0.0, side};
        }
        case UIInterfaceOrientationPortraitUpsideDown:
            return {insets_.bottom, insets_.right, insets_.top, insets_.left};
        default: return insets_;
    }
}

void UIScreen::setInterfaceOrientation(UIInterfaceOrientation orientation) {
    // Unknown keeps the last orientation.
    if (orientation != UIInterfaceOrientationUnknown) orientation_ = orientation;
}

RT_REGISTER(UIScreen, RT_CLASS_OP("mainScreen", &UIScreen::mainScreen));
RT_CLASS_DEFINED(UIScreen)
