// ZQMemoryCache: objects under text keys in memory, evicted least recently
// used first by a count limit, a cost limit and an age limit, trimmed on a
// timer, and emptied on a memory warning and when the application enters the
// background.
//
// The store is a hash map of nodes threaded on a doubly linked list (most
// recently used at the head), so get, set and remove take constant time.
// One mutex guards it. Trims hold the mutex only per removed node and back
// off for a real 10 ms when it is busy, so readers are not starved. Evicted
// values are released away from the caller's thread by default (a low
// priority global queue, or the main queue with releaseOnMainThread).
//
// Thread safety: every public operation may be called from any thread.
// Ages are read on the platform's monotonic clock; the automatic trim is a
// dispatch_after on the low-priority global queue that holds the cache
// weakly, so a cache that is gone is never trimmed.
#pragma once

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/Object.h"

// One cached entry, threaded on the map's list (neighbours not owned).
struct ZQLinkedMapNode {
    ZQLinkedMapNode* prev = nullptr;
    ZQLinkedMapNode* next = nullptr;
    const std::string* key = nullptr;  // the map's own key
    Value value;
    uint64_t cost = 0;
    double time = 0;  // monotonic seconds of the last access
};

// The hash map plus list. Used only under the cache's lock.
class ZQLinkedMap {
public:
    using Dictionary = std::unordered_map<std::string, ZQLinkedMapNode>;

    // Adds a node for a new key at the head.
    ZQLinkedMapNode* insertAtHead(const std::string& key, Value value, uint64_t cost, double time);
    void bringNodeToHead(ZQLinkedMapNode* node);
    // Unlinks the node and takes it out of the map; its value is handed back.
    Value removeNode(ZQLinkedMapNode* node);
    // Removes the tail; false when empty. The value goes to `out`.
    bool removeTailNode(Value* out);
    // Empties the map; the old entries are handed back to be released elsewhere.
    Dictionary removeAll();
    ZQLinkedMapNode* find(const std::string& key);

    ZQLinkedMapNode* head() const { return head_; }
    ZQLinkedMapNode* tail() const { return tail_; }
    uint64_t totalCost = 0;
    uint64_t totalCount = 0;
    bool releaseOnMainThread = false;
    bool releaseAsynchronously = true;

private:
    void unlink(ZQLinkedMapNode* node);
    Dictionary dic_;
    ZQLinkedMapNode* head_ = nullptr;
    ZQLinkedMapNode* tail_ = nullptr;
};

class ZQMemoryCache : public NSObject {
    RT_CLASS_DECLARED(ZQMemoryCache, NSObject)
public:
    using CacheBlock = std::function<void(ZQMemoryCache&)>;

    // A cache with the default limits, observing the memory-warning and
    // did-enter-background notifications, its automatic trim started.
    static std::shared_ptr<ZQMemoryCache> create();
    ZQMemoryCache();
    ~ZQMemoryCache() override;

    // --- attributes ----------------------------------------------------------
    Value name() const;
    void setName(const Value& name);
    uint64_t totalCount();
    uint64_t totalCost();
    uint64_t countLimit() const { return countLimit_.load(); }
    void setCountLimit(uint64_t limit) { countLimit_ = limit; }
    uint64_t costLimit() const { return costLimit_.load(); }
    void setCostLimit(uint64_t limit) { costLimit_ = limit; }
    double ageLimit() const { return ageLimit_.load(); }
    void setAgeLimit(double seconds) { ageLimit_ = seconds; }
    double autoTrimInterval() const { return autoTrimInterval_.load(); }
    void setAutoTrimInterval(double seconds) { autoTrimInterval_ = seconds; }
    bool shouldRemoveAllObjectsOnMemoryWarning() const { return removeOnMemoryWarning_.load(); }
    void setShouldRemoveAllObjectsOnMemoryWarning(bool b) { removeOnMemoryWarning_ = b; }
    bool shouldRemoveAllObjectsWhenEnteringBackground() const { return removeOnBackground_.load(); }
    void setShouldRemoveAllObjectsWhenEnteringBackground(bool b) { removeOnBackground_ = b; }
    CacheBlock didReceiveMemoryWarningBlock() const;
    void setDidReceiveMemoryWarningBlock(CacheBlock block);
    CacheBlock didEnterBackgroundBlock() const;
    void setDidEnterBackgroundBlock(CacheBlock block);
    bool releaseOnMainThread();
    void setReleaseOnMainThread(bool b);
    bool releaseAsynchronously();
    void setReleaseAsynchronously(bool b);

    // --- access --------------------------------------------------------------
    bool containsObjectForKey(const std::string& key);
    // nil when absent; a hit becomes the most recently used.
    Value objectForKey(const std::string& key);
    void setObjectForKey(const Value& object, const std::string& key);
    // A nil object removes the key. Over the count limit the least recently
    // used entry goes at once; over the cost limit a trim is queued.
    void setObjectForKeyWithCost(const Value& object, const std::string& key, uint64_t cost);
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();

    // --- trimming (blocking) ---------------------------------------------------
    void trimToCount(uint64_t count);  // 0 empties the cache
    void trimToCost(uint64_t cost);    // 0 empties the cache
    void trimToAge(double age);        // 0 or less empties the cache

    std::string description() const override;

private:
    enum class Limit { Count, Cost, Age };
    // amount: the count or cost limit; age: the age limit.
    void trim(Limit limit, uint64_t amount, double age);
    bool withinLimit(Limit limit, uint64_t amount, double age, double now) const;
    void release(std::vector<Value> values, bool onMain, bool async);
    void releaseDictionary(ZQLinkedMap::Dictionary old, bool onMain, bool async);
    void trimRecursively();
    void trimInBackground();
    void appDidReceiveMemoryWarning();
    void appDidEnterBackground();

    mutable std::mutex nameMutex_;
    Value name_;
    std::mutex lock_;
    ZQLinkedMap lru_;
    dispatch_queue_t queue_;
    std::atomic<uint64_t> countLimit_{std::numeric_limits<uint64_t>::max()};
    std::atomic<uint64_t> costLimit_{std::numeric_limits<uint64_t>::max()};
    std::atomic<double> ageLimit_{DBL_MAX};
    std::atomic<double> autoTrimInterval_{5.0};
    std::atomic<bool> removeOnMemoryWarning_{true};
    std::atomic<bool> removeOnBackground_{true};
    mutable std::mutex blocksMutex_;
    CacheBlock memoryWarningBlock_, backgroundBlock_;
    bool observing_ = false;
};
