/*
 * Does decimal arithmetic on strings of digits, holding a value as a sign, a digit string and a
 * power of ten. The digit helpers work on magnitudes only; the operations settle the sign and
 * exponent and pass their result to make(), the one place that applies the scale, the 38-digit
 * limit and the exponent range and picks the matching error. Text without digits, division by zero
 * and overflow give not-a-number, which further arithmetic passes on.
 */
#include "platform/foundation/NSDecimalNumber.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// Significant digits a stored value may have; make() rounds longer results to this many.
constexpr size_t kMaxDigits = 38;
// The exponent belongs to the last digit, not the first, so the largest magnitude is 38 nines
// followed by 127 zeros.
constexpr int64_t kMinExponent = -128;
constexpr int64_t kMaxExponent = 127;

// Keeps the last character even if it is 0, so "000" and the empty string both give "0". make()
// tests for zero by comparing with that one spelling.
std::string stripLeading(std::string s) {
    size_t i = 0;
    while (i + 1 < s.size() && s[i] == '0') ++i;
    s.erase(0, i);
    return s.empty() ? "0" : s;
}

// Takes the longer string as the larger number, so both must be free of leading zeros: "99" is
// below "100" by length alone. At equal length, text order is numeric order.
int compareMagnitude(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Works from the last digit backwards and reverses at the end. The loop also runs while a carry is
// left, so "99" + "1" yields 0, 0, 1 and becomes "100".
std::string addDigits(const std::string& a, const std::string& b) {
    std::string out;
    int carry = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int x = i < a.size() ? a[a.size() - 1 - i] - '0' : 0;
        int y = i < b.size() ? b[b.size() - 1 - i] - '0' : 0;
        int s = x + y + carry;
        out += static_cast<char>('0' + s % 10);
        carry = s / 10;
    }
    std::reverse(out.begin(), out.end());
    return stripLeading(out);
}

// a - b with a >= b.
std::string subDigits(const std::string& a, const std::string& b) {
    std::string out;
    int borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // With a borrow pending x can be -1. For 100 - 1 the steps give 9, 9 and 0, reversed to
        // "099" and stripped to "99".
        int x = a[a.size() - 1 - i] - '0' - borrow;
        int y = i < b.size() ? b[b.size() - 1 - i] - '0' : 0;
        borrow = x < y;
        out += static_cast<char>('0' + x - y + (borrow ? 10 : 0));
    }
    std::reverse(out.begin(), out.end());
    return stripLeading(out);
}

// Schoolbook multiplication with one cell per result digit. For 12 * 34 the cells are 0, 3, 10, 8,
// and after the carries 0, 4, 0, 8, which is "408".
std::string mulDigits(const std::string& a, const std::string& b) {
    std::vector<int> r(a.size() + b.size(), 0);
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;) r[i + j + 1] += (a[i] - '0') * (b[j] - '0');
    // Runs from the right so that a cell has received its carry before it is split. Until then
    // cells may exceed 9; two 38-digit factors reach at most 38 * 81 = 3078, well within int.
    for (size_t k = r.size(); k-- > 1;) {
        r[k - 1] += r[k] / 10;
        r[k] %= 10;
    }
    std::string out;
    for (int d : r) out += static_cast<char>('0' + d);
    return stripLeading(out);
}

// Rounds magnitude `digits` by dropping its last `drop` digits; returns the
// kept digits (possibly one longer after a carry).
std::string roundOff(const std::string& digits, size_t drop, bool negative, NSRoundingMode mode, bool& inexact) {
    if (drop == 0) {
        inexact = false;
        return digits;
    }
    // Dropping every digit leaves "0". The dropped part is then padded in front to its full width:
    // "7" with drop 3 is "007", whose first digit 0 says it is below half.
    std::string kept = drop >= digits.size() ? "0" : digits.substr(0, digits.size() - drop);
    std::string gone =
        drop >= digits.size() ? std::string(drop - digits.size(), '0') + digits : digits.substr(digits.size() - drop);
    bool nonzero = gone.find_first_not_of('0') != std::string::npos;
    inexact = nonzero;
    // Only zeros were dropped, so the value is unchanged and no mode may round it.
    if (!nonzero) return stripLeading(kept);
    int first = gone[0] - '0';
    bool restNonzero = gone.find_first_not_of('0', 1) != std::string::npos;
    bool up = false;
    // The digits carry no sign, so up means away from zero. NSRoundDown goes toward minus infinity
    // (-2.1 gives -3) and NSRoundUp toward plus infinity (-2.1 gives -2). NSRoundPlain takes a
    // half away from zero, and NSRoundBankers takes an exact half to the even digit: 2.5 gives 2,
    // 3.5 gives 4.
    switch (mode) {
        case NSRoundingMode::NSRoundPlain: up = first >= 5; break;
        case NSRoundingMode::NSRoundDown: up = negative; break;
        case NSRoundingMode::NSRoundUp: up = !negative; break;
        case NSRoundingMode::NSRoundBankers:
            if (first > 5 || (first == 5 && restNonzero)) up = true;
            else if (first == 5) up = ((kept.back() - '0') % 2) == 1;
            break;
    }
    kept = stripLeading(kept);
    return up ? addDigits(kept, "1") : kept;
}

}  // namespace

// Turns any digit string and exponent into a stored value within the limits. The error pointer may
// be null, and a later, graver error replaces LossOfPrecision.
NSDecimalNumber NSDecimalNumber::make(bool negative, std::string digits, int64_t exponent,
                                      const NSDecimalNumberHandler& behavior, NSCalculationError* error) {
    NSCalculationError err = NSCalculationError::NoError;
    digits = stripLeading(std::move(digits));
    // Scale first, then the 38-digit limit.
    if (behavior.scale != NSDecimalNoScale && exponent < -behavior.scale) {
        // For 1.2345 at scale 2, digits 12345 and exponent -4 drop 2 digits and become 123 with
        // exponent -2. A negative scale rounds left of the point: 1234 at scale -2 becomes 12 with
        // exponent 2.
        size_t drop = static_cast<size_t>(-behavior.scale - exponent);
        bool inexact = false;
        digits = roundOff(digits, drop, negative, behavior.roundingMode, inexact);
        exponent += static_cast<int64_t>(drop);
        if (inexact) err = NSCalculationError::LossOfPrecision;
    }
    if (digits.size() > kMaxDigits) {
        size_t drop = digits.size() - kMaxDigits;
        bool inexact = false;
        digits = roundOff(digits, drop, negative, behavior.roundingMode, inexact);
        exponent += static_cast<int64_t>(drop);
        // 39 nines lose one digit, round up to 1 and 38 zeros, and are again too long. The last
        // digit is then a zero, so removing it loses nothing.
        if (digits.size() > kMaxDigits) {  // a carry made it 39 digits: 10...0
            digits.pop_back();
            ++exponent;
        }
        if (inexact) err = NSCalculationError::LossOfPrecision;
    }
    NSDecimalNumber r;
    // Zero leaves here without sign or exponent, so -0.001 rounded to 0 is plain zero. The error
    // still tells that digits were lost.
    if (digits == "0") {
        if (error) *error = err;
        return r;
    }
    // Trailing zeros move into the exponent so that values compare simply.
    while (digits.size() > 1 && digits.back() == '0' && exponent < kMaxExponent) {
        digits.pop_back();
        ++exponent;
    }
    // Digits too small for the exponent range are cut off, not rounded: 123 with exponent -130
    // becomes 1 with exponent -128. What remains may end in zeros, which stringValue() leaves out
    // of the fraction.
    while (exponent < kMinExponent && !digits.empty()) {
        digits.pop_back();
        ++exponent;
        err = NSCalculationError::Underflow;
    }
    // No digit was left within range, so the result is zero with Underflow.
    if (digits.empty() || exponent < kMinExponent) {
        if (error) *error = NSCalculationError::Underflow;
        return r;
    }
    // Checked after trailing zeros have moved into the exponent, as that step raises it only as
    // far as the limit.
    if (exponent > kMaxExponent) {
        if (error) *error = NSCalculationError::Overflow;
        return notANumber();
    }
    r.negative_ = negative;
    r.digits_ = std::move(digits);
    r.exponent_ = static_cast<int32_t>(exponent);
    if (error) *error = err;
    return r;
}

NSDecimalNumber NSDecimalNumber::one() { return decimalNumberWithMantissa(1, 0, false); }

NSDecimalNumber NSDecimalNumber::notANumber() {
    NSDecimalNumber r;
    r.nan_ = true;
    return r;
}

// Reads leading spaces, a sign, digits with an optional point, and an optional exponent; text
// after that is ignored. "1.25" becomes digits 125 with exponent -2.
NSDecimalNumber NSDecimalNumber::decimalNumberWithString(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string digits;
    int64_t exponent = 0;
    bool any = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        digits += s[i++];
        any = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            digits += s[i++];
            --exponent;
            any = true;
        }
    }
    // A sign or a point alone is not a number, but ".5" and "5." are accepted.
    if (!any) return notANumber();
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        bool eneg = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) eneg = s[j++] == '-';
        int64_t e = 0;
        bool edigits = false;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            // Further digits are read but no longer counted once e reaches 100000, so a long
            // exponent cannot overflow and is still far outside the range that make() allows.
            if (e < 100000) e = e * 10 + (s[j] - '0');
            ++j;
            edigits = true;
        }
        // An "e" without digits after it is ignored, so "5e" is 5.
        if (edigits) exponent += eneg ? -e : e;
    }
    // Keep the digit string bounded: leading zeros carry no value.
    digits = stripLeading(digits);
    NSCalculationError err;
    auto r = make(negative && digits != "0", digits, exponent, {}, &err);
    return r;
}

NSDecimalNumber NSDecimalNumber::decimalNumberWithMantissa(uint64_t mantissa, int exponent, bool isNegative) {
    return make(isNegative && mantissa != 0, std::to_string(mantissa), exponent, {}, nullptr);
}

NSDecimalNumber NSDecimalNumber::numberWithLongLong(long long v) {
    // Negating as unsigned also works for the smallest long long, whose magnitude 2^63 does not
    // fit the signed type.
    uint64_t mag = v < 0 ? 0ULL - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return decimalNumberWithMantissa(mag, 0, v < 0);
}

NSDecimalNumber NSDecimalNumber::numberWithDouble(double v) {
    if (!std::isfinite(v)) return notANumber();
    char buf[64];
    // to_chars writes the shortest text that reads back as the same double, so 0.1 becomes exactly
    // 1 with exponent -1 and not its long binary expansion. It may use an exponent, which the
    // parser accepts.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return decimalNumberWithString(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

NSDecimalNumber NSDecimalNumber::decimalNumberByAdding(const NSDecimalNumber& o, const NSDecimalNumberHandler& b,
                                                       NSCalculationError* error) const {
    if (nan_ || o.nan_) {
        if (error) *error = NSCalculationError::NoError;
        return notANumber();
    }
    // Brings both to the smaller exponent by appending zeros: 1.5 + 0.25 becomes 150 + 25 with
    // exponent -2, or 1.75. The exponent range limits the padding to 255 zeros, and the sum stays
    // exact until make() rounds it.
    int64_t e = std::min(exponent_, o.exponent_);
    std::string x = digits_ + std::string(static_cast<size_t>(exponent_ - e), '0');
    std::string y = o.digits_ + std::string(static_cast<size_t>(o.exponent_ - e), '0');
    if (negative_ == o.negative_) return make(negative_, addDigits(x, y), e, b, error);
    int c = compareMagnitude(x, y);
    if (c == 0) return make(false, "0", 0, b, error);
    return c > 0 ? make(negative_, subDigits(x, y), e, b, error) : make(o.negative_, subDigits(y, x), e, b, error);
}

NSDecimalNumber NSDecimalNumber::decimalNumberBySubtracting(const NSDecimalNumber& o, const NSDecimalNumberHandler& b,
                                                            NSCalculationError* error) const {
    NSDecimalNumber neg = o;
    // Zero keeps its sign unset, so no negative zero arises.
    if (!neg.isZero()) neg.negative_ = !neg.negative_;
    return decimalNumberByAdding(neg, b, error);
}

NSDecimalNumber NSDecimalNumber::decimalNumberByMultiplyingBy(const NSDecimalNumber& o, const NSDecimalNumberHandler& b,
                                                              NSCalculationError* error) const {
    if (nan_ || o.nan_) return notANumber();
    // The full product, up to 76 digits, goes to make(), so rounding happens once. 1.5 * 0.2 is 30
    // with exponent -2, stored as 3 with exponent -1.
    std::string p = mulDigits(digits_, o.digits_);
    return make(negative_ != o.negative_ && p != "0", p, int64_t(exponent_) + o.exponent_, b, error);
}

NSDecimalNumber NSDecimalNumber::decimalNumberByDividingBy(const NSDecimalNumber& o, const NSDecimalNumberHandler& b,
                                                           NSCalculationError* error) const {
    if (nan_ || o.nan_) return notANumber();
    // Tested before the zero dividend, so 0 / 0 is also not-a-number with DivideByZero.
    if (o.isZero()) {
        if (error) *error = NSCalculationError::DivideByZero;
        return notANumber();
    }
    if (isZero()) return make(false, "0", 0, b, error);
    // Enough quotient digits for 38 significant ones plus rounding.
    int64_t shift = static_cast<int64_t>(kMaxDigits + 2 + o.digits_.size()) - static_cast<int64_t>(digits_.size());
    if (shift < 0) shift = 0;
    std::string dividend = digits_ + std::string(static_cast<size_t>(shift), '0');
    std::string quotient;
    std::string rem = "0";
    for (char d : dividend) {
        rem = stripLeading(rem + d);
        int q = 0;
        // The remainder is below the divisor before a digit is appended, so this subtracts at most
        // nine times and q stays one digit.
        while (compareMagnitude(rem, o.digits_) >= 0) {
            rem = subDigits(rem, o.digits_);
            ++q;
        }
        quotient += static_cast<char>('0' + q);
    }
    // For 1 / 3 the shift is 40, so the quotient is 40 threes with exponent -40. The leftover
    // remainder adds a 1 and makes it -41, and make() cuts this back to 38 digits.
    int64_t e = int64_t(exponent_) - o.exponent_ - shift;
    if (rem != "0") {  // a sticky digit so that rounding sees "more than half"
        quotient += '1';
        --e;
    }
    return make(negative_ != o.negative_, quotient, e, b, error);
}

NSDecimalNumber NSDecimalNumber::decimalNumberByMultiplyingByPowerOf10(int power, const NSDecimalNumberHandler& b,
                                                                       NSCalculationError* error) const {
    if (nan_) return notANumber();
    // Only the exponent moves, so the digits stay exact; the sum is taken in 64 bits to keep a
    // large power from overflowing.
    return make(negative_, digits_, int64_t(exponent_) + power, b, error);
}

NSDecimalNumber NSDecimalNumber::decimalNumberByRoundingAccordingToBehavior(const NSDecimalNumberHandler& b) const {
    if (nan_) return notANumber();
    return make(negative_, digits_, exponent_, b, nullptr);
}

// Writes plain notation without an exponent, however large or small the value.
std::string NSDecimalNumber::stringValue() const {
    if (nan_) return "NaN";
    if (isZero()) return "0";
    std::string out = negative_ ? "-" : "";
    if (exponent_ >= 0) return out + digits_ + std::string(static_cast<size_t>(exponent_), '0');
    // Number of digits after the point. 12345 with exponent -2 splits into 123 and 45; 5 with
    // exponent -3 has too few digits and is padded to "0.005".
    size_t frac = static_cast<size_t>(-exponent_);
    std::string intPart, fracPart;
    if (digits_.size() > frac) {
        intPart = digits_.substr(0, digits_.size() - frac);
        fracPart = digits_.substr(digits_.size() - frac);
    } else {
        intPart = "0";
        fracPart = std::string(frac - digits_.size(), '0') + digits_;
    }
    while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
    out += intPart;
    if (!fracPart.empty()) out += "." + fracPart;
    return out;
}

double NSDecimalNumber::doubleValue() const {
    if (nan_) return std::nan("");
    // The text has no decimal point, so the locale's point character cannot affect strtod, which
    // does the rounding to binary.
    std::string text = (negative_ ? "-" : "") + digits_ + "e" + std::to_string(exponent_);
    return std::strtod(text.c_str(), nullptr);
}

int64_t NSDecimalNumber::longLongValue() const {
    if (nan_) return 0;
    NSDecimalNumberHandler toward0;
    toward0.scale = 0;
    // Cuts the fraction toward zero, as a C cast does: NSRoundDown alone would turn -2.7 into -3.
    // Results beyond the range are clamped by strtoll.
    toward0.roundingMode = negative_ ? NSRoundingMode::NSRoundUp : NSRoundingMode::NSRoundDown;
    NSDecimalNumber whole = decimalNumberByRoundingAccordingToBehavior(toward0);
    std::string text = whole.stringValue();
    return std::strtoll(text.c_str(), nullptr, 10);
}

NSComparisonResult NSDecimalNumber::compare(const NSDecimalNumber& o) const {
    using R = NSComparisonResult;
    if (nan_ || o.nan_) {
        // Not-a-number sorts below every number and equals itself, so sorting has a fixed place
        // for it.
        if (nan_ && o.nan_) return R::OrderedSame;
        return nan_ ? R::OrderedAscending : R::OrderedDescending;
    }
    NSDecimalNumber diff = decimalNumberBySubtracting(o);
    if (diff.nan_) return R::OrderedSame;
    if (diff.isZero()) return R::OrderedSame;
    return diff.negative_ ? R::OrderedAscending : R::OrderedDescending;
}

Value NSDecimalNumber::toValue() const {
    return Value::decimal({nan_, negative_ && !isZero(), digits_, exponent_}, stringValue());
}

// Gives nullopt for kinds that hold no number, which differs from a value holding not-a-number.
std::optional<NSDecimalNumber> NSDecimalNumber::fromValue(const Value& value) {
    if (const Value::DecimalParts* p = value.decimalParts()) {
        if (p->isNaN) return notANumber();
        // Through make(), so that a box made elsewhere still keeps the limits.
        return make(p->negative, p->digits, p->exponent, {}, nullptr);
    }
    switch (value.kind()) {
        case Value::Kind::Bool:
        case Value::Kind::Int: return numberWithLongLong(value.integerValue());
        // Has its own path because a signed conversion would turn values above 2^63 - 1 negative.
        case Value::Kind::UInt: return decimalNumberWithMantissa(value.unsignedValue(), 0, false);
        case Value::Kind::Float:
        case Value::Kind::Double: return numberWithDouble(value.doubleValue());
        default: return std::nullopt;
    }
}
