/*
 * Keeps values in memory by key, using a map for lookup and a doubly linked list threaded through
 * the map's entries for recency, with the newest at the head. Reads and writes move an entry to
 * the head under lock_, and trims take entries from the tail until a count, cost or age limit
 * holds. A write evicts at most one entry itself and leaves excess cost to a serial queue, while a
 * repeating timer applies the three limits. Removed values are carried out of the lock before they
 * are destroyed, on a thread chosen by two release flags. The notifications and the timer are set
 * up by create(), not by the constructor.
 */
#include "imagekit/cache/ZQMemoryCache.h"

#include <time.h>
#include <unistd.h>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Format.h"

RT_REGISTER(ZQMemoryCache);
RT_CLASS_DEFINED(ZQMemoryCache)

namespace {

// Access times on the platform's monotonic clock; in real time the kernel's
// coarse monotonic reading (a few milliseconds of resolution, far cheaper than
// the precise one, and ages are seconds). Only differences of these readings
// are used, all taken here.
double mediaTime() {
    if (PlatformClock::isVirtual()) return PlatformClock::monotonic();
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    // 5 s and 250,000,000 ns give 5.25.
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

dispatch_queue_t releaseQueue(bool onMain) {
    return onMain ? dispatch_get_main_queue() : dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0);
}

}  // namespace

// --- the linked map --------------------------------------------------------------------

ZQLinkedMapNode* ZQLinkedMap::find(const std::string& key) {
    auto it = dic_.find(key);
    return it == dic_.end() ? nullptr : &it->second;
}

// The key must not be present yet: for a known key try_emplace returns the old node, which would
// then be counted and linked twice. The list holds raw pointers into dic_, so its entries must
// keep their addresses while others come and go.
ZQLinkedMapNode* ZQLinkedMap::insertAtHead(const std::string& key, Value value, uint64_t cost, double time) {
    auto [it, added] = dic_.try_emplace(key);
    ZQLinkedMapNode* node = &it->second;
    // Borrows the map's own key, which lets removeNode find the entry from the node alone.
    node->key = &it->first;
    node->value = std::move(value);
    node->cost = cost;
    node->time = time;
    totalCost += cost;
    totalCount++;
    if (head_) {
        node->next = head_;
        head_->prev = node;
        head_ = node;
    } else {
        head_ = tail_ = node;
    }
    return node;
}

// Takes the node out of the list only; the map entry and the totals stay. For a single node both
// ends become null.
void ZQLinkedMap::unlink(ZQLinkedMapNode* node) {
    if (node->next) node->next->prev = node->prev;
    if (node->prev) node->prev->next = node->next;
    if (head_ == node) head_ = node->next;
    if (tail_ == node) tail_ = node->prev;
    node->prev = node->next = nullptr;
}

// In a list A, B, C, moving C makes B the tail and puts C before A. The totals do not change.
void ZQLinkedMap::bringNodeToHead(ZQLinkedMapNode* node) {
    if (head_ == node) return;
    unlink(node);
    node->next = head_;
    if (head_) head_->prev = node;
    head_ = node;
    if (!tail_) tail_ = node;
}

Value ZQLinkedMap::removeNode(ZQLinkedMapNode* node) {
    unlink(node);
    totalCost -= node->cost;
    totalCount--;
    // The value is moved out first because erasing the entry destroys the node. Callers must not
    // use the node pointer afterwards.
    Value value = std::move(node->value);
    dic_.erase(*node->key);
    return value;
}

bool ZQLinkedMap::removeTailNode(Value* out) {
    if (!tail_) return false;
    *out = removeNode(tail_);
    return true;
}

// Swapping the map out takes constant time, so callers can do it under the lock and destroy the
// entries later. The returned nodes still hold their old links, which must not be followed.
ZQLinkedMap::Dictionary ZQLinkedMap::removeAll() {
    totalCost = 0;
    totalCount = 0;
    head_ = tail_ = nullptr;
    Dictionary old;
    old.swap(dic_);
    return old;
}

// --- the cache ---------------------------------------------------------------------------

ZQMemoryCache::ZQMemoryCache() : queue_(dispatch_queue_create("com.velquin.cache.memory", DISPATCH_QUEUE_SERIAL)) {}

// This work cannot be done in the constructor, because shared_from_this needs an owning
// shared_ptr. The observers capture a weak pointer, so registering them does not keep the cache
// alive.
std::shared_ptr<ZQMemoryCache> ZQMemoryCache::create() {
    auto cache = make<ZQMemoryCache>();
    std::weak_ptr<ZQMemoryCache> weak = cache;
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserverSelectorNameObject(
        cache,
        [weak](const NSNotification&) {
            if (auto c = weak.lock()) c->appDidReceiveMemoryWarning();
        },
        UIApplicationDidReceiveMemoryWarningNotification);
    center->addObserverSelectorNameObject(
        cache,
        [weak](const NSNotification&) {
            if (auto c = weak.lock()) c->appDidEnterBackground();
        },
        UIApplicationDidEnterBackgroundNotification);
    cache->observing_ = true;
    cache->trimRecursively();
    return cache;
}

ZQMemoryCache::~ZQMemoryCache() {
    // Only a cache that went through create() has observers to take down.
    if (observing_) NSNotificationCenter::defaultCenter()->removeObserver(this);
    bool onMain, async;
    ZQLinkedMap::Dictionary old;
    {
        std::lock_guard lock(lock_);
        onMain = lru_.releaseOnMainThread;
        async = lru_.releaseAsynchronously;
        old = lru_.removeAll();
    }
    releaseDictionary(std::move(old), onMain, async);
}

void ZQMemoryCache::trimRecursively() {
    std::weak_ptr<ZQMemoryCache> weak = std::static_pointer_cast<ZQMemoryCache>(shared_from_this());
    // Read again on each round, so a changed interval applies once the delay already running has
    // ended.
    double interval = autoTrimInterval();
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(interval * NSEC_PER_SEC)),
                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0), [weak] {
                       // The chain of timers ends here once the cache is gone, since nothing else
                       // rearms it.
                       auto self = weak.lock();
                       if (!self) return;
                       self->trimInBackground();
                       self->trimRecursively();
                   });
}

void ZQMemoryCache::trimInBackground() {
    std::weak_ptr<ZQMemoryCache> weak = std::static_pointer_cast<ZQMemoryCache>(shared_from_this());
    // On the serial queue these trims cannot overlap each other or the cost trims queued by
    // writes. The limits are read when the block runs, not when it is queued.
    dispatch_async(queue_, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->trimToCost(self->costLimit());
        self->trimToCount(self->countLimit());
        self->trimToAge(self->ageLimit());
    });
}

void ZQMemoryCache::appDidReceiveMemoryWarning() {
    // The block runs before the removal, so it still sees the contents, and since the flag is read
    // afterwards it can also change the decision.
    if (auto block = didReceiveMemoryWarningBlock()) block(*this);
    if (shouldRemoveAllObjectsOnMemoryWarning()) removeAllObjects();
}

void ZQMemoryCache::appDidEnterBackground() {
    if (auto block = didEnterBackgroundBlock()) block(*this);
    if (shouldRemoveAllObjectsWhenEnteringBackground()) removeAllObjects();
}

// The release rule: values die off the caller's path (or on the main thread when asked).
void ZQMemoryCache::release(std::vector<Value> values, bool onMain, bool async) {
    if (values.empty()) return;
    // Without async, values go to the main queue only if the main thread is asked for and this is
    // another thread. Otherwise they die with the parameter, on the calling thread.
    if (async) {
        // The block owns the values, so they are destroyed with it on the chosen queue.
        dispatch_async(releaseQueue(onMain), [held = std::move(values)] { (void)held.size(); });
    } else if (onMain && !NSThread::isMainThread()) {
        dispatch_async(dispatch_get_main_queue(), [held = std::move(values)] { (void)held.size(); });
    }
}

void ZQMemoryCache::releaseDictionary(ZQLinkedMap::Dictionary old, bool onMain, bool async) {
    if (old.empty()) return;
    // Both this function and the block hold the map. Clearing it inside the block makes the
    // entries die on that queue, whichever holder lets go last.
    auto held = std::make_shared<ZQLinkedMap::Dictionary>(std::move(old));
    if (async) dispatch_async(releaseQueue(onMain), [held] { held->clear(); });
    else if (onMain && !NSThread::isMainThread()) dispatch_async(dispatch_get_main_queue(), [held] { held->clear(); });
}

Value ZQMemoryCache::name() const {
    std::lock_guard lock(nameMutex_);
    return name_;
}

void ZQMemoryCache::setName(const Value& name) {
    std::lock_guard lock(nameMutex_);
    name_ = name.copy();
}

uint64_t ZQMemoryCache::totalCount() {
    std::lock_guard lock(lock_);
    return lru_.totalCount;
}

uint64_t ZQMemoryCache::totalCost() {
    std::lock_guard lock(lock_);
    return lru_.totalCost;
}

// Returns a copy so that the block runs without blocksMutex_ held; a block that sets a new one
// would otherwise wait for itself.
ZQMemoryCache::CacheBlock ZQMemoryCache::didReceiveMemoryWarningBlock() const {
    std::lock_guard lock(blocksMutex_);
    return memoryWarningBlock_;
}

void ZQMemoryCache::setDidReceiveMemoryWarningBlock(CacheBlock block) {
    std::lock_guard lock(blocksMutex_);
    memoryWarningBlock_ = std::move(block);
}

ZQMemoryCache::CacheBlock ZQMemoryCache::didEnterBackgroundBlock() const {
    std::lock_guard lock(blocksMutex_);
    return backgroundBlock_;
}

void ZQMemoryCache::setDidEnterBackgroundBlock(CacheBlock block) {
    std::lock_guard lock(blocksMutex_);
    backgroundBlock_ = std::move(block);
}

bool ZQMemoryCache::releaseOnMainThread() {
    std::lock_guard lock(lock_);
    return lru_.releaseOnMainThread;
}

void ZQMemoryCache::setReleaseOnMainThread(bool b) {
    std::lock_guard lock(lock_);
    lru_.releaseOnMainThread = b;
}

bool ZQMemoryCache::releaseAsynchronously() {
    std::lock_guard lock(lock_);
    return lru_.releaseAsynchronously;
}

void ZQMemoryCache::setReleaseAsynchronously(bool b) {
    std::lock_guard lock(lock_);
    lru_.releaseAsynchronously = b;
}

// A mere check does not count as use: neither the time nor the position changes.
bool ZQMemoryCache::containsObjectForKey(const std::string& key) {
    std::lock_guard lock(lock_);
    return lru_.find(key) != nullptr;
}

Value ZQMemoryCache::objectForKey(const std::string& key) {
    std::lock_guard lock(lock_);
    ZQLinkedMapNode* node = lru_.find(key);
    if (!node) return Value();
    // Time and position change together under the lock, which keeps the tail the entry with the
    // oldest access. Trimming by age relies on this.
    node->time = mediaTime();
    lru_.bringNodeToHead(node);
    return node->value;
}

void ZQMemoryCache::setObjectForKey(const Value& object, const std::string& key) {
    // An entry of cost 0 is invisible to the cost limit but still counts towards the count limit.
    setObjectForKeyWithCost(object, key, 0);
}

void ZQMemoryCache::setObjectForKeyWithCost(const Value& object, const std::string& key, uint64_t cost) {
    if (object.isNil()) {
        removeObjectForKey(key);
        return;
    }
    Value evicted;
    Value replaced;  // released here, after the lock: only removed entries follow the release rule
    bool onMain, async, overCost;
    {
        std::lock_guard lock(lock_);
        double now = mediaTime();
        ZQLinkedMapNode* node = lru_.find(key);
        if (node) {
            // Exchanges the old cost for the new one: a total of 100 with an entry going from 30
            // to 50 becomes 120.
            lru_.totalCost = lru_.totalCost - node->cost + cost;
            node->cost = cost;
            node->time = now;
            replaced = std::move(node->value);
            node->value = object;
            lru_.bringNodeToHead(node);
        } else {
            lru_.insertAtHead(key, object, cost, now);
        }
        // Measured before the eviction below, which may already bring the cost down. The queued
        // trim checks again and then finds nothing to do.
        overCost = lru_.totalCost > costLimit();
        // A write adds at most one entry, so one removal is enough unless the limit was lowered
        // meanwhile; the timer handles that excess. With a limit of 0 the entry just added is
        // itself evicted.
        if (lru_.totalCount > countLimit()) lru_.removeTailNode(&evicted);
        onMain = lru_.releaseOnMainThread;
        async = lru_.releaseAsynchronously;
    }
    if (overCost) {
        std::weak_ptr<ZQMemoryCache> weak = std::static_pointer_cast<ZQMemoryCache>(shared_from_this());
        // Getting under the cost limit may take many removals, so the writer does not wait for
        // them.
        dispatch_async(queue_, [weak] {
            if (auto self = weak.lock()) self->trimToCost(self->costLimit());
        });
    }
    // Nil reliably means that nothing was evicted, because nil objects are turned away at the top
    // and never stored.
    if (!evicted.isNil()) {
        std::vector<Value> gone;
        gone.push_back(std::move(evicted));
        release(std::move(gone), onMain, async);
    }
}

void ZQMemoryCache::removeObjectForKey(const std::string& key) {
    // Declared outside the locked scope, so the value's destructor runs without lock_ held and may
    // call back into the cache.
    Value removed;
    bool onMain, async;
    {
        std::lock_guard lock(lock_);
        ZQLinkedMapNode* node = lru_.find(key);
        if (!node) return;
        removed = lru_.removeNode(node);
        onMain = lru_.releaseOnMainThread;
        async = lru_.releaseAsynchronously;
    }
    std::vector<Value> gone;
    gone.push_back(std::move(removed));
    release(std::move(gone), onMain, async);
}

void ZQMemoryCache::removeAllObjects() {
    ZQLinkedMap::Dictionary old;
    bool onMain, async;
    {
        std::lock_guard lock(lock_);
        old = lru_.removeAll();
        onMain = lru_.releaseOnMainThread;
        async = lru_.releaseAsynchronously;
    }
    releaseDictionary(std::move(old), onMain, async);
}

// The caller must hold lock_. For age it is enough to look at the tail, the least recently used
// entry, and an empty list is within the limit.
bool ZQMemoryCache::withinLimit(Limit limit, uint64_t amount, double age, double now) const {
    switch (limit) {
        case Limit::Count: return lru_.totalCount <= amount;
        case Limit::Cost: return lru_.totalCost <= amount;
        case Limit::Age: return !lru_.tail() || now - lru_.tail()->time <= age;
    }
    return true;
}

// Removes one tail entry per locking. With 5 entries and a count limit of 3, two passes remove one
// each and the third ends the loop. The time is taken once, so the age limit does not move while
// the loop runs.
void ZQMemoryCache::trim(Limit limit, uint64_t amount, double age) {
    double now = mediaTime();
    bool emptiesAll = limit == Limit::Age ? age <= 0 : amount == 0;
    if (emptiesAll) {
        removeAllObjects();
        return;
    }
    {
        std::lock_guard lock(lock_);
        if (withinLimit(limit, amount, age, now)) return;
    }
    std::vector<Value> holder;
    bool finish = false;
    bool onMain = false;
    while (!finish) {
        // Trying the lock instead of waiting for it lets readers and writers go first. The state
        // may change between passes, so the limit is checked again in each.
        std::unique_lock lock(lock_, std::try_to_lock);
        if (!lock.owns_lock()) {
            // A real short back-off: readers get the lock between removals.
            ::usleep(10 * 1000);
            continue;
        }
        onMain = lru_.releaseOnMainThread;
        Value v;
        if (withinLimit(limit, amount, age, now) || !lru_.removeTailNode(&v)) finish = true;
        else holder.push_back(std::move(v));
    }
    if (holder.empty()) return;
    // Trimmed values go to a queue whatever releaseAsynchronously says; only the choice of thread
    // is honoured here.
    dispatch_async(releaseQueue(onMain), [held = std::move(holder)] { (void)held.size(); });
}

void ZQMemoryCache::trimToCount(uint64_t count) { trim(Limit::Count, count, 0); }

void ZQMemoryCache::trimToCost(uint64_t cost) { trim(Limit::Cost, cost, 0); }

// The amount of 0 does not empty the cache, because for age the test for emptying looks at the age
// alone.
void ZQMemoryCache::trimToAge(double age) { trim(Limit::Age, 0, age); }

std::string ZQMemoryCache::description() const {
    Value n = name();
    if (n.isString() && !n.str().empty())
        return NSStringWithFormat("<%@: %p> (%@)", className(), static_cast<const void*>(this), n);
    return NSStringWithFormat("<%@: %p>", className(), static_cast<const void*>(this));
}
