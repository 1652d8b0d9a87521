// ZQImageEncoder: one or more images into encoded bytes or a file - single
// images of every type the platform's image destinations write, animated GIF
// with per-frame delays and a loop count, and animated PNG, which the kit
// assembles itself from single-frame PNGs (acTL, fcTL and fdAT chunks with
// their CRCs). WebP is refused.
//
// An encoder is used by one thread. The class forms may run on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imagekit/codec/ZQImageDecoder.h"

// A duration in seconds as an APNG delay fraction, numerator and denominator
// each within 1..255 (continued fraction, at most 8 terms).
std::pair<uint16_t, uint16_t> ZQAPNGDelayFraction(double duration);

class ZQImageEncoder {
public:
    // Types 1 to 8; WebP and anything else is refused (nullptr, logged).
    static std::shared_ptr<ZQImageEncoder> initWithType(ZQImageType type);
    // Throws ZQInitError "ZQImageEncoder init error": a type is required.
    [[noreturn]] static std::shared_ptr<ZQImageEncoder> init();

    ZQImageType type() const { return type_; }
    size_t loopCount() const { return loopCount_; }  // 0: for ever
    void setLoopCount(size_t n) { loopCount_ = n; }
    bool lossless() const { return lossless_; }
    void setLossless(bool b) { lossless_ = b; }
    double quality() const { return quality_; }
    void setQuality(double q);  // kept within 0..1

    // Only an image with a bitmap; a negative duration counts as 0.
    void addImage(const std::shared_ptr<UIImage>& image, double duration);
    // Only non-empty bytes.
    void addImageWithData(const Value& data, double duration);
    // Only a path that makes a URL.
    void addImageWithFile(const std::string& path, double duration);

    // The encoded bytes, or nil.
    Value encode();
    // False for an empty path, no images or a failure.
    bool encodeToFile(const std::string& path);

    static Value encodeImage(const std::shared_ptr<UIImage>& image, ZQImageType type, double quality);
    // Every frame of the decoder, decoded, with its duration.
    static Value encodeImageWithDecoder(const std::shared_ptr<ZQImageDecoder>& decoder, ZQImageType type,
                                        double quality);

    explicit ZQImageEncoder(ZQImageType type);  // use initWithType

private:
    bool usesImageIO() const;
    Value encodeWithImageIO(const std::string& path);
    Value encodeAPNG();
    CGImageRef bitmapOf(const Value& item, bool decoded);

    ZQImageType type_;
    size_t loopCount_ = 0;
    bool lossless_ = false;
    double quality_ = 1;
    std::vector<Value> images_;  // a UIImage object, encoded bytes, or a file URL
    std::vector<double> durations_;
};
