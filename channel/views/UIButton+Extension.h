// Button helpers of the channel screens: UIButton(FillColor) (a one-colour
// background image per state), UIButton(ZQImageTitleSpacing) (image and
// title placed by edge insets) and UIBarButtonItem(Extension) (a bar item
// around a custom button).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIControl.h"

class UIButton;
class UIBarButtonItem;

namespace UIButton_FillColor {
// A 1 × 1 point image filled with the colour.
std::shared_ptr<UIImage> imageWithColor(const std::shared_ptr<UIColor>& color);
// That image as the button's background for the state.
void setBackgroundColorForState(UIButton& button, const std::shared_ptr<UIColor>& color, UIControlState state);
}  // namespace UIButton_FillColor

// Where the image goes against the title.
enum ZQButtonEdgeInsetsStyle : int64_t {
    ZQButtonEdgeInsetsStyleTop = 0,     // image above the title
    ZQButtonEdgeInsetsStyleLeft = 1,    // image left of the title
    ZQButtonEdgeInsetsStyleBottom = 2,  // image below the title
    ZQButtonEdgeInsetsStyleRight = 3,   // image right of the title
};

namespace UIButton_ZQImageTitleSpacing {
// Sets the title and image edge insets for the style with `space` points
// between them; other styles set both to zero. The title's size is its
// label's intrinsic size (its frame's before 8.0), the image's its image
// view's frame size, so call it once the button is laid out.
void layoutButtonWithEdgeInsetsStyleImageTitleSpace(UIButton& button, int64_t style, CGFloat space);
}  // namespace UIButton_ZQImageTitleSpacing

namespace UIBarButtonItem_Extension {
// A bar item whose custom view is a custom button calling `action` on
// `target` for touch-up-inside, with the named images (the platform's named
// images) as backgrounds for the normal and highlighted states, sized `size`,
// or the normal background's size when the width is 0.
std::shared_ptr<UIBarButtonItem> itemWithTargetActionImageHighImageSize(const std::shared_ptr<NSObject>& target,
                                                                        const std::string& action,
                                                                        const std::string& image,
                                                                        const std::string& highImage, CGSize size);
}  // namespace UIBarButtonItem_Extension
