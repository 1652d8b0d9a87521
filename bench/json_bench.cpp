// JSON text -> Values against the DOM parse of the library underneath, on a
// ~1 MB server-reply-like document built here. Ends with
//   RATIO json_parse_vs_simdjson_dom <our throughput / DOM throughput>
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

const std::string& reply() {
    static const std::string doc = makeReply(1 << 20);
    return doc;
}

void BM_ParseToValues(benchmark::State& state) {
    const std::string& doc = reply();
    for (auto _ : state) {
        Value v = NSJSONSerialization::JSONObjectWithBytes(doc);
        if (!v.isDictionary()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseToValues)->Unit(benchmark::kMillisecond);

void BM_SimdjsonDom(benchmark::State& state) {
    const std::string& doc = reply();
    simdjson::padded_string padded(doc);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SimdjsonDom)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::printf("document: %zu bytes\n", reply().size());
    // Both parse the same document, so the time ratio is the throughput ratio.
    return bench::runAndReport(argc, argv, {{"json_parse_vs_simdjson_dom", "BM_ParseToValues", "BM_SimdjsonDom"}});
}
