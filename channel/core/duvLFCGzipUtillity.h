// duvLFCGzipUtillity: gzip compression of the channel API's request bodies and
// decompression of its replies, over zlib.
//
// Compression writes the gzip format (window bits 31) into a buffer sized by
// zlib's own bound, so it never runs out of room. Decompression takes gzip or
// zlib streams alike (window bits 47), grows its buffer geometrically and
// gives up (absent) past kMaxInflatedBytes, so a small hostile body cannot
// exhaust memory. Failures log a line and give an absent value.
//
// Stateless; any thread.
#pragma once

#include <cstddef>

#include "platform/runtime/Value.h"

class duvLFCGzipUtillity {
public:
    static constexpr size_t kMaxInflatedBytes = 16u << 20;

    // The gzip form of `data` (a data value); absent for absent or empty input.
    static Value gzipData(const Value& data);
    // The inflated bytes of a gzip or zlib stream; empty input comes back
    // unchanged; absent for a broken, truncated or oversized stream.
    static Value uncompressZippedData(const Value& data);
};
