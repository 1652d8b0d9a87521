/*
 * Recognises an image file by its first bytes, reads it through a source and writes pictures
 * through a destination, leaving the pixel work to the codecs. Data enters a source whole or as
 * growing prefixes; each accepted update parses the container again and discards earlier decodes,
 * and frames are decoded only when asked for. One mutex per source covers that state. A
 * destination gathers images up to the count given at creation and encodes nothing until it is
 * finalized, which can be tried once. Destinations take no lock, so callers must not use one from
 * two threads at once.
 */
#include "platform/graphics/ImageIO.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/graphics/ImageCodecs.h"

namespace imagecodec {

Type detect(const uint8_t* p, size_t n) {
    // Lengths are passed explicitly because several signatures contain zero bytes, where a string
    // comparison would stop. The length test comes first, so a short prefix simply fails to match
    // instead of being read past its end.
    auto starts = [&](const char* sig, size_t len, size_t at = 0) {
        return n >= at + len && std::memcmp(p + at, sig, len) == 0;
    };
    if (starts("GIF8", 4)) return Type::GIF;
    if (starts("\x89PNG\r\n\x1a\n", 8)) return Type::PNG;
    if (starts("icns", 4)) return Type::ICNS;
    // The third byte tells icons (1) from cursors (2); both share the directory layout and are
    // handled as ICO.
    if (starts("\0\0\1\0", 4) || starts("\0\0\2\0", 4)) return Type::ICO;
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return Type::TIFF;
    if (starts("BM", 2)) return Type::BMP;
    if (starts("\xFF\xD8\xFF", 3)) return Type::JPEG;
    // A bare codestream starts with its marker at once, while the boxed file has a four-byte box
    // length first, hence the offset of 4.
    if (starts("\xFF\x4F\xFF\x51", 4) || starts("jP  \r", 5, 4)) return Type::JPEG2000;
    return Type::Unknown;
}

const char* typeIdentifier(Type t) {
    switch (t) {
        case Type::PNG: return kUTTypePNG;
        case Type::JPEG: return kUTTypeJPEG;
        case Type::GIF: return kUTTypeGIF;
        case Type::BMP: return kUTTypeBMP;
        case Type::ICO: return kUTTypeICO;
        case Type::TIFF: return kUTTypeTIFF;
        case Type::JPEG2000: return kUTTypeJPEG2000;
        case Type::ICNS: return kUTTypeICNS;
        case Type::Unknown: break;
    }
    return "";
}

// Searches typeIdentifier() backwards, so the two directions cannot disagree. A type added to the
// enum must also join this list, or its identifier comes back as Unknown.
Type typeForIdentifier(const std::string& uti) {
    for (Type t : {Type::PNG, Type::JPEG, Type::GIF, Type::BMP, Type::ICO, Type::TIFF, Type::JPEG2000, Type::ICNS})
        if (uti == typeIdentifier(t)) return t;
    return Type::Unknown;
}

// Wraps the vector without copying its pixels. The words are laid out as rows of exactly `width`,
// so a buffer with fewer than width * height of them is refused; a longer one is accepted.
CGImageRef imageFromWords(std::shared_ptr<std::vector<uint32_t>> words, size_t width, size_t height,
                          CGBitmapInfo info) {
    if (!words || words->size() < width * height) return nullptr;
    // Pointer and size are read before the move below, which leaves `words` null.
    const void* data = words->data();
    size_t size = words->size() * 4;
    // The provider's callback can carry only a plain pointer, so a shared_ptr on the heap stands
    // for the image's share of the buffer. The release callback deletes it, and the pixels go when
    // no other owner is left.
    auto holder = new std::shared_ptr<std::vector<uint32_t>>(std::move(words));
    auto provider = CGDataProviderCreateWithData(holder, data, size, [](void* info, const void*, size_t) {
        delete static_cast<std::shared_ptr<std::vector<uint32_t>>*>(info);
    });
    return CGImageCreate(width, height, 8, 32, width * 4, CGColorSpaceCreateDeviceRGB(), info, provider, nullptr, true,
                         kCGRenderingIntentDefault);
}

CGImageRef imageFromBytes(std::vector<uint8_t> bytes, size_t width, size_t height, size_t bytesPerRow,
                          size_t bitsPerPixel, CGColorSpaceModel model, CGBitmapInfo info) {
    // Every model other than RGB is treated as gray, so `bitsPerPixel` and `info` have to describe
    // gray data in that case.
    auto space = model == kCGColorSpaceModelRGB ? CGColorSpaceCreateDeviceRGB() : CGColorSpaceCreateDeviceGray();
    return CGImageCreate(width, height, 8, bitsPerPixel, bytesPerRow, space, info,
                         CGDataProviderCreateWithCFData(std::move(bytes)), nullptr, true, kCGRenderingIntentDefault);
}

}  // namespace imagecodec

using imagecodec::Type;

// --- sources ------------------------------------------------------------------

class CGImageSource {
public:
    // Made to take bytes as they arrive: its caller shows partial pictures,
    // so a final picture that breaks off keeps the rows it has.
    explicit CGImageSource(bool incremental = false) : incremental_(incremental) {}

    // Takes all the bytes received so far, not just the newest piece, because adopt() replaces the
    // held data instead of appending. The bytes are copied, so the caller may reuse its buffer
    // afterwards.
    void update(const uint8_t* p, size_t n, bool final) { adopt(std::vector<uint8_t>(p, p + n), final); }

    void adopt(std::vector<uint8_t> bytes, bool final) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (final_) return;  // the final update was the last
        // An update shorter than the data in hand is ignored along with its final flag: after 1000
        // bytes, a call with 400 changes nothing. Equal length is accepted, so the same bytes can
        // be sent again just to mark them final.
        if (bytes.size() < data_.size()) return;
        data_ = std::move(bytes);
        final_ = final;
        // Once recognised, the type stays fixed for the life of the source; only an unknown one is
        // looked for again as bytes arrive.
        if (type_ == Type::Unknown) type_ = imagecodec::detect(data_.data(), data_.size());
        reparse();
    }

    std::string type() {
        std::lock_guard<std::mutex> lock(mutex_);
        return imagecodec::typeIdentifier(type_);
    }

    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return visibleCount();
    }

    CGImageSourceStatus status() {
        std::lock_guard<std::mutex> lock(mutex_);
        // The furthest signature detect() looks for ends at byte 9, so with 16 bytes in hand and
        // no match, waiting for more would not help.
        if (type_ == Type::Unknown)
            return data_.size() < 16 && !final_ ? kCGImageStatusReadingHeader : kCGImageStatusUnknownType;
        // Types that are recognised but have no parser, such as TIFF, never become valid: they
        // report a header still being read until the data is final, then invalid data.
        if (!info_.valid) return final_ ? kCGImageStatusInvalidData : kCGImageStatusReadingHeader;
        if (!final_) return kCGImageStatusIncomplete;
        if (type_ == Type::PNG) {
            // Whether the whole picture decodes is known only by decoding it.
            if (!pngOutcome_) imageLocked(0);
            // Final data can still be incomplete: a PNG cut off in the middle has a good header
            // but runs out of rows.
            if (pngOutcome_ == imagecodec::DecodeOutcome::RanOut) return kCGImageStatusIncomplete;
            if (pngOutcome_ == imagecodec::DecodeOutcome::DataError) return kCGImageStatusInvalidData;
        }
        return kCGImageStatusComplete;
    }

    CGImageRef image(size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        return imageLocked(index);
    }

    // Needs mutex_ held by the caller. It is separate from image() because status() decodes while
    // already holding the lock, and std::mutex cannot be taken twice by one thread.
    CGImageRef imageLocked(size_t index) {
        // This check also guards info_.frames[index] below, since visibleCount() never exceeds the
        // number of parsed frames.
        if (index >= visibleCount()) return nullptr;
        if (index < cache_.size() && cache_[index]) return cache_[index];
        CGImageRef image;
        const uint8_t* p = data_.data();
        size_t n = data_.size();
        switch (type_) {
            case Type::PNG: {
                imagecodec::DecodeOutcome outcome;
                image = imagecodec::decodePNG(p, n, final_, &outcome);
                // Before the data is final the rows so far are returned whatever the outcome, and
                // the outcome is not kept, because the next bytes may change it.
                if (!final_) break;
                // Stored even when the picture is dropped on the next step, so that status() can
                // tell why there is none without decoding again.
                pngOutcome_ = outcome;
                // A broken picture is no picture, unless partial ones are wanted.
                if (outcome != imagecodec::DecodeOutcome::Complete && !incremental_) image = nullptr;
                break;
            }
            case Type::JPEG: image = imagecodec::decodeJPEG(p, n, final_); break;
            case Type::BMP:
                image = imagecodec::decodeBMP(p, n, true, false, imagecodec::declaredBMPSize(p, n, final_));
                break;
            case Type::ICO: image = imagecodec::decodeICOEntry(p, n, info_.frames[index], final_); break;
            case Type::GIF:
                // The stream is kept between calls so that frames asked for in rising order
                // continue from the last one. It is given a pointer into data_, so it must go
                // whenever that buffer is replaced; reparse() sees to it.
                if (!gif_) gif_ = std::make_unique<imagecodec::GifStream>(p, n);
                image = gif_->frame(index);
                break;
            default: break;
        }
        // Only final data decodes the same way every time.
        if (final_ && image) {
            // Grows only as far as the frame asked for. Asking for frame 5 first makes six
            // entries, five of them null, and a null entry counts as not yet decoded. A failed
            // frame is not recorded, so it is tried again on the next request.
            if (cache_.size() <= index) cache_.resize(index + 1);
            cache_[index] = image;
        }
        return image;
    }

    // Built from the parsed header alone, so no pixels are decoded. A frame that is not visible
    // yet gives an empty value, the same as an index out of range.
    Value properties(size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= visibleCount()) return {};
        const auto& f = info_.frames[index];
        Value d = Value::mutableDictionary();
        d.set(kCGImagePropertyPixelWidth, Value::integer(int64_t(f.width)));
        d.set(kCGImagePropertyPixelHeight, Value::integer(int64_t(f.height)));
        // Depth and colour model are the same for every file and are not read from it.
        d.set(kCGImagePropertyDepth, Value::integer(8));
        d.set(kCGImagePropertyColorModel, Value("RGB"));
        d.set(kCGImagePropertyHasAlpha, Value::boolean(f.hasAlpha));
        // An orientation of 0 means the file named none, so the key is left out instead of
        // carrying a value outside 1 to 8.
        if (f.orientation) d.set(kCGImagePropertyOrientation, Value::integer(f.orientation));
        switch (type_) {
            case Type::GIF: {
                // GIF delays count hundredths of a second, and the limit lies just above one of
                // them so that rounding cannot let 0.01 through. Delays of 0 and 0.01 become 0.1,
                // while 0.02 stays; the written value remains available under the unclamped key.
                double delay = f.delay < 0.011 ? 0.1 : f.delay;  // the clamped form players use
                d.set(kCGImagePropertyGIFDictionary,
                      Value::dictionary({{kCGImagePropertyGIFDelayTime, Value::real(delay)},
                                         {kCGImagePropertyGIFUnclampedDelayTime, Value::real(f.delay)}}));
                break;
            }
            case Type::JPEG:
                d.set(kCGImagePropertyJFIFDictionary,
                      Value::dictionary({{kCGImagePropertyJFIFIsProgressive, Value::boolean(f.progressive)}}));
                break;
            case Type::PNG:
                d.set(kCGImagePropertyPNGDictionary,
                      Value::dictionary({{kCGImagePropertyPNGInterlaceType, Value::integer(f.interlace)}}));
                break;
            default: break;
        }
        return d.copy();
    }

    Value containerProperties() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the type has to be known here, so the file size is reported even when the header
        // has not been parsed.
        if (type_ == Type::Unknown) return {};
        Value d = Value::mutableDictionary();
        // Counts the bytes in hand, so for an incremental source the number grows with each
        // update.
        d.set(kCGImagePropertyFileSize, Value::integer(int64_t(data_.size())));
        if (type_ == Type::GIF) {
            Value gif = Value::mutableDictionary();
            gif.set(kCGImagePropertyGIFHasGlobalColorMap, Value::boolean(info_.hasGlobalColorMap));
            // Zero is a real loop count, repeating without end, and must be passed on; only -1,
            // for a file that names none, leaves the key out.
            if (info_.loopCount >= 0) gif.set(kCGImagePropertyGIFLoopCount, Value::integer(info_.loopCount));
            d.set(kCGImagePropertyGIFDictionary, gif.copy());
        }
        return d.copy();
    }

private:
    // Needs mutex_ held. Everything that takes a frame index checks it against this count, so a
    // frame hidden here cannot be reached by any of them.
    size_t visibleCount() const {
        if (!info_.valid) return 0;
        size_t n = info_.frames.size();
        // While bytes are arriving, only the first frame is offered.
        return final_ ? n : std::min<size_t>(n, 1);
    }

    // Brings all derived state in line with new bytes and runs under the lock taken by adopt().
    // Cached pictures, the PNG outcome and the GIF stream all belong to the old buffer, so they
    // are cleared before parsing.
    void reparse() {
        cache_.clear();
        pngOutcome_.reset();
        gif_.reset();
        const uint8_t* p = data_.data();
        size_t n = data_.size();
        switch (type_) {
            case Type::PNG: info_ = imagecodec::parsePNG(p, n); break;
            case Type::JPEG: info_ = imagecodec::parseJPEG(p, n); break;
            case Type::GIF: info_ = imagecodec::parseGIF(p, n); break;
            case Type::BMP: info_ = imagecodec::parseBMP(p, n); break;
            case Type::ICO: info_ = imagecodec::parseICO(p, n); break;
            default: info_ = imagecodec::ContainerInfo{}; break;  // recognised, not decoded
        }
        // Trimming works from the end, stops at the first complete frame and always leaves one: if
        // the last two of three frames are incomplete, one remains. It waits for final data, since
        // until then a frame may still be filled.
        if (type_ == Type::GIF && final_) {
            // A frame whose descriptor arrived but whose data is corrupt or cut
            // short still counts; one with no pixel data at all does not.
            while (!info_.frames.empty() && !info_.frames.back().complete && info_.frames.size() > 1) {
                info_.frames.pop_back();
            }
        }
    }

    // Guards the members that change. It is not recursive, so code holding it calls imageLocked()
    // and visibleCount(), not image() and count().
    std::mutex mutex_;
    const bool incremental_;
    std::vector<uint8_t> data_;
    bool final_ = false;
    std::optional<imagecodec::DecodeOutcome> pngOutcome_;  // of the final data, once decoded
    Type type_ = Type::Unknown;
    imagecodec::ContainerInfo info_;
    // Indexed by frame, null where nothing has been decoded; filled only from final data.
    std::vector<CGImageRef> cache_;
    std::unique_ptr<imagecodec::GifStream> gif_;
};

// The bytes are passed on by value, so the source has its own copy and later changes to `data` do
// not reach it.
CGImageSourceRef CGImageSourceCreateWithData(const Value& data, const Value&) {
    if (!data.isData() || data.bytes().empty()) return nullptr;
    return CGImageSourceCreateWithBytes(data.bytes());
}

CGImageSourceRef CGImageSourceCreateWithBytes(std::vector<uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    auto s = std::make_shared<CGImageSource>();
    // Data given at creation is final at once, so later updates are ignored, and as the source is
    // not incremental a broken PNG yields no picture.
    s->adopt(std::move(bytes), true);
    return s;
}

CGImageSourceRef CGImageSourceCreateIncremental(const Value&) { return std::make_shared<CGImageSource>(true); }

// A value that is not data is ignored, final flag included, so the source goes on waiting.
void CGImageSourceUpdateData(const CGImageSourceRef& source, const Value& data, bool final) {
    if (source && data.isData()) source->update(data.bytes().data(), data.bytes().size(), final);
}

void CGImageSourceUpdateBytes(const CGImageSourceRef& source, const std::vector<uint8_t>& bytes, bool final) {
    if (source) source->update(bytes.data(), bytes.size(), final);
}

std::string CGImageSourceGetType(const CGImageSourceRef& s) { return s ? s->type() : ""; }
size_t CGImageSourceGetCount(const CGImageSourceRef& s) { return s ? s->count() : 0; }
// A null source counts as invalid data, not as one still loading, so a caller polling for progress
// does not wait forever.
CGImageSourceStatus CGImageSourceGetStatus(const CGImageSourceRef& s) {
    return s ? s->status() : kCGImageStatusInvalidData;
}
CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& s, size_t index, const Value&) {
    return s ? s->image(index) : nullptr;
}
Value CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& s, size_t index, const Value&) {
    return s ? s->properties(index) : Value();
}
Value CGImageSourceCopyProperties(const CGImageSourceRef& s, const Value&) {
    return s ? s->containerProperties() : Value();
}
// Lists what reparse() can parse, which is less than detect() recognises: TIFF, JPEG 2000 and ICNS
// are identified but give no frames.
std::vector<std::string> CGImageSourceCopyTypeIdentifiers() {
    return {kUTTypePNG, kUTTypeJPEG, kUTTypeGIF, kUTTypeBMP, kUTTypeICO};
}

// --- destinations -----------------------------------------------------------------

class CGImageDestination {
public:
    Value data;        // mutable data, or nil when writing a file
    std::string path;  // file to write, or empty
    Type type = Type::Unknown;
    // The image count announced at creation, kept as an upper limit on `frames`.
    size_t capacity = 0;
    int loopCount = -1;
    struct Frame {
        CGImageRef image;
        double quality = 1.0;
        double delay = 0;
    };
    std::vector<Frame> frames;
    // Set by the first attempt to write, successful or not; from then on images are no longer
    // accepted.
    bool finalized = false;
};

// Must agree with the cases of encodeFrames() and with the list of destination types. JPEG 2000
// and ICNS have identifiers but no encoder, so they are refused at creation instead of at the end.
static bool writable(Type t) {
    return t == Type::PNG || t == Type::JPEG || t == Type::GIF || t == Type::BMP || t == Type::TIFF || t == Type::ICO;
}

CGImageDestinationRef CGImageDestinationCreateWithData(const Value& data, const std::string& type, size_t count,
                                                       const Value&) {
    Type t = imagecodec::typeForIdentifier(type);
    // mutableBytes() serves as the test for writable data: null means that finalizing would have
    // nowhere to put the result. It is not a const method, hence the cast.
    if (!writable(t) || count == 0 || !data.isData() || !const_cast<Value&>(data).mutableBytes()) return nullptr;
    auto d = std::make_shared<CGImageDestination>();
    d->data = data;
    d->type = t;
    d->capacity = count;
    return d;
}

// Turns a URL or a plain string into a file path; an empty result means it names no local file.
// Text without the file scheme is used as it stands if it was a string, percent signs included,
// and refused if it was a URL.
static std::string pathFromURL(const Value& url) {
    std::string text = url.isURL() ? url.absoluteString() : url.str();
    const std::string scheme = "file://";
    if (text.compare(0, scheme.size(), scheme) != 0) return url.isURL() ? "" : text;
    std::string rest = text.substr(scheme.size());
    size_t slash = rest.find('/');
    if (slash == std::string::npos) return "";
    rest = rest.substr(slash);
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        // Both digits are checked before std::stoi, which throws when it finds no number. "a%20b"
        // becomes "a b", while a percent sign without two hex digits after it is kept literally.
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(uint8_t(rest[i + 1])) &&
            std::isxdigit(uint8_t(rest[i + 2]))) {
            out += char(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

// The file is not touched here, so a path that cannot be written shows only when the destination
// is finalized.
CGImageDestinationRef CGImageDestinationCreateWithURL(const Value& url, const std::string& type, size_t count,
                                                      const Value&) {
    Type t = imagecodec::typeForIdentifier(type);
    std::string path = pathFromURL(url);
    if (!writable(t) || count == 0 || path.empty()) return nullptr;
    auto d = std::make_shared<CGImageDestination>();
    d->path = path;
    d->type = t;
    d->capacity = count;
    return d;
}

void CGImageDestinationSetProperties(const CGImageDestinationRef& d, const Value& props) {
    if (!d) return;
    Value gif = props[kCGImagePropertyGIFDictionary];
    Value loop = gif[kCGImagePropertyGIFLoopCount];
    // The loop count of a GIF is a 16-bit field, so 70000 is stored as 65535 and -5 as 0. Without
    // a number the earlier setting stays.
    if (loop.isNumber()) d->loopCount = int(std::clamp<int64_t>(loop.integerValue(), 0, 65535));
}

void CGImageDestinationAddImage(const CGImageDestinationRef& d, const CGImageRef& image, const Value& props) {
    // Surplus images are dropped silently: with a count of 2, a third call has no effect and
    // reports nothing.
    if (!d || !image || d->finalized || d->frames.size() >= d->capacity) return;
    CGImageDestination::Frame f;
    f.image = image;
    Value q = props[kCGImageDestinationLossyCompressionQuality];
    // A missing quality means 0.75, not the 1.0 of the field's initial value; given values are
    // limited to the range, so 1.7 becomes 1.0.
    f.quality = q.isNumber() ? std::clamp(q.doubleValue(), 0.0, 1.0) : 0.75;
    // Only the plain delay key is read, so a frame's unclamped delay has to be passed under that
    // key to be kept.
    Value delay = props[kCGImagePropertyGIFDictionary][kCGImagePropertyGIFDelayTime];
    if (delay.isNumber()) f.delay = std::max(0.0, delay.doubleValue());
    d->frames.push_back(std::move(f));
}

void CGImageDestinationAddImageFromSource(const CGImageDestinationRef& d, const CGImageSourceRef& s, size_t index,
                                          const Value& props) {
    // A frame that cannot be decoded arrives as null and is skipped, so the destination then holds
    // fewer images than were asked for.
    CGImageDestinationAddImage(d, CGImageSourceCreateImageAtIndex(s, index, {}), props);
}

// Needs at least one frame, which CGImageDestinationFinalize() checks first, because front() on an
// empty vector is undefined. Only ICO and GIF use all the frames; the other formats write the
// first and ignore the rest.
static std::vector<uint8_t> encodeFrames(const CGImageDestination& d) {
    const auto& first = d.frames.front();
    switch (d.type) {
        case Type::PNG: return imagecodec::encodePNG(first.image);
        case Type::JPEG: return imagecodec::encodeJPEG(first.image, first.quality);
        case Type::BMP: return imagecodec::encodeBMP(first.image);
        case Type::TIFF: return imagecodec::encodeTIFF(first.image);
        case Type::ICO: {
            std::vector<CGImageRef> images;
            for (const auto& f : d.frames) images.push_back(f.image);
            return imagecodec::encodeICO(images);
        }
        case Type::GIF: {
            std::vector<imagecodec::GifFrameOut> frames;
            for (const auto& f : d.frames) frames.push_back({f.image, f.delay});
            return imagecodec::encodeGIF(frames, d.loopCount);
        }
        default: return {};
    }
}

bool CGImageDestinationFinalize(const CGImageDestinationRef& d) {
    // Fewer images than announced are accepted, but none at all is a failure, and it leaves the
    // destination open for adding some.
    if (!d || d->finalized || d->frames.empty()) return false;
    // Marked before encoding, so a failed attempt cannot be repeated on the same destination.
    d->finalized = true;
    std::vector<uint8_t> bytes = encodeFrames(*d);
    // Encoding is finished before the file is opened with truncation, so a picture that cannot be
    // encoded leaves an existing file as it was.
    if (bytes.empty()) return false;
    if (!d->path.empty()) {
        std::ofstream out(d->path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bool(out);
    }
    Bytes* target = d->data.mutableBytes();
    if (!target) return false;
    *target = std::move(bytes);
    return true;
}

// Differs from the source list by TIFF, which is written but not read.
std::vector<std::string> CGImageDestinationCopyTypeIdentifiers() {
    return {kUTTypePNG, kUTTypeJPEG, kUTTypeGIF, kUTTypeBMP, kUTTypeTIFF, kUTTypeICO};
}

// Encodes a single picture without a destination. The quality matters only for JPEG and is handed
// on as given, without the limits applied when an image is added to a destination.
std::vector<uint8_t> CGImageEncode(const CGImageRef& image, const std::string& type, double quality) {
    if (!image) return {};
    switch (imagecodec::typeForIdentifier(type)) {
        case Type::PNG: return imagecodec::encodePNG(image);
        case Type::JPEG: return imagecodec::encodeJPEG(image, quality);
        case Type::BMP: return imagecodec::encodeBMP(image);
        case Type::TIFF: return imagecodec::encodeTIFF(image);
        case Type::ICO: return imagecodec::encodeICO({image});
        case Type::GIF: return imagecodec::encodeGIF({{image, 0}}, -1);
        default: return {};
    }
}

bool CGImageWritePNGFile(const CGImageRef& image, const std::string& path) {
    auto bytes = imagecodec::encodePNG(image);
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

namespace {
// Shared by the PNG and JPEG entry points; the data must really be of the type asked for, so a
// JPEG handed to the PNG function gives null.
CGImageRef decodeFromProvider(const CGDataProviderRef& source, const CGFloat* decode, bool shouldInterpolate,
                              imagecodec::Type type) {
    // Decode arrays are not applied, so a request with one is refused instead of returning a
    // picture with the wrong colours.
    if (!source || decode || !source->data() || source->size() == 0) return nullptr;
    if (imagecodec::detect(source->data(), source->size()) != type) return nullptr;
    // Starts as Complete because only the PNG decoder reports an outcome. A PNG that breaks off is
    // therefore refused, while a JPEG fails only if its decoder returns nothing.
    imagecodec::DecodeOutcome outcome = imagecodec::DecodeOutcome::Complete;
    CGImageRef image = type == imagecodec::Type::PNG
                           ? imagecodec::decodePNG(source->data(), source->size(), true, &outcome)
                           : imagecodec::decodeJPEG(source->data(), source->size(), true);
    if (outcome != imagecodec::DecodeOutcome::Complete) return nullptr;
    if (!image || image->shouldInterpolate() == shouldInterpolate) return image;
    // Changes the interpolation flag by building a second image over the same data provider, so
    // the picture is not decoded again.
    return std::make_shared<CGImage>(image->width(), image->height(), image->bitsPerComponent(), image->bitsPerPixel(),
                                     image->bytesPerRow(), image->colorSpace(), image->bitmapInfo(),
                                     image->dataProvider(), shouldInterpolate);
}
}  // namespace

// The rendering intent is accepted but has no effect, here and in the JPEG function.
CGImageRef CGImageCreateWithPNGDataProvider(const CGDataProviderRef& source, const CGFloat* decode,
                                            bool shouldInterpolate, CGColorRenderingIntent) {
    return decodeFromProvider(source, decode, shouldInterpolate, imagecodec::Type::PNG);
}

CGImageRef CGImageCreateWithJPEGDataProvider(const CGDataProviderRef& source, const CGFloat* decode,
                                             bool shouldInterpolate, CGColorRenderingIntent) {
    return decodeFromProvider(source, decode, shouldInterpolate, imagecodec::Type::JPEG);
}
