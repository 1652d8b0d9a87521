/*
 * Collects images, each with a duration, and encodes them into one file in memory or on disk. An
 * item is kept as it was given (a UIImage, encoded bytes or a file URL) and is read only when
 * encoding starts; images_ and durations_ run in parallel by index. Image IO writes every
 * supported type except a PNG of several images. That one is assembled here: each image is encoded
 * as its own PNG, and the chunks are then merged into a single animated file with one running
 * sequence number.
 */
#include "imagekit/codec/ZQImageEncoder.h"

#include <zlib.h>

#include <cmath>

#include "imagekit/cache/ZQInitError.h"
#include "imagekit/codec/ZQImage.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/runtime/NSURL.h"

namespace {

// PNG integers are big-endian, so 0x01020304 is appended as 01 02 03 04. The shift count must be
// signed: it ends the loop by going from 0 to -8.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Appends a chunk: length, type, data, CRC-32 over type and data.
void putChunk(std::vector<uint8_t>& out, uint32_t fourcc, const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    // Kept as an index, not a pointer, because the appends below may reallocate the vector.
    size_t typeAt = out.size();
    put32(out, fourcc);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, uint32_t(crc32(0, out.data() + typeAt, uInt(4 + data.size()))));
}

// Builds the 26 data bytes of a frame control chunk. Every frame sits at the canvas's top left,
// replaces what lies under it and is cleared afterwards, so a small frame after a large one does
// not show the remains of the large one around it.
std::vector<uint8_t> fcTL(uint32_t sequence, uint32_t width, uint32_t height, double duration) {
    std::vector<uint8_t> d;
    auto [num, den] = ZQAPNGDelayFraction(duration);
    put32(d, sequence);
    put32(d, width);
    put32(d, height);
    put32(d, 0);  // x offset
    put32(d, 0);  // y offset
    put16(d, num);
    put16(d, den);
    d.push_back(1);  // dispose: background
    d.push_back(0);  // blend: source
    return d;
}

}  // namespace

// Finds a small fraction close to the duration, with both parts at most 255. For 2.5 the whole
// part 2 gives 2/1, the remainder 0.5 inverts to 2, and the next convergent is (2*2+1)/(2*1+0) =
// 5/2.
std::pair<uint16_t, uint16_t> ZQAPNGDelayFraction(double duration) {
    if (duration >= 255) return {255, 1};
    // A duration of 0 also ends here and becomes 1/255 of a second, so no frame is written with a
    // zero delay.
    if (duration <= 1.0 / 255) return {1, 255};
    // Convergents of the continued fraction; the first two are 0/1 and 1/0.
    constexpr int kTerms = 10;
    const double eps = 0.5 / 255;
    long p[kTerms], q[kTerms];
    p[0] = 0, q[0] = 1;
    p[1] = 1, q[1] = 0;
    long num = 0, den = 0;
    for (int i = 2; i < kTerms; ++i) {
        long a = std::lrint(std::floor(duration));
        p[i] = a * p[i - 1] + p[i - 2];
        q[i] = a * q[i - 1] + q[i - 2];
        // Leaves before num and den are overwritten, so the last convergent that fitted stands.
        // For 3.14159 that is 22/7, since the next one, 333/106, has a numerator above 255.
        if (p[i] > 255 || q[i] > 255) break;
        num = p[i];
        den = q[i];
        // A remainder this small counts as zero. Stopping here also keeps the next line from
        // dividing by zero when the value is whole.
        if (std::fabs(duration - double(a)) < eps) break;
        duration = 1.0 / (duration - double(a));
    }
    if (num == 0 || den == 0) return {1, 100};
    return {uint16_t(num), uint16_t(den)};
}

ZQImageEncoder::ZQImageEncoder(ZQImageType type) : type_(type) {
    bool lossy = type == ZQImageTypeJPEG || type == ZQImageTypeJPEG2000;
    quality_ = lossy ? 0.9 : 1.0;
    lossless_ = !lossy;
}

// An encoder cannot exist without a type, so this throws on every call and returns nothing.
std::shared_ptr<ZQImageEncoder> ZQImageEncoder::init() {
    throw ZQInitError("ZQImageEncoder init error",
                      "ZQImageEncoder must be initialized with a type. Use 'initWithType:' instead.");
}

// Gives nullptr for a type that cannot be encoded, so callers have to check the result before
// using it, as the two one-call functions at the end do.
std::shared_ptr<ZQImageEncoder> ZQImageEncoder::initWithType(ZQImageType type) {
    if (type == ZQImageTypeWebP) {
        ZQImageLogWebPUnavailable(__func__, __LINE__);
        return nullptr;
    }
    // Relies on the numeric order of the enum, where the encodable types run without a gap from
    // JPEG (1) to PNG (8).
    if (type < ZQImageTypeJPEG || type > ZQImageTypePNG) {
        NSLog("[%s: %d] Unsupported image type:%d", __func__, __LINE__, int(type));
        return nullptr;
    }
    return std::make_shared<ZQImageEncoder>(type);
}

void ZQImageEncoder::setQuality(double q) { quality_ = q < 0 ? 0 : q > 1 ? 1 : q; }

// An item and its duration are appended together or not at all, which keeps the two lists aligned.
// Unusable input is ignored without an error, and a negative duration counts as 0.
void ZQImageEncoder::addImage(const std::shared_ptr<UIImage>& image, double duration) {
    if (!image || !image->CGImage()) return;
    images_.push_back(Value(image));
    durations_.push_back(duration < 0 ? 0 : duration);
}

void ZQImageEncoder::addImageWithData(const Value& data, double duration) {
    if (!data.isData() || data.bytes().empty()) return;
    images_.push_back(data);
    durations_.push_back(duration < 0 ? 0 : duration);
}

// Only the URL is stored. The file is read during encoding, so it must still be there then, and a
// change made in between is what gets encoded.
void ZQImageEncoder::addImageWithFile(const std::string& path, double duration) {
    if (path.empty()) return;
    Value url = Value::url(path);
    if (!url.isURL()) return;
    images_.push_back(url);
    durations_.push_back(duration < 0 ? 0 : duration);
}

// Picks the route for encode and encodeToFile. JPEG to GIF (1 to 7) go to Image IO whatever the
// number of images, a PNG only with exactly one; two or more PNG images need encodeAPNG.
bool ZQImageEncoder::usesImageIO() const {
    if (images_.empty()) return false;
    if (type_ >= ZQImageTypeJPEG && type_ <= ZQImageTypeGIF) return true;
    return type_ == ZQImageTypePNG && images_.size() == 1;
}

// A file URL's path; a plain path made into a URL stays that path.
static std::string pathOf(const Value& url) { return NSURL::isFileURL(url) ? NSURL::path(url) : url.absoluteString(); }

// An empty path means encoding to memory. The result differs accordingly: the encoded data or nil
// for memory, a boolean for a path, and nil in both cases if no destination could be made.
Value ZQImageEncoder::encodeWithImageIO(const std::string& path) {
    std::string uti = ZQImageTypeToUTType(type_);
    size_t count = type_ == ZQImageTypeGIF ? images_.size() : 1;
    Value data = Value::data(Bytes(), true);
    CGImageDestinationRef dest = path.empty()
                                     ? CGImageDestinationCreateWithData(data, uti, count, Value())
                                     : CGImageDestinationCreateWithURL(Value::fileURL(path), uti, count, Value());
    if (!dest) return Value();
    if (type_ == ZQImageTypeGIF)
        CGImageDestinationSetProperties(
            dest, D({{kCGImagePropertyGIFDictionary, D({{kCGImagePropertyGIFLoopCount, uint64_t(loopCount_)}})}}));
    for (size_t i = 0; i < images_.size(); ++i) {
        // The delay is written just for a GIF of two or more images; everything else, a GIF of one
        // image included, gets the quality instead.
        Value props = images_.size() == 1 || type_ != ZQImageTypeGIF
                          ? D({{kCGImageDestinationLossyCompressionQuality, quality_}})
                          : D({{kCGImagePropertyGIFDictionary, D({{kCGImagePropertyGIFDelayTime, durations_[i]}})}});
        const Value& item = images_[i];
        if (auto image = item.as<UIImage>()) {
            CGImageRef cg = image->CGImage();
            // The bitmap alone does not carry the UIImage's orientation, so the turn has to be
            // drawn into the pixels before they are added. If that redraw gives nothing, the
            // stored pixels are used as they are.
            if (image->imageOrientation() != UIImageOrientationUp) {
                if (auto upright = ZQImageCopyWithOrientation(cg, image->imageOrientation(), cg->bitmapInfo()))
                    cg = upright;
            }
            CGImageDestinationAddImage(dest, cg, props);
        } else {
            // Bytes and files are handed over as an image source and not turned into a UIImage
            // first. Only image 0 of each source is taken, so an animated item adds its first
            // frame.
            Value bytes = item.isURL() ? NSData_File::dataWithContentsOfFile(pathOf(item)) : item;
            if (auto source = CGImageSourceCreateWithData(bytes, Value()))
                CGImageDestinationAddImageFromSource(dest, source, 0, props);
        }
    }
    bool ok = CGImageDestinationFinalize(dest);
    if (!path.empty()) return Value(ok);
    return ok && !data.bytes().empty() ? data.copy() : Value();
}

// Resolves any of the three kinds of item to an upright bitmap, or nullptr if it cannot be read.
CGImageRef ZQImageEncoder::bitmapOf(const Value& item, bool decoded) {
    std::shared_ptr<UIImage> image = item.as<UIImage>();
    if (!image && item.isURL()) image = UIImage::imageWithContentsOfFile(pathOf(item));
    if (!image && item.isData()) image = UIImage::imageWithData(item);
    if (!image || !image->CGImage()) return nullptr;
    CGImageRef cg = image->CGImage();
    // The redraw already yields a new bitmap in the display layout, so this branch does not need
    // the decoded flag.
    if (image->imageOrientation() != UIImageOrientationUp)
        return ZQImageCopyWithOrientation(cg, image->imageOrientation(),
                                          kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
    return decoded ? ZQImageCopyDecoded(cg, true) : cg;
}

// Needs at least one image, because pngs[0] and sizes[0] are read unconditionally; encode checks
// for that. One image that cannot be read or encoded makes the whole result nil, so no frame is
// silently dropped.
Value ZQImageEncoder::encodeAPNG() {
    std::vector<std::vector<uint8_t>> pngs;
    std::vector<std::pair<size_t, size_t>> sizes;
    size_t canvasW = 0, canvasH = 0;
    CGImageRef first;
    for (const Value& item : images_) {
        CGImageRef cg = bitmapOf(item, true);
        if (!cg) return Value();
        if (pngs.empty()) first = cg;
        Value png = ZQImageEncodeWithType(cg, ZQImageTypePNG, 1.0);
        if (!png.isData()) return Value();
        pngs.push_back(png.bytes());
        sizes.emplace_back(cg->width(), cg->height());
        canvasW = std::max(canvasW, cg->width());
        canvasH = std::max(canvasH, cg->height());
    }
    // The canvas is the largest width and the largest height, which may come from different
    // images: 10x30 and 20x10 give 20x30. The first image is padded with transparency to that size
    // because its header becomes the header of the whole file.
    if (sizes[0].first < canvasW || sizes[0].second < canvasH) {
        // The first frame is the default image: it takes the whole canvas, drawn at the top left.
        auto canvas = CGBitmapContextCreate(nullptr, canvasW, canvasH, 8, 0, ZQImageDeviceRGB(),
                                            kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
        if (!canvas) return Value();
        // The context counts y from the bottom, so placing the image at the top means moving it up
        // by the height difference: an image 10 high on a canvas 30 high is drawn at y = 20.
        CGContextDrawImage(
            canvas, CGRectMake(0, double(canvasH - sizes[0].second), double(sizes[0].first), double(sizes[0].second)),
            first);
        Value png = ZQImageEncodeWithType(CGBitmapContextCreateImage(canvas), ZQImageTypePNG, 1.0);
        if (!png.isData()) return Value();
        pngs[0] = png.bytes();
    }
    auto firstInfo = ZQAPNGParse(pngs[0].data(), pngs[0].size());
    if (!firstInfo) return Value();

    constexpr uint32_t kIDAT = ZQFourCC('I', 'D', 'A', 'T');
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint32_t sequence = 0;
    bool sawIDAT = false, otherFramesWritten = false;
    // Copies the first PNG chunk by chunk and inserts at two points: the animation header and the
    // first frame control before its first IDAT, and all other frames once its run of IDAT chunks
    // has ended.
    for (const ZQAPNGChunk& chunk : firstInfo->chunks) {
        if (chunk.fourcc == kIDAT && !sawIDAT) {
            sawIDAT = true;
            std::vector<uint8_t> actl;
            put32(actl, uint32_t(pngs.size()));
            put32(actl, uint32_t(loopCount_));
            putChunk(out, ZQFourCC('a', 'c', 'T', 'L'), actl);
            putChunk(out, ZQFourCC('f', 'c', 'T', 'L'),
                     fcTL(sequence++, uint32_t(canvasW), uint32_t(canvasH), durations_[0]));
        }
        // The first chunk after the image data triggers this, at the latest IEND, so the other
        // frames always land before the end of the file. The flag keeps later trailing chunks from
        // writing them again.
        if (chunk.fourcc != kIDAT && sawIDAT && !otherFramesWritten) {
            otherFramesWritten = true;
            for (size_t i = 1; i < pngs.size(); ++i) {
                auto info = ZQAPNGParse(pngs[i].data(), pngs[i].size());
                if (!info) return Value();
                putChunk(out, ZQFourCC('f', 'c', 'T', 'L'),
                         fcTL(sequence++, uint32_t(sizes[i].first), uint32_t(sizes[i].second), durations_[i]));
                for (const ZQAPNGChunk& c : info->chunks) {
                    if (c.fourcc != kIDAT) continue;
                    std::vector<uint8_t> fdat;
                    // Frame control and frame data chunks share one counter without gaps. If the
                    // second image has two IDAT chunks, its control chunk takes 1 and its data
                    // chunks 2 and 3, and the third image goes on with 4.
                    put32(fdat, sequence++);
                    // Skips the chunk's length and type, 4 bytes each. The old CRC is left behind
                    // too, as putChunk computes a new one over the new type and the added sequence
                    // number.
                    const uint8_t* d = pngs[i].data() + c.offset + 8;
                    fdat.insert(fdat.end(), d, d + c.length);
                    putChunk(out, ZQFourCC('f', 'd', 'A', 'T'), fdat);
                }
            }
        }
        const uint8_t* whole = pngs[0].data() + chunk.offset;
        // The 12 extra bytes are length, type and CRC. The chunk is copied unchanged, so its CRC
        // stays valid.
        out.insert(out.end(), whole, whole + chunk.length + 12);
    }
    return Value::data(std::move(out));
}

Value ZQImageEncoder::encode() {
    if (images_.empty()) return Value();
    if (usesImageIO()) return encodeWithImageIO("");
    if (type_ == ZQImageTypePNG) return encodeAPNG();
    return Value();
}

// Image IO writes to the path itself, while an animated PNG is built completely in memory first
// and then written atomically, so a failed encoding leaves an existing file untouched on that
// route.
bool ZQImageEncoder::encodeToFile(const std::string& path) {
    if (path.empty() || images_.empty()) return false;
    if (usesImageIO()) return encodeWithImageIO(path).boolValue();
    Value data = encode();
    return data.isData() && NSData_File::writeToFileAtomically(data.bytes(), path, true);
}

// A missing image needs no check here: addImage ignores it, and encode returns nil for the empty
// list.
Value ZQImageEncoder::encodeImage(const std::shared_ptr<UIImage>& image, ZQImageType type, double quality) {
    auto encoder = initWithType(type);
    if (!encoder) return Value();
    encoder->setQuality(quality);
    encoder->addImage(image, 0);
    return encoder->encode();
}

// Re-encodes a decoder's frames as another type. Frames are requested decoded for display, so each
// is a whole composed picture and can be written at offset 0 without its original dispose and
// blend rules.
Value ZQImageEncoder::encodeImageWithDecoder(const std::shared_ptr<ZQImageDecoder>& decoder, ZQImageType type,
                                             double quality) {
    if (!decoder || decoder->frameCount() == 0) return Value();
    auto encoder = initWithType(type);
    if (!encoder) return Value();
    encoder->setQuality(quality);
    for (size_t i = 0; i < decoder->frameCount(); ++i) {
        auto frame = decoder->frameAtIndex(i, true);
        // A frame without a picture is left out together with its duration, so the remaining
        // frames keep their own delays. If none is left, encode returns nil.
        if (!frame || !frame->image) continue;
        encoder->addImageWithData(UIImagePNGRepresentation(frame->image), decoder->frameDurationAtIndex(i));
    }
    return encoder->encode();
}
