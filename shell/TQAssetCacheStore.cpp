/*
 * Keeps the files of a cache folder within a byte limit. A fill starts in beginFill, which makes a
 * staging file, grows through PendingFill's write, which reserves bytes before writing them, and
 * ends in admit, which renames the file into place, or in the destructor, which deletes it. Each
 * store's mutex_ guards its file index and its two sums, total_ for files and reserved_ for fills;
 * trimKeeping removes the oldest files while their sum is past the limit. Separate process-wide
 * locks guard the store registry, the live staging files and the test hook.
 */
#include "shell/TQAssetCacheStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ProcessExit.h"
#include "platform/foundation/NSUUID.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

namespace fs = std::filesystem;

namespace {

// The key is the folder's text as given, so callers must spell a folder one way to share its
// store. It should have no closing slash, because headersPath expects the slash right after the
// folder's text.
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

struct WriteHook {
    std::mutex mutex;
    std::function<void()> hook;
};
WriteHook& fillWriteHook() {
    static NeverDestroyed<WriteHook> h;
    return *h;
}

}  // namespace

void TQAssetCacheStore::setFillWriteHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(fillWriteHook().mutex);
    fillWriteHook().hook = std::move(hook);
}

namespace {

// The hook is copied under the lock and called without it, so it may block, or set another hook,
// without a deadlock.
void runFillWriteHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(fillWriteHook().mutex);
        hook = fillWriteHook().hook;
    }
    if (hook) hook();
}

// The staging files of the fills in flight, in every folder: the exit
// removes them, and no fill makes one after that.
struct LiveStaging {
    std::mutex mutex;
    std::set<std::string> paths;
    bool exiting = false;

    // The closing step captures this, so the object has to outlive it. Taking the lock makes the
    // exit wait for a beginFill that is just making its file; later ones see exiting and make
    // none.
    LiveStaging() {
        ProcessExit::addClosingStep([this] {
            std::lock_guard lock(mutex);
            exiting = true;
            for (const auto& path : paths) ::unlink(path.c_str());
            paths.clear();
        });
    }
};
LiveStaging& liveStaging() {
    static NeverDestroyed<LiveStaging> live;
    return *live;
}

// The first line of a headers file. The first format kept the answer's
// headers only; the second also what the fill asked with, on lines that start
// with kAskedPrefix.
constexpr const char* kHeadersFirstLine = "asset-headers 2";
constexpr const char* kFirstFormatLine = "asset-headers 1";
constexpr const char* kAskedPrefix = "> ";
constexpr size_t kMaximumHeadersBytes = 16 << 10;

// The casts to unsigned char are required: std::tolower is undefined for negative values, which
// bytes above 0x7F are where char is signed.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// What a cached answer repeats of the fill's: what the page reads of the
// file, whether another origin may read it and what the answer varies on.
// Never the length or coding (the file is the decoded body), nor cookies or
// caching rules.
bool isKeptHeader(std::string_view name) {
    for (std::string_view kept :
         {"Content-Type", "Content-Language", "Timing-Allow-Origin", "Cross-Origin-Resource-Policy", "Vary"})
        if (name.size() == kept.size() && startsWithIgnoringCase(name, kept)) return true;
    return startsWithIgnoringCase(name, "Access-Control-");
}

// The kept headers as the text of their file: a first line naming the
// format, one "> Name: value" line for each header the fill asked with, then
// one "Name: value" line for each kept header of the answer.
std::string headersFileText(const HTTPHeaderList& headers, const HTTPHeaderList& askedWith) {
    std::string text = std::string(kHeadersFirstLine) + "\n";
    auto add = [&](const std::string& prefix, const std::string& name, const std::string& value) {
        std::string line = prefix + name + ": " + value + "\n";
        // A line break inside a value would read back as a header of its own, so such a header is
        // left out. One that would pass the size limit is left out too, while a shorter one after
        // it may still fit.
        if (value.find_first_of("\r\n") != std::string::npos || text.size() + line.size() > kMaximumHeadersBytes)
            return;
        text += line;
    };
    // The asked headers come first, so they get their room before the answer's.
    for (const auto& [name, value] : askedWith) add(kAskedPrefix, name, value);
    for (const auto& [name, value] : headers)
        if (isKeptHeader(name)) add("", name, value);
    return text;
}

}  // namespace

// A store is opened while the registry lock is held, so no caller gets one that is only half
// indexed. This fixes the lock order, registry before mutex_: forFolder must not be called with a
// store's mutex_ held.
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

void TQAssetCacheStore::forgetStoresForTesting() {
    auto& all = assetStores();
    std::lock_guard lock(all.mutex);
    all.byFolder.clear();
}

// Nothing is removed here. A lower limit takes effect at a store's next trim, when it opens,
// reserves bytes or admits a file.
void TQAssetCacheStore::setTotalLimitForTesting(int64_t bytes) {
    assetTotalLimitSlot() = bytes > 0 ? bytes : kDefaultTotalLimit;
}

int64_t TQAssetCacheStore::totalLimit() { return assetTotalLimitSlot().load(); }

TQAssetCacheStore::TQAssetCacheStore(std::string folder) : folder_(std::move(folder)) {}

// Rebuilds the index from the disk alone: it clears staging, collects the files, adds the size of
// their headers, removes headers without a file, then tracks the files from oldest to newest and
// trims. A folder that does not exist yet simply yields an empty index.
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
    const fs::path headers = fs::path(folder_) / kHeadersFolderName;
    for (auto it = fs::recursive_directory_iterator(folder_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path() == headers) {
            // Headers files must not be indexed as assets of their own; their bytes are added to
            // their asset's size below.
            it.disable_recursion_pending();
            continue;
        }
        std::error_code entryError;
        if (!it->is_regular_file(entryError)) continue;
        auto size = it->file_size(entryError);
        auto used = it->last_write_time(entryError);
        if (!entryError) found.push_back({used, it->path().string(), static_cast<int64_t>(size)});
    }
    // Headers count with their file; those of a file that is gone go too.
    std::set<std::string> sidecars;
    for (auto& f : found) {
        std::error_code sizeError;
        auto size = fs::file_size(headersPath(f.path), sizeError);
        if (!sizeError) {
            f.size += static_cast<int64_t>(size);
            sidecars.insert(headersPath(f.path));
        }
    }
    // Gathered first and removed afterwards, so that the folder tree does not change under the
    // iterator.
    std::vector<std::string> orphans;
    for (auto it = fs::recursive_directory_iterator(headers, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code entryError;
        if (it->is_regular_file(entryError) && !sidecars.count(it->path().string()))
            orphans.push_back(it->path().string());
    }
    for (const auto& orphan : orphans) {
        fs::remove(orphan, ec);
        removeEmptyFoldersAbove(orphan);
    }
    ec.clear();
    // track hands out rising order numbers, so the oldest file must come first to be the first one
    // trimmed. The path settles equal times, which keeps the order the same from run to run.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return std::tie(a.used, a.path) < std::tie(b.used, b.path); });
    for (auto& f : found) track(f.path, f.size);
    trimKeeping("");
}

TQAssetCacheStore::PendingFill::PendingFill(std::shared_ptr<TQAssetCacheStore> store, std::string path, int fd)
    : store_(std::move(store)), path_(std::move(path)), fd_(fd) {}

// The staging path leaves the live set only after its file is gone or renamed, so an exit in
// between still finds it. endFill then returns the share that admit has not already taken over. It
// locks mutex_, so a fill must never be destroyed while that lock is held.
TQAssetCacheStore::PendingFill::~PendingFill() {
    close();
    {
        std::lock_guard lock(liveStaging().mutex);
        if (!kept_) ::unlink(path_.c_str());
        liveStaging().paths.erase(path_);
    }
    store_->endFill(reserved_);
}

void TQAssetCacheStore::PendingFill::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TQAssetCacheStore::PendingFill::reserve(int64_t bytes) {
    // Nothing to count, so a length of zero or a negative one succeeds and changes nothing.
    if (bytes <= 0) return true;
    std::lock_guard lock(store_->mutex_);
    if (!store_->reserveLocked(bytes)) return false;
    reserved_ += bytes;
    return true;
}

bool TQAssetCacheStore::PendingFill::write(const uint8_t* data, size_t size) {
    if (fd_ < 0) return false;
    // Only the part past the reservation is asked for: with 100 bytes reserved, 80 written and a
    // piece of 50, beyond is 30.
    const int64_t beyond = written_ + static_cast<int64_t>(size) - reserved_;
    if (beyond > 0 && !reserve(beyond)) return false;
    for (size_t done = 0; done < size;) {
        ssize_t n = ::write(fd_, data + done, size - done);
        // A signal may interrupt the call before it writes anything, so it is tried again. A short
        // write is no failure either: the loop goes on from done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
        written_ += n;
    }
    runFillWriteHook();
    return true;
}

std::unique_ptr<TQAssetCacheStore::PendingFill> TQAssetCacheStore::beginFill() {
    std::string staging = folder_ + "/" + kStagingFolderName;
    std::error_code ec;
    // An error here needs no check of its own: without the folder the open below fails and the
    // caller gets nullptr.
    fs::create_directories(staging, ec);
    std::string path = staging + "/" + NSUUID::UUID().UUIDString() + ".part";
    int fd = -1;
    {
        // Made under the lock, so that the exit never misses a file.
        auto& live = liveStaging();
        std::lock_guard lock(live.mutex);
        // O_EXCL refuses a file that already exists, so two fills can never write into the same
        // one.
        if (!live.exiting) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) live.paths.insert(path);
    }
    if (fd < 0) return nullptr;
    auto self = forFolder(folder_);
    // std::make_unique cannot reach the private constructor, hence the plain new. The fill shares
    // ownership of its store, which therefore lives until the fill has returned its share.
    return std::unique_ptr<PendingFill>(new PendingFill(self, path, fd));
}

void TQAssetCacheStore::endFill(int64_t reserved) {
    std::lock_guard lock(mutex_);
    reserved_ -= reserved;
}

// Needs mutex_ held. With a limit of 100 and 60 reserved, asking for 50 fails at once and costs no
// file; asking for 30 raises the reservation to 90, and files are removed until at most 10 bytes
// of them remain.
bool TQAssetCacheStore::reserveLocked(int64_t bytes) {
    const int64_t limit = totalLimit();
    // The other fills' shares are not the files' to give back.
    if (reserved_ + bytes > limit) return false;
    reserved_ += bytes;
    trimKeeping("");
    if (total_ + reserved_ <= limit) return true;
    reserved_ -= bytes;
    return false;
}

// Staging lies inside the cache folder, so keeping a file is normally a rename within one file
// system, and readers see either the old file or the whole new one. Every failing step sets ec,
// which skips the steps after it and leads to the cleanup.
bool TQAssetCacheStore::admit(std::unique_ptr<PendingFill> fill, const std::string& entry,
                              const HTTPHeaderList& headers, const HTTPHeaderList& askedWith) {
    bool kept = false;
    {
        std::lock_guard lock(mutex_);
        fill->close();
        const std::string sidecar = headersPath(entry);
        const std::string text = headersFileText(headers, askedWith);
        std::error_code ec;
        // The headers first: a lookup that finds the file finds them too.
        // Written beside the staging file and renamed into place, so that a
        // reader of a file filled again never reads them half written.
        const std::string written = fill->path_ + ".headers";
        if (sidecar.empty()) ec = std::make_error_code(std::errc::invalid_argument);
        if (!ec) fs::create_directories(fs::path(sidecar).parent_path(), ec);
        if (!ec) {
            std::ofstream out(written, std::ios::binary | std::ios::trunc);
            out << text;
            // Closed before the test, because buffered bytes may reach the disk only now and a
            // full disk would show up here.
            out.close();
            if (!out) ec = std::make_error_code(std::errc::io_error);
        }
        if (!ec) fs::rename(written, sidecar, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove(written, ignored);
        }
        if (!ec) fs::create_directories(fs::path(entry).parent_path(), ec);
        if (!ec) fs::rename(fill->path_, entry, ec);
        if (ec) {
            std::error_code ignored;
            // Without its file the headers would be orphans, so they are taken back.
            if (!sidecar.empty()) fs::remove(sidecar, ignored);
            LogWrite("asset cache: " + entry + " could not be kept");
        } else {
            kept = fill->kept_ = true;
            // The fill's share becomes the file's.
            reserved_ -= fill->reserved_;
            fill->reserved_ = 0;
            stamp(entry);
            track(entry, fill->written_ + static_cast<int64_t>(text.size()));
            // The new file is spared even if it is past the limit by itself, which its headers can
            // cause, as they were never reserved.
            trimKeeping(entry);
        }
    }
    // Outside the locked block on purpose: the destructor calls endFill, which takes mutex_ again,
    // and a std::mutex must not be locked twice by one thread.
    fill.reset();
    return kept;
}

// Takes no lock and relies on admit renaming whole headers files into place. A set but empty
// askedWith means the fill asked with no such headers, while nullopt means the older format, which
// did not record them.
std::optional<TQAssetCacheStore::KeptAnswer> TQAssetCacheStore::keptAnswer(const std::string& entry) const {
    std::ifstream in(headersPath(entry), std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || (line != kHeadersFirstLine && line != kFirstFormatLine)) return std::nullopt;
    KeptAnswer kept;
    if (line == kHeadersFirstLine) kept.askedWith.emplace();
    size_t read = line.size();
    // Each line counts with its line break, and reading stops at the limit headersFileText writes
    // to, so an oversized file cannot grow the lists without bound.
    while (std::getline(in, line) && (read += line.size() + 1) <= kMaximumHeadersBytes) {
        const bool asked = kept.askedWith && line.rfind(kAskedPrefix, 0) == 0;
        if (asked) line.erase(0, std::string_view(kAskedPrefix).size());
        size_t colon = line.find(": ");
        if (colon == std::string::npos || colon == 0) continue;
        std::string name = line.substr(0, colon);
        if (asked) {
            kept.askedWith->emplace_back(std::move(name), line.substr(colon + 2));
        } else if (isKeptHeader(name)) {
            kept.headers.emplace_back(std::move(name), line.substr(colon + 2));
        }
    }
    return kept;
}

// For the folder "/cache/1001", the entry "/cache/1001/h/a.png" maps to
// "/cache/1001/.headers/h/a.png". The test for the slash refuses "/cache/10012/a.png", which
// merely begins with the same text; callers take "" as a refusal.
std::string TQAssetCacheStore::headersPath(const std::string& entry) const {
    if (entry.size() <= folder_.size() || entry.compare(0, folder_.size(), folder_) != 0 ||
        entry[folder_.size()] != '/')
        return "";
    return folder_ + "/" + kHeadersFolderName + entry.substr(folder_.size());
}

void TQAssetCacheStore::noteUse(const std::string& entry) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    auto size = fs::file_size(entry, ec);
    // The file was removed by someone else, so only the count is put right. Headers it left behind
    // are swept as orphans when the folder is next opened.
    if (ec) return forget(entry);
    auto kept = fs::file_size(headersPath(entry), ec);
    stamp(entry);
    track(entry, static_cast<int64_t>(size + (ec ? 0 : kept)));
}

int64_t TQAssetCacheStore::totalBytes() const {
    std::lock_guard lock(mutex_);
    return total_;
}

// A failure is ignored: the order within this process comes from track, and the time on disk
// matters only when the folder is opened again.
void TQAssetCacheStore::stamp(const std::string& path) {
    std::error_code ec;
    fs::last_write_time(path, assetFileTimeNow(), ec);
}

// Dropping the old record first makes this both insert and update: with a total of 100, a 30-byte
// file tracked anew at 50 gives 70, then 120. The fresh order number makes it the most recently
// used. Needs mutex_ held, like the other index helpers.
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
    while (total_ + reserved_ > limit && it != byOrder_.end()) {
        if (it->second == keep) {
            ++it;
            continue;
        }
        // The path is copied and the iterator moved on before the removal, because removeEntry
        // erases this very map element, which would leave both a reference and the iterator
        // dangling.
        std::string path = it->second;
        ++it;
        removeEntry(path);
    }
}

// The asset goes before its headers, so a removal cut short leaves at worst headers without a
// file, which the next opening sweeps.
void TQAssetCacheStore::removeEntry(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    forget(path);
    removeEmptyFoldersAbove(path);
    std::string sidecar = headersPath(path);
    if (sidecar.empty()) return;
    fs::remove(sidecar, ec);
    removeEmptyFoldersAbove(sidecar);
}

void TQAssetCacheStore::removeEmptyFoldersAbove(const std::string& path) {
    const fs::path root(folder_);
    std::error_code ec;
    // Climbs until a folder still holds something. The length test also ends the climb where the
    // path never equals root, as with a folder written with a closing slash, so nothing above the
    // cache folder is removed.
    for (fs::path dir = fs::path(path).parent_path(); dir != root && dir.string().size() > folder_.size();
         dir = dir.parent_path()) {
        if (!fs::is_empty(dir, ec) || ec) return;
        fs::remove(dir, ec);
    }
}
