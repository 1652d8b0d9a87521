/*
 * Tests property-list writing and reading through the public functions, from round trips in both
 * formats to malformed input and the file forms. sample and roundTrip carry the tests that run
 * once per format. binaryList puts raw objects into a binary list, so the reader also meets
 * structures that the writer would not produce. Refusals are checked by a nil result and mostly by
 * the error code too, not by the message text.
 */
#include "platform/foundation/NSPropertyListSerialization.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

// Picks values that are easily damaged on the way: characters that XML must escape, a character
// outside the 16-bit range, an empty text, the largest Int, and the bytes 0 and 255. The date has
// whole seconds because XML keeps no fraction, and the keys "z" and "a" are out of alphabetical
// order on purpose.
Value sample() {
    return D({
        {"string", "héllo <&> 中文 😀"},
        {"empty", ""},
        {"int", -42},
        {"big", Value::integer(INT64_MAX)},
        {"real", 0.1},
        {"true", true},
        {"false", false},
        {"date", Value::date(1700000000.0)},
        {"data", Value::data(Bytes{0, 1, 2, 255})},
        {"array", A({1, "two", A({}), D({{"k", "v"}})})},
        {"dict", D({{"z", 1}, {"a", 2}})},
    });
}

// Uses EXPECT because the fatal ASSERT forms work only in functions that return void. After a
// failed write the function therefore goes on and the read fails too; the first message is the one
// to look at.
Value roundTrip(const Value& v, uint64_t format, uint64_t options = 0, uint64_t* foundFormat = nullptr) {
    Value error;
    Value data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(v, format, 0, &error);
    EXPECT_TRUE(data.isData()) << error.description();
    Value back =
        NSPropertyListSerialization::propertyListWithDataOptionsFormatError(data, options, foundFormat, &error);
    EXPECT_FALSE(back.isNil()) << error.description();
    return back;
}

// The parameter is the format number, so each TEST_P body runs once for XML and once for binary.
class PlistFormats : public ::testing::TestWithParam<uint64_t> {};

TEST_P(PlistFormats, EveryKindRoundTrips) {
    uint64_t found = 0;
    Value v = sample();
    Value back = roundTrip(v, GetParam(), 0, &found);
    EXPECT_EQ(found, GetParam());
    ASSERT_TRUE(back.isDictionary());
    EXPECT_TRUE(back.isEqual(v)) << back.description();
    // Kinds survive, not just values.
    EXPECT_EQ(back["true"].kind(), Value::Kind::Bool);
    EXPECT_EQ(back["int"].kind(), Value::Kind::Int);
    EXPECT_EQ(back["real"].kind(), Value::Kind::Double);
    EXPECT_EQ(back["date"].kind(), Value::Kind::Date);
    EXPECT_EQ(back["data"].kind(), Value::Kind::Data);
    EXPECT_DOUBLE_EQ(back["date"].timeIntervalSince1970(), 1700000000.0);
    // Order of keys is the order written.
    std::vector<std::string> keys;
    // "z" was written before "a", so sorting anywhere on the way would show here.
    for (const auto& [k, val] : back["dict"].entries()) keys.push_back(k.str());
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a"}));
}

// The data entry "d" tells the two mutable options apart: containers alone leave it immutable,
// containers and leaves do not. The nested array "a" shows that the option reaches below the top
// level.
TEST_P(PlistFormats, MutabilityOptions) {
    Value v = D({{"a", A({1})}, {"d", Value::data(Bytes{1})}});
    Value plain = roundTrip(v, GetParam(), NSPropertyListImmutable);
    EXPECT_FALSE(plain.isMutable());
    EXPECT_FALSE(plain["a"].isMutable());
    Value containers = roundTrip(v, GetParam(), NSPropertyListMutableContainers);
    EXPECT_TRUE(containers.isMutable());
    EXPECT_TRUE(containers["a"].isMutable());
    EXPECT_FALSE(containers["d"].isMutable());
    Value leaves = roundTrip(v, GetParam(), NSPropertyListMutableContainersAndLeaves);
    EXPECT_TRUE(leaves["d"].isMutable());
}

// The top of a list need not be a container. The float is written as a double, and 1.25 has an
// exact binary form, so nothing is lost.
TEST_P(PlistFormats, ScalarTopLevelAndFloat) {
    EXPECT_EQ(roundTrip("just text", GetParam()).str(), "just text");
    EXPECT_EQ(roundTrip(7, GetParam()).integerValue(), 7);
    EXPECT_FLOAT_EQ(roundTrip(Value::realFloat(1.25f), GetParam()).floatValue(), 1.25f);
}

INSTANTIATE_TEST_SUITE_P(XMLAndBinary, PlistFormats,
                         ::testing::Values(NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0));

// Apart from the tests that run for both formats, because XML would drop the quarter second and
// write the reference as a plain dictionary. The tolerance of 1e-6 is the one microsecond that the
// writer rounds to.
TEST(PlistBinary, DatesKeepSubSecondsAndUIDsRoundTrip) {
    Value v = D({{"d", Value::date(1700000000.25)}, {"ref", D({{"CF$UID", 3}})}});
    Value back = roundTrip(v, NSPropertyListBinaryFormat_v1_0);
    EXPECT_NEAR(back["d"].timeIntervalSince1970(), 1700000000.25, 1e-6);
    EXPECT_EQ(back["ref"]["CF$UID"].integerValue(), 3);

    // The reference really is a UID in the binary form.
    Value data =
        NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(v, NSPropertyListBinaryFormat_v1_0);
    // The round trip alone proves nothing about the reference, since a plain dictionary would read
    // back the same. The library therefore parses the bytes again and the node type is checked.
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(data.bytes().data()), static_cast<uint32_t>(data.bytes().size()),
                   &root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(root, "ref")), PLIST_UID);
    plist_free(root);
}

TEST(PlistXML, ReadsAHandWrittenDocument) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist SYSTEM "plist.dtd">
<plist version="1.0">
<dict>
	<key>product_code</key>
	<string>12345</string>
	<key>orientation</key>
	<array><true/><false/></array>
	<key>rate</key>
	<real>2.5</real>
	<key>count</key>
	<integer>-3</integer>
	<key>when</key>
	<date>2001-01-01T00:01:40Z</date>
	<key>blob</key>
	<data>AAEC</data>
</dict>
</plist>)";
    uint64_t format = 0;
    Value v = NSPropertyListSerialization::propertyListWithBytes(xml, 0, &format);
    ASSERT_TRUE(v.isDictionary());
    EXPECT_EQ(format, NSPropertyListXMLFormat_v1_0);
    EXPECT_EQ(v["product_code"].str(), "12345");
    EXPECT_TRUE(v["orientation"].objectAtIndex(0).boolValue());
    // The kind is checked because a false that came back as the integer 0 would pass a plain value
    // check.
    EXPECT_EQ(v["orientation"].objectAtIndex(1).kind(), Value::Kind::Bool);
    EXPECT_DOUBLE_EQ(v["rate"].doubleValue(), 2.5);
    EXPECT_EQ(v["count"].integerValue(), -3);
    // 978307200 is the start of 2001 in Unix time, and 00:01:40 adds 100 seconds.
    EXPECT_DOUBLE_EQ(v["when"].timeIntervalSince1970(), 978307200.0 + 100);
    EXPECT_EQ(v["blob"].bytes(), (Bytes{0, 1, 2}));
}

// Each row breaks one rule. The open step row holds a perfectly good dictionary and fails on its
// format alone. The date row lies about 999 billion seconds after 2001, far above the 2147483647
// that the writer's second count can hold.
TEST(PlistWriting, InvalidListsAreRefused) {
    struct Case {
        const char* name;
        Value value;
        uint64_t format;
    } cases[] = {
        {"null", A({Value::null()}), NSPropertyListXMLFormat_v1_0},
        {"nil", Value(), NSPropertyListBinaryFormat_v1_0},
        {"number key", Value::dictionary({{Value::integer(1), "x"}}), NSPropertyListXMLFormat_v1_0},
        {"set", A({Value::set({1})}), NSPropertyListBinaryFormat_v1_0},
        {"url", A({Value::url("https://example.invalid/")}), NSPropertyListXMLFormat_v1_0},
        {"open step format", D({{"a", 1}}), NSPropertyListOpenStepFormat},
        {"date out of range", A({Value::date(1e12)}), NSPropertyListBinaryFormat_v1_0},
    };
    for (const auto& c : cases) {
        Value error;
        EXPECT_TRUE(
            NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(c.value, c.format, 0, &error).isNil())
            << c.name;
        EXPECT_EQ(error.domain(), "NSFoundationErrorDomain") << c.name;
        EXPECT_EQ(error.code(), 3851) << c.name;
        // The validity check must agree with the writer on each refused row; the line after the
        // loop covers a list that is accepted.
        EXPECT_FALSE(NSPropertyListSerialization::propertyListIsValidForFormat(c.value, c.format)) << c.name;
    }
    EXPECT_TRUE(NSPropertyListSerialization::propertyListIsValidForFormat(sample(), NSPropertyListXMLFormat_v1_0));
}

TEST(PlistReading, MalformedInputGivesErrorValues) {
    Value good =
        NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(sample(), NSPropertyListBinaryFormat_v1_0);
    std::string bin(good.bytes().begin(), good.bytes().end());
    // The first half still begins with "bplist00", so it reaches the binary reader, but the
    // trailer at the end is gone.
    std::string truncated = bin.substr(0, bin.size() / 2);
    std::string badTrailer = bin;
    badTrailer[badTrailer.size() - 10] = '\x7f';  // object count far beyond the file
    // Inputs that begin with "bplist00" test the binary reader, the empty one is refused before
    // either reader runs, and the rest go to the XML reader, the old text format included. 2023
    // was no leap year, so its 29 February must fail, and the twenty nines exceed the largest
    // 64-bit number, 18446744073709551615. Text after the closing tag is an error too.
    const std::string cases[] = {
        "",
        "not a plist",
        "{ a = b; }",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><key>a</key><string>x</dict></plist>",
        "<plist><integer>x</integer></plist>",
        "<plist><integer>1</integer>",
        "<plist><real>abc</real></plist>",
        "<plist><date>garbage</date></plist>",
        "<plist><date>2023-02-29T00:00:00Z</date></plist>",
        "<plist><data>!!!</data></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><string>a &bogus; b</string></plist>",
        "<plist><unknown/></plist>",
        "<plist><true/></plist> trailing",
        "<plist><array><string>x</string></dict></plist>",
        "<plist><string>\xff</string></plist>",
        "bplist00",
        truncated,
        badTrailer,
    };
    for (const auto& text : cases) {
        Value error;
        Value v = NSPropertyListSerialization::propertyListWithBytes(text, 0, nullptr, &error);
        EXPECT_TRUE(v.isNil()) << text.substr(0, 40);
        EXPECT_EQ(error.code(), 3840) << text.substr(0, 40);
    }
    // A text Value is not a Data Value, so this is refused before its content is looked at.
    Value error;
    EXPECT_TRUE(NSPropertyListSerialization::propertyListWithDataOptionsFormatError("x", 0, nullptr, &error).isNil());
}

// A binary list assembled from raw objects (one-byte offsets and references).
std::string binaryList(const std::vector<std::string>& objects, uint8_t top = 0) {
    // The parts follow in file order: mark, objects, offset table, trailer. With one-byte offsets
    // the objects and the start of the table must stay within the first 256 bytes, so keep the
    // cases small.
    std::string out = "bplist00";
    std::string offsets;
    for (const auto& o : objects) {
        // Taken before the object is appended, so it points at the object's first byte. The first
        // offset is 8, the length of the mark.
        offsets += static_cast<char>(out.size());
        out += o;
    }
    size_t tableOffset = out.size();
    out += offsets;
    // The count, the top object and the table offset are 8-byte big-endian numbers. Setting their
    // last bytes, 15, 23 and 31, is enough for values below 256, and the zeros fill the rest.
    std::string trailer(32, '\0');
    trailer[6] = 1;  // offset size
    trailer[7] = 1;  // reference size
    trailer[15] = static_cast<char>(objects.size());
    trailer[23] = static_cast<char>(top);
    trailer[31] = static_cast<char>(tableOffset);
    return out + trailer;
}

TEST(PlistBinary, ReadsHandAssembledObjects) {
    using S = std::string;
    // The first object is the top one, and references are indexes into the list of objects. Texts
    // with a zero byte inside pass their length explicitly, because the constructor would
    // otherwise stop at that byte.
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        std::function<void(const Value&)> check;
    } cases[] = {
        {"128-bit integer holding UINT64_MAX",
         {S("\x14") + S(8, '\0') + S(8, '\xff')},
         [](const Value& v) {
             // The integer takes 16 bytes, but its upper 8 are zero, so the value still fits in 64
             // bits. The refused counterpart in the next test has a 1 in the upper half.
             EXPECT_EQ(v.kind(), Value::Kind::UInt);
             EXPECT_EQ(v.unsignedValue(), UINT64_MAX);
         }},
        {"negative 8-byte integer",
         {S("\x13") + S(8, '\xff')},
         [](const Value& v) { EXPECT_EQ(v.integerValue(), -1); }},
        {"4-byte real",
         {S("\x22\x3f\xa0\x00\x00", 5)},
         [](const Value& v) {
             EXPECT_EQ(v.kind(), Value::Kind::Float);
             EXPECT_FLOAT_EQ(v.floatValue(), 1.25f);
         }},
        {"UTF-16 text with an astral character and a lone surrogate",
         {S("\x65\x4e\x2d\xd8\x3d\xde\x00\xd8\x00\x00\x41", 11)},
         [](const Value& v) {
             // The surrogate pair joins into one character, while the lone surrogate becomes the
             // replacement character, EF BF BD in UTF-8. The "A" stands in its own literal because
             // A is a hex digit and would be taken into the escape before it.
             EXPECT_EQ(v.str(),
                       "中😀\xEF\xBF\xBD"
                       "A");
         }},
        {"ASCII text with an embedded NUL",
         {S("\x53"
            "a\0b",
            4)},
         [](const Value& v) { EXPECT_EQ(v.str(), S("a\0b", 3)); }},
        {"shared member read once",
         {S("\xa2\x01\x01"), S("\x51x")},
         [](const Value& v) {
             // Both references of the array name object 1, so the same text must appear in both
             // places.
             ASSERT_EQ(v.count(), 2u);
             EXPECT_EQ(v.objectAtIndex(1).str(), "x");
         }},
        {"set",
         {S("\xc1\x01"), S("\x10\x05")},
         [](const Value& v) {
             EXPECT_TRUE(v.isSet());
             EXPECT_TRUE(v.containsObject(5));
         }},
    };
    for (const auto& c : cases) {
        Value error;
        Value v = NSPropertyListSerialization::propertyListWithBytes(binaryList(c.objects), 0, nullptr, &error);
        ASSERT_FALSE(v.isNil()) << c.name << ": " << error.description();
        c.check(v);
    }
}

TEST(PlistBinary, HostileStructuresGiveErrors) {
    using S = std::string;
    std::vector<std::string> laughs;  // 40 arrays, each holding the next one twice
    // Array i refers twice to object i + 1, and the last array to the integer added after the
    // loop. Some 200 bytes would thus unfold into 2^40 integers, about a trillion, if each
    // reference were copied.
    for (int i = 0; i < 40; ++i) laughs.push_back(S("\xa2") + char(i + 1) + char(i + 1));
    laughs.push_back(S("\x10\x01"));
    struct Case {
        const char* name;
        std::string bytes;
        // Needed for the last row: mutable containers cannot be shared between places, so the
        // reader has to copy them and meets its limit.
        uint64_t options;
    } cases[] = {
        {"array holding itself", binaryList({S("\xa1\x00", 2)}), 0},
        {"dictionary holding itself", binaryList({S("\xd1\x01\x00", 3), S("\x51k")}), 0},
        {"reference out of range", binaryList({S("\xa1\x07")}), 0},
        {"top object out of range", binaryList({S("\x09")}, 3), 0},
        {"text longer than the list", binaryList({S("\x5f\x10\x7f") + "abc"}), 0},
        {"data longer than the list", binaryList({S("\x4f\x13") + S(8, '\x7f')}), 0},
        {"non-text key", binaryList({S("\xd1\x01\x01"), S("\x10\x01")}), 0},
        {"128-bit integer beyond 64 bits", binaryList({S("\x14") + S(7, '\0') + "\x01" + S(8, '\0')}), 0},
        {"unknown marker", binaryList({S("\x70")}), 0},
        {"copies beyond the value limit", binaryList(laughs), NSPropertyListMutableContainers},
    };
    for (const auto& c : cases) {
        Value error;
        Value v = NSPropertyListSerialization::propertyListWithBytes(c.bytes, c.options, nullptr, &error);
        EXPECT_TRUE(v.isNil()) << c.name;
        EXPECT_EQ(error.code(), 3840) << c.name;
    }
    // Shared containers are not copied when the result is immutable.
    Value shared = NSPropertyListSerialization::propertyListWithBytes(binaryList(laughs));
    // The same bytes that fail above with mutable containers read well here, so the limit does not
    // refuse sharing as such.
    EXPECT_TRUE(shared.isArray());
}

TEST(PlistXML, ReadsEntitiesCommentsAndEdgeForms) {
    // Both numeric forms occur, &#20013; in decimal and &#x1F600; in hex, and the CDATA part must
    // come through without its "<" and "&" being interpreted. The data is split over indented
    // lines, so white space inside it must be skipped.
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a comment before -->
<!DOCTYPE plist SYSTEM "plist.dtd">
<plist version="1.0"><dict>
  <key>text</key><string>&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos; &#20013;&#x1F600;<![CDATA[<raw & text>]]></string>
  <key>empty</key><string/>
  <!-- a comment between entries -->
  <key>none</key><dict/>
  <key>list</key><array/>
  <key>max</key><integer>18446744073709551615</integer>
  <key>min</key><integer>-9223372036854775808</integer>
  <key>plus</key><integer> +5 </integer>
  <key>inf</key><real>-infinity</real>
  <key>exp</key><real>1.5e3</real>
  <key>yes</key><true></true>
  <key>blob</key><data>
    AAEC
    /w==
  </data>
  <key>leap</key><date>2024-02-29T12:00:00Z</date>
</dict></plist>
)";
    Value error;
    Value v = NSPropertyListSerialization::propertyListWithBytes(xml, 0, nullptr, &error);
    ASSERT_TRUE(v.isDictionary()) << error.description();
    EXPECT_EQ(v["text"].str(), "<a> & \"b\" 'c' 中😀<raw & text>");
    EXPECT_EQ(v["empty"].str(), "");
    EXPECT_TRUE(v["none"].isDictionary());
    EXPECT_EQ(v["list"].count(), 0u);
    // The largest unsigned number does not fit an Int, so the kind must change to UInt instead of
    // the value wrapping to -1.
    EXPECT_EQ(v["max"].kind(), Value::Kind::UInt);
    EXPECT_EQ(v["max"].unsignedValue(), UINT64_MAX);
    // The smallest Int has no positive counterpart in 64 signed bits, so a reader that parsed the
    // digits as signed and then negated them would overflow.
    EXPECT_EQ(v["min"].integerValue(), INT64_MIN);
    EXPECT_EQ(v["plus"].integerValue(), 5);
    EXPECT_TRUE(std::isinf(v["inf"].doubleValue()) && v["inf"].doubleValue() < 0);
    EXPECT_DOUBLE_EQ(v["exp"].doubleValue(), 1500.0);
    EXPECT_TRUE(v["yes"].boolValue());
    EXPECT_EQ(v["blob"].bytes(), (Bytes{0, 1, 2, 255}));
    EXPECT_DOUBLE_EQ(v["leap"].timeIntervalSince1970(), 1709208000.0);
    // A bare value without the <plist> wrapper reads too.
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithBytes("<string>x</string>").str(), "x");
}

// Covers a text and a key, with the zero written in decimal and in hex with extra digits. The line
// break &#10; at the end shows that the refusal is not aimed at numeric references in general.
TEST(PlistXML, RefusesNulCharacters) {
    for (const char* text :
         {"<plist><string>a&#0;b</string></plist>", "<plist><dict><key>&#x000;</key><true/></dict></plist>"}) {
        Value error;
        EXPECT_TRUE(NSPropertyListSerialization::propertyListWithBytes(text, 0, nullptr, &error).isNil()) << text;
        EXPECT_EQ(error.code(), 3840);
    }
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithBytes("<plist><string>a&#10;b</string></plist>").str(),
              "a\nb");
}

// Gives each test a fresh folder and removes it with its content afterwards, so tests do not see
// each other's files.
class PlistFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array and not a pointer to a literal, because mkdtemp replaces the X
        // characters in place.
        char tmpl[] = "/tmp/plist-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(PlistFiles, DictionaryAndArrayFileForms) {
    std::string dictPath = dir_ + "/d.plist", arrayPath = dir_ + "/a.plist";
    // One file is written atomically and the other directly, so both ways of writing are covered.
    ASSERT_TRUE(NSDictionary_File::writeToFileAtomically(sample(), dictPath, true));
    ASSERT_TRUE(NSArray_File::writeToFileAtomically(A({1, "x"}), arrayPath, false));
    EXPECT_TRUE(NSDictionary_File::dictionaryWithContentsOfFile(dictPath).isEqual(sample()));
    EXPECT_TRUE(NSArray_File::arrayWithContentsOfFile(arrayPath).isEqual(A({1, "x"})));
    // Wrong top-level kind, missing file, and unwritable values give nil / false.
    EXPECT_TRUE(NSArray_File::arrayWithContentsOfFile(dictPath).isNil());
    EXPECT_TRUE(NSDictionary_File::dictionaryWithContentsOfFile(arrayPath).isNil());
    EXPECT_TRUE(NSDictionary_File::dictionaryWithContentsOfFile(dir_ + "/missing").isNil());
    EXPECT_FALSE(NSDictionary_File::writeToFileAtomically(D({{"n", Value::null()}}), dictPath, true));
    // The refused write just above was aimed at this same file, which must still hold the earlier
    // list.
    EXPECT_TRUE(NSDictionary_File::dictionaryWithContentsOfFile(dictPath).isEqual(sample()));
    // The file is an XML list.
    FILE* f = std::fopen(dictPath.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Six zeroed bytes for five read ones, so the text stays terminated for the comparison.
    char head[6] = {};
    ASSERT_EQ(std::fread(head, 1, 5, f), 5u);
    std::fclose(f);
    EXPECT_STREQ(head, "<?xml");
}

}  // namespace
