// The payment gateway's reply decoder with its envelope: framing, lengths,
// 3DES, gzip and JSON. The first byte picks the zip type and whether the rest
// is a raw body or the harness should frame it: a proto text, then a payload
// that is gzip-compressed (zip type 2) and enciphered under a fixed session
// key, so that the decoder's inner layers are reached too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "payment/AMPayProcessor.h"
#include "platform/foundation/TemporaryDevice.h"

namespace {

AMPaySessionKey fixedKey() {
    AMPaySessionKey key;
    const char text[] = "0123456789abcdefghijklmn";
    for (size_t i = 0; i < 24; ++i) key.bytes[i] = text[i];
    return key;
}

std::string field(size_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%05zu", n % 100000);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TemporaryDevice device;  // replies may store a tid: keep it off the real device folder
    if (size < 1) return 0;
    const int zipType = data[0] % 3;
    const bool frame = (data[0] & 0x80) != 0;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const AMPaySessionKey key = fixedKey();
    Value body;
    if (!frame) {
        body = Value::data(Bytes(rest.begin(), rest.end()));
    } else {
        size_t cut = rest.find('\x01');
        std::string proto = rest.substr(0, cut);
        std::string payload = cut == std::string::npos ? "" : rest.substr(cut + 1);
        Value plain = Value::data(Bytes(payload.begin(), payload.end()));
        if (zipType == 2) plain = AMPayProcessor::gzipCompressWithData(plain);
        std::string framed = field(proto.size()) + proto;
        if (plain.isData()) {
            const Bytes& p = plain.bytes();
            size_t capacity = (p.size() + 8) / 8 * 8;
            Bytes out(capacity);
            int n = AMPayEnvelope::tripleDesCrypt(true, p.data(), p.size(), key, out.data(), &capacity);
            if (n > 0) framed += field(static_cast<size_t>(n)) + std::string(out.begin(), out.begin() + n);
        }
        body = Value::data(Bytes(framed.begin(), framed.end()));
    }
    Value reply = AMPayProcessor::processRepDataZipTypeInfoData(body, zipType, key, false);
    if (reply.isDictionary()) {
        AMPayProcessor::processDataWithJson(reply);
        (void)reply.description();
    }
    return 0;
}
