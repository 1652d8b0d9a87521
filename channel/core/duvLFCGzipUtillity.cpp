/*
 * Both directions run a z_stream over a whole in-memory buffer and, for non-empty input, return a
 * new data value cut to the bytes zlib produced. Compression sizes its output once from
 * deflateBound, while decompression starts from a guess and doubles it as needed. A stream that
 * was initialised is ended on each way out, and nothing is kept between calls.
 */
#include "channel/core/duvLFCGzipUtillity.h"

#include <zlib.h>

#include "platform/foundation/Format.h"

namespace {

constexpr const char* kGzipName = "+[duvLFCGzipUtillity gzipData:]";

// zs.msg may be null after a failed call, so the log line carries a text chosen from the code as
// well.
const char* initErrorText(int code) {
    switch (code) {
        case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
        case Z_MEM_ERROR: return "Insufficient memory.";
        case Z_STREAM_ERROR: return "Invalid parameter passed in to function.";
        default: return "Unknown error code.";
    }
}

const char* deflateErrorText(int code) {
    switch (code) {
        case Z_ERRNO: return "Error occured while reading file.";
        case Z_STREAM_ERROR: return "The stream state was inconsistent (e.g., next_in or next_out was NULL).";
        case Z_DATA_ERROR: return "The deflate data was invalid or incomplete.";
        case Z_MEM_ERROR: return "Memory could not be allocated for processing.";
        case Z_BUF_ERROR: return "Ran out of output buffer for writing compressed bytes.";
        case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
        default: return "Unknown error code.";
    }
}

}  // namespace

Value duvLFCGzipUtillity::gzipData(const Value& data) {
    const Bytes& in = data.bytes();
    if (!data.isData() || in.empty()) {
        NSLog("%s: Error: Can't compress an empty or nil NSData object", kGzipName);
        return Value();
    }
    // Zeroing the struct leaves zalloc, zfree and opaque null, which makes zlib use its default
    // allocator.
    z_stream zs{};
    int rc = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        NSLog("initError的值 = %d --- %s:deflateInit2() Error: \"%@\" Message: \"%s\"", rc, kGzipName,
              std::string(initErrorText(rc)), zs.msg ? zs.msg : "");
        return Value();
    }
    // The bound covers the gzip header and trailer, so one call finishes.
    Bytes out(deflateBound(&zs, static_cast<uLong>(in.size())));
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    do {
        // The write position is worked out again from total_out, so a further pass appends to what
        // is already there.
        zs.next_out = out.data() + zs.total_out;
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        rc = deflate(&zs, Z_FINISH);
    } while (rc == Z_OK && zs.avail_out > 0);
    if (rc != Z_STREAM_END) {
        NSLog("%s:zlib error while attempting compression: \"%@\" Message: \"%s\"", kGzipName,
              std::string(deflateErrorText(rc)), zs.msg ? zs.msg : "");
        deflateEnd(&zs);
        return Value();
    }
    // deflateBound gives an upper limit, so the unused tail is cut off here.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return Value::data(std::move(out));
}

Value duvLFCGzipUtillity::uncompressZippedData(const Value& data) {
    if (!data.isData()) return Value();
    const Bytes& in = data.bytes();
    if (in.empty()) return data;
    z_stream zs{};
    if (inflateInit2(&zs, 47) != Z_OK) return Value();
    // The first guess is one and a half times the input plus 64: 1000 bytes in give 1564 bytes of
    // room, then 3128, then 6256, up to the cap.
    Bytes out(std::min(kMaxInflatedBytes, in.size() + in.size() / 2 + 64));
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (zs.total_out >= out.size()) {
            // Leaving with rc still Z_OK is what makes the Z_STREAM_END test after the loop return
            // an absent value.
            if (out.size() >= kMaxInflatedBytes) break;  // past the cap: refused below
            out.resize(std::min(kMaxInflatedBytes, out.size() * 2));
        }
        zs.next_out = out.data() + zs.total_out;
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        // Once a truncated input is used up, inflate can make no progress and returns Z_BUF_ERROR,
        // which ends the loop.
        rc = inflate(&zs, Z_SYNC_FLUSH);
    }
    size_t total = zs.total_out;
    if (rc != Z_STREAM_END) {
        inflateEnd(&zs);
        return Value();
    }
    if (inflateEnd(&zs) != Z_OK) return Value();
    out.resize(total);
    return Value::data(std::move(out));
}
