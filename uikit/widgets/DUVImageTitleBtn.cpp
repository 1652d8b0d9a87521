/*
 * Once its nib has loaded, shifts a button's image up and its title down, each by insets taken
 * from the other's size.
 */
#include "uikit/widgets/DUVImageTitleBtn.h"

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

void DUVImageTitleBtn::awakeFromNib() {
    UIButton::awakeFromNib();
    const CGSize image = imageView()->frame().size;
    const CGSize title = titleLabel()->intrinsicContentSize();
    // With a 20 x 20 image and a 40 x 16 title, the title gets left -20 and bottom -25, the image
    // top -21 and right -40.
    setTitleEdgeInsets(UIEdgeInsetsMake(0, -image.width, -(image.height + kSpacing), 0));
    setImageEdgeInsets(UIEdgeInsetsMake(-(title.height + kSpacing), 0, 0, -title.width));
}

RT_REGISTER(DUVImageTitleBtn);
RT_CLASS_DEFINED(DUVImageTitleBtn)
