// Decimal texts: any text gives a number or NaN, never a crash; a number's
// text reads back as the same number, and arithmetic on it stays defined.
#include <cstdlib>
#include <string_view>

#include "platform/foundation/NSDecimalNumber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto d = NSDecimalNumber::decimalNumberWithString(text);
    const std::string written = d.stringValue();
    const auto again = NSDecimalNumber::decimalNumberWithString(written);
    if (d.isNaN() != again.isNaN() || (!d.isNaN() && !(again == d))) std::abort();
    (void)d.doubleValue(), (void)d.longLongValue();

    NSCalculationError error = NSCalculationError::NoError;
    const NSDecimalNumberHandler money{NSRoundingMode::NSRoundBankers, 2};
    (void)d.decimalNumberByAdding(again, {}, &error);
    (void)d.decimalNumberBySubtracting(NSDecimalNumber::one(), money, &error);
    (void)d.decimalNumberByMultiplyingBy(again, {}, &error);
    (void)d.decimalNumberByDividingBy(again, money, &error);
    (void)d.decimalNumberByMultiplyingByPowerOf10(static_cast<int>(size % 300) - 150, {}, &error);
    (void)d.decimalNumberByRoundingAccordingToBehavior({NSRoundingMode::NSRoundUp, static_cast<int16_t>(size % 40)});
    (void)NSDecimalNumber::numberWithDouble(d.doubleValue()).stringValue();
    return 0;
}
