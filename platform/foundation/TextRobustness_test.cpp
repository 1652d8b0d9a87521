// Random texts built from troublesome pieces (bad bytes, lone surrogate
// encodings, "%", quotes, emoji, combining marks) through every text helper:
// nothing may crash, and the outputs keep their invariants.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDecimalNumber.h"
#include "platform/foundation/NSRegularExpression.h"
#include "platform/foundation/NSScanner.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/runtime/NSURL.h"

namespace {

// Joins up to 12 random pieces into one text; a count of 0 gives the empty text, which the helpers
// must take too. Neighbouring pieces can also combine into something new: "%4" followed by "0"
// forms the complete escape "%40".
std::string randomText(std::mt19937& rng) {
    // Some pieces are invalid UTF-8: a lone \xFF, a lead byte without its follower (\xC3), an
    // encoded surrogate (\xED\xA0\x80) and a value above U+10FFFF (\xF4\x90\x80\x80). "%E4%B8" is
    // the escaped form of a three-byte character missing its last byte. Others are valid but
    // awkward to cut, such as a combining accent, a joiner and half of a flag.
    static const char* const pieces[] = {"a",
                                         "Z",
                                         "0",
                                         "9",
                                         " ",
                                         "%",
                                         "%4",
                                         "%41",
                                         "%E4%B8",
                                         "%zz",
                                         "\xFF",
                                         "\xC3",
                                         "\xED\xA0\x80",
                                         "\xF4\x90\x80\x80",
                                         "\xE4\xB8\xAD",
                                         "\xF0\x9F\x98\x80",
                                         "\xCC\x81",
                                         "\xE2\x80\x8D",
                                         "\xF0\x9F\x87\xA8",
                                         "\xEF\xB8\x8F",
                                         "=",
                                         "&",
                                         "?",
                                         "#",
                                         "/",
                                         ":",
                                         "@",
                                         "[",
                                         "]",
                                         "\\",
                                         "\"",
                                         "{",
                                         "}",
                                         "$1",
                                         "(",
                                         ")",
                                         "*",
                                         "+",
                                         "-",
                                         ".",
                                         "e",
                                         "E",
                                         "\r\n",
                                         "\t",
                                         "yyyy",
                                         "MM",
                                         "'",
                                         "%@",
                                         "%d",
                                         "%s",
                                         "%*d",
                                         "%.999f",
                                         "%1$@",
                                         "%99$d",
                                         "%l",
                                         "%",
                                         "0x",
                                         "1e999",
                                         "-",
                                         "http://",
                                         "//",
                                         "..",
                                         "=="};
    std::uniform_int_distribution<size_t> count(0, 12);
    // Both bounds of the distribution are inclusive, hence the size less one.
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::string out;
    for (size_t n = count(rng); n > 0; --n) out += pieces[pick(rng)];
    return out;
}

// Calls whose result is dropped are there only to show that they return; the expectations cover
// what must hold for any input.
TEST(TextRobustness, RandomTextsThroughEveryHelper) {
    // TEXT_ROBUSTNESS_ROUNDS=n and TEXT_ROBUSTNESS_SEED=s run a longer search.
    const char* rounds = std::getenv("TEXT_ROBUSTNESS_ROUNDS");
    const char* seed = std::getenv("TEXT_ROBUSTNESS_SEED");
    // The default seed is fixed, so an ordinary run repeats the same texts. One generator feeds
    // all rounds, so reaching a failing round again takes the same seed and at least as many
    // rounds.
    std::mt19937 rng(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20261212u);
    const int total = rounds ? std::atoi(rounds) : 3000;
    auto query = NSCharacterSet::URLQueryAllowedCharacterSet();
    for (int round = 0; round < total; ++round) {
        // t is mostly the subject and u the second operand (search text, relative URL, divisor);
        // for patterns and formats t is the pattern and u the input.
        std::string t = randomText(rng);
        std::string u = randomText(rng);
        size_t len = NSString::length(t);
        // Lengths count UTF-16 units, so the emoji \xF0\x9F\x98\x80 counts as 2 although it is
        // four bytes.
        EXPECT_EQ(NSString::utf16(t).size(), len);
        // Runs up to len + 1 on purpose, so some positions lie past the end: a length of 5 tries
        // 0, 3 and 6. The range of 5 units overshoots more often still.
        for (size_t i = 0; i <= len + 1; i += 3) {
            NSRange r{i, 5};
            // A range may start or stop between the two halves of a surrogate pair; the piece must
            // be valid UTF-8 even then.
            EXPECT_TRUE(NSString::isValidUTF8(NSString::substringWithRange(t, r)));
            NSRange c = NSString::rangeOfComposedCharacterSequencesForRange(t, r);
            // Widening a range to whole characters must not carry it past the end of the text.
            EXPECT_LE(c.max(), len);
            NSString::rangeOfComposedCharacterSequenceAtIndex(t, i);
            NSString::characterAtIndex(t, i);
        }
        NSString::rangeOfString(t, u, NSCaseInsensitiveSearch | NSBackwardsSearch);
        NSString::compare(t, u, NSNumericSearch | NSCaseInsensitiveSearch);
        NSString::uppercaseString(t);
        NSString::stringByReplacingOccurrencesOfString(t, u, "x", NSCaseInsensitiveSearch);

        std::string escaped = NSString::stringByAddingPercentEncodingWithAllowedCharacters(t, query);
        // Compared with the sanitized text because t may hold bytes that are not UTF-8, which
        // cannot be expected back unchanged.
        EXPECT_EQ(NSString::stringByRemovingPercentEncoding(escaped), NSString::sanitized(t));
        // Here t is taken as if it were already escaped, with broken escapes such as "%zz" or a
        // "%" at the end.
        NSString::stringByRemovingPercentEncoding(t);
        CFURLCreateStringByAddingPercentEscapes(t, u, "!*'();", NSGB18030StringEncoding);

        auto b = Base64::decode(t, {.unknown = Base64::Unknown::Ignore});
        if (b) {
            // Compares bytes and not text: t may contain ignored characters, so encoding the bytes
            // need not give t again.
            EXPECT_EQ(Base64::decode(Base64::encode(*b)), b);
        }
        Base64::decode(t, {.alphabet = Base64::Alphabet::WebSafe, .requirePadding = false});

        // t serves as the format, so its conversions may disagree with the arguments in kind or
        // number: "%s" may meet an integer, and "%99$d" names an argument far beyond those given.
        // The next call passes none at all.
        NSStringWithFormat(t, u, 1, 2.5, nullptr);
        NSStringWithFormat(t);

        Value url = Value::url(t);
        // Not each random text makes a URL, and the path helpers are tried only on those that do.
        if (url.isURL()) {
            NSURL::path(url);
            NSURL::URLByDeletingLastPathComponent(url);
            NSURL::URLWithStringRelativeToURL(u, url);
        }

        // A new formatter each round keeps one round's format from affecting the next.
        NSDateFormatter f;
        f.setTimeZone(NSTimeZone::UTC());
        // Any text may be a date format, including one with an unclosed quote. The same format
        // then writes a fixed date and reads the unrelated text u.
        f.setDateFormat(t);
        f.stringFromDate(1709622489.5);
        f.dateFromString(u);
        NSTimeZone::timeZoneWithName(t);

        auto d = NSDecimalNumber::decimalNumberWithString(t);
        // The divisor may come from text that is no number or from "0", and the quotient must
        // still turn into a string.
        d.decimalNumberByDividingBy(NSDecimalNumber::decimalNumberWithString(u)).stringValue();

        // Many texts, such as a lone "(", are not valid patterns, so matching depends on getting
        // an expression. t doubles as the replacement template, where "$1" may refer to a group
        // the pattern does not have.
        if (auto re = NSRegularExpression::regularExpressionWithPattern(t)) {
            re->matchesInString(u);
            re->stringByReplacingMatchesInString(u, t);
        }
        NSScanner scanner(t);
        int32_t i = 0;
        double x = 0;
        // The calls share one scanner, so each starts from whatever state the one before left,
        // whether it found a number or not.
        scanner.scanInt(&i);
        scanner.scanDouble(&x);
        // Passing nullptr also covers a caller that does not want the skipped text.
        scanner.scanUpToString(u, nullptr);
        scanner.isAtEnd();
    }
}

}  // namespace
