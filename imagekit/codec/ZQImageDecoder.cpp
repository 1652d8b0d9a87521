/*
 * Turns encoded bytes, complete or still arriving, into frames ready to show. updateData fixes the
 * type from the first bytes, then fills the frame list through ImageIO or, for a finished animated
 * PNG, through the kit's own parser. frameAtIndex decodes a single frame directly, or builds it on
 * a canvas kept between calls when frames depend on earlier ones. Decoding state is guarded by
 * lock_ and the frame list by framesLock_; where both are needed, lock_ is taken first. Once the
 * final data is in, further updates are refused.
 */
#include "imagekit/codec/ZQImageDecoder.h"

#include "imagekit/codec/UIImage+ZQImageCoder.h"
#include "platform/graphics/UIGraphics.h"

namespace {

// Marks the blend canvas as holding no frame. It needs its own test before adding 1, since
// SIZE_MAX + 1 wraps to 0 and would look like the step to frame 0.
constexpr size_t kNoFrame = SIZE_MAX;
constexpr CGBitmapInfo kCanvasInfo = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host;

// A row size of 0 lets the platform choose one.
CGContextRef newCanvas(size_t width, size_t height) {
    return CGBitmapContextCreate(nullptr, width, height, 8, 0, ZQImageDeviceRGB(), kCanvasInfo);
}

// Multiplies in 64 bits, so two 32-bit sides cannot overflow. A picture of exactly the maximum is
// still allowed.
bool overCap(uint64_t width, uint64_t height) { return width * height > kCGImageMaxPixels; }

}  // namespace

ZQImageFrame ZQImageFrame::frameWithImage(std::shared_ptr<UIImage> image) {
    ZQImageFrame f;
    f.image = std::move(image);
    return f;
}

// Hands over all the data as final, so a decoder returned from here has at least one frame and
// takes no more updates. Data that yields no frame gives nullptr.
std::shared_ptr<ZQImageDecoder> ZQImageDecoder::decoderWithData(const Value& data, double scale) {
    if (!data.isData()) return nullptr;
    auto decoder = std::make_shared<ZQImageDecoder>(scale);
    decoder->updateData(data, true);
    return decoder->frameCount() > 0 ? decoder : nullptr;
}

ZQImageDecoder::ZQImageDecoder(double scale) : scale_(scale <= 0 ? 1 : scale) {}

ZQImageDecoder::ZQImageDecoder() : ZQImageDecoder(GraphicsMainScreenScale()) {}

ZQImageDecoder::~ZQImageDecoder() = default;

bool ZQImageDecoder::updateData(const Value& data, bool final) {
    std::lock_guard lock(lock_);
    return updateLocked(data, final);
}

// Expects the whole of the data so far, not just the new piece, which is why anything shorter than
// the last update is refused. So is an update after the final one, or one whose type no longer
// matches the detected type. The caller must hold lock_.
bool ZQImageDecoder::updateLocked(const Value& data, bool final) {
    if (finalized_ || !data.isData() || data.bytes().size() < data_.bytes().size()) return false;
    ZQImageType type = ZQImageDetectType(data);
    if (sourceTypeDetected_ && type != type_) return false;
    // Set before the length check below, so a final update of 16 bytes or fewer still closes the
    // decoder, with no frames.
    finalized_ = final;
    data_ = data;
    if (!sourceTypeDetected_) {
        // Shorter data is accepted and waits: its first bytes may not tell yet.
        if (data.bytes().size() <= 16) return true;
        type_ = type;
        sourceTypeDetected_ = true;
    }
    updateSource();
    return true;
}

void ZQImageDecoder::updateSource() {
    switch (type_) {
        // Only logs and leaves the frame list empty, so decoderWithData returns nullptr for WebP.
        case ZQImageTypeWebP: ZQImageLogWebPUnavailable(__func__, __LINE__); break;
        case ZQImageTypePNG: updateSourceAPNG(); break;
        default: updateSourceImageIO(); break;
    }
}

void ZQImageDecoder::updateSourceImageIO() {
    // Runs again for each update while data arrives, so everything derived from the earlier bytes
    // is reset first.
    width_ = height_ = 0;
    loopCount_ = 0;
    orientation_ = UIImageOrientationUp;
    needBlend_ = false;
    std::vector<ZQImageDecoderFrame> frames;
    // The new list is built aside and put in place in one step. frameCount and
    // frameDurationAtIndex take only framesLock_, so they see either the old list or the new one,
    // never a half-filled one.
    auto swapIn = [&] {
        std::lock_guard framesLock(framesLock_);
        frames_ = std::move(frames);
    };
    // Data that is complete at the first parse gets an ordinary source. Otherwise an incremental
    // source is made once and fed the full data so far on each update, the last time with the
    // final flag.
    if (!source_) {
        if (finalized_) {
            source_ = CGImageSourceCreateWithData(data_, Value());
        } else {
            source_ = CGImageSourceCreateIncremental(Value());
            if (source_) CGImageSourceUpdateData(source_, data_, false);
        }
    } else {
        CGImageSourceUpdateData(source_, data_, finalized_);
    }
    if (!source_) return swapIn();
    size_t count = CGImageSourceGetCount(source_);
    if (count == 0) return swapIn();
    // Until the data is complete just the first frame is offered; newUnblendedImage holds to the
    // same rule and refuses later indexes.
    if (!finalized_) {
        count = 1;
    } else if (type_ == ZQImageTypePNG) {
        count = 1;  // animation comes from the APNG path
    } else if (type_ == ZQImageTypeGIF) {
        Value gif = CGImageSourceCopyProperties(source_, Value())[kCGImagePropertyGIFDictionary];
        loopCount_ = size_t(std::max<int64_t>(0, gif[kCGImagePropertyGIFLoopCount].integerValue()));
    }
    for (size_t i = 0; i < count; ++i) {
        ZQImageDecoderFrame frame;
        frame.index = i;
        // A frame that names itself as its blend start depends on no other, so frames from this
        // path are never put together on the canvas.
        frame.blendFromIndex = i;
        frame.hasAlpha = true;
        frame.isFullSize = true;
        Value props = CGImageSourceCopyPropertiesAtIndex(source_, i, Value());
        if (props.isDictionary()) {
            frame.width = size_t(std::max<int64_t>(0, props[kCGImagePropertyPixelWidth].integerValue()));
            frame.height = size_t(std::max<int64_t>(0, props[kCGImagePropertyPixelHeight].integerValue()));
            if (type_ == ZQImageTypeGIF) {
                Value gif = props[kCGImagePropertyGIFDictionary];
                // The unclamped delay is preferred because the other value replaces very short
                // delays. A missing delay gives 0; ZQImage decides what so short a duration plays
                // as.
                Value delay = gif[kCGImagePropertyGIFUnclampedDelayTime];
                if (!delay.isNumber()) delay = gif[kCGImagePropertyGIFDelayTime];
                frame.duration = delay.isNumber() ? delay.doubleValue() : 0;
            }
        }
        // The first frame gives the size and orientation for the whole image.
        if (i == 0 && width_ + height_ == 0) {
            width_ = frame.width;
            height_ = frame.height;
            orientation_ = props.isDictionary()
                               ? UIImageOrientationFromEXIF(int(props[kCGImagePropertyOrientation].integerValue()))
                               : UIImageOrientationUp;
        }
        frames.push_back(std::move(frame));
    }
    // An image over the pixel limit ends up with no frames, so nothing will try to allocate a
    // canvas for it.
    if (overCap(width_, height_)) frames.clear();
    swapIn();
}

// ImageIO parses the data first, so a plain PNG, or one still arriving, already has its single
// frame when this returns early. Only finished data with an animation replaces that result.
void ZQImageDecoder::updateSourceAPNG() {
    apng_.reset();
    updateSourceImageIO();
    // frameCount takes just framesLock_, so it can be called here although lock_ is already held.
    if (frameCount() == 0 || !finalized_) return;
    const Bytes& bytes = data_.bytes();
    auto info = ZQAPNGParse(bytes.data(), bytes.size());
    if (!info || info->frames.empty()) return;
    if (info->frames.size() == 1 && info->firstFrameIsCover) return;
    if (overCap(info->width, info->height)) {
        std::lock_guard framesLock(framesLock_);
        frames_.clear();
        return;
    }
    // newUnblendedImage asks source_ before apng_, so leaving it set would send every frame to
    // ImageIO. No later update needs it, as the data is final.
    source_.reset();
    size_t canvasW = info->width, canvasH = info->height;
    std::vector<ZQImageDecoderFrame> frames;
    // The earliest frame from which the canvas can be rebuilt for the frames still to come.
    size_t lastBlendIndex = 0;
    bool needBlend = false;
    for (size_t i = 0; i < info->frames.size(); ++i) {
        const ZQAPNGFrameInfo& f = info->frames[i];
        ZQImageDecoderFrame frame;
        frame.index = i;
        // A denominator of 0 counts as 100: a delay of 5/0 is 0.05 s.
        frame.duration = double(f.delayNum) / double(f.delayDen == 0 ? 100 : f.delayDen);
        frame.hasAlpha = true;
        frame.width = f.width;
        frame.height = f.height;
        frame.offsetX = f.xOffset;
        // APNG measures from the top and the drawing context from the bottom. On a canvas 100
        // high, a frame 30 high at 10 from the top gets 100 - 10 - 30 = 60.
        frame.offsetY = canvasH - f.yOffset - f.height;  // inside the canvas: checked by the parser
        frame.isFullSize = f.width == canvasW && f.height == canvasH && f.xOffset == 0 && f.yOffset == 0;
        frame.dispose = f.disposeOp == 1   ? ZQImageDisposeBackground
                        : f.disposeOp == 2 ? ZQImageDisposePrevious
                                           : ZQImageDisposeNone;
        frame.blend = f.blendOp == 1 ? ZQImageBlendOver : ZQImageBlendNone;
        // Covers the whole canvas and replaces it, so nothing earlier matters to it. Later frames
        // may start from here too, unless its disposal puts the former canvas back; then they
        // still need the older start.
        if (frame.isFullSize && frame.blend == ZQImageBlendNone) {
            frame.blendFromIndex = i;
            if (frame.dispose != ZQImageDisposePrevious) lastBlendIndex = i;
        } else if (frame.isFullSize && frame.dispose == ZQImageDisposeBackground) {
            frame.blendFromIndex = lastBlendIndex;
            lastBlendIndex = i + 1;
        } else {
            frame.blendFromIndex = lastBlendIndex;
        }
        if (frame.blendFromIndex != i) needBlend = true;
        frames.push_back(frame);
    }
    width_ = canvasW;
    height_ = canvasH;
    loopCount_ = info->playCount;
    needBlend_ = needBlend;
    // Moved only now, because the lines above still read from info. newUnblendedImage uses it
    // later to cut out single frames.
    apng_ = std::move(info);
    blendFrameIndex_ = kNoFrame;
    std::lock_guard framesLock(framesLock_);
    frames_ = std::move(frames);
}

CGRect ZQImageDecoder::frameRect(const ZQImageFrame& f) const {
    return CGRectMake(double(f.offsetX), double(f.offsetY), double(f.width), double(f.height));
}

// Decodes one frame by itself, without its predecessors. With extendToCanvas the result is brought
// to canvas size where possible, and decoded tells whether it was really redrawn into memory; if
// that fails for a source image, the raw image comes back with decoded false. The caller must hold
// lock_ but not framesLock_, which is taken here.
CGImageRef ZQImageDecoder::newUnblendedImage(size_t index, bool extendToCanvas, bool* decoded) {
    if (decoded) *decoded = false;
    if (!finalized_ && index > 0) return nullptr;
    ZQImageDecoderFrame frame;
    {
        std::lock_guard framesLock(framesLock_);
        if (index >= frames_.size()) return nullptr;
        frame = frames_[index];
    }
    if (source_) {
        CGImageRef image = CGImageSourceCreateImageAtIndex(source_, index, D({{kCGImageSourceShouldCache, true}}));
        if (!image || !extendToCanvas) return image;
        if (image->width() == width_ && image->height() == height_) {
            if (auto copy = ZQImageCopyDecoded(image, true)) {
                if (decoded) *decoded = true;
                return copy;
            }
            return image;
        }
        auto canvas = newCanvas(width_, height_);
        if (!canvas) return image;
        // A smaller picture goes to the top left corner, and the context counts from the bottom:
        // 40 high on a canvas of 100 is drawn at y = 60.
        CGContextDrawImage(
            canvas, CGRectMake(0, double(height_ - image->height()), double(image->width()), double(image->height())),
            image);
        if (decoded) *decoded = true;
        return CGBitmapContextCreateImage(canvas);
    }
    if (apng_) {
        std::vector<uint8_t> bytes = ZQAPNGCopyFrameData(data_.bytes().data(), *apng_, uint32_t(index));
        if (bytes.empty()) return nullptr;
        CGImageRef image = CGImageCreateWithPNGDataProvider(CGDataProviderCreateWithCFData(std::move(bytes)), nullptr,
                                                            false, kCGRenderingIntentDefault);
        if (!image || !extendToCanvas) return image;
        if (frame.isFullSize) {
            // Drawn on a clear canvas of its own size it stays itself: its decoded copy.
            if (auto copy = ZQImageCopyDecoded(image, true)) {
                if (decoded) *decoded = true;
                return copy;
            }
        }
        auto canvas = newCanvas(width_, height_);
        if (!canvas) return nullptr;
        CGContextDrawImage(canvas, frameRect(frame), image);
        if (decoded) *decoded = true;
        return CGBitmapContextCreateImage(canvas);
    }
    return nullptr;
}

// A new canvas is blank, so the record of the last frame drawn on it has to go at the same moment.
void ZQImageDecoder::createBlendContextIfNeeded() {
    if (!blendCanvas_) {
        blendCanvas_ = newCanvas(width_, height_);
        blendFrameIndex_ = kNoFrame;
    }
}

// Applies an earlier frame only for what it leaves behind. Restoring the previous canvas leaves no
// trace, so nothing is drawn; disposal to background leaves a cleared rectangle whatever was drawn
// before. Both cases save a decode.
void ZQImageDecoder::blendImageWithFrame(const ZQImageDecoderFrame& frame) {
    if (frame.dispose == ZQImageDisposePrevious) return;
    CGRect rect = frameRect(frame);
    if (frame.dispose == ZQImageDisposeBackground) {
        CGContextClearRect(blendCanvas_, rect);
        return;
    }
    CGImageRef image = newUnblendedImage(frame.index, false, nullptr);
    // Replacing means clearing first: drawing alone composites, and old pixels would show through
    // the frame's transparent parts.
    if (frame.blend == ZQImageBlendNone) CGContextClearRect(blendCanvas_, rect);
    if (image) CGContextDrawImage(blendCanvas_, rect, image);
}

// Expects the canvas as the preceding frame left it. Draws the frame, takes the picture, then
// applies the disposal so the canvas is ready for the next index. The picture must be taken before
// the disposal, which would otherwise wipe the frame from it. If the frame does not decode, the
// picture is the canvas without it.
CGImageRef ZQImageDecoder::newBlendedImageWithFrame(const ZQImageDecoderFrame& frame) {
    CGRect rect = frameRect(frame);
    CGImageRef unblended = newUnblendedImage(frame.index, false, nullptr);
    auto draw = [&] {
        if (frame.blend == ZQImageBlendNone) CGContextClearRect(blendCanvas_, rect);
        if (unblended) CGContextDrawImage(blendCanvas_, rect, unblended);
    };
    CGImageRef result;
    if (frame.dispose == ZQImageDisposePrevious) {
        CGImageRef previous = CGBitmapContextCreateImage(blendCanvas_);
        draw();
        result = CGBitmapContextCreateImage(blendCanvas_);
        // The saved canvas may have transparent parts, through which the frame just drawn would
        // remain visible if the canvas were not cleared first.
        CGContextClearRect(blendCanvas_, CGRectMake(0, 0, double(width_), double(height_)));
        if (previous) CGContextDrawImage(blendCanvas_, CGRectMake(0, 0, double(width_), double(height_)), previous);
    } else if (frame.dispose == ZQImageDisposeBackground) {
        draw();
        result = CGBitmapContextCreateImage(blendCanvas_);
        CGContextClearRect(blendCanvas_, rect);
    } else {
        draw();
        result = CGBitmapContextCreateImage(blendCanvas_);
    }
    return result;
}

std::optional<ZQImageFrame> ZQImageDecoder::frameAtIndex(size_t index, bool decodeForDisplay) {
    std::lock_guard lock(lock_);
    return frameLocked(index, decodeForDisplay);
}

std::optional<ZQImageFrame> ZQImageDecoder::frameLocked(size_t index, bool decodeForDisplay) {
    ZQImageDecoderFrame frame;
    {
        // Copies the entry and lets go of framesLock_ before any decoding, since newUnblendedImage
        // takes it again and readers of the list should not wait for a decode.
        std::lock_guard framesLock(framesLock_);
        if (index >= frames_.size()) return std::nullopt;
        frame = frames_[index];
    }
    // An icon file can hold pictures of different sizes, so each keeps its own instead of being
    // padded to the first one's.
    bool extendToCanvas = decodeForDisplay && type_ != ZQImageTypeICO;
    if (!needBlend_) {
        bool decoded = false;
        CGImageRef image = newUnblendedImage(index, extendToCanvas, &decoded);
        if (!image) return std::nullopt;
        // Covers the cases where extending was not asked for or did not produce a redrawn copy. If
        // this copy fails as well, the undecoded image is still returned, marked as such.
        if (decodeForDisplay && !decoded) {
            if (auto copy = ZQImageCopyDecoded(image, true)) {
                image = copy;
                decoded = true;
            }
        }
        auto ui = UIImage::imageWithCGImage(image, scale_, orientation_);
        UIImage_ZQImageCoder::setZQ_isDecodedForDisplay(ui, decoded);
        ZQImageFrame out = frame;
        out.image = ui;
        return out;
    }

    createBlendContextIfNeeded();
    if (!blendCanvas_) return std::nullopt;
    CGImageRef image;
    // In normal playback the canvas already holds everything up to the frame before, so one decode
    // is enough. Any other request, even for the same frame twice, goes through the rebuild below.
    if (blendFrameIndex_ != kNoFrame && blendFrameIndex_ + 1 == frame.index) {
        image = newBlendedImageWithFrame(frame);
    } else {
        CGContextClearRect(blendCanvas_, CGRectMake(0, 0, double(width_), double(height_)));
        if (frame.blendFromIndex == frame.index) {
            CGImageRef unblended = newUnblendedImage(index, false, nullptr);
            if (unblended) CGContextDrawImage(blendCanvas_, frameRect(frame), unblended);
            image = CGBitmapContextCreateImage(blendCanvas_);
            if (frame.dispose == ZQImageDisposeBackground) CGContextClearRect(blendCanvas_, frameRect(frame));
        } else {
            std::vector<ZQImageDecoderFrame> replay;
            {
                std::lock_guard framesLock(framesLock_);
                // The range stops before the wanted frame: with a start of 2 and index 5, frames
                // 2, 3 and 4 are replayed and newBlendedImageWithFrame then adds 5.
                replay.assign(frames_.begin() + long(frame.blendFromIndex), frames_.begin() + long(frame.index));
            }
            for (const auto& earlier : replay) blendImageWithFrame(earlier);
            image = newBlendedImageWithFrame(frame);
        }
    }
    blendFrameIndex_ = index;
    if (!image) return std::nullopt;
    auto ui = UIImage::imageWithCGImage(image, scale_, orientation_);
    UIImage_ZQImageCoder::setZQ_isDecodedForDisplay(ui, true);
    ZQImageFrame out = frame;
    // The image now covers the whole canvas with earlier frames included, so the frame is reported
    // as full size with nothing left to blend or dispose of.
    if (extendToCanvas) {
        out.width = width_;
        out.height = height_;
        out.offsetX = out.offsetY = 0;
        out.dispose = ZQImageDisposeNone;
        out.blend = ZQImageBlendNone;
    }
    out.image = ui;
    return out;
}

// Takes only framesLock_, so it does not wait for a decode in progress, which holds lock_. An
// index past the end gives 0.
double ZQImageDecoder::frameDurationAtIndex(size_t index) {
    std::lock_guard framesLock(framesLock_);
    return index < frames_.size() ? frames_[index].duration : 0;
}

Value ZQImageDecoder::framePropertiesAtIndex(size_t index) {
    std::lock_guard lock(lock_);
    // An animated PNG on the kit's own path has given up its source, so it has no properties to
    // offer; the same goes for imageProperties.
    if (!source_) return Value();
    return CGImageSourceCopyPropertiesAtIndex(source_, index, Value());
}

Value ZQImageDecoder::imageProperties() {
    std::lock_guard lock(lock_);
    if (!source_) return Value();
    return CGImageSourceCopyProperties(source_, Value());
}

// This and the getters below, except frameCount, take lock_ and so may wait while another thread
// decodes a frame.
Value ZQImageDecoder::data() const {
    std::lock_guard lock(lock_);
    return data_;
}

ZQImageType ZQImageDecoder::type() const {
    std::lock_guard lock(lock_);
    return type_;
}

size_t ZQImageDecoder::frameCount() const {
    std::lock_guard framesLock(framesLock_);
    return frames_.size();
}

size_t ZQImageDecoder::loopCount() const {
    std::lock_guard lock(lock_);
    return loopCount_;
}

size_t ZQImageDecoder::width() const {
    std::lock_guard lock(lock_);
    return width_;
}

size_t ZQImageDecoder::height() const {
    std::lock_guard lock(lock_);
    return height_;
}

bool ZQImageDecoder::isFinalized() const {
    std::lock_guard lock(lock_);
    return finalized_;
}
