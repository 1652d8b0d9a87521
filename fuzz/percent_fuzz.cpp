// Percent escapes and encodings: decoding any text gives text or nullopt,
// never a crash; escaping then unescaping valid UTF-8 gives it back.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/PercentEscape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)NSString::stringByRemovingPercentEncoding(text);
    (void)NSString::stringByReplacingPercentEscapesUsingEncoding(text, NSGB18030StringEncoding);
    (void)NSString::stringWithBytesEncoding(data, size, NSGB18030StringEncoding);
    (void)NSString::stringWithBytesEncoding(data, size, NSUTF16StringEncoding);
    auto utf8 = NSString::stringWithBytesEncoding(data, size, NSUTF8StringEncoding);
    // Input that gives no UTF-8 text ends here, after the decoders above have already run on its
    // raw bytes; the round trips below need a decoded string to compare with.
    if (!utf8) return 0;

    // Built on the first input that gets this far and reused by later runs in the process.
    static const NSCharacterSet query = NSCharacterSet::URLQueryAllowedCharacterSet();
    // The query set leaves out the percent sign, so a literal "%41" becomes "%2541" and unescapes
    // to "%41" again, not to "A".
    const std::string escaped = NSString::stringByAddingPercentEncodingWithAllowedCharacters(*utf8, query);
    auto back = NSString::stringByRemovingPercentEncoding(escaped);
    if (!back || *back != *utf8) std::abort();
    // No result is accepted here, but any text returned must unescape to the original.
    if (auto whole = NSString::stringByAddingPercentEscapesUsingEncoding(*utf8, NSUTF8StringEncoding)) {
        auto again = NSString::stringByRemovingPercentEncoding(*whole);
        if (!again || *again != *utf8) std::abort();
    }
    (void)NSString::stringByAddingPercentEscapesUsingEncoding(*utf8, NSGB18030StringEncoding);
    (void)CFURLCreateStringByAddingPercentEscapes(*utf8, "", "!*'();:@&=+$,/?%#[]");
    (void)NSString::dataUsingEncoding(*utf8, NSGB18030StringEncoding);
    return 0;
}
