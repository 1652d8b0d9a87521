// Fuzz target for the keyed-archive reader: any bytes must give an object or
// an error, never a crash, with one codable class allowed so that decoding
// reaches the coder calls. What is read must archive again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/runtime/Object.h"

class FuzzArchivedRecord : public NSObject, public NSCoding {
    RT_CLASS(FuzzArchivedRecord, NSObject)
    RT_PROPERTY(Value, name, setName)
    RT_PROPERTY(Value, child, setChild)

public:
    void encodeWithCoder(NSCoder& c) override {
        c.encodeObjectForKey(name(), "name");
        c.encodeObjectForKey(child(), "child");
    }
    bool initWithCoder(NSCoder& c) override {
        setName(c.decodeObjectOfClassForKey("NSString", "name"));
        // Not kept: a record that refers back to itself would never be freed.
        (void)c.decodeObjectForKey("child");
        (void)c.decodeInt64ForKey("n");
        (void)c.decodeDoubleForKey("d");
        (void)c.decodeFloatForKey("f");
        (void)c.decodeBoolForKey("b");
        (void)c.containsValueForKey("x");
        return true;
    }
};
RT_REGISTER(FuzzArchivedRecord);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Value bytes = Value::data(data, size);
    Value error;
    Value root = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({"FuzzArchivedRecord"}, bytes, &error);
    if (root.isNil()) {
        if (!error.isError()) std::abort();
        return 0;
    }
    (void)NSKeyedArchiver::archivedDataWithRootObject(root);
    return 0;
}
