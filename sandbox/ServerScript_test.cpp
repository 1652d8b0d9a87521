/*
 * Tests the script parser in this process on a well-formed script, on malformed ones and on random
 * lines, then starts a real child server from a script. The child test talks HTTP through get(),
 * which collects the reply with libcurl and the append() callback from the port the child
 * reported.
 */
#include "sandbox/ServerScript.h"
#include "sandbox/ProgramPath.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace sandbox;

namespace {

// libcurl treats a count other than size * n as a write error and aborts the transfer, so the full
// count goes back.
size_t append(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// Transport errors are not returned: the body holds whatever arrived, and the status is 0 when no
// response came.
std::string get(const std::string& url, long* status = nullptr) {
    std::string body;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_perform(c);
    if (status) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, status);
    curl_easy_cleanup(c);
    return body;
}

}  // namespace

TEST(ServerScript, ParsesRoutesAndTheirRefinements) {
    ServerScript s;
    std::string error;
    ASSERT_TRUE(
        ServerScript::parse("# demo\nlifetime 30\nidle 5\n"
                            "route GET /a 200\nheader Content-Type text/html; charset=utf-8\n"
                            "body line one\nbody line two\nchunks 4 8\ndelay 20\n"
                            "route POST /b 204\nmount /static /tmp\n",
                            s, error))
        << error;
    EXPECT_EQ(s.options.lifetime, std::chrono::seconds(30));
    EXPECT_EQ(s.options.idleTimeout, std::chrono::seconds(5));
    ASSERT_EQ(s.routes.size(), 2u);
    const auto& a = s.routes[0];
    EXPECT_EQ(a.method, "GET");
    // Two body lines are joined by one newline, with none after the last.
    EXPECT_EQ(a.reply.body, "line one\nline two");
    // The value keeps its inner space and semicolon, and the lookup ignores the case of the name.
    EXPECT_EQ(headerValue(a.reply.headers, "content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(a.reply.chunkSizes, (std::vector<size_t>{4, 8}));
    EXPECT_EQ(a.reply.delay, std::chrono::milliseconds(20));
    EXPECT_EQ(s.routes[1].reply.status, 204);
    ASSERT_EQ(s.mounts.size(), 1u);
}

TEST(ServerScript, MalformedScriptsNameTheLine) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"route GET /a", "line 1"},
        {"route GET /a 99", "line 1"},
        {"body outside", "line 1"},
        {"route GET /a 200\nchunks 0", "line 2"},
        {"lifetime -3", "line 1"},
        {"\n\nfrobnicate", "line 3"},
        {"route GET /a 200\nbodyfile /no/such/file", "line 2"},
    };
    for (auto& c : cases) {
        ServerScript s;
        std::string error;
        EXPECT_FALSE(ServerScript::parse(c.text, s, error)) << c.text;
        // rfind(text, 0) == 0 is a prefix test, so the message has to begin with the line number.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.text << " -> " << error;
    }
}

TEST(ServerProcess, RunsAScriptAsAChildProcess) {
    ServerProcess child;
    ASSERT_TRUE(
        child.start(pathFromProgram(SANDBOX_SERVER_PATH), "lifetime 30\nroute GET /hello 200\nbody from the child\n"));
    ASSERT_GT(child.port(), 0);
    long status = 0;
    // The first word of the script line is the directive, so the body starts at "from".
    EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(child.port()) + "/hello", &status), "from the child");
    EXPECT_EQ(status, 200);
    child.stop();
    EXPECT_EQ(child.pid(), -1);

    // A script the parser refuses must show up as a failed start.
    ServerProcess broken;
    EXPECT_FALSE(broken.start(pathFromProgram(SANDBOX_SERVER_PATH), "nonsense line\n"));
}

#include <random>

TEST(ServerScript, RandomLinesAreRefusedOrParsedNeverBroken) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    const char* words[] = {
        "route", "GET",      "/a",   "200",   "header", "body", "chunks", "0",       "-1", "99999999999999999999",
        "delay", "lifetime", "idle", "mount", "#",      "\t",   "x:y",    "bodyfile"};
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        // Zero to five lines of zero to four words, so empty scripts and blank lines occur too.
        for (int line = 0, lines = static_cast<int>(rng() % 6); line < lines; ++line) {
            for (int w = 0, count = static_cast<int>(rng() % 5); w < count; ++w)
                text += std::string(words[rng() % std::size(words)]) + " ";
            text += "\n";
        }
        ServerScript s;
        std::string error;
        if (!ServerScript::parse(text, s, error)) {
            EXPECT_EQ(error.rfind("line ", 0), 0u) << text;
        }
        // Runs after a refusal as well: routes left in `s` by a failed parse must still have a
        // valid status and non-zero chunk sizes.
        for (auto& r : s.routes) {
            EXPECT_GE(r.reply.status, 100);
            for (auto size : r.reply.chunkSizes) EXPECT_GT(size, 0u);
        }
    }
}
