/*
 * Pins down how Value, one type holding numbers, text, dates, data, errors and containers, reads,
 * compares, changes, copies and prints. The tests are independent: they build values through
 * constructors, factories and the short helpers A and D, then check results against literals,
 * often from a table walked by one loop. Nil, the null object and values of the wrong kind run
 * through the groups as edge cases, with quiet fallbacks expected rather than failures. The last
 * test replaces the shared container description form, so it must put the earlier one back before
 * it ends.
 */
#include "platform/runtime/Value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

namespace {

// The rows fit a prefix parse: skip leading whitespace, take one optional sign, then digits up to
// the first other character. "- 5" gives 0 because a space follows the sign, "0x10" stops at the
// x, and numbers too large for 64 bits stick at the nearest limit.
TEST(ValueReadings, IntegerFromText) {
    struct Case {
        const char* text;
        int64_t integer;
    } cases[] = {
        {"12a", 12},
        {" -3", -3},
        {"abc", 0},
        {"", 0},
        {"+7", 7},
        {"\t\n 42", 42},
        {"- 5", 0},
        {"0x10", 0},
        {"3.9", 3},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
    };
    // The loop body is one source line for the whole table, so the streamed text is what tells a
    // failing row apart.
    for (const auto& c : cases) EXPECT_EQ(Value(c.text).integerValue(), c.integer) << c.text;
    // The narrower reading clamps to the 32-bit limits instead of keeping the low bits, which
    // would turn 99999999999 into 1215752191.
    EXPECT_EQ(Value("99999999999").intValue(), INT32_MAX);
    EXPECT_EQ(Value("-99999999999").intValue(), INT32_MIN);
}

// The longest prefix that forms a number counts. "1.2.3" ends at the second point, and "1e" falls
// back to 1 because no digits follow the exponent letter.
TEST(ValueReadings, RealFromText) {
    struct Case {
        const char* text;
        double real;
    } cases[] = {
        {"1.2.3", 1.2}, {" -0.5x", -0.5}, {".5", 0.5}, {"abc", 0}, {"1e3", 1000}, {"1e", 1}, {"+2.", 2}, {"-", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Value(c.text).doubleValue(), c.real) << c.text;
    EXPECT_FLOAT_EQ(Value("1.2.3").floatValue(), 1.2f);
    // Reals overflow to infinity, unlike integer text, which stops at the limit.
    EXPECT_TRUE(std::isinf(Value("1e999").doubleValue()));
}

// The rows fit this rule: pass over whitespace, a sign and leading zeros, then let the next
// character decide. A digit from 1 to 9 or a y or t in either case means true. "  +0001" reaches
// the 1, while "000" runs out of characters and is false.
TEST(ValueReadings, BoolFromText) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {
        {"  +0001", true}, {"YES", true}, {"t", true}, {"0", false},   {"N", false}, {"no", false},
        {"", false},       {"-9", true},  {"y", true}, {"000", false}, {" T", true}, {"false", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(c.text).boolValue(), c.value) << c.text;
}

TEST(ValueReadings, NumbersConvertAndClamp) {
    // Fractions are cut toward zero, so -2.9 becomes -2 and not -3.
    EXPECT_EQ(Value(2.9).integerValue(), 2);
    EXPECT_EQ(Value(-2.9).intValue(), -2);
    // A plain C++ cast of an out-of-range or NaN double to an integer is undefined, so these two
    // results need an explicit check: clamp for the first, zero for the second.
    EXPECT_EQ(Value(1e300).integerValue(), INT64_MAX);
    EXPECT_EQ(Value(std::nan("")).integerValue(), 0);
    EXPECT_EQ(Value(true).integerValue(), 1);
    // The full unsigned range must survive storage, as this number does not fit a signed 64-bit
    // integer.
    EXPECT_EQ(Value::unsignedInteger(UINT64_MAX).unsignedValue(), UINT64_MAX);
    // Truth is tested on the real number itself; going through integerValue() would give 0 and so
    // false.
    EXPECT_TRUE(Value(0.5).boolValue());
    EXPECT_FALSE(Value(0).boolValue());
    // The null object and containers have no numeric reading and yield zero.
    EXPECT_EQ(Value::null().integerValue(), 0);
    EXPECT_EQ(A({1}).doubleValue(), 0);
}

TEST(ValueEquality, NumbersAcrossKinds) {
    EXPECT_TRUE(Value(1).isEqual(Value(1.0)));
    EXPECT_TRUE(Value(1).isEqual(Value(true)));
    EXPECT_TRUE(Value::unsignedInteger(5).isEqual(Value(5)));
    // As raw 64-bit patterns these two are identical, so the comparison has to take signedness
    // into account.
    EXPECT_FALSE(Value(-1).isEqual(Value::unsignedInteger(UINT64_MAX)));
    EXPECT_FALSE(Value(1).isEqual(Value(1.5)));
    // Equality does not parse text, although integerValue() would read 1 from it.
    EXPECT_FALSE(Value(1).isEqual(Value("1")));
    // 0.5 is exact in both widths, so widening the float changes nothing.
    EXPECT_TRUE(Value(0.5f).isEqual(Value(0.5)));
    // Values that are equal must hash alike, or a hashed lookup would miss a key stored as another
    // number kind.
    EXPECT_EQ(Value(3).hash(), Value(3.0).hash());
    EXPECT_EQ(Value(true).hash(), Value(1).hash());
    EXPECT_TRUE(Value::null().isEqual(Value::null()));
    // Value() is nil, the absence of a value, whereas null() is an object that can be stored in a
    // container.
    EXPECT_FALSE(Value::null().isEqual(Value()));
}

TEST(ValueEquality, ContainersByContent) {
    // Mutability plays no part in equality; only the elements and, for arrays, their order do.
    EXPECT_TRUE(A({1, "a"}).isEqual(Value::mutableArray({1, "a"})));
    EXPECT_FALSE(A({1, "a"}).isEqual(A({"a", 1})));
    // Dictionaries compare regardless of order.
    EXPECT_TRUE(D({{"a", 1}, {"b", 2}}).isEqual(D({{"b", 2}, {"a", 1.0}})));
    EXPECT_FALSE(D({{"a", 1}}).isEqual(D({{"a", 2}})));
    EXPECT_TRUE(Value::set({1, 2}).isEqual(Value::set({2, 1})));
    EXPECT_TRUE(Value::data(Bytes{1, 2}).isEqual(Value::data(Bytes{1, 2}, true)));
    EXPECT_TRUE(Value::error("d", 3).isEqual(Value::error("d", 3)));
    EXPECT_FALSE(Value::error("d", 3).isEqual(Value::error("d", 4)));
}

// Keys keep insertion order. The sequence goes z, a, then z, a, m, then z, a, m, 1, and after the
// removal z, m, 1.
TEST(ValueDictionary, OrderReplacementAndNumberKeys) {
    Value d = Value::mutableDictionary({{"z", 1}, {"a", 2}});
    EXPECT_TRUE(d.set("m", 3));
    EXPECT_TRUE(d.set("z", 4));  // replaced in place
    ASSERT_EQ(d.count(), 3u);
    EXPECT_EQ(d.allKeys()[0].str(), "z");
    EXPECT_EQ(d["z"].integerValue(), 4);
    EXPECT_EQ(d.allKeys()[2].str(), "m");
    EXPECT_TRUE(d.set(Value(1), "one"));
    EXPECT_EQ(d[Value(1.0)].str(), "one");  // number keys by isEqual
    // Storing nil counts as a successful change. Here m slides from position 2 to 1, so stored
    // positions behind the removed entry must be brought up to date.
    EXPECT_TRUE(d.set("a", Value()));       // nil removes
    EXPECT_TRUE(d["a"].isNil());
    EXPECT_EQ(d.allKeys()[1].str(), "m");
    EXPECT_EQ(d["m"].integerValue(), 3);  // index still right after removal
    // A mutable key is copied, so changing it later does not move the entry.
    Value key = Value::mutableString("k");
    d.set(key, 9);
    // The caller's string now reads "k2", while the dictionary's own key stays "k".
    key.appendString("2");
    EXPECT_EQ(d["k"].integerValue(), 9);
}

TEST(ValueDictionary, LookupsStayRightAcrossSizes) {
    // Around the size where lookups switch from a plain scan to an index.
    for (int size : {3, 16, 17, 40, 300}) {
        // The loop variable counts only the text keys; the two number keys below bring the total
        // to size + 2.
        Value d = Value::mutableDictionary();
        for (int i = 0; i < size; ++i) ASSERT_TRUE(d.set("key" + std::to_string(i), i));
        ASSERT_TRUE(d.set(Value(7), "seven"));  // number keys compare by value
        ASSERT_TRUE(d.set(Value(2.5), "two and a half"));
        // Stored as the integer 7, the entry must be found through a real and an unsigned key too,
        // whichever way the lookup is done.
        EXPECT_EQ(d[Value(7.0)].str(), "seven") << size;
        EXPECT_EQ(d[Value::unsignedInteger(7)].str(), "seven") << size;
        EXPECT_EQ(d[Value::realFloat(2.5f)].str(), "two and a half") << size;
        for (int i = 0; i < size; ++i) ASSERT_EQ(d[Value("key" + std::to_string(i))].integerValue(), i) << size;
        EXPECT_TRUE(d["key-1"].isNil()) << size;

        // Removal shifts positions; replacement keeps them.
        ASSERT_TRUE(d.removeKey("key0"));
        // With key0 gone, key1 is the first entry, and replacing its value must leave it there.
        ASSERT_TRUE(d.set("key1", -1));
        ASSERT_TRUE(d.set("added", 99));
        EXPECT_TRUE(d["key0"].isNil()) << size;
        EXPECT_EQ(d["key1"].integerValue(), -1) << size;
        EXPECT_EQ(d.entries()[0].first.str(), "key1") << size;
        EXPECT_EQ(d["added"].integerValue(), 99) << size;
        EXPECT_EQ(d.entries().back().first.str(), "added") << size;
        EXPECT_EQ(d[Value(7)].str(), "seven") << size;
        // One entry was removed and one added, so the total is unchanged: for size 3 that is 3 + 2
        // - 1 + 1 = 5.
        EXPECT_EQ(d.count(), static_cast<size_t>(size) + 2) << size;

        // A copy compares equal and is searched on its own.
        Value frozen = d.copy();
        EXPECT_TRUE(frozen.isEqual(d)) << size;
        ASSERT_TRUE(d.set("key2", "changed"));
        // The copy keeps the 2 stored by the filling loop. With a size of 2 or less key2 would be
        // absent, and a nil reads as 0.
        EXPECT_EQ(frozen["key2"].integerValue(), size > 2 ? 2 : 0) << size;
        EXPECT_FALSE(frozen.isEqual(d)) << size;
    }
}

// Checks that lookups through the const-looking subscript can run on several threads at once while
// nobody changes the dictionary.
TEST(ValueDictionary, ConcurrentReadersOfALargeDictionary) {
    std::vector<std::pair<Value, Value>> entries;
    for (int i = 0; i < 500; ++i) entries.emplace_back(Value("k" + std::to_string(i)), Value(i));
    for (int round = 0; round < 20; ++round) {
        // Fresh each round, so that the readers meet before any index exists.
        Value d = Value::dictionaryFromEntries(entries);
        // The threads only count mismatches; the expectation runs on the main thread after the
        // joins.
        std::atomic<int> wrong{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop goes on changing it. The dictionary and the
            // counter are captured by reference, so the threads must be joined before the round
            // ends.
            readers.emplace_back([&d, &wrong, t] {
                // Steps of 3 from starts 0, 1 and 2 cover the 500 keys between them. The fourth
                // reader starts at 3 and repeats keys of the first, so some keys are looked up by
                // two threads.
                for (int i = t; i < 500; i += 3)
                    if (d[Value("k" + std::to_string(i))].integerValue() != i) ++wrong;
            });
        }
        for (auto& r : readers) r.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

// A typed reading converts where the stored kind allows it, as with 12 to "12" or "34" to 34. A
// missing key or a container in place of a scalar gives the caller's default instead.
TEST(ValueDictionary, TypedReadingsWithDefaults) {
    Value d = D({{"s", "x"}, {"n", 12}, {"t", "34"}, {"arr", A({1})}, {"dict", D({{"a", 1}})}});
    EXPECT_EQ(d.stringForKey("s"), "x");
    EXPECT_EQ(d.stringForKey("n"), "12");
    EXPECT_EQ(d.stringForKey("arr", "dflt"), "dflt");
    EXPECT_EQ(d.integerForKey("t"), 34);
    EXPECT_EQ(d.integerForKey("missing", -1), -1);
    EXPECT_EQ(d.integerForKey("dict", 7), 7);
    // Container readings do not convert: a dictionary asked for as an array is nil.
    EXPECT_TRUE(d.arrayForKey("dict").isNil());
    EXPECT_EQ(d.dictionaryForKey("dict").count(), 1u);
    // Subscripting a value that is not a container gives nil, so chained lookups need no check at
    // each step.
    EXPECT_TRUE(Value("text")["key"].isNil());
    EXPECT_TRUE(Value(5)[size_t{0}].isNil());
}

// Refusal is reported through the return value, or a null pointer for bytes, and the contents stay
// as they were. Callers that ignore the result will not notice a lost change.
TEST(ValueMutability, ImmutableRefusesChanges) {
    Value a = A({1, 2});
    Value d = D({{"k", 1}});
    Value s = Value::set({1});
    Value data = Value::data(Bytes{1});
    Value text = Value("abc");
    EXPECT_FALSE(a.add(3));
    EXPECT_FALSE(a.insert(0, 3));
    EXPECT_FALSE(a.removeAt(0));
    EXPECT_FALSE(a.replaceAt(0, 3));
    EXPECT_FALSE(a.removeAll());
    EXPECT_FALSE(d.set("k", 2));
    EXPECT_FALSE(d.removeKey("k"));
    EXPECT_FALSE(s.add(2));
    EXPECT_EQ(data.mutableBytes(), nullptr);
    EXPECT_FALSE(text.appendString("d"));
    EXPECT_FALSE(Value::indexSet().addIndex(1));
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(d["k"].integerValue(), 1);
    EXPECT_EQ(text.str(), "abc");
}

// The array goes from 1 to 1, 2, then 0, 1, 2, then 0, 1, 20, and after the removal 0, 20. Nil
// cannot be an element, and an insert beyond the end is refused rather than padded.
TEST(ValueMutability, ArrayEditsAndNilRefused) {
    Value a = Value::mutableArray({1});
    EXPECT_FALSE(a.add(Value()));
    EXPECT_TRUE(a.add(2));
    EXPECT_TRUE(a.insert(0, 0));
    EXPECT_FALSE(a.insert(9, 5));
    EXPECT_TRUE(a.replaceAt(2, 20));
    EXPECT_EQ(a.description(), "(\n    0,\n    1,\n    20\n)");
    EXPECT_TRUE(a.removeObject(1));
    EXPECT_EQ(a.indexOfObject(20), std::optional<size_t>(1));
    // Searching uses isEqual, so the real 0.0 finds the integer 0.
    EXPECT_TRUE(a.containsObject(Value(0.0)));
    EXPECT_TRUE(a[size_t{5}].isNil());
    EXPECT_EQ(a[0].integerValue(), 0);  // a literal 0 is an index, not a key
    EXPECT_EQ(a[1L].integerValue(), 20);
    EXPECT_TRUE(a[-1].isNil());
    EXPECT_EQ(A({Value(), 1}).count(), 1u);  // nil elements are dropped
}

// copy() gives an immutable value and mutableCopy() a mutable one. Both are shallow in the sense
// that only the outer container is new; deepMutableCopy() rebuilds the nested containers as well.
TEST(ValueCopies, ShallowAndDeep) {
    Value inner = Value::mutableArray({1});
    Value outer = Value::mutableDictionary({{"list", inner}});
    Value frozen = outer.copy();
    EXPECT_FALSE(frozen.isMutable());
    EXPECT_TRUE(frozen["list"].isIdenticalTo(inner));  // shallow: elements shared
    outer.set("extra", 1);
    EXPECT_EQ(frozen.count(), 1u);
    Value immutable = A({1});
    // An immutable value cannot change, so its copy may be the very same object.
    EXPECT_TRUE(immutable.copy().isIdenticalTo(immutable));
    Value m = immutable.mutableCopy();
    EXPECT_TRUE(m.isMutable());
    EXPECT_FALSE(m.isIdenticalTo(immutable));
    Value deep = D({{"a", A({D({{"b", 1}})})}}).deepMutableCopy();
    EXPECT_TRUE(deep.isMutable());
    EXPECT_TRUE(deep["a"].isMutable());
    // The dictionary lies inside an array inside a dictionary, so the conversion must pass through
    // both kinds of container.
    EXPECT_TRUE(deep["a"][size_t{0}].isMutable());
    EXPECT_TRUE(Value::mutableString("x").copy().isString());
    EXPECT_FALSE(Value::mutableString("x").copy().isMutable());
}

// The text and list views stand in for std::string and std::vector where
// callers use them; string Values that change keep their views current.
TEST(ValueViews, TextBehavesAsAString) {
    Value v("hello world");
    const auto& text = v.str();
    std::string copy = v.str();
    EXPECT_EQ(copy, "hello world");
    EXPECT_TRUE(text == "hello world");
    EXPECT_TRUE("hello world" == text);
    EXPECT_TRUE(text == std::string("hello world"));
    EXPECT_TRUE(text != Value("other").str());
    EXPECT_LT(Value("abc").str(), Value("abd").str());
    EXPECT_EQ(text + "!", "hello world!");
    EXPECT_EQ("<" + text + '>', "<hello world>");
    EXPECT_EQ(std::string("[") + text, "[hello world");
    EXPECT_EQ(text + text, "hello worldhello world");
    std::string sub = text.substr(6);
    EXPECT_EQ(sub, "world");
    EXPECT_EQ(text.find("world"), 6u);
    EXPECT_EQ(text.find("absent"), std::string::npos);
    EXPECT_STREQ(text.c_str(), "hello world");
    // The standard guarantees equal hashes for a string and a view of the same characters, so the
    // two can be mixed as lookup keys.
    EXPECT_EQ(std::hash<std::string_view>()(text), std::hash<std::string>()(copy));
    // The two branches have different types, so this compiles only if the text view converts
    // implicitly to std::string.
    std::string fallback = false ? v.str() : std::string("fallback");
    EXPECT_EQ(fallback, "fallback");
    auto takesString = [](const std::string& s) { return s.size(); };
    EXPECT_EQ(takesString(v.str()), 11u);

    // Not a string: the empty text, NUL-terminated.
    EXPECT_TRUE(Value(5).str().empty());
    EXPECT_STREQ(Value().str().c_str(), "");
    // str() cannot tell an empty string from a value that is no string; stringOrNull() can.
    EXPECT_EQ(Value(5).stringOrNull(), nullptr);
    ASSERT_NE(v.stringOrNull(), nullptr);
    EXPECT_EQ(*v.stringOrNull(), "hello world");

    // A mutable string's view follows its changes, also past the short form.
    Value m = Value::mutableString("ab");
    // The pointer is taken before the text grows from 2 to 42 characters. It has to stay valid and
    // show the new length even if the characters move to other storage.
    const ValueText* seen = m.stringOrNull();
    EXPECT_TRUE(m.appendString(std::string(40, 'c')));
    EXPECT_EQ(seen->size(), 42u);
    EXPECT_EQ(m.str().substr(0, 3), "abc");
    EXPECT_TRUE(m.setString("x"));
    EXPECT_STREQ(m.str().c_str(), "x");
    EXPECT_TRUE(m.removeAll());
    EXPECT_TRUE(m.str().empty());
    EXPECT_STREQ(m.str().c_str(), "");
}

TEST(ValueViews, ListsAndEntriesBehaveAsVectors) {
    Value a = A({1, "two", 3.5});
    auto items = a.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items.empty());
    EXPECT_EQ(items.front().integerValue(), 1);
    EXPECT_EQ(items.back().doubleValue(), 3.5);
    EXPECT_EQ(items[1].str(), "two");
    size_t n = 0;
    for (const Value& item : a.items()) n += item.isNil() ? 0 : 1;
    EXPECT_EQ(n, 3u);
    std::vector<Value> copied = a.items();
    EXPECT_EQ(copied.size(), 3u);
    EXPECT_TRUE(Value::array(a.items()).isEqual(a));
    EXPECT_TRUE(Value(5).items().empty());
    // items() does not list a dictionary's values; entries() is the way to read them.
    EXPECT_TRUE(D({{"k", 1}}).items().empty());
    EXPECT_TRUE(Value::set({1, 2}).items().size() == 2u);

    Value d = D({{"b", 1}, {"a", 2}});
    std::vector<std::string> keys;
    // entries() follows insertion order, b before a, whereas description() sorts the keys.
    for (auto& [k, v] : d.entries()) keys.push_back(k.str() + "=" + v.description());
    EXPECT_EQ(keys, (std::vector<std::string>{"b=1", "a=2"}));
    std::vector<std::pair<Value, Value>> entries = d.entries();
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(d.entries().front().first.str(), "b");
    EXPECT_TRUE(A({1}).entries().empty());

    // Views of a mutable container see it as it is at the time of the call.
    Value m = Value::mutableArray({1});
    EXPECT_TRUE(m.add(2));
    EXPECT_EQ(m.items().size(), 2u);
    Value md = Value::mutableDictionary({{"x", 1}});
    EXPECT_TRUE(md.set("y", 2));
    EXPECT_EQ(md.entries().back().first.str(), "y");
}

// Reals print with the fewest digits that read back to the same number: 0.1 stays short, while
// 0.30000000000000004 needs 17 digits. Floats use their own precision, since 0.1f widened to a
// double would show extra digits. 1e16 is still written out and 1e17 takes an exponent. Dates drop
// the fraction of a second, and data is grouped in fours of bytes.
TEST(ValueDescription, Scalars) {
    struct Case {
        Value value;
        const char* text;
    } cases[] = {
        {Value(), "(null)"},
        {Value::null(), "<null>"},
        {Value(true), "1"},
        {Value(false), "0"},
        {Value(-42), "-42"},
        {Value::unsignedInteger(UINT64_MAX), "18446744073709551615"},
        {Value(0.1), "0.1"},
        {Value(1.0 / 3), "0.3333333333333333"},
        {Value(12.0), "12"},
        {Value(0.1f), "0.1"},
        {Value(1e20), "1e+20"},
        {Value(2.5e-7), "2.5e-07"},
        {Value(60.0), "60"},
        {Value(1e16), "10000000000000000"},
        {Value(1e17), "1e+17"},
        {Value(-0.0001), "-0.0001"},
        {Value(123.456), "123.456"},
        {Value(-1.5f), "-1.5"},
        {Value(16777216.0f), "16777216"},
        {Value(0.30000000000000004), "0.30000000000000004"},
        {Value("plain text"), "plain text"},
        {Value::date(0), "1970-01-01 00:00:00 +0000"},
        {Value::date(1700000000.7), "2023-11-14 22:13:20 +0000"},
        {Value::data(Bytes{0x0a, 0x0b, 0x0c, 0x0d, 0x0e}), "<0a0b0c0d 0e>"},
        {Value::data(Bytes{}), "<>"},
        {Value::error("Dom", -1), "Error Domain=Dom Code=-1 \"(null)\""},
        {Value::error("Dom", 2, D({{"NSLocalizedDescription", "bad"}})),
         "Error Domain=Dom Code=2 \"bad\" UserInfo={NSLocalizedDescription=bad}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.description(), c.text);
}

// The expected strings are exact down to the spaces. A nested container's text carries its own
// indent, which is why extra spaces stand between "k =" and the brace.
TEST(ValueDescription, ContainersNestAndQuote) {
    EXPECT_EQ(A({}).description(), "(\n)");
    EXPECT_EQ(D({}).description(), "{\n}");
    EXPECT_EQ(A({1, 2}).description(), "(\n    1,\n    2\n)");
    // Keys are printed sorted, not in insertion order.
    EXPECT_EQ(D({{"b", 1}, {"a", "x y"}}).description(), "{\n    a = \"x y\";\n    b = 1;\n}");
    EXPECT_EQ(D({{"k", D({{"a", 1}})}}).description(), "{\n    k =     {\n        a = 1;\n    };\n}");
    EXPECT_EQ(D({{"k", A({1})}}).description(), "{\n    k =     (\n        1\n    );\n}");
    EXPECT_EQ(A({D({{"a", 1}}), A({})}).description(), "(\n        {\n        a = 1;\n    },\n        (\n    )\n)");
    EXPECT_EQ(Value::set({"a"}).description(), "{(\n    a\n)}");
    // ASCII letters and digits stay bare; the other characters listed here, and the empty text,
    // force quotes. Non-ASCII characters are written as UTF-16 units, so U+1F600 becomes two:
    // 0xF600 remains after subtracting 0x10000, giving d83d from the upper ten bits and de00 from
    // the lower ten.
    struct Case {
        const char* text;
        const char* inside;
    } quoting[] = {
        {"abc1XYZ", "abc1XYZ"},
        {"Content-Type", "\"Content-Type\""},
        {"access_token", "\"access_token\""},
        {"com.example", "\"com.example\""},
        {"http://x/y", "\"http://x/y\""},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\nb", "\"a\\nb\""},
        {"\xe4\xb8\xad", "\"\\U4e2d\""},
        {"\xf0\x9f\x98\x80", "\"\\Ud83d\\Ude00\""},
        {"a,b", "\"a,b\""},
    };
    for (const auto& q : quoting) EXPECT_EQ(Value::quotedDescription(q.text), q.inside) << q.text;
    // Data keeps its angle brackets unquoted, while the null object and the date are quoted like
    // text.
    EXPECT_EQ(A({Value::null(), Value::data(Bytes{1}), Value::date(0)}).description(),
              "(\n    \"<null>\",\n    <01>,\n    \"1970-01-01 00:00:00 +0000\"\n)");
    // Numbers and the null object are quoted by the same rule as texts.
    EXPECT_EQ(D({{"price", 1.5}, {"code", -1}, {"count", 3}, {"ok", true}, {"none", Value::null()}}).description(),
              "{\n    code = \"-1\";\n    count = 3;\n    none = \"<null>\";\n    ok = 1;\n    price = \"1.5\";\n}");
}

// Indexes are handled as ranges: 8 extends 5-7, and removing 6 splits 5-8 into 5 and 7-8.
// indexes() and count() still work on single indexes, hence four.
TEST(ValueIndexSet, RangesMergeAndSplit) {
    Value s = Value::mutableIndexSet();
    EXPECT_TRUE(s.addIndexesInRange(5, 3));  // 5 6 7
    EXPECT_TRUE(s.addIndex(8));              // touches: 5-8
    EXPECT_TRUE(s.addIndex(1));
    EXPECT_TRUE(s.removeIndex(6));  // 1, 5, 7-8
    EXPECT_EQ(s.indexes(), (std::vector<uint64_t>{1, 5, 7, 8}));
    EXPECT_EQ(s.count(), 4u);
    EXPECT_TRUE(s.containsIndex(7));
    EXPECT_FALSE(s.containsIndex(6));
    // Only the range list is compared, leaving the rest of the description open.
    EXPECT_NE(s.description().find("indexes: (1 5 7-8)"), std::string::npos);
}

// Each row gives the exact class and one class it must count as. Booleans have a class of their
// own below NSNumber, and mutable classes derive from their immutable counterparts.
TEST(ValueClasses, BuiltinClassesByName) {
    struct Case {
        Value value;
        const char* cls;
        const char* kindOf;
    } cases[] = {
        {Value::null(), "NSNull", "NSObject"},
        {Value(1), "NSNumber", "NSValue"},
        {Value(true), "__NSCFBoolean", "NSNumber"},
        {Value("a"), "NSString", "NSString"},
        {Value::mutableString("a"), "NSMutableString", "NSString"},
        {A({}), "NSArray", "NSArray"},
        {Value::mutableArray(), "NSMutableArray", "NSArray"},
        {D({}), "NSDictionary", "NSDictionary"},
        {Value::mutableDictionary(), "NSMutableDictionary", "NSDictionary"},
        {Value::data(Bytes{}, true), "NSMutableData", "NSData"},
        {Value::date(0), "NSDate", "NSObject"},
        {Value::error("d", 1), "NSError", "NSObject"},
        {Value::mutableSet(), "NSMutableSet", "NSSet"},
        {Value::indexSet(), "NSIndexSet", "NSIndexSet"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NSStringFromClass(c.value.classOf()), c.cls);
        EXPECT_TRUE(c.value.isKindOfClass(c.kindOf)) << c.cls;
        // Membership requires the exact class, whereas isKindOfClass also accepts ancestors.
        EXPECT_TRUE(c.value.isMemberOfClass(NSClassFromString(c.cls)));
    }
    // The relation runs one way: an immutable string is not a mutable one.
    EXPECT_FALSE(Value("a").isKindOfClass("NSMutableString"));
    EXPECT_EQ(Value().classOf(), nullptr);
    for (const char* name : {"NSURL", "NSOrderedSet", "NSAttributedString", "NSMutableIndexSet", "NSValue"})
        EXPECT_NE(NSClassFromString(name), nullptr) << name;
    EXPECT_TRUE(NSClassFromString("NSDecimalNumber")->isSubclassOfClass(NSClassFromString("NSNumber")));
}

}  // namespace

#include "platform/runtime/ValueDescription.h"

namespace {

// A replaced container form, applied to nested containers as well.
TEST(ValueDescription, ReplaceableContainerForm) {
    {
        // Holding the restorer for this block undoes the replacement at the closing brace, so
        // descriptions elsewhere in the process are not affected.
        auto restoreHook = ContainerDescriptionHook().restorer();
        // The second argument, a function from a Value to text, is left unnamed because this form
        // replaces the container text completely.
        ContainerDescriptionHook().install([](const Value& v, const std::function<std::string(const Value&)>&) {
            std::string out;
            if (v.isDictionary()) {
                out = "{\n";
                // description() on a nested container comes back through the installed hook, which
                // is how the inner array gets this form too. It also returns key text unquoted.
                for (const auto& [k, val] : v.entries())
                    out += "\t" + k.description() + " : " + val.description() + ",\n";
                out += "}";
            } else {
                out = "[\n";
                for (const auto& item : v.items()) out += "\t" + item.description() + ",\n";
                out += "]";
            }
            return out;
        });
        Value d = D({{"名", A({1})}});
        EXPECT_EQ(d.description(), "{\n\t名 : [\n\t1,\n],\n}");
        // The base form ignores the hook at both levels: the inner array is back in parentheses,
        // and the key is quoted and escaped as U+540D.
        EXPECT_EQ(ContainerBaseDescription(d), "{\n    \"\\U540d\" =     (\n        1\n    );\n}");
    }
    EXPECT_EQ(A({1}).description(), "(\n    1\n)");  // the chain as it was
}

}  // namespace
