// Image cache: decoded images kept in memory under a text identifier, for the
// image downloader and the views that show remote images.
//
// CRImageCache / CRImageRequestCache are the protocols (abstract classes) the
// downloader talks to; CRAutoPurgingImageCache is the one implementation. It
// counts 4 bytes per pixel of every image and, when an add takes the total
// above `memoryCapacity`, drops the least recently read images until the total
// is down to `preferredMemoryUsageAfterPurge`. A memory warning of the
// application empties it.
//
// Threads: every operation may be called from any thread. Changes run as
// barrier blocks on the cache's own concurrent queue (adds and the purge after
// them asynchronously, so a lookup from another thread right after an add may
// not see it yet; removes synchronously); lookups run side by side.
// Limits: memory only; the byte count is an estimate from the image size.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

// Images by identifier.
class CRImageCache {
public:
    virtual ~CRImageCache() = default;
    // A nil image is ignored.
    virtual void addImageWithIdentifier(const std::shared_ptr<UIImage>& image, const std::string& identifier) = 0;
    // True when there was an image under the identifier.
    virtual bool removeImageWithIdentifier(const std::string& identifier) = 0;
    // True when the cache held anything.
    virtual bool removeAllImages() = 0;
    virtual std::shared_ptr<UIImage> imageWithIdentifier(const std::string& identifier) = 0;
};

// Images by request: the key is the request's absolute URL text followed by
// `additionalIdentifier` (a string, or nil for none). A request without URL
// has no key: it is never stored and never found.
class CRImageRequestCache : public CRImageCache {
public:
    virtual bool shouldCacheImageForRequestWithAdditionalIdentifier(const std::shared_ptr<UIImage>& image,
                                                                    const std::shared_ptr<NSURLRequest>& request,
                                                                    const Value& additionalIdentifier) = 0;
    virtual void addImageForRequestWithAdditionalIdentifier(const std::shared_ptr<UIImage>& image,
                                                            const std::shared_ptr<NSURLRequest>& request,
                                                            const Value& additionalIdentifier) = 0;
    virtual bool removeImageforRequestWithAdditionalIdentifier(const std::shared_ptr<NSURLRequest>& request,
                                                               const Value& additionalIdentifier) = 0;
    virtual std::shared_ptr<UIImage> imageforRequestWithAdditionalIdentifier(
        const std::shared_ptr<NSURLRequest>& request, const Value& additionalIdentifier) = 0;
};

// One entry of the cache. Its access date may be updated from several
// threads at once (concurrent lookups), so it is atomic.
class CRCachedImage : public NSObject {
    RT_CLASS(CRCachedImage, NSObject)

    CRCachedImage(std::shared_ptr<UIImage> image, std::string identifier);

    const std::shared_ptr<UIImage>& image() const { return image_; }
    const std::string& identifier() const { return identifier_; }
    uint64_t totalBytes() const { return totalBytes_; }
    // Seconds since 1970 on the platform clock.
    double lastAccessDate() const { return lastAccessDate_.load(); }
    // The image, marking the entry as read now.
    std::shared_ptr<UIImage> accessImage();
    // Declared by the entry's shape and never set: always 0.
    uint64_t currentMemoryUsage() const { return 0; }
    std::string description() const override;

    // 4 bytes for each whole pixel of the image at its scale; 0 for nil.
    static uint64_t totalBytesForImage(const std::shared_ptr<UIImage>& image);

private:
    std::shared_ptr<UIImage> image_;
    std::string identifier_;
    uint64_t totalBytes_;
    std::atomic<double> lastAccessDate_;
};

class CRAutoPurgingImageCache : public NSObject, public CRImageRequestCache {
    RT_CLASS(CRAutoPurgingImageCache, NSObject)

    static constexpr uint64_t kDefaultMemoryCapacity = 100ull * 1024 * 1024;
    static constexpr uint64_t kDefaultPreferredMemoryUsageAfterPurge = 60ull * 1024 * 1024;

    // make<> then init (default sizes) or initWithMemoryCapacityPreferredMemoryCapacity.
    static std::shared_ptr<CRAutoPurgingImageCache> create();
    static std::shared_ptr<CRAutoPurgingImageCache> create(uint64_t memoryCapacity, uint64_t preferredMemoryCapacity);

    CRAutoPurgingImageCache() = default;
    ~CRAutoPurgingImageCache() override;
    void init() {
        initWithMemoryCapacityPreferredMemoryCapacity(kDefaultMemoryCapacity, kDefaultPreferredMemoryUsageAfterPurge);
    }
    // Once, right after make<>: starts observing memory warnings.
    void initWithMemoryCapacityPreferredMemoryCapacity(uint64_t memoryCapacity, uint64_t preferredMemoryCapacity);

    uint64_t memoryCapacity() const { return memoryCapacity_; }
    uint64_t preferredMemoryUsageAfterPurge() const { return preferredMemoryUsageAfterPurge_; }
    // Waits for the changes queued before it.
    uint64_t memoryUsage();
    const dispatch_queue_t& synchronizationQueue() const { return synchronizationQueue_; }

    void addImageWithIdentifier(const std::shared_ptr<UIImage>& image, const std::string& identifier) override;
    bool removeImageWithIdentifier(const std::string& identifier) override;
    bool removeAllImages() override;
    std::shared_ptr<UIImage> imageWithIdentifier(const std::string& identifier) override;

    // Always true: every downloaded image is worth keeping.
    bool shouldCacheImageForRequestWithAdditionalIdentifier(const std::shared_ptr<UIImage>& image,
                                                            const std::shared_ptr<NSURLRequest>& request,
                                                            const Value& additionalIdentifier) override;
    void addImageForRequestWithAdditionalIdentifier(const std::shared_ptr<UIImage>& image,
                                                    const std::shared_ptr<NSURLRequest>& request,
                                                    const Value& additionalIdentifier) override;
    bool removeImageforRequestWithAdditionalIdentifier(const std::shared_ptr<NSURLRequest>& request,
                                                       const Value& additionalIdentifier) override;
    std::shared_ptr<UIImage> imageforRequestWithAdditionalIdentifier(const std::shared_ptr<NSURLRequest>& request,
                                                                     const Value& additionalIdentifier) override;

    // The key of a request ("" when the request has no URL).
    std::string imageCacheKeyFromURLRequestWithAdditionalIdentifier(const std::shared_ptr<NSURLRequest>& request,
                                                                    const Value& additionalIdentifier) const;

private:
    void purgeIfNeeded();  // on the queue, as a barrier

    uint64_t memoryCapacity_ = kDefaultMemoryCapacity;
    uint64_t preferredMemoryUsageAfterPurge_ = kDefaultPreferredMemoryUsageAfterPurge;
    dispatch_queue_t synchronizationQueue_;
    // Guarded by synchronizationQueue_: written in barrier blocks only.
    std::unordered_map<std::string, std::shared_ptr<CRCachedImage>> cachedImages_;
    uint64_t currentMemoryUsage_ = 0;
    bool observing_ = false;
};
