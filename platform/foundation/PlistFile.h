// PlistFile: reading and writing whole property-list files for user defaults,
// bundles' Info.plist and strings tables, and the device profile.
//
// Reading accepts XML and binary lists. Writing is atomic (temporary file,
// flushed, renamed) and creates the containing folder. A file of the
// system's private state (user defaults, the device profile) is written with
// Private access: mode 0600, in folders made 0700 when missing. Any thread; one file
// is not locked against a concurrent writer (callers hold their own locks).
#pragma once

#include <string>

#include "platform/runtime/Value.h"

namespace PlistFile {

// The list in the file, nil when it is missing or not a property list.
Value read(const std::string& path);
// The dictionary in the file, or nil with `why` it is none in a few words
// ("" when the file is missing; else that it cannot be read, is not a
// property list, with the reader's reason, or holds no dictionary).
Value readDictionary(const std::string& path, std::string& why);
// The list in the bytes, nil when they are not a property list.
Value parse(const Bytes& bytes);
// Writes `list` (property-list kinds only) as a binary or XML list; `error`,
// when given, gets the file error of a failed write (NSFileManager.h).
enum class Access { Shared, Private };
bool write(const std::string& path, const Value& list, bool binary, Access access = Access::Shared,
           Value* error = nullptr);
// True when `v` holds only property-list kinds: strings, numbers, data,
// dates, arrays and dictionaries with string keys (nil and null are not).
bool isPropertyList(const Value& v);

}  // namespace PlistFile
