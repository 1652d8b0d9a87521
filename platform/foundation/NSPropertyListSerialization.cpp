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

namespace {

constexpr double kSecondsFrom1970To2001 = 978307200.0;
constexpr const char* kUIDKey = "CF$UID";

void fail(Value* error, int64_t code, std::string reason) {
    if (error) {
        *error = Value::error("NSCocoaErrorDomain", code,
                              D({{"NSDebugDescription", Value::string(std::move(reason))}}));
    }
}

struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// --- Value -> plist ---------------------------------------------------------------

std::string typeName(const Value& v) {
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
std::string cText(const std::string& s) {
    return NSString::isValidUTF8(s) ? s : NSString::sanitized(s);
}

bool isUIDDictionary(const Value& v) {
    if (!v.isDictionary() || v.count() != 1) return false;
    const auto& e = v.entries().front();
    return e.first.isString() && e.first.str() == kUIDKey &&
           (e.second.kind() == Value::Kind::Int || e.second.kind() == Value::Kind::UInt) &&
           e.second.integerValue() >= 0;
}

struct Encoder {
    bool uids;  // turn {"CF$UID": n} into references
    std::string reason;

    plist_t encode(const Value& v, int depth) {
        if (depth > NSPropertyListSerialization::kMaxDepth) {
            reason = "Property list nested too deeply (or a container holds itself)";
            return nullptr;
        }
        switch (v.kind()) {
        case Value::Kind::Bool:
            return plist_new_bool(v.boolValue() ? 1 : 0);
        case Value::Kind::Int:
            return plist_new_uint(static_cast<uint64_t>(v.integerValue()));
        case Value::Kind::UInt:
            return plist_new_uint(v.unsignedValue());
        case Value::Kind::Float:
        case Value::Kind::Double:
            return plist_new_real(v.doubleValue());
        case Value::Kind::String:
            return plist_new_string(cText(v.str()).c_str());
        case Value::Kind::Data: {
            const Bytes& b = v.bytes();
            return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
        }
        case Value::Kind::Date:
            return encodeDate(v.timeIntervalSince1970());
        case Value::Kind::Array: {
            PlistPtr arr(plist_new_array());
            for (const Value& item : v.items()) {
                plist_t child = encode(item, depth + 1);
                if (!child) return nullptr;
                plist_array_append_item(arr.get(), child);
            }
            return arr.release();
        }
        case Value::Kind::Dictionary: {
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
        default:
            reason = "Property lists cannot contain objects of type '" + typeName(v) + "'";
            return nullptr;
        }
    }

    plist_t encodeDate(double since1970) {
        double since2001 = since1970 - kSecondsFrom1970To2001;
        if (!std::isfinite(since2001)) {
            reason = "Date out of range for a property list";
            return nullptr;
        }
        double whole = std::floor(since2001);
        if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max()) {
            reason = "Date out of range for a property list";
            return nullptr;
        }
        int32_t usec = static_cast<int32_t>(std::lround((since2001 - whole) * 1e6));
        int32_t sec = static_cast<int32_t>(whole);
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

// --- plist -> Value ---------------------------------------------------------------

struct Decoder {
    bool mutableContainers;
    bool mutableLeaves;
    std::string reason;

    bool decode(plist_t node, int depth, Value& out) {
        if (depth > NSPropertyListSerialization::kMaxDepth) {
            reason = "Property list nested too deeply";
            return false;
        }
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out = Value::boolean(b != 0);
            return true;
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            out = Value::integer(static_cast<int64_t>(u));
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            out = Value::real(d);
            return true;
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            out = Value::string(s ? std::string(s, static_cast<size_t>(length)) : std::string());
            return true;
        }
        case PLIST_DATA: {
            char* d = nullptr;
            uint64_t len = 0;
            plist_get_data_val(node, &d, &len);
            Bytes bytes(reinterpret_cast<uint8_t*>(d), reinterpret_cast<uint8_t*>(d) + (d ? len : 0));
            std::free(d);
            out = Value::data(std::move(bytes), mutableLeaves);
            return true;
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            out = Value::date(static_cast<double>(sec) + static_cast<double>(usec) / 1e6 +
                              kSecondsFrom1970To2001);
            return true;
        }
        case PLIST_UID: {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            out = D({{kUIDKey, Value::integer(static_cast<int64_t>(uid))}});
            return true;
        }
        case PLIST_ARRAY: {
            uint32_t n = plist_array_get_size(node);
            std::vector<Value> items;
            items.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                plist_t child = plist_array_get_item(node, i);
                if (!child) {
                    reason = "Broken array";
                    return false;
                }
                items.emplace_back();
                if (!decode(child, depth + 1, items.back())) return false;
            }
            out = mutableContainers ? Value::mutableArray(std::move(items))
                                    : Value::array(std::move(items));
            return true;
        }
        case PLIST_DICT: {
            std::vector<std::pair<Value, Value>> entries;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            if (!it) {
                reason = "Broken dictionary";
                return false;
            }
            bool ok = true;
            for (;;) {
                char* key = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, it, &key, &child);
                if (!key) break;
                std::string k(key);
                std::free(key);
                if (!child) {
                    reason = "Broken dictionary";
                    ok = false;
                    break;
                }
                Value v;
                if (!decode(child, depth + 1, v)) {
                    ok = false;
                    break;
                }
                entries.emplace_back(Value::string(std::move(k)), std::move(v));
            }
            std::free(it);
            if (!ok) return false;
            out = SerializationSupport::dictionaryFromEntries(std::move(entries), mutableContainers);
            return true;
        }
        default:
            reason = "Unknown property list element";
            return false;
        }
    }
};

bool isBinary(std::string_view bytes) { return bytes.substr(0, 8) == "bplist00"; }

// The XML reader expects a document; anything that does not start like one
// (after blanks and a byte-order mark) is refused before it gets there.
bool looksLikeXML(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    return i < bytes.size() && bytes[i] == '<';
}

// The XML reader's C strings cannot hold a NUL character (its accessors abort
// on one), so text holding one, raw or as a character reference, is refused.
bool holdsNulCharacter(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos) return true;
    for (size_t at = bytes.find("&#"); at != std::string_view::npos; at = bytes.find("&#", at + 2)) {
        size_t i = at + 2;
        bool hex = i < bytes.size() && (bytes[i] == 'x' || bytes[i] == 'X');
        if (hex) ++i;
        bool digits = false, nonZero = false;
        for (; i < bytes.size(); ++i) {
            char c = bytes[i];
            bool isDigit = (c >= '0' && c <= '9') ||
                           (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
            if (!isDigit) break;
            digits = true;
            if (c != '0') nonZero = true;
        }
        if (digits && !nonZero) return true;
    }
    return false;
}

}  // namespace

Value NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(const Value& plist,
                                                                          uint64_t format,
                                                                          uint64_t /*options*/,
                                                                          Value* error) {
    if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) {
        fail(error, kWriteErrorCode, "Property list format " + std::to_string(format) +
                                         " cannot be written");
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
    Value data = Value::data(out, length);
    if (format == NSPropertyListBinaryFormat_v1_0) {
        plist_to_bin_free(out);
    } else {
        plist_to_xml_free(out);
    }
    return data;
}

Value NSPropertyListSerialization::propertyListWithDataOptionsFormatError(const Value& data,
                                                                          uint64_t options,
                                                                          uint64_t* format,
                                                                          Value* error) {
    if (!data.isData()) {
        fail(error, kReadErrorCode, "The input is not data.");
        return {};
    }
    const Bytes& b = data.bytes();
    return propertyListWithBytes(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()),
                                 options, format, error);
}

Value NSPropertyListSerialization::propertyListWithBytes(std::string_view bytes, uint64_t options,
                                                         uint64_t* format, Value* error) {
    if (bytes.empty()) {
        fail(error, kReadErrorCode, "Cannot parse a NULL or zero-length data");
        return {};
    }
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
        fail(error, kReadErrorCode, "Property list too large");
        return {};
    }
    bool binary = isBinary(bytes);
    Value result;
    if (binary) {
        BinaryPropertyList::ReadOptions readOptions;
        readOptions.mutableContainers = options != NSPropertyListImmutable;
        readOptions.mutableLeaves = options == NSPropertyListMutableContainersAndLeaves;
        readOptions.maxDepth = kMaxDepth;
        std::string reason;
        result = BinaryPropertyList::read(bytes, readOptions, reason);
        if (result.isNil()) {
            fail(error, kReadErrorCode, reason);
            return {};
        }
    } else {
        if (!looksLikeXML(bytes)) {
            fail(error, kReadErrorCode, "Unexpected character at line 1");
            return {};
        }
        if (holdsNulCharacter(bytes)) {
            fail(error, kReadErrorCode, "Property list text holds a NUL character");
            return {};
        }
        plist_t raw = nullptr;
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
        PlistPtr root(raw);
        if (!root) {
            fail(error, kReadErrorCode, "Malformed XML property list");
            return {};
        }
        Decoder dec{options != NSPropertyListImmutable,
                    options == NSPropertyListMutableContainersAndLeaves, {}};
        if (!dec.decode(root.get(), 0, result)) {
            fail(error, kReadErrorCode, dec.reason);
            return {};
        }
    }
    if (format) *format = binary ? NSPropertyListBinaryFormat_v1_0 : NSPropertyListXMLFormat_v1_0;
    return result;
}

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

Value readContainerFile(const std::string& path, bool wantDictionary) {
    Value data = NSData_File::dataWithContentsOfFile(path);
    if (!data.isData()) return {};
    Value list = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(data);
    if (wantDictionary ? !list.isDictionary() : !list.isArray()) return {};
    return list;
}

bool writeContainerFile(const Value& list, const std::string& path, bool atomically) {
    Value data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
        list, NSPropertyListXMLFormat_v1_0);
    if (!data.isData()) return false;
    return NSData_File::writeToFileAtomically(data.bytes(), path, atomically);
}

}  // namespace

Value NSDictionary_File::dictionaryWithContentsOfFile(const std::string& path) {
    return readContainerFile(path, true);
}

bool NSDictionary_File::writeToFileAtomically(const Value& dictionary, const std::string& path,
                                              bool atomically) {
    return dictionary.isDictionary() && writeContainerFile(dictionary, path, atomically);
}

Value NSArray_File::arrayWithContentsOfFile(const std::string& path) {
    return readContainerFile(path, false);
}

bool NSArray_File::writeToFileAtomically(const Value& array, const std::string& path,
                                         bool atomically) {
    return array.isArray() && writeContainerFile(array, path, atomically);
}
