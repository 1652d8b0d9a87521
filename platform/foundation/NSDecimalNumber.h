// NSDecimalNumber: decimal arithmetic for money, exact in base 10.
//
// A value is a coefficient of at most 38 significant decimal digits times ten
// to an exponent in [-128, 127], or "not a number". Results with more digits
// are rounded to 38 (round half away from zero); results beyond the exponent
// range become NaN (overflow) or 0 (underflow). A behaviour (handler) rounds
// every result to a scale (decimal places) in one of four modes.
//
// Errors are reported, never thrown: an operation that the platform would
// raise on (division by zero, overflow) gives NaN and sets *error.
//
// As a Value a decimal is the decimal box (class NSDecimalNumber, a number
// whose readings, "%@" and equality see through it; see Value.h): toValue()
// makes it, fromValue() reads it back, or any other number by its value.
//
// An immutable value type; any thread.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSString.h"
#include "platform/runtime/Value.h"

enum class NSRoundingMode {
    NSRoundPlain,    // half away from zero
    NSRoundDown,     // toward negative infinity
    NSRoundUp,       // toward positive infinity
    NSRoundBankers,  // half to even
};

enum class NSCalculationError { NoError, LossOfPrecision, Underflow, Overflow, DivideByZero };

inline constexpr int16_t NSDecimalNoScale = SHRT_MAX;

struct NSDecimalNumberHandler {
    NSRoundingMode roundingMode = NSRoundingMode::NSRoundPlain;
    int16_t scale = NSDecimalNoScale;

    static NSDecimalNumberHandler defaultDecimalNumberHandler() { return {}; }
};

class NSDecimalNumber {
public:
    NSDecimalNumber() = default;  // zero
    static NSDecimalNumber zero() { return {}; }
    static NSDecimalNumber one();
    static NSDecimalNumber notANumber();
    // Leading blanks, sign, digits, optional fraction and exponent ("1.5e3");
    // text after the number is ignored; no digits at all gives NaN.
    static NSDecimalNumber decimalNumberWithString(std::string_view text);
    // mantissa x 10^exponent
    static NSDecimalNumber decimalNumberWithMantissa(uint64_t mantissa, int exponent, bool isNegative);
    static NSDecimalNumber numberWithLongLong(long long v);
    // The shortest decimal text that reads back as the same double.
    static NSDecimalNumber numberWithDouble(double v);

    NSDecimalNumber decimalNumberByAdding(const NSDecimalNumber& other, const NSDecimalNumberHandler& behavior = {},
                                          NSCalculationError* error = nullptr) const;
    NSDecimalNumber decimalNumberBySubtracting(const NSDecimalNumber& other,
                                               const NSDecimalNumberHandler& behavior = {},
                                               NSCalculationError* error = nullptr) const;
    NSDecimalNumber decimalNumberByMultiplyingBy(const NSDecimalNumber& other,
                                                 const NSDecimalNumberHandler& behavior = {},
                                                 NSCalculationError* error = nullptr) const;
    NSDecimalNumber decimalNumberByDividingBy(const NSDecimalNumber& other, const NSDecimalNumberHandler& behavior = {},
                                              NSCalculationError* error = nullptr) const;
    NSDecimalNumber decimalNumberByMultiplyingByPowerOf10(int power, const NSDecimalNumberHandler& behavior = {},
                                                          NSCalculationError* error = nullptr) const;
    NSDecimalNumber decimalNumberByRoundingAccordingToBehavior(const NSDecimalNumberHandler& behavior) const;

    bool isNaN() const { return nan_; }
    bool isZero() const { return !nan_ && digits_ == "0"; }
    bool isNegative() const { return negative_; }
    // Plain decimal text without exponent or trailing zeros: "6.5", "100",
    // "0.01", "-3"; "NaN" for not a number.
    std::string stringValue() const;
    double doubleValue() const;
    int64_t longLongValue() const;  // truncated toward zero; 0 for NaN
    // NaN orders before every number.
    NSComparisonResult compare(const NSDecimalNumber& other) const;

    // The decimal box of this value.
    Value toValue() const;
    // A decimal box exactly; an integer or Boolean by its value; a real by
    // its shortest text (as numberWithDouble); nullopt for anything that is
    // not a number (texts included: read them with decimalNumberWithString).
    static std::optional<NSDecimalNumber> fromValue(const Value& value);
    bool operator==(const NSDecimalNumber& o) const { return compare(o) == NSComparisonResult::OrderedSame; }

private:
    static NSDecimalNumber make(bool negative, std::string digits, int64_t exponent,
                                const NSDecimalNumberHandler& behavior, NSCalculationError* error);
    bool negative_ = false;
    bool nan_ = false;
    std::string digits_ = "0";  // coefficient, most significant first, no leading zeros
    int32_t exponent_ = 0;
};
