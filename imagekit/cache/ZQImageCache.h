// ZQImageCache: images under text keys (the web-image loader uses URL texts)
// in two levels - decoded images in a ZQMemoryCache with their byte size as
// cost, and their encoded bytes in a ZQDiskCache with the image's scale stored
// beside them (the extended data: a keyed archive of the scale as a double).
// Reading from disk decodes the bytes again (animated when allowed) and
// promotes the image to memory. One shared instance lives under the Caches
// folder.
//
// ZQCache: the same two levels for archivable objects (keyed archiving on
// disk), under a name or a folder.
//
// Thread safety: every operation may be called from any thread; the caches
// below hold their own locks. Decoding and encoding for storage run on the
// global queues (low priority for memory, default for disk); the reading
// callbacks run on the main queue.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "imagekit/cache/ZQDiskCache.h"
#include "imagekit/cache/ZQMemoryCache.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Object.h"

enum ZQImageCacheType : unsigned {
    ZQImageCacheTypeNone = 0,
    ZQImageCacheTypeMemory = 1,
    ZQImageCacheTypeDisk = 2,
    ZQImageCacheTypeAll = 3,
};

class ZQImageCache : public NSObject {
    RT_CLASS_DECLARED(ZQImageCache, NSObject)
public:
    using ImageBlock = std::function<void(const std::shared_ptr<UIImage>& image, ZQImageCacheType type)>;

    // Made once: Library/Caches/com.velquin.ZQkit/images of the app home.
    static std::shared_ptr<ZQImageCache> sharedCache();
    // nullptr when the disk cache cannot be made at the path.
    static std::shared_ptr<ZQImageCache> initWithPath(const std::string& path);
    // Throws ZQInitError "ZQImageCache init error": a path is required.
    [[noreturn]] static std::shared_ptr<ZQImageCache> init();
    ZQImageCache() = default;  // use initWithPath

    Value name() const;
    void setName(const Value& name);
    const std::shared_ptr<ZQMemoryCache>& memoryCache() const { return memoryCache_; }
    const std::shared_ptr<ZQDiskCache>& diskCache() const { return diskCache_; }
    bool allowAnimatedImage() const { return allowAnimatedImage_.load(); }
    void setAllowAnimatedImage(bool b) { allowAnimatedImage_ = b; }
    bool decodeForDisplay() const { return decodeForDisplay_.load(); }
    void setDecodeForDisplay(bool b) { decodeForDisplay_ = b; }

    void setImageForKey(const std::shared_ptr<UIImage>& image, const std::string& key);
    // The image and/or its encoded bytes, into the levels `type` names.
    void setImageImageDataForKeyWithType(const std::shared_ptr<UIImage>& image, const Value& imageData,
                                         const std::string& key, unsigned type);
    void removeImageForKey(const std::string& key);
    void removeImageForKeyWithType(const std::string& key, unsigned type);
    bool containsImageForKey(const std::string& key);
    bool containsImageForKeyWithType(const std::string& key, unsigned type);
    std::shared_ptr<UIImage> getImageForKey(const std::string& key);
    std::shared_ptr<UIImage> getImageForKeyWithType(const std::string& key, unsigned type);
    // The lookup on a global queue; `block` once, on the main queue.
    void getImageForKeyWithTypeWithBlock(const std::string& key, unsigned type, ImageBlock block);
    Value getImageDataForKey(const std::string& key);
    void getImageDataForKeyWithBlock(const std::string& key, std::function<void(const Value& data)> block);

    // The bitmap's height times its bytes per row; 1 without a bitmap.
    static uint64_t imageCost(const std::shared_ptr<UIImage>& image);
    // Decoded bytes at the scale of the scale record (the main screen's without one).
    std::shared_ptr<UIImage> imageFromData(const Value& data, const Value& scaleRecord);
    // The scale record stored beside an image's bytes.
    static Value scaleRecord(double scale);

    std::string description() const override;

private:
    mutable std::mutex nameMutex_;
    Value name_;
    std::shared_ptr<ZQMemoryCache> memoryCache_;
    std::shared_ptr<ZQDiskCache> diskCache_;
    std::atomic<bool> allowAnimatedImage_{true};
    std::atomic<bool> decodeForDisplay_{true};
};

class ZQCache : public NSObject {
    RT_CLASS_DECLARED(ZQCache, NSObject)
public:
    // nullptr for an empty name or path, or when the disk cache cannot be made.
    static std::shared_ptr<ZQCache> cacheWithName(const std::string& name);
    static std::shared_ptr<ZQCache> cacheWithPath(const std::string& path);
    // Logs how to make a cache and gives nullptr.
    static std::shared_ptr<ZQCache> init();
    ZQCache() = default;  // use cacheWithPath

    Value name() const { return name_; }
    const std::shared_ptr<ZQMemoryCache>& memoryCache() const { return memoryCache_; }
    const std::shared_ptr<ZQDiskCache>& diskCache() const { return diskCache_; }

    bool containsObjectForKey(const std::string& key);
    void containsObjectForKeyWithBlock(const std::string& key, std::function<void(const std::string&, bool)> block);
    Value objectForKey(const std::string& key);
    void objectForKeyWithBlock(const std::string& key, std::function<void(const std::string&, const Value&)> block);
    void setObjectForKey(const Value& object, const std::string& key);
    void setObjectForKeyWithBlock(const Value& object, const std::string& key, std::function<void()> block);
    void removeObjectForKey(const std::string& key);
    void removeObjectForKeyWithBlock(const std::string& key, std::function<void(const std::string&)> block);
    void removeAllObjects();
    void removeAllObjectsWithBlock(std::function<void()> block);
    void removeAllObjectsWithProgressBlockEndBlock(std::function<void(int64_t, int64_t)> progress,
                                                   std::function<void(bool)> end);

    std::string description() const override;

private:
    Value name_;
    std::shared_ptr<ZQMemoryCache> memoryCache_;
    std::shared_ptr<ZQDiskCache> diskCache_;
};
