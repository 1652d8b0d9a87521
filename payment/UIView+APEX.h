// The payment SDK's view-side helpers:
//  - UIViewController_APEX: the window SDK screens go on (the payment
//    interface's targetWindow, else MMPTools::keyWindow) and the controller
//    on top of it (a tab-bar root's selected tab, then the presented chain);
//  - UIView_APEX: a loading overlay pair on that window (kept on the window
//    for the next use; the gateway's requests use AMPayLoadView's own pair);
//  - UIImage_APEX: images of the SDK's resource bundle.
//
// Main thread, except UIView_APEX's pair (any thread: the work is queued on
// the main queue in call order) and UIImage_APEX (any thread).
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace UIViewController_APEX {

std::shared_ptr<UIWindow> apCurrentWindow();
std::shared_ptr<UIViewController> apCurrentTopViewController();

}  // namespace UIViewController_APEX

namespace UIView_APEX {

void showLoading();
void dismissLoading();

}  // namespace UIView_APEX

namespace UIImage_APEX {

// The image named "AmbrepaySDK.bundle/<name>" of the main bundle.
std::shared_ptr<UIImage> apex_imageFromBundleWithName(const std::string& name);

}  // namespace UIImage_APEX
