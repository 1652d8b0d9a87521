/*
 * Loads property lists from files or bytes into Value trees and writes such trees back. Reading
 * hands the file's bytes to the serializer and reports failure as nil, with readDictionary adding
 * a short reason. Writing checks the tree, serializes it in memory, and only then touches the
 * disk.
 */
#include "platform/foundation/PlistFile.h"

#include <filesystem>
#include <string_view>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPropertyListSerialization.h"

namespace PlistFile {

Value parse(const Bytes& bytes) {
    // Empty input is nil without asking the reader.
    if (bytes.empty()) return {};
    std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return NSPropertyListSerialization::propertyListWithBytes(view);
}

Value read(const std::string& path) {
    Value data = NSData_File::dataWithContentsOfFile(path);
    return data ? parse(data.bytes()) : Value();
}

Value readDictionary(const std::string& path, std::string& why) {
    // Cleared first, so a reason from an earlier call cannot survive into a success or a missing
    // file.
    why.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Value();
    Value error;
    Value data = NSData_File::dataWithContentsOfFile(path, &error);
    if (!data.isData()) {
        why = "it cannot be read";
        return Value();
    }
    Value list = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(data, 0, nullptr, &error);
    if (list.isNil()) {
        // The reader's text is added in brackets only when it is a non-empty string.
        Value reason = error.userInfo()["NSDebugDescription"];
        why = "it is not a property list that can be read" +
              (reason.isString() && !reason.str().empty() ? " (" + std::string(reason.str()) + ")" : std::string());
        return Value();
    }
    if (!list.isDictionary()) {
        why = "it holds no dictionary";
        return Value();
    }
    return list;
}

bool write(const std::string& path, const Value& list, bool binary, Access access, Value* error) {
    // A list with an unsupported kind is refused before any folder or file is created; `error` is
    // left untouched in that case.
    if (!isPropertyList(list)) return false;
    Value data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
        list, binary ? NSPropertyListBinaryFormat_v1_0 : NSPropertyListXMLFormat_v1_0);
    if (!data.isData()) return false;
    std::error_code ec;
    auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (access == Access::Private) return NSData_File::writePrivateFileAtomically(data.bytes(), path, error);
    return NSData_File::writeToFileAtomically(data.bytes(), path, true, error);
}

// Recurses through containers, so one unsupported value at any depth refuses the whole tree. Empty
// arrays and dictionaries pass.
bool isPropertyList(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Bool:
        case Value::Kind::Int:
        case Value::Kind::UInt:
        case Value::Kind::Float:
        case Value::Kind::Double:
        case Value::Kind::String:
        case Value::Kind::Data:
        case Value::Kind::Date: return true;
        case Value::Kind::Array:
            for (auto& item : v.items())
                if (!isPropertyList(item)) return false;
            return true;
        case Value::Kind::Dictionary:
            for (auto& [key, value] : v.entries())
                if (!key.isString() || !isPropertyList(value)) return false;
            return true;
        default: return false;
    }
}

}  // namespace PlistFile
