/*
 * Tests the form decoder directly and the fake API over real HTTPS with libcurl. Each API test
 * starts its own FakeShellAPI, sends requests through post(), and compares the answer the client
 * got with the call the fake recorded. The stall test adds a second thread, because its client
 * must block while the test watches and releases it.
 */
#include "sandbox/shell/FakeShellAPI.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>

#include "sandbox/TestCertificates.h"

namespace sandbox {
namespace {

// Covers "+" and %XX, a key without a value, stray "&" and UTF-8 bytes. An empty body is a valid
// empty form, while a broken escape fails the whole body.
TEST(ShellForm, Decoding) {
    const struct {
        const char* body;
        std::optional<FormFields> fields;
    } cases[] = {
        {"a=1&b=2", FormFields{{"a", "1"}, {"b", "2"}}},
        {"a=x+y%2B%26", FormFields{{"a", "x y+&"}}},
        {"a=&b", FormFields{{"a", ""}, {"b", ""}}},
        {"&&a=1&", FormFields{{"a", "1"}}},
        {"%E8%A7%92=%E8%89%B2", FormFields{{"角", "色"}}},
        {"a=%zz", std::nullopt},
        {"a=%2", std::nullopt},
        {"", FormFields{}},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeForm(c.body), c.fields) << c.body;
}

// Status 0 means that no transfer has succeeded, since an HTTP status is never 0.
struct Answer {
    long status = 0;
    std::string body;
};

// libcurl may deliver a body in several pieces, so each is appended. Returning anything but the
// full byte count would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Sends one blocking POST. The body is read as a C string, so it must hold no zero byte.
Answer post(const std::string& url, const std::string& body, const std::vector<std::string>& headers) {
    CURL* curl = curl_easy_init();
    Answer answer;
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // libcurl keeps this pointer without copying, so `body` must outlive the transfer. The option
    // also makes the request a POST with the form content type that the fake demands, which is why
    // no header list names one.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // The hosts use test certificates, so verification needs the test CA.
    curl_easy_setopt(curl, CURLOPT_CAINFO, TestCertificates::shared().caCertFile.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    // The list must stay alive until the transfer is over, so it is freed only here.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return answer;
}

// Passes every header check; the failing cases drop or change one header of this set.
const std::vector<std::string> kGoodHeaders = {"deviceId: 0A1B2C3D-0000-4000-8000-00000000000F", "platform: ios",
                                               "providerId: 77", "romType: 2"};

TEST(FakeShellAPI, ChecksHeadersBaseAndBody) {
    FakeShellAPI api;
    ASSERT_TRUE(api.start());
    EXPECT_EQ(api.gameServiceBase().rfind("https://127.0.0.1:", 0), 0u);
    // The bases differ by port, which is what lets the fake notice a path sent to the wrong one.
    EXPECT_NE(api.gameServiceBase(), api.dataBase());

    Answer ok = post(api.gameServiceBase() + "GetGameDetailsById", "gameId=1001", kGoodHeaders);
    EXPECT_EQ(ok.status, 200);
    EXPECT_NE(ok.body.find("\"start_url\""), std::string::npos);

    // Each case breaks one rule, so the expected failure text shows which check refused it.
    const struct {
        const char* name;
        std::string url;
        std::vector<std::string> headers;
        std::string body;
        long status;
        const char* failure;
    } cases[] = {
        {"wrong base for details", api.dataBase() + "GetGameDetailsById", kGoodHeaders, "gameId=1", 404, "wrong base"},
        {"wrong base for a report", api.gameServiceBase() + "gameStart", kGoodHeaders, "gameId=1", 404, "wrong base"},
        {"no device id",
         api.dataBase() + "gameStart",
         {"platform: ios", "providerId: 77", "romType: 2"},
         "a=1",
         400,
         "deviceId header"},
        {"device id not a UUID",
         api.dataBase() + "gameStart",
         {"deviceId: abc", "platform: ios", "providerId: 77", "romType: 2"},
         "a=1",
         400,
         "deviceId header"},
        {"rom type",
         api.dataBase() + "gameStart",
         {"deviceId: 0A1B2C3D-0000-4000-8000-00000000000F", "platform: ios", "providerId: 77", "romType: 1"},
         "a=1",
         400,
         "romType header"},
        {"broken form", api.dataBase() + "gameStart", kGoodHeaders, "a=%zz", 400, "form body does not decode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves only this case's call in the record, so calls()[0] is the one just sent. The
        // ASSERT on the size guards that index.
        api.clearCalls();
        EXPECT_EQ(post(c.url, c.body, c.headers).status, c.status);
        ASSERT_EQ(api.calls().size(), 1u);
        EXPECT_EQ(api.calls()[0].failure, c.failure);
    }
}

// Two scripted replies serve the first two requests, and the third falls back to the default
// envelope.
TEST(FakeShellAPI, ScriptedRepliesInOrderThenTheDefault) {
    FakeShellAPI api;
    ASSERT_TRUE(api.start());
    api.scriptReply("gameRole", ShellReply::envelope("300", "null"));
    api.scriptReply("gameRole", ShellReply::raw(200, "text/javascript", "x"));
    std::string url = api.dataBase() + "gameRole";
    EXPECT_EQ(post(url, "a=1", kGoodHeaders).body, "{\"code\":300,\"msg\":\"ok\",\"data\":null}");
    EXPECT_EQ(post(url, "a=1", kGoodHeaders).body, "x");
    EXPECT_EQ(post(url, "a=1", kGoodHeaders).body, "{\"code\":1,\"msg\":\"ok\",\"data\":{}}");
    auto calls = api.callsTo("gameRole");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].field("a"), "1");
    EXPECT_EQ(calls[0].base, "data");

    // Each order gets a number of its own, also after a scripted one.
    api.scriptReply("gameOrder", ShellReply::envelope("1", "{\"orderNumber\":\"mine\"}"));
    // The scripted reply comes first and does not advance the counter, so the results are "mine",
    // "order-0001", "order-0002".
    std::vector<std::string> numbers;
    for (int i = 0; i < 3; ++i) numbers.push_back(post(api.dataBase() + "gameOrder", "a=1", kGoodHeaders).body);
    EXPECT_EQ(numbers,
              (std::vector<std::string>{"{\"code\":1,\"msg\":\"ok\",\"data\":{\"orderNumber\":\"mine\"}}",
                                        "{\"code\":1,\"msg\":\"ok\",\"data\":{\"orderNumber\":\"order-0001\"}}",
                                        "{\"code\":1,\"msg\":\"ok\",\"data\":{\"orderNumber\":\"order-0002\"}}"}));
}

TEST(FakeShellAPI, AStalledReplyWaitsForItsRelease) {
    FakeShellAPI api;
    ASSERT_TRUE(api.start());
    api.scriptReply("gameStart", ShellReply::stalled());
    Answer answer;
    // post() blocks until the release, so it needs a thread of its own.
    std::thread client([&] { answer = post(api.dataBase() + "gameStart", "a=1", kGoodHeaders); });
    // EXPECT, not ASSERT: returning early with the thread still joinable would end the process
    // through std::terminate.
    EXPECT_TRUE(api.waitForStalled(1, std::chrono::seconds(15)));
    // The reply is still held, so post() has not returned and `answer` keeps its initial 0.
    EXPECT_EQ(answer.status, 0);
    api.releaseStalled();
    client.join();
    EXPECT_EQ(answer.status, 200);
    // The fake lowers the count before it sends the reply, so it is 0 once the client has its
    // answer.
    EXPECT_EQ(api.stalledCount(), 0u);
}

}  // namespace
}  // namespace sandbox
