// JSON text -> Values against the DOM parse of the library underneath, on
// server-reply-like documents of 1 KB, 100 KB and 10 MB built here, read with
// immutable and with mutable containers (what most of the product asks for).
// First prints the peak memory of one read of the larger documents, as
//   PEAK json_parse[_mutable]_<size> <resident bytes / input bytes> anchor <the library's>
// and ends with
//   RATIO json_parse_<size> <our throughput / the library's>
//   RATIO json_parse_mutable_<size> <the same, with mutable containers>
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include "bench/BenchSupport.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "platform/foundation/NSJSONSerialization.h"

namespace {

// A reply as the servers send them: a status envelope around a page of
// records with texts (some Chinese), integers, reals, Booleans, nulls and
// nested objects and arrays.
std::string makeReply(size_t targetBytes) {
    const char* names[] = {"张三", "李四的账号", "Player_One", "王五 (VIP)", "赵六🙂", "guest-7781"};
    const char* servers[] = {"一区 · 龙腾", "二区 · 凤舞", "S3 Nightfall", "四区"};
    std::string s = R"({"code":0,"msg":"成功","timestamp":1700000000123,"data":{"page":1,"list":[)";
    for (int i = 0; s.size() < targetBytes; ++i) {
        if (i) s += ',';
        s += R"({"id":)" + std::to_string(100000 + i * 7);
        s += R"(,"uid":")" + std::to_string(9000000000LL + i * 13) + '"';
        s += R"(,"nickname":")" + std::string(names[i % 6]) + '"';
        s += R"(,"server":{"id":)" + std::to_string(i % 40) + R"(,"name":")" + servers[i % 4] + R"(","open":)" +
             (i % 3 ? "true" : "false") + '}';
        s += R"(,"level":)" + std::to_string(i % 120);
        s += R"(,"balance":)" + std::to_string(i * 3.25 + 0.01);
        s += R"(,"ratio":0.)" + std::to_string(1000 + i % 9000);
        s += R"(,"vip":)" + std::string(i % 5 ? "false" : "true");
        s += R"(,"avatar":)" +
             (i % 4 ? "\"https:\\/\\/cdn.example.invalid\\/a\\/" + std::to_string(i) + ".png\"" : std::string("null"));
        s += R"(,"tags":["新手","活跃",")" + std::to_string(i % 17) + R"("])";
        s += R"(,"items":[{"sku":"gem_)" + std::to_string(i % 6) + R"(","count":)" + std::to_string(i % 99) +
             R"(,"price":6.0},{"sku":"月卡","count":1,"price":30.0}])";
        s += R"(,"memo":"充值到账，请查收。Thanks for playing!"})";
    }
    s += R"(],"total":99999,"has_more":true,"extra":null}})";
    return s;
}

// The documents compared: a small reply, a page of records and a large dump.
struct Size {
    const char* name;  // as in the RATIO name
    size_t bytes;
};
constexpr Size kSizes[] = {{"1k", 1 << 10}, {"100k", 100 << 10}, {"10m", 10 << 20}};

const std::string& reply(size_t bytes) {
    static std::map<size_t, std::string> docs;
    auto it = docs.find(bytes);
    if (it == docs.end()) it = docs.emplace(bytes, makeReply(bytes)).first;
    return it->second;
}

void parseToValues(benchmark::State& state, size_t bytes, uint32_t options) {
    const std::string& doc = reply(bytes);
    for (auto _ : state) {
        Value v = NSJSONSerialization::JSONObjectWithBytes(doc, options);
        if (!v.isDictionary()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// The anchor: the library's DOM parse into its own tape, with its parser and
// padded input kept across parses (and repetitions) as a user of the library
// alone would.
struct Anchor {
    simdjson::padded_string padded;
    simdjson::dom::parser parser;
};

Anchor& anchorFor(size_t bytes) {
    static std::map<size_t, Anchor> kept;
    auto [it, fresh] = kept.try_emplace(bytes);
    if (fresh) it->second.padded = simdjson::padded_string(reply(bytes));
    return it->second;
}

void simdjsonDom(benchmark::State& state, size_t bytes) {
    Anchor& anchor = anchorFor(bytes);
    for (auto _ : state) {
        simdjson::dom::element root;
        if (anchor.parser.parse(anchor.padded).get(root)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * anchor.padded.size()));
}

// --- peak memory --------------------------------------------------------------

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
size_t statusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':') return std::stoull(line.substr(n + 1)) * 1024;
    return 0;
}

// The growth of the peak resident memory while `read` runs, over
// `inputBytes`, measured in a child process that starts with nothing kept by
// earlier reads, and whose large blocks come from the system and go back to
// it (so that a block freed earlier cannot hide a read's pages).
template <class Read>
double peakOver(size_t inputBytes, Read readDocument) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
        size_t before = statusBytes("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        readDocument();
        size_t peak = statusBytes("VmHWM");
        double ratio = peak >= before ? double(peak - before) / double(inputBytes) : -1;
        ssize_t written = write(fds[1], &ratio, sizeof ratio);
        _exit(written == sizeof ratio ? 0 : 1);
    }
    close(fds[1]);
    double ratio = -1;
    if (child < 0 || ::read(fds[0], &ratio, sizeof ratio) != sizeof ratio) ratio = -1;
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return ratio;
}

void printPeak(const char* size, size_t bytes) {
    const std::string& doc = reply(bytes);
    for (uint32_t options : {0u, uint32_t(NSJSONReadingMutableContainers)}) {
        double ours = peakOver(doc.size(), [&] {
            Value v = NSJSONSerialization::JSONObjectWithBytes(doc, options);
            if (!v.isDictionary()) std::printf("parse failed\n");
        });
        double anchor = peakOver(doc.size(), [&] {
            simdjson::dom::parser parser;
            simdjson::dom::element root;
            if (parser.parse(doc).get(root)) std::printf("parse failed\n");
        });
        std::printf("PEAK json_parse%s_%s %.2f anchor %.2f\n", options ? "_mutable" : "", size, ours, anchor);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Peaks first, while this process has one thread to fork.
    for (const Size& size : kSizes)
        if (size.bytes >= (100 << 10)) printPeak(size.name, size.bytes);
    std::fflush(stdout);
    // Both sides parse the same document, so the time ratio is the throughput ratio.
    for (const Size& size : kSizes) {
        std::printf("document %s: %zu bytes\n", size.name, reply(size.bytes).size());
        // One parse on each side first: both keep what they set up, and the
        // first repetition, which decides the iterations, should not be a
        // cold start.
        if (!NSJSONSerialization::JSONObjectWithBytes(reply(size.bytes)).isDictionary()) return 1;
        Anchor& a = anchorFor(size.bytes);
        simdjson::dom::element root;
        if (a.parser.parse(a.padded).get(root)) return 1;
        size_t bytes = size.bytes;
        auto [ours, anchor] = bench::compare(
            std::string("json_parse_") + size.name, std::string("BM_ParseToValues/") + size.name,
            [bytes](benchmark::State& s) { parseToValues(s, bytes, 0); }, std::string("BM_SimdjsonDom/") + size.name,
            [bytes](benchmark::State& s) { simdjsonDom(s, bytes); });
        ours->Unit(benchmark::kMicrosecond)->MinTime(0.2);
        anchor->Unit(benchmark::kMicrosecond)->MinTime(0.2);
        // The mutable reading against its own run of the anchor, so that
        // each ratio pairs runs of the same round.
        auto [mutableOurs, mutableAnchor] = bench::compare(
            std::string("json_parse_mutable_") + size.name, std::string("BM_ParseToMutableValues/") + size.name,
            [bytes](benchmark::State& s) { parseToValues(s, bytes, NSJSONReadingMutableContainers); },
            std::string("BM_SimdjsonDomForMutable/") + size.name,
            [bytes](benchmark::State& s) { simdjsonDom(s, bytes); });
        mutableOurs->Unit(benchmark::kMicrosecond)->MinTime(0.2);
        mutableAnchor->Unit(benchmark::kMicrosecond)->MinTime(0.2);
    }
    return bench::runAndReport(argc, argv);
}
