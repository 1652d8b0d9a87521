/*
 * Builds new images by three routes. Most functions hand a drawing closure to drawnImage, which
 * opens an image context, runs the closure and returns the snapshot. The flips, the rotation and
 * the GIF decoder draw into bitmap contexts of their own, and cropping cuts the CGImage directly.
 * Blur, grey and the presets all end in one effect function that runs vImage steps over two
 * swapping buffers and then passes the result to mergeImageRef for tint and mask. No state is kept
 * between calls, but the drawnImage route uses the thread's UIKit context stack, so its begin,
 * draw, snapshot and end must stay in that order.
 */
#include "imagekit/codec/UIImage+ZQWebImage.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "imagekit/codec/ZQImageDecoder.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/vImage.h"

namespace UIImage_ZQWebImage {

namespace {

// Shared threshold: a GIF delay, tint alpha or blur radius at or below it counts as zero, and a
// saturation this close to 1 counts as unchanged.
constexpr double kEpsilon = 1.1920928955078125e-07;  // single-precision epsilon

// An image context of the size at the scale, handed to `draw`; its picture after.
std::shared_ptr<UIImage> drawnImage(CGSize size, bool opaque, CGFloat scale,
                                    const std::function<void(const CGContextRef&)>& draw) {
    // A scale of 0 makes UIKit use the main screen's scale, so a 1 x 1 point image has 2 x 2
    // pixels on a 2x screen. Callers that start from an image pass its own scale instead.
    UIGraphicsBeginImageContextWithOptions(size, opaque, scale);
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return nullptr;
    draw(c);
    // The snapshot has to come before the end call, which pops the context and makes the caller's
    // previous one current again.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// The context's user space flipped so that its origin is bottom-left.
void flip(const CGContextRef& c, CGFloat height) {
    // The order matters: the translation runs along the already inverted axis, so y ends up at
    // height - y. With a height of 100, y = 0 goes to 100 and y = 30 to 70. CGContextDrawImage
    // expects a bottom-left origin and would paint upside down in a UIKit context without this.
    CGContextScaleCTM(c, 1, -1);
    CGContextTranslateCTM(c, 0, -height);
}

// Mirrors the stored pixels, not the picture as displayed: the orientation flag is not applied
// here but handed on unchanged to the result. With both flags set, the two reflections add up to a
// half turn.
std::shared_ptr<UIImage> flipped(const std::shared_ptr<UIImage>& image, bool horizontal, bool vertical) {
    if (!image || !image->CGImage()) return nullptr;
    const CGImageRef& cg = image->CGImage();
    size_t w = cg->width(), h = cg->height();
    auto context = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, ZQImageDeviceRGB(), kCGImageAlphaPremultipliedFirst);
    if (!context || !CGBitmapContextGetData(context)) return nullptr;
    CGContextDrawImage(context, CGRectMake(0, 0, double(w), double(h)), cg);
    // vImage_Buffer takes the height before the width. The row length is read back from the
    // context because it has to match the memory's real layout. The buffer only borrows that
    // memory, so the context must outlive the reflections.
    vImage_Buffer buffer{CGBitmapContextGetData(context), h, w, CGBitmapContextGetBytesPerRow(context)};
    if (vertical) vImageVerticalReflect_ARGB8888(&buffer, &buffer, kvImageBackgroundColorFill);
    if (horizontal) vImageHorizontalReflect_ARGB8888(&buffer, &buffer, kvImageBackgroundColorFill);
    CGImageRef out = CGBitmapContextCreateImage(context);
    return UIImage::imageWithCGImage(out, image->scale(), image->imageOrientation());
}

// The blur's final step: the effect alone, or drawn with the tint and through the mask.
std::shared_ptr<UIImage> mergeImageRef(const std::shared_ptr<UIImage>& image, const CGImageRef& effect,
                                       const std::shared_ptr<UIColor>& tintColor, CGBlendMode tintBlendMode,
                                       const std::shared_ptr<UIImage>& maskImage, bool opaque) {
    // A fully transparent tint counts as no tint, which can save the whole drawing pass below.
    bool hasTint = tintColor && CGColorGetAlpha(tintColor->CGColor()) > kEpsilon;
    bool hasMask = maskImage != nullptr;
    if (!hasTint && !hasMask) return UIImage::imageWithCGImage(effect);
    CGSize size = image->size();
    CGRect rect = CGRectMake(0, 0, size.width, size.height);
    return drawnImage(size, opaque, image->scale(), [&](const CGContextRef& c) {
        flip(c, size.height);
        if (hasMask) {
            // The untouched picture goes down first, so that it still shows wherever the mask
            // keeps the effect out.
            CGContextDrawImage(c, rect, image->CGImage());
            CGContextSaveGState(c);
            // From here to the matching restore, both the effect and the tint are limited by the
            // mask.
            CGContextClipToMask(c, rect, maskImage->CGImage());
        }
        CGContextDrawImage(c, rect, effect);
        if (hasTint) {
            // The inner save and restore keep the blend mode and fill colour from outlasting the
            // tint. They nest inside the mask's pair, so the two restores must stay in this order.
            CGContextSaveGState(c);
            CGContextSetBlendMode(c, tintBlendMode);
            CGContextSetFillColorWithColor(c, tintColor->CGColor());
            CGContextFillRect(c, rect);
            CGContextRestoreGState(c);
        }
        if (hasMask) CGContextRestoreGState(c);
    });
}

// Common end of the named blurs: plain alpha blending for the tint and no mask, so a preset is
// just a radius in points, a tint and a saturation.
std::shared_ptr<UIImage> blurPreset(const std::shared_ptr<UIImage>& image, CGFloat radius,
                                    std::shared_ptr<UIColor> tint, CGFloat saturation) {
    return ZQ_imageByBlurRadiusTintColorTintModeSaturationMaskImage(image, radius, tint, kCGBlendModeNormal, saturation,
                                                                    nullptr);
}

}  // namespace

// Works on sizes without sign: a rect with negative width or height is normalised first and the
// image size loses its minus signs. Modes 1 and 2 scale the size, modes 4 to 12 keep it and only
// place it, so the result can reach outside the rect.
CGRect ZQCGRectFitWithContentMode(CGRect rect, CGSize size, long contentMode) {
    rect = CGRectStandardize(rect);
    size.width = size.width < 0 ? -size.width : size.width;
    size.height = size.height < 0 ? -size.height : size.height;
    CGPoint center = CGPointMake(CGRectGetMidX(rect), CGRectGetMidY(rect));
    switch (contentMode) {
        case 1:    // aspect fit
        case 2: {  // aspect fill
            // Tiny sizes would make the ratios below divide by zero or explode. They collapse to
            // an empty rect at the centre, which the drawing function then skips.
            if (rect.size.width < 0.01 || rect.size.height < 0.01 || size.width < 0.01 || size.height < 0.01) {
                rect.origin = center;
                rect.size = CGSizeZero;
                break;
            }
            CGFloat scale;
            // Compares aspect ratios to find the side that limits the scale. A 200 x 50 image in a
            // 100 x 100 rect at the origin is wider (4 against 1): fit scales by 100/200 to 100 x
            // 25 at (0, 37.5), fill by 100/50 to 400 x 100 at (-150, 0).
            bool imageNarrower = size.width / size.height < rect.size.width / rect.size.height;
            if (contentMode == 1) scale = imageNarrower ? rect.size.height / size.height : rect.size.width / size.width;
            else scale = imageNarrower ? rect.size.width / size.width : rect.size.height / size.height;
            size.width *= scale;
            size.height *= scale;
            rect.size = size;
            rect.origin = CGPointMake(center.x - size.width * 0.5, center.y - size.height * 0.5);
            break;
        }
        case 4:  // centre
            rect.size = size;
            rect.origin = CGPointMake(center.x - size.width * 0.5, center.y - size.height * 0.5);
            break;
        case 5:  // top
            rect.origin.x = center.x - size.width * 0.5;
            rect.size = size;
            break;
        case 6:  // bottom
            rect.origin.x = center.x - size.width * 0.5;
            // Needs the rect's old height, so the size is assigned afterwards; the same holds for
            // the other bottom and right cases. In a rect 100 high, a 30 high image moves down by
            // 70 and a 130 high one moves up by 30, sticking out at the top.
            rect.origin.y += rect.size.height - size.height;
            rect.size = size;
            break;
        case 7:  // left
            rect.origin.y = center.y - size.height * 0.5;
            rect.size = size;
            break;
        case 8:  // right
            rect.origin.y = center.y - size.height * 0.5;
            rect.origin.x += rect.size.width - size.width;
            rect.size = size;
            break;
        case 9:  // top left
            rect.size = size;
            break;
        case 10:  // top right
            rect.origin.x += rect.size.width - size.width;
            rect.size = size;
            break;
        case 11:  // bottom left
            rect.origin.y += rect.size.height - size.height;
            rect.size = size;
            break;
        case 12:  // bottom right
            rect.origin.x += rect.size.width - size.width;
            rect.origin.y += rect.size.height - size.height;
            rect.size = size;
            break;
        default: break;  // scale to fill, redraw and anything else: the rect itself
    }
    return rect;
}

// Runs in two passes: the first turns each delay into whole units and finds their greatest common
// divisor, the second decodes the frames and repeats them. A data source with at most one frame
// goes to the plain image loader, and a single frame that fails to decode makes the whole result
// null.
std::shared_ptr<UIImage> ZQ_imageWithSmallGIFDataScale(const Value& data, CGFloat scale) {
    auto source = CGImageSourceCreateWithData(data, Value());
    if (!source) return nullptr;
    size_t count = CGImageSourceGetCount(source);
    if (count <= 1) return UIImage::imageWithData(data, scale);
    std::vector<size_t> units(count);
    // Starts at 0 because gcd(0, x) is x, so the first frame sets the value. Units are at least 1,
    // so it cannot still be 0 when the second pass divides by it.
    size_t gcd = 0;
    double total = 0;
    for (size_t i = 0; i < count; ++i) {
        double delay = 0;
        Value gif = CGImageSourceCopyPropertiesAtIndex(source, i, Value())[kCGImagePropertyGIFDictionary];
        if (gif.isDictionary()) {
            delay = gif[kCGImagePropertyGIFUnclampedDelayTime].doubleValue();
            // The unclamped delay wins; the ordinary one is read only when the first is zero or
            // absent.
            if (delay <= kEpsilon) delay = gif[kCGImagePropertyGIFDelayTime].doubleValue();
        }
        // A missing, zero or very short delay becomes a tenth of a second, so such frames do not
        // flash by.
        if (delay < 0.02) delay = 0.1;
        // Fractions of a unit are dropped: 0.05 s gives 2 units, not 2.5. The total still adds the
        // full 0.05, so the length of the loop stays exact while the shares of the frames are
        // approximate.
        units[i] = std::max<size_t>(1, size_t(delay / 0.02));
        gcd = std::gcd(gcd, units[i]);
        total += delay;
    }
    std::vector<std::shared_ptr<UIImage>> frames;
    for (size_t i = 0; i < count; ++i) {
        CGImageRef cg = CGImageSourceCreateImageAtIndex(source, i, Value());
        if (!cg || cg->width() == 0 || cg->height() == 0) return nullptr;
        CGImageAlphaInfo alpha = cg->alphaInfo();
        // The range test relies on the four formats with an alpha channel having neighbouring enum
        // values. Other frames get a context that ignores the alpha byte and so are opaque.
        CGBitmapInfo info = alpha >= kCGImageAlphaPremultipliedLast && alpha <= kCGImageAlphaFirst
                                ? kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little
                                : kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little;
        auto context = CGBitmapContextCreate(nullptr, cg->width(), cg->height(), 8, 0, ZQImageDeviceRGB(), info);
        if (!context) return nullptr;
        // Drawing into the bitmap forces the decoding now rather than when the frame is first
        // displayed.
        CGContextDrawImage(context, CGRectMake(0, 0, double(cg->width()), double(cg->height())), cg);
        CGImageRef decoded = CGBitmapContextCreateImage(context);
        if (!decoded) return nullptr;
        auto frame = UIImage::imageWithCGImage(decoded, scale, UIImageOrientationUp);
        // An animated image gives each entry the same time, so longer frames appear more often.
        // Delays of 0.04 and 0.08 s are 2 and 4 units with a divisor of 2, giving 1 and 2 entries
        // over 0.12 s, or 0.04 s each. Repeats share one image object and need no further bitmap.
        for (size_t k = 0; k < units[i] / gcd; ++k) frames.push_back(frame);
    }
    return UIImage::animatedImageWithImagesDuration(frames, total);
}

std::shared_ptr<UIImage> ZQ_imageWithColor(const std::shared_ptr<UIColor>& color) {
    return ZQ_imageWithColorSize(color, CGSizeMake(1, 1));
}

std::shared_ptr<UIImage> ZQ_imageWithColorSize(const std::shared_ptr<UIColor>& color, CGSize size) {
    if (!color || size.width <= 0 || size.height <= 0) return nullptr;
    return drawnImage(size, false, 0, [&](const CGContextRef& c) {
        CGContextSetFillColorWithColor(c, color->CGColor());
        CGContextFillRect(c, CGRectMake(0, 0, size.width, size.height));
    });
}

std::shared_ptr<UIImage> ZQ_imageWithSizeDrawBlock(CGSize size, const std::function<void(const CGContextRef&)>& draw) {
    if (!draw) return nullptr;
    return drawnImage(size, false, 0, draw);
}

bool ZQ_hasAlphaChannel(const std::shared_ptr<UIImage>& image) {
    if (!image || !image->CGImage()) return false;
    // The bitmap info also carries byte-order bits, which would spoil the comparisons unless
    // masked off. A mask-only image (alpha with no colour) is not counted as having an alpha
    // channel.
    CGImageAlphaInfo alpha = image->CGImage()->bitmapInfo() & kCGBitmapAlphaInfoMask;
    return alpha == kCGImageAlphaFirst || alpha == kCGImageAlphaLast || alpha == kCGImageAlphaPremultipliedFirst ||
           alpha == kCGImageAlphaPremultipliedLast;
}

void ZQ_drawInRectWithContentModeClipsToBounds(const std::shared_ptr<UIImage>& image, CGRect rect, long contentMode,
                                               bool clips) {
    if (!image) return;
    CGRect drawRect = ZQCGRectFitWithContentMode(rect, image->size(), contentMode);
    // Covers the empty rect that the content-mode function returns for unusable sizes.
    if (drawRect.size.width == 0 || drawRect.size.height == 0) return;
    if (!clips) {
        image->drawInRect(drawRect);
        return;
    }
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    CGContextSaveGState(c);
    // Matters for modes whose result exceeds the rect, such as aspect fill. The clip is the
    // caller's rect, not the computed one, and the restore removes it so that the caller's later
    // drawing is not cut.
    CGContextClipToRect(c, rect);
    image->drawInRect(drawRect);
    CGContextRestoreGState(c);
}

std::shared_ptr<UIImage> ZQ_imageByResizeToSize(const std::shared_ptr<UIImage>& image, CGSize size) {
    if (!image || size.width <= 0 || size.height <= 0) return nullptr;
    // Each axis is stretched on its own, so proportions change unless the new size has the same
    // ratio. The size is in points at the image's scale: 50 x 50 at scale 2 gives 100 x 100
    // pixels.
    return drawnImage(size, false, image->scale(),
                      [&](const CGContextRef&) { image->drawInRect(CGRectMake(0, 0, size.width, size.height)); });
}

std::shared_ptr<UIImage> ZQ_imageByResizeToSizeContentMode(const std::shared_ptr<UIImage>& image, CGSize size,
                                                           long contentMode) {
    if (!image || size.width <= 0 || size.height <= 0) return nullptr;
    return drawnImage(size, false, image->scale(), [&](const CGContextRef&) {
        // No clipping is asked for because the new context's own edges already cut off the excess.
        // Areas the picture does not reach stay transparent.
        ZQ_drawInRectWithContentModeClipsToBounds(image, CGRectMake(0, 0, size.width, size.height), contentMode, false);
    });
}

std::shared_ptr<UIImage> ZQ_imageByCropToRect(const std::shared_ptr<UIImage>& image, CGRect rect) {
    if (!image || !image->CGImage()) return nullptr;
    CGFloat s = image->scale();
    // From points to the CGImage's pixels: (10, 10, 50, 50) at scale 2 becomes (20, 20, 100, 100).
    // The rect applies to the stored pixels, before any orientation.
    rect = CGRectMake(rect.origin.x * s, rect.origin.y * s, rect.size.width * s, rect.size.height * s);
    if (rect.size.width <= 0 || rect.size.height <= 0) return nullptr;
    CGImageRef cropped = CGImageCreateWithImageInRect(image->CGImage(), rect);
    // Core Graphics trims the rect to the image and returns null when the two do not overlap.
    if (!cropped) return nullptr;
    return UIImage::imageWithCGImage(cropped, s, image->imageOrientation());
}

std::shared_ptr<UIImage> ZQ_imageByInsetEdgeWithColor(const std::shared_ptr<UIImage>& image, UIEdgeInsets insets,
                                                      const std::shared_ptr<UIColor>& color) {
    if (!image) return nullptr;
    CGSize size = image->size();
    // Negative insets enlarge the canvas: -10 on each side turns 100 x 100 into 120 x 120, with
    // the image drawn at (10, 10).
    size.width -= insets.left + insets.right;
    size.height -= insets.top + insets.bottom;
    if (size.width <= 0 || size.height <= 0) return nullptr;
    CGRect imageRect = CGRectMake(-insets.left, -insets.top, image->size().width, image->size().height);
    return drawnImage(size, false, image->scale(), [&](const CGContextRef& c) {
        if (color) {
            CGContextSetFillColorWithColor(c, color->CGColor());
            auto path = CGPathCreateMutable();
            path->rect(CGRectMake(0, 0, size.width, size.height));
            path->rect(imageRect);
            CGContextAddPath(c, path);
            // Under the even-odd rule, the area inside both rects counts as crossed twice and
            // stays empty. Only the margin is filled, so the colour does not show through
            // transparent parts of the image.
            CGContextEOFillPath(c);
        }
        image->drawInRect(imageRect);
    });
}

std::shared_ptr<UIImage> ZQ_imageByRoundCornerRadius(const std::shared_ptr<UIImage>& image, CGFloat radius) {
    return ZQ_imageByRoundCornerRadiusBorderWidthBorderColor(image, radius, 0, nullptr);
}

std::shared_ptr<UIImage> ZQ_imageByRoundCornerRadiusBorderWidthBorderColor(
    const std::shared_ptr<UIImage>& image, CGFloat radius, CGFloat borderWidth,
    const std::shared_ptr<UIColor>& borderColor) {
    return ZQ_imageByRoundCornerRadiusCornersBorderWidthBorderColorBorderLineJoin(
        image, radius, UIRectCornerAllCorners, borderWidth, borderColor, kCGLineJoinMiter);
}

std::shared_ptr<UIImage> ZQ_imageByRoundCornerRadiusCornersBorderWidthBorderColorBorderLineJoin(
    const std::shared_ptr<UIImage>& image, CGFloat radius, unsigned corners, CGFloat borderWidth,
    const std::shared_ptr<UIColor>& borderColor, CGLineJoin borderLineJoin) {
    if (!image || !image->CGImage()) return nullptr;
    // All corners at once is symmetrical and needs no exchange.
    if (corners != UIRectCornerAllCorners) {
        // The drawing below runs upside down: top and bottom corners trade places.
        unsigned swapped = 0;
        if (corners & UIRectCornerTopLeft) swapped |= UIRectCornerBottomLeft;
        if (corners & UIRectCornerTopRight) swapped |= UIRectCornerBottomRight;
        if (corners & UIRectCornerBottomLeft) swapped |= UIRectCornerTopLeft;
        if (corners & UIRectCornerBottomRight) swapped |= UIRectCornerTopRight;
        corners = swapped;
    }
    CGSize size = image->size();
    CGFloat scale = image->scale();
    return drawnImage(size, false, scale, [&](const CGContextRef& c) {
        CGRect rect = CGRectMake(0, 0, size.width, size.height);
        flip(c, size.height);
        CGFloat minSize = std::min(size.width, size.height);
        // With a border of half the shorter side or more, the inset rect would have no area left;
        // nothing is drawn and the result is a transparent image of the same size.
        if (borderWidth < minSize / 2) {
            // Each rounded corner is a quarter circle of the radius.
            auto path = CGPathCreateMutable();
            path->roundedRectCorners(CGRectInset(rect, borderWidth, borderWidth), corners, CGSizeMake(radius, radius));
            path->close();
            CGContextSaveGState(c);
            CGContextAddPath(c, path);
            CGContextClip(c);
            CGContextDrawImage(c, rect, image->CGImage());
            // Removes the rounded clip, which would otherwise cut into the border stroked next.
            CGContextRestoreGState(c);
        }
        if (borderColor && borderWidth < minSize / 2 && borderWidth > 0) {
            // Rounds the border down to whole pixels and adds half a pixel, so the path runs
            // through pixel centres. A border of 1 point at scale 2 gives (2 + 0.5) / 2 = 1.25
            // points.
            CGFloat strokeInset = (std::floor(borderWidth * scale) + 0.5) / scale;
            CGRect strokeRect = CGRectInset(rect, strokeInset, strokeInset);
            CGFloat strokeRadius = radius > scale / 2 ? radius - scale / 2 : 0;
            auto path = CGPathCreateMutable();
            path->roundedRectCorners(strokeRect, corners, CGSizeMake(strokeRadius, strokeRadius));
            path->close();
            CGContextAddPath(c, path);
            CGContextSetLineWidth(c, borderWidth);
            CGContextSetLineJoin(c, borderLineJoin);
            CGContextSetStrokeColorWithColor(c, borderColor->CGColor());
            CGContextStrokePath(c);
        }
    });
}

// Turns the stored pixels about their centre and passes scale and orientation on. Positive angles
// go counter-clockwise because a bitmap context's y axis points up, which is why the left turn
// uses plus a quarter circle.
std::shared_ptr<UIImage> ZQ_imageByRotateFitSize(const std::shared_ptr<UIImage>& image, CGFloat radians, bool fitSize) {
    if (!image || !image->CGImage()) return nullptr;
    const CGImageRef& cg = image->CGImage();
    double w = double(cg->width()), h = double(cg->height());
    // The transform yields the bounding box of the turned rect: 200 x 100 turned by 90 degrees
    // needs 100 x 200. Without fitSize the bitmap keeps the old size and whatever turns past its
    // edges is lost.
    CGRect newRect = CGRectApplyAffineTransform(
        CGRectMake(0, 0, w, h), fitSize ? CGAffineTransformMakeRotation(radians) : CGAffineTransformIdentity);
    size_t newW = size_t(newRect.size.width), newH = size_t(newRect.size.height);
    auto context =
        CGBitmapContextCreate(nullptr, newW, newH, 8, newW * 4, ZQImageDeviceRGB(), kCGImageAlphaPremultipliedFirst);
    if (!context) return nullptr;
    CGContextSetShouldAntialias(context, true);
    CGContextSetAllowsAntialiasing(context, true);
    CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
    // The origin must move to the centre before the rotation; the image is then drawn centred on
    // that origin. In the other order the picture would swing around the bitmap's corner.
    CGContextTranslateCTM(context, newRect.size.width * 0.5, newRect.size.height * 0.5);
    CGContextRotateCTM(context, radians);
    CGContextDrawImage(context, CGRectMake(-w * 0.5, -h * 0.5, w, h), cg);
    CGImageRef out = CGBitmapContextCreateImage(context);
    return UIImage::imageWithCGImage(out, image->scale(), image->imageOrientation());
}

std::shared_ptr<UIImage> ZQ_imageByRotateLeft90(const std::shared_ptr<UIImage>& image) {
    return ZQ_imageByRotateFitSize(image, M_PI_2, true);
}

std::shared_ptr<UIImage> ZQ_imageByRotateRight90(const std::shared_ptr<UIImage>& image) {
    return ZQ_imageByRotateFitSize(image, -M_PI_2, true);
}

std::shared_ptr<UIImage> ZQ_imageByRotate180(const std::shared_ptr<UIImage>& image) {
    return flipped(image, true, true);
}

std::shared_ptr<UIImage> ZQ_imageByFlipVertical(const std::shared_ptr<UIImage>& image) {
    return flipped(image, false, true);
}

std::shared_ptr<UIImage> ZQ_imageByFlipHorizontal(const std::shared_ptr<UIImage>& image) {
    return flipped(image, true, false);
}

std::shared_ptr<UIImage> ZQ_imageByTintColor(const std::shared_ptr<UIImage>& image,
                                             const std::shared_ptr<UIColor>& color) {
    if (!image || !color) return nullptr;
    CGSize size = image->size();
    return drawnImage(size, false, image->scale(), [&](const CGContextRef& c) {
        CGRect rect = CGRectMake(0, 0, size.width, size.height);
        CGContextSetFillColorWithColor(c, color->CGColor());
        UIRectFill(rect);
        // Destination-in keeps the colour already there, multiplied by the image's alpha, so the
        // fill has to come first. The image's own colours vanish: a half-transparent pixel becomes
        // the tint at half strength.
        image->drawInRectBlendModeAlpha(rect, kCGBlendModeDestinationIn, 1.0);
    });
}

std::shared_ptr<UIImage> ZQ_imageByGrayscale(const std::shared_ptr<UIImage>& image) {
    // Radius 0 skips the convolution and saturation 0 makes the matrix give all three channels the
    // same weighted sum.
    return ZQ_imageByBlurRadiusTintColorTintModeSaturationMaskImage(image, 0, nullptr, kCGBlendModeNormal, 0, nullptr);
}

std::shared_ptr<UIImage> ZQ_imageByBlurSoft(const std::shared_ptr<UIImage>& image) {
    // A light tint at low alpha also flattens contrast: black rises to about 0.84 * 0.36 = 0.30,
    // while white falls to about 0.94.
    return blurPreset(image, 60, UIColor::colorWithWhiteAlpha(0.84, 0.36), 1.8);
}

std::shared_ptr<UIImage> ZQ_imageByBlurLight(const std::shared_ptr<UIImage>& image) {
    return blurPreset(image, 60, UIColor::colorWithWhiteAlpha(1.0, 0.3), 1.8);
}

std::shared_ptr<UIImage> ZQ_imageByBlurExtraLight(const std::shared_ptr<UIImage>& image) {
    // At alpha 0.82, only 18 percent of the blurred picture still shows through the tint.
    return blurPreset(image, 40, UIColor::colorWithWhiteAlpha(0.97, 0.82), 1.8);
}

std::shared_ptr<UIImage> ZQ_imageByBlurDark(const std::shared_ptr<UIImage>& image) {
    // Pulls everything towards dark: even white ends near 0.11 * 0.73 + 0.27 = 0.35.
    return blurPreset(image, 40, UIColor::colorWithWhiteAlpha(0.11, 0.73), 1.8);
}

std::shared_ptr<UIImage> ZQ_imageByBlurWithTint(const std::shared_ptr<UIImage>& image,
                                                const std::shared_ptr<UIColor>& tintColor) {
    constexpr double kEffectColorAlpha = 0.6;
    std::shared_ptr<UIColor> effectColor = tintColor;
    // Replaces the caller's alpha with 0.6, so even a fully transparent colour tints visibly. Two
    // components mean grey and alpha, four mean red, green, blue and alpha; a colour with another
    // count is used unchanged, and a null one leaves the blur untinted.
    if (tintColor) {
        const CGColorRef& cg = tintColor->CGColor();
        const CGFloat* comps = CGColorGetComponents(cg);
        if (CGColorGetNumberOfComponents(cg) == 2)
            effectColor = UIColor::colorWithWhiteAlpha(comps[0], kEffectColorAlpha);
        else if (CGColorGetNumberOfComponents(cg) == 4)
            effectColor = UIColor::colorWithRedGreenBlueAlpha(comps[0], comps[1], comps[2], kEffectColorAlpha);
    }
    return blurPreset(image, 20, effectColor, -1.0);
}

// Several box passes in a row approximate a Gaussian. The box is computed from a radius of at
// least 2, so it is never smaller than 3, while the number of passes follows the radius as given.
ZQBlurBox ZQBlurBoxForRadius(double r) {
    double radius = std::max(r, 2.0);
    uint32_t d = uint32_t(std::floor((radius * 3.0 * std::sqrt(2 * M_PI) / 4 + 0.5) / 2));
    // vImage needs an odd box, which has a centre pixel. For a radius of 60 the formula gives
    // 56.6, floored to 56 and raised to 57; for 40 it gives 37, already odd.
    d |= 1;
    int passes = r < 0.5 ? 1 : r < 1.5 ? 2 : 3;
    return {d, passes};
}

std::shared_ptr<UIImage> ZQ_imageByBlurRadiusTintColorTintModeSaturationMaskImage(
    const std::shared_ptr<UIImage>& image, CGFloat blurRadius, const std::shared_ptr<UIColor>& tintColor,
    CGBlendMode tintBlendMode, CGFloat saturation, const std::shared_ptr<UIImage>& maskImage) {
    if (!image) return nullptr;
    CGSize size = image->size();
    if (size.width < 1 || size.height < 1) {
        NSLog("UIImage+ZQAdd error: invalid size: (%.2f x %.2f). Both dimensions must be >= 1: %@", size.width,
              size.height, image);
        return nullptr;
    }
    if (!image->CGImage()) {
        NSLog("UIImage+ZQAdd error: inputImage must be backed by a CGImage: %@", image);
        return nullptr;
    }
    if (maskImage && !maskImage->CGImage()) {
        NSLog("UIImage+ZQAdd error: effectMaskImage must be backed by a CGImage: %@", maskImage);
        return nullptr;
    }
    bool hasBlur = blurRadius > kEpsilon;
    // A saturation of 1 would make the matrix the identity, so that step is skipped. Values below
    // 1, negative ones included, still run it.
    bool hasSaturation = std::fabs(saturation - 1.0) > kEpsilon;
    if (!hasBlur && !hasSaturation)
        return mergeImageRef(image, image->CGImage(), tintColor, tintBlendMode, maskImage, false);

    vImage_CGImageFormat format;
    format.bitsPerComponent = 8;
    format.bitsPerPixel = 32;
    // Alpha first in a little-endian 32-bit word puts the bytes in memory as blue, green, red,
    // alpha. The matrix below depends on this order, despite the ARGB in the vImage function
    // names.
    format.bitmapInfo = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
    vImage_Buffer effect{}, scratch{};
    vImage_Error err =
        vImageBuffer_InitWithCGImage(&effect, &format, nullptr, image->CGImage(), kvImagePrintDiagnosticsToConsole);
    if (err != kvImageNoError) {
        NSLog("UIImage+ZQAdd error: vImageBuffer_InitWithCGImage returned error code %zi for inputImage: %@", err,
              image);
        return nullptr;
    }
    // The second buffer is needed because the convolution cannot write over its own source.
    err = vImageBuffer_Init(&scratch, effect.height, effect.width, format.bitsPerPixel, kvImageNoFlags);
    if (err != kvImageNoError) {
        // vImage allocated this memory with malloc and the caller owns it, so this early exit has
        // to free it.
        std::free(effect.data);
        NSLog("UIImage+ZQAdd error: vImageBuffer_Init returned error code %zi for inputImage: %@", err, image);
        return nullptr;
    }
    // These two pointers trade places after each step, so input refers to the newest result and
    // output to the buffer that may be overwritten.
    vImage_Buffer* input = &effect;
    vImage_Buffer* output = &scratch;
    if (hasBlur) {
        // The radius comes in points and the box in pixels, so the same radius looks alike at
        // different scales.
        ZQBlurBox box = ZQBlurBoxForRadius(blurRadius * image->scale());
        // With this flag the call only reports how much working memory it needs. All passes have
        // the same dimensions and box, so one block serves them all.
        vImage_Error tempSize = vImageBoxConvolve_ARGB8888(input, output, nullptr, 0, 0, box.size, box.size, nullptr,
                                                           kvImageGetTempBufferSize | kvImageEdgeExtend);
        void* temp = std::malloc(size_t(std::max<vImage_Error>(tempSize, 1)));
        for (int i = 0; i < box.passes; ++i) {
            // Edge extension repeats the border pixels outwards, so the rim does not fade towards
            // a background colour.
            vImageBoxConvolve_ARGB8888(input, output, temp, 0, 0, box.size, box.size, nullptr, kvImageEdgeExtend);
            std::swap(input, output);
        }
        std::free(temp);
    }
    if (hasSaturation) {
        double s = saturation;
        // Each group of four says how much one source channel, in the order blue, green, red,
        // alpha, adds to the four outputs. At s = 0 each colour output is 0.0722 blue + 0.7152
        // green + 0.2126 red, a grey; larger s moves colours away from that grey. Alpha passes
        // through unchanged.
        const double m[16] = {
            0.0722 + 0.9278 * s,
            0.0722 - 0.0722 * s,
            0.0722 - 0.0722 * s,
            0,
            0.7152 - 0.7152 * s,
            0.7152 + 0.2848 * s,
            0.7152 - 0.7152 * s,
            0,
            0.2126 - 0.2126 * s,
            0.2126 - 0.2126 * s,
            0.2126 + 0.7873 * s,
            0,
            0,
            0,
            0,
            1,
        };
        const int32_t divisor = 256;
        int16_t matrix[16];
        // vImage takes integer weights and divides the sum by the divisor, so fractions are stored
        // in 256ths: 0.7152 becomes 183, and with s = 1.8 the first entry, 1.74224, becomes 446.
        for (int i = 0; i < 16; ++i) matrix[i] = int16_t(std::lroundf(float(m[i] * divisor)));
        vImageMatrixMultiply_ARGB8888(input, output, matrix, divisor, nullptr, nullptr, kvImageNoFlags);
        std::swap(input, output);
    }
    // The result's memory goes to the image; the copying form frees it at once.
    CGImageRef effectImage = vImageCreateCGImageFromBuffer(
        input, &format, [](void*, void* buffer) { std::free(buffer); }, nullptr, kvImageNoAllocate, &err);
    // When the first attempt fails, the pixels still belong to this function. The retry copies
    // them, so they can be freed whether or not it succeeds.
    if (!effectImage) {
        effectImage = vImageCreateCGImageFromBuffer(input, &format, nullptr, nullptr, kvImageNoFlags, &err);
        std::free(input->data);
    }
    // Freed through the pointer and not by buffer name, since the number of swaps decides which of
    // the two buffers is the spare one.
    std::free(output->data);
    if (!effectImage) return nullptr;
    // Tint and mask come last, so the tint is neither blurred nor saturated and the mask's edges
    // stay as sharp as supplied.
    return mergeImageRef(image, effectImage, tintColor, tintBlendMode, maskImage, false);
}

}  // namespace UIImage_ZQWebImage
