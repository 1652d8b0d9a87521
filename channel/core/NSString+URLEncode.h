// NSString(URLEncode): the channel SDK's own string helpers: MD5 text, its
// percent escaping (GB 18030 bytes), trimming and validators, the SDK
// resource bundle's paths, order numbers and time stamps, decimal money
// arithmetic, text measuring and the device UUID kept in the keychain.
//
// Other components have helpers of the same names with other bodies; the
// channel's callers rely on these. Main thread in this system, but every
// helper is safe from any thread (the order-number suffixes are locked).
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Value.h"

class NSBundle;
class NSAttributedString;
class UIFont;

namespace NSString_URLEncode {

// The text a value stands for where a text is meant: a text as it is, a
// number its decimal text (as "%@" prints it), anything else absent. The
// channel API may send a number where a text is expected; wherever the SDK
// reads or passes on such a value it reads it through this.
Value textValue(const Value& value);
// The same as a string: "" where textValue is absent.
std::string textString(const Value& value);

// --- instance helpers (the receiver is the first argument) ----------------
std::string md5String(const std::string& text);
std::string stringFromBytesLength(const unsigned char* bytes, long length);
// Percent-escapes with GB 18030 bytes every character not allowed in a URL
// and every one of its 30-character escape set; "" when the text cannot be
// encoded.
std::string URLEncodedString(const std::string& text);
bool isEmptyOrWhitespace(const Value& text);  // no textValue, empty, or blanks and tabs only
std::string trimmedWhitespaceString(const std::string& text);
std::string trimmedWhitespaceAndNewlineString(const std::string& text);
bool isTelephone(const std::string& text);
bool isEmail(const std::string& text);
bool isWeakPswd(const std::string& text);
bool isSignWithUserNameAppkeySinceTime(const std::string& sign, const Value& userName, const Value& appKey,
                                       const Value& sinceTime);
// The whole text matches "[a-zA-z]+://[^\s]*"; false for an absent value.
bool isURL(const Value& text);
// isURL, and an http or https URL with a host: the test an update URL must
// pass before it blocks the login.
bool isUpdateURL(const Value& text);
// "ZQSDK.bundle/<name>" when the SDK bundle exists, else the name.
std::string getImagePath(const std::string& name);

// --- class helpers ----------------------------------------------------------
std::string getWebViewURLArgument();
std::string getBundlePath();
std::shared_ptr<NSBundle> getSdkBundle();
// "%.f%ld": milliseconds since 1970 and a DRBG suffix below 10000, never
// handed out twice within one millisecond.
std::string getOrderNumber();
// Its textValue present, not empty, only "0123456789." characters, at least
// one digit and at most one ".".
bool isNumber(const Value& text);
std::string getNowTimeTimestamp();
// Rounded up to a whole point; the size 13 when 0 or less; "无" stands for an
// absent or empty text (a number is measured as its decimal text).
CGFloat getHeightWithTextWidthFont(const Value& text, CGFloat width, CGFloat fontSize);
std::shared_ptr<NSAttributedString> getPriceAttributeFirstFont(const std::string& text,
                                                               const std::shared_ptr<UIFont>& font);
// "-" or "*" in decimal arithmetic, rounded up to 2 places, plain text
// ("10.5"); amounts are texts or numbers (their decimal text); any other
// operation, or an amount that is not a number, gives "(null)". Never raises.
std::string calculateMoneyMoney1Way(const Value& money, const Value& money1, const std::string& way);
// The device UUID of the keychain item "com.quorinsdk.app.game", made and
// saved on first need.
std::string createUUID();

}  // namespace NSString_URLEncode
