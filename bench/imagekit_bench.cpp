// The image and cache kit against the libraries doing the same work alone,
// in the same run. Ratios are our throughput over the anchor's (higher is
// better; 1 means as fast).
//
//   kv_set_1k, kv_get_1k, kv_set_100k, kv_get_100k
//       ZQKVStorage (type SQLite) saving and reading values of 1 KB and 100 KB,
//       against sqlite3 alone with the same script, pragmas and statements
//       (a read is the select and the access-time update)
//   memcache_get, memcache_set
//       ZQMemoryCache on 10,000 URL-like keys within its limits, against an
//       unordered_map and list LRU under one mutex
//   apng_decode
//       every frame of a 16-frame 512 x 512 APNG (full canvas, opaque, dispose
//       none, blend source) through ZQImageDecoder, against libpng decoding the
//       same frames as plain PNGs
#include <benchmark/benchmark.h>
#include <png.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchSupport.h"
#include "imagekit/cache/ZQKVStorage.h"
#include "imagekit/cache/ZQMemoryCache.h"
#include "imagekit/codec/ZQImageDecoder.h"
#include "sandbox/imageserver/ImageFixtures.h"

namespace {

// --- key-value storage ---------------------------------------------------------------------

constexpr int kKeys = 1000;

// Returns the path of a newly created folder, or an empty string if it could not be made.
std::string tempFolder(const char* name) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// A repeatable pattern: the bytes start 7, 138, 13, the third being 269 wrapped to a byte. As 131
// is odd, all 256 values appear before the pattern repeats.
Value payload(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 131 + 7);
    return Value::data(std::move(b));
}

std::vector<std::string> keyNames() {
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i) keys.push_back("https://img.example.com/cdn/" + std::to_string(i) + ".png");
    return keys;
}

// Setup, payload and keys stay outside the timed loop. The first 1000 iterations save new keys;
// iteration 1000 comes back to key 0, so longer runs mostly measure replacing existing values.
void oursKVSet(benchmark::State& state, size_t size) {
    std::string dir = tempFolder("kvbench");
    auto storage = ZQKVStorage::initWithPathType(dir, ZQKVStorageTypeSQLite);
    Value value = payload(size);
    auto keys = keyNames();
    size_t i = 0;
    for (auto _ : state) {
        if (!storage->saveItemWithKeyValue(keys[i++ % kKeys], value)) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    // This handle is dropped before the folder under it is deleted.
    storage.reset();
    std::filesystem::remove_all(dir);
}

// Saves all 1000 keys before timing starts, so the loop is meant to measure reads that find their
// value.
void oursKVGet(benchmark::State& state, size_t size) {
    std::string dir = tempFolder("kvbench");
    auto storage = ZQKVStorage::initWithPathType(dir, ZQKVStorageTypeSQLite);
    Value value = payload(size);
    auto keys = keyNames();
    for (auto& k : keys) storage->saveItemWithKeyValue(k, value);
    size_t i = 0;
    for (auto _ : state) {
        Value v = storage->getItemValueForKey(keys[i++ % kKeys]);
        // The length check turns a missing or shortened value into a reported error instead of a
        // fast result.
        if (v.bytes().size() != size) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    storage.reset();
    std::filesystem::remove_all(dir);
}

// sqlite3 alone: the same file layout, script and statements, prepared once.
struct RawStore {
    // Owns the connection and the three statements, which live as long as the object so that
    // preparing them is not timed per operation.
    sqlite3* db = nullptr;
    sqlite3_stmt *insert = nullptr, *select = nullptr, *touch = nullptr;
    explicit RawStore(const std::string& dir) {
        sqlite3_open((dir + "/manifest.sqlite").c_str(), &db);
        // Runs before the statements are prepared, because preparing them needs the table to
        // exist.
        sqlite3_exec(db,
                     "pragma journal_mode = wal; pragma synchronous = normal; create table if not exists manifest "
                     "(key text, filename text, size integer, inline_data blob, modification_time integer, "
                     "last_access_time integer, extended_data blob, primary key(key)); create index if not exists "
                     "last_access_time_idx on manifest(last_access_time);",
                     nullptr, nullptr, nullptr);
        // The numbered parameters are bound by position in save. Since key is the primary key,
        // saving a key again replaces its row instead of adding a second one.
        sqlite3_prepare_v2(db,
                           "insert or replace into manifest (key, filename, size, inline_data, modification_time, "
                           "last_access_time, extended_data) values (?1, ?2, ?3, ?4, ?5, ?6, ?7);",
                           -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "select inline_data from manifest where key = ?1;", -1, &select, nullptr);
        sqlite3_prepare_v2(db, "update manifest set last_access_time = ?1 where key = ?2;", -1, &touch, nullptr);
    }
    // Statements go before the connection, as sqlite3_close refuses to close while any of them is
    // still open.
    ~RawStore() {
        sqlite3_finalize(insert);
        sqlite3_finalize(select);
        sqlite3_finalize(touch);
        sqlite3_close(db);
    }
    // Returns true only if the row was written; the benchmark turns false into an error.
    bool save(const std::string& key, const Bytes& value) {
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert);
        int64_t now = int64_t(time(nullptr));
        // SQLITE_STATIC makes SQLite use the caller's memory without copying. That holds here
        // because key and value outlive the step below, and each later save binds its own before
        // stepping.
        sqlite3_bind_text(insert, 1, key.data(), int(key.size()), SQLITE_STATIC);
        // The value is stored inline in the row, so there is no file name.
        sqlite3_bind_null(insert, 2);
        sqlite3_bind_int64(insert, 3, int64_t(value.size()));
        sqlite3_bind_blob(insert, 4, value.data(), int(value.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 5, now);
        sqlite3_bind_int64(insert, 6, now);
        sqlite3_bind_null(insert, 7);
        // An insert yields no rows, so success is SQLITE_DONE and not SQLITE_ROW.
        return sqlite3_step(insert) == SQLITE_DONE;
    }
    // Selects the value, then updates the key's access time. An unknown key gives empty bytes, and
    // the update then matches no row.
    Bytes read(const std::string& key) {
        sqlite3_reset(select);
        sqlite3_bind_text(select, 1, key.data(), int(key.size()), SQLITE_STATIC);
        Bytes out;
        if (sqlite3_step(select) == SQLITE_ROW) {
            auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
            // Copied out because the column's memory belongs to the statement and is valid only
            // until it is next stepped, reset or finalized.
            out.assign(p, p + sqlite3_column_bytes(select, 0));
        }
        sqlite3_reset(touch);
        // The parameter order differs from the select: time is ?1 and the key is ?2.
        sqlite3_bind_int64(touch, 1, int64_t(time(nullptr)));
        sqlite3_bind_text(touch, 2, key.data(), int(key.size()), SQLITE_STATIC);
        sqlite3_step(touch);
        return out;
    }
};

// Uses the same keys, payload and wrap-around as oursKVSet, so both sides see the same mix of
// inserts and replacements.
void anchorKVSet(benchmark::State& state, size_t size) {
    std::string dir = tempFolder("kvanchor");
    {
        // The inner block closes the database through the destructor before the folder is removed.
        RawStore store(dir);
        Bytes value = payload(size).bytes();
        auto keys = keyNames();
        size_t i = 0;
        for (auto _ : state) {
            if (!store.save(keys[i++ % kKeys], value)) state.SkipWithError("save failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    std::filesystem::remove_all(dir);
}

void anchorKVGet(benchmark::State& state, size_t size) {
    std::string dir = tempFolder("kvanchor");
    {
        RawStore store(dir);
        Bytes value = payload(size).bytes();
        auto keys = keyNames();
        // Fills every key up front, as oursKVGet does, so reads find their rows.
        for (auto& k : keys) store.save(k, value);
        size_t i = 0;
        for (auto _ : state) {
            Bytes v = store.read(keys[i++ % kKeys]);
            if (v.size() != size) state.SkipWithError("read failed");
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    std::filesystem::remove_all(dir);
}

// --- memory cache ----------------------------------------------------------------------------

constexpr int kCacheKeys = 10000;

// Multiplying by 7919 spreads the numbers while keeping the keys distinct: index 2 gives 15838.
// The largest, 9999 * 7919 = 79182081, still fits an int.
std::vector<std::string> urlKeys() {
    std::vector<std::string> keys;
    for (int i = 0; i < kCacheKeys; ++i)
        keys.push_back("https://cdn.example.com/images/avatars/" + std::to_string(i * 7919) + "@2x.png");
    return keys;
}

// The plain LRU: a map to list positions, one mutex.
class AnchorLRU {
public:
    // Returns a default Value for an unknown key. A hit also changes the recency order, which is
    // why reading takes the same exclusive lock as writing.
    Value get(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = map_.find(key);
        if (it == map_.end()) return Value();
        // splice relinks the existing node at the front without allocating, and iterators to it
        // stay valid, so map_ needs no update.
        list_.splice(list_.begin(), list_, it->second);
        return it->second->second;
    }
    // Overwrites and promotes a known key, or adds a new one at the front. Nothing is evicted
    // here, so the size equals the number of distinct keys set.
    void set(const std::string& key, const Value& value) {
        std::lock_guard lock(mutex_);
        auto it = map_.find(key);
        if (it != map_.end()) {
            it->second->second = value;
            list_.splice(list_.begin(), list_, it->second);
            return;
        }
        // The node has to be in the list first, because the map stores an iterator to it.
        list_.emplace_front(key, value);
        map_.emplace(key, list_.begin());
    }

private:
    // Guards the list and the map together; they must change under one lock to stay in step.
    std::mutex mutex_;
    // Most recently used first. Each node carries its key beside the value.
    std::list<std::pair<std::string, Value>> list_;
    // Holds one entry per list node. Removing a node without its entry here would leave a dangling
    // iterator.
    std::unordered_map<std::string, std::list<std::pair<std::string, Value>>::iterator> map_;
};

// Fills the cache with every key at cost 1 before timing the lookups.
void oursMemGet(benchmark::State& state) {
    auto cache = ZQMemoryCache::create();
    auto keys = urlKeys();
    for (int i = 0; i < kCacheKeys; ++i) cache->setObjectForKeyWithCost(Value(i), keys[size_t(i)], 1);
    size_t i = 0;
    // Steps through the keys by 31 so that neighbours are not read in a row: step 323 gives 10013,
    // which is index 13. As 31 shares no factor with 10000, every key is visited once before any
    // repeats.
    for (auto _ : state) benchmark::DoNotOptimize(cache->objectForKey(keys[(i++ * 31) % kCacheKeys]));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void anchorMemGet(benchmark::State& state) {
    AnchorLRU cache;
    auto keys = urlKeys();
    // Same keys and values as on our side, loaded before the timing.
    for (int i = 0; i < kCacheKeys; ++i) cache.set(keys[size_t(i)], Value(i));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(cache.get(keys[(i++ * 31) % kCacheKeys]));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Starts from an empty cache, so the first 10,000 iterations each bring a new key and later ones
// set keys seen before. Short runs therefore weigh insertion more heavily.
void oursMemSet(benchmark::State& state) {
    auto cache = ZQMemoryCache::create();
    auto keys = urlKeys();
    size_t i = 0;
    for (auto _ : state) {
        size_t k = (i++ * 31) % kCacheKeys;
        cache->setObjectForKeyWithCost(Value(int64_t(k)), keys[k], 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void anchorMemSet(benchmark::State& state) {
    AnchorLRU cache;
    auto keys = urlKeys();
    size_t i = 0;
    for (auto _ : state) {
        // The same key order as oursMemSet, so both sides go from inserting to overwriting at the
        // same iteration.
        size_t k = (i++ * 31) % kCacheKeys;
        cache.set(keys[k], Value(int64_t(k)));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// --- APNG ------------------------------------------------------------------------------------

struct Animation {
    // All the frames in one animated file.
    std::string apng;
    std::vector<std::string> frames;  // the same frames as plain PNGs
};

// Built once, on the first call, and shared by both APNG benchmarks. Each calls it ahead of its
// loop, so generating and encoding the frames is not timed.
const Animation& animation() {
    static const Animation a = [] {
        Animation out;
        std::vector<sandbox::images::APNGFrame> frames(16);
        for (size_t f = 0; f < 16; ++f) {
            sandbox::Pixels p(512, 512);
            // Each frame has its own fixed seed, so the noise differs between frames yet repeats
            // from run to run.
            uint32_t seed = uint32_t(f + 1);
            for (size_t y = 0; y < 512; ++y)
                for (size_t x = 0; x < 512; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    uint8_t* px = p.at(x, y);
                    // The f terms shift the colours from frame to frame. The sum may pass 255 and
                    // the cast wraps it: x = 511, f = 15 and noise 7 give 397, stored as 141.
                    px[0] = uint8_t(x / 2 + f * 9 + ((seed >> 16) & 7));
                    px[1] = uint8_t(y / 2 + f * 5);
                    // Stays between 28 and 228, so no wrapping happens here; f moves the wave
                    // sideways.
                    px[2] = uint8_t(128 + 100 * std::sin(double(x + y + f * 20) / 40));
                    px[3] = 255;
                }
            frames[f].pixels = p;
            // Numerator and denominator of the frame's delay: 1/15 of a second.
            frames[f].delayNum = 1;
            frames[f].delayDen = 15;
            // Encoded from the very pixels given to the animation, so both sides decode the same
            // images.
            out.frames.push_back(sandbox::images::encodePNG(p, false, false));
        }
        sandbox::images::APNGOptions opaque;
        opaque.opaque = true;
        out.apng = sandbox::images::encodeAPNG(512, 512, frames, opaque);
        return out;
    }();
    return a;
}

void oursAPNG(benchmark::State& state) {
    const auto& a = animation();
    Value data = Value::data(a.apng.data(), a.apng.size());
    for (auto _ : state) {
        // A new decoder per iteration puts opening the animation inside the measured time and
        // keeps no decoder state from the iteration before.
        auto decoder = ZQImageDecoder::decoderWithData(data, 1);
        if (!decoder || decoder->frameCount() != 16) {
            state.SkipWithError("not 16 frames");
            // Leaves the loop at once, since the code below needs a decoder and asks for exactly
            // 16 frames.
            break;
        }
        for (size_t i = 0; i < 16; ++i) {
            auto frame = decoder->frameAtIndex(i, true);
            if (!frame) state.SkipWithError("frame failed");
            benchmark::DoNotOptimize(frame);
        }
    }
    // An item is a frame, not a pixel as in the still image benchmarks.
    state.SetItemsProcessed(int64_t(state.iterations()) * 16);
}

struct PngReader {
    // Points into one of the animation's PNG strings without owning it.
    const uint8_t* data;
    // pos is the offset of the next byte to deliver.
    size_t size, pos;
};

void anchorAPNG(benchmark::State& state) {
    const auto& a = animation();
    for (auto _ : state) {
        // One iteration decodes all 16 stills, matching the 16 items counted per iteration on both
        // sides.
        for (const std::string& bytes : a.frames) {
            png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
            png_infop info = png_create_info_struct(png);
            PngReader r{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0};
            png_set_read_fn(png, &r, [](png_structp p, png_bytep out, png_size_t n) {
                auto* rr = static_cast<PngReader*>(png_get_io_ptr(p));
                std::memcpy(out, rr->data + rr->pos, n);
                rr->pos += n;
            });
            // Header first, then the transformations, then png_read_update_info: the later calls
            // rely on that order.
            png_read_info(png, info);
            png_set_expand(png);
            png_set_strip_16(png);
            png_set_gray_to_rgb(png);
            png_set_bgr(png);
            // With the calls above this yields four bytes per pixel, which the buffer size below
            // assumes.
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            png_read_update_info(png, info);
            size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
            // 512 * 512 * 4 = 1048576 bytes, allocated anew for each frame and so part of the
            // measured time.
            std::vector<uint8_t> pixels(w * h * 4);
            std::vector<png_bytep> rows(h);
            for (size_t y = 0; y < h; ++y) rows[y] = pixels.data() + y * w * 4;
            png_read_image(png, rows.data());
            png_read_end(png, nullptr);
            // Frees the reader and its info together; each frame gets its own pair.
            png_destroy_read_struct(&png, &info, nullptr);
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 16);
}

}  // namespace

// The second argument forms the name, oursKVSet/1k, and the third is passed on as size.
BENCHMARK_CAPTURE(oursKVSet, 1k, 1024);
BENCHMARK_CAPTURE(anchorKVSet, 1k, 1024);
BENCHMARK_CAPTURE(oursKVGet, 1k, 1024);
BENCHMARK_CAPTURE(anchorKVGet, 1k, 1024);
// 100 * 1024 = 102400 bytes per value.
BENCHMARK_CAPTURE(oursKVSet, 100k, 100 * 1024);
BENCHMARK_CAPTURE(anchorKVSet, 100k, 100 * 1024);
BENCHMARK_CAPTURE(oursKVGet, 100k, 100 * 1024);
BENCHMARK_CAPTURE(anchorKVGet, 100k, 100 * 1024);
BENCHMARK(oursMemGet);
BENCHMARK(anchorMemGet);
BENCHMARK(oursMemSet);
BENCHMARK(anchorMemSet);
BENCHMARK(oursAPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(anchorAPNG)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Each entry pairs a reported name with our benchmark and its anchor by registered name, so
    // renaming a function or capture above means changing it here too.
    return bench::runAndReport(argc, argv,
                               {{"kv_set_1k", "oursKVSet/1k", "anchorKVSet/1k"},
                                {"kv_get_1k", "oursKVGet/1k", "anchorKVGet/1k"},
                                {"kv_set_100k", "oursKVSet/100k", "anchorKVSet/100k"},
                                {"kv_get_100k", "oursKVGet/100k", "anchorKVGet/100k"},
                                {"memcache_get", "oursMemGet", "anchorMemGet"},
                                {"memcache_set", "oursMemSet", "anchorMemSet"},
                                {"apng_decode", "oursAPNG", "anchorAPNG"}});
}
