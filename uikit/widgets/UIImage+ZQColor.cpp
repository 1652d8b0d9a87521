/*
 * Draws images off screen: each drawing function opens an image context, paints into it, takes the
 * image out and closes the context, so the context stack ends as it began. The name lookup draws
 * nothing and just turns a name into a resource name for UIImage.
 */
#include "uikit/widgets/UIImage+ZQColor.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "uikit/widgets/ZQSDKBundle.h"

namespace UIImage_ZQColor {

std::shared_ptr<UIImage> imageWithColor(const std::shared_ptr<UIColor>& color) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(1, 1), false, 1);
    auto context = UIGraphicsGetCurrentContext();
    CGContextSetFillColorWithColor(context, (color ? color : UIColor::clearColor())->CGColor());
    CGContextFillRect(context, CGRectMake(0, 0, 1, 1));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

std::shared_ptr<UIImage> sdkImageNamed(const std::string& name) {
    return UIImage::imageNamed(ZQSDKBundle::resourceName(name));
}

std::shared_ptr<UIImage> gradientColorImageFromColorsGradientTypeImgSize(
    const std::vector<std::shared_ptr<UIColor>>& colors, int64_t gradientType, CGSize size) {
    // Written as "not above 0" so that a NaN side is turned away with zero and negative ones,
    // before a context is opened.
    if (colors.empty() || !(size.width > 0) || !(size.height > 0)) return nullptr;
    UIGraphicsBeginImageContextWithOptions(size, true, 1);
    auto context = UIGraphicsGetCurrentContext();
    std::vector<CGColorRef> cgColors;
    // A null entry keeps its place as clear, so three colours with a null in the middle still have
    // stops at 0, 0.5 and 1.
    for (const auto& color : colors) cgColors.push_back((color ? color : UIColor::clearColor())->CGColor());
    // One colour has no second stop to run to: it fills the image.
    if (cgColors.size() == 1) cgColors.push_back(cgColors.front());
    auto gradient = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), cgColors, nullptr);
    // The origin is the top left corner: at 100 x 40, type 3 runs from (100, 0) to (0, 40).
    CGPoint start = CGPointMake(0, 0), end = CGPointMake(0, size.height);
    if (gradientType == 1) end = CGPointMake(size.width, 0);
    else if (gradientType == 2) end = CGPointMake(size.width, size.height);
    else if (gradientType == 3) start = CGPointMake(size.width, 0), end = CGPointMake(0, size.height);
    CGContextDrawLinearGradient(context, gradient, start, end,
                                kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace UIImage_ZQColor
