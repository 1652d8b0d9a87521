// NSURLCache and NSCachedURLResponse: responses kept for reuse by request.
//
// The cache keeps responses in memory, keyed by the request's URL (GET only),
// up to its memory capacity (oldest entries leave first). The disk capacity
// and path are recorded for callers that read them; nothing is written to
// disk by this class. Subclasses override the four storage operations to keep
// responses their own way; the session calls only those.
//
// Sessions consult the cache under the cache policies 2 (cached data else
// load) and 3 (cached data only) and store finished GET responses with status
// 200 unless the policy is 1 (reload ignoring the cache).
//
// Thread safety: every member may be called from any thread (locked).
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/NSURLResponse.h"

enum NSURLCacheStoragePolicy : int {
    NSURLCacheStorageAllowed = 0,
    NSURLCacheStorageAllowedInMemoryOnly = 1,
    NSURLCacheStorageNotAllowed = 2,
};

class NSCachedURLResponse : public NSObject {
    RT_CLASS(NSCachedURLResponse, NSObject)

    static std::shared_ptr<NSCachedURLResponse> cachedResponseWithResponseData(std::shared_ptr<NSURLResponse> response,
                                                                                Value data,
                                                                                int storagePolicy = NSURLCacheStorageAllowed,
                                                                                Value userInfo = {});
    std::shared_ptr<NSURLResponse> response() const { return response_; }
    Value data() const { return data_; }
    int storagePolicy() const { return storagePolicy_; }
    Value userInfo() const { return userInfo_; }

    NSCachedURLResponse() = default;

private:
    std::shared_ptr<NSURLResponse> response_;
    Value data_;
    int storagePolicy_ = NSURLCacheStorageAllowed;
    Value userInfo_;
};

class NSURLCache : public NSObject {
    RT_CLASS(NSURLCache, NSObject)

    // The process's shared cache (4 MiB memory, 20 MiB disk until replaced).
    static std::shared_ptr<NSURLCache> sharedURLCache();
    static void setSharedURLCache(std::shared_ptr<NSURLCache> cache);
    // initWithMemoryCapacity:diskCapacity:diskPath:
    static std::shared_ptr<NSURLCache> cacheWithMemoryCapacityDiskCapacityDiskPath(uint64_t memoryCapacity,
                                                                                  uint64_t diskCapacity,
                                                                                  std::string diskPath);

    virtual std::shared_ptr<NSCachedURLResponse> cachedResponseForRequest(const NSURLRequest& request);
    virtual void storeCachedResponseForRequest(std::shared_ptr<NSCachedURLResponse> cached, const NSURLRequest& request);
    virtual void removeCachedResponseForRequest(const NSURLRequest& request);
    virtual void removeAllCachedResponses();

    uint64_t memoryCapacity() const;
    void setMemoryCapacity(uint64_t bytes);
    uint64_t diskCapacity() const;
    void setDiskCapacity(uint64_t bytes);
    std::string diskPath() const;
    uint64_t currentMemoryUsage() const;
    uint64_t currentDiskUsage() const { return 0; }

    NSURLCache() = default;

private:
    void evict();  // caller holds mutex_
    static std::string keyFor(const NSURLRequest& request);

    mutable std::mutex mutex_;
    uint64_t memoryCapacity_ = 4u << 20;
    uint64_t diskCapacity_ = 20u << 20;
    std::string diskPath_;
    uint64_t usage_ = 0;
    std::list<std::pair<std::string, std::shared_ptr<NSCachedURLResponse>>> entries_;  // oldest first
};
