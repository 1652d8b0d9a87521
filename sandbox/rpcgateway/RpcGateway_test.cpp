// The fake gateway on its own: its codecs, the checks it records as faults,
// its answers, and the child-process form. Requests are made with libcurl
// directly, so that nothing of the client under test is involved.
#include "sandbox/rpcgateway/RpcGateway.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "sandbox/ProgramPath.h"
#include "sandbox/ServerScript.h"
#include "sandbox/TestCertificates.h"
#include "sandbox/rpcgateway/GatewayCodecs.h"

using namespace sandbox;
using namespace sandbox::gateway;

namespace {

// status is 0 when no HTTP response arrived, which is how a failed transfer shows in the tests.
struct Answer {
    long status = 0;
    std::string body, headers;
};

// Serves both the body and the header callback. libcurl aborts the transfer when the returned
// count differs from the bytes it handed over.
size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// The given headers replace libcurl's own of the same name, so a test can send wrong ones. libcurl
// keeps only pointers to the body and the list, so both must last until curl_easy_perform() is
// done.
Answer post(const std::string& url, const std::string& body, std::vector<std::string> headers) {
    Answer a;
    CURL* c = curl_easy_init();
    curl_slist* list = nullptr;
    for (auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    // Given explicitly because a gzip body may contain zero bytes, where libcurl would otherwise
    // stop measuring.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &a.headers);
    curl_easy_setopt(c, CURLOPT_CAINFO, TestCertificates::shared().caCertFile.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(c);
    return a;
}

// Compresses in a single deflate() call, so the result must fit in the text's size plus 64 bytes.
// Window bits 31 are 15 plus 16, the zlib setting for a gzip header and trailer instead of zlib's
// own.
std::string gzipOf(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(text.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A well-formed request body for an operation and one JSON element.
std::string form(const std::string& type, const std::string& element) {
    // form("echo.op", "1") gives "operationType=echo.op&requestData=%5B1%5D"; the type itself is
    // not escaped.
    std::string escaped;
    // unsigned char matters for bytes above 0x7F: 0xC3 must print as "%C3", not as a sign-extended
    // int. The 4-byte buffer below holds the percent sign, two digits and the terminating zero.
    for (unsigned char c : "[" + element + "]") {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            escaped.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            escaped += buf;
        }
    }
    return "operationType=" + type + "&requestData=" + escaped;
}

// Needs the body exactly as it will be sent, since its size becomes Content-Length. "Cookie;" with
// a semicolon is libcurl's way to send a field with no value; "Cookie:" would leave the field out.
std::vector<std::string> goodHeaders(const std::string& uuid, const std::string& body) {
    return {"Content-Type: application/x-www-form-urlencoded; charset=utf-8", "uuid: " + uuid, "Connection: Keep-Alive",
            "Cookie;", "Content-Length: " + std::to_string(body.size())};
}

TEST(GatewayCodecs, DecodeWhatTheyShould) {
    EXPECT_EQ(percentDecode("a%20b%2Fc"), "a b/c");
    EXPECT_EQ(percentDecode("a+b", true), "a b");
    EXPECT_FALSE(percentDecode("%4"));
    EXPECT_FALSE(percentDecode("%zz"));
    auto pairs = splitForm("a=1&b=x%26y");
    ASSERT_TRUE(pairs);
    EXPECT_EQ((*pairs)[1], std::make_pair(std::string("b"), std::string("x&y")));
    EXPECT_FALSE(splitForm("novalue"));
    EXPECT_TRUE(isFullyEscaped("%5B%7B%22a%22%7D%5D"));
    EXPECT_FALSE(isFullyEscaped("[{\"a\"}]"));
    EXPECT_EQ(base64Decode("YWJj", false), "abc");
    // "-", "_" and "8" are 62, 63 and 60, or 111110 111111 111100 in bits; the first 16 bits are
    // FB FF.
    EXPECT_EQ(base64Decode("-_8=", true), std::string("\xfb\xff", 2));
    EXPECT_FALSE(base64Decode("-_8=", false));
    EXPECT_FALSE(base64Decode("YQ=a", false));
    EXPECT_EQ(base64Encode("ab", true), "YWI=");
    EXPECT_EQ(gunzip(gzipOf("hello")), "hello");
    EXPECT_FALSE(gunzip("not gzip"));
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(jsonQuote("a\"\n"), "\"a\\\"\\u000a\"");
}

TEST(RpcGateway, AWellFormedCallIsAnsweredWithoutFaults) {
    RpcGateway gateway;
    ASSERT_TRUE(gateway.start());
    const std::string body = form("echo.op", R"({"a":"x y"})");
    Answer a = post(gateway.gatewayURL(), body, goodHeaders("0f0e0d0c-0b0a-4908-8706-050403020100", body));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, R"({"resultStatus":1000,"result":{"a":"x y"}})");
    EXPECT_NE(a.headers.find("ETag: \"" + md5Hex(a.body) + "\""), std::string::npos);
    // The operand after << is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(gateway.faults().empty()) << gateway.faults().front();

    // The same body with its ETag: not modified.
    auto headers = goodHeaders("1f0e0d0c-0b0a-4908-8706-050403020100", body);
    // The quotes belong to the ETag and are part of the comparison. The uuid above is a new one,
    // as a repeated one would be a fault of its own.
    headers.push_back("If-None-Match: \"" + md5Hex(a.body) + "\"");
    EXPECT_EQ(post(gateway.gatewayURL(), body, headers).status, 304);
    EXPECT_TRUE(gateway.faults().empty());
}

TEST(RpcGateway, RecordsWhatTheClientGotWrong) {
    RpcGateway gateway;
    ASSERT_TRUE(gateway.start());
    const std::string body = form("echo.op", "1");
    const std::string uuid = "2f0e0d0c-0b0a-4908-8706-050403020100";
    post(gateway.gatewayURL(), body, goodHeaders(uuid, body));
    post(gateway.gatewayURL(), body, goodHeaders(uuid, body));  // the same uuid again
    post(gateway.gatewayURL(), gzipOf(body), goodHeaders("3f0e0d0c-0b0a-4908-8706-050403020100", gzipOf(body)));
    // One request with several mistakes. The body is 14 + 1 + 13 + 5 = 33 bytes, so its
    // Content-Length is right; the unescaped brackets still parse, which brings out both the
    // escaping fault and the element count.
    post(gateway.gatewayURL(), "operationType=x&requestData=[1,2]",
         {"Content-Type: text/plain", "uuid: NOT-A-UUID", "Content-Length: 33"});
    const auto faults = gateway.faults();
    auto has = [&](const std::string& part) {
        return std::any_of(faults.begin(), faults.end(), [&](auto& f) { return f.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("uuid used twice"));
    EXPECT_TRUE(has("Content-Encoding \"\" on a gzip body"));
    EXPECT_TRUE(has("Content-Type: text/plain"));
    EXPECT_TRUE(has("uuid not a lower-case UUID"));
    EXPECT_TRUE(has("no Cookie field"));
    EXPECT_TRUE(has("not fully escaped"));
    EXPECT_TRUE(has("holds 2 elements"));
}

// The request's element is read by the fakes' own strict reader and kept as
// its compact writing, numbers as the client wrote them: what the client's
// reader would let by is a fault here.
TEST(RpcGateway, ReadsTheRequestDataStrictlyAndKeepsItsElementAsWritten) {
    RpcGateway gateway;
    ASSERT_TRUE(gateway.start());
    struct Case {
        const char* element;
        const char* kept;  // nullptr: refused
    } cases[] = {
        {R"({ "n" : 1.50, "e" : 1E2, "s" : "a\/b\u00e9" })", "{\"n\":1.50,\"e\":1E2,\"s\":\"a/b\xc3\xa9\"}"},
        {R"({"a":1,"a":2})", nullptr},
        {R"(["\udc00"])", nullptr},
        {R"(["\ud800x"])", nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        const size_t faultsBefore = gateway.faults().size();
        const std::string body = form("echo.op", c.element);
        char uuid[40];
        // Gives 8f000000-..., then 8f000001-..., a new uuid for each case. 8 digits plus 28 fixed
        // characters make 36, and the literal is unsigned, as %x requires.
        std::snprintf(uuid, sizeof uuid, "%08x-0b0a-4908-8706-050403020100", 0x8f000000 + n++);
        Answer a = post(gateway.gatewayURL(), body, goodHeaders(uuid, body));
        const auto faults = gateway.faults();
        if (c.kept) {
            EXPECT_EQ(a.status, 200);
            EXPECT_EQ(faults.size(), faultsBefore) << faults.back();
            ASSERT_FALSE(gateway.calls().empty());
            EXPECT_EQ(gateway.calls().back().requestJSON, c.kept);
        } else {
            EXPECT_EQ(a.status, 400);
            // Exactly one new fault shows that the headers and the escaping were in order and only
            // the JSON reading refused the element.
            ASSERT_EQ(faults.size(), faultsBefore + 1);
            EXPECT_EQ(faults.back(), "requestData is no JSON array");
        }
    }
}

TEST(RpcGateway, AnswersReportsAndUploadsAndQueuedReplies) {
    RpcGateway gateway;
    ASSERT_TRUE(gateway.start());
    const std::string kdid = "AAAAAAAAAAAAAwAAAAAAAAAA";
    // ID4 and IC2 carry the same kdid, from which apdidFor() and tokenFor() give the expected
    // values below.
    const std::string report =
        R"({"os":"ios","apdid":"","token":"","umidToken":"","version":"3","lastTime":"","dataMap":{"IE1":"ios",)"
        R"("IE10":"deviceinfo-iossdk-v1001","IA3":"AMSecSecuritySDK","IA4":"1.3.4.20180409","ID1":"","ID2":"",)"
        R"("ID15":"","ID16":"","IC3":"","ID4":")" +
        kdid + R"(","IC2":")" + kdid + R"("}})";
    std::string body = form(RpcGateway::kReportOperation, report);
    Answer a = post(gateway.gatewayURL(), body, goodHeaders("4f0e0d0c-0b0a-4908-8706-050403020100", body));
    EXPECT_NE(a.body.find("\"apdid\":\"" + gateway.apdidFor(kdid) + "\""), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("\"token\":\"" + gateway.tokenFor(kdid) + "\""), std::string::npos);

    // Thirteen digits, then five commas, which count as six fields and pass the minimum of five;
    // the closing ";" ends the line.
    const std::string log = "2024091512000,boom,tid,kdid,iPhone14,2;";
    // The text "gzip" goes before the real gzip stream and both are encoded together. Base64 needs
    // no JSON escaping, so the payload can simply be put between quotes.
    const std::string payload = base64Encode("gzip" + gzipOf(R"({"type":"","error":")" + log + "\"}"), true);
    body = form(RpcGateway::kErrorLogOperation, "\"" + payload + "\"");
    a = post(gateway.gatewayURL(), body, goodHeaders("5f0e0d0c-0b0a-4908-8706-050403020100", body));
    EXPECT_EQ(a.body, R"({"resultStatus":1000,"result":"{\"success\":true}"})");
    EXPECT_EQ(gateway.uploadedLogs(), std::vector<std::string>{log});

    // Used up by the next request, whose echo it replaces. With no result text given, the reply
    // has no "result" member.
    gateway.queueReply(RpcGateway::resultReply(1001, "", "memo", "tips"));
    body = form("echo.op", "1");
    a = post(gateway.gatewayURL(), body, goodHeaders("6f0e0d0c-0b0a-4908-8706-050403020100", body));
    EXPECT_EQ(a.body, R"({"resultStatus":1001,"memo":"memo","tips":"tips"})");
    EXPECT_TRUE(gateway.faults().empty()) << gateway.faults().front();
    EXPECT_EQ(gateway.callCount(), 3u);
}

TEST(RpcGateway, RunsAsAChildProcess) {
    ServerProcess child;
    // The child is addressed over plain HTTP. Its faults stay in its own process, so the test
    // checks the reply alone.
    ASSERT_TRUE(child.start(pathFromProgram(RPCGATEWAY_SERVER_PATH), "plain\n"));
    const std::string body = form("echo.op", "7");
    Answer a = post("http://127.0.0.1:" + std::to_string(child.port()) + "/mgw.htm", body,
                    goodHeaders("7f0e0d0c-0b0a-4908-8706-050403020100", body));
    EXPECT_EQ(a.body, R"({"resultStatus":1000,"result":7})");
}

}  // namespace
