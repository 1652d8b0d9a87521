// UIImage(ZQWebImage): image factories and effects that each return a new
// image and never change the receiver - an animated image from small GIF data,
// plain-colour and drawn images, drawing with a view content mode, resize,
// crop, inset with a border colour, rounded corners with a border, rotation,
// flips, tint, grey and blurs (box convolutions approximating a Gaussian, a
// saturation matrix, then an optional tint and mask, with vImage).
//
// Sizes are points unless said otherwise; bitmaps are pixels. Content modes
// are the view content modes' values 0 to 12 (0 scale to fill, 1 aspect fit,
// 2 aspect fill, 3 redraw, 4 centre, 5 top, 6 bottom, 7 left, 8 right, 9 top
// left, 10 top right, 11 bottom left, 12 bottom right); corners the
// UIRectCorner bits; tint modes the blend modes.
//
// Thread safety: no state of its own. The GIF factory, crop, rotation, flips
// and the blur without tint or mask work on bitmaps of their own and may run
// on any thread; the others draw through the calling thread's current image
// context (per thread too). Input that cannot be used gives nullptr; only the
// blur logs why.
#pragma once

#include <functional>
#include <memory>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGPath.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

namespace UIImage_ZQWebImage {

// The rectangle an image of `size` takes in `rect` for a content mode.
CGRect ZQCGRectFitWithContentMode(CGRect rect, CGSize size, long contentMode);

// --- factories ------------------------------------------------------------------------
// Every frame decoded now; frame lengths by repeating frames in 1/50 s units.
std::shared_ptr<UIImage> ZQ_imageWithSmallGIFDataScale(const Value& data, CGFloat scale);
std::shared_ptr<UIImage> ZQ_imageWithColor(const std::shared_ptr<UIColor>& color);
std::shared_ptr<UIImage> ZQ_imageWithColorSize(const std::shared_ptr<UIColor>& color, CGSize size);
std::shared_ptr<UIImage> ZQ_imageWithSizeDrawBlock(CGSize size, const std::function<void(const CGContextRef&)>& draw);

// --- tests and drawing ---------------------------------------------------------------
bool ZQ_hasAlphaChannel(const std::shared_ptr<UIImage>& image);
// Into the current context; with clipping only inside `rect`.
void ZQ_drawInRectWithContentModeClipsToBounds(const std::shared_ptr<UIImage>& image, CGRect rect, long contentMode,
                                               bool clips);

// --- new images ---------------------------------------------------------------------
std::shared_ptr<UIImage> ZQ_imageByResizeToSize(const std::shared_ptr<UIImage>& image, CGSize size);
std::shared_ptr<UIImage> ZQ_imageByResizeToSizeContentMode(const std::shared_ptr<UIImage>& image, CGSize size,
                                                           long contentMode);
std::shared_ptr<UIImage> ZQ_imageByCropToRect(const std::shared_ptr<UIImage>& image, CGRect rect);
// Negative insets add a margin of the colour; positive ones cut edges away.
std::shared_ptr<UIImage> ZQ_imageByInsetEdgeWithColor(const std::shared_ptr<UIImage>& image, UIEdgeInsets insets,
                                                      const std::shared_ptr<UIColor>& color);
std::shared_ptr<UIImage> ZQ_imageByRoundCornerRadius(const std::shared_ptr<UIImage>& image, CGFloat radius);
std::shared_ptr<UIImage> ZQ_imageByRoundCornerRadiusBorderWidthBorderColor(const std::shared_ptr<UIImage>& image,
                                                                           CGFloat radius, CGFloat borderWidth,
                                                                           const std::shared_ptr<UIColor>& borderColor);
std::shared_ptr<UIImage> ZQ_imageByRoundCornerRadiusCornersBorderWidthBorderColorBorderLineJoin(
    const std::shared_ptr<UIImage>& image, CGFloat radius, unsigned corners, CGFloat borderWidth,
    const std::shared_ptr<UIColor>& borderColor, CGLineJoin borderLineJoin);
// Radians; with fitSize the new bitmap holds the whole turned picture.
std::shared_ptr<UIImage> ZQ_imageByRotateFitSize(const std::shared_ptr<UIImage>& image, CGFloat radians, bool fitSize);
std::shared_ptr<UIImage> ZQ_imageByRotateLeft90(const std::shared_ptr<UIImage>& image);
std::shared_ptr<UIImage> ZQ_imageByRotateRight90(const std::shared_ptr<UIImage>& image);
std::shared_ptr<UIImage> ZQ_imageByRotate180(const std::shared_ptr<UIImage>& image);
std::shared_ptr<UIImage> ZQ_imageByFlipVertical(const std::shared_ptr<UIImage>& image);
std::shared_ptr<UIImage> ZQ_imageByFlipHorizontal(const std::shared_ptr<UIImage>& image);
std::shared_ptr<UIImage> ZQ_imageByTintColor(const std::shared_ptr<UIImage>& image,
                                             const std::shared_ptr<UIColor>& color);
std::shared_ptr<UIImage> ZQ_imageByGrayscale(const std::shared_ptr<UIImage>& image);
std::shared_ptr<UIImage> ZQ_imageByBlurSoft(const std::shared_ptr<UIImage>& image);
std::shared_ptr<UIImage> ZQ_imageByBlurLight(const std::shared_ptr<UIImage>& image);
std::shared_ptr<UIImage> ZQ_imageByBlurExtraLight(const std::shared_ptr<UIImage>& image);
std::shared_ptr<UIImage> ZQ_imageByBlurDark(const std::shared_ptr<UIImage>& image);
std::shared_ptr<UIImage> ZQ_imageByBlurWithTint(const std::shared_ptr<UIImage>& image,
                                                const std::shared_ptr<UIColor>& tintColor);
// Radius in points; a saturation of 1 and no tint or mask leave the colours.
std::shared_ptr<UIImage> ZQ_imageByBlurRadiusTintColorTintModeSaturationMaskImage(
    const std::shared_ptr<UIImage>& image, CGFloat blurRadius, const std::shared_ptr<UIColor>& tintColor,
    CGBlendMode tintBlendMode, CGFloat saturation, const std::shared_ptr<UIImage>& maskImage);

// The box size and number of passes the blur uses for a radius in pixels.
struct ZQBlurBox {
    uint32_t size;
    int passes;
};
ZQBlurBox ZQBlurBoxForRadius(double radiusInPixels);

}  // namespace UIImage_ZQWebImage
