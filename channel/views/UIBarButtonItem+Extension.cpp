/*
 * Builds a custom button with a background image per state, gives it a size and wraps it in a bar
 * item.
 */
#include "channel/views/UIBarButtonItem+Extension.h"

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIButton.h"

namespace UIBarButtonItem_Extension {

std::shared_ptr<UIBarButtonItem> itemWithTargetActionImageHighImageSize(const std::shared_ptr<NSObject>& target,
                                                                        const std::string& action,
                                                                        const std::string& image,
                                                                        const std::string& highImage, CGSize size) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->addTargetActionForControlEvents(target, action, UIControlEventTouchUpInside);
    button->setBackgroundImageForState(UIImage::imageNamed(image), UIControlStateNormal);
    button->setBackgroundImageForState(UIImage::imageNamed(highImage), UIControlStateHighlighted);
    CGSize chosen = size;
    // Only the width decides: {0, 30} takes both dimensions from the image and drops the 30, while
    // {30, 0} is used as it stands.
    if (size.width == 0) {
        // Read after the backgrounds are set, as the size comes from them. A new button is in the
        // normal state, so this is the `image` picture; without one the button becomes 0 × 0.
        auto current = button->currentBackgroundImage();
        chosen = current ? current->size() : CGSize{0, 0};
    }
    CGRect frame = button->frame();
    frame.size = chosen;
    button->setFrame(frame);
    auto item = make<UIBarButtonItem>();
    item->initWithCustomView(button);
    return item;
}

}  // namespace UIBarButtonItem_Extension
