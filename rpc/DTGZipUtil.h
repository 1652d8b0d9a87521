// DTGZipUtil: gzip compression of request bodies (best compression, gzip
// wrapper). Stateless; any thread.
#pragma once

#include "platform/runtime/Value.h"

class DTGZipUtil {
public:
    // The gzip stream of the bytes; nil for empty input, input of 4 GiB or
    // more, or a compressor error (logged).
    static Value compressGZip(const Value& data);
};
