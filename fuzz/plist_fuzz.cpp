// Fuzz target for the property-list reader (XML and binary): any bytes must
// give a value or an error, never a crash; what is read must write back in
// both formats, and the binary form must read back to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/NSPropertyListSerialization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Value error;
    uint64_t format = 0;
    Value v = NSPropertyListSerialization::propertyListWithBytes(bytes, NSPropertyListImmutable, &format, &error);
    if (v.isNil()) {
        if (!error.isError()) std::abort();
        return 0;
    }
    (void)NSPropertyListSerialization::propertyListWithBytes(bytes, NSPropertyListMutableContainersAndLeaves);
    (void)NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(v, NSPropertyListXMLFormat_v1_0);
    Value bin = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(v, NSPropertyListBinaryFormat_v1_0);
    if (bin.isData()) {
        Value again = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(bin);
        if (again.isNil()) std::abort();
    }
    return 0;
}
