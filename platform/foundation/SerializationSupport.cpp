/*
 * Builds dictionaries from parsed entries, measures UTF-8 sequences byte by byte and makes the
 * error value that the readers report.
 */
#include "platform/foundation/SerializationSupport.h"

#include "platform/runtime/ValueStorage.h"

namespace SerializationSupport {

Value dictionaryFromEntries(std::vector<std::pair<Value, Value>>&& entries, bool isMutable) {
    // Filled in place: readers build many dictionaries, and going through a
    // mutable one and copying it would build every index twice.
    auto* storage = new DictionaryStorage();
    Value dictionary = ValueAccess::adopt(Value::Kind::Dictionary, storage, isMutable);
    storage->entries.reserve(entries.size());
    // Goes in the order read, so that a later duplicate replaces the earlier value.
    for (auto& [key, value] : entries) storage->put(std::move(key), std::move(value));
    return dictionary;
}

// The caller must pass i below s.size(), as the first byte is read unchecked.
size_t utf8SequenceLength(std::string_view s, size_t i) {
    auto at = [&](size_t k) -> unsigned { return static_cast<unsigned char>(s[k]); };
    unsigned c = at(i);
    if (c < 0x80) return 1;
    size_t len;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only start overlong forms, so they fall through to 0.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // E0 80 80 would be overlong, and ED A0 80 the surrogate U+D800; F0 and F4 are narrowed
        // likewise.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end is invalid; this must precede the reads below.
    if (i + len > s.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < len; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    }
    return len;
}

Value makeError(int64_t code, std::string reason) {
    return Value::error("NSFoundationErrorDomain", code,
                        Value::dictionary({{"NSDebugDescription", Value::string(std::move(reason))}}));
}

}  // namespace SerializationSupport
