/*
 * Turns Values into property-list bytes through the property-list library, and bytes back into
 * Values through the project's own readers. Writing runs from Encoder, which builds a tree of
 * library nodes, to the library's XML or binary output and then into a Data Value. Reading looks
 * at the first eight bytes to choose the reader. The dictionary and array file forms sit on top of
 * both and add the file access and a check of the top-level kind. Calls share no state.
 */
#include "platform/foundation/NSPropertyListSerialization.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "platform/foundation/BinaryPropertyList.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/SerializationSupport.h"
#include "platform/foundation/XMLPropertyList.h"

namespace {

using SerializationSupport::fail;
using SerializationSupport::kSecondsFrom1970To2001;
using SerializationSupport::kUIDKey;

// plist_t is a plain void pointer, so unique_ptr needs its own deleter. plist_free releases a node
// with its children, so dropping the root drops a half-built tree as well.
struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// --- Value -> plist ---------------------------------------------------------------

std::string typeName(const Value& v) {
    // Serves the refusal message in Encoder::encode, so the kinds that can be encoded need no name
    // here.
    switch (v.kind()) {
        case Value::Kind::Nil: return "nil";
        case Value::Kind::Null: return "NSNull";
        case Value::Kind::Set: return "NSSet";
        case Value::Kind::IndexSet: return "NSIndexSet";
        case Value::Kind::URL: return "NSURL";
        case Value::Kind::Error: return "NSError";
        default: return "object";
    }
}

// Strings reach the C library as C strings: invalid UTF-8 is repaired so the
// binary writer's UTF-16 conversion always sees valid text.
std::string cText(const std::string& s) { return NSString::isValidUTF8(s) ? s : NSString::sanitized(s); }

// Matches the one-entry form that a reference takes when read. A second entry, a number that is
// not an integer or a negative one leaves it an ordinary dictionary; a negative would turn into a
// huge number in the unsigned cast in encode. The count is checked before front(), which needs an
// entry.
bool isUIDDictionary(const Value& v) {
    if (!v.isDictionary() || v.count() != 1) return false;
    const auto& e = v.entries().front();
    return e.first.isString() && e.first.str() == kUIDKey &&
           (e.second.kind() == Value::Kind::Int || e.second.kind() == Value::Kind::UInt) &&
           e.second.integerValue() >= 0;
}

// Walks a Value depth first and builds the matching library nodes. A refused value gives null with
// the cause in reason, and the null passes up through the enclosing containers, so one bad member
// refuses the whole list. The caller owns the returned node.
struct Encoder {
    bool uids;  // turn {"CF$UID": n} into references
    std::string reason;

    plist_t encode(const Value& v, int depth) {
        // The top value has depth 0, so depth 512 still passes and 513 is refused. This also ends
        // the walk through a container that holds itself, which would otherwise exhaust the stack.
        if (depth > NSPropertyListSerialization::kMaxDepth) {
            reason = "Property list nested too deeply (or a container holds itself)";
            return nullptr;
        }
        switch (v.kind()) {
            case Value::Kind::Bool: return plist_new_bool(v.boolValue() ? 1 : 0);
            // A negative number goes out as its two's complement: -42 is passed as
            // 18446744073709551574 and reads back as -42.
            case Value::Kind::Int: return plist_new_uint(static_cast<uint64_t>(v.integerValue()));
            case Value::Kind::UInt: return plist_new_uint(v.unsignedValue());
            case Value::Kind::Float:
            case Value::Kind::Double: return plist_new_real(v.doubleValue());
            case Value::Kind::String: return plist_new_string(cText(v.str()).c_str());
            case Value::Kind::Data: {
                const Bytes& b = v.bytes();
                return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
            }
            case Value::Kind::Date: return encodeDate(v.timeIntervalSince1970());
            case Value::Kind::Array: {
                // The owner frees the array and the children added so far when a later child
                // fails. Appending hands the child to the array, so the child itself needs no
                // owner, and release() passes the finished array to the caller.
                PlistPtr arr(plist_new_array());
                for (const Value& item : v.items()) {
                    plist_t child = encode(item, depth + 1);
                    if (!child) return nullptr;
                    plist_array_append_item(arr.get(), child);
                }
                return arr.release();
            }
            case Value::Kind::Dictionary: {
                // Must come before the general case, which would write the reference as a plain
                // dictionary. For XML uids is false, and the plain dictionary is the wanted form.
                if (uids && isUIDDictionary(v)) {
                    return plist_new_uid(static_cast<uint64_t>(v.entries().front().second.integerValue()));
                }
                PlistPtr dict(plist_new_dict());
                for (const auto& [key, value] : v.entries()) {
                    if (!key.isString()) {
                        reason = "Property list dictionaries may only have string keys";
                        return nullptr;
                    }
                    plist_t child = encode(value, depth + 1);
                    if (!child) return nullptr;
                    plist_dict_set_item(dict.get(), cText(key.str()).c_str(), child);
                }
                return dict.release();
            }
            default: reason = "Property lists cannot contain objects of type '" + typeName(v) + "'"; return nullptr;
        }
    }

    // Splits the time into whole seconds since 2001 and microseconds. floor keeps the microseconds
    // from being negative before 2001: -1.25 becomes second -2 and 750000 microseconds.
    plist_t encodeDate(double since1970) {
        double since2001 = since1970 - kSecondsFrom1970To2001;
        // NaN compares false with both limits below and would slip through the range check, so it
        // is caught first.
        if (!std::isfinite(since2001)) {
            reason = "Date out of range for a property list";
            return nullptr;
        }
        double whole = std::floor(since2001);
        // Tested while still a double, because casting a value outside the int32_t range is
        // undefined.
        if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max()) {
            reason = "Date out of range for a property list";
            return nullptr;
        }
        int32_t usec = static_cast<int32_t>(std::lround((since2001 - whole) * 1e6));
        int32_t sec = static_cast<int32_t>(whole);
        // Rounding can fill up the second: a fraction of 0.9999996 gives 1000000, which becomes 0
        // microseconds of the next second. At the last representable second there is no next one,
        // so the time stays just below it.
        if (usec >= 1000000) {
            if (sec == std::numeric_limits<int32_t>::max()) {
                usec = 999999;
            } else {
                ++sec;
                usec -= 1000000;
            }
        }
        return plist_new_date(sec, usec);
    }
};

// substr shortens itself to the input, so fewer than eight bytes simply compare unequal.
bool isBinary(std::string_view bytes) { return bytes.substr(0, 8) == "bplist00"; }

}  // namespace

Value NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(const Value& plist, uint64_t format,
                                                                          uint64_t /*options*/, Value* error) {
    // Refusing other formats here lets the branches below treat "not binary" as XML.
    if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) {
        fail(error, kWriteErrorCode, "Property list format " + std::to_string(format) + " cannot be written");
        return {};
    }
    Encoder enc{format == NSPropertyListBinaryFormat_v1_0, {}};
    PlistPtr root(enc.encode(plist, 0));
    if (!root) {
        fail(error, kWriteErrorCode,
             "Property list invalid for format: " + std::to_string(format) + " (" + enc.reason + ")");
        return {};
    }
    char* out = nullptr;
    uint32_t length = 0;
    if (format == NSPropertyListBinaryFormat_v1_0) {
        plist_to_bin(root.get(), &out, &length);
    } else {
        plist_to_xml(root.get(), &out, &length);
    }
    if (!out) {
        fail(error, kWriteErrorCode, "Property list could not be written");
        return {};
    }
    std::string_view text(out, length);
    // Declared outside the block because text may point into it until the Data Value is built.
    std::string withoutDoctype;
    if (format == NSPropertyListXMLFormat_v1_0) {
        // The library names its own document type; readers need none.
        size_t at = text.find("<!DOCTYPE");
        // Without a document type end stays npos and the text is used as it is. Otherwise the cut
        // runs from "<!DOCTYPE" through the ">" and its line break, hence the 2.
        size_t end = at == std::string_view::npos ? at : text.find(">\n", at);
        if (end != std::string_view::npos) {
            withoutDoctype.append(text.substr(0, at)).append(text.substr(end + 2));
            text = withoutDoctype;
        }
    }
    // Built before the buffer is freed, since text may still point into it.
    Value data = Value::data(text.data(), text.size());
    if (format == NSPropertyListBinaryFormat_v1_0) {
        plist_to_bin_free(out);
    } else {
        plist_to_xml_free(out);
    }
    return data;
}

Value NSPropertyListSerialization::propertyListWithDataOptionsFormatError(const Value& data, uint64_t options,
                                                                          uint64_t* format, Value* error) {
    if (!data.isData()) {
        fail(error, kReadErrorCode, "The input is not data.");
        return {};
    }
    const Bytes& b = data.bytes();
    return propertyListWithBytes(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), options, format,
                                 error);
}

Value NSPropertyListSerialization::propertyListWithBytes(std::string_view bytes, uint64_t options, uint64_t* format,
                                                         Value* error) {
    if (bytes.empty()) {
        fail(error, kReadErrorCode, "Cannot parse a NULL or zero-length data");
        return {};
    }
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
        fail(error, kReadErrorCode, "Property list too large");
        return {};
    }
    bool binary = isBinary(bytes);
    BinaryPropertyList::ReadOptions readOptions;
    // Any option but 0 makes containers mutable, while leaves need exactly 2; a value of 3
    // therefore gives mutable containers with immutable leaves.
    readOptions.mutableContainers = options != NSPropertyListImmutable;
    readOptions.mutableLeaves = options == NSPropertyListMutableContainersAndLeaves;
    readOptions.maxDepth = kMaxDepth;
    std::string reason;
    Value result = binary ? BinaryPropertyList::read(bytes, readOptions, reason)
                          : XMLPropertyList::read(bytes, readOptions, reason);
    if (result.isNil()) {
        fail(error, kReadErrorCode, reason);
        return {};
    }
    // Set on success alone, so after a failure the caller's variable keeps its old value.
    if (format) *format = binary ? NSPropertyListBinaryFormat_v1_0 : NSPropertyListXMLFormat_v1_0;
    return result;
}

// Answers by a trial encoding that is thrown away, so the check costs about as much as building
// the tree for a real write.
bool NSPropertyListSerialization::propertyListIsValidForFormat(const Value& plist, uint64_t format) {
    if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) {
        return false;
    }
    Encoder enc{false, {}};
    PlistPtr root(enc.encode(plist, 0));
    return root != nullptr;
}

// --- file forms -------------------------------------------------------------------

namespace {

// A missing file, a malformed list and the wrong top-level kind all end as nil, and the caller
// cannot tell them apart.
Value readContainerFile(const std::string& path, bool wantDictionary) {
    Value data = NSData_File::dataWithContentsOfFile(path);
    if (!data.isData()) return {};
    Value list = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(data);
    if (wantDictionary ? !list.isDictionary() : !list.isArray()) return {};
    return list;
}

// The whole list is encoded before the file is touched, so a value that is refused leaves an
// existing file as it was.
bool writeContainerFile(const Value& list, const std::string& path, bool atomically) {
    Value data =
        NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(list, NSPropertyListXMLFormat_v1_0);
    if (!data.isData()) return false;
    return NSData_File::writeToFileAtomically(data.bytes(), path, atomically);
}

}  // namespace

Value NSDictionary_File::dictionaryWithContentsOfFile(const std::string& path) { return readContainerFile(path, true); }

// The kind is checked here because the shared writer would accept any valid list, and the reading
// side would then refuse the file.
bool NSDictionary_File::writeToFileAtomically(const Value& dictionary, const std::string& path, bool atomically) {
    return dictionary.isDictionary() && writeContainerFile(dictionary, path, atomically);
}

Value NSArray_File::arrayWithContentsOfFile(const std::string& path) { return readContainerFile(path, false); }

bool NSArray_File::writeToFileAtomically(const Value& array, const std::string& path, bool atomically) {
    return array.isArray() && writeContainerFile(array, path, atomically);
}
