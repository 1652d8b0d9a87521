/*
 * Sets up buttons in three independent ways: a plain colour as background, image and title moved
 * against each other, and a button wrapped for a navigation or tool bar. Each works only on what
 * it is passed and keeps no state between calls. The spacing is worked out once from the sizes of
 * the moment, so it has to be applied again after the title, font or image changes.
 */
#include "channel/views/UIButton+Extension.h"

#include <cstdlib>

#include "platform/device/UIDevice.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace UIButton_FillColor {

std::shared_ptr<UIImage> imageWithColor(const std::shared_ptr<UIColor>& color) {
    CGRect rect = CGRectMake(0, 0, 1, 1);
    UIGraphicsBeginImageContext(rect.size);
    // Without a colour the context's current fill colour stays in use, and an image is still
    // produced.
    if (color) color->setFill();
    UIRectFill(rect);
    // Taken while the context is still open; the end call below closes it and must match the begin
    // above, or later drawing would land in the wrong context.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// One point is enough because a button stretches its background image over its bounds.
void setBackgroundColorForState(UIButton& button, const std::shared_ptr<UIColor>& color, UIControlState state) {
    button.setBackgroundImageForState(imageWithColor(color), state);
}

}  // namespace UIButton_FillColor

namespace UIButton_ZQImageTitleSpacing {

void layoutButtonWithEdgeInsetsStyleImageTitleSpace(UIButton& button, int64_t style, CGFloat space) {
    CGSize image = button.imageView()->frame().size;
    // Compared as a number, so "10.3.1" reads as 10.3 and counts as later than 8, which a
    // comparison of texts would get wrong. An empty text reads as 0 and takes the frame size.
    bool modern = std::strtod(UIDevice::currentDevice()->systemVersion().c_str(), nullptr) >= 8.0;
    CGSize label = modern ? button.titleLabel()->intrinsicContentSize() : button.titleLabel()->frame().size;
    const CGFloat iw = image.width, ih = image.height, lw = label.width, lh = label.height, s = space / 2;
    // Both start at zero, so an unknown style clears the insets an earlier call has set.
    UIEdgeInsets title{}, img{};
    switch (style) {
        case ZQButtonEdgeInsetsStyleTop:
            // With centred content, an inset on one side moves a part by half its amount. For an
            // image 20 wide and a title 40 wide, the centres start at 10 and 40; the title goes
            // left by 10 and the image right by 20, so both end at 30.
            title = UIEdgeInsetsMake(0, -iw, -ih - s, 0);
            img = UIEdgeInsetsMake(-lh - s, 0, 0, -lw);
            break;
        case ZQButtonEdgeInsetsStyleLeft:
            // Equal and opposite insets shift a part without changing its size: the title goes
            // right by s, the image left by s, which opens the gap by the whole `space`.
            title = UIEdgeInsetsMake(0, s, 0, -s);
            img = UIEdgeInsetsMake(0, -s, 0, s);
            break;
        case ZQButtonEdgeInsetsStyleBottom:
            title = UIEdgeInsetsMake(-ih - s, -iw, 0, 0);
            img = UIEdgeInsetsMake(0, 0, -lh - s, -lw);
            break;
        case ZQButtonEdgeInsetsStyleRight:
            // The parts change places. With an image 20 wide, a title 40 wide and space 10, the
            // title moves from 20..60 to -5..35 and the image from 0..20 to 45..65, leaving 10
            // between them.
            title = UIEdgeInsetsMake(0, -iw - s, 0, iw + s);
            img = UIEdgeInsetsMake(0, lw + s, 0, -lw - s);
            break;
        default: break;
    }
    button.setTitleEdgeInsets(title);
    button.setImageEdgeInsets(img);
}

}  // namespace UIButton_ZQImageTitleSpacing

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
    // A width of 0 hands both dimensions to the normal background, whatever height was passed;
    // with no such image the button ends up 0 × 0.
    if (size.width == 0) {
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
