#include "platform/foundation/NSNumberFormatter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Whole-number text of a double, rounded half to even on its exact binary
// value (the C library rounds "%.0f" that way), so 2.5 -> "2" and 0.5 -> "0".
std::string wholeText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-∞" : "∞";
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when `text` is exactly [+-]digits[.digits][(e|E)[+-]digits] with at
// least one digit in the mantissa; `integral` tells whether it had neither
// fraction nor exponent.
bool isNumberText(std::string_view text, bool& integral) {
    size_t i = 0, n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && isDigit(text[i])) ++i, ++digits;
    integral = true;
    if (i < n && text[i] == '.') {
        integral = false;
        ++i;
        while (i < n && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        integral = false;
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < n && isDigit(text[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == n;
}

}  // namespace

std::optional<std::string> NSNumberFormatter::stringFromNumber(const Value& number) const {
    switch (number.kind()) {
        case Value::Kind::Bool: return number.boolValue() ? "1" : "0";
        case Value::Kind::Int: return std::to_string(number.integerValue());
        case Value::Kind::UInt: return std::to_string(number.unsignedValue());
        case Value::Kind::Float:
        case Value::Kind::Double:
        case Value::Kind::Decimal: return wholeText(number.doubleValue());
        default: return std::nullopt;
    }
}

Value NSNumberFormatter::numberFromString(std::string_view text) const {
    bool integral = false;
    if (!isNumberText(text, integral)) return Value();
    std::string copy(text);
    if (integral) {
        errno = 0;
        char* end = nullptr;
        long long i = std::strtoll(copy.c_str(), &end, 10);
        if (errno == 0) return Value::integer(i);
    }
    double d = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(d)) return Value();  // beyond the double range
    if (std::nearbyint(d) == d && std::fabs(d) < 9.2e18) return Value::integer(static_cast<int64_t>(d));
    return Value::real(d);
}
