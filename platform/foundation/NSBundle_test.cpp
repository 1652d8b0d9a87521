/*
 * Exercises bundle lookups against real folders on disk and the strings-table parser against
 * literal bytes. The bundle tests share a fixture that supplies a temporary app folder and a
 * changeable list of preferred languages; they write files into the folder, ask NSBundle for them
 * and compare paths relative to the folder. The main bundle and the language source are
 * process-wide, so tests that change them put them back before the next one runs. The format tests
 * need no folder and call StringsTable::parse directly.
 */
#include "platform/foundation/NSBundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/PlistFile.h"
#include "platform/foundation/TemporaryDevice.h"
#include "platform/runtime/Log.h"

namespace {

// Installs its own list as the language source, so results do not depend on the machine's language
// settings. Tests steer the strings lookup by assigning to `languages`.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda holds `this` and copies `languages` when called, so a test can change the
        // list after set-up and the next lookup sees it.
        NSBundle::setPreferredLanguagesSource([this] { return languages; });
    }
    // The installed lambda points into this fixture; it has to go before the object does, or a
    // later lookup would read a destroyed list.
    void TearDown() override { NSBundle::setPreferredLanguagesSource(nullptr); }

    // The default content is a mere placeholder: path lookups depend on the file being there, not
    // on what it holds.
    void put(const std::string& relative, const std::string& contents = "x") {
        TemporaryDevice::writeFile(dev.bundle + "/" + relative, contents);
    }
    // Strips the bundle folder and the slash after it, so tables can list short paths. It cuts by
    // length alone and expects a path inside the bundle. A nil result becomes "(nil)", which lets
    // hits and misses share one expected column.
    std::string rel(const Value& path) const {
        if (!path.isString()) return "(nil)";
        return path.str().substr(dev.bundle.size() + 1);
    }

    TemporaryDevice dev;
    std::vector<std::string> languages = {"zh-Hans-CN"};
};

TEST_F(BundleTest, InfoDictionaryReadsXmlAndBinary) {
    auto main = NSBundle::mainBundle();
    EXPECT_EQ(main->bundlePath(), dev.bundle);
    EXPECT_EQ(main->bundleIdentifier().str(), "com.test.app");
    EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleShortVersionString").str(), "1.0");
    EXPECT_FALSE(main->objectForInfoDictionaryKey("channel"));

    // A binary Info.plist in a sub-bundle.
    Value info = D({{"CFBundleIdentifier", "com.sub"},
                    {"UISupportedInterfaceOrientations", A({"UIInterfaceOrientationPortrait"})}});
    Value data =
        NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(info, NSPropertyListBinaryFormat_v1_0);
    ASSERT_TRUE(data.isData());
    // Built from the byte range, not from a C string, because a binary property list contains zero
    // bytes that would cut it short.
    put("Sub.bundle/Info.plist", std::string(data.bytes().begin(), data.bytes().end()));
    auto sub = NSBundle::bundleWithPath(dev.bundle + "/Sub.bundle");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->bundleIdentifier().str(), "com.sub");
    EXPECT_EQ(sub->objectForInfoDictionaryKey("UISupportedInterfaceOrientations").count(), 1u);

    // Missing or broken Info.plist: an empty dictionary, no identifier.
    put("Broken.bundle/Info.plist", "garbage");
    // The folder exists, so a bundle is made even though its Info.plist is unusable; only a path
    // that is no folder gives nullptr, as the last check shows.
    auto broken = NSBundle::bundleWithPath(dev.bundle + "/Broken.bundle");
    EXPECT_TRUE(broken->infoDictionary().isDictionary());
    EXPECT_EQ(broken->infoDictionary().count(), 0u);
    EXPECT_FALSE(broken->bundleIdentifier());
    EXPECT_EQ(NSBundle::bundleWithPath(dev.bundle + "/Missing.bundle"), nullptr);
}

TEST_F(BundleTest, AnInfoPlistThatCannotBeReadIsSaidInTheLog) {
    const std::string good = R"(<?xml version="1.0"?><plist version="1.0"><dict>)"
                             R"(<key>ShellDataBaseURL</key><string>https://data.test/api/</string></dict></plist>)";
    // 600 nested arrays, properly closed, so depth is the only reason to refuse the text and the
    // log must name that reason instead of the general one.
    std::string deep = R"(<?xml version="1.0"?><plist version="1.0">)";
    for (int i = 0; i < 600; ++i) deep += "<array>";
    for (int i = 0; i < 600; ++i) deep += "</array>";
    deep += "</plist>";
    struct Case {
        const char* what;
        // Optional, so that a missing file stays distinct from one with empty contents.
        std::optional<std::string> contents;  // nullopt: no file
        const char* why;
    };
    // The truncated case keeps 64 of 129 characters and so ends inside the key name. The last case
    // is a valid property list whose root is an array, hence its different reason.
    const Case cases[] = {
        {"garbage", std::string("\x01\x02 not a list"), "not a property list"},
        {"truncated", good.substr(0, good.size() / 2), "not a property list"},
        {"missing", std::nullopt, "it is missing"},
        {"too deep", deep, "nested too deeply"},
        {"with an entity",
         R"(<?xml version="1.0"?><!DOCTYPE plist [<!ENTITY e SYSTEM "file:///etc/passwd">]>)"
         R"(<plist version="1.0"><dict><key>k</key><string>&e;</string></dict></plist>)",
         "not a property list"},
        {"an array", std::string(R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)"), "no dictionary"},
    };
    for (const auto& c : cases) {
        // A folder per case gives a new bundle object with nothing read yet; a bundle keeps its
        // Info.plist after the first read, so reusing one would hide later cases.
        const std::string folder = dev.root + "/" + c.what + ".app";
        std::filesystem::create_directories(folder);
        if (c.contents) TemporaryDevice::writeFile(folder + "/Info.plist", *c.contents);
        // Opened before the bundle is set and read, so a line logged at either step is counted,
        // and renewed per case so that counts do not add up.
        LogCapture log;
        NSBundle::setMainBundlePath(folder);
        auto main = NSBundle::mainBundle();
        EXPECT_EQ(main->infoDictionary().count(), 0u) << c.what;
        // The key is absent from the empty dictionary. That must add no line of its own, or the
        // count below would be two.
        EXPECT_FALSE(main->stringSettingForKey("ShellDataBaseURL")) << c.what;
        main->infoDictionary();
        ASSERT_EQ(log.lines().size(), 1u) << c.what;  // once, however often it is read
        EXPECT_NE(log.lines()[0].find(folder + "/Info.plist"), std::string::npos) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(c.why), std::string::npos) << log.lines()[0];
    }
    // A resource bundle needs no Info.plist: nothing is said for it.
    std::filesystem::create_directories(dev.root + "/Resources.bundle");
    // The same missing file as above, but reached through bundleWithPath: only a main bundle set
    // by path is expected to have an Info.plist.
    LogCapture quiet;
    EXPECT_EQ(NSBundle::bundleWithPath(dev.root + "/Resources.bundle")->infoDictionary().count(), 0u);
    EXPECT_TRUE(quiet.lines().empty());
    // The main bundle outlives this test's locals, so it is pointed back at the fixture's folder.
    NSBundle::setMainBundlePath(dev.bundle);
}

// Bad values come in three kinds: wrong type, empty text, and a wrong type inside a nested
// dictionary. Good and absent keys are mixed in to show that they stay silent.
TEST_F(BundleTest, ASettingOfTheWrongTypeIsNamedOnceAndTakesItsBuiltInValue) {
    const std::string folder = dev.root + "/Typed.app";
    std::filesystem::create_directories(folder);
    PlistFile::write(folder + "/Info.plist",
                     D({{"ShellDataBaseURL", Value::integer(7)},
                        {"ASSRecordKey", ""},
                        {"KDIDHMACKey", "k"},
                        {"VeltoSDKSettings", D({{"apiHost", A({"x"})}, {"configKey", "c"}})},
                        {"Broken", "text"}}),
                     false);
    NSBundle::setMainBundlePath(folder);
    auto main = NSBundle::mainBundle();
    LogCapture log;
    EXPECT_EQ(main->stringSettingForKey("KDIDHMACKey"), "k");
    EXPECT_FALSE(main->stringSettingForKey("Absent"));
    // Two passes over four bad settings must leave four lines, not eight: the second pass returns
    // the same results but logs nothing.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(main->stringSettingForKey("ShellDataBaseURL"));
        EXPECT_FALSE(main->stringSettingForKey("ASSRecordKey"));
        Value velto = main->dictionarySettingForKey("VeltoSDKSettings");
        EXPECT_FALSE(main->stringSettingIn(velto, "VeltoSDKSettings", "apiHost"));
        EXPECT_EQ(main->stringSettingIn(velto, "VeltoSDKSettings", "configKey"), "c");
        EXPECT_TRUE(main->dictionarySettingForKey("Broken").isNil());
    }
    const auto lines = log.lines();
    // Lines come in the order of the calls in the first pass, which is why the checks below can
    // use fixed indexes.
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("\"ShellDataBaseURL\" in " + folder + "/Info.plist is not text"), std::string::npos);
    EXPECT_NE(lines[1].find("\"ASSRecordKey\""), std::string::npos);
    EXPECT_NE(lines[1].find("is empty"), std::string::npos);
    EXPECT_NE(lines[2].find("\"VeltoSDKSettings.apiHost\""), std::string::npos);
    EXPECT_NE(lines[3].find("\"Broken\""), std::string::npos);
    EXPECT_NE(lines[3].find("not a dictionary"), std::string::npos);
    NSBundle::setMainBundlePath(dev.bundle);
}

TEST_F(BundleTest, FindsResourcesByNameTypeAndSubPath) {
    put("veltoChannel.cfg");
    put("ZQ.plist");
    put("ZQSDK.bundle/zq_noPic.png");
    put("ZQAppInfo/Channel/1234");
    put("zh-Hans.lproj/only-localized.txt");
    // Written after veltoChannel.cfg yet expected first, so the results must follow name order and
    // not creation order.
    put("a.cfg");
    auto main = NSBundle::mainBundle();
    // `expected` is relative to the bundle folder. Rows cover a type with a leading dot, an
    // extension given within the name, folders as results ("ZQSDK" with "bundle"), and a fallback
    // into zh-Hans.lproj. With an empty name the first match by name wins, here a.cfg. A ".." in
    // either the name or the directory gives nil.
    struct Case {
        const char* name;
        const char* type;
        const char* directory;
        const char* expected;
    } cases[] = {
        {"veltoChannel", "cfg", "", "veltoChannel.cfg"},
        {"veltoChannel", ".cfg", "", "veltoChannel.cfg"},
        {"veltoChannel.cfg", "", "", "veltoChannel.cfg"},
        {"ZQ.plist", "", "", "ZQ.plist"},
        {"ZQ", "plist", "", "ZQ.plist"},
        {"ZQSDK.bundle/zq_noPic", "png", "", "ZQSDK.bundle/zq_noPic.png"},
        {"ZQSDK.bundle/zq_noPic.png", "", "", "ZQSDK.bundle/zq_noPic.png"},
        {"zq_noPic", "png", "ZQSDK.bundle", "ZQSDK.bundle/zq_noPic.png"},
        {"ZQSDK", "bundle", "", "ZQSDK.bundle"},
        {"Channel", "", "ZQAppInfo", "ZQAppInfo/Channel"},
        {"only-localized", "txt", "", "zh-Hans.lproj/only-localized.txt"},
        {"", "cfg", "", "a.cfg"},
        {"veltoPlugins", "cfg", "", "(nil)"},
        {"../Test.app/ZQ", "plist", "", "(nil)"},
        {"ZQ", "plist", "..", "(nil)"},
        {"", "", "", "(nil)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rel(main->pathForResourceOfTypeInDirectory(c.name, c.type, c.directory)), c.expected)
            << c.name << " / " << c.type << " in " << c.directory;

    Value cfgs = main->pathsForResourcesOfTypeInDirectory("cfg");
    ASSERT_EQ(cfgs.count(), 2u);
    EXPECT_EQ(rel(cfgs.objectAtIndex(0)), "a.cfg");
    EXPECT_EQ(rel(cfgs.objectAtIndex(1)), "veltoChannel.cfg");
    EXPECT_TRUE(main->URLForResourceWithExtension("ZQ", "plist").isURL());
    EXPECT_FALSE(main->URLForResourceWithExtension("nothing", "plist"));
}

TEST_F(BundleTest, ImagesAreChosenByScreenScale) {
    put("both@2x.png");
    put("both@3x.png");
    put("both.png");
    put("plain.png");
    put("only2@2x.png");
    put("photo.jpg");
    put("ZQSDK.bundle/arrow@2x.png");
    // A decoy: it suits a 2x screen better than typed.png, but a name that already says ".png"
    // must not match a jpg.
    put("typed@2x.jpg");
    put("typed.png");
    auto main = NSBundle::mainBundle();
    // Traced for "only2" on a 1x screen: the plain file is missing, so @2x is taken and scale 2 is
    // reported, the scale of the file and not of the screen. On a 3x screen @3x is missing and @2x
    // is next.
    struct Case {
        const char* name;
        double screen;
        const char* expected;
        double scale;
    } cases[] = {
        {"both", 3, "both@3x.png", 3},    {"both", 2, "both@2x.png", 2},
        {"both", 1, "both.png", 1},       {"plain", 3, "plain.png", 1},
        {"only2", 1, "only2@2x.png", 2},  {"only2", 3, "only2@2x.png", 2},
        {"photo", 2, "photo.jpg", 1},     {"ZQSDK.bundle/arrow", 3, "ZQSDK.bundle/arrow@2x.png", 2},
        {"typed.png", 2, "typed.png", 1},  // the name's extension only
        {"missing", 2, "(nil)", 0},       {"", 2, "(nil)", 0},
    };
    for (const auto& c : cases) {
        auto found = main->pathForImageResource(c.name, c.screen);
        EXPECT_EQ(found ? rel(Value(found->path)) : "(nil)", c.expected) << c.name << " @" << c.screen;
        // Misses have no scale to compare; the 0 in their rows is only a filler.
        if (found) {
            EXPECT_EQ(found->scale, c.scale) << c.name;
        }
    }
}

TEST_F(BundleTest, StringsTablesFallBackFromLanguageToBaseToValueToKey) {
    // "hello" has a different text in each table, so the result tells which one answered; the
    // "only_" keys exist in a single table and force the search onwards.
    put("zh-Hans.lproj/Localizable.strings", "/* 中文 */\n\"hello\" = \"你好\";\n\"only_zh\" = \"仅中文\";\n");
    put("en.lproj/Localizable.strings", "\"hello\" = \"Hello\";\n\"only_en\" = \"English only\";\n");
    put("Base.lproj/Localizable.strings", "\"only_base\" = \"Base text\";\n");
    put("en.lproj/Other.strings", "\"hello\" = \"Hello from Other\";\n");
    auto main = NSBundle::mainBundle();
    // Traced for "only_base" with zh-Hans-CN: the zh-Hans and en tables lack the key, Base holds
    // it. "zh-CN" names no script and must still reach zh-Hans.
    struct Case {
        std::vector<std::string> languages;
        const char* key;
        const char* value;
        const char* table;
        const char* expected;
    } cases[] = {
        {{"zh-Hans-CN"}, "hello", "", "", "你好"},
        {{"zh-CN"}, "hello", "", "", "你好"},
        {{"en-GB"}, "hello", "", "", "Hello"},
        {{"fr-FR"}, "hello", "", "", "Hello"},  // the development region
        {{"zh-Hans-CN"}, "only_en", "", "", "English only"},
        {{"zh-Hans-CN"}, "only_base", "", "", "Base text"},
        {{"zh-Hans-CN"}, "nowhere", "fallback", "", "fallback"},
        {{"zh-Hans-CN"}, "nowhere", "", "", "nowhere"},
        {{"zh-Hans-CN"}, "hello", "", "Other", "Hello from Other"},
        {{"zh-Hans-CN"}, "hello", "", "Missing", "hello"},
    };
    for (const auto& c : cases) {
        // The same bundle object serves all rows, so the search order has to follow the current
        // languages even though tables already read are kept.
        languages = c.languages;
        EXPECT_EQ(main->localizedStringForKeyValueTable(c.key, c.value, c.table), c.expected)
            << c.languages[0] << " " << c.key;
    }
    languages = {"zh-Hans-CN"};
    EXPECT_EQ(NSLocalizedString("hello", "greeting"), "你好");
    EXPECT_EQ(NSLocalizedStringFromTable("hello", "Other"), "Hello from Other");
    // "en" is listed once, and zh-Hans-CN is matched to the folder zh-Hans that is present.
    EXPECT_EQ(main->preferredLocalizations(), (std::vector<std::string>{"zh-Hans", "en", "Base"}));
}

TEST_F(BundleTest, ALanguageFolderCanBeABundleOfItsOwn) {
    put("Kit.bundle/zh-Hant.lproj/Localizable.strings", "\"ZQRefreshHeaderIdleText\" = \"下拉可以刷新\";");
    auto kit = NSBundle::bundleWithPath(dev.bundle + "/Kit.bundle");
    Value lproj = kit->pathForResourceOfType("zh-Hant", "lproj");
    ASSERT_TRUE(lproj.isString());
    // Opened as a bundle, the folder has no .lproj inside, so the table is found in its root. The
    // preferred language is zh-Hans-CN, yet the zh-Hant text is returned: opening the folder fixes
    // the language.
    auto language = NSBundle::bundleWithPath(lproj.str());
    EXPECT_EQ(language->localizedStringForKeyValueTable("ZQRefreshHeaderIdleText", "", ""), "下拉可以刷新");
}

Value parseText(const std::string& text) { return StringsTable::parse(Bytes(text.begin(), text.end())); }

TEST(StringsTableFormat, ParsesTheTextForm) {
    // The C++ literals double the backslashes, so the parser sees \n, \U4F60 or \101. The pair
    // D83D DE00 is one character, 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, four bytes in UTF-8.
    // Octal 101 is 65, "A". A key without a value stands for itself, and a repeated key keeps its
    // last value.
    struct Case {
        const char* text;
        const char* key;
        const char* expected;
    } cases[] = {
        {"\"a\" = \"b\";", "a", "b"},
        {"  // line comment\n\"a\"=\"b\" ;", "a", "b"},
        {"/* multi\nline */ \"a\" = \"b\"; /* trailing */", "a", "b"},
        {"\"q\" = \"say \\\"hi\\\"\\n\";", "q", "say \"hi\"\n"},
        {"\"u\" = \"\\U4F60\\u597D\";", "u", "你好"},
        {"\"e\" = \"\\uD83D\\uDE00\";", "e", "\xF0\x9F\x98\x80"},
        {"\"o\" = \"\\101\";", "o", "A"},
        {"plain_key = plain.value;", "plain_key", "plain.value"},
        {"\"self\";", "self", "self"},
        {"{ \"a\" = \"braced\"; }", "a", "braced"},
        {"\"a\" = \"1\"; \"a\" = \"2\";", "a", "2"},
    };
    for (const auto& c : cases) {
        Value table = parseText(c.text);
        ASSERT_TRUE(table.isDictionary()) << c.text;
        EXPECT_EQ(table[c.key].str(), c.expected) << c.text;
    }
}

TEST(StringsTableFormat, RefusesMalformedText) {
    for (const char* text : {"\"a\" = \"b\"", "\"a\" \"b\";", "\"unterminated = \"x\";", "= \"b\";", "\"a\" = ;",
                             "{ \"a\" = \"b\";", "\"a\" = \"\\u\";", "\"a\" = \"b\"; }"})
        EXPECT_FALSE(parseText(text)) << text;
    EXPECT_EQ(parseText("").count(), 0u);
    EXPECT_EQ(parseText("/* only a comment */").count(), 0u);
}

TEST(StringsTableFormat, ReadsUtf16WithByteOrderMarkAndPropertyLists) {
    std::u16string text = u"\"k\" = \"值\";";
    // The same text in both byte orders, each led by its mark. For U+503C the little-endian bytes
    // are 3C 50 and the big-endian ones 50 3C.
    Bytes le = {0xFF, 0xFE}, be = {0xFE, 0xFF};
    for (char16_t u : text) {
        le.push_back(u & 0xFF);
        le.push_back(u >> 8);
        be.push_back(u >> 8);
        be.push_back(u & 0xFF);
    }
    EXPECT_EQ(StringsTable::parse(le)["k"].str(), "值");
    EXPECT_EQ(StringsTable::parse(be)["k"].str(), "值");
    // The three-byte UTF-8 mark must be skipped, or it would count as text before the first quote.
    Bytes bom = {0xEF, 0xBB, 0xBF, '"', 'k', '"', '=', '"', 'v', '"', ';'};
    EXPECT_EQ(StringsTable::parse(bom)["k"].str(), "v");

    Value data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(D({{"k", "from plist"}}),
                                                                                     NSPropertyListBinaryFormat_v1_0);
    EXPECT_EQ(StringsTable::parse(data.bytes())["k"].str(), "from plist");
    // A well-formed property list, but the value is a number; a strings table maps text to text,
    // so the parse gives nil.
    Value notStrings = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
        D({{"k", 1}}), NSPropertyListXMLFormat_v1_0);
    EXPECT_FALSE(StringsTable::parse(notStrings.bytes()));
}

}  // namespace
