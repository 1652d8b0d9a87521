// NSPropertyListSerialization: property lists (XML and binary) to Values and
// back, and the dictionary and array file forms built on them.
//
// A property list holds dictionaries (string keys, order kept), arrays,
// strings, integers, reals, Booleans, dates and data. Integers are 64-bit;
// reading gives Int, or UInt above INT64_MAX. The writer stores a UInt above
// INT64_MAX as its two's complement (it reads back negative). Dates keep
// microseconds in binary lists and whole seconds in XML, and are written
// between the years 1933 and 2069 (the writer's 32-bit second counts).
//
// Reading detects the format (binary by its "bplist00" mark, otherwise XML)
// and uses our own checked readers (BinaryPropertyList.h, XMLPropertyList.h):
// lists arrive from outside, and malformed ones must give errors, never
// made-up values or a crash. Writing uses the property-list library. The
// old text format ("{ a = b; }") is not read. In binary lists the keyed
// archiver's references (UIDs) read as one-entry dictionaries {"CF$UID": n},
// which is also how XML lists spell them; writing a binary list turns such a
// dictionary back into a reference.
//
// Failures never throw: the result is nil and, when an error slot is given, it
// receives an NSError Value in "NSFoundationErrorDomain" (3840 reading, 3851
// writing) with the reason under "NSDebugDescription". Nesting deeper than
// kMaxDepth is refused.
//
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/Value.h"

enum NSPropertyListFormat : uint64_t {
    NSPropertyListOpenStepFormat = 1,  // read-only on the platform; refused here
    NSPropertyListXMLFormat_v1_0 = 100,
    NSPropertyListBinaryFormat_v1_0 = 200,
};

enum NSPropertyListMutabilityOptions : uint64_t {
    NSPropertyListImmutable = 0,
    NSPropertyListMutableContainers = 1,
    NSPropertyListMutableContainersAndLeaves = 2,  // data comes back mutable too
};

class NSPropertyListSerialization {
public:
    static constexpr int kMaxDepth = 512;
    static constexpr int64_t kReadErrorCode = 3840;
    static constexpr int64_t kWriteErrorCode = 3851;

    // The encoded list as a Data Value, or nil (and an error) when `plist`
    // holds something a property list cannot, or the format is not XML or
    // binary. `options` is unused (the platform's too).
    static Value dataWithPropertyListFormatOptionsError(const Value& plist, uint64_t format, uint64_t options = 0,
                                                        Value* error = nullptr);

    // Parses a Data Value. `format`, when given, receives the format found.
    // `options`: NSPropertyListMutabilityOptions.
    static Value propertyListWithDataOptionsFormatError(const Value& data, uint64_t options = 0,
                                                        uint64_t* format = nullptr, Value* error = nullptr);
    // The same over raw bytes.
    static Value propertyListWithBytes(std::string_view bytes, uint64_t options = 0, uint64_t* format = nullptr,
                                       Value* error = nullptr);

    // True when `plist` can be written in `format` (XML or binary).
    static bool propertyListIsValidForFormat(const Value& plist, uint64_t format);
};

// The dictionary file forms. Reading gives nil unless the file holds a
// property list whose top is a dictionary (immutable). Writing produces an
// XML list; `atomically` writes a temporary file and renames it over the
// target. The folder must exist.
namespace NSDictionary_File {
Value dictionaryWithContentsOfFile(const std::string& path);
bool writeToFileAtomically(const Value& dictionary, const std::string& path, bool atomically);
}  // namespace NSDictionary_File

// The array file forms, as above for an array at the top.
namespace NSArray_File {
Value arrayWithContentsOfFile(const std::string& path);
bool writeToFileAtomically(const Value& array, const std::string& path, bool atomically);
}  // namespace NSArray_File
