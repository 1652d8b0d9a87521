// Images as the UI layer and the image kit see them: a bitmap with a scale
// (points to pixels) and an orientation, or a list of frames with a duration
// (animated), plus cap insets for resizable images and a rendering mode.
//
// Immutable once made (the init* operations are for subclasses and run once,
// before the image is shared); safe to read from any thread. Drawing uses the
// calling thread's current context (UIGraphics.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSCoder.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"
#include "platform/runtime/Object.h"

class UIColor;

// A fixed underlying type: an orientation read from a file may be any number,
// and the code that takes one checks its range.
enum UIImageOrientation : int {
    UIImageOrientationUp = 0,
    UIImageOrientationDown = 1,
    UIImageOrientationLeft = 2,
    UIImageOrientationRight = 3,
    UIImageOrientationUpMirrored = 4,
    UIImageOrientationDownMirrored = 5,
    UIImageOrientationLeftMirrored = 6,
    UIImageOrientationRightMirrored = 7,
};

enum UIImageResizingMode { UIImageResizingModeTile = 0, UIImageResizingModeStretch = 1 };

enum UIImageRenderingMode {
    UIImageRenderingModeAutomatic = 0,
    UIImageRenderingModeAlwaysOriginal = 1,
    UIImageRenderingModeAlwaysTemplate = 2,
};

// EXIF orientation 1..8 to the image orientation (anything else: up).
UIImageOrientation UIImageOrientationFromEXIF(int exif);

class UIImage : public NSObject, public NSCoding {
    RT_CLASS_DECLARED(UIImage, NSObject)
public:
    UIImage() = default;

    // Archiving: the bitmap as PNG bytes ("UIImageData"), the scale
    // ("UIImageScale") and the orientation ("UIImageOrientation"); animated
    // images keep their first frame.
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;

    // --- making images -------------------------------------------------------
    // The first frame of encoded bytes (any decodable type) with its EXIF
    // orientation; nullptr when nothing decodes. scale <= 0 means 1.
    static std::shared_ptr<UIImage> imageWithData(const Value& data, CGFloat scale = 1.0);
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);  // scale from "@2x"/"@3x"
    // From the main bundle by name, with "@2x"/"@3x" chosen by the screen
    // scale; cached per name (as the platform does).
    static std::shared_ptr<UIImage> imageNamed(const std::string& name);
    // From a bundle folder (no caching).
    static std::shared_ptr<UIImage> imageNamedInBundlePath(const std::string& name, const std::string& bundlePath);
    static std::shared_ptr<UIImage> imageWithCGImage(const CGImageRef& image, CGFloat scale = 1.0,
                                                     UIImageOrientation orientation = UIImageOrientationUp);
    // Frames share the first frame's size and scale; nullptr for no frames.
    static std::shared_ptr<UIImage> animatedImageWithImagesDuration(const std::vector<std::shared_ptr<UIImage>>& images,
                                                                    double duration);
    // A picture filled with one colour, size in points at the given scale (0: screen).
    static std::shared_ptr<UIImage> imageWithColorSize(const std::shared_ptr<UIColor>& color, CGSize size,
                                                       CGFloat scale = 0);

    // For subclasses: set up from a bitmap (once, before sharing).
    void initWithCGImage(const CGImageRef& image, CGFloat scale, UIImageOrientation orientation);
    bool initWithData(const Value& data, CGFloat scale);

    // --- reading ---------------------------------------------------------------
    // Points; width and height exchange for the left and right orientations.
    CGSize size() const;
    CGFloat scale() const { return scale_; }
    RT_PROPERTY_COMPUTED(scale)
    UIImageOrientation imageOrientation() const { return orientation_; }
    const CGImageRef& CGImage() const { return cgImage_; }
    const std::vector<std::shared_ptr<UIImage>>& images() const { return images_; }  // animated frames
    double duration() const { return duration_; }
    UIEdgeInsets capInsets() const { return capInsets_; }
    UIImageResizingMode resizingMode() const { return resizingMode_; }
    UIImageRenderingMode renderingMode() const { return renderingMode_; }

    // --- variants (new images sharing the bitmap) --------------------------------
    std::shared_ptr<UIImage> resizableImageWithCapInsets(UIEdgeInsets insets,
                                                         UIImageResizingMode mode = UIImageResizingModeTile) const;
    std::shared_ptr<UIImage> stretchableImageWithLeftCapWidthTopCapHeight(long leftCap, long topCap) const;
    std::shared_ptr<UIImage> imageWithRenderingMode(UIImageRenderingMode mode) const;

    // --- drawing into the current context (top-left origin) ------------------------
    // Upright for the orientation; resizable images keep their caps and
    // stretch or tile the middle.
    void drawInRect(CGRect rect) const;
    void drawInRectBlendModeAlpha(CGRect rect, CGBlendMode mode, CGFloat alpha) const;
    void drawAtPoint(CGPoint point) const;
    // The picture's alpha filled with the colour (how template images show).
    void drawInRectWithTint(CGRect rect, const CGColorRef& tint) const;
    // Draws into an explicit context whose user space is top-left (flipped).
    void drawInContext(const CGContextRef& context, CGRect rect) const;

    std::string description() const override;

protected:
    void copyAttributesFrom(const UIImage& other);

private:
    void drawRaw(const CGContextRef& c, CGRect rect) const;
    void drawNineSlice(const CGContextRef& c, CGRect rect) const;

    CGImageRef cgImage_;
    CGFloat scale_ = 1;
    UIImageOrientation orientation_ = UIImageOrientationUp;
    std::vector<std::shared_ptr<UIImage>> images_;
    double duration_ = 0;
    UIEdgeInsets capInsets_{};
    UIImageResizingMode resizingMode_ = UIImageResizingModeTile;
    bool resizable_ = false;
    UIImageRenderingMode renderingMode_ = UIImageRenderingModeAutomatic;
};
using UIImageRef = std::shared_ptr<UIImage>;

// Encoded bytes of the image's bitmap (orientation not applied); nil on failure.
Value UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image);
Value UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat quality);
// The image as drawn (orientation applied, at its scale) in a PNG file; false on failure.
bool UIImageWritePNGFile(const std::shared_ptr<UIImage>& image, const std::string& path);
