/*
 * Checks the wire functions against known values, then drives the fake over real loopback HTTP
 * with libcurl, both inside the test process and as a child process. Request bodies come from
 * publicJson plus the call's own keys, coded by AggregatorWire::encodeBody, and go out through
 * fetch. Tests then compare the reply with what the fake recorded. Fetches run one after another,
 * so the last record belongs to the latest request.
 */
#include "sandbox/aggregator/FakeAggregator.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "sandbox/ProgramPath.h"
#include "sandbox/ServerScript.h"
#include "sandbox/aggregator/AggregatorWire.h"
#include "sandbox/kit/Json.h"

using namespace sandbox;
using namespace std::chrono_literals;

namespace {

// code is the transport result and status the HTTP one; status stays 0 when no HTTP response was
// read, as with a refused connection.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

// libcurl may deliver a body in several pieces, so each is appended. Returning anything but the
// full byte count would make libcurl abort the transfer.
size_t onBody(char* data, size_t size, size_t n, void* user) {
    static_cast<Fetched*>(user)->body.append(data, size * n);
    return size * n;
}

Fetched fetch(const std::string& url, const std::string& postBody = "", bool post = false) {
    Fetched f;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Stops libcurl from tidying dot segments, so the path goes out as the test wrote it.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    if (post) {
        // libcurl keeps this pointer without copying the bytes, so postBody has to outlive
        // curl_easy_perform. The explicit size below spares it from looking for a terminating
        // zero.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody.size()));
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &f);
    // Bounds each fetch to ten seconds, so a host that fails to answer fails the test instead of
    // hanging it.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    f.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
    curl_easy_cleanup(c);
    return f;
}

std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would give a negative index into digits; 0x85 gives "85".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A request JSON carrying every public key with its kind, plus the call's own keys.
std::string publicJson(const std::string& extra) {
    // extra is pasted just before the closing brace, so it must be empty or begin with a comma.
    // The empty idfa and zero dpi are deliberate examples of values that pass, since kinds are
    // checked and not emptiness.
    return R"({"channel_code":977,"platform":1,"device_id":"d","idfa":"","session_id":"s","sdk_v":"2.5.4",)"
           R"("sdk_sub_v":"v1","channel_sdk_v":"3.4","product_v":"","device_os":"iOS","device_os_v":"15.0",)"
           R"("device_name":"iPhone14,2","debug":true,"screen_height":2532,"screen_width":1170,"dpi":0,)"
           R"("net_type":1,"time":1700000000000)" +
           extra + "}";
}

TEST(AggregatorWire, KnownAnswers) {
    EXPECT_EQ(AggregatorWire::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(AggregatorWire::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The classic single-DES vector: the first block is the bare cipher, the second the padding block.
    std::string key("\x13\x34\x57\x79\x9b\xbc\xdf\xf1", 8);
    auto cipher = AggregatorWire::desEncrypt(std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8), key);
    ASSERT_TRUE(cipher);
    // Eight bytes of plain text already fill a block, so PKCS#7 adds a whole block of padding.
    ASSERT_EQ(cipher->size(), 16u);
    EXPECT_EQ(hexOf(cipher->substr(0, 8)), "85e813540f0ab405");
    EXPECT_EQ(AggregatorWire::desDecrypt(*cipher, key), std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8));
    // Twelve bytes are one and a half blocks, so the length alone is refused.
    EXPECT_FALSE(AggregatorWire::desDecrypt(cipher->substr(0, 12), key));
    EXPECT_FALSE(AggregatorWire::desDecrypt(*cipher, "another"));
}

TEST(AggregatorWire, KeyTextsGiveTheirFirstEightBytesZeroPadded) {
    // The explicit length keeps the zero bytes in the expected string; without it the literal
    // would end after "abc".
    EXPECT_EQ(AggregatorWire::desKey("abc"), std::string("abc\0\0\0\0\0", 8));
    EXPECT_EQ(AggregatorWire::desKey("quenbrisk"), "quenbris");
    EXPECT_EQ(AggregatorWire::desKey(""), std::string(8, '\0'));
}

TEST(AggregatorWire, FormsSplitAtAmpersandsAndTheFirstEquals) {
    auto fields = AggregatorWire::splitForm("json_data=a=b&product_code=c&sign");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], std::make_pair(std::string("json_data"), std::string("a=b")));
    EXPECT_EQ(fields[2], std::make_pair(std::string("sign"), std::string()));
    // Just the upper-case "%2B" is turned back; "%2b" and "%20" must survive untouched.
    EXPECT_EQ(AggregatorWire::unescapePlus("a%2Bb%2b%20"), "a+b%2b%20");
}

TEST(FakeAggregatorServer, DecodesWithItsOwnCodeAndRefusesBadRequests) {
    FakeAggregator fake({"pc", "product-key-longer-than-8", 300ms, 60000ms});
    std::string host = fake.addHost();
    ASSERT_FALSE(host.empty());
    std::string json = publicJson(R"(,"uid":"u1","user_name":"n","token":"t")");
    Fetched ok = fetch(host + kAggregatorCheckLoginPath,
                       AggregatorWire::encodeBody(json, "pc", "product-key-longer-than-8"), true);
    EXPECT_EQ(ok.status, 200);
    auto reply = kit::parseJson(ok.body);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->find("result")->boolean);

    // Each case spoils one thing and expects the message of the check that should catch it. The
    // wrong code is also what its sign was made with, yet the code is reported because it is
    // compared first. In "no sign", the field check fails before "x" is ever decoded.
    struct Case {
        std::string name;
        std::string body;
        std::string failure;
    } cases[] = {
        {"wrong key", AggregatorWire::encodeBody(json, "pc", "other-key"), "bad sign"},
        {"wrong code", AggregatorWire::encodeBody(json, "zz", "product-key-longer-than-8"), "unknown product code zz"},
        {"missing key",
         AggregatorWire::encodeBody(publicJson(R"(,"uid":"u1","user_name":"n")"), "pc", "product-key-longer-than-8"),
         "missing key token"},
        {"wrong kind",
         AggregatorWire::encodeBody(publicJson(R"(,"uid":1,"user_name":"n","token":"t")"), "pc",
                                    "product-key-longer-than-8"),
         "wrong kind of uid: 1"},
        {"no sign", "json_data=x&product_code=pc", "missing form field"},
    };
    for (const Case& c : cases) {
        Fetched refused = fetch(host + kAggregatorCheckLoginPath, c.body, true);
        EXPECT_EQ(refused.status, 400) << c.name;
        EXPECT_EQ(fake.calls().back().failure, c.failure) << c.name;
        EXPECT_FALSE(fake.calls().back().accepted) << c.name;
    }
    auto calls = fake.calls();
    // One accepted request plus the five refused ones: refusals are recorded as well.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_TRUE(calls[0].accepted);
    EXPECT_EQ(calls[0].host, host);
    EXPECT_EQ(calls[0].field("uid"), "u1");
    EXPECT_EQ(calls[0].field("channel_code"), "977");
}

TEST(FakeAggregatorServer, ScriptedRepliesPagesAndBadHosts) {
    FakeAggregator fake;
    std::string good = fake.addHost();
    fake.scriptReply(kAggregatorInitPath, R"({"result":false,"error":{"id":"10001","message":"m"}})");
    fake.setServerList("pc", "977", R"(["http://a","http://b"])");
    fake.setAntiAddiction("pc", "977", R"({"limit":1})");
    const std::string initJson = publicJson(
        R"(,"deviceCustomeName":"","mobileProviderCode":"00","wifiName":"","wifiIP":"","capacityAll":"1.00",)"
        R"("capacityLast":"1.00","powerLast":"100","os_language":"zh","country_code":"CN","ismobiledevice":1,)"
        R"("imei":"","imsi":"","wifimac":"","bluetooth_mac":"","push_token":"v2")");
    std::string body = AggregatorWire::encodeBody(initJson, "demo-product-code", "demo-product-key");
    // The scripted refusal is used once, so the same body sent again gets the built-in default.
    EXPECT_EQ(fetch(good + kAggregatorInitPath, body, true).body,
              R"({"result":false,"error":{"id":"10001","message":"m"}})");
    EXPECT_EQ(fetch(good + kAggregatorInitPath, body, true).body, R"({"result":true,"data":{}})");
    // The verdict concerns the request, not the reply.
    EXPECT_TRUE(fake.calls().back().accepted) << fake.calls().back().failure;
    EXPECT_EQ(fetch(good + "/pc-977.html").body, R"(["http://a","http://b"])");
    EXPECT_EQ(fetch(good + "//pc-977.html").body, R"(["http://a","http://b"])");
    EXPECT_EQ(fetch(good + "/pc/977.html").body, R"({"limit":1})");
    EXPECT_EQ(fetch(good + "/pc/978.html").status, 404);
    // The 404 is counted too, and the second record keeps its double slash although it was served
    // the same page.
    ASSERT_EQ(fake.pageRequests().size(), 4u);
    EXPECT_EQ(fake.pageRequests()[1].path, "//pc-977.html");

    struct Case {
        AggregatorHostBehaviour behaviour;
        long status;
        std::string body;
        bool transportFails;
    } cases[] = {
        {AggregatorHostBehaviour::Html500, 500, "", false},
        {AggregatorHostBehaviour::Empty200, 200, "", false},
        {AggregatorHostBehaviour::JsonArray, 200, "[1,2,3]", false},
        {AggregatorHostBehaviour::Dropped, 0, "", true},
        {AggregatorHostBehaviour::Garbage, 0, "", true},
        {AggregatorHostBehaviour::Closed, 0, "", true},
    };
    // Each host joins the same fake, so one body signed for the default product serves for all of
    // them. An empty expected body is not compared, which lets Html500 leave its page text open.
    for (const Case& c : cases) {
        std::string host = fake.addHost(c.behaviour);
        ASSERT_FALSE(host.empty());
        Fetched f = fetch(host + kAggregatorInitPath, body, true);
        EXPECT_EQ(f.code != CURLE_OK, c.transportFails) << host;
        EXPECT_EQ(f.status, c.status) << host;
        if (!c.body.empty()) {
            EXPECT_EQ(f.body, c.body);
        }
    }
}

TEST(FakeAggregatorServer, WritesEncipheredConfigurations) {
    std::string archive = "bplist00 not really, any bytes";
    std::string cipher = FakeAggregator::encipherConfig(archive, "quenbrisk");
    // The 30 archive bytes take two bytes of padding and become 32.
    EXPECT_EQ(cipher.size() % 8, 0u);
    EXPECT_GT(cipher.size(), archive.size());
    // Deciphers with a key text one letter shorter, which works because both share the first eight
    // bytes.
    EXPECT_EQ(AggregatorWire::desDecrypt(cipher, "quenbris"), archive);
}

TEST(FakeAggregatorServer, RunsAsAChildProcess) {
    ServerProcess child;
    // The script sets up the child through text lines, and the expected page below shows "{host0}"
    // replaced by the first host's URL. The "n":1 member sets the reply apart from the built-in
    // default, proving that the reply line took effect.
    ASSERT_TRUE(child.start(pathFromProgram(FAKE_AGGREGATOR_SERVER_PATH),
                            "product pc pk\nlifetime 30\nhost normal\nhost stalled\n"
                            "serverlist pc 977 [\"{host0}\"]\nreply /v1/api/init 200 {\"result\":true,\"n\":1}\n"));
    std::string base = "http://127.0.0.1:" + std::to_string(child.port());
    EXPECT_EQ(fetch(base + "//pc-977.html").body, "[\"" + base + "\"]");
    std::string body = AggregatorWire::encodeBody(
        publicJson(
            R"(,"deviceCustomeName":"","mobileProviderCode":"","wifiName":"","wifiIP":"","capacityAll":"1.00",)"
            R"("capacityLast":"1.00","powerLast":"100","os_language":"zh","country_code":"CN","ismobiledevice":1,)"
            R"("imei":"","imsi":"","wifimac":"","bluetooth_mac":"","push_token":"v2")"),
        "pc", "pk");
    EXPECT_EQ(fetch(base + kAggregatorInitPath, body, true).body, R"({"result":true,"n":1})");
}

}  // namespace
