// NSURLCache and NSCachedURLResponse: responses kept for reuse by request.
//
// A cache keeps responses in two tiers, each with its own capacity and its
// own least-recently-used order:
//  - memory: the cached-response objects themselves;
//  - disk: a SQLite file ("responses.db") in the cache's disk folder. A
//    relative disk path names a folder under the app's Library/Caches; an
//    absolute one is used as is; an empty path or a zero disk capacity means
//    no disk tier. The file survives the cache object: a new cache on the
//    same path finds the entries again ("restart").
// The key of a request is its method and absolute URL (fragment included);
// only GET requests are cached. An entry's size is its body plus its URL and
// header texts; an entry larger than 5 % of a tier's capacity is not kept in
// that tier. The storage policy is honoured: "allowed in memory only" never
// reaches the disk, "not allowed" is not stored at all.
//
// A disk file that is not ours, is damaged or cannot be read is removed and
// made afresh; when even that fails the cache carries on in memory only.
// Every query binds its values; nothing from a request or response is ever
// spliced into SQL text.
//
// Sessions consult the cache under the cache policies 2 (cached data else
// load) and 3 (cached data only), and under 0 (the protocol's own) by the
// HTTP freshness rules: a fresh GET response (max-age, Expires against Date,
// else a tenth of the Last-Modified age up to a day) answers without a
// request; a stale one is revalidated with If-None-Match / If-Modified-Since
// and a 304 serves the stored body. They store finished GET responses of the
// cacheable statuses (200, 203, 204, 300, 301, 308, 410) without "no-store"
// unless the policy is 1 (reload ignoring the cache); the entry's user info
// holds the time it was received. Subclasses override
// the four storage operations to keep responses their own way (for example
// under a key of their own, calling these with a rewritten request); the
// session calls only those.
//
// Thread safety: every member may be called from any thread (one lock per
// cache; disk work happens under it, on the calling thread).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/net/NSURLResponse.h"

enum NSURLCacheStoragePolicy : int {
    NSURLCacheStorageAllowed = 0,
    NSURLCacheStorageAllowedInMemoryOnly = 1,
    NSURLCacheStorageNotAllowed = 2,
};

// A response with its body, as stored in and answered by a cache. Immutable.
class NSCachedURLResponse : public NSObject {
    RT_CLASS_DECLARED(NSCachedURLResponse, NSObject)

    // `data` is copied (anything but data becomes empty data). A storage
    // policy outside 0-2 is kept but treated as "not allowed" by the cache.
    static std::shared_ptr<NSCachedURLResponse> cachedResponseWithResponseData(
        std::shared_ptr<NSURLResponse> response, Value data, int storagePolicy = NSURLCacheStorageAllowed,
        Value userInfo = {});
    std::shared_ptr<NSURLResponse> response() const { return response_; }
    Value data() const { return data_; }
    int storagePolicy() const { return storagePolicy_; }
    // Survives the disk only when it is a property list.
    Value userInfo() const { return userInfo_; }

    NSCachedURLResponse() = default;

private:
    std::shared_ptr<NSURLResponse> response_;
    Value data_;
    int storagePolicy_ = NSURLCacheStorageAllowed;
    Value userInfo_;
};

class NSURLCache : public NSObject {
    RT_CLASS_DECLARED(NSURLCache, NSObject)

    // The process's shared cache. Until one is installed it is a memory-only
    // cache of 4 MiB (no disk tier, so nothing outlives a test's device folder).
    static std::shared_ptr<NSURLCache> sharedURLCache();
    static void setSharedURLCache(std::shared_ptr<NSURLCache> cache);
    // make<NSURLCache>() followed by initWithMemoryCapacityDiskCapacityDiskPath.
    static std::shared_ptr<NSURLCache> cacheWithMemoryCapacityDiskCapacityDiskPath(uint64_t memoryCapacity,
                                                                                   uint64_t diskCapacity,
                                                                                   std::string diskPath);
    // Sets the capacities and the disk path (resolved now against the current
    // app's Library/Caches when relative). For subclasses made with make<>();
    // call before the cache is used.
    void initWithMemoryCapacityDiskCapacityDiskPath(uint64_t memoryCapacity, uint64_t diskCapacity,
                                                    std::string diskPath);

    // The entry for the request, most recently used from now on; nullptr when
    // none. A disk hit is also brought into memory when it fits there.
    virtual std::shared_ptr<NSCachedURLResponse> cachedResponseForRequest(const NSURLRequest& request);
    // Replaces any entry for the request, in the tiers its policy and size
    // allow; a tier it does not fit drops its older entry for the request.
    virtual void storeCachedResponseForRequest(std::shared_ptr<NSCachedURLResponse> cached,
                                               const NSURLRequest& request);
    virtual void removeCachedResponseForRequest(const NSURLRequest& request);
    virtual void removeAllCachedResponses();

    uint64_t memoryCapacity() const;
    void setMemoryCapacity(uint64_t bytes);  // evicts down to the new capacity
    uint64_t diskCapacity() const;
    void setDiskCapacity(uint64_t bytes);  // evicts down to the new capacity
    // The path as given.
    std::string diskPath() const;
    // The folder holding the disk file ("" without a disk tier).
    std::string diskFolder() const;
    // The largest entry a tier of this cache keeps (0: none); a session stops
    // keeping a body for the cache past it.
    uint64_t largestKeptEntry() const;
    // Sums of entry sizes (see above), not file sizes.
    uint64_t currentMemoryUsage() const;
    uint64_t currentDiskUsage() const;

    // The request's key ("GET <absolute URL>"), "" when it is not cacheable.
    static std::string cacheKeyForRequest(const NSURLRequest& request);

    NSURLCache();
    ~NSURLCache() override;

private:
    struct MemoryEntry {
        std::string key;
        std::shared_ptr<NSCachedURLResponse> cached;
        uint64_t size = 0;
    };
    class DiskStore;

    // Callers hold mutex_.
    void memoryInsert(const std::string& key, std::shared_ptr<NSCachedURLResponse> cached, uint64_t size);
    void memoryRemove(const std::string& key);
    void memoryTrim();
    DiskStore* disk();  // nullptr without a usable disk tier

    mutable std::mutex mutex_;
    uint64_t memoryCapacity_ = 4u << 20;
    uint64_t diskCapacity_ = 0;
    std::string diskPath_;
    std::string diskFolder_;
    uint64_t memoryUsage_ = 0;
    std::list<MemoryEntry> lru_;  // least recently used first
    std::unordered_map<std::string, std::list<MemoryEntry>::iterator> index_;
    std::unique_ptr<DiskStore> disk_;
};
