// ZQPayMoney: the pay screens' money arithmetic, on decimal numbers. Amounts
// are texts (yuan, "6", "6.5", "5.28"); factors are the server's discounts
// (0.88 = 12 % off). Every result is exact: no binary floating point is
// involved, so 6,553.75 yuan is 65537.5 coins, not 65537.49.
//
// Rounding: products and differences of amounts are rounded up at the
// hundredths (towards positive infinity), as the channel's money helper
// does; coins (one yuan is ten coins) and whole yuan are rounded up to an
// integer. Texts are plain ("5.28", "6", never "6.00") unless a fixed number
// of places is asked for.
//
// Any thread; pure functions.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/NSDecimalNumber.h"
#include "platform/runtime/Value.h"

namespace ZQPayMoney {

// An amount as the screens accept it: a text (or number) that passes the
// core's strict isNumber ("1.2.3" is refused); nullopt otherwise.
std::optional<NSDecimalNumber> amount(const Value& text);
// A discount factor of the pay-way reply: a number or numeric text above 0
// and at most 1; anything else (absent, not numeric, 0, negative, above 1)
// counts as 1 (full price) and is logged with its key.
NSDecimalNumber factor(const Value& value, const char* key);

// money × factor, rounded up at the hundredths; never below 0.
std::string times(const NSDecimalNumber& money, const NSDecimalNumber& factor);
// money − off, rounded up at the hundredths; "0" when below 0.
std::string minus(const NSDecimalNumber& money, const NSDecimalNumber& off);
// The amount in platform coins (× 10), rounded up to a whole coin: "53" for 5.28.
std::string coinsRoundedUp(const std::string& money);
// The amount rounded up to a whole yuan: "6" for 5.28.
std::string yuanRoundedUp(const std::string& money);
// The value with exactly `places` decimals, rounded half up ("%.2f" of a
// decimal): fixed(60, 2) is "60.00", fixed(9, 1) "9.0", fixed(12.5, 0) "13".
std::string fixed(const NSDecimalNumber& value, int places);
// A text amount as a decimal (0 for one that is not a number).
NSDecimalNumber decimal(const std::string& money);

}  // namespace ZQPayMoney
