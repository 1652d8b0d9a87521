#include "shell/TQAssetCacheStore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <tuple>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSUUID.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

namespace fs = std::filesystem;

namespace {

struct Stores {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<TQAssetCacheStore>> byFolder;
};
Stores& assetStores() {
    static NeverDestroyed<Stores> s;
    return *s;
}

std::atomic<int64_t>& assetTotalLimitSlot() {
    static std::atomic<int64_t> limit{TQAssetCacheStore::kDefaultTotalLimit};
    return limit;
}

fs::file_time_type assetFileTimeNow() {
    // The platform clock's wall time, so that the order follows virtual time in tests.
    auto sinceEpoch = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(PlatformClock::now()));
    return fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point(sinceEpoch));
}

}  // namespace

std::shared_ptr<TQAssetCacheStore> TQAssetCacheStore::forFolder(const std::string& folder) {
    auto& all = assetStores();
    std::lock_guard lock(all.mutex);
    auto& store = all.byFolder[folder];
    if (!store) {
        store = std::make_shared<TQAssetCacheStore>(folder);
        store->open();
    }
    return store;
}

void TQAssetCacheStore::setTotalLimitForTesting(int64_t bytes) {
    assetTotalLimitSlot() = bytes > 0 ? bytes : kDefaultTotalLimit;
}

int64_t TQAssetCacheStore::totalLimit() { return assetTotalLimitSlot().load(); }

TQAssetCacheStore::TQAssetCacheStore(std::string folder) : folder_(std::move(folder)) {}

void TQAssetCacheStore::open() {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // No fill of this process has begun here yet: whatever staging holds was
    // left by one that an exit cut short.
    fs::remove_all(folder_ + "/" + kStagingFolderName, ec);
    struct Found {
        fs::file_time_type used;
        std::string path;
        int64_t size;
    };
    std::vector<Found> found;
    for (auto it = fs::recursive_directory_iterator(folder_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError)) continue;
        auto size = it->file_size(entryError);
        auto used = it->last_write_time(entryError);
        if (!entryError) found.push_back({used, it->path().string(), static_cast<int64_t>(size)});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return std::tie(a.used, a.path) < std::tie(b.used, b.path); });
    for (auto& f : found) track(f.path, f.size);
    trimKeeping("");
}

std::string TQAssetCacheStore::newStagingPath() {
    std::string staging = folder_ + "/" + kStagingFolderName;
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (!fs::is_directory(staging, ec)) return "";
    return staging + "/" + NSUUID::UUID().UUIDString() + ".part";
}

bool TQAssetCacheStore::admit(const std::string& staging, const std::string& entry) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    int64_t size = static_cast<int64_t>(fs::file_size(staging, ec));
    if (!ec) fs::create_directories(fs::path(entry).parent_path(), ec);
    if (!ec) fs::rename(staging, entry, ec);
    if (ec) {
        fs::remove(staging, ec);
        LogWrite("asset cache: " + entry + " could not be kept");
        return false;
    }
    stamp(entry);
    track(entry, size);
    trimKeeping(entry);
    return true;
}

void TQAssetCacheStore::noteUse(const std::string& entry) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    auto size = fs::file_size(entry, ec);
    if (ec) return forget(entry);
    stamp(entry);
    track(entry, static_cast<int64_t>(size));
}

int64_t TQAssetCacheStore::totalBytes() const {
    std::lock_guard lock(mutex_);
    return total_;
}

void TQAssetCacheStore::stamp(const std::string& path) {
    std::error_code ec;
    fs::last_write_time(path, assetFileTimeNow(), ec);
}

void TQAssetCacheStore::track(const std::string& path, int64_t size) {
    forget(path);
    File file{size, nextOrder_++};
    files_[path] = file;
    byOrder_[file.order] = path;
    total_ += size;
}

void TQAssetCacheStore::forget(const std::string& path) {
    auto it = files_.find(path);
    if (it == files_.end()) return;
    total_ -= it->second.size;
    byOrder_.erase(it->second.order);
    files_.erase(it);
}

void TQAssetCacheStore::trimKeeping(const std::string& keep) {
    const int64_t limit = totalLimit();
    auto it = byOrder_.begin();
    while (total_ > limit && it != byOrder_.end()) {
        if (it->second == keep) {
            ++it;
            continue;
        }
        std::string path = it->second;
        ++it;
        std::error_code ec;
        fs::remove(path, ec);
        forget(path);
        removeEmptyFoldersAbove(path);
    }
}

void TQAssetCacheStore::removeEmptyFoldersAbove(const std::string& path) {
    const fs::path root(folder_);
    std::error_code ec;
    for (fs::path dir = fs::path(path).parent_path(); dir != root && dir.string().size() > folder_.size();
         dir = dir.parent_path()) {
        if (!fs::is_empty(dir, ec) || ec) return;
        fs::remove(dir, ec);
    }
}
