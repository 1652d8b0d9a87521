// NSNumberFormatter: numbers to text and text to numbers with the default
// settings (no style): whole numbers only, rounded half to even, no grouping
// separators, "." as the decimal separator when reading. Record mapping turns
// a JSON number under a text property into this text (6.5 -> "6", 0.99 ->
// "1") and reads numeric texts back through it.
//
// Immutable after construction; one formatter may be shared between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/Value.h"

class NSNumberFormatter {
public:
    NSNumberFormatter() = default;

    // The text of a number value (Booleans read as 1 and 0); nothing when
    // `number` is not a number. NaN gives "NaN", infinities "∞" / "-∞".
    std::optional<std::string> stringFromNumber(const Value& number) const;

    // The number a whole text spells: optional sign, digits with an optional
    // fraction, optional exponent ("1e3"). Integral values within 64 bits
    // come back as integers, others as doubles. Nil for anything else,
    // including blanks around the number and trailing characters ("12a").
    Value numberFromString(std::string_view text) const;
};
