/*
 * Supplies the channel's text work: digests and signatures, escaping, input checks, order numbers,
 * price arithmetic and a persistent identifier. Loosely typed input goes through textValue, which
 * admits text and numbers and turns the rest into null, so the measuring, number and price code
 * agree on what counts as text. The pattern checks share wholeMatch, and signatures are md5String
 * over a query-like text whose field order is part of the result. Order numbers depend on state
 * kept between calls under a mutex, while the identifier lives in ZQKeyChain.
 */
#include "channel/core/NSString+URLEncode.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

#include "channel/core/ShareVale.h"
#include "channel/core/ZQKeyChain.h"
#include "channel/core/ZQRouteTable.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDecimalNumber.h"
#include "platform/foundation/NSRegularExpression.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIFont.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/security/CommonDigest.h"
#include "platform/security/SecRandom.h"
#include "uikit/widgets/ZQSDKBundle.h"

namespace NSString_URLEncode {

namespace {

constexpr const char* kEscapeSet = ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";
// Changing this name makes createUUID miss the stored identifier and create a new one.
constexpr const char* kUUIDItem = "com.quorinsdk.app.game";

// The entire text must match, so patterns without ^ and $ do not accept a match inside longer
// text. A pattern that fails to compile counts as no match.
bool wholeMatch(const char* pattern, const std::string& text, unsigned options = 0) {
    auto re = NSRegularExpression::regularExpressionWithPattern(pattern, options, nullptr);
    return re && re->matchesEntireString(text);
}

// Text made up only of characters in the set gives "". For "  a b " and blanks, b is 2 and e is 4,
// so substr(2, 3) keeps "a b" with its inner blank.
std::string trimmed(const std::string& text, std::string_view set) {
    size_t b = text.find_first_not_of(set);
    if (b == std::string::npos) return "";
    size_t e = text.find_last_not_of(set);
    return text.substr(b, e - b + 1);
}

}  // namespace

std::string md5String(const std::string& text) {
    auto digest = Crypto::md5(Crypto::bytesOf(text));
    return stringFromBytesLength(digest.data(), static_cast<long>(digest.size()));
}

// The zero padding keeps two digits per byte, so 10 becomes "0a" and a 16-byte digest always gives
// 32 lowercase characters.
std::string stringFromBytesLength(const unsigned char* bytes, long length) {
    std::string out;
    for (long i = 0; i < length; ++i) out += NSStringWithFormat("%02x", bytes[i]);
    return out;
}

// Non-ASCII text is escaped from its GB18030 bytes, not UTF-8: "中" becomes "%D6%D0". The set
// contains "%", so text that is already escaped gets escaped again, "%20" turning into "%2520". A
// failed conversion gives "".
std::string URLEncodedString(const std::string& text) {
    return CFURLCreateStringByAddingPercentEscapes(text, "", kEscapeSet, NSGB18030StringEncoding).value_or("");
}

Value textValue(const Value& value) {
    if (value.isString()) return value;
    if (value.isNumber()) return Value(value.description());
    return Value();
}

// Absent values and empty text both come out as "", so use textValue where the difference matters.
std::string textString(const Value& value) {
    const Value text = textValue(value);
    return text ? text.str().str() : std::string();
}

// Only blanks and tabs count as whitespace here; a lone line break makes the text non-empty.
bool isEmptyOrWhitespace(const Value& value) {
    Value text = textValue(value);
    return !text || text.str().find_first_not_of(" \t") == std::string::npos;
}

std::string trimmedWhitespaceString(const std::string& text) { return trimmed(text, " \t"); }

std::string trimmedWhitespaceAndNewlineString(const std::string& text) { return trimmed(text, " \t\r\n\v\f"); }

// One matching pattern is enough, so narrowing a rule means checking all of them. The first takes
// 11-digit mobile numbers starting 13, 15 (except 154), 180, 182 or 185 to 189; the second takes
// landlines with area code and no dash.
bool isTelephone(const std::string& text) {
    static const char* const patterns[] = {
        R"(^1(3[0-9]|5[0-35-9]|8[025-9])\d{8}$)",
        R"(^0(10|2[0-5789]|\d{3})\d{7,8}$)",
        R"(^1((33|53|8[09])[0-9]|349)\d{7}$)",
        R"(^1(3[0-2]|5[256]|8[56])\d{8}$)",
        R"(^1(34[0-8]|(3[5-9]|5[017-9]|8[278])\d)\d{7}$)",
    };
    for (const char* p : patterns)
        if (wholeMatch(p, text)) return true;
    return false;
}

bool isEmail(const std::string& text) {
    static const char* pattern =
        R"((?:[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))";
    // Lowercased first because the pattern lists only a-z. A domain name needs a dot, so "a@b"
    // fails.
    return wholeMatch(pattern, NSString::lowercaseString(text));
}

// True means the text meets the password rule: 6 to 20 characters with at least one digit and one
// letter. "abc123" gives true, "abcdef" false.
bool isWeakPswd(const std::string& text) { return wholeMatch(R"(^(?=.*\d.*)(?=.*[a-zA-Z].*).{6,20}$)", text); }

// The comparison is exact, so a digest in uppercase hex does not match.
bool isSignWithUserNameAppkeySinceTime(const std::string& sign, const Value& userName, const Value& appKey,
                                       const Value& sinceTime) {
    return sign == md5String(NSStringWithFormat("username=%@&appkey=%@&logintime=%@", userName, appKey, sinceTime));
}

bool isURL(const Value& text) { return text.isString() && wholeMatch(R"([a-zA-z]+://[^\s]*)", text.str()); }

bool isUpdateURL(const Value& text) {
    if (!isURL(text)) return false;
    Value url = Value::url(text.str());
    std::string scheme = NSString::lowercaseString(NSURL::scheme(url).value_or(""));
    return (scheme == "http" || scheme == "https") && !NSURL::host(url).value_or("").empty();
}

std::string getImagePath(const std::string& name) { return ZQSDKBundle::resourceName(name); }

std::string getWebViewURLArgument() {
    auto vale = ShareVale::sharedInstance();
    // Rounded once and used for both the signature and the logintime argument; reading the clock
    // twice could make them disagree.
    double now = std::round(PlatformClock::now());
    Value user = vale->userName();
    std::string sign =
        md5String(NSStringWithFormat("username=%@&appkey=%@&logintime=%.0f", user, ZQRouteTable::webSignKey(), now));
    Value game = vale->gameID();
    return NSStringWithFormat("?gid=%@&gameid=%@&sid=%@&username=%@&logintime=%.0f&sign=%@&device=ios", game, game,
                              vale->sid(), user, now, sign);
}

std::string getBundlePath() { return ZQSDKBundle::bundlePath(); }

std::shared_ptr<NSBundle> getSdkBundle() { return ZQSDKBundle::bundle(); }

// Milliseconds followed by a random suffix below 10000. The set holds the suffixes already used in
// the current millisecond, so calls within it draw different ones; it is emptied when the
// millisecond changes.
std::string getOrderNumber() {
    static NeverDestroyed<std::mutex> mutex;
    static double lastMillis = -1;
    static NeverDestroyed<std::set<uint32_t>> used;
    std::lock_guard<std::mutex> lock(*mutex);
    double millis = std::round(PlatformClock::now() * 1000.0);
    if (millis != lastMillis) {
        lastMillis = millis;
        used->clear();
    }
    uint32_t suffix = 0;
    // The bound ends the loop even when all 10000 suffixes of this millisecond are taken; the last
    // one drawn is then used.
    for (int tries = 0; tries < 100000; ++tries) {
        uint32_t r = 0;
        auto bytes = Crypto::randomBytes(sizeof r);
        std::memcpy(&r, bytes.data(), sizeof r);
        // Added in 64 bits so that a large r does not wrap: 4294967295 gives 4294968295 and suffix
        // 8295.
        suffix = static_cast<uint32_t>((static_cast<uint64_t>(r) + 1000) % 10000);
        if (used->insert(suffix).second) break;
    }
    return NSStringWithFormat("%.f%ld", millis, static_cast<long>(suffix));
}

// Signs, exponents and blanks are refused. ".5" and "5." pass, while "." has no digit and "1.2.3"
// has two dots.
bool isNumber(const Value& value) {
    Value text = textValue(value);
    if (!text || text.str().empty()) return false;
    int dots = 0, digits = 0;
    for (char c : text.str()) {
        if (c == '.') ++dots;
        else if (c >= '0' && c <= '9') ++digits;
        else return false;
    }
    return digits > 0 && dots <= 1;
}

std::string getNowTimeTimestamp() { return NSStringWithFormat("%0.f", std::round(PlatformClock::now())); }

// Empty or absent text is measured as "无", so the result is a line's height rather than zero.
// Rounding up keeps a fractional height from clipping the last line.
CGFloat getHeightWithTextWidthFont(const Value& value, CGFloat width, CGFloat fontSize) {
    Value text = textValue(value);
    std::string measured = text.isString() && !text.str().empty() ? text.str().str() : "无";
    auto font = UIFont::systemFontOfSize(fontSize > 0 ? fontSize : 13.0);
    Value attributes = Value::dictionary({{NSFontAttributeName, Value(font)}});
    CGRect r = NSStringBoundingRectWithSize(measured, CGSize{width, std::numeric_limits<CGFloat>::max()},
                                            NSStringDrawingUsesLineFragmentOrigin, attributes);
    return std::ceil(r.size.height);
}

std::shared_ptr<NSAttributedString> getPriceAttributeFirstFont(const std::string& text,
                                                               const std::shared_ptr<UIFont>& font) {
    auto out = make<NSMutableAttributedString>(text);
    if (!text.empty() && font) {
        NSRange first = NSString::rangeOfComposedCharacterSequenceAtIndex(text, 0);
        // Only the leading unit gets the font, such as the currency sign in "¥6.00"; the rest
        // keeps the default look.
        out->addAttributeValueRange(NSFontAttributeName, Value(font),
                                    NSRange{0, static_cast<size_t>(first.length ? 1 : 0)});
    }
    return out;
}

// Decimal arithmetic, rounded up to two places: "6.66" * "0.85" is 5.661 and gives "5.67". Input
// that is not a number, or another operator, gives the text "(null)", which callers must expect.
std::string calculateMoneyMoney1Way(const Value& money, const Value& money1, const std::string& way) {
    Value first = textValue(money), second = textValue(money1);
    auto a = NSDecimalNumber::decimalNumberWithString(first ? std::string_view(first.str()) : "");
    auto b = NSDecimalNumber::decimalNumberWithString(second ? std::string_view(second.str()) : "");
    if (a.isNaN() || b.isNaN()) return "(null)";
    NSDecimalNumberHandler up{NSRoundingMode::NSRoundUp, 2};
    if (way == "-") return a.decimalNumberBySubtracting(b, up).stringValue();
    if (way == "*") return a.decimalNumberByMultiplyingBy(b, up).stringValue();
    return "(null)";
}

// A stored non-empty identifier always wins; a new one is created and saved only when none is
// found, which keeps the result the same from call to call.
std::string createUUID() {
    Value stored = ZQKeyChain::load(kUUIDItem);
    if (stored.isString() && !stored.str().empty()) return stored.str();
    std::string uuid = NSUUID::UUID().UUIDString();
    ZQKeyChain::saveData(kUUIDItem, Value(uuid));
    return uuid;
}

}  // namespace NSString_URLEncode
