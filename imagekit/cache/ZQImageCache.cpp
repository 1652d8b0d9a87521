/*
 * Joins a memory cache and a disk cache into one store, once for images and once for general
 * objects. Writes and removals go to memory and then to disk; lookups try memory first, and a disk
 * hit is as a rule copied up into memory. The image cache holds images in memory but encoded bytes
 * on disk, with the scale as extended data, so it has to decode and encode between the two. Both
 * classes are built by a factory taking a path, which sets the two inner caches before handing out
 * the object; the methods rely on that.
 */
#include "imagekit/cache/ZQImageCache.h"

#include "imagekit/cache/ZQInitError.h"
#include "imagekit/codec/UIImage+ZQImageCoder.h"
#include "imagekit/codec/ZQImage.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(ZQImageCache);
RT_CLASS_DEFINED(ZQImageCache)
RT_REGISTER(ZQCache);
RT_CLASS_DEFINED(ZQCache)

namespace {

dispatch_queue_t lowQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0); }
dispatch_queue_t defaultQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0); }

std::string cachesFolder() {
    auto folders = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    return folders.empty() ? "" : folders.front();
}

}  // namespace

// --- ZQImageCache ---------------------------------------------------------------------------

std::shared_ptr<ZQImageCache> ZQImageCache::sharedCache() {
    // Built once, on first use, and never destroyed, so work still queued at exit can use it. A
    // null from initWithPath is kept as well: later calls answer null without trying again.
    static const NeverDestroyed<std::shared_ptr<ZQImageCache>> shared([] {
        std::string path = NSString::stringByAppendingPathComponent(
            NSString::stringByAppendingPathComponent(cachesFolder(), "com.velquin.ZQkit"), "images");
        return initWithPath(path);
    }());
    return *shared;
}

std::shared_ptr<ZQImageCache> ZQImageCache::init() {
    throw ZQInitError("ZQImageCache init error",
                      "ZQImageCache must be initialized with a path. Use 'initWithPath:' instead.");
}

// Disk caches are shared per folder, so the two blocks set below apply to every holder of that
// folder's cache, while the memory cache is made anew. Answers null when the disk cache cannot be
// made.
std::shared_ptr<ZQImageCache> ZQImageCache::initWithPath(const std::string& path) {
    auto memory = ZQMemoryCache::create();
    memory->setShouldRemoveAllObjectsOnMemoryWarning(true);
    memory->setShouldRemoveAllObjectsWhenEnteringBackground(true);
    memory->setCountLimit(UINT64_MAX);
    memory->setCostLimit(UINT64_MAX);
    // 12 * 60 * 60 = 43200 s. Count and cost are unlimited, so of the three limits age is the one
    // that can evict.
    memory->setAgeLimit(12 * 60 * 60);
    auto disk = ZQDiskCache::initWithPath(path);
    if (!disk) return nullptr;
    // Image bytes are stored as they are.
    disk->setCustomArchiveBlock([](const Value& object) { return object.isData() ? object : Value(); });
    disk->setCustomUnarchiveBlock([](const Value& bytes) { return bytes; });
    auto cache = make<ZQImageCache>();
    cache->memoryCache_ = memory;
    cache->diskCache_ = disk;
    return cache;
}

Value ZQImageCache::name() const {
    std::lock_guard lock(nameMutex_);
    return name_;
}

void ZQImageCache::setName(const Value& name) {
    std::lock_guard lock(nameMutex_);
    name_ = name.copy();
}

// The cost is the size of the bitmap in bytes: 100 rows of 400 bytes cost 40000. It is at least 1,
// also for a null image or one without a bitmap, so no entry is free under a cost limit.
uint64_t ZQImageCache::imageCost(const std::shared_ptr<UIImage>& image) {
    const CGImageRef cg = image ? image->CGImage() : nullptr;
    if (!cg) return 1;
    uint64_t cost = uint64_t(cg->height()) * cg->bytesPerRow();
    return cost == 0 ? 1 : cost;
}

Value ZQImageCache::scaleRecord(double scale) {
    return NSKeyedArchiver::archivedDataWithRootObject(Value::real(scale));
}

// Decodes stored bytes at the recorded scale. With no record, or one that gives 0 or less, the
// main screen's scale is used: a record of 3 gives 3, none gives 2 on a 2x screen. Answers null
// when no image can be made from the bytes.
std::shared_ptr<UIImage> ZQImageCache::imageFromData(const Value& data, const Value& record) {
    double scale = 0;
    if (record.isData()) scale = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({}, record).doubleValue();
    if (scale <= 0) scale = GraphicsMainScreenScale();
    if (allowAnimatedImage()) {
        std::shared_ptr<UIImage> image = ZQImage::imageWithDataScale(data, scale);
        if (image && decodeForDisplay()) image = UIImage_ZQImageCoder::ZQ_imageByDecoded(image);
        return image;
    }
    // Without animation the first frame alone is taken, so an animated file comes back as a still
    // image.
    auto decoder = ZQImageDecoder::decoderWithData(data, scale);
    if (!decoder) return nullptr;
    auto frame = decoder->frameAtIndex(0, decodeForDisplay());
    return frame ? frame->image : nullptr;
}

void ZQImageCache::setImageForKey(const std::shared_ptr<UIImage>& image, const std::string& key) {
    setImageImageDataForKeyWithType(image, Value(), key, ZQImageCacheTypeAll);
}

// The memory and disk halves work independently. Memory prefers the image and falls back to
// decoding the bytes; disk prefers the bytes and falls back to encoding the image. The fallbacks
// run on queues, so a lookup right after this call can miss.
void ZQImageCache::setImageImageDataForKeyWithType(const std::shared_ptr<UIImage>& image, const Value& imageData,
                                                   const std::string& key, unsigned type) {
    // Empty data counts as no bytes: with an image, the disk half then encodes the image; without
    // one, nothing is stored.
    bool hasBytes = imageData.isData() && !imageData.bytes().empty();
    if (key.empty() || (!image && !hasBytes)) return;
    // A queued block must not keep the cache alive; if the cache goes first, the pending store is
    // dropped.
    std::weak_ptr<ZQImageCache> weak = std::static_pointer_cast<ZQImageCache>(shared_from_this());
    if (type & ZQImageCacheTypeMemory) {
        if (image) {
            // A decoded image can go in at once. Any other is decoded on the low queue, so that
            // the caller does not wait for it, and this image is not in memory until then.
            if (UIImage_ZQImageCoder::ZQ_isDecodedForDisplay(image)) {
                memoryCache_->setObjectForKeyWithCost(Value(image), key, imageCost(image));
            } else {
                dispatch_async(lowQueue(), [weak, image, key] {
                    auto self = weak.lock();
                    if (!self) return;
                    auto decoded = UIImage_ZQImageCoder::ZQ_imageByDecoded(image);
                    self->memoryCache_->setObjectForKeyWithCost(Value(decoded), key, imageCost(image));
                });
            }
        } else {
            // The guard at the top leaves bytes as the one possibility here. No scale is known, so
            // the nil record selects the main screen's scale.
            dispatch_async(lowQueue(), [weak, imageData, key] {
                auto self = weak.lock();
                if (!self) return;
                auto decoded = self->imageFromData(imageData, Value());
                if (decoded) self->memoryCache_->setObjectForKeyWithCost(Value(decoded), key, imageCost(decoded));
            });
        }
    }
    if (type & ZQImageCacheTypeDisk) {
        if (hasBytes) {
            // A blocking write on the calling thread. Without an image no scale is stored, and
            // later reads use the main screen's.
            diskCache_->setObjectForKeyWithExtendedData(imageData, key, image ? scaleRecord(image->scale()) : Value());
        } else if (image) {
            dispatch_async(defaultQueue(), [weak, image, key] {
                auto self = weak.lock();
                if (!self) return;
                Value bytes = UIImage_ZQImageCoder::ZQ_imageDataRepresentation(image);
                if (bytes.isData())
                    self->diskCache_->setObjectForKeyWithExtendedData(bytes, key, scaleRecord(image->scale()));
            });
        }
    }
}

void ZQImageCache::removeImageForKey(const std::string& key) { removeImageForKeyWithType(key, ZQImageCacheTypeAll); }

void ZQImageCache::removeImageForKeyWithType(const std::string& key, unsigned type) {
    if (type & ZQImageCacheTypeMemory) memoryCache_->removeObjectForKey(key);
    if (type & ZQImageCacheTypeDisk) diskCache_->removeObjectForKey(key);
}

bool ZQImageCache::containsImageForKey(const std::string& key) {
    return containsImageForKeyWithType(key, ZQImageCacheTypeAll);
}

// The memory test comes first and spares the disk on a hit. Nothing is decoded here, so true for a
// disk entry does not promise that a lookup will give an image.
bool ZQImageCache::containsImageForKeyWithType(const std::string& key, unsigned type) {
    if ((type & ZQImageCacheTypeMemory) && memoryCache_->containsObjectForKey(key)) return true;
    if ((type & ZQImageCacheTypeDisk) && diskCache_->containsObjectForKey(key)) return true;
    return false;
}

std::shared_ptr<UIImage> ZQImageCache::getImageForKey(const std::string& key) {
    return getImageForKeyWithType(key, ZQImageCacheTypeAll);
}

// Reads and decodes on the calling thread. A disk hit is copied into memory only when type
// includes memory too, so a disk-only lookup leaves memory unchanged.
std::shared_ptr<UIImage> ZQImageCache::getImageForKeyWithType(const std::string& key, unsigned type) {
    if (key.empty()) return nullptr;
    if (type & ZQImageCacheTypeMemory) {
        if (auto hit = memoryCache_->objectForKey(key).as<UIImage>()) return hit;
    }
    if (type & ZQImageCacheTypeDisk) {
        auto [bytes, record] = diskCache_->objectAndExtendedDataForKey(key);
        auto image = bytes.isData() ? imageFromData(bytes, record) : nullptr;
        if (image && (type & ZQImageCacheTypeMemory))
            memoryCache_->setObjectForKeyWithCost(Value(image), key, imageCost(image));
        return image;
    }
    return nullptr;
}

void ZQImageCache::getImageForKeyWithTypeWithBlock(const std::string& key, unsigned type, ImageBlock block) {
    if (!block) return;
    std::weak_ptr<ZQImageCache> weak = std::static_pointer_cast<ZQImageCache>(shared_from_this());
    dispatch_async(defaultQueue(), [weak, key, type, block] {
        auto self = weak.lock();
        std::shared_ptr<UIImage> image;
        ZQImageCacheType found = ZQImageCacheTypeNone;
        // self is tested in each condition instead of returning early, because the block has to be
        // called even when the cache is gone; it then gets a null image and ZQImageCacheTypeNone.
        if (self && (type & ZQImageCacheTypeMemory)) {
            image = self->memoryCache_->objectForKey(key).as<UIImage>();
            if (image) found = ZQImageCacheTypeMemory;
        }
        if (self && !image && (type & ZQImageCacheTypeDisk)) {
            auto [bytes, record] = self->diskCache_->objectAndExtendedDataForKey(key);
            image = bytes.isData() ? self->imageFromData(bytes, record) : nullptr;
            if (image) {
                // Promoted to memory whatever `type` says, at its real cost.
                self->memoryCache_->setObjectForKeyWithCost(Value(image), key, imageCost(image));
                found = ZQImageCacheTypeDisk;
            }
        }
        dispatch_async(dispatch_get_main_queue(), [block, image, found] { block(image, found); });
    });
}

Value ZQImageCache::getImageDataForKey(const std::string& key) { return diskCache_->objectForKey(key); }

void ZQImageCache::getImageDataForKeyWithBlock(const std::string& key, std::function<void(const Value&)> block) {
    if (!block) return;
    std::weak_ptr<ZQImageCache> weak = std::static_pointer_cast<ZQImageCache>(shared_from_this());
    dispatch_async(defaultQueue(), [weak, key, block] {
        auto self = weak.lock();
        Value data = self ? self->getImageDataForKey(key) : Value();
        dispatch_async(dispatch_get_main_queue(), [block, data] { block(data); });
    });
}

std::string ZQImageCache::description() const {
    Value n = name();
    if (n.isString() && !n.str().empty())
        return NSStringWithFormat("<%@: %p> (%@)", className(), static_cast<const void*>(this), n);
    return NSStringWithFormat("<%@: %p>", className(), static_cast<const void*>(this));
}

// --- ZQCache ---------------------------------------------------------------------------------

std::shared_ptr<ZQCache> ZQCache::init() {
    NSLog("Use \"initWithName\" or \"initWithPath\" to create ZQCache instance.");
    return cacheWithPath("");
}

// An empty name is refused because the path would then be the caches folder itself.
std::shared_ptr<ZQCache> ZQCache::cacheWithName(const std::string& name) {
    if (name.empty()) return nullptr;
    return cacheWithPath(NSString::stringByAppendingPathComponent(cachesFolder(), name));
}

std::shared_ptr<ZQCache> ZQCache::cacheWithPath(const std::string& path) {
    if (path.empty()) return nullptr;
    auto disk = ZQDiskCache::initWithPath(path);
    if (!disk) return nullptr;
    std::string name = NSString::lastPathComponent(path);
    auto memory = ZQMemoryCache::create();
    memory->setName(Value(name));
    auto cache = make<ZQCache>();
    cache->name_ = Value(name);
    cache->memoryCache_ = memory;
    cache->diskCache_ = disk;
    return cache;
}

bool ZQCache::containsObjectForKey(const std::string& key) {
    return memoryCache_->containsObjectForKey(key) || diskCache_->containsObjectForKey(key);
}

// The block runs on a global queue after a memory hit and on the disk cache's own queue after a
// miss, so callers must not count on the main queue.
void ZQCache::containsObjectForKeyWithBlock(const std::string& key,
                                            std::function<void(const std::string&, bool)> block) {
    if (!block) return;
    if (memoryCache_->containsObjectForKey(key)) {
        dispatch_async(defaultQueue(), [key, block] { block(key, true); });
        return;
    }
    diskCache_->containsObjectForKeyWithBlock(key, std::move(block));
}

// A disk hit is copied into memory, so the next lookup can be answered there. A miss is not
// remembered, and each repeat goes to disk again.
Value ZQCache::objectForKey(const std::string& key) {
    Value object = memoryCache_->objectForKey(key);
    if (object.isNil()) {
        object = diskCache_->objectForKey(key);
        if (!object.isNil()) memoryCache_->setObjectForKey(object, key);
    }
    return object;
}

void ZQCache::objectForKeyWithBlock(const std::string& key,
                                    std::function<void(const std::string&, const Value&)> block) {
    if (!block) return;
    Value object = memoryCache_->objectForKey(key);
    if (!object.isNil()) {
        dispatch_async(defaultQueue(), [key, object, block] { block(key, object); });
        return;
    }
    std::weak_ptr<ZQMemoryCache> memory = memoryCache_;
    diskCache_->objectForKeyWithBlock(key, [memory, block](const std::string& k, const Value& o) {
        auto m = memory.lock();
        // A value put in memory while the disk read was under way is newer than the one read, so
        // it is kept.
        if (m && !o.isNil() && !m->containsObjectForKey(k)) m->setObjectForKey(o, k);
        block(k, o);
    });
}

void ZQCache::setObjectForKey(const Value& object, const std::string& key) {
    memoryCache_->setObjectForKey(object, key);
    diskCache_->setObjectForKey(object, key);
}

// Memory is given the new object before this returns; the block comes after the disk write, on the
// disk cache's queue.
void ZQCache::setObjectForKeyWithBlock(const Value& object, const std::string& key, std::function<void()> block) {
    memoryCache_->setObjectForKey(object, key);
    diskCache_->setObjectForKeyWithBlock(object, key, std::move(block));
}

void ZQCache::removeObjectForKey(const std::string& key) {
    memoryCache_->removeObjectForKey(key);
    diskCache_->removeObjectForKey(key);
}

void ZQCache::removeObjectForKeyWithBlock(const std::string& key, std::function<void(const std::string&)> block) {
    memoryCache_->removeObjectForKey(key);
    diskCache_->removeObjectForKeyWithBlock(key, std::move(block));
}

void ZQCache::removeAllObjects() {
    memoryCache_->removeAllObjects();
    diskCache_->removeAllObjects();
}

void ZQCache::removeAllObjectsWithBlock(std::function<void()> block) {
    memoryCache_->removeAllObjects();
    diskCache_->removeAllObjectsWithBlock(std::move(block));
}

// Memory is emptied at once on the calling thread, so progress covers the disk entries alone. The
// end block gets true on failure.
void ZQCache::removeAllObjectsWithProgressBlockEndBlock(std::function<void(int64_t, int64_t)> progress,
                                                        std::function<void(bool)> end) {
    memoryCache_->removeAllObjects();
    diskCache_->removeAllObjectsWithProgressBlockEndBlock(std::move(progress), std::move(end));
}

std::string ZQCache::description() const {
    if (name_.isString() && !name_.str().empty())
        return NSStringWithFormat("<%@: %p> (%@)", className(), static_cast<const void*>(this), name_);
    return NSStringWithFormat("<%@: %p>", className(), static_cast<const void*>(this));
}
