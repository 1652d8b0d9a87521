// ZQBaseNav: the navigation controller that roots the pay window: a white
// bar, black bar-button titles (set on the bar-button appearance, for the
// whole process), and orientation answered by the controller on top of its
// stack. As a gesture-recogniser delegate it refuses to begin a recogniser
// while only one controller is on the stack or while a transition runs;
// nothing makes it the delegate of the platform's back swipe, which keeps
// its own rules.
//
// Main thread only.
#pragma once

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"

class ZQBaseNav : public UINavigationController, public UIGestureRecognizerDelegate {
    RT_CLASS_DECLARED(ZQBaseNav, UINavigationController)

public:
    void viewDidLoad() override;
    void initView();

    // The last controller's answers (the platform's defaults with none).
    bool shouldAutorotate() const override;
    uint64_t supportedInterfaceOrientations() const override;
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const override;

    bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;
};
