// Churns a disk cache for the crash test: writes, removes, reads and trims
// at random, and reports each finished change on standard output, one line
// at a time, until it is killed: "W <key> <version>" a finished write,
// "R <key>" a removal about to start, "T" a trim about to start and
// "K <keys...>" the keys that trim left.
//
//   imagekit_diskcache_churn <folder> <seed>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "imagekit/cache/ChurnTestSupport.h"
#include "imagekit/cache/ZQDiskCache.h"

namespace {

void report(const std::string& line) {
    std::string text = line + "\n";
    // One write per line: the reader never sees half a report.
    if (::write(1, text.data(), text.size()) != ssize_t(text.size())) std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    auto cache = ZQDiskCache::initWithPathInlineThreshold(argv[1], churn::kThreshold);
    if (!cache) return 1;
    cache->setCustomArchiveBlock([](const Value& o) { return o; });
    cache->setCustomUnarchiveBlock([](const Value& b) { return b; });
    std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
    std::map<std::string, uint64_t> versions;
    for (int i = 0; i < churn::kKeyCount; ++i) {
        std::string key = churn::keyName(i);
        Value v = cache->objectForKey(key);
        if (auto version = churn::versionOf(key, v.bytes())) versions[key] = *version;
    }
    report("READY");
    for (;;) {
        std::string key = churn::keyName(int(rng() % churn::kKeyCount));
        unsigned op = unsigned(rng() % 100);
        if (op < 70) {
            uint64_t version = ++versions[key];
            cache->setObjectForKey(Value::data(churn::makeValue(key, version)), key);
            report("W " + key + " " + std::to_string(version));
        } else if (op < 85) {
            report("R " + key);  // from now on the value may be gone
            cache->removeObjectForKey(key);
        } else if (op < 95) {
            Value v = cache->objectForKey(key);
            if (v.isData() && !churn::versionOf(key, v.bytes())) return 4;  // a damaged value was read
        } else {
            // A trim removes what it likes: the keys left are reported after it, on one line.
            report("T");
            if (rng() % 2) cache->trimToCount(20 + rng() % 20);
            else cache->trimToCost(2'000'000 + rng() % 4'000'000);
            std::string kept = "K";
            for (int i = 0; i < churn::kKeyCount; ++i)
                if (cache->containsObjectForKey(churn::keyName(i))) kept += " " + churn::keyName(i);
            report(kept);
        }
    }
}
