/*
 * Tests text whose runs stand for other text: reading it back as plain text, marks that hold no
 * usable string, taking marks off, and copying and archiving the backing object. The first and
 * third tests share textWithSticker, whose four UTF-16 units are "a" at 0, the sticker at 1 and 2,
 * and "b" at 3. Ranges count those units, while the expected strings are UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSString.h"
#include "uikit/widgets/NSAttributedString+PPAddition.h"
#include "uikit/widgets/PPTextBackedString.h"

namespace {

using NSAttributedString_PPAddition::pp_plainTextForRange;
using NSAttributedString_PPAddition::pp_rangeOfAll;
using NSMutableAttributedString_PPAddition::pp_setTextBackedStringRange;

// "a" + a sticker "😀" backed by "[smile]" + "b" (the sticker is two UTF-16 units).
std::shared_ptr<NSMutableAttributedString> textWithSticker() {
    // The literal is split because a hex escape takes every hex digit that follows: joined up,
    // "\x80b" would be read as one escape and the "b" would be lost.
    auto text = make<NSMutableAttributedString>(
        "a\xF0\x9F\x98\x80"
        "b");
    // Location 1, length 2 covers both halves of the sticker's surrogate pair.
    pp_setTextBackedStringRange(*text, Value(PPTextBackedString::stringWithString(Value("[smile]"))),
                                NSMakeRange(1, 2));
    return text;
}

TEST(AttributedText, PlainTextGivesTheBackingTextOfMarkedRuns) {
    auto text = textWithSticker();
    EXPECT_EQ(pp_rangeOfAll(*text).location, 0u);
    EXPECT_EQ(pp_rangeOfAll(*text).length, 4u) << "UTF-16 units";

    struct Case {
        NSRange range;
        const char* plain;  // nullptr: none
    } cases[] = {
        {{0, 4}, "a[smile]b"},
        {{0, 1}, "a"},
        {{1, 2}, "[smile]"},
        {{1, 1}, "[smile]"},  // part of a backed run still gives its whole text
        {{3, 1}, "b"},
        {{2, 0}, ""},
        {{0, 99}, "a[smile]b"},  // cut to the text
        {{NSNotFound, 0}, nullptr},
        {{0, NSNotFound}, nullptr},
    };
    for (const auto& c : cases) {
        Value plain = pp_plainTextForRange(*text, c.range);
        SCOPED_TRACE(std::to_string(c.range.location) + "," + std::to_string(c.range.length));
        // Nil and the empty string are different answers: NSNotFound gives nil, while the empty
        // range {2, 0} gives "".
        if (!c.plain) {
            EXPECT_TRUE(plain.isNil());
        } else {
            ASSERT_TRUE(plain.stringOrNull());
            EXPECT_EQ(plain.str().str(), c.plain);
        }
    }
}

// Only "y" carries the mark. The first value has the right class but no string, the other two have
// the wrong class, and in each case the run must give its own "y".
TEST(AttributedText, RunsWithoutABackingStringGiveTheirOwnCharacters) {
    struct Case {
        const char* name;
        Value value;
    } cases[] = {
        {"backed without a string", Value(PPTextBackedString::stringWithString(Value()))},
        {"a plain string value", Value("[other]")},
        {"another object", Value(make<NSObject>())},
    };
    for (const auto& c : cases) {
        auto text = make<NSMutableAttributedString>("xyz");
        text->addAttributeValueRange(PPTextBackedStringAttributeName, c.value, NSMakeRange(1, 1));
        EXPECT_EQ(pp_plainTextForRange(*text, pp_rangeOfAll(*text)).str().str(), "xyz") << c.name;
    }
}

TEST(AttributedText, SettingNilOrNullRemovesTheMark) {
    for (const Value& none : {Value(), Value::null()}) {
        auto text = textWithSticker();
        // The range also takes in "a" and "b", which carry no mark, so removal has to cope with
        // unmarked units.
        pp_setTextBackedStringRange(*text, none, NSMakeRange(0, 4));
        EXPECT_TRUE(text->attributeAtIndexEffectiveRange(PPTextBackedStringAttributeName, 1).isNil());
        EXPECT_EQ(pp_plainTextForRange(*text, pp_rangeOfAll(*text)).str().str(),
                  "a\xF0\x9F\x98\x80"
                  "b");
    }
    auto text = textWithSticker();
    // Unit 0 is just the "a", so the sticker's mark at 1 and 2 lies outside the range and has to
    // survive.
    pp_setTextBackedStringRange(*text, Value(), NSMakeRange(0, 1));
    EXPECT_EQ(pp_plainTextForRange(*text, pp_rangeOfAll(*text)).str().str(), "a[smile]b")
        << "only the given range loses its mark";
}

TEST(AttributedText, BackedStringCopiesAndArchives) {
    auto backed = PPTextBackedString::stringWithString(Value("[wave]"));
    auto copy = backed->copy();
    ASSERT_TRUE(copy);
    // Compares pointers: the copy has to be a second object that holds the same string.
    EXPECT_NE(copy, backed);
    EXPECT_EQ(copy->string().str().str(), "[wave]");

    Value data = NSKeyedArchiver::archivedDataWithRootObject(Value(backed));
    ASSERT_FALSE(data.isNil());
    // The class is looked up by its registered name, so this string must follow a rename of the
    // class.
    Value back = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError("PPTextBackedString", data);
    auto restored = back.as<PPTextBackedString>();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->string().str().str(), "[wave]");
}

}  // namespace
