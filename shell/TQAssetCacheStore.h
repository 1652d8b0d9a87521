// TQAssetCacheStore: the bookkeeping of one asset cache folder (see
// BaseOnRedirectRequestURLProtocol.h): the files' total size, kept within a
// limit by removing the least recently used files first (as the image kit's
// disk cache orders by last access), the fills in flight with their staging
// files, the headers kept beside each file, and the sweep of what a fill cut
// short by an exit left behind.
//
// One store per folder in the process. Opening a folder the first time
// removes its staging folder's leftovers (no fill of this process has begun
// there yet), indexes its files by their modification time and trims it to
// the limit. A file's modification time records its last use (set when it is
// filled and each time a lookup serves it), so the order holds across
// launches; within the process the order is exact.
//
// Fills count against the limit before they write: a fill takes its share
// (its announced length, or each piece as it comes) first, the least
// recently used files making room for it, and stops when the other fills in
// flight hold the rest. So the folder, staging included, stays within the
// limit (a file's kept headers may pass it for the moment the file is kept),
// however many fill at once: every asset a page asks for may fill, none
// waits for another's turn. The process's exit removes the staging files of
// the fills in flight.
//
// A file's headers (the ones a cached answer repeats: content type, language,
// the cross-origin ones and Vary) are kept in a small text file of their own
// under the headers folder, at the file's place there, with the request
// headers the fill asked with that its answer may depend on (its Origin and
// those its Vary names); they count with the file and go with it. A file
// kept before headers were kept has none; one kept before what the fill
// asked with was kept has its headers alone.
//
// Files removed behind the store's back are dropped from its count when it
// meets them. Thread safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/net/NSURLRequest.h"

class TQAssetCacheStore {
public:
    // Room for a whole game's images, sounds and fonts (eight files at the
    // download cap) without letting a page fill the disk.
    static constexpr int64_t kDefaultTotalLimit = int64_t{256} << 20;
    // Where fills write before their file is kept, inside the cache folder.
    static constexpr const char* kStagingFolderName = ".staging";
    // Where the files' headers are kept, inside the cache folder (no host
    // folder starts with a dot).
    static constexpr const char* kHeadersFolderName = ".headers";

    // One fill in flight: its staging file and its share of the total. Both
    // go when it is dropped, unless the store kept the file. Used from one
    // thread at a time.
    class PendingFill {
    public:
        ~PendingFill();
        PendingFill(const PendingFill&) = delete;
        PendingFill& operator=(const PendingFill&) = delete;
        // Counts `bytes` more against the total ahead of writing (an announced
        // length); false when the total cannot hold them.
        bool reserve(int64_t bytes);
        // Writes a piece, counted against the total first (beyond what is
        // reserved); false when the total cannot hold it or the write failed.
        bool write(const uint8_t* data, size_t size);
        int64_t written() const { return written_; }

    private:
        friend class TQAssetCacheStore;
        PendingFill(std::shared_ptr<TQAssetCacheStore> store, std::string path, int fd);
        void close();

        std::shared_ptr<TQAssetCacheStore> store_;
        std::string path_;
        int fd_ = -1;
        int64_t reserved_ = 0;
        int64_t written_ = 0;
        bool kept_ = false;
    };

    // The store of `folder`, opened (swept, indexed, trimmed) on first use.
    static std::shared_ptr<TQAssetCacheStore> forFolder(const std::string& folder);
    // The limit every store keeps to; 0 restores kDefaultTotalLimit.
    static void setTotalLimitForTesting(int64_t bytes);
    static int64_t totalLimit();
    // A new process, as far as the stores go: each folder is opened again on next use.
    static void forgetStoresForTesting();
    // Runs after each piece a fill writes, on the writing thread (nullptr: none).
    static void setFillWriteHookForTesting(std::function<void()> hook);

    // A fill begins writing: its staging file is made. nullptr when the
    // process is exiting or the file cannot be made.
    std::unique_ptr<PendingFill> beginFill();
    // What is kept beside a file: the answer's kept headers and, but for a
    // file kept before they were, the request headers the fill asked with.
    struct KeptAnswer {
        HTTPHeaderList headers;
        std::optional<HTTPHeaderList> askedWith;
    };

    // Keeps a whole fill as `entry` (its folders made), with `headers` (the
    // kept ones among them) and `askedWith` beside it, as the most recently
    // used file, then removes the least recently used others while the total
    // is past the limit. False when the entry could not be kept (the fill is
    // dropped with its file either way).
    bool admit(std::unique_ptr<PendingFill> fill, const std::string& entry, const HTTPHeaderList& headers,
               const HTTPHeaderList& askedWith);
    // What is kept with `entry`; nullopt when it has no headers.
    std::optional<KeptAnswer> keptAnswer(const std::string& entry) const;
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
    bool reserveLocked(int64_t bytes);
    void endFill(int64_t reserved);
    std::string headersPath(const std::string& entry) const;
    void removeEntry(const std::string& path);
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
    int64_t reserved_ = 0;  // by the fills in flight
};
