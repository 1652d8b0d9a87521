/*
 * Archives objects to bytes and keeps them by key, with optional extended data, in a key-value
 * storage over one folder. Archiving, unarchiving and file naming run outside lock_, which guards
 * the storage; settingsMutex_ guards the name, the blocks and the class list. The blocking methods
 * do the work, and the callback forms run them on a concurrent queue through a weak reference. A
 * process-wide map hands callers of the same path the same live cache, and a repeating timer trims
 * it to its limits. Once the app's terminate notice has dropped the storage, the methods find kv_
 * null and do nothing or report failure.
 */
#include "imagekit/cache/ZQDiskCache.h"

#include <climits>
#include <map>

#include "imagekit/cache/ZQInitError.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/security/CommonDigest.h"

RT_REGISTER(ZQDiskCache);
RT_CLASS_DEFINED(ZQDiskCache)

namespace {

// Only the address matters, as the key of the associated value; the 0 is never read.
const char kExtendedDataKey = 0;

// Folder path to live cache. The map keeps no cache alive.
struct InstanceMap {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<ZQDiskCache>> caches;
};

InstanceMap& instances() {
    static NeverDestroyed<InstanceMap> map;  // lives as long as the process
    return *map;
}

// The threshold is the largest size kept without a file. At 0 the storage is files only, at the
// largest uint64_t rows only, since no size can exceed it, and anything between mixes the two.
ZQKVStorageType typeForThreshold(uint64_t threshold) {
    if (threshold == 0) return ZQKVStorageTypeFile;
    if (threshold == std::numeric_limits<uint64_t>::max()) return ZQKVStorageTypeSQLite;
    return ZQKVStorageTypeMixed;
}

}  // namespace

std::shared_ptr<ZQDiskCache> ZQDiskCache::init() {
    throw ZQInitError("ZQDiskCache init error",
                      "ZQDiskCache must be initialized with a path. Use 'initWithPath:' or "
                      "'initWithPath:inlineThreshold:' instead.");
}

std::shared_ptr<ZQDiskCache> ZQDiskCache::initWithPath(const std::string& path) {
    return initWithPathInlineThreshold(path, kDefaultInlineThreshold);
}

// Returns the folder's live cache if there is one; that cache keeps its own threshold and the one
// passed here is ignored. Paths are compared as text. Null means the storage could not be set up.
std::shared_ptr<ZQDiskCache> ZQDiskCache::initWithPathInlineThreshold(const std::string& path, uint64_t threshold) {
    auto& map = instances();
    // Looked up and registered under one lock, so two callers racing for a
    // folder never make two stores over it.
    std::lock_guard mapLock(map.mutex);
    if (!path.empty()) {
        auto it = map.caches.find(path);
        // An entry whose cache has died gives no live pointer; the code then goes on to make a new
        // cache, which overwrites the entry.
        if (it != map.caches.end())
            if (auto live = it->second.lock()) return live;
    }
    auto kv = ZQKVStorage::initWithPathType(path, typeForThreshold(threshold));
    // Nothing is registered yet at this point, so a failure leaves no map entry, timer or observer
    // behind.
    if (!kv) return nullptr;
    auto cache = make<ZQDiskCache>();
    cache->path_ = path;
    cache->kv_ = std::move(kv);
    cache->queue_ = dispatch_queue_create("com.velquin.cache.disk", DISPATCH_QUEUE_CONCURRENT);
    cache->inlineThreshold_ = threshold;
    // Calls shared_from_this(), so it has to come after make() and could not move into a
    // constructor.
    cache->trimRecursively();
    if (!path.empty()) map.caches[path] = cache;
    // The block holds a weak pointer, so that it does not itself keep the cache alive.
    std::weak_ptr<ZQDiskCache> weak = cache;
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        cache,
        [weak](const NSNotification&) {
            if (auto c = weak.lock()) c->appWillTerminate();
        },
        UIApplicationWillTerminateNotification);
    cache->observing_ = true;
    return cache;
}

// The strong count is already zero here, so our own map entry reads as expired, which tells it
// from the live entry of a successor. The map's mutex is taken, so a thread holding it must not
// let go of the last reference.
ZQDiskCache::~ZQDiskCache() {
    if (observing_) NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (path_.empty()) return;
    auto& map = instances();
    std::lock_guard mapLock(map.mutex);
    auto it = map.caches.find(path_);
    // Only our own entry: a newer cache of the folder may have replaced it.
    if (it != map.caches.end() && it->second.expired()) map.caches.erase(it);
}

// Waits for a storage call in progress, then drops the storage for good: nothing sets kv_ again,
// which is why its users test it first.
void ZQDiskCache::appWillTerminate() {
    std::lock_guard lock(lock_);
    kv_.reset();
}

// --- attributes ------------------------------------------------------------------------

Value ZQDiskCache::name() const {
    std::lock_guard lock(settingsMutex_);
    return name_;
}

void ZQDiskCache::setName(const Value& name) {
    std::lock_guard lock(settingsMutex_);
    name_ = name.copy();
}

void ZQDiskCache::setCustomArchiveBlock(ArchiveBlock block) {
    std::lock_guard lock(settingsMutex_);
    archiveBlock_ = std::move(block);
}

void ZQDiskCache::setCustomUnarchiveBlock(UnarchiveBlock block) {
    std::lock_guard lock(settingsMutex_);
    unarchiveBlock_ = std::move(block);
}

void ZQDiskCache::setCustomFileNameBlock(FileNameBlock block) {
    std::lock_guard lock(settingsMutex_);
    fileNameBlock_ = std::move(block);
}

void ZQDiskCache::setAllowedClasses(std::vector<std::string> classNames) {
    std::lock_guard lock(settingsMutex_);
    allowedClasses_ = std::move(classNames);
}

bool ZQDiskCache::errorLogsEnabled() {
    std::lock_guard lock(lock_);
    return kv_ && kv_->errorLogsEnabled();
}

void ZQDiskCache::setErrorLogsEnabled(bool enabled) {
    std::lock_guard lock(lock_);
    if (kv_) kv_->setErrorLogsEnabled(enabled);
}

// --- archiving and naming (outside the lock) --------------------------------------------

Value ZQDiskCache::archive(const Value& object) {
    // The block is copied under the mutex and called without it, so a slow block holds up no one
    // and may itself use the setters. A result that is not data counts as nil.
    ArchiveBlock block;
    {
        std::lock_guard lock(settingsMutex_);
        block = archiveBlock_;
    }
    Value bytes = block ? block(object) : NSKeyedArchiver::archivedDataWithRootObject(object);
    return bytes.isData() ? bytes : Value();
}

Value ZQDiskCache::unarchive(const Value& bytes) {
    UnarchiveBlock block;
    std::vector<std::string> allowed;
    {
        std::lock_guard lock(settingsMutex_);
        block = unarchiveBlock_;
        allowed = allowedClasses_;
    }
    // A custom block replaces the keyed unarchiver altogether; the allowed classes then have no
    // effect.
    if (block) return block(bytes);
    return NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError(allowed, bytes);
}

// A custom name is used only if it is a string and a single path component. An unfit string is
// logged, any other answer is passed over silently, and both fall back to the MD5 of the key,
// whose hex form is 32 characters however long the key is.
std::string ZQDiskCache::filenameForKey(const std::string& key) {
    if (key.empty()) return "";
    FileNameBlock block;
    {
        std::lock_guard lock(settingsMutex_);
        block = fileNameBlock_;
    }
    if (block) {
        Value name = block(key);
        if (name.isString()) {
            if (ZQKVStorage::isValidFilename(name.str())) return name.str();
            NSLog("ZQDiskCache: custom file name [%@] of key [%@] is not one path component; using its MD5 name.", name,
                  key);
        }
    }
    return Crypto::md5Hex(key);
}

// --- blocking forms --------------------------------------------------------------------

bool ZQDiskCache::containsObjectForKey(const std::string& key) {
    if (key.empty()) return false;
    std::lock_guard lock(lock_);
    return kv_ && kv_->itemExistsForKey(key);
}

// A missing key, a value that is not data and one that does not unarchive all give the same pair
// of nils, so extended data never comes back without its object.
std::pair<Value, Value> ZQDiskCache::objectAndExtendedDataForKey(const std::string& key) {
    if (key.empty()) return {};
    std::optional<ZQKVStorageItem> item;
    {
        // Held for the read alone; the item is a local, so unarchiving it below does not block
        // other users of the storage.
        std::lock_guard lock(lock_);
        if (kv_) item = kv_->getItemForKey(key);
    }
    if (!item || !item->value.isData()) return {};
    Value object = unarchive(item->value);
    if (object.isNil()) return {};
    return {object, item->extendedData};
}

Value ZQDiskCache::objectForKey(const std::string& key) {
    auto [object, extended] = objectAndExtendedDataForKey(key);
    if (!object.isNil() && extended.isData()) setExtendedDataToObject(extended, object);
    return object;
}

void ZQDiskCache::store(const Value& object, const std::string& key, const Value& extendedData) {
    Value bytes = archive(object);
    // The storage has not been touched yet, so an object that cannot be archived leaves the key's
    // earlier value in place.
    if (!bytes.isData()) return;
    std::string filename;
    // With a threshold of 100, a value of 100 bytes keeps the empty name and one of 101 bytes gets
    // a file name.
    if (typeForThreshold(inlineThreshold_) != ZQKVStorageTypeSQLite && bytes.bytes().size() > inlineThreshold_)
        filename = filenameForKey(key);
    std::lock_guard lock(lock_);
    if (kv_) kv_->saveItemWithKeyValueFilenameExtendedData(key, bytes, filename, extendedData);
}

// A nil object means removal. The extended data is whatever was attached to the object by
// setExtendedDataToObject().
void ZQDiskCache::setObjectForKey(const Value& object, const std::string& key) {
    if (key.empty()) return;
    if (object.isNil()) return removeObjectForKey(key);
    store(object, key, getExtendedDataFromObject(object));
}

void ZQDiskCache::setObjectForKeyWithExtendedData(const Value& object, const std::string& key,
                                                  const Value& extendedData) {
    if (key.empty()) return;
    if (object.isNil()) return removeObjectForKey(key);
    // Stores the argument; extended data attached to the object itself is not looked at.
    store(object, key, extendedData);
}

void ZQDiskCache::removeObjectForKey(const std::string& key) {
    if (key.empty()) return;
    std::lock_guard lock(lock_);
    if (kv_) kv_->removeItemForKey(key);
}

void ZQDiskCache::removeAllObjects() {
    std::lock_guard lock(lock_);
    if (kv_) kv_->removeAllItems();
}

int64_t ZQDiskCache::totalCount() {
    std::lock_guard lock(lock_);
    // -1 stands for a storage that is gone, as distinct from the 0 of an empty one.
    return kv_ ? kv_->getItemsCount() : -1;
}

int64_t ZQDiskCache::totalCost() {
    std::lock_guard lock(lock_);
    return kv_ ? kv_->getItemsSize() : -1;
}

// The Locked methods expect the caller to hold lock_. A limit of INT_MAX (2147483647) or more
// counts as no limit here and in trimCountLocked().
void ZQDiskCache::trimCostLocked(uint64_t cost) {
    if (kv_ && cost < uint64_t(INT_MAX)) kv_->removeItemsToFitSize(int64_t(cost));
}

void ZQDiskCache::trimCountLocked(uint64_t count) {
    if (kv_ && count < uint64_t(INT_MAX)) kv_->removeItemsToFitCount(int64_t(count));
}

void ZQDiskCache::trimAgeLocked(double age) {
    if (!kv_) return;
    if (age <= 0) {
        kv_->removeAllItems();
        return;
    }
    double now = PlatformClock::now();
    // No cutoff above zero would be left, so nothing is removed; an infinite age ends here too.
    if (now <= age) return;
    double cutoff = now - age;
    if (cutoff >= double(INT_MAX)) return;
    // With now at 1000000 and an age of 3600, items from before 996400 go.
    kv_->removeItemsEarlierThanTime(int64_t(cutoff));
}

// Works out the size the storage has to shrink to for the disk to have `target` bytes free; 0
// turns the check off. With a target of 100, 70 free and 50 stored, 30 are needed and the new size
// is 20. With only 20 stored the result would be -10 and is raised to 0.
void ZQDiskCache::trimFreeDiskSpaceLocked(uint64_t target) {
    if (!kv_ || target == 0) return;
    int64_t stored = kv_->getItemsSize();
    if (stored <= 0) return;
    auto profile = DeviceProfile::shared();
    if (!profile) return;
    uint64_t free = profile->diskFreeBytes();
    if (target <= free) return;
    // Capped before the cast, so a huge shortfall cannot turn negative, and the subtraction below
    // cannot overflow as stored is positive.
    int64_t need = int64_t(std::min<uint64_t>(target - free, uint64_t(INT64_MAX)));
    trimCostLocked(uint64_t(std::max<int64_t>(0, stored - need)));
}

void ZQDiskCache::trimToCount(uint64_t count) {
    std::lock_guard lock(lock_);
    trimCountLocked(count);
}

void ZQDiskCache::trimToCost(uint64_t cost) {
    std::lock_guard lock(lock_);
    trimCostLocked(cost);
}

void ZQDiskCache::trimToAge(double age) {
    std::lock_guard lock(lock_);
    trimAgeLocked(age);
}

// Each round schedules the next, so the first trim comes one interval after creation and a changed
// interval counts from the next scheduling. The weak pointer lets the cache die in between, which
// ends the chain.
void ZQDiskCache::trimRecursively() {
    std::weak_ptr<ZQDiskCache> weak = std::static_pointer_cast<ZQDiskCache>(shared_from_this());
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(autoTrimInterval() * NSEC_PER_SEC)),
                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0), [weak] {
                       auto self = weak.lock();
                       if (!self) return;
                       // Only queues the trim; the next round is scheduled without waiting for it
                       // to finish.
                       self->trimInBackground();
                       self->trimRecursively();
                   });
}

void ZQDiskCache::trimInBackground() {
    async([](ZQDiskCache& self) {
        // One lock covers all four steps, hence the Locked forms. Free space comes last, so that
        // it is measured after the other limits have done their part.
        std::lock_guard lock(self.lock_);
        self.trimCostLocked(self.costLimit());
        self.trimCountLocked(self.countLimit());
        self.trimAgeLocked(self.ageLimit());
        self.trimFreeDiskSpaceLocked(self.freeDiskSpaceLimit());
    });
}

// --- callback forms ----------------------------------------------------------------------

void ZQDiskCache::async(std::function<void(ZQDiskCache&)> work) {
    std::weak_ptr<ZQDiskCache> weak = std::static_pointer_cast<ZQDiskCache>(shared_from_this());
    dispatch_async(queue_, [weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void ZQDiskCache::containsObjectForKeyWithBlock(const std::string& key,
                                                std::function<void(const std::string&, bool)> block) {
    // A read without a block has no one to report to, so it is skipped. The changing forms below
    // run without one, as their effect is wanted anyway.
    if (!block) return;
    async([key, block](ZQDiskCache& self) { block(key, self.containsObjectForKey(key)); });
}

void ZQDiskCache::objectForKeyWithBlock(const std::string& key,
                                        std::function<void(const std::string&, const Value&)> block) {
    if (!block) return;
    async([key, block](ZQDiskCache& self) { block(key, self.objectForKey(key)); });
}

void ZQDiskCache::setObjectForKeyWithBlock(const Value& object, const std::string& key, std::function<void()> block) {
    async([object, key, block](ZQDiskCache& self) {
        self.setObjectForKey(object, key);
        if (block) block();
    });
}

void ZQDiskCache::removeObjectForKeyWithBlock(const std::string& key, std::function<void(const std::string&)> block) {
    async([key, block](ZQDiskCache& self) {
        self.removeObjectForKey(key);
        if (block) block(key);
    });
}

void ZQDiskCache::removeAllObjectsWithBlock(std::function<void()> block) {
    async([block](ZQDiskCache& self) {
        self.removeAllObjects();
        if (block) block();
    });
}

void ZQDiskCache::removeAllObjectsWithProgressBlockEndBlock(std::function<void(int64_t, int64_t)> progress,
                                                            std::function<void(bool)> end) {
    // Does not go through async(), which would drop the end block along with a dead cache. Here
    // end(true) is called when the cache or its storage is gone.
    std::weak_ptr<ZQDiskCache> weak = std::static_pointer_cast<ZQDiskCache>(shared_from_this());
    dispatch_async(queue_, [weak, progress, end] {
        auto self = weak.lock();
        if (!self) {
            if (end) end(true);
            return;
        }
        std::lock_guard lock(self->lock_);
        if (self->kv_) self->kv_->removeAllItemsWithProgressBlockEndBlock(progress, end);
        else if (end) end(true);
    });
}

void ZQDiskCache::totalCountWithBlock(std::function<void(int64_t)> block) {
    if (!block) return;
    async([block](ZQDiskCache& self) { block(self.totalCount()); });
}

void ZQDiskCache::totalCostWithBlock(std::function<void(int64_t)> block) {
    if (!block) return;
    async([block](ZQDiskCache& self) { block(self.totalCost()); });
}

void ZQDiskCache::trimToCountWithBlock(uint64_t count, std::function<void()> block) {
    async([count, block](ZQDiskCache& self) {
        self.trimToCount(count);
        if (block) block();
    });
}

void ZQDiskCache::trimToCostWithBlock(uint64_t cost, std::function<void()> block) {
    async([cost, block](ZQDiskCache& self) {
        self.trimToCost(cost);
        if (block) block();
    });
}

void ZQDiskCache::trimToAgeWithBlock(double age, std::function<void()> block) {
    async([age, block](ZQDiskCache& self) {
        self.trimToAge(age);
        if (block) block();
    });
}

// --- extended data ---------------------------------------------------------------------------

void ZQDiskCache::setExtendedDataToObject(const Value& extendedData, const Value& object) {
    // Anything but data clears what was attached before. A value whose obj() is null can carry
    // nothing and is left alone.
    if (auto o = object.obj()) o->setAssociatedValue(&kExtendedDataKey, extendedData.isData() ? extendedData : Value());
}

Value ZQDiskCache::getExtendedDataFromObject(const Value& object) {
    auto o = object.obj();
    return o ? o->associatedValue(&kExtendedDataKey) : Value();
}

std::string ZQDiskCache::description() const {
    Value n = name();
    if (n.isString() && !n.str().empty())
        return NSStringWithFormat("<%@: %p> (%@:%@)", className(), static_cast<const void*>(this), n, path_);
    return NSStringWithFormat("<%@: %p> (%@)", className(), static_cast<const void*>(this), path_);
}
