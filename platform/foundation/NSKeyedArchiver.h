// NSKeyedArchiver / NSKeyedUnarchiver: object graphs to keyed archives and
// back, in the platform's archive layout, so that archives made by the
// original platform (the enciphered channel configuration, stored user
// records) read here and ours read there.
//
// Layout: a binary property list {"$version": 100000, "$archiver":
// "NSKeyedArchiver", "$top": {"root": UID}, "$objects": [...]} whose first
// object is "$null" (UID 0 stands for nil). Strings, numbers and immutable
// data are stored plainly; everything else is a dictionary with "$class"
// pointing at {"$classname", "$classes" (the class chain)}: NSDate "NS.time"
// (seconds since 2001), arrays and sets "NS.objects", dictionaries "NS.keys"
// and "NS.objects", mutable data "NS.data", URLs "NS.base"/"NS.relative", and
// NSCoding objects their own keys. A value reached twice is stored once.
// Geometry boxes (NSValue of points, sizes, rects, ranges, edge insets,
// affine and 3D transforms) are "NS.special" (their kind, 1-7) plus one key
// per field ("NS.x", "NS.width", "NS.location", "NS.top", "NS.a", "NS.m11",
// ...), reals or, for ranges, integers: they read back bit for bit. Boxes of
// other types, and ranges with a field past the signed 64-bit range (the
// property list cannot tell those from negative numbers), do not archive.
//
// Decoding never lets the input choose freely what gets instantiated: the
// plain value classes (NSString, NSNumber, NSData, NSDate, NSArray,
// NSDictionary, NSSet, their mutable forms, NSNull, NSURL) are always
// allowed; any other class must be named in the caller's allowed list, be
// registered with the runtime and implement NSCoding. Broken references,
// wrong types, cycles through value containers and nesting deeper than
// kMaxDepth give an error (domain "NSFoundationErrorDomain", code 4864), never a
// crash.
//
// An archiver or unarchiver object is used by one thread; the static helpers
// may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSCoder.h"
#include "platform/runtime/Value.h"

class NSKeyedArchiver : public NSCoder {
public:
    static constexpr int kMaxDepth = 512;
    static constexpr int64_t kArchiveErrorCode = 4866;

    NSKeyedArchiver();
    ~NSKeyedArchiver() override;

    // The archive of `root` (under "root"), or nil plus an error when some
    // value cannot be archived (an object that is not NSCoding, a set of
    // indexes, an error value, ...).
    static Value archivedDataWithRootObject(const Value& root, Value* error = nullptr);
    // Writes the archive of `root` to `path` atomically; false on failure.
    static bool archiveRootObjectToFile(const Value& root, const std::string& path);

    void encodeObjectForKey(const Value& object, std::string_view key) override;
    void encodeBoolForKey(bool value, std::string_view key) override;
    void encodeInt64ForKey(int64_t value, std::string_view key) override;
    void encodeDoubleForKey(double value, std::string_view key) override;
    void encodeFloatForKey(float value, std::string_view key) override;

    // Ends encoding (top-level keys written so far become "$top").
    void finishEncoding();
    // The archive's bytes after finishEncoding; nil when encoding failed.
    Value encodedData() const;

    struct State;  // internal

private:
    std::unique_ptr<State> state_;
};

class NSKeyedUnarchiver : public NSCoder {
public:
    static constexpr int kMaxDepth = 512;
    static constexpr int64_t kUnarchiveErrorCode = 4864;

    // The root object of an archive, or nil plus an error. `allowedClassNames`
    // names the non-value classes that may be instantiated.
    static Value unarchivedObjectOfClassesFromDataError(const std::vector<std::string>& allowedClassNames,
                                                        const Value& data, Value* error = nullptr);
    static Value unarchivedObjectOfClassFromDataError(const std::string& className, const Value& data,
                                                      Value* error = nullptr);
    // The root object of the archive in the file at `path`; nil (and an
    // error) when the file is missing or is not a readable archive.
    static Value unarchivedObjectOfClassesFromFile(const std::vector<std::string>& allowedClassNames,
                                                   const std::string& path, Value* error = nullptr);

    // An unarchiver over `data` for reading top-level keys with the decode
    // operations; nil (and an error) when the data is not a keyed archive.
    static std::unique_ptr<NSKeyedUnarchiver> initForReadingFromDataError(
        const Value& data, const std::vector<std::string>& allowedClassNames, Value* error = nullptr);

    ~NSKeyedUnarchiver() override;

    Value decodeObjectForKey(std::string_view key) override;
    Value decodeObjectOfClassForKey(std::string_view className, std::string_view key) override;
    Value decodeObjectOfClassesForKey(const std::vector<std::string>& classNames, std::string_view key) override;
    bool decodeBoolForKey(std::string_view key) override;
    int64_t decodeInt64ForKey(std::string_view key) override;
    double decodeDoubleForKey(std::string_view key) override;
    float decodeFloatForKey(std::string_view key) override;
    bool containsValueForKey(std::string_view key) const override;

    struct State;  // internal

private:
    NSKeyedUnarchiver();
    std::unique_ptr<State> state_;
};
