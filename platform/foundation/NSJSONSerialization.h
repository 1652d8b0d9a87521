// NSJSONSerialization: JSON text to Values and back.
//
// Reading accepts UTF-8 (a leading byte-order mark is skipped) and UTF-16 or
// UTF-32 in either byte order (detected from a mark or from the zero bytes of
// the first characters, then converted); a mark with nothing but white space
// after it is an empty document. Objects become dictionaries that keep
// the document's key order; a repeated key keeps its first position and takes
// the last value. Integers become Int (UInt above INT64_MAX, Double beyond 64
// bits), reals Double, true/false Bool, null the null object. Nesting deeper
// than kMaxDepth levels is refused so that hostile input cannot exhaust the
// stack.
//
// Writing produces UTF-8: compact by default, or pretty with two-space
// indentation and " : " between key and value. "/" is written "\/" unless
// NSJSONWritingWithoutEscapingSlashes is given; control characters are \u
// escaped, other text is written as it is. Numbers: Bool as true/false, Int
// and UInt exactly, Double in its shortest round-trip form, Float as its
// widened double. Only arrays, dictionaries with string keys, strings, finite
// numbers and the null object can be written.
//
// Failures never throw: the result is nil and, when an error slot is given,
// it receives an NSError Value (domain "NSFoundationErrorDomain", code 3840 when
// reading, 3851 when writing, the reason under "NSDebugDescription").
//
// Object keys are shared by the whole process: each distinct key of up to
// kMaxSharedKeyBytes bytes is made once, until kMaxSharedKeys are held (later
// keys are made per document). A tree read with mutable containers starts
// as the same one-block tree; a container is copied out of it when it is
// first changed, and every handle on it sees the change.
//
// Safe to call from any thread at once. Each thread that reads keeps its
// parser, its padded input buffer and its tables from one document to the
// next (a small reply then costs no allocation but its tree's): up to 1 MiB
// of input capacity (some 15 bytes a byte, touched only as far as documents
// reach) for the thread's life; more only while all threads' larger
// capacities together stay within 32 MiB, and only until the thread reads
// a document after 10 s without one that used a quarter of it. A read tree
// is one block sized from the parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/Value.h"

enum NSJSONReadingOptions : uint32_t {
    NSJSONReadingMutableContainers = 1 << 0,
    NSJSONReadingMutableLeaves = 1 << 1,  // accepted; strings are values here either way
    NSJSONReadingFragmentsAllowed = 1 << 2,
    NSJSONReadingAllowFragments = NSJSONReadingFragmentsAllowed,
};

enum NSJSONWritingOptions : uint32_t {
    NSJSONWritingPrettyPrinted = 1 << 0,
    NSJSONWritingSortedKeys = 1 << 1,
    NSJSONWritingFragmentsAllowed = 1 << 2,
    NSJSONWritingWithoutEscapingSlashes = 1 << 3,
};

class NSJSONSerialization {
public:
    static constexpr int kMaxDepth = 512;
    static constexpr int64_t kReadErrorCode = 3840;
    static constexpr int64_t kWriteErrorCode = 3851;

    static constexpr size_t kMaxSharedKeys = 4096;
    static constexpr size_t kMaxSharedKeyBytes = 64;

    // Parses JSON bytes (a Data Value; anything else is an error).
    static Value JSONObjectWithDataOptionsError(const Value& data, uint32_t options = 0, Value* error = nullptr);
    // The same over raw bytes.
    static Value JSONObjectWithBytes(std::string_view bytes, uint32_t options = 0, Value* error = nullptr);

    // The JSON text of `object` as a Data Value, or nil (and an error).
    static Value dataWithJSONObjectOptionsError(const Value& object, uint32_t options = 0, Value* error = nullptr);
    // The same as a std::string.
    static std::optional<std::string> stringWithJSONObject(const Value& object, uint32_t options = 0,
                                                           Value* error = nullptr);

    // How many keys the process shares so far (at most kMaxSharedKeys).
    static size_t sharedKeyCount();

    // True when `object` can be written: an array or dictionary at the top
    // whose members are all writable (see above).
    static bool isValidJSONObject(const Value& object);
    // As isValidJSONObject, but a writable leaf is also accepted at the top.
    static bool isValidJSONFragment(const Value& object);
};
