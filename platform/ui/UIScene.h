// UIScene: one instance of the application's user interface. This system has
// one scene (a UIWindowScene, see UIWindowScene.h), connected for the whole
// run; its activation state follows the application's (active: foreground
// active, inactive: foreground inactive, background).
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UIResponder.h"

enum UISceneActivationState : int64_t {
    UISceneActivationStateUnattached = -1,
    UISceneActivationStateForegroundActive = 0,
    UISceneActivationStateForegroundInactive = 1,
    UISceneActivationStateBackground = 2,
};

class UIScene : public UIResponder {
    RT_CLASS_DECLARED(UIScene, UIResponder)
    RT_PROPERTY_READONLY(UISceneActivationState, activationState, setActivationState)
    RT_PROPERTY_COPY(title, setTitle, rt::objectTypeCode("NSString"))

public:
    // The scene's delegate (held weakly); none in an application that keeps
    // its window in the application delegate.
    std::shared_ptr<NSObject> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NSObject> delegate) { delegate_ = std::move(delegate); }

private:
    friend class UIApplication;
    std::weak_ptr<NSObject> delegate_;
};
