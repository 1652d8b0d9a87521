/*
 * Does the money arithmetic by parsing a text to a decimal, calculating, rounding and turning the
 * result back into text. The text results feed each other: times gives the real amount, and
 * coinsRoundedUp or yuanRoundedUp then rounds that text further for the ways that charge whole
 * units.
 */
#include "channel/screens/ZQPayMoney.h"

#include "channel/core/NSString+URLEncode.h"
#include "platform/foundation/Format.h"

namespace ZQPayMoney {

namespace {

// Tries the value as a number first and only then parses it as text. A text that parses to NaN
// becomes nullopt, so callers need no NaN check of their own.
std::optional<NSDecimalNumber> number(const Value& value) {
    if (auto exact = NSDecimalNumber::fromValue(value)) return exact;
    if (!value.isString()) return std::nullopt;
    auto parsed = NSDecimalNumber::decimalNumberWithString(value.str().str());
    if (parsed.isNaN()) return std::nullopt;
    return parsed;
}

NSDecimalNumber roundedUp(const NSDecimalNumber& value, int places) {
    return value.decimalNumberByRoundingAccordingToBehavior({NSRoundingMode::NSRoundUp, static_cast<int16_t>(places)});
}

}  // namespace

std::optional<NSDecimalNumber> amount(const Value& text) {
    if (!NSString_URLEncode::isNumber(text)) return std::nullopt;
    return number(NSString_URLEncode::textValue(text));
}

NSDecimalNumber factor(const Value& value, const char* key) {
    auto parsed = number(value);
    // The range is above 0 and up to 1 inclusive, so "0.88" passes, while "0" and "1.5" fall
    // through to the log line and count as 1.
    if (parsed && !parsed->isNegative() && !parsed->isZero() &&
        parsed->compare(NSDecimalNumber::one()) != NSComparisonResult::OrderedDescending)
        return *parsed;
    NSLog("ZQPayVC: \"%@\" is not a discount (%@); the full price applies", Value(key), value);
    return NSDecimalNumber::one();
}

std::string times(const NSDecimalNumber& money, const NSDecimalNumber& factor) {
    // Rounding happens inside the multiplication: 6.5 × 0.95 = 6.175 becomes 6.18, and 0.01 × 0.9
    // = 0.009 stays at 0.01 instead of dropping to nothing.
    auto product = money.decimalNumberByMultiplyingBy(factor, {NSRoundingMode::NSRoundUp, 2});
    return product.isNegative() ? "0" : product.stringValue();
}

std::string minus(const NSDecimalNumber& money, const NSDecimalNumber& off) {
    auto difference = money.decimalNumberBySubtracting(off, {NSRoundingMode::NSRoundUp, 2});
    return difference.isNegative() || difference.isNaN() ? "0" : difference.stringValue();
}

NSDecimalNumber decimal(const std::string& money) {
    auto parsed = NSDecimalNumber::decimalNumberWithString(money);
    return parsed.isNaN() ? NSDecimalNumber::zero() : parsed;
}

std::string coinsRoundedUp(const std::string& money) {
    // Multiplying by ten comes before rounding: 5.28 gives 52.8 and then 53. Rounding first would
    // give 6 yuan and 60 coins.
    return roundedUp(decimal(money).decimalNumberByMultiplyingByPowerOf10(1), 0).stringValue();
}

std::string yuanRoundedUp(const std::string& money) { return roundedUp(decimal(money), 0).stringValue(); }

std::string fixed(const NSDecimalNumber& value, int places) {
    auto rounded =
        value.decimalNumberByRoundingAccordingToBehavior({NSRoundingMode::NSRoundPlain, static_cast<int16_t>(places)});
    std::string text = rounded.stringValue();
    // Without decimals there is no point to add or pad.
    if (places <= 0) return text;
    auto point = text.find('.');
    // stringValue drops trailing zeros, so they are put back here. For "6" at 2 places a point is
    // appended, have is 0 and two zeros follow; "8.8" has one decimal and gets one zero.
    if (point == std::string::npos) {
        text += '.';
        point = text.size() - 1;
    }
    const size_t have = text.size() - point - 1;
    if (have < static_cast<size_t>(places)) text.append(static_cast<size_t>(places) - have, '0');
    return text;
}

}  // namespace ZQPayMoney
