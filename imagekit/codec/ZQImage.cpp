/*
 * Turns encoded data, lists of files or data, and sprite sheets into images that an animation
 * player can ask for frames by index. ZQImage's factories all end in initWithDataScale, which
 * makes frame 0 the image's own picture and keeps the decoder only when there are more frames.
 * Later frames then come from that decoder on request, or from a preloaded list guarded by a lock.
 * ZQFrameImage loads and decodes its frame anew on each request, while ZQSpriteSheetImage hands
 * out the same bitmap and tells frames apart by rectangle. An animated ZQImage is archived as its
 * encoded data and scale, not as pixels.
 */
#include "imagekit/codec/ZQImage.h"

#include <cfloat>

#include "imagekit/codec/UIImage+ZQImageCoder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSRegularExpression.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(ZQImage);
RT_CLASS_DEFINED(ZQImage)
RT_REGISTER(ZQFrameImage);
RT_CLASS_DEFINED(ZQFrameImage)
RT_REGISTER(ZQSpriteSheetImage);
RT_CLASS_DEFINED(ZQSpriteSheetImage)

namespace {

constexpr double kFloatEpsilon = 1.1920928955078125e-07;

// Makes both the first picture and the later frames of ZQFrameImage, so they go through the same
// decoding. Data that makes no image gives null.
std::shared_ptr<UIImage> decodedImageFromData(const Value& data, double scale) {
    auto image = UIImage::imageWithData(data, scale);
    return image ? UIImage_ZQImageCoder::ZQ_imageByDecoded(image) : nullptr;
}

}  // namespace

double ZQImageScaleFromPath(const std::string& path) {
    if (path.empty() || path.back() == '/') return 1;
    std::string name = NSString::stringByDeletingPathExtension(path);
    // Compiled once and shared by later calls. The $ ties the suffix to the end of a line, so an
    // "@2x" in the middle of a name does not count.
    static const NeverDestroyed<std::shared_ptr<NSRegularExpression>> pattern(
        NSRegularExpression::regularExpressionWithPattern("@[0-9]+\\.?[0-9]*x$", NSRegularExpressionAnchorsMatchLines));
    double scale = 1;
    for (const auto& match : (*pattern)->matchesInString(name)) {
        NSRange r = match.range();
        if (r.location < 3) continue;
        // Cuts off the "@" and the "x": for "icon@2x" the match is at 4 with length 3, so one
        // character from 5 is taken, "2".
        std::string text = NSString::substringWithRange(name, NSRange{r.location + 1, r.length - 2});
        scale = std::strtod(text.c_str(), nullptr);
    }
    return scale;
}

// --- ZQImage -------------------------------------------------------------------------------

std::vector<double> ZQImage::scalesForScreenScale(double screenScale) {
    // The order is a preference: the screen's own scale first, then larger pictures, then smaller
    // ones. A screen of scale 2 gives 2, 3, 1.
    if (screenScale <= 1) return {1, 2, 3};
    if (screenScale <= 2) return {2, 3, 1};
    return {3, 2, 1};
}

// Finds a bundle resource by trying scale variants and, when the name has no extension, a list of
// usual ones. Null when nothing is found or the file cannot be decoded.
std::shared_ptr<ZQImage> ZQImage::imageNamed(const std::string& name) {
    if (name.empty() || name.back() == '/') return nullptr;
    // Worked out on the first call and kept, so the main screen's scale at that moment holds for
    // later calls.
    static const NeverDestroyed<std::vector<double>> scales(scalesForScreenScale(GraphicsMainScreenScale()));
    std::string base = NSString::stringByDeletingPathExtension(name);
    std::string ext = NSString::pathExtension(name);
    std::vector<std::string> exts = ext.empty()
                                        ? std::vector<std::string>{"", "png", "jpeg", "jpg", "gif", "webp", "apng"}
                                        : std::vector<std::string>{ext};
    auto bundle = NSBundle::mainBundle();
    std::string path;
    double scale = 1;
    // Scale is the outer loop and so outweighs the extension: on a screen of scale 2, a file for
    // scale 3 with the last extension is taken before a plain "icon.png".
    for (double s : *scales) {
        // Scale 1 has no suffix, so the plain base name is looked up for it.
        std::string resource = std::fabs(s - 1) <= kFloatEpsilon ? base : base + "@" + Value(s).description() + "x";
        for (const auto& e : exts) {
            Value found = bundle->pathForResourceOfType(resource, e);
            if (found.isString()) {
                path = found.str();
                scale = s;
                break;
            }
        }
        if (!path.empty()) break;
    }
    if (path.empty()) return nullptr;
    Value data = NSData_File::dataWithContentsOfFile(path);
    // The search is not resumed with another variant when the file found is empty or unreadable.
    if (!data.isData() || data.bytes().empty()) return nullptr;
    return imageWithDataScale(data, scale);
}

std::shared_ptr<ZQImage> ZQImage::imageWithContentsOfFile(const std::string& path) {
    auto image = make<ZQImage>();
    return image->initWithContentsOfFile(path) ? image : nullptr;
}

std::shared_ptr<ZQImage> ZQImage::imageWithData(const Value& data) { return imageWithDataScale(data, 1.0); }

std::shared_ptr<ZQImage> ZQImage::imageWithDataScale(const Value& data, double scale) {
    // Created first and initialised after, because initWithDataScale calls shared_from_this, which
    // needs a shared pointer that already owns the object.
    auto image = make<ZQImage>();
    return image->initWithDataScale(data, scale) ? image : nullptr;
}

bool ZQImage::initWithContentsOfFile(const std::string& path) {
    Value data = NSData_File::dataWithContentsOfFile(path);
    // A missing file is not checked here; the call below turns down anything that is not non-empty
    // data.
    return initWithDataScale(data, ZQImageScaleFromPath(path));
}

// All failures return before the object is changed, so after false it has no picture or decoder
// from this data.
bool ZQImage::initWithDataScale(const Value& data, double scale) {
    if (!data.isData() || data.bytes().empty()) return false;
    // Zero or less stands for the main screen's scale.
    if (scale <= 0) scale = GraphicsMainScreenScale();
    auto decoder = ZQImageDecoder::decoderWithData(data, scale);
    if (!decoder) return false;
    auto frame = decoder->frameAtIndex(0, true);
    if (!frame || !frame->image || !frame->image->CGImage()) return false;
    initWithCGImage(frame->image->CGImage(), decoder->scale(), frame->image->imageOrientation());
    animatedImageType_ = decoder->type();
    // A still image drops its decoder. The null decoder_ then means "not animated" to the methods
    // below: no frames, no animated data, and archiving by UIImage.
    if (decoder->frameCount() > 1) {
        decoder_ = decoder;
        const CGImageRef& cg = frame->image->CGImage();
        // Row bytes may include padding, so they are used instead of width × 4. With 400 bytes a
        // row, 50 rows and 10 frames, one frame is 20000 bytes and the total 200000. Frame 0's
        // size stands for each frame.
        bytesPerFrame_ = cg->bytesPerRow() * cg->height();
        animatedImageMemorySize_ = bytesPerFrame_ * decoder->frameCount();
    }
    UIImage_ZQImageCoder::setZQ_isDecodedForDisplay(std::static_pointer_cast<UIImage>(shared_from_this()), true);
    return true;
}

Value ZQImage::animatedImageData() const { return decoder_ ? decoder_->data() : Value(); }

bool ZQImage::preloadAllAnimatedImageFrames() const {
    std::lock_guard lock(preloadLock_);
    return preloading_;
}

// Turning it on decodes all frames at once on the calling thread; turning it off replaces the list
// with an empty one. Setting the current value again does nothing.
void ZQImage::setPreloadAllAnimatedImageFrames(bool preload) {
    {
        std::lock_guard lock(preloadLock_);
        if (preloading_ == preload) return;
        preloading_ = preload;
    }
    // Built with the lock released: animatedImageFrameAtIndex takes the same lock, and other
    // threads can go on fetching single frames meanwhile.
    std::vector<std::shared_ptr<UIImage>> frames;
    if (preload && decoder_ && decoder_->frameCount() > 0) {
        size_t n = decoder_->frameCount();
        frames.reserve(n);
        // A frame that fails stays in the list as null, which keeps the positions right. It is not
        // tried again while the list is in place.
        for (size_t i = 0; i < n; ++i) frames.push_back(animatedImageFrameAtIndex(i));
    }
    std::lock_guard lock(preloadLock_);
    preloadedFrames_ = std::move(frames);
}

// A still image reports 0 here, not 1.
size_t ZQImage::animatedImageFrameCount() { return decoder_ ? decoder_->frameCount() : 0; }

size_t ZQImage::animatedImageLoopCount() { return decoder_ ? decoder_->loopCount() : 0; }

size_t ZQImage::animatedImageBytesPerFrame() { return bytesPerFrame_; }

std::shared_ptr<UIImage> ZQImage::animatedImageFrameAtIndex(size_t index) {
    // Also covers a null decoder_: the count is then 0, so no index gets as far as the decoder
    // call below.
    if (index >= animatedImageFrameCount()) return nullptr;
    {
        // Held only for the lookup, not while a frame is decoded.
        std::lock_guard lock(preloadLock_);
        if (index < preloadedFrames_.size()) return preloadedFrames_[index];
    }
    auto frame = decoder_->frameAtIndex(index, true);
    return frame ? frame->image : nullptr;
}

double ZQImage::animatedImageDurationAtIndex(size_t index) {
    double duration = decoder_ ? decoder_->frameDurationAtIndex(index) : 0;
    // Browsers' rule for delays too short to be meant: 0.1 s.
    if (duration < double(0.011f)) duration = double(0.100f);
    return duration;
}

void ZQImage::encodeWithCoder(NSCoder& coder) {
    // Empty for still images, which therefore take the platform's path below.
    Value data = animatedImageData();
    if (data.isData() && !data.bytes().empty()) {
        coder.encodeDoubleForKey(scale(), "ZQImageScale");
        coder.encodeObjectForKey(data, "ZQImageData");
        // UIImage's own keys are not written in this case, so decoding has to look for the kit's
        // data first.
        return;
    }
    UIImage::encodeWithCoder(coder);
}

bool ZQImage::initWithCoder(NSCoder& coder) {
    Value data = coder.decodeObjectOfClassForKey("NSData", "ZQImageData");
    // The image is built again from the encoded data, as when first loaded. If that data cannot be
    // decoded, the result is false, with no second try through UIImage.
    if (data.isData() && !data.bytes().empty())
        return initWithDataScale(data, coder.decodeDoubleForKey("ZQImageScale"));
    return UIImage::initWithCoder(coder);
}

// --- ZQFrameImage --------------------------------------------------------------------------

namespace {

std::vector<double> repeated(double duration, size_t count) { return std::vector<double>(count, duration); }

}  // namespace

std::shared_ptr<ZQFrameImage> ZQFrameImage::initWithImagePathsOneFrameDurationLoopCount(
    const std::vector<std::string>& paths, double oneFrameDuration, size_t loopCount) {
    // Spreads one duration over the frames: three paths at 0.1 s give {0.1, 0.1, 0.1}. An empty
    // list stays empty and is turned down by the other initialiser.
    return initWithImagePathsFrameDurationsLoopCount(paths, repeated(oneFrameDuration, paths.size()), loopCount);
}

std::shared_ptr<ZQFrameImage> ZQFrameImage::initWithImagePathsFrameDurationsLoopCount(
    const std::vector<std::string>& paths, const std::vector<double>& frameDurations, size_t loopCount) {
    // Each path needs its own duration.
    if (paths.empty() || paths.size() != frameDurations.size()) return nullptr;
    double scale = ZQImageScaleFromPath(paths.front());
    // Only the first file is read now, as the image's own picture. A later file that is missing is
    // noticed when its frame is asked for, which then gives null.
    auto first = decodedImageFromData(NSData_File::dataWithContentsOfFile(paths.front()), scale);
    if (!first || !first->CGImage()) return nullptr;
    auto image = make<ZQFrameImage>();
    image->initWithCGImage(first->CGImage(), scale, UIImageOrientationUp);
    // The first frame's size stands for each frame.
    image->oneFrameBytes_ = first->CGImage()->bytesPerRow() * first->CGImage()->height();
    image->imagePaths_ = paths;
    image->frameDurations_ = frameDurations;
    image->loopCount_ = loopCount;
    return image;
}

std::shared_ptr<ZQFrameImage> ZQFrameImage::initWithImageDataArrayOneFrameDurationLoopCount(
    const std::vector<Value>& dataArray, double oneFrameDuration, size_t loopCount) {
    return initWithImageDataArrayFrameDurationsLoopCount(dataArray, repeated(oneFrameDuration, dataArray.size()),
                                                         loopCount);
}

std::shared_ptr<ZQFrameImage> ZQFrameImage::initWithImageDataArrayFrameDurationsLoopCount(
    const std::vector<Value>& dataArray, const std::vector<double>& frameDurations, size_t loopCount) {
    if (dataArray.empty() || dataArray.size() != frameDurations.size()) return nullptr;
    // Data has no file name to take a scale from, so the main screen's is used, here and for later
    // frames.
    double scale = GraphicsMainScreenScale();
    auto first = decodedImageFromData(dataArray.front(), scale);
    if (!first || !first->CGImage()) return nullptr;
    auto image = make<ZQFrameImage>();
    image->initWithCGImage(first->CGImage(), scale, UIImageOrientationUp);
    image->oneFrameBytes_ = first->CGImage()->bytesPerRow() * first->CGImage()->height();
    image->imageDatas_ = dataArray;
    image->frameDurations_ = frameDurations;
    image->loopCount_ = loopCount;
    return image;
}

// The factories fill either the paths or the data, not both. An image with neither counts as one
// frame: itself.
size_t ZQFrameImage::animatedImageFrameCount() {
    if (!imagePaths_.empty()) return imagePaths_.size();
    if (!imageDatas_.empty()) return imageDatas_.size();
    return 1;
}

// The result is not kept, so each call reads and decodes again; a caller that shows frames
// repeatedly should buffer them.
std::shared_ptr<UIImage> ZQFrameImage::animatedImageFrameAtIndex(size_t index) {
    if (!imagePaths_.empty()) {
        if (index >= imagePaths_.size()) return nullptr;
        const std::string& path = imagePaths_[index];
        // Each file's scale comes from its own name, so it may differ from the first one's.
        return decodedImageFromData(NSData_File::dataWithContentsOfFile(path), ZQImageScaleFromPath(path));
    }
    if (!imageDatas_.empty()) {
        if (index >= imageDatas_.size()) return nullptr;
        return decodedImageFromData(imageDatas_[index], GraphicsMainScreenScale());
    }
    return index == 0 ? std::static_pointer_cast<UIImage>(shared_from_this()) : nullptr;
}

double ZQFrameImage::animatedImageDurationAtIndex(size_t index) {
    // Past the end gives 0. Unlike ZQImage, short durations are passed on as given.
    return index < frameDurations_.size() ? frameDurations_[index] : 0;
}

// --- ZQSpriteSheetImage ----------------------------------------------------------------------

std::shared_ptr<ZQSpriteSheetImage> ZQSpriteSheetImage::initWithSpriteSheetImageContentRectsFrameDurationsLoopCount(
    const std::shared_ptr<UIImage>& sheet, const std::vector<CGRect>& contentRects,
    const std::vector<double>& frameDurations, size_t loopCount) {
    // Each rectangle needs its own duration, and a sheet without a bitmap is turned down.
    if (!sheet || !sheet->CGImage() || contentRects.empty() || frameDurations.empty() ||
        contentRects.size() != frameDurations.size())
        return nullptr;
    auto image = make<ZQSpriteSheetImage>();
    image->initWithCGImage(sheet->CGImage(), sheet->scale(), sheet->imageOrientation());
    image->contentRects_ = contentRects;
    image->frameDurations_ = frameDurations;
    image->loopCount_ = loopCount;
    return image;
}

// Converts a frame's rectangle from the sheet's size units to the layer's unit square. On a 200 ×
// 100 sheet, (50, 0, 50, 50) becomes (0.25, 0, 0.25, 0.5). Where no usable rectangle results, the
// whole sheet is returned.
CGRect ZQSpriteSheetImage::contentsRectForCALayerAtIndex(size_t index) {
    CGRect layerRect = CGRectMake(0, 0, 1, 1);
    if (index >= contentRects_.size()) return layerRect;
    CGSize imageSize = size();
    // Keeps the divisions below away from a zero or nearly zero size.
    if (imageSize.width <= 0.01 || imageSize.height <= 0.01) return layerRect;
    CGRect rect = contentRects_[index];
    rect.origin.x /= imageSize.width;
    rect.size.width /= imageSize.width;
    rect.origin.y /= imageSize.height;
    rect.size.height /= imageSize.height;
    // Clips what lies outside the sheet: x 0.9 with width 0.2 keeps a width of 0.1. A rectangle
    // wholly outside leaves nothing and falls back to the whole sheet.
    rect = CGRectIntersection(rect, layerRect);
    if (CGRectIsNull(rect) || CGRectIsEmpty(rect)) return layerRect;
    return rect;
}

std::shared_ptr<UIImage> ZQSpriteSheetImage::animatedImageFrameAtIndex(size_t) {
    // The same image for any index; what changes from frame to frame is the rectangle.
    return std::static_pointer_cast<UIImage>(shared_from_this());
}

double ZQSpriteSheetImage::animatedImageDurationAtIndex(size_t index) {
    return index < frameDurations_.size() ? frameDurations_[index] : 0;
}

rt::Optional<CGRect> ZQSpriteSheetImage::animatedImageContentsRectAtIndex(size_t index) {
    // Given in the sheet's own units, not the unit square of contentsRectForCALayerAtIndex. Past
    // the end it is a zero rectangle, not an empty optional.
    return index < contentRects_.size() ? contentRects_[index] : CGRectZero;
}
