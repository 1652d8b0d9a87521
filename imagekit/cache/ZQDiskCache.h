// ZQDiskCache: objects under text keys on disk, in one folder, over a
// ZQKVStorage. Objects become bytes by keyed archiving (or the caller's
// blocks); a value longer than `inlineThreshold` bytes goes to a file named by
// the lower-case hexadecimal MD5 of its key, a shorter one (or one of exactly
// the threshold) inline into SQLite. Count, cost (bytes), age and free-space
// limits are kept by a periodic trim.
//
// There is at most one live cache per folder: asking again for a folder
// whose cache still lives answers that same cache (with its own threshold).
// Every operation has a blocking form and a callback form run on the cache's
// concurrent queue; storage calls meet at one lock, archiving and naming run
// outside it. After the application's will-terminate notification the cache
// drops its storage and every operation does nothing.
//
// Keyed unarchiving instantiates only the plain value classes plus the names
// in `allowedClasses` (empty by default). Extended data: bytes stored beside a
// value. They ride on a runtime object (an associated slot) through
// setObjectForKey / objectForKey, or explicitly through the *ExtendedData forms
// for values that cannot carry a slot (data, texts, containers).
//
// Thread safety: every operation may be called from any thread.
#pragma once

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "imagekit/cache/ZQKVStorage.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/Object.h"

class ZQDiskCache : public NSObject {
    RT_CLASS_DECLARED(ZQDiskCache, NSObject)
public:
    static constexpr uint64_t kDefaultInlineThreshold = 20480;
    using ArchiveBlock = std::function<Value(const Value& object)>;   // bytes, or nil
    using UnarchiveBlock = std::function<Value(const Value& bytes)>;  // the object, or nil
    using FileNameBlock = std::function<Value(const std::string& key)>;

    // The live cache of the folder, or a new one; nullptr when the storage
    // cannot be made there. Threshold 0: every value in a file; UINT64_MAX:
    // every value inline.
    static std::shared_ptr<ZQDiskCache> initWithPath(const std::string& path);
    static std::shared_ptr<ZQDiskCache> initWithPathInlineThreshold(const std::string& path, uint64_t threshold);
    // Throws ZQInitError "ZQDiskCache init error": a path is required.
    [[noreturn]] static std::shared_ptr<ZQDiskCache> init();
    ZQDiskCache() = default;  // use initWithPath
    ~ZQDiskCache() override;

    // --- attributes ----------------------------------------------------------
    Value name() const;
    void setName(const Value& name);
    const std::string& path() const { return path_; }
    uint64_t inlineThreshold() const { return inlineThreshold_; }
    void setCustomArchiveBlock(ArchiveBlock block);
    void setCustomUnarchiveBlock(UnarchiveBlock block);
    void setCustomFileNameBlock(FileNameBlock block);
    // Classes keyed unarchiving may make besides the plain value classes.
    void setAllowedClasses(std::vector<std::string> classNames);
    uint64_t countLimit() const { return countLimit_.load(); }
    void setCountLimit(uint64_t v) { countLimit_ = v; }
    uint64_t costLimit() const { return costLimit_.load(); }
    void setCostLimit(uint64_t v) { costLimit_ = v; }
    double ageLimit() const { return ageLimit_.load(); }
    void setAgeLimit(double v) { ageLimit_ = v; }
    // Keep at least this much free on the volume (bytes, read from the device profile); 0 is off.
    uint64_t freeDiskSpaceLimit() const { return freeDiskSpaceLimit_.load(); }
    void setFreeDiskSpaceLimit(uint64_t v) { freeDiskSpaceLimit_ = v; }
    double autoTrimInterval() const { return autoTrimInterval_.load(); }
    void setAutoTrimInterval(double v) { autoTrimInterval_ = v; }
    bool errorLogsEnabled();
    void setErrorLogsEnabled(bool enabled);

    // --- blocking forms --------------------------------------------------------
    bool containsObjectForKey(const std::string& key);
    Value objectForKey(const std::string& key);
    // The object and its extended data (nil each when absent).
    std::pair<Value, Value> objectAndExtendedDataForKey(const std::string& key);
    // A nil object removes the key; an object that does not archive is not stored.
    void setObjectForKey(const Value& object, const std::string& key);
    void setObjectForKeyWithExtendedData(const Value& object, const std::string& key, const Value& extendedData);
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();
    int64_t totalCount();  // -1 on error
    int64_t totalCost();   // -1 on error
    void trimToCount(uint64_t count);
    void trimToCost(uint64_t cost);
    void trimToAge(double age);

    // --- callback forms (run on the cache's queue; blocks called there) -------------
    void containsObjectForKeyWithBlock(const std::string& key, std::function<void(const std::string&, bool)> block);
    void objectForKeyWithBlock(const std::string& key, std::function<void(const std::string&, const Value&)> block);
    void setObjectForKeyWithBlock(const Value& object, const std::string& key, std::function<void()> block);
    void removeObjectForKeyWithBlock(const std::string& key, std::function<void(const std::string&)> block);
    void removeAllObjectsWithBlock(std::function<void()> block);
    void removeAllObjectsWithProgressBlockEndBlock(std::function<void(int64_t, int64_t)> progress,
                                                   std::function<void(bool)> end);
    void totalCountWithBlock(std::function<void(int64_t)> block);
    void totalCostWithBlock(std::function<void(int64_t)> block);
    void trimToCountWithBlock(uint64_t count, std::function<void()> block);
    void trimToCostWithBlock(uint64_t cost, std::function<void()> block);
    void trimToAgeWithBlock(double age, std::function<void()> block);

    // --- extended data ---------------------------------------------------------
    // On a runtime object only (an associated slot); other values are ignored.
    static void setExtendedDataToObject(const Value& extendedData, const Value& object);
    static Value getExtendedDataFromObject(const Value& object);

    std::string description() const override;

private:
    Value archive(const Value& object);
    Value unarchive(const Value& bytes);
    std::string filenameForKey(const std::string& key);
    void store(const Value& object, const std::string& key, const Value& extendedData);
    void trimCostLocked(uint64_t cost);
    void trimCountLocked(uint64_t count);
    void trimAgeLocked(double age);
    void trimFreeDiskSpaceLocked(uint64_t target);
    void trimRecursively();
    void trimInBackground();
    void appWillTerminate();
    // Runs `work` on the queue while the cache lives.
    void async(std::function<void(ZQDiskCache&)> work);

    std::string path_;
    uint64_t inlineThreshold_ = kDefaultInlineThreshold;
    std::mutex lock_;
    std::shared_ptr<ZQKVStorage> kv_;
    dispatch_queue_t queue_;
    mutable std::mutex settingsMutex_;
    Value name_;
    ArchiveBlock archiveBlock_;
    UnarchiveBlock unarchiveBlock_;
    FileNameBlock fileNameBlock_;
    std::vector<std::string> allowedClasses_;
    std::atomic<uint64_t> countLimit_{std::numeric_limits<uint64_t>::max()};
    std::atomic<uint64_t> costLimit_{std::numeric_limits<uint64_t>::max()};
    std::atomic<double> ageLimit_{DBL_MAX};
    std::atomic<uint64_t> freeDiskSpaceLimit_{0};
    std::atomic<double> autoTrimInterval_{60.0};
    bool observing_ = false;
};
