// The channel SDK's wire coding and mapping kit against the work they wrap.
//   RATIO channel_coding_vs_zlib       codingJSON: of a 2 KB login reply and
//       decodingJSON: of its reply body, over zlib alone deflating (31) the same
//       coded request text and inflating (47) the same reply body
//   RATIO kv_mapping_vs_handwritten    kv_objectArrayWithKeyValuesArray: of
//       1,000 sub-account rows, over hand-written setters from the same array
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "channel/core/DecodeGzipBase64.h"
#include "channel/core/NSObject+ZQKeyValue.h"
#include "channel/core/ZQRouteTable.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/foundation/PlistFile.h"

// A sub-account row as the screens map it: a replaced key, texts, a number
// into a text and a Boolean from "true".
class BenchSubAccount : public NSObject {
    // Property names double as the row keys, except xiaohao_id, which is filled from "id". A
    // renamed property has to change in subAccountRows and Handwritten too.
    RT_CLASS(BenchSubAccount, NSObject)
    RT_PROPERTY(Value, xiaohao_id, setXiaohao_id, rt::objectTypeCode("NSNumber"))
    RT_PROPERTY_COPY(nickname, setNickname, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(username, setUsername, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sign, setSign, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(login_time, setLogin_time, rt::objectTypeCode("NSString"))
    RT_PROPERTY(bool, isVip, setIsVip)
    static Value kv_replacedKeyFromPropertyName() { return Value::dictionary({{"xiaohao_id", "id"}}); }
};
RT_REGISTER(BenchSubAccount,
            RT_CLASS_OP("kv_replacedKeyFromPropertyName", &BenchSubAccount::kv_replacedKeyFromPropertyName));

namespace {

// Must run before the coding key is read. The static initializer does the work once; later calls
// fall straight through.
void installKey() {
    static bool done = [] {
        // The bundle's folder goes with the process: a run leaves nothing in /tmp.
        static char folder[] = "/tmp/channel_bench.XXXXXX";
        // mkdtemp writes the chosen name over the X's, so folder has to be a writable array; being
        // static, it is also readable from the captureless exit handler.
        if (!mkdtemp(folder)) std::abort();
        std::atexit([] {
            std::error_code ignored;
            // The error_code overload keeps a failed removal from throwing during exit.
            std::filesystem::remove_all(folder, ignored);
        });
        Value key = Value::mutableArray();
        // Repeatable entries from 0 to 59999: i = 0 gives 13, i = 1 gives 7932, i = 8 gives 63365
        // % 60000 = 3365. CodingData's i % 64 relies on there being 64.
        for (int i = 0; i < 64; ++i) key.add(Value((i * 7919 + 13) % 60000));
        PlistFile::write(std::string(folder) + "/ZQDeploy.plist",
                         Value::dictionary({{"apiBase", "http://127.0.0.1/sdkapicoupon2/"}, {"codingKey", key}}),
                         false);
        // The plist is already written here, and the reload comes last, so that it finds the new
        // deployment under the new bundle path.
        NSBundle::setMainBundlePath(folder);
        ZQRouteTable::reloadDeployment();
        return true;
    }();
    (void)done;
}

// A login reply of about 2 KB.
Value loginReply() {
    Value subs = Value::mutableArray();
    for (int i = 0; i < 12; ++i)
        subs.add(Value::dictionary({{"id", i + 5},
                                    {"nickname", Value("小号" + std::to_string(i))},
                                    {"username", Value("sub_" + std::to_string(i))},
                                    {"sign", "9f86d081884c7d659a2feaa0c55ad015"}}));
    return Value::dictionary({{"z", 1},
                              {"b", "13800000000"},
                              {"d", "a3f5c1e27b9d4e6f8a0b1c2d3e4f5a6b"},
                              {"e", "1700000000"},
                              {"x", "登录成功，欢迎回来"},
                              {"sid", "sid-0123456789abcdef"},
                              {"tk", "token-0123456789abcdef0123456789abcdef"},
                              {"url", "https://box.channel.test/dazidid/welcome/box?ag=9"},
                              {"subs", subs}});
}

// windowBits 31 is zlib's 15-bit window plus 16 for a gzip wrapper.
std::string gzip(const std::string& text, int windowBits) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // Asked after deflateInit2, so the bound covers the chosen wrapper, and the single Z_FINISH
    // call below has room to end the stream.
    std::string out(deflateBound(&zs, text.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// 47 is the 15-bit window plus 32, which lets zlib detect a gzip or zlib header by itself.
std::string inflate47(const std::string& body) {
    z_stream zs{};
    inflateInit2(&zs, 47);
    // A 1,000-byte body gets room for 8,000 bytes; use this only for bodies that pack less than
    // eight to one.
    std::string out(body.size() * 8, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    zs.avail_in = static_cast<uInt>(body.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    inflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

// Inputs shared by both coding benchmarks, built from one JSON text so that the two sides handle
// the same bytes.
struct CodingData {
    Value reply;
    std::string requestText;  // the coded text codingJSON: compresses
    std::string replyBody;    // a reply body: one-line Base64, coded, gzip
    CodingData() {
        // Comes first, because codingKey below reads the deployment this installs.
        installKey();
        reply = loginReply();
        std::string json = *NSJSONSerialization::stringWithJSONObject(reply);
        requestText = *DecodeGzipBase64::codeText(json);
        auto key = *ZQRouteTable::codingKey();
        std::string b64 = Base64::encode(json), coded = "x";
        // Each Base64 character becomes its code plus the key entry at its position, the key
        // repeating every 64. Base64 starting "ey" (101, 121) with entries 13 and 7932 gives
        // x114_8053, and so on up to the closing y.
        for (size_t i = 0; i < b64.size(); ++i)
            coded += (i ? "_" : "") + std::to_string(static_cast<unsigned char>(b64[i]) + key[i % 64]);
        coded += "y";
        replyBody = gzip(coded, 31);
    }
};

// Built on the first call; both benchmarks call it ahead of their loops, so the building is not
// timed.
const CodingData& codingData() {
    static CodingData d;
    return d;
}

void ChannelCoding(benchmark::State& state) {
    const auto& d = codingData();
    Value body = Value::data(d.replyBody.data(), d.replyBody.size());
    for (auto _ : state) {
        Value request = DecodeGzipBase64::codingJSON(d.reply);
        Value decoded = DecodeGzipBase64::decodingJSON(body);
        // An empty result from either direction marks the run as failed, so a quick failure is not
        // reported as a speed.
        if (!request || !decoded) state.SkipWithError("coding failed");
        benchmark::DoNotOptimize(request);
        benchmark::DoNotOptimize(decoded);
    }
}

// Repeats only the compression work of ChannelCoding, one deflate and one inflate per iteration,
// without Base64, key or JSON.
void ZlibAlone(benchmark::State& state) {
    const auto& d = codingData();
    for (auto _ : state) {
        std::string packed = gzip(d.requestText, 31);
        std::string plain = inflate47(d.replyBody);
        benchmark::DoNotOptimize(packed);
        benchmark::DoNotOptimize(plain);
    }
}

// login_time is a number although the property is a text, and isVip is a text although the
// property is a bool, so both sides must convert. Row 1 has id 6, login_time 1700000001 and isVip
// "true".
Value subAccountRows() {
    Value rows = Value::mutableArray();
    for (int i = 0; i < 1000; ++i)
        rows.add(Value::dictionary({{"id", i + 5},
                                    {"nickname", Value("小号" + std::to_string(i))},
                                    {"username", Value("sub_" + std::to_string(i))},
                                    {"sign", "9f86d081884c7d659a2feaa0c55ad015"},
                                    {"login_time", 1700000000 + i},
                                    {"isVip", i % 2 ? "true" : "false"}}));
    return rows;
}

void KvMapping(benchmark::State& state) {
    Value rows = subAccountRows();
    for (auto _ : state) {
        Value models = NSObject_ZQKeyValue::kv_objectArrayWithKeyValuesArray(BenchSubAccount::staticClass(), rows);
        // The count must match the rows built by subAccountRows.
        if (models.count() != 1000) state.SkipWithError("mapping failed");
        benchmark::DoNotOptimize(models);
    }
}

// Does the conversions by hand that the mapping kit is asked for, creating one object per row.
void Handwritten(benchmark::State& state) {
    Value rows = subAccountRows();
    for (auto _ : state) {
        Value models = Value::mutableArray();
        for (const Value& row : rows.items()) {
            auto m = make<BenchSubAccount>();
            m->setXiaohao_id(row["id"]);
            m->setNickname(row["nickname"]);
            m->setUsername(row["username"]);
            m->setSign(row["sign"]);
            Value time = row["login_time"];
            // Row 0's number 1700000000 becomes its text; a value that is not a number passes
            // through unchanged.
            m->setLogin_time(time.isNumber() ? Value(time.description()) : time);
            std::string vip = row["isVip"].str();
            m->setIsVip(vip == "true" || vip == "yes");
            models.add(Value(m));
        }
        benchmark::DoNotOptimize(models);
    }
}

// Initialised before main, so both pairs are registered by the time runAndReport is called.
const bool registered = [] {
    bench::compare("channel_coding_vs_zlib", "channel_coding", ChannelCoding, "zlib_alone", ZlibAlone);
    bench::compare("kv_mapping_vs_handwritten", "kv_mapping", KvMapping, "handwritten", Handwritten);
    return true;
}();

}  // namespace

int main(int argc, char** argv) { return bench::runAndReport(argc, argv); }
