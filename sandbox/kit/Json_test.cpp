/*
 * Checks which texts parseJson accepts, then what the accessors and writeJson make of the result.
 * The first test covers the grammar, number limits and nesting; the second covers compact mode,
 * decoded escapes and writing.
 */
#include "sandbox/kit/Json.h"

#include <gtest/gtest.h>

namespace sandbox::kit {
namespace {

TEST(KitJson, ReadsStrictJson) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {R"({"a":[1,2.5,-3e2,true,false,null,"x\/y\u00e9\ud83d\ude00"]})", true},
        {"  [ ]  ", true},
        {"[1,]", false},
        {"{\"a\":1,\"a\":2}", false},
        {"\"\\ud800\"", false},
        {R"({"a":"\ud83d"})", false},
        {"\"a\tb\"", false},
        {"01", false},
        {"1.", false},
        {"+1", false},
        {"1e999", false},
        {"[1] x", false},
        {"\"\xc3\x28\"", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parseJson(c.text).has_value(), c.ok) << c.text;
    auto v = parseJson(R"({"n":9007199254740993,"r":0.1,"big":123456789012345678901,"s":"x\/\u00e9"})");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->find("n")->isInteger());
    // 2^53 + 1 has no exact double, so this would fail if integers were read through one.
    EXPECT_EQ(v->find("n")->integer(), 9007199254740993LL);
    EXPECT_FALSE(v->find("r")->isInteger());
    EXPECT_EQ(v->find("r")->text, "0.1");
    EXPECT_EQ(v->find("r")->numberValue(), 0.1);
    // Past the 64-bit range, yet still finite as a double, so it parses but is no integer.
    EXPECT_FALSE(v->find("big")->isInteger());
    EXPECT_EQ(v->stringAt("s"), "x/\xc3\xa9");
    // 66 brackets put the innermost array at depth 65, one past the limit.
    std::string deep(Json::kMaxDepth + 2, '[');
    EXPECT_FALSE(parseJson(deep + std::string(Json::kMaxDepth + 2, ']')));
}

TEST(KitJson, CompactnessEscapesAndWriting) {
    auto j = parseJson(R"({"a":"\u4e2d\ud83d\ude42\/","b":[1,-2.5e3,true,null]})", true);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->find("a")->text, "中🙂/");
    EXPECT_EQ(j->find("b")->items.size(), 4u);
    // The space after the colon is the only difference that matters between these two calls.
    EXPECT_FALSE(parseJson(R"({"a": "1"})", true));
    EXPECT_TRUE(parseJson(R"({"a": "1"})", false));
    EXPECT_EQ(writeJson(*parseJson(R"({"t":"a\"b\n","n":-2.5e3})", true)), R"({"t":"a\"b\n","n":-2.5e3})");
    EXPECT_EQ(writeJson(Json::object({{"c", Json::string("\x01")}, {"k", Json::number(-7)}})),
              R"({"c":"\u0001","k":-7})");
}

}  // namespace
}  // namespace sandbox::kit
