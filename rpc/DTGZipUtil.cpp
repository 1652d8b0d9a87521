/*
 * Compresses a whole buffer in one zlib stream, draining the output through a small stack buffer
 * into a growing byte vector.
 */
#include "rpc/DTGZipUtil.h"

#include <zlib.h>

#include "platform/foundation/Format.h"

Value DTGZipUtil::compressGZip(const Value& data) {
    const Bytes& in = data.bytes();
    // The upper bound keeps the size within zlib's 32-bit avail_in, so the cast below cannot
    // truncate.
    if (!data.isData() || in.empty() || in.size() >= (uint64_t{1} << 32)) return Value();
    z_stream stream{};
    // Window bits 31 is 15, the largest window, plus 16, which selects the gzip wrapper.
    int status = deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) {
        NSLog("%s: deflateInit2() failed with error %i", "compressGZip", status);
        return Value();
    }
    Bytes out;
    out.reserve(in.size() / 4);
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    unsigned char chunk[1024];
    do {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        // All input is supplied up front, so Z_FINISH is right from the first call; Z_OK means
        // more output is waiting. An output of 2500 bytes is appended as 1024, 1024 and 452.
        status = deflate(&stream, Z_FINISH);
        if (status == Z_STREAM_ERROR || status == Z_BUF_ERROR) {
            NSLog("%s: deflate() failed with error %i", "compressGZip", status);
            deflateEnd(&stream);
            return Value();
        }
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    } while (status != Z_STREAM_END);
    deflateEnd(&stream);
    return Value::data(std::move(out));
}
