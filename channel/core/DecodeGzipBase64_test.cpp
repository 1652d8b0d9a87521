/*
 * Checks the wire coding against hand-worked vectors and against the sandbox's fake channel
 * server, which codes replies and decodes requests with the same key. Each test begins with a
 * deployment file holding a test key, and some swap in a simpler key whose numbers can be followed
 * by hand. The other tests feed damaged replies, unusable key tables and extreme sizes, and expect
 * absent results. The gzip helper is also exercised directly.
 */
#include "channel/core/DecodeGzipBase64.h"

#include <zlib.h>

#include "channel/core/ChannelTestSupport.h"
#include "channel/core/duvLFCGzipUtillity.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSString.h"

using namespace channel_test;
namespace fake = sandbox::channel;

namespace {

class WireCodingTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        useKey(testKey());
    }
    // Writes the key into the bundle's deployment file and reloads it; without the reload the
    // coder would go on using the table read earlier. The key member is kept in step, because the
    // fake's calls take it as an argument.
    void useKey(const fake::Key& k) {
        key = k;
        writeBundlePlist("ZQDeploy.plist", Value::dictionary({{"apiBase", "http://127.0.0.1/sdkapicoupon2/"},
                                                              {"codingKey", keyValue(key)}}));
        ZQRouteTable::reloadDeployment();
    }
    static std::string text(const Value& data) { return std::string(data.bytes().begin(), data.bytes().end()); }
    static Value data(const std::string& s) { return Value::data(s.data(), s.size()); }
    fake::Key key{};
};

// Entry i is i, so a coded number is the character's code plus its position within the block of
// 64.
fake::Key identityKey() {
    fake::Key k{};
    for (size_t i = 0; i < 64; ++i) k[i] = static_cast<uint16_t>(i);
    return k;
}

TEST_F(WireCodingTest, OneVectorWorkedByHand) {
    useKey(identityKey());
    // The nine JSON bytes give the Base64 text "eyJhIjoiMSJ9". Its first characters code as 101+0,
    // 121+1, 74+2 and 104+3, and the last, "9", as 57+11 = 68.
    EXPECT_EQ(DecodeGzipBase64::codeText(R"({"a":"1"})"), "x101_122_76_107_77_111_117_112_85_92_84_68y");
    Value body = DecodeGzipBase64::codingJSON(Value::dictionary({{"a", "1"}}));
    ASSERT_TRUE(body.isData());
    // 0x1f 0x8b are the two bytes that open a gzip stream, which shows that the body is not
    // zlib-wrapped.
    EXPECT_EQ(body.bytes()[0], 0x1f);
    EXPECT_EQ(body.bytes()[1], 0x8b);
    EXPECT_EQ(fake::inflate(text(body)), "x101_122_76_107_77_111_117_112_85_92_84_68y");
}

TEST_F(WireCodingTest, FortyNineBytesGiveTwoLinesAndSeventyNumbers) {
    // Six characters before the x's and two after make 49 bytes. Base64 pads that to 17 groups of
    // 4, or 68 characters; the CR LF after the 64th brings the count to 70 numbers.
    std::string json = R"({"k":")" + std::string(41, 'x') + R"("})";
    ASSERT_EQ(json.size(), 49u);
    auto coded = DecodeGzipBase64::codeText(json);
    ASSERT_TRUE(coded);
    std::string inner = coded->substr(1, coded->size() - 2);
    EXPECT_EQ(std::count(inner.begin(), inner.end(), '_') + 1, 70);
    // The fake reads the line layout back: 64, CR LF, 4.
    std::string why;
    auto b64 = fake::uncodeRequestText(*coded, key, &why);
    ASSERT_TRUE(b64) << why;
    EXPECT_EQ(b64->size(), 68u);
}

TEST_F(WireCodingTest, PositionSixtyFourUsesTheFirstKeyEntryAgain) {
    fake::Key k{};
    // Only entry 0 is non-zero, so a number of 1000 or more marks a position that used it: 0, 64
    // and so on. Base64 characters alone stay below 128.
    k[0] = 1000;
    useKey(k);
    std::string json = R"({"k":")" + std::string(60, 'y') + R"("})";
    auto coded = DecodeGzipBase64::codeText(json);
    ASSERT_TRUE(coded);
    auto numbers = NSString::componentsSeparatedByString(coded->substr(1, coded->size() - 2), "_");
    ASSERT_GT(numbers.size(), 67u);
    EXPECT_GE(std::stoi(numbers[0]), 1000);
    // CR is 13 and LF is 10, hence 13 + 1000 and 10 + 0. A key position that restarted on each
    // line, or skipped the break, would give other numbers here.
    EXPECT_LT(std::stoi(numbers[1]), 1000);
    // The line break after 64 characters is coded too: CR with entry 0, LF with entry 1.
    EXPECT_EQ(numbers[64], "1013");
    EXPECT_EQ(numbers[65], "10");
}

TEST_F(WireCodingTest, ClientAndFakeDecodeEachOther) {
    const char* cases[] = {R"({"msg":"登录成功","z":1,"list":[1,2.5,true,null]})",
                           R"({"text":"中文 and emoji 🙂"})", R"([])",
                           R"({"long":")"
                           "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnop"
                           R"("})"};
    for (const char* json : cases) {
        auto parsed = fake::parseJson(json, false);
        ASSERT_TRUE(parsed) << json;
        // The client must inflate both wrappers, so each case is sent in each.
        for (auto wrapper : {fake::Wrapper::Gzip, fake::Wrapper::Zlib}) {
            Value decoded =
                DecodeGzipBase64::decodingJSON(data(fake::ChannelServer::encodeReply(*parsed, key, wrapper)));
            Value expected = NSJSONSerialization::JSONObjectWithBytes(json);
            EXPECT_TRUE(decoded.isEqual(expected)) << json;
        }
    }
    // The other direction: the client codes and the fake decodes, with text outside ASCII and a
    // slash that must come back unchanged.
    Value request = Value::dictionary({{"z", "张三"}, {"b", "p@ss/word"}, {"e", "00000000-0000"}});
    std::string why;
    auto back = fake::ChannelServer::decodeRequest(text(DecodeGzipBase64::codingJSON(request)), key, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->find("z")->text, "张三");
    EXPECT_EQ(back->find("b")->text, "p@ss/word");
}

TEST_F(WireCodingTest, RepliesThatMustNotDecode) {
    // The eighty q's alone need more than 64 Base64 characters, so the reply coded with line
    // breaks really contains one.
    auto reply = *fake::parseJson(R"({"z":1,"b":")" + std::string(80, 'q') + R"("})", false);
    // Base64 with line breaks (strict decoding refuses them).
    EXPECT_FALSE(
        DecodeGzipBase64::decodingJSON(data(fake::ChannelServer::encodeReply(reply, key, fake::Wrapper::Gzip, true))));
    std::string good = fake::ChannelServer::encodeReply(reply, key);
    // The control: the same reply on one line does decode, so the refusals around it come from the
    // damage and not from the content.
    EXPECT_TRUE(DecodeGzipBase64::decodingJSON(data(good)));
    EXPECT_FALSE(DecodeGzipBase64::decodingJSON(data(good.substr(0, good.size() / 2))));  // truncated
    EXPECT_FALSE(DecodeGzipBase64::decodingJSON(data("not compressed at all")));
    EXPECT_FALSE(DecodeGzipBase64::decodingJSON(Value::data(Bytes{})));
    // "x" is too short to hold a frame, and "xy" is a frame around an empty body.
    EXPECT_FALSE(DecodeGzipBase64::decodingJSON(data(fake::deflateStored("x", fake::Wrapper::Gzip))));
    EXPECT_FALSE(DecodeGzipBase64::decodingJSON(data(fake::deflateStored("xy", fake::Wrapper::Gzip))));
    // Valid Base64 of bytes that are not UTF-8.
    std::string notUTF8 = fake::codeText(fake::base64Encode("\xff\xfe{}"), key);
    EXPECT_FALSE(DecodeGzipBase64::decodingJSON(data(fake::deflateStored(notUTF8, fake::Wrapper::Gzip))));
    // A different key decodes to garbage, never to a value.
    fake::Key other = key;
    // Flipping this bit changes the entry by 64, so the characters at positions 3 and 67 come out
    // 64 away from the right ones.
    other[3] ^= 0x40;
    EXPECT_FALSE(DecodeGzipBase64::decodingJSON(data(fake::ChannelServer::encodeReply(reply, other))));
}

TEST_F(WireCodingTest, WithoutAValidKeyNothingIsCodedAndThatIsLoggedOnce) {
    // The three cases are a missing entry, an array of the wrong length and a value that is not an
    // array.
    for (Value bad : {Value(), Value::array({1, 2, 3}), Value("key")}) {
        Value settings = Value::mutableDictionary({{"apiBase", "http://127.0.0.1/sdkapicoupon2/"}});
        if (bad) settings.set("codingKey", bad);
        writeBundlePlist("ZQDeploy.plist", settings);
        ZQRouteTable::reloadDeployment();
        // Cleared after the reload and before the two calls, so the count covers just their lines:
        // the first call logs the bad key, the second stays quiet.
        log().clear();
        EXPECT_FALSE(DecodeGzipBase64::codingJSON(Value::dictionary({{"a", "1"}})));
        EXPECT_FALSE(DecodeGzipBase64::codingJSON(Value::dictionary({{"a", "2"}})));
        size_t lines = 0;
        for (const auto& l : log().lines()) lines += l.find("codingKey") != std::string::npos;
        EXPECT_EQ(lines, 1u);
    }
    Value outOfRange = keyValue(testKey()).mutableCopy();
    // The table keeps its 64 entries, but 70000 is above 65535, the most a 16-bit entry holds; one
    // such entry makes the whole table invalid.
    outOfRange.replaceAt(5, Value(70000));
    writeBundlePlist("ZQDeploy.plist", Value::dictionary({{"codingKey", outOfRange}}));
    ZQRouteTable::reloadDeployment();
    EXPECT_FALSE(ZQRouteTable::codingKey());
}

TEST_F(WireCodingTest, GzipAndInflateEdges) {
    log().clear();
    EXPECT_FALSE(duvLFCGzipUtillity::gzipData(Value::data(Bytes{})));
    EXPECT_TRUE(log().contains("+[duvLFCGzipUtillity gzipData:]: Error: Can't compress an empty or nil NSData object"));
    EXPECT_FALSE(duvLFCGzipUtillity::gzipData(Value()));
    // Incompressible input still fits (the buffer is zlib's bound).
    Bytes noise(100000);
    uint32_t x = 12345;
    // A linear congruential generator with a fixed seed, so each run packs the same bytes. The top
    // byte of each state is taken, as the low bits of such a generator repeat soon.
    for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
    Value packed = duvLFCGzipUtillity::gzipData(Value::data(noise));
    ASSERT_TRUE(packed);
    EXPECT_EQ(duvLFCGzipUtillity::uncompressZippedData(packed).bytes(), noise);
    EXPECT_EQ(fake::inflate(text(packed)), std::string(noise.begin(), noise.end()));
    // zlib and gzip wrappers give the same bytes.
    std::string plain = "the same bytes, twice wrapped";
    EXPECT_EQ(text(duvLFCGzipUtillity::uncompressZippedData(data(fake::deflateStored(plain, fake::Wrapper::Zlib)))),
              plain);
    EXPECT_EQ(text(duvLFCGzipUtillity::uncompressZippedData(data(fake::deflateStored(plain, fake::Wrapper::Gzip)))),
              plain);
    EXPECT_TRUE(duvLFCGzipUtillity::uncompressZippedData(Value::data(Bytes{})).bytes().empty());
}

TEST_F(WireCodingTest, InflationStopsPastSixteenMebibytes) {
    // 17 MiB of zeros pack into a small input, so the refusal must come from the inflated size.
    std::string zeros(17u << 20, '\0');
    Bytes packed(compressBound(zeros.size()));
    uLongf size = packed.size();
    ASSERT_EQ(compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size(), 9), Z_OK);
    // compress2 has put the real length into size; the rest of the bound-sized buffer is cut off.
    packed.resize(size);
    EXPECT_FALSE(duvLFCGzipUtillity::uncompressZippedData(Value::data(packed)));
    // One MiB stays under the limit and must come back whole.
    std::string fits(1u << 20, 'a');
    EXPECT_EQ(
        duvLFCGzipUtillity::uncompressZippedData(data(fake::deflateStored(fits, fake::Wrapper::Zlib))).bytes().size(),
        fits.size());
}

// Coded texts are read unit by unit: ASCII ones in place, others through
// UTF-16, with the same result (the frame is one unit at each end).
TEST_F(WireCodingTest, CodedTextsReadTheSameInEitherForm) {
    // With this key 101, 122 and 76 less 0, 1 and 2 give 101, 121 and 74, the text "eyJ". Entry 0
    // being 0 also means that a first piece without digits yields 0 and is refused.
    useKey(identityKey());
    struct Case {
        const char* coded;
        std::optional<std::string> b64;
    } cases[] = {
        {"x101_122_76y", "eyJ"},
        {"\u00e9101_122_76y", "eyJ"},                   // a two-byte frame is one unit
        {"x101_122_76\u00fc", "eyJ"},                   // at either end
        {"x 101_+122_76abcy", "eyJ"},                   // blanks, a sign and trailing text
        {"\U0001F642101_122_76y", std::nullopt},        // half the frame stays in the first piece
        {"x101_\uFF11\uFF12\uFF12_76y", std::nullopt},  // full-width digits are no digits
        {"x101_122_76\xffy", std::nullopt},             // not UTF-8
        {"xy", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeGzipBase64::uncodeText(c.coded), c.b64) << c.coded;
}

TEST_F(WireCodingTest, KeyTableAndSplitter) {
    useKey(identityKey());
    Value table = DecodeGzipBase64::getArray();
    ASSERT_EQ(table.count(), 64u);
    EXPECT_EQ(table[63].str(), std::string(1, '?'));
    // Three characters but four units, as the emoji is a surrogate pair.
    EXPECT_EQ(DecodeGzipBase64::getArrayFromStr("a中🙂").count(), 4u);
    EXPECT_EQ(DecodeGzipBase64::getArrayFromStr("").count(), 0u);
}

}  // namespace
