// Fuzz target for the JSON reader: any bytes must give a value or an error,
// never a crash. A document the reader accepts must also write back and read
// again to an equal value, and whatever the reference DOM parser accepts the
// reader must accept too.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/NSJSONSerialization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Value error;
    Value v = NSJSONSerialization::JSONObjectWithBytes(text, NSJSONReadingFragmentsAllowed, &error);
    if (v.isNil()) {
        if (!error.isError()) std::abort();
    } else {
        auto written = NSJSONSerialization::stringWithJSONObject(v, NSJSONWritingFragmentsAllowed);
        if (!written) std::abort();
        Value again = NSJSONSerialization::JSONObjectWithBytes(*written, NSJSONReadingFragmentsAllowed);
        if (!again.isEqual(v)) std::abort();
        (void)NSJSONSerialization::stringWithJSONObject(
            v, NSJSONWritingFragmentsAllowed | NSJSONWritingPrettyPrinted | NSJSONWritingSortedKeys);
    }
    (void)NSJSONSerialization::JSONObjectWithBytes(text, NSJSONReadingMutableContainers);

    static simdjson::dom::parser reference = [] {
        simdjson::dom::parser p;
        if (p.allocate(1 << 16, NSJSONSerialization::kMaxDepth)) std::abort();
        return p;
    }();
    simdjson::dom::element e;
    if (!reference.parse(text.data(), text.size()).get(e) && v.isNil()) std::abort();
    return 0;
}
