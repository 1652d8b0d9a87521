/*
 * Keeps images in a map by text key, with a running byte total beside it, so deciding on a purge
 * needs no walk over the entries. Calls that take a request turn it into a key and then use the
 * identifier calls, which do the work on the map. Map and total are touched only in blocks on one
 * concurrent queue: plain blocks read, barrier blocks change. The calls that wait on that queue
 * would deadlock if made from a barrier block running on it. The queue exists only after the init
 * step, which therefore comes before any other use.
 */
#include "http/AutoPurgingImageCache.h"

#include <algorithm>
#include <vector>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUUID.h"

// --- CRCachedImage --------------------------------------------------------------

CRCachedImage::CRCachedImage(std::shared_ptr<UIImage> image, std::string identifier)
    : image_(std::move(image)),
      identifier_(std::move(identifier)),
      totalBytes_(totalBytesForImage(image_)),
      lastAccessDate_(NSDate::now()) {}

uint64_t CRCachedImage::totalBytesForImage(const std::shared_ptr<UIImage>& image) {
    if (!image) return 0;
    CGSize size = image->size();
    // The size is in points, so each side is scaled before multiplying: 1.5 x 1.5 points at scale
    // 2 is 3 x 3 = 9 pixels, or 36 bytes.
    double pixels = (size.width * image->scale()) * (size.height * image->scale());
    // Converting a NaN or a negative double to an unsigned integer is undefined, so both must
    // leave here.
    if (!(pixels > 0)) return 0;  // also catches NaN
    return uint64_t(pixels) * 4;
}

std::shared_ptr<UIImage> CRCachedImage::accessImage() {
    // Purges go by this date. Reading through image() leaves it unchanged and does not protect the
    // entry.
    lastAccessDate_.store(NSDate::now());
    return image_;
}

std::string CRCachedImage::description() const {
    return NSStringWithFormat("Idenfitier: %@  lastAccessDate: %@ ", Value::string(identifier_),
                              Value::date(lastAccessDate()));
}

// --- CRAutoPurgingImageCache ------------------------------------------------------

std::shared_ptr<CRAutoPurgingImageCache> CRAutoPurgingImageCache::create() {
    return create(kDefaultMemoryCapacity, kDefaultPreferredMemoryUsageAfterPurge);
}

std::shared_ptr<CRAutoPurgingImageCache> CRAutoPurgingImageCache::create(uint64_t memoryCapacity,
                                                                         uint64_t preferredMemoryCapacity) {
    auto cache = make<CRAutoPurgingImageCache>();
    // Set-up is a second step because it calls shared_from_this(), which fails inside a
    // constructor, before a shared_ptr owns the object.
    cache->initWithMemoryCapacityPreferredMemoryCapacity(memoryCapacity, preferredMemoryCapacity);
    return cache;
}

void CRAutoPurgingImageCache::initWithMemoryCapacityPreferredMemoryCapacity(uint64_t memoryCapacity,
                                                                            uint64_t preferredMemoryCapacity) {
    memoryCapacity_ = memoryCapacity;
    preferredMemoryUsageAfterPurge_ = preferredMemoryCapacity;
    std::string label = "com.corvane.autopurgingimagecache-" + NSUUID::UUID().UUIDString();
    synchronizationQueue_ = dispatch_queue_create(label.c_str(), DISPATCH_QUEUE_CONCURRENT);
    // Held weakly by the center; a warning after release reaches nobody.
    auto self = std::static_pointer_cast<CRAutoPurgingImageCache>(shared_from_this());
    // A strong capture would let the registered handler keep the cache alive, and the destructor
    // that unregisters it would not run.
    std::weak_ptr<CRAutoPurgingImageCache> weak = self;
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        self,
        [weak](const NSNotification&) {
            if (auto cache = weak.lock()) cache->removeAllImages();
        },
        UIApplicationDidReceiveMemoryWarningNotification);
    observing_ = true;
}

CRAutoPurgingImageCache::~CRAutoPurgingImageCache() {
    // The flag is still false for a cache that was made but never initialised, which has nothing
    // to unregister.
    if (observing_) NSNotificationCenter::defaultCenter()->removeObserver(this);
}

uint64_t CRAutoPurgingImageCache::memoryUsage() {
    uint64_t usage = 0;
    // A caller that has just added an image sees the total after its purge. Another thread may get
    // in between the two blocks and see a total above the capacity.
    dispatch_sync(synchronizationQueue_, [&] { usage = currentMemoryUsage_; });
    return usage;
}

void CRAutoPurgingImageCache::addImageWithIdentifier(const std::shared_ptr<UIImage>& image,
                                                     const std::string& identifier) {
    if (!image) return;
    auto self = std::static_pointer_cast<CRAutoPurgingImageCache>(shared_from_this());
    // The block outlives this call, so it copies the image and identifier and holds the cache by
    // shared_ptr; references could dangle by the time it runs.
    dispatch_barrier_async(synchronizationQueue_, [self, image, identifier] {
        auto entry = make<CRCachedImage>(image, identifier);
        auto found = self->cachedImages_.find(identifier);
        if (found != self->cachedImages_.end()) {
            // The old entry's bytes leave the total before the new ones are added. The total is
            // unsigned, and std::min stops it from wrapping round to a huge value.
            self->currentMemoryUsage_ -= std::min(self->currentMemoryUsage_, found->second->totalBytes());
            found->second = entry;
        } else {
            self->cachedImages_.emplace(identifier, entry);
        }
        self->currentMemoryUsage_ += entry->totalBytes();
    });
    dispatch_barrier_async(synchronizationQueue_, [self] { self->purgeIfNeeded(); });
}

void CRAutoPurgingImageCache::purgeIfNeeded() {
    if (currentMemoryUsage_ <= memoryCapacity_) return;
    // A preferred size above the current usage leaves nothing to purge.
    if (currentMemoryUsage_ <= preferredMemoryUsageAfterPurge_) return;
    // Cannot wrap, because the check above has returned unless the usage is the larger of the two.
    uint64_t toPurge = currentMemoryUsage_ - preferredMemoryUsageAfterPurge_;
    // This second set of owners keeps each entry alive after it is erased from the map, since its
    // byte count is read afterwards.
    std::vector<std::shared_ptr<CRCachedImage>> byAge;
    byAge.reserve(cachedImages_.size());
    for (auto& [key, entry] : cachedImages_) byAge.push_back(entry);
    // Lookups are shut out while the barrier runs, so the dates hold still during the sort.
    // Entries with equal dates stay in the map's unspecified order.
    std::stable_sort(byAge.begin(), byAge.end(),
                     [](const auto& a, const auto& b) { return a->lastAccessDate() < b->lastAccessDate(); });
    uint64_t purged = 0;
    for (auto& entry : byAge) {
        // Whole entries go, so the purge may overshoot: with 50 bytes to free and entries of 30
        // and 40, both are dropped.
        if (purged >= toPurge) break;
        cachedImages_.erase(entry->identifier());
        purged += entry->totalBytes();
    }
    currentMemoryUsage_ -= std::min(currentMemoryUsage_, purged);
}

bool CRAutoPurgingImageCache::removeImageWithIdentifier(const std::string& identifier) {
    bool removed = false;
    dispatch_barrier_sync(synchronizationQueue_, [&] {
        auto found = cachedImages_.find(identifier);
        // Leaves only the block; the method then returns false.
        if (found == cachedImages_.end()) return;
        currentMemoryUsage_ -= std::min(currentMemoryUsage_, found->second->totalBytes());
        cachedImages_.erase(found);
        removed = true;
    });
    return removed;
}

bool CRAutoPurgingImageCache::removeAllImages() {
    bool removed = false;
    dispatch_barrier_sync(synchronizationQueue_, [&] {
        if (cachedImages_.empty()) return;
        cachedImages_.clear();
        currentMemoryUsage_ = 0;
        removed = true;
    });
    return removed;
}

std::shared_ptr<UIImage> CRAutoPurgingImageCache::imageWithIdentifier(const std::string& identifier) {
    std::shared_ptr<UIImage> image;
    // A plain block is enough, as the only write is to the entry's atomic date. The returned
    // pointer keeps the image alive even if the entry is purged later.
    dispatch_sync(synchronizationQueue_, [&] {
        auto found = cachedImages_.find(identifier);
        if (found != cachedImages_.end()) image = found->second->accessImage();
    });
    return image;
}

std::string CRAutoPurgingImageCache::imageCacheKeyFromURLRequestWithAdditionalIdentifier(
    const std::shared_ptr<NSURLRequest>& request, const Value& additionalIdentifier) const {
    std::string key = request ? request->URL().absoluteString() : std::string();
    // Must come before the identifier is appended, or a request without a URL would get a key made
    // of the identifier alone.
    if (key.empty()) return key;
    // Other non-nil values add their description, so such a key matches again only while that text
    // stays the same.
    if (additionalIdentifier.isString()) key += std::string_view(additionalIdentifier.str());
    else if (!additionalIdentifier.isNil()) key += additionalIdentifier.description();
    return key;
}

// The add methods here do not consult this; asking first is up to the caller.
bool CRAutoPurgingImageCache::shouldCacheImageForRequestWithAdditionalIdentifier(const std::shared_ptr<UIImage>&,
                                                                                 const std::shared_ptr<NSURLRequest>&,
                                                                                 const Value&) {
    return true;
}

void CRAutoPurgingImageCache::addImageForRequestWithAdditionalIdentifier(const std::shared_ptr<UIImage>& image,
                                                                         const std::shared_ptr<NSURLRequest>& request,
                                                                         const Value& additionalIdentifier) {
    std::string key = imageCacheKeyFromURLRequestWithAdditionalIdentifier(request, additionalIdentifier);
    // Without this check, all requests lacking a URL would share one entry under the empty key.
    if (!key.empty()) addImageWithIdentifier(image, key);
}

bool CRAutoPurgingImageCache::removeImageforRequestWithAdditionalIdentifier(
    const std::shared_ptr<NSURLRequest>& request, const Value& additionalIdentifier) {
    std::string key = imageCacheKeyFromURLRequestWithAdditionalIdentifier(request, additionalIdentifier);
    return !key.empty() && removeImageWithIdentifier(key);
}

std::shared_ptr<UIImage> CRAutoPurgingImageCache::imageforRequestWithAdditionalIdentifier(
    const std::shared_ptr<NSURLRequest>& request, const Value& additionalIdentifier) {
    std::string key = imageCacheKeyFromURLRequestWithAdditionalIdentifier(request, additionalIdentifier);
    return key.empty() ? nullptr : imageWithIdentifier(key);
}
