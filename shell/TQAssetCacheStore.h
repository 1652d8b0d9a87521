// TQAssetCacheStore: the bookkeeping of one asset cache folder (see
// BaseOnRedirectRequestURLProtocol.h): the files' total size, kept within a
// limit by removing the least recently used files first (as the image kit's
// disk cache orders by last access), the staging files that fills write, and
// the sweep of what a fill cut short by an exit left behind.
//
// One store per folder in the process. Opening a folder the first time
// removes its staging folder's leftovers (no fill of this process has begun
// there yet), indexes its files by their modification time and trims it to
// the limit. A file's modification time records its last use (set when it is
// filled and each time a lookup serves it), so the order holds across
// launches; within the process the order is exact.
//
// Files removed behind the store's back are dropped from its count when it
// meets them. Thread safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class TQAssetCacheStore {
public:
    // Room for a whole game's images, sounds and fonts (eight files at the
    // download cap) without letting a page fill the disk.
    static constexpr int64_t kDefaultTotalLimit = int64_t{256} << 20;
    // Where fills write before their file is kept, inside the cache folder.
    static constexpr const char* kStagingFolderName = ".staging";

    // The store of `folder`, opened (swept, indexed, trimmed) on first use.
    static std::shared_ptr<TQAssetCacheStore> forFolder(const std::string& folder);
    // The limit every store keeps to; 0 restores kDefaultTotalLimit.
    static void setTotalLimitForTesting(int64_t bytes);
    static int64_t totalLimit();

    // A fresh path for a fill to write to, in the staging folder (made).
    // "" when that folder cannot be made.
    std::string newStagingPath();
    // Moves a filled staging file to `entry` (its folders made) as the most
    // recently used file, then removes the least recently used others while
    // the total is past the limit. The staging file is gone afterwards either
    // way; false when the entry could not be kept.
    bool admit(const std::string& staging, const std::string& entry);
    // A lookup serves `entry`: it becomes the most recently used file.
    void noteUse(const std::string& entry);
    // The bytes the store counts now.
    int64_t totalBytes() const;

    explicit TQAssetCacheStore(std::string folder);

private:
    struct File {
        int64_t size = 0;
        uint64_t order = 0;  // higher: used more recently
    };
    void open();
    void stamp(const std::string& path);
    void track(const std::string& path, int64_t size);
    void forget(const std::string& path);
    void trimKeeping(const std::string& keep);
    void removeEmptyFoldersAbove(const std::string& path);

    const std::string folder_;
    mutable std::mutex mutex_;
    std::map<std::string, File> files_;
    std::map<uint64_t, std::string> byOrder_;
    uint64_t nextOrder_ = 1;
    int64_t total_ = 0;
};
