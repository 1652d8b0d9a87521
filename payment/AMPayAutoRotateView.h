// AMPayAutoRotateView and AMPayAutoRotateImageView: views that follow the
// status-bar orientation. The view (the loading overlay's base) keeps itself
// centred on the SDK's key window whenever it is laid out and when the
// orientation changes (on systems before 8 it turned itself instead); the
// image view turns itself by the orientation's angle. doAutoRotateChanged is
// a hook for subclasses, called after each orientation change.
//
// Main thread only (views; the orientation notification is posted on main).
#pragma once

#include <memory>

#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView.h"

// The rotation of an interface orientation: upside down π, landscape right
// π/2, landscape left 3π/2, any other 0.
double AMPayRotationAngleForOrientation(int64_t orientation);

class AMPayAutoRotateView : public UIView {
    RT_CLASS_DECLARED(AMPayAutoRotateView, UIView)
public:
    ~AMPayAutoRotateView() override;
    void initWithFrame(CGRect frame) override;
    void layoutSubviews() override;

    bool isAutoRotateEnabled() const { return enableAutoRotate_; }
    void enableAutoRotate(bool enable) { enableAutoRotate_ = enable; }
    void doOrientationChanged();
    void doAutoRotateView();
    virtual void doAutoRotateChanged() {}
    // The superview's frame with the sides ordered for the orientation
    // (landscape 3 and 4: the longer side across).
    CGRect getMainViewRect(int64_t orientation) const;

private:
    bool enableAutoRotate_ = true;
};

class AMPayAutoRotateImageView : public UIImageView {
    RT_CLASS_DECLARED(AMPayAutoRotateImageView, UIImageView)
public:
    ~AMPayAutoRotateImageView() override;
    void initWithFrame(CGRect frame) override;
    void layoutSubviews() override;

    void doOrientationChanged();
    void doAutoRotateView();
    virtual void doAutoRotateChanged() {}
};
