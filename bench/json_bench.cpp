// JSON text -> Values against the DOM parse of the library underneath, on
// server-reply-like documents of 1 KB, 100 KB and 10 MB built here. Ends with
//   RATIO json_parse_<size> <our throughput / the library's>
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include "bench/BenchSupport.h"

#include <cstdio>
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

void parseToValues(benchmark::State& state, size_t bytes) {
    const std::string& doc = reply(bytes);
    for (auto _ : state) {
        Value v = NSJSONSerialization::JSONObjectWithBytes(doc);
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

}  // namespace

int main(int argc, char** argv) {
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
            [bytes](benchmark::State& s) { parseToValues(s, bytes); }, std::string("BM_SimdjsonDom/") + size.name,
            [bytes](benchmark::State& s) { simdjsonDom(s, bytes); });
        ours->Unit(benchmark::kMicrosecond)->MinTime(0.2);
        anchor->Unit(benchmark::kMicrosecond)->MinTime(0.2);
    }
    return bench::runAndReport(argc, argv);
}
