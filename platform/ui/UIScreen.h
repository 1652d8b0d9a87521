// UIScreen: the phone's screen, made from the device profile: its size in
// points (portrait), scale and safe-area insets. Its bounds follow the
// interface orientation that the application sets (landscape exchanges
// width and height). Making or reloading the main screen sets the graphics
// layer's main-screen scale (GraphicsSetMainScreenScale).
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Object.h"
#include "platform/ui/UIInterfaceOrientation.h"

class UIScreen : public NSObject {
    RT_CLASS_DECLARED(UIScreen, NSObject)

public:
    // Read from the device profile on first use.
    static std::shared_ptr<UIScreen> mainScreen();
    static std::vector<std::shared_ptr<UIScreen>> screens();

    // Points, origin zero, turned with the interface orientation.
    CGRect bounds() const;
    RT_PROPERTY_COMPUTED(bounds)
    // Pixels, portrait.
    CGRect nativeBounds() const;
    CGFloat scale() const { return scale_; }
    RT_PROPERTY_COMPUTED(scale)
    CGFloat nativeScale() const { return scale_; }
    // The profile's insets (portrait) turned with the interface orientation:
    // in landscape the top inset moves to both sides and the bottom one shrinks
    // to the home indicator's 21 points, as on phones with a notch.
    UIEdgeInsets safeAreaInsets() const;

    UIInterfaceOrientation interfaceOrientation() const { return orientation_; }
    // For the application: turns the screen (bounds and insets follow).
    void setInterfaceOrientation(UIInterfaceOrientation orientation);
    // Reads the device profile again (a new device folder), back in portrait.
    void reloadFromDeviceProfile();

private:
    CGSize portrait_{390, 844};
    CGFloat scale_ = 3;
    UIEdgeInsets insets_{};
    UIInterfaceOrientation orientation_ = UIInterfaceOrientationPortrait;
};
