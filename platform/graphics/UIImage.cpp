/*
 * Makes images from bytes, files, bundles, bitmaps or a colour, draws them into a top-left context
 * and encodes them again. Bitmaps are set here through initWithCGImage, which puts scale and
 * orientation in range for the size and drawing code. Variants copy every field and change what
 * was asked, sharing the bitmap. Drawing meets in drawInContext, which picks the nine-part or the
 * whole-bitmap path. Apart from the thread's context stack, the shared state is the name cache in
 * imageNamed, kept under a mutex.
 */
#include "platform/graphics/UIImage.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/foundation/NSBundle.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(UIImage, RT_CLASS_OP("imageNamed:", &UIImage::imageNamed))
RT_CLASS_DEFINED(UIImage)

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file and an empty one both give no bytes, which the callers turn into nullptr.
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "name@2x.png" -> 2; 1 without a suffix.
CGFloat scaleFromPath(const std::string& path) {
    std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base = base.substr(0, dot);
    size_t at = base.rfind('@');
    // Needs a name before the @, something between it and the x, and the x at the end. "icon@2x"
    // has its @ at 4 and 7 characters, just enough; "icon@x" has 6 and gives 1.
    if (at == std::string::npos || at == 0 || base.size() < at + 3 || base.back() != 'x') return 1;
    std::string number = base.substr(at + 1, base.size() - at - 2);
    char* end = nullptr;
    double v = std::strtod(number.c_str(), &end);
    // strtod must use up the whole text, so "2" gives 2 but "2b" gives 1.
    return end && *end == 0 && v > 0 ? v : 1;
}

bool swapsSides(UIImageOrientation o) {
    return o == UIImageOrientationLeft || o == UIImageOrientationRight || o == UIImageOrientationLeftMirrored ||
           o == UIImageOrientationRightMirrored;
}

}  // namespace

// The two numberings differ, so a cast would not do: EXIF 6 is right, which is 3 in the enum.
UIImageOrientation UIImageOrientationFromEXIF(int exif) {
    switch (exif) {
        case 2: return UIImageOrientationUpMirrored;
        case 3: return UIImageOrientationDown;
        case 4: return UIImageOrientationDownMirrored;
        case 5: return UIImageOrientationLeftMirrored;
        case 6: return UIImageOrientationRight;
        case 7: return UIImageOrientationRightMirrored;
        case 8: return UIImageOrientationLeft;
        default: return UIImageOrientationUp;
    }
}

// size() divides by the scale, so zero, negative and NaN become 1 here.
void UIImage::initWithCGImage(const CGImageRef& image, CGFloat scale, UIImageOrientation orientation) {
    cgImage_ = image;
    scale_ = scale > 0 ? scale : 1;
    orientation_ = orientation >= 0 && orientation <= 7 ? orientation : UIImageOrientationUp;
}

// Nothing changes until the first image has decoded, so a false return leaves the object as it
// was.
bool UIImage::initWithData(const Value& data, CGFloat scale) {
    auto source = CGImageSourceCreateWithData(data, {});
    if (!source) return false;
    auto image = CGImageSourceCreateImageAtIndex(source, 0, {});
    if (!image) return false;
    Value props = CGImageSourceCopyPropertiesAtIndex(source, 0, {});
    initWithCGImage(image, scale, UIImageOrientationFromEXIF(int(props[kCGImagePropertyOrientation].integerValue())));
    return true;
}

std::shared_ptr<UIImage> UIImage::imageWithData(const Value& data, CGFloat scale) {
    auto image = make<UIImage>();
    return image->initWithData(data, scale) ? image : nullptr;
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
    auto bytes = readFile(path);
    if (bytes.empty()) return nullptr;
    return imageWithData(Value::data(std::move(bytes)), scaleFromPath(path));
}

std::shared_ptr<UIImage> UIImage::imageNamedInBundlePath(const std::string& name, const std::string& bundlePath) {
    if (name.empty()) return nullptr;
    auto bundle = bundlePath.empty() ? NSBundle::mainBundle() : NSBundle::bundleWithPath(bundlePath);
    if (!bundle) return nullptr;
    auto found = bundle->pathForImageResource(name, GraphicsMainScreenScale());
    if (!found) return nullptr;
    auto bytes = readFile(found->path);
    if (bytes.empty()) return nullptr;
    return imageWithData(Value::data(std::move(bytes)), found->scale);
}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
    static std::mutex mutex;
    static NeverDestroyed<std::map<std::string, std::shared_ptr<UIImage>>> cache;
    std::string key = NSBundle::mainBundle()->bundlePath() + "\n" + name;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = cache->find(key);
        if (it != cache->end()) return it->second;
    }
    // Loading runs outside the lock so that a slow file does not hold up other names. Two threads
    // may both load one name; the later replaces the entry. A failed load is not stored, so the
    // next call looks again.
    auto image = imageNamedInBundlePath(name, "");
    if (image) {
        std::lock_guard<std::mutex> lock(mutex);
        (*cache)[key] = image;
    }
    return image;
}

std::shared_ptr<UIImage> UIImage::imageWithCGImage(const CGImageRef& image, CGFloat scale,
                                                   UIImageOrientation orientation) {
    if (!image) return nullptr;
    auto out = make<UIImage>();
    out->initWithCGImage(image, scale, orientation);
    return out;
}

// The result draws as its first frame; later null entries are left out. A duration of zero or less
// becomes 30 kept frames a second, so 3 frames last 0.1 seconds.
std::shared_ptr<UIImage> UIImage::animatedImageWithImagesDuration(const std::vector<std::shared_ptr<UIImage>>& images,
                                                                  double duration) {
    if (images.empty() || !images.front()) return nullptr;
    auto out = make<UIImage>();
    out->initWithCGImage(images.front()->CGImage(), images.front()->scale(), images.front()->imageOrientation());
    for (const auto& i : images)
        if (i) out->images_.push_back(i);
    out->duration_ = duration > 0 ? duration : double(out->images_.size()) / 30.0;
    return out;
}

std::shared_ptr<UIImage> UIImage::imageWithColorSize(const std::shared_ptr<UIColor>& color, CGSize size,
                                                     CGFloat scale) {
    // Checked before the context is begun, because a zero or negative size pushes nothing and the
    // current context would still be the caller's. The !(x > 0) form also turns away NaN.
    if (!color || !(size.width > 0) || !(size.height > 0)) return nullptr;
    UIGraphicsBeginImageContextWithOptions(size, false, scale);
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return nullptr;
    CGContextSetFillColorWithColor(c, color->CGColor());
    CGContextFillRect(c, CGRectMake(0, 0, size.width, size.height));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// 8 by 6 pixels at scale 2 are 4 by 3 points upright and 3 by 4 when turned right.
CGSize UIImage::size() const {
    if (!cgImage_) return CGSizeZero;
    CGFloat w = double(cgImage_->width()) / scale_, h = double(cgImage_->height()) / scale_;
    return swapsSides(orientation_) ? CGSizeMake(h, w) : CGSizeMake(w, h);
}

// Variants start from this copy, so a field added to the class must be added here too or they lose
// it.
void UIImage::copyAttributesFrom(const UIImage& o) {
    cgImage_ = o.cgImage_;
    scale_ = o.scale_;
    orientation_ = o.orientation_;
    images_ = o.images_;
    duration_ = o.duration_;
    capInsets_ = o.capInsets_;
    resizingMode_ = o.resizingMode_;
    resizable_ = o.resizable_;
    renderingMode_ = o.renderingMode_;
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(UIEdgeInsets insets, UIImageResizingMode mode) const {
    auto out = make<UIImage>();
    out->copyAttributesFrom(*this);
    out->capInsets_ = insets;
    out->resizingMode_ = mode;
    // A flag of its own, because zero insets are a valid request: the whole picture is then the
    // middle part.
    out->resizable_ = true;
    return out;
}

// With width 10 and left cap 4 the right inset is 10 - 4 - 1 = 5. A cap of 0 sets both insets of
// that axis to 0, so its full length stretches.
std::shared_ptr<UIImage> UIImage::stretchableImageWithLeftCapWidthTopCapHeight(long leftCap, long topCap) const {
    CGSize s = size();
    // The platform's rule: the cap on the far side leaves one point in the middle.
    UIEdgeInsets in{double(topCap), double(leftCap), topCap ? s.height - topCap - 1 : 0,
                    leftCap ? s.width - leftCap - 1 : 0};
    return resizableImageWithCapInsets(in, UIImageResizingModeStretch);
}

std::shared_ptr<UIImage> UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
    auto out = make<UIImage>();
    out->copyAttributesFrom(*this);
    // The drawing methods here do not read the mode; a template look comes from calling
    // drawInRectWithTint.
    out->renderingMode_ = mode;
    return out;
}

// --- drawing ----------------------------------------------------------------------

void UIImage::drawRaw(const CGContextRef& c, CGRect rect) const {
    // rect is in a top-left user space. Map the stored bitmap so that it shows
    // upright for the orientation, then draw it in a local bottom-left box.
    CGFloat W = rect.size.width, H = rect.size.height;
    // Later transforms act on the bitmap first, so it goes through these steps in reverse:
    // flipped, mirrored, turned, then moved to the rect.
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, rect.origin.x, rect.origin.y);
    CGFloat rw = W, rh = H;
    switch (orientation_) {
        case UIImageOrientationDown:
        case UIImageOrientationDownMirrored:
            CGContextTranslateCTM(c, W, H);
            CGContextRotateCTM(c, M_PI);
            break;
        case UIImageOrientationLeft:
        case UIImageOrientationLeftMirrored:
            CGContextTranslateCTM(c, 0, H);
            CGContextRotateCTM(c, -M_PI / 2);
            rw = H, rh = W;
            break;
        case UIImageOrientationRight:
        case UIImageOrientationRightMirrored:
            // A stored point (x, y) measured from the top left lands at (W - y, x), so the stored
            // top-left corner shows at the top right. For a 3 by 2 bitmap in a rect 2 wide and 3
            // high, rw is 3 and rh is 2.
            CGContextTranslateCTM(c, W, 0);
            CGContextRotateCTM(c, M_PI / 2);
            rw = H, rh = W;
            break;
        default: break;
    }
    // Relies on the mirrored forms being the enum values 4 to 7.
    if (orientation_ >= UIImageOrientationUpMirrored) {
        // Mirrored forms flip the stored bitmap left-right before turning it.
        CGContextTranslateCTM(c, rw, 0);
        CGContextScaleCTM(c, -1, 1);
    }
    // CGContextDrawImage puts the top row at the largest y, which is the bottom in a top-left
    // space; this flip brings it back to the top.
    CGContextTranslateCTM(c, 0, rh);
    CGContextScaleCTM(c, 1, -1);
    CGContextDrawImage(c, CGRectMake(0, 0, rw, rh), cgImage_);
    CGContextRestoreGState(c);
}

// Cuts the picture (xs, ys) and the target (dx, dy) at the cap insets, both in points. A 3 by 3
// picture with caps of 1, drawn 9 wide, is cut across at 0, 1, 2, 3 and the target at 0, 1, 8, 9,
// so the caps keep their width and the middle grows from 1 to 7.
void UIImage::drawNineSlice(const CGContextRef& c, CGRect rect) const {
    CGSize s = size();
    UIEdgeInsets in = capInsets_;
    CGFloat xs[4] = {0, in.left, s.width - in.right, s.width};
    CGFloat ys[4] = {0, in.top, s.height - in.bottom, s.height};
    CGFloat dx[4] = {rect.origin.x, rect.origin.x + in.left, CGRectGetMaxX(rect) - in.right, CGRectGetMaxX(rect)};
    CGFloat dy[4] = {rect.origin.y, rect.origin.y + in.top, CGRectGetMaxY(rect) - in.bottom, CGRectGetMaxY(rect)};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            CGRect src =
                CGRectMake(xs[i] * scale_, ys[j] * scale_, (xs[i + 1] - xs[i]) * scale_, (ys[j + 1] - ys[j]) * scale_);
            CGRect dst = CGRectMake(dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
            // A zero inset gives an empty strip, and a target narrower than its caps gives a
            // negative middle; both are skipped.
            if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) continue;
            auto part = CGImageCreateWithImageInRect(cgImage_, src);
            if (!part) continue;
            CGContextSaveGState(c);
            // Clips before the flip, while dst still matches the user space; this also cuts off
            // tiles that run past the part.
            CGContextClipToRect(c, dst);
            CGContextTranslateCTM(c, dst.origin.x, dst.origin.y + dst.size.height);
            CGContextScaleCTM(c, 1, -1);
            // Corners take this path in tile mode too; with their target equal to their own size
            // in points, they are not resized.
            bool stretch = resizingMode_ == UIImageResizingModeStretch || (i != 1 && j != 1);
            if (stretch) {
                CGContextDrawImage(c, CGRectMake(0, 0, dst.size.width, dst.size.height), part);
            } else {
                // After the flip y runs upwards, so the top tile starts at the height less th: in
                // a part 5 high, tiles of 2 begin at 3.
                CGFloat tw = src.size.width / scale_, th = src.size.height / scale_;
                // Tiles start at the region's top-left.
                CGContextDrawTiledImage(c, CGRectMake(0, dst.size.height - th, tw, th), part);
            }
            CGContextRestoreGState(c);
        }
    }
}

// The nine-part cuts follow the stored bitmap, so a turned resizable image is drawn whole and its
// caps stretch with it. The null check lets drawInRect be called with no current context.
void UIImage::drawInContext(const CGContextRef& c, CGRect rect) const {
    if (!c || !cgImage_) return;
    if (resizable_ && orientation_ == UIImageOrientationUp) return drawNineSlice(c, rect);
    drawRaw(c, rect);
}

void UIImage::drawInRect(CGRect rect) const { drawInContext(UIGraphicsGetCurrentContext(), rect); }

void UIImage::drawInRectBlendModeAlpha(CGRect rect, CGBlendMode mode, CGFloat alpha) const {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    CGContextSaveGState(c);
    CGContextSetBlendMode(c, mode);
    CGContextSetAlpha(c, alpha);
    drawInContext(c, rect);
    CGContextRestoreGState(c);
}

void UIImage::drawAtPoint(CGPoint p) const {
    CGSize s = size();
    drawInRect(CGRectMake(p.x, p.y, s.width, s.height));
}

void UIImage::drawInRectWithTint(CGRect rect, const CGColorRef& tint) const {
    // Fetched before the layer is begun, since the layer then becomes the current context.
    auto c = UIGraphicsGetCurrentContext();
    if (!c || !cgImage_ || !tint) return;
    // Paint the picture on a layer of its own, then keep the tint where it is opaque.
    CGSize s = rect.size;
    if (!(s.width > 0) || !(s.height > 0)) return;
    UIGraphicsBeginImageContextWithOptions(s, false, c->scale());
    auto layer = UIGraphicsGetCurrentContext();
    if (!layer) return;
    CGContextSetFillColorWithColor(layer, tint);
    CGContextFillRect(layer, CGRectMake(0, 0, s.width, s.height));
    // Destination-in multiplies the tint by the alpha of what is drawn next, so the picture's
    // colours drop out and half-clear edges stay half clear. The fill has to come first.
    CGContextSetBlendMode(layer, kCGBlendModeDestinationIn);
    drawInContext(layer, CGRectMake(0, 0, s.width, s.height));
    auto tinted = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    if (tinted) tinted->drawInContext(c, rect);
}

std::string UIImage::description() const {
    char buf[128];
    CGSize s = size();
    std::snprintf(buf, sizeof buf, "<UIImage:%p anonymous {%g, %g}>", static_cast<const void*>(this), s.width,
                  s.height);
    return buf;
}

Value UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image) {
    if (!image || !image->CGImage()) return {};
    auto bytes = CGImageEncode(image->CGImage(), kUTTypePNG);
    return bytes.empty() ? Value() : Value::data(std::move(bytes));
}

Value UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat quality) {
    if (!image || !image->CGImage()) return {};
    auto bytes = CGImageEncode(image->CGImage(), kUTTypeJPEG, quality);
    return bytes.empty() ? Value() : Value::data(std::move(bytes));
}

bool UIImageWritePNGFile(const std::shared_ptr<UIImage>& image, const std::string& path) {
    if (!image || !image->CGImage()) return false;
    if (image->imageOrientation() == UIImageOrientationUp) return CGImageWritePNGFile(image->CGImage(), path);
    CGSize s = image->size();
    // Held in a local with no push here, unlike the Begin and End pair. 5 by 4 pixels turned right
    // give a file 4 wide and 5 high.
    auto c = CGContext::createImageContext(s, false, image->scale());
    if (!c) return false;
    image->drawInContext(c, CGRectMake(0, 0, s.width, s.height));
    return c->writePNG(path);
}

// Writes all three keys or none; with none, initWithCoder finds no data and returns false. The
// bitmap is saved unturned, so the orientation travels beside it.
void UIImage::encodeWithCoder(NSCoder& coder) {
    if (!cgImage_) return;
    auto png = CGImageEncode(cgImage_, kUTTypePNG);
    if (png.empty()) return;
    coder.encodeObjectForKey(Value::data(std::move(png)), "UIImageData");
    coder.encodeDoubleForKey(scale_, "UIImageScale");
    coder.encodeInt64ForKey(int64_t(orientation_), "UIImageOrientation");
}

bool UIImage::initWithCoder(NSCoder& coder) {
    Value data = coder.decodeObjectOfClassForKey("NSData", "UIImageData");
    if (!data.isData() || !initWithData(data, coder.decodeDoubleForKey("UIImageScale"))) return false;
    // Applied after initWithData, which has just set the orientation from the PNG. The range is
    // checked at 64 bits, before the cast, so a large number cannot be cut down to a valid one.
    int64_t o = coder.decodeInt64ForKey("UIImageOrientation");
    orientation_ = o >= 0 && o <= 7 ? UIImageOrientation(o) : UIImageOrientationUp;
    return true;
}
