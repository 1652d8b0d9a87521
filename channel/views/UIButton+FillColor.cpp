/*
 * Turns a colour into a tiny image, since a button takes a background per state as an image and
 * not as a colour.
 */
#include "channel/views/UIButton+FillColor.h"

#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIButton.h"

namespace UIButton_FillColor {

std::shared_ptr<UIImage> imageWithColor(const std::shared_ptr<UIColor>& color) {
    CGRect rect = CGRectMake(0, 0, 1, 1);
    UIGraphicsBeginImageContext(rect.size);
    if (color) color->setFill();
    UIRectFill(rect);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    // Balances the begin call; the image has to be fetched before this.
    UIGraphicsEndImageContext();
    return image;
}

void setBackgroundColorForState(UIButton& button, const std::shared_ptr<UIColor>& color, UIControlState state) {
    button.setBackgroundImageForState(imageWithColor(color), state);
}

}  // namespace UIButton_FillColor
