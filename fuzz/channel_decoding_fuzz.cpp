// The channel API's reply decoding on hostile bodies: DecodeGzipBase64's
// decodingJSON and duvLFCGzipUtillity's inflation give a value or nothing,
// never a crash, an endless loop or more than their cap of memory; a decoded
// reply is a JSON container. Seeds are replies from the fake server's encoder
// under the key table the target installs (offsets (i * 7919 + 13) % 60000).
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "channel/core/DecodeGzipBase64.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/core/duvLFCGzipUtillity.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PlistFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The bundle's folder goes with the process: a run leaves nothing in /tmp.
    static char folder[] = "/tmp/channel_decoding_fuzz.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    Value key = Value::mutableArray();
    for (int i = 0; i < 64; ++i) key.add(Value((i * 7919 + 13) % 60000));
    PlistFile::write(std::string(folder) + "/ZQDeploy.plist",
                     Value::dictionary({{"apiBase", "http://127.0.0.1/sdkapicoupon2/"}, {"codingKey", key}}), false);
    NSBundle::setMainBundlePath(folder);
    ZQRouteTable::reloadDeployment();
    return 0;
}

namespace {

// zlib alone, for the mutator below (the code under test has its own).
std::string inflated(const uint8_t* data, size_t size) {
    z_stream zs{};
    if (inflateInit2(&zs, 47) != Z_OK) return "";
    std::string out(64 * 1024, '\0');
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&zs, Z_FINISH);
    out.resize(rc == Z_STREAM_END ? zs.total_out : 0);
    inflateEnd(&zs);
    return out;
}

std::string deflated(const std::string& text, int windowBits) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::string out(deflateBound(&zs, text.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(rc == Z_STREAM_END ? zs.total_out : 0);
    deflateEnd(&zs);
    return out;
}

}  // namespace

// Most mutations work on the inflated text (the frame, the numbers, the
// Base64 and the JSON behind them), packed again as gzip or zlib, so that
// they get past the checksum; some work on the raw bytes, for the inflater.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::string text = seed % 8 ? inflated(data, size) : "";
    if (text.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    size_t length = text.size(), room = std::max(length * 2, size_t{64});
    text.resize(room);
    text.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(text.data()), length, room));
    std::string packed = deflated(text, seed % 3 ? 31 : 15);
    if (packed.empty() || packed.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, packed.data(), packed.size());
    return packed.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Value body = Value::data(data, size);
    Value inflated = duvLFCGzipUtillity::uncompressZippedData(body);
    if (inflated && inflated.bytes().size() > duvLFCGzipUtillity::kMaxInflatedBytes) std::abort();
    Value reply = DecodeGzipBase64::decodingJSON(body);
    if (reply && !reply.isDictionary() && !reply.isArray()) std::abort();
    return 0;
}
