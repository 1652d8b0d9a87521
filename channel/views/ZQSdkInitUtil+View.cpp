/*
 * Loads a view from its class's nib, centres it on the main screen and adds it to the key window,
 * giving null when the view or the window is missing.
 */
#include "channel/views/ZQSdkInitUtil+View.h"

#include "channel/views/UIView+Extension.h"
#include "platform/foundation/Format.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace ZQSdkInitUtil_View {

std::shared_ptr<UIView> showAlterView(Class viewClass) {
    auto view = viewClass ? UIView_Extension::ViewFromXib(viewClass) : nullptr;
    if (!view) {
        NSLog("ZQSdkInitUtil: no update view to show");
        return nullptr;
    }
    CGRect screen = UIScreen::mainScreen()->bounds();
    // Only the position changes; a 280 by 200 view keeps the size its nib gave it.
    UIView_Extension::setCenterX(*view, screen.size.width * 0.5);
    UIView_Extension::setCenterY(*view, screen.size.height * 0.5);
    auto key = UIApplication::sharedApplication()->keyWindow();
    if (!key) {
        NSLog("ZQSdkInitUtil: no key window for the update view");
        return nullptr;
    }
    key->addSubview(view);
    return view;
}

}  // namespace ZQSdkInitUtil_View
