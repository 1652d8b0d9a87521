// The kit's image classes and the protocol the animated image view plays.
//
// ZQImage: an image made from encoded bytes by the kit's own decoder, so that
// every supported format (animated GIF and APNG included) comes out the same
// way. Still images keep no decoder and no bytes; an animated one keeps its
// decoder and makes frames on demand, or from a list decoded up front when
// preloading is on. ZQFrameImage: frames from separate files or buffers.
// ZQSpriteSheetImage: frames that are rectangles of one sheet.
//
// Thread safety: frames may be asked for from any thread (the preloaded list
// has its own lock; the decoder is thread-safe). ZQFrameImage and
// ZQSpriteSheetImage are immutable once made. Making an image (init*) is done
// once, before it is shared.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imagekit/codec/ZQImageDecoder.h"
#include "platform/graphics/UIImage.h"

// What the animated image view plays. The contents rectangle is optional: an
// image that does not give one answers notImplemented.
class ZQAnimatedImage {
public:
    virtual ~ZQAnimatedImage() = default;
    virtual size_t animatedImageFrameCount() = 0;
    virtual size_t animatedImageLoopCount() = 0;  // 0: for ever
    // Memory of one decoded frame, for sizing a frame buffer.
    virtual size_t animatedImageBytesPerFrame() = 0;
    virtual std::shared_ptr<UIImage> animatedImageFrameAtIndex(size_t index) = 0;
    virtual double animatedImageDurationAtIndex(size_t index) = 0;
    // The frame's rectangle inside the image, in points.
    virtual rt::Optional<CGRect> animatedImageContentsRectAtIndex(size_t) { return rt::notImplemented; }
};

// The scale a file name claims ("x@2x.png" 2, "x@1.5x.png" 1.5); 1 otherwise.
double ZQImageScaleFromPath(const std::string& path);

class ZQImage : public UIImage, public ZQAnimatedImage {
    RT_CLASS_DECLARED(ZQImage, UIImage)
public:
    ZQImage() = default;

    // From the main bundle, never cached: scale suffixes best-first for the
    // screen, then extensions ("", png, jpeg, jpg, gif, webp, apng, or only
    // the name's own).
    static std::shared_ptr<ZQImage> imageNamed(const std::string& name);
    static std::shared_ptr<ZQImage> imageWithContentsOfFile(const std::string& path);
    static std::shared_ptr<ZQImage> imageWithData(const Value& data);  // scale 1
    // scale <= 0: the main screen's.
    static std::shared_ptr<ZQImage> imageWithDataScale(const Value& data, double scale);
    // The scales imageNamed tries, best-first, for a screen scale.
    static std::vector<double> scalesForScreenScale(double screenScale);

    bool initWithDataScale(const Value& data, double scale);
    bool initWithContentsOfFile(const std::string& path);

    // The decoder's bytes; nil for still images.
    Value animatedImageData() const;
    ZQImageType animatedImageType() const { return animatedImageType_; }
    size_t animatedImageMemorySize() const { return animatedImageMemorySize_; }
    bool preloadAllAnimatedImageFrames() const;
    // Decodes every frame up front (once) or drops the list.
    void setPreloadAllAnimatedImageFrames(bool preload);
    std::shared_ptr<ZQImageDecoder> decoder() const { return decoder_; }

    size_t animatedImageFrameCount() override;
    size_t animatedImageLoopCount() override;
    size_t animatedImageBytesPerFrame() override;
    std::shared_ptr<UIImage> animatedImageFrameAtIndex(size_t index) override;
    // A duration below 0.011 s plays for 0.1 s.
    double animatedImageDurationAtIndex(size_t index) override;

    // Archives the encoded bytes ("ZQImageData") and scale ("ZQImageScale")
    // of an animated image; a still one as the platform image does.
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
    static bool supportsSecureCoding() { return true; }

private:
    std::shared_ptr<ZQImageDecoder> decoder_;
    mutable std::mutex preloadLock_;
    std::vector<std::shared_ptr<UIImage>> preloadedFrames_;  // nullptr for a frame that failed
    bool preloading_ = false;
    size_t bytesPerFrame_ = 0;
    ZQImageType animatedImageType_ = ZQImageTypeUnknown;
    size_t animatedImageMemorySize_ = 0;
};

class ZQFrameImage : public UIImage, public ZQAnimatedImage {
    RT_CLASS_DECLARED(ZQFrameImage, UIImage)
public:
    ZQFrameImage() = default;

    // nullptr without paths, when the counts differ, or when the first frame does not decode.
    static std::shared_ptr<ZQFrameImage> initWithImagePathsOneFrameDurationLoopCount(
        const std::vector<std::string>& paths, double oneFrameDuration, size_t loopCount);
    static std::shared_ptr<ZQFrameImage> initWithImagePathsFrameDurationsLoopCount(
        const std::vector<std::string>& paths, const std::vector<double>& frameDurations, size_t loopCount);
    static std::shared_ptr<ZQFrameImage> initWithImageDataArrayOneFrameDurationLoopCount(
        const std::vector<Value>& dataArray, double oneFrameDuration, size_t loopCount);
    static std::shared_ptr<ZQFrameImage> initWithImageDataArrayFrameDurationsLoopCount(
        const std::vector<Value>& dataArray, const std::vector<double>& frameDurations, size_t loopCount);

    size_t animatedImageFrameCount() override;
    size_t animatedImageLoopCount() override { return loopCount_; }
    size_t animatedImageBytesPerFrame() override { return oneFrameBytes_; }
    std::shared_ptr<UIImage> animatedImageFrameAtIndex(size_t index) override;
    double animatedImageDurationAtIndex(size_t index) override;

private:
    size_t loopCount_ = 0;
    size_t oneFrameBytes_ = 0;
    std::vector<std::string> imagePaths_;
    std::vector<Value> imageDatas_;
    std::vector<double> frameDurations_;
};

class ZQSpriteSheetImage : public UIImage, public ZQAnimatedImage {
    RT_CLASS_DECLARED(ZQSpriteSheetImage, UIImage)
public:
    ZQSpriteSheetImage() = default;

    // nullptr when the sheet has no bitmap, a list is empty or the counts differ.
    static std::shared_ptr<ZQSpriteSheetImage> initWithSpriteSheetImageContentRectsFrameDurationsLoopCount(
        const std::shared_ptr<UIImage>& sheet, const std::vector<CGRect>& contentRects,
        const std::vector<double>& frameDurations, size_t loopCount);

    const std::vector<CGRect>& contentRects() const { return contentRects_; }
    const std::vector<double>& frameDurations() const { return frameDurations_; }
    size_t loopCount() const { return loopCount_; }
    // The unit-square rectangle a layer shows for the frame.
    CGRect contentsRectForCALayerAtIndex(size_t index);

    size_t animatedImageFrameCount() override { return contentRects_.size(); }
    size_t animatedImageLoopCount() override { return loopCount_; }
    size_t animatedImageBytesPerFrame() override { return 0; }
    std::shared_ptr<UIImage> animatedImageFrameAtIndex(size_t index) override;
    double animatedImageDurationAtIndex(size_t index) override;
    rt::Optional<CGRect> animatedImageContentsRectAtIndex(size_t index) override;

private:
    std::vector<CGRect> contentRects_;
    std::vector<double> frameDurations_;
    size_t loopCount_ = 0;
};
