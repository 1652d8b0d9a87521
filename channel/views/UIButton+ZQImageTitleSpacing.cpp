/*
 * Shifts a button's image and title by edge insets worked out from their current sizes, starting
 * from the usual layout with the image on the left and the title beside it. Nothing is remembered,
 * so a changed title or image needs another call.
 */
#include "channel/views/UIButton+ZQImageTitleSpacing.h"

#include <cstdlib>

#include "platform/device/UIDevice.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace UIButton_ZQImageTitleSpacing {

void layoutButtonWithEdgeInsetsStyleImageTitleSpace(UIButton& button, int64_t style, CGFloat space) {
    CGSize image = button.imageView()->frame().size;
    // Parsed as a number so that "10.0" ranks above 8.
    bool modern = std::strtod(UIDevice::currentDevice()->systemVersion().c_str(), nullptr) >= 8.0;
    CGSize label = modern ? button.titleLabel()->intrinsicContentSize() : button.titleLabel()->frame().size;
    const CGFloat iw = image.width, ih = image.height, lw = label.width, lh = label.height, s = space / 2;
    UIEdgeInsets title{}, img{};
    switch (style) {
        case ZQButtonEdgeInsetsStyleTop:
            // The negative side insets bring both parts to a common horizontal centre: the title
            // moves left by iw / 2, the image right by lw / 2.
            title = UIEdgeInsetsMake(0, -iw, -ih - s, 0);
            img = UIEdgeInsetsMake(-lh - s, 0, 0, -lw);
            break;
        case ZQButtonEdgeInsetsStyleLeft:
            title = UIEdgeInsetsMake(0, s, 0, -s);
            img = UIEdgeInsetsMake(0, -s, 0, s);
            break;
        case ZQButtonEdgeInsetsStyleBottom:
            title = UIEdgeInsetsMake(-ih - s, -iw, 0, 0);
            img = UIEdgeInsetsMake(0, 0, -lh - s, -lw);
            break;
        case ZQButtonEdgeInsetsStyleRight:
            // The title moves left past the image's width and the image right past the title's,
            // each by s more, so 2 * s = `space` lies between them.
            title = UIEdgeInsetsMake(0, -iw - s, 0, iw + s);
            img = UIEdgeInsetsMake(0, lw + s, 0, -lw - s);
            break;
        default: break;
    }
    button.setTitleEdgeInsets(title);
    button.setImageEdgeInsets(img);
}

}  // namespace UIButton_ZQImageTitleSpacing
