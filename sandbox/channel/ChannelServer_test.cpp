// The fake channel API from the outside, through curl: its key checks, the
// state behind its built-in replies, its pages and sandbox route, and the
// faults a route can be given.
#include "sandbox/channel/ChannelServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>

#include "sandbox/TestCertificates.h"
#include "sandbox/payment/MerchantOrder.h"

namespace sandbox::channel {
namespace {

using namespace std::chrono_literals;

// Fills the 64 entries from a fixed formula, so each run codes with the same key and both ends can
// build it separately. The remainder keeps each value below 60000, inside 16 bits: entry 1 is
// 7932, and entry 8 is 63365 % 60000 = 3365. No two of the 64 entries are equal, since 7919 shares
// no factor with 60000.
Key testKey() {
    Key key{};
    for (size_t i = 0; i < 64; ++i) key[i] = static_cast<uint16_t>((i * 7919 + 13) % 60000);
    return key;
}

// What one request came back with. When no HTTP reply arrives, status stays 0 and code tells why,
// so the tests for closed and timed-out connections look at code, and the rest at status.
struct Answer {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body, type;
    std::chrono::steady_clock::duration took{};
};

// The write callback handed to libcurl. It may be called several times for one body, so it
// appends. The return value has to equal the number of bytes received, because libcurl aborts the
// transfer on a different count.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Sends one blocking request on a handle of its own, so it can run on a second thread too. A null
// body makes a GET. A non-null body makes a POST even when it is empty, which postForm relies on
// when it has no parameters.
Answer fetch(const std::string& url, const std::string* body, const std::string& contentType, long timeoutMs = 20000) {
    CURL* curl = curl_easy_init();
    Answer answer;
    curl_slist* headers = nullptr;
    if (body) {
        headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
        // libcurl keeps this pointer and does not copy the bytes, so the body has to stay alive
        // until curl_easy_perform returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        // The size is given explicitly because a gzip body can contain zero bytes, at which
        // libcurl would otherwise stop when it measures the data with strlen.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Lets curl verify the server's certificate against the test authority when a fixture turns
    // TLS on. Plain HTTP requests do not use it.
    curl_easy_setopt(curl, CURLOPT_CAINFO, TestCertificates::shared().caCertFile.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Keeps libcurl from using signals for its timeouts. That matters here because one test runs
    // fetch on a second thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    auto begin = std::chrono::steady_clock::now();
    answer.code = curl_easy_perform(curl);
    answer.took = std::chrono::steady_clock::now() - begin;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    char* type = nullptr;
    // The returned pointer belongs to the handle, so the type is copied into the answer before the
    // cleanup below. It stays null when the reply had no Content-Type.
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type) answer.type = type;
    // libcurl reads the header list during the transfer and does not take ownership of it, so it
    // is freed here, after the request is done.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

// Encodes text for a form value or a query, byte by byte, so a UTF-8 character of three bytes
// becomes three escapes. Taking each byte as unsigned char keeps isalnum defined and the shift
// within the table for bytes above 127: byte 0xE9 gives "%E9", from hex[14] and hex[9].
std::string percentEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out += static_cast<char>(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Builds an object in which each value is a JSON text, even when it looks like a number. Tests
// that want another kind set that key again afterwards.
Json texts(const Pairs& pairs) {
    Json j = Json::object();
    for (const auto& [k, v] : pairs) j.set(k, Json::string(v));
    return j;
}

// Starts a fresh server for each test, so accounts, codes, faults and records do not carry over
// from one to the next. The helpers hide the two ways of calling the API, coded JSON and plain
// forms, and a second fixture changes the server by overriding options().
class ChannelServerTest : public ::testing::Test {
protected:
    virtual ChannelServerOptions options() {
        ChannelServerOptions o;
        o.key = testKey();
        return o;
    }
    void SetUp() override {
        // options() is called here and not in a constructor, where the virtual call would not
        // reach a derived fixture's override.
        server = std::make_unique<ChannelServer>(options());
        ASSERT_TRUE(server->start());
    }

    // A coded POST as the client sends it (Base64 in lines of 64).
    Answer postCoded(const std::string& route, const Json& params, const std::string& type = "text/html") {
        // The layers go on from the inside out: JSON, Base64, the key's coding, then gzip. The
        // server has to undo them in the reverse order, so a change of order here breaks each
        // coded call.
        std::string body = deflateStored(codeText(base64Encode(writeJson(params), 64), testKey()), Wrapper::Gzip);
        return fetch(server->apiBase() + route, &body, type);
    }
    // The decoded reply of a coded call; fails the test when there is none.
    Json coded(const std::string& route, const Pairs& params) {
        // The checks are EXPECT and not ASSERT because ASSERT needs a function that returns void.
        // After a failure the caller gets an empty object, so text() then yields "<absent>" and
        // the test goes on without touching a missing reply.
        Answer a = postCoded(route, texts(params));
        EXPECT_EQ(a.status, 200) << route << ": " << a.body;
        auto json = ChannelServer::decodeReply(a.body, testKey());
        EXPECT_TRUE(json) << route;
        return json ? *json : Json::object();
    }
    Answer postForm(const std::string& route, const Pairs& params) {
        std::string body;
        // Puts "&" before each pair but the first. Values are percent-encoded but keys are not, so
        // keys have to be plain characters.
        for (const auto& [k, v] : params) body += (body.empty() ? "" : "&") + k + "=" + percentEncoded(v);
        return fetch(server->apiBase() + route, &body, "application/x-www-form-urlencoded");
    }
    Json form(const std::string& route, const Pairs& params) {
        Answer a = postForm(route, params);
        EXPECT_EQ(a.status, 200) << route << ": " << a.body;
        // Form routes answer in plain JSON, so the reply is parsed directly and not passed through
        // decodeReply.
        auto json = parseJson(a.body, false);
        EXPECT_TRUE(json) << route << ": " << a.body;
        return json ? *json : Json::object();
    }
    Answer get(const std::string& url) { return fetch(url, nullptr, ""); }

    // The client's calls, with the keys the screens send.
    Json sendCode(const std::string& phone, const std::string& type, const std::string& name = "") {
        // The user name is sent even when it is empty, because the route refuses a request that
        // lacks the key.
        return form("Sdkhome/yzm", {{"sj", phone}, {"username", name}, {"type", type}});
    }
    Json phoneLogin(const std::string& phone, const std::string& code) {
        return coded(
            "Login/telregister",
            {{"z", phone}, {"c", "3"}, {"d", "77"}, {"e", "IDFA"}, {"f", "9"}, {"x", "1001"}, {"h", "8"}, {"i", code}});
    }
    Json login(const std::string& name, const std::string& password) {
        return coded("login/dologin",
                     {{"z", name}, {"b", password}, {"c", "3"}, {"d", "77"}, {"e", "IDFA"}, {"f", "9"}, {"x", "1001"}});
    }
    Json subAccounts(const std::string& name) {
        // The letters differ from route to route: the value 77 goes under "c" here, but under "d"
        // in the login calls. Check the route before copying a parameter list.
        return coded("loginxiao/xiaohao", {{"z", name}, {"c", "77"}, {"e", "9"}, {"f", "1001"}, {"t", "ios"}});
    }
    // The default version is the one the route table accepts. Another value, such as "12.4", is
    // refused with status 400, and form() would then fail the test.
    Json loginLog(const std::string& name, const std::string& sub, const std::string& version = "8") {
        return form("Index/adddllog", {{"username", name},
                                       {"cpsId", "9"},
                                       {"gid", "77"},
                                       {"xh", sub},
                                       {"login_device", "3"},
                                       {"version", version},
                                       {"imeil", "IDFA"}});
    }
    // Returns the text of a value whatever its kind, so the number 1 and the text "1" look alike.
    // Tests that care about the difference look at kind as well. A missing key gives "<absent>",
    // which keeps it apart from an empty text.
    static std::string text(const Json& reply, const char* key) {
        const Json* v = reply.find(key);
        return v ? v->text : "<absent>";
    }

    std::unique_ptr<ChannelServer> server;
};

// Runs each case against the same server and keeps a count of accepted and refused requests, so
// that each one is seen to change exactly one of the two records. The cases share that state but
// none depends on another's answer.
TEST_F(ChannelServerTest, EachRouteChecksItsExactKeysAndRecordsRefusals) {
    const Pairs login = {{"z", "u"}, {"b", "p"}, {"c", "3"}, {"d", "77"}, {"e", "I"}, {"f", "9"}, {"x", "1001"}};
    Pairs missing = login;
    missing.pop_back();
    Pairs extra = login;
    extra.push_back({"tk", "t"});
    struct Case {
        const char* name;
        std::function<Answer()> send;
        const char* reason;  // nullptr: accepted
    } cases[] = {
        {"exact keys", [&] { return postCoded("login/dologin", texts(login)); }, nullptr},
        {"a key missing", [&] { return postCoded("login/dologin", texts(missing)); }, "are not the route's"},
        {"a key too many", [&] { return postCoded("login/dologin", texts(extra)); }, "are not the route's"},
        {"either accepted set",
         [&] {
             return postCoded("PayBillionv2/getPayWayios", texts({{"zz", "u"}, {"z", "1"}, {"b", "7"}, {"bb", "9"}}));
         },
         nullptr},
        {"a number where a text is meant",
         [&] {
             Json p = texts({{"z", "u"}, {"c", "77"}, {"e", "9"}, {"f", "1001"}, {"t", "ios"}});
             // Replaces the text "77" with the number 77. The request is still accepted, and the
             // record checked after the loop shows which key came as a number.
             p.set("c", Json::number(77));
             return postCoded("loginxiao/xiaohao", p);
         },
         nullptr},
        {"a Boolean value",
         [&] {
             Json p = texts({{"n", "u"}});
             p.set("g", Json::boolean_(true));
             return postCoded("login/setTime", p);
         },
         "neither a text nor a number"},
        {"wrong content type",
         [&] {
             // The keys are the ones this route accepts, so the content type is the sole cause of
             // the refusal. The next case repeats this with a form.
             return postCoded("login/setTime", texts({{"n", "u"}, {"g", "7"}}), "text/plain");
         },
         "content type"},
        {"a coded route sent as a form",
         [&] {
             return postForm("login/setTime", {{"n", "u"}, {"g", "7"}});
         },
         "content type"},
        {"form keys",
         [&] {
             return postForm("Sdkhome/yzm", {{"sj", "13800000000"}, {"type", "8"}});
         },
         "are not the route's"},
        {"login log with the system's version",
         [&] {
             return postForm("Index/adddllog", {{"username", "u"},
                                                {"cpsId", "9"},
                                                {"gid", "77"},
                                                {"xh", "s"},
                                                {"login_device", "3"},
                                                {"version", "12.4"},
                                                {"imeil", "I"}});
         },
         "not the route table's 8"},
        {"GET on an API route", [&] { return get(server->apiBase() + "login/dologin"); }, "method GET"},
        {"POST on a page", [&] { return postForm("Agreement/xieyi", {}); }, "on a page"},
        {"unknown route", [&] { return postCoded("login/nothing", texts({})); }, "unknown route"},
        {"outside the API base", [&] { return get(server->baseURL() + "/other"); }, "not under"},
    };
    size_t failures = 0, accepted = 0;
    for (auto& c : cases) {
        Answer a = c.send();
        // Reads the whole list of refusals after each request. Its size is compared with the count
        // so far, and its last entry has to give the reason for this case.
        auto recorded = server->checkFailures();
        if (!c.reason) {
            EXPECT_EQ(a.status, 200) << c.name << ": " << a.body;
            EXPECT_EQ(recorded.size(), failures) << c.name;
            // Raises the count before comparing, so an accepted request has to add exactly one
            // record.
            EXPECT_EQ(server->requests().size(), ++accepted) << c.name;
            continue;
        }
        EXPECT_EQ(a.status, 400) << c.name;
        // ASSERT, because recorded.back() on the next line needs a list that is not empty.
        ASSERT_EQ(recorded.size(), ++failures) << c.name;
        EXPECT_NE(recorded.back().find(c.reason), std::string::npos) << c.name << ": " << recorded.back();
        EXPECT_EQ(server->requests().size(), accepted) << c.name;  // refused requests are not recorded
    }
    // Just the case with the number reached this route. Its value was recorded as the text "77",
    // and the set beside it keeps the fact that it came as a number.
    auto lists = server->requestsTo("loginxiao/xiaohao");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].params.at("c"), "77");
    EXPECT_EQ(lists[0].numbers, std::set<std::string>{"c"});
    server->clearRecords();
    EXPECT_TRUE(server->checkFailures().empty());
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(ChannelServerTest, SmsCodesPerPhoneAndTypeLogInOnceAndAreReadableOutside) {
    const std::string phone = "13800138000";
    // Before a code is sent there is nothing to read, and the route answers 404 instead of an
    // empty 200.
    EXPECT_EQ(get(server->smsCodeURL() + "?phone=" + phone).status, 404);
    EXPECT_EQ(text(sendCode("1380013800", "8"), "a"), "0");  // 10 digits
    Json sent = sendCode(phone, "8");
    EXPECT_EQ(text(sent, "a"), "1");
    EXPECT_EQ(text(sent, "b"), "验证码已发送");
    std::string first = server->smsCodeFor(phone, "8");
    ASSERT_EQ(first.size(), 6u);
    sendCode(phone, "8");
    std::string code = server->smsCodeFor(phone, "8");
    EXPECT_NE(code, first);  // each send makes a new code; the last one counts
    // Without a type the lookup still finds the code sent under type 8. With a type that was not
    // sent to this phone it gives an empty string.
    EXPECT_EQ(server->smsCodeFor(phone), code);
    EXPECT_EQ(server->smsCodeFor(phone, "4"), "");

    Answer outside = get(server->smsCodeURL() + "?phone=" + phone + "&type=8");
    EXPECT_EQ(outside.status, 200);
    EXPECT_EQ(outside.body, code);
    // The HTTP route treats a missing type as the C++ lookup does. With a type that has no code it
    // answers 404.
    EXPECT_EQ(get(server->smsCodeURL() + "?phone=" + phone).body, code);
    EXPECT_EQ(get(server->smsCodeURL() + "?phone=" + phone + "&type=5").status, 404);

    // The replaced code is refused, and that failed try does not use up the valid one, since the
    // next login succeeds with it.
    EXPECT_EQ(text(phoneLogin(phone, first), "z"), "0");
    Json in = phoneLogin(phone, code);
    EXPECT_EQ(text(in, "z"), "1");
    EXPECT_EQ(text(in, "b"), phone);  // a new account named by its phone
    // The server made this password up when it created the account. It is kept here to show
    // further down that it works for a login by name.
    std::string password = text(in, "c");
    EXPECT_FALSE(password.empty());
    EXPECT_EQ(text(in, "tk"), "token-" + phone);
    EXPECT_EQ(text(in, "url"), server->boxPageURL());
    EXPECT_EQ(text(phoneLogin(phone, code), "x"), "验证码错误");  // used up
    // The phone's account logs in with the password of the answer.
    EXPECT_EQ(text(login(phone, password), "z"), "1");
    // The sandbox route is no API request and no refusal.
    for (const auto& r : server->requests()) EXPECT_NE(r.route.find("sms-code"), 0u);
    // The logins with a wrong or used code above are ordinary replies with status 200. Check
    // failures are kept for requests whose form is wrong.
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ChannelServerTest, LoginAnswersCarryThePasswordAndNumbersWhereTheServerSendsThem) {
    server->addAccount("player01", "secret7");
    // A password of digits alone, which the reply sends as a JSON number, while "secret7" stays a
    // text. A client has to read both kinds.
    server->addAccount("digits01", "123456");
    server->bindPhone("player01", "13900000001");
    Json in = login("player01", "secret7");
    EXPECT_EQ(text(in, "z"), "1");
    EXPECT_EQ(in.find("z")->kind, Json::Number);
    EXPECT_EQ(text(in, "c"), "secret7");
    EXPECT_EQ(text(in, "d"), "sign-player01");
    EXPECT_EQ(text(in, "rz"), "0");
    Json digits = login("digits01", "123456");
    EXPECT_EQ(digits.find("c")->kind, Json::Number);
    EXPECT_EQ(text(digits, "c"), "123456");
    Json wrong = login("player01", "nope");
    EXPECT_EQ(text(wrong, "z"), "0");
    EXPECT_EQ(text(wrong, "x"), "用户名或密码错误");

    // A phone bound to an account logs into that account.
    sendCode("13900000001", "8");
    // Compare the SMS test, where a phone with no account gets a new one named by the phone. Here
    // the binding made above leads to player01 and its own password.
    Json byPhone = phoneLogin("13900000001", server->smsCodeFor("13900000001", "8"));
    EXPECT_EQ(text(byPhone, "b"), "player01");
    EXPECT_EQ(text(byPhone, "c"), "secret7");

    // The password is empty and the token stands in for it. The token is the account's name after
    // "token-", the same form the phone login returned.
    Json automatic = coded("Login/auto_login", {{"z", "player01"},
                                                {"b", ""},
                                                {"c", "3"},
                                                {"d", "77"},
                                                {"e", "I"},
                                                {"f", "9"},
                                                {"x", "1001"},
                                                {"tk", "token-player01"}});
    EXPECT_EQ(text(automatic, "z"), "1");
}

TEST_F(ChannelServerTest, OneTapNamesAndRegistration) {
    server->addAccount("taken01", "whatever");
    // The names are handed out in this order, one per call, and a name is given even if an account
    // already has it. Once the list is used up, the server makes names of its own, starting with
    // "qr".
    server->setOneTapNames({"free0001", "taken01"});
    auto oneTap = [&] { return text(coded("login/oneRegister", {{"z", "1001"}}), "b"); };
    EXPECT_EQ(oneTap(), "free0001");
    EXPECT_EQ(oneTap(), "taken01");
    std::string generated = oneTap();
    EXPECT_EQ(generated.rfind("qr", 0), 0u);
    // Six characters is the shortest user name that registration takes, so a generated name has to
    // reach it.
    EXPECT_GE(generated.size(), 6u);

    auto reg = [&](const std::string& name, const std::string& password) {
        return coded(
            "login/register",
            {{"z", name}, {"b", password}, {"c", "3"}, {"d", "77"}, {"e", "I"}, {"f", "9"}, {"x", "1001"}, {"h", "8"}});
    };
    // The rows run in order on one server. "fresh01" is first refused for a password of 5
    // characters, which must not create the account, then registered with 6, then refused as
    // taken.
    struct Case {
        const char* name;
        const char* password;
        const char* z;
        const char* d;
    } cases[] = {
        {"taken01", "abcdef", "0", "用户名已存在"},   {"short", "abcdef", "0", "用户名不少于6位"},
        {"fresh01", "abcde", "0", "密码不能少于6位"}, {"fresh01", "abcdef", "1", "注册成功"},
        {"fresh01", "abcdef", "0", "用户名已存在"},
    };
    for (const auto& c : cases) {
        Json r = reg(c.name, c.password);
        EXPECT_EQ(text(r, "z"), c.z) << c.name;
        EXPECT_EQ(text(r, "d"), c.d) << c.name;
    }
    EXPECT_EQ(text(login("fresh01", "abcdef"), "z"), "1");
    ASSERT_TRUE(server->account("fresh01"));
    // After registering and logging in once, the new account has exactly one sub-account, though
    // none was added by a call.
    EXPECT_EQ(server->account("fresh01")->subAccounts.size(), 1u);
}

TEST_F(ChannelServerTest, RealNameForcedOptionalAndRefused) {
    // What a login reports in each mode: "rz" is 1 when the client has to ask for the real name,
    // and "frz" is 1 as well when it is forced.
    struct Case {
        RealName mode;
        const char* rz;
        const char* frz;
    } cases[] = {{RealName::None, "0", "0"}, {RealName::Optional, "1", "0"}, {RealName::Forced, "1", "1"}};
    server->addAccount("person01", "secret1");
    // The modes are set in turn on one account and the last is Forced. The identity check below
    // starts from that state, which is why its answer still has "frz" 1.
    for (const auto& c : cases) {
        server->setRealName("person01", c.mode);
        Json in = login("person01", "secret1");
        EXPECT_EQ(text(in, "rz"), c.rz);
        EXPECT_EQ(text(in, "frz"), c.frz);
        EXPECT_EQ(text(in, "nrz"), "0");
    }
    auto check = [&](const std::string& id, const std::string& name) {
        return coded("login/idcheck", {{"id", id}, {"r", name}, {"i", "person01"}, {"g", "77"}});
    };
    // The first two numbers have 17 characters, one too few. The third has 18 but comes with an
    // empty name. All three get the same message, so the client cannot tell which field was wrong.
    for (const auto& [id, name] :
         Pairs{{"11010119900307123", "张三"}, {"1101011990030712A", "张三"}, {"110101199003071234", ""}}) {
        Json refused = check(id, name);
        EXPECT_EQ(text(refused, "z"), "0") << id;
        EXPECT_EQ(text(refused, "b"), "身份证号码有误") << id;
    }
    // Eighteen characters ending in X are accepted. The check marks person01, the account sent
    // under "i", so the next login shows the result without a further setting.
    Json accepted = check("11010119900307123X", "张三");
    EXPECT_EQ(text(accepted, "z"), "1");
    EXPECT_EQ(text(accepted, "nrz"), "1");
    EXPECT_EQ(text(accepted, "frz"), "1");
    Json later = login("person01", "secret1");
    EXPECT_EQ(text(later, "rz"), "0");  // verified: no more asking
    EXPECT_EQ(text(later, "nrz"), "1");
    EXPECT_EQ(text(later, "isck"), "1");
}

TEST_F(ChannelServerTest, NoticesShownNoneAndNullContent) {
    // Each call asks the server again, so one helper shows the effect of each setNotice that
    // follows.
    auto notice = [&] { return coded("Sdkmsg/getmsg", {{"z", "u"}, {"b", "9"}, {"c", "77"}}); };
    Json shown = notice();
    EXPECT_EQ(text(shown, "code"), "1");
    ASSERT_TRUE(shown.find("data"));
    EXPECT_EQ(text(*shown.find("data"), "content"), "欢迎来到游戏");
    EXPECT_EQ(shown.find("data")->find("status")->kind, Json::Number);

    // The three values are the content, the status and the id, as the reply's fields below show.
    server->setNotice(Notice{std::string("维护公告"), 0, "n7"});
    Json once = notice();
    EXPECT_EQ(text(*once.find("data"), "status"), "0");
    EXPECT_EQ(text(*once.find("data"), "id"), "n7");

    // A notice without content still has its data object, with "content" present as JSON null.
    // That differs from having no notice, which gives code 0 and no data at all.
    server->setNotice(Notice{std::nullopt, 1, "n8"});
    EXPECT_EQ(notice().find("data")->find("content")->kind, Json::Null);

    server->setNotice(std::nullopt);
    Json none = notice();
    EXPECT_EQ(text(none, "code"), "0");
    EXPECT_FALSE(none.find("data"));
}

TEST_F(ChannelServerTest, SubAccountsAddTheLoginLogAndAFrozenOne) {
    server->addAccount("owner01", "secret1");
    // In each entry the sixth value marks the sub-account used last, and the seventh marks a
    // frozen one. So sub11 starts with "lasttime" 1, and sub12 is refused by the login log.
    server->setSubAccounts("owner01", {{11, "战士", "sub11", "sign11", "1700000000", true, false},
                                       {12, "法师", "sub12", "sign12", "1700000000", false, true}});
    Json list = subAccounts("owner01");
    EXPECT_EQ(text(list, "code"), "1");
    ASSERT_EQ(list.find("data")->items.size(), 2u);
    const Json& first = list.find("data")->items[0];
    EXPECT_EQ(first.find("id")->kind, Json::Number);
    EXPECT_EQ(text(first, "id"), "11");
    EXPECT_EQ(text(first, "lasttime"), "1");
    // The list carries a full URL for the image, and the server itself answers it.
    Answer head = get(text(list, "headimage"));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.type, "image/png");
    // A PNG file starts with one byte that is not text, followed by the letters PNG, hence the
    // offset of 1.
    EXPECT_EQ(head.body.substr(1, 3), "PNG");

    auto add = [&](const std::string& nickname) {
        return coded("loginxiao/addxiaohao",
                     {{"z", "owner01"}, {"c", "77"}, {"e", "9"}, {"f", "1001"}, {"x", nickname}, {"t", "ios"}});
    };
    // The limit is 8 characters, not bytes. This name has 9 and is refused, while the one of 8
    // further down is accepted although it takes 24 bytes in UTF-8.
    EXPECT_EQ(text(add("九个字的名字太长了"), "code"), "0");
    EXPECT_EQ(text(add("法师"), "msg"), "小号名称已存在");
    Json added = add("八个字的名字刚好");
    EXPECT_EQ(text(added, "code"), "1");
    ASSERT_EQ(added.find("data")->items.size(), 3u);  // the whole list
    // The server chose this user name, so it has to be read from the answer. The new sub-account
    // comes last, at index 2.
    std::string fresh = text(added.find("data")->items[2], "username");

    // The answers of the login log: 0 for a frozen sub-account, -1 for an unknown one, 1 when it
    // was logged.
    Json frozen = loginLog("owner01", "sub12");
    EXPECT_EQ(text(frozen, "a"), "0");
    EXPECT_EQ(text(frozen, "b"), "该小号已被冻结");
    EXPECT_EQ(text(loginLog("owner01", "nobody"), "a"), "-1");
    EXPECT_EQ(text(loginLog("owner01", fresh), "a"), "1");
    Json after = subAccounts("owner01");
    // The accepted log moved the last-used mark from the first sub-account to the new one.
    EXPECT_EQ(text(after.find("data")->items[0], "lasttime"), "0");
    EXPECT_EQ(text(after.find("data")->items[2], "lasttime"), "1");

    server->setSubAccounts("owner01", {});
    Json empty = subAccounts("owner01");
    EXPECT_EQ(text(empty, "msg"), "暂无小号");
    // An account without sub-accounts still gets a "data" array, an empty one, so a client may
    // loop over it without a check for null.
    EXPECT_TRUE(empty.find("data")->items.empty());
}

TEST_F(ChannelServerTest, PlayTimeAnswersMinusTwoAfterTheSetCount) {
    // The first two calls of an account answer 1, and from the third on the answer is -2.
    server->setPlayTimeLimitAfter(2);
    std::vector<std::string> answers;
    for (int i = 0; i < 4; ++i) answers.push_back(text(coded("login/setTime", {{"n", "u1"}, {"g", "77"}}), "z"));
    EXPECT_EQ(answers, (std::vector<std::string>{"1", "1", "-2", "-2"}));
    EXPECT_EQ(text(coded("login/setTime", {{"n", "u2"}, {"g", "77"}}), "z"), "1");  // counted per account
}

TEST_F(ChannelServerTest, BindUnbindAndForgottenPassword) {
    server->addAccount("owner01", "secret1");
    server->addAccount("other01", "secret2");
    server->bindPhone("other01", "13700000002");
    auto bind = [&](const std::string& phone, const std::string& code) {
        return coded("Sdkhome/bdtel",
                     {{"username", "owner01"}, {"tel", phone}, {"newcode", code}, {"cpsId", "9"}, {"appid", "1001"}});
    };
    // A code may be sent to a phone that belongs to another account. The refusal comes at the
    // binding, and it is made with the right code so that the phone has to be the cause.
    sendCode("13700000002", "4");
    EXPECT_EQ(text(bind("13700000002", server->smsCodeFor("13700000002", "4")), "b"), "该手机号已被绑定");
    sendCode("13700000001", "4");
    // A wrong code does not use up the right one, as the binding on the next line shows.
    EXPECT_EQ(text(bind("13700000001", "000000"), "b"), "验证码错误");
    Json bound = bind("13700000001", server->smsCodeFor("13700000001", "4"));
    EXPECT_EQ(text(bound, "a"), "1");
    EXPECT_EQ(server->account("owner01")->phone, "13700000001");

    // Forgotten password: a code to the bound phone, then a new password.
    EXPECT_EQ(text(sendCode("13700000009", "5"), "b"), "该手机号未绑定账号");
    sendCode("13700000001", "5");
    // Reads the current code at each call. The try with a short password has to leave that code
    // valid, since the second call sends the same one and succeeds.
    auto forget = [&](const std::string& password) {
        return coded(
            "Sdkhome/forgetpassword",
            {{"phone", "13700000001"}, {"yzm", server->smsCodeFor("13700000001", "5")}, {"password", password}});
    };
    EXPECT_EQ(text(forget("short"), "b"), "密码不少于6位");
    EXPECT_EQ(text(forget("newpass1"), "a"), "1");
    EXPECT_EQ(text(login("owner01", "newpass1"), "z"), "1");
    // The new password replaces the old one, so the old one no longer logs in.
    EXPECT_EQ(text(login("owner01", "secret1"), "z"), "0");

    // Unbind: the code goes to the bound phone, asked for by user name.
    EXPECT_EQ(text(sendCode("", "7", "owner01"), "a"), "1");
    // The request named the account and no phone, so the code is looked up under the phone bound
    // above.
    std::string code = server->smsCodeFor("13700000001", "7");
    ASSERT_FALSE(code.empty());
    auto unbind = [&](const std::string& c) {
        return coded("Sdkhome/jiebang", {{"code", c}, {"username", "owner01"}, {"cpsId", "9"}, {"appid", "1001"}});
    };
    // A wrong code leaves the phone bound and the right code usable. After the unbinding, a
    // further request for a code finds no phone to send it to.
    EXPECT_EQ(text(unbind("999999"), "a"), "0");
    EXPECT_EQ(text(unbind(code), "a"), "1");
    EXPECT_EQ(server->account("owner01")->phone, "");
    EXPECT_EQ(text(sendCode("", "7", "owner01"), "b"), "未绑定手机号");
}

TEST_F(ChannelServerTest, PagesAreSmallHtmlByGet) {
    for (const auto& [route, title] : Pairs{{"Agreement/xieyi", "用户协议"},
                                            {"User/yinsi", "隐私协议"},
                                            {"Agreement/Information2", "防沉迷系统详情"}}) {
        Answer page = get(server->pageURL(route));
        EXPECT_EQ(page.status, 200) << route;
        EXPECT_EQ(page.type, "text/html; charset=utf-8") << route;
        EXPECT_NE(page.body.find("<title>" + title + "</title>"), std::string::npos) << route;
    }
    // The query decodes to "<b>9". The page shows it escaped, while the record below keeps the
    // decoded text.
    Answer box = get(server->boxPageURL() + "?ag=%3Cb%3E9");
    EXPECT_EQ(box.status, 200);
    EXPECT_NE(box.body.find("渠道：&lt;b&gt;9"), std::string::npos);  // the query never becomes markup
    // Browsers ask for this path unprompted, so it gets a plain 404 and no check failure. Other
    // paths outside the API base are recorded as refusals.
    EXPECT_EQ(get(server->baseURL() + "/favicon.ico").status, 404);
    auto boxes = server->requestsTo("dazidid/welcome/box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].params.at("ag"), "<b>9");
    EXPECT_TRUE(server->checkFailures().empty());
}

// An order of a balance or hand-over route with the keys the pay screen sends.
Pairs order(const std::string& p, const std::string& b, const std::string& xx, const std::string& sb = "0",
            const std::string& cid = "") {
    // "p" is the price, "b" the amount to pay, "xx" the discount and "sb" the subsidy switch. Keep
    // "b" as the third pair, since a trace message below reads it by index.
    Pairs pairs{{"z", "ptb"},  {"p", p},      {"b", b},    {"sb", sb},    {"xx", xx},   {"x", "role"},
                {"c", "IDFA"}, {"d", "77"},   {"e", "9"},  {"f", "1001"}, {"h", "s1"},  {"j", "player"},
                {"k", "gems"}, {"l", "desc"}, {"y", "cp"}, {"tr", "sub"}, {"os", "ios"}};
    // The pay routes take an order with or without a coupon, so the key is left out entirely when
    // there is none.
    if (!cid.empty()) pairs.push_back({"cid", cid});
    return pairs;
}

TEST_F(ChannelServerTest, PayRoutesRecomputeTheirAmountsFromWhatWasServed) {
    // Before any list is served, nothing is known to recompute from.
    EXPECT_EQ(text(coded("TtbpayBillion/ttbnew", order("60.00", "1", "0.88")), "z"), "1");
    // Replaces the built-in reply of the route. The server still learns the discounts from what it
    // sends, but not before a request is answered, which is why the call after this one is needed.
    server->handle("PayBillionv2/getPayWayios", [](const ChannelRequest&) {
        return ChannelReply::coded(Json::object(
            {{"code", Json::number(1)}, {"discount", Json::string("0.88")}, {"b_discount", Json::string("0.9")}}));
    });
    coded("PayBillionv2/getPayWayios", {{"z", "77"}, {"b", "player"}, {"h", "IDFA"}, {"os", "ios"}});
    // Offers two coupons: c3 is worth 3, and cx has a value that is not a number, so no amount can
    // be worked out with it.
    server->handle("payxiao/getcoupons", [](const ChannelRequest&) {
        return ChannelReply::coded(Json::object(
            {{"code", Json::number(1)},
             {"data",
              Json::array({Json::object({{"cid", Json::string("c3")}, {"coupon_money", Json::number(3)}}),
                           Json::object({{"cid", Json::string("cx")}, {"coupon_money", Json::string("abc")}})})}}));
    });
    coded("payxiao/getcoupons",
          {{"z", "player"}, {"b", "77"}, {"e", "9"}, {"f", "1001"}, {"mm", "10"}, {"xiaohao_id", "5"}});
    // Empties the records so that the count of refusals starts at 0. The discounts and coupons
    // served above stay known, and the cases depend on them.
    server->clearRecords();

    // A coupon comes off before the discount: with c3, (10 - 3) × 0.9 = 6.3, not 10 × 0.9 - 3 = 6.
    // The same 5.28 is due as 53 coins on the first route, as 6 on the second and as 5.28 on the
    // third. An "sb" of 1 selects the other discount, 6 × 0.9 = 5.4.
    struct Case {
        const char* route;
        Pairs params;
        bool accepted;
    } cases[] = {
        {"TtbpayBillion/ttbnew", order("60.00", "53", "0.88"), true},  // 6 × 0.88 = 5.28 → 53 coins
        {"TtbpayBillion/ttbnew", order("60.00", "52", "0.88"), false},
        {"TtbpayBillion/ttbnew", order("60.55", "54", "0.88"), false},  // no whole hundredth of a yuan
        {"TtbpayBillion/djqpay", order("6", "6", "0.88"), true},        // rounded up to the yuan
        {"TtbpayBillion/starcoinpay", order("6", "5.28", "0.88"), true},
        {"TtbpayBillion/starcoinpay", order("6", "5.27", "0.88"), false},
        {"TtbpayBillion/starcoinpay", order("6", "5.28", "1.00"), false},     // not the discount offered
        {"TtbpayBillion/starcoinpay", order("6", "5.4", "0.90", "1"), true},  // the subsidy's discount
        {"TtbpayBillion/starcoinpay", order("10", "6.3", "0.90", "1", "c3"), true},
        {"TtbpayBillion/starcoinpay", order("10", "6.3", "0.90", "1", "c9"), false},  // never offered
        {"TtbpayBillion/starcoinpay", order("10", "9", "0.90", "1", "cx"), false},    // no value
        {"TtbpayBillion/starcoinpay", order("1.2.3", "1", "0.88"), false},
        {"TtbpayBillion/starcoinpay", order("0", "0", "0.88"), false},
    };
    size_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " b " + c.params[2].second);
        Answer a = postCoded(c.route, texts(c.params));
        // Status 200 means that the amount passed the check. It does not mean that the balance
        // covered it: that refusal is an ordinary coded reply with status 200.
        EXPECT_EQ(a.status, c.accepted ? 200 : 400) << a.body;
        refused += !c.accepted;
        // Compared after each case, so a refusal has to add exactly one entry and an accepted
        // order none.
        EXPECT_EQ(server->checkFailures().size(), refused);
    }
    // The first refusal is the second row, which offered 52 coins where 53 were due.
    EXPECT_NE(server->checkFailures()[0].find("recomputed 53"), std::string::npos) << server->checkFailures()[0];
}

TEST_F(ChannelServerTest, BalancesFreeOrdersAndTheWechatPage) {
    server->setBalances({"60", "6", "5", "50"});
    auto list = coded("PayBillionv2/getPayWayios", {{"z", "77"}, {"b", "player"}, {"h", "IDFA"}, {"os", "ios"}});
    EXPECT_EQ(text(list, "ttb"), "60");
    EXPECT_EQ(text(list, "starcoin"), "5");
    // The built-in ways: platform coins, WeChat H5, Ambrepay, in that order, each a number with its name.
    const Json* ways = list.find("data");
    ASSERT_TRUE(ways);
    std::vector<std::string> listed;
    for (const Json& way : ways->items) {
        EXPECT_EQ(way.find("z")->kind, Json::Number);
        listed.push_back(text(way, "z") + " " + text(way, "b"));
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"1 平台币", "6 微信支付", "5 Ambrepay"}));
    // The built-in list's discounts are 1.
    EXPECT_EQ(text(coded("TtbpayBillion/ttbnew", order("60.00", "60", "1.00")), "z"), "1");
    // The coins fell from 60 to 0 by the order just paid, so an accepted order really changes the
    // balance.
    EXPECT_EQ(server->balances().coins, "0");
    // Six star coins are due and 5 are there. The amount itself is right, so the request passes
    // the check, but the reply refuses it and the balance stays at 5.
    auto refused = coded("TtbpayBillion/starcoinpay", order("6", "6", "1.00"));
    EXPECT_EQ(text(refused, "z"), "0");
    EXPECT_EQ(text(refused, "c"), "余额不足");
    EXPECT_EQ(server->balances().starCoins, "5");

    // Nothing to pay: "11".
    server->handle("payxiao/getcoupons", [](const ChannelRequest&) {
        return ChannelReply::coded(Json::object(
            {{"data",
              Json::array({Json::object({{"cid", Json::string("c9")}, {"coupon_money", Json::string("9")}})})}}));
    });
    coded("payxiao/getcoupons",
          {{"z", "player"}, {"b", "77"}, {"e", "9"}, {"f", "1001"}, {"mm", "6"}, {"xiaohao_id", "5"}});
    // The coupon of 9 exceeds the price of 6, and the amount due stops at 0 instead of going to
    // -3. The hand-over routes also need an order number under "n", which order() does not add.
    Pairs free = order("6", "0", "1.00", "0", "c9");
    free.push_back({"n", "ORD1"});
    EXPECT_EQ(text(coded("AmbrepayappBillion/apppay", free), "z"), "11");
    // The same free order on the other route, which reports the result under "code" and not "z".
    EXPECT_EQ(text(coded("Wxh5Billion/h5pay", free), "code"), "11");

    // The WeChat page: its URL's query, the Referer it was asked with, its pay button.
    Pairs wx = order("6", "6", "1.00");
    wx.push_back({"n", "ORD2"});
    auto handOver = coded("Wxh5Billion/h5pay", wx);
    const std::string url = text(handOver, "data");
    // The order has to be the first query value, because the id is cut out below between "order="
    // and the first "&".
    ASSERT_EQ(url.rfind(server->baseURL() + "/wxpay?order=", 0), 0u) << url;
    // Chinese text stays unescaped in this URL, but a percent sign is written as %25.
    EXPECT_NE(url.find("subject=钻石礼包&note=100%25到账"), std::string::npos) << url;
    const std::string id = url.substr(url.find("order=") + 6, url.find('&') - url.find("order=") - 6);
    // Asks whether the player's payment went through: 0 after the hand-over, 1 once the pay link
    // has been opened.
    auto poll = [&] { return text(coded("Pay/getUserSuccess", {{"z", "player"}}), "z"); };
    EXPECT_EQ(poll(), "0");
    // Rebuilt instead of fetching the URL as given, because its subject holds characters that need
    // percent-encoding for curl.
    Answer page = get(server->baseURL() + "/wxpay?order=" + id + "&subject=" + percentEncoded("钻石礼包"));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("钻石礼包"), std::string::npos);
    const std::string button = "href=\"/wxpay/pay?order=" + id + "\"";
    EXPECT_NE(page.body.find(button), std::string::npos) << page.body;
    EXPECT_EQ(get(server->baseURL() + "/wxpay/pay?order=" + id).status, 200);
    EXPECT_EQ(poll(), "1");
    auto pages = server->requestsTo("wxpay");
    // The route is matched as a whole, so the request to /wxpay/pay is not counted here.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].params.at("subject"), "钻石礼包");
    // The message is evaluated just when the check fails, and then the list has a first entry to
    // show.
    EXPECT_TRUE(server->checkFailures().empty()) << server->checkFailures().front();
}

TEST_F(ChannelServerTest, FaultsPerRouteOnDemand) {
    server->addAccount("player01", "secret7");
    const Pairs loginKeys = {{"z", "player01"}, {"b", "secret7"}, {"c", "3"},   {"d", "77"},
                             {"e", "I"},        {"f", "9"},       {"x", "1001"}};
    const Pairs smsKeys = {{"sj", "13800000000"}, {"username", ""}, {"type", "8"}};
    // What the client sees for each fault. Garbage has status 200 and a body, so nothing but
    // decoding or parsing can tell it from a good answer.
    struct Case {
        Fault fault;
        long status;  // 0: no reply at all
        bool emptyBody;
    } cases[] = {
        {Fault::Status500, 500, false},
        {Fault::Empty200, 200, true},
        {Fault::Garbage, 200, false},
        {Fault::Closed, 0, true},
    };
    for (const auto& c : cases) {
        // The last argument limits the fault to one request. Both kinds of route are covered, a
        // coded one and a form.
        server->setFault("login/dologin", c.fault, 1);
        server->setFault("Sdkhome/yzm", c.fault, 1);
        // Both requests are sent, in this order, before the first answer is checked, so each uses
        // up the fault of its own route.
        for (Answer a : {postCoded("login/dologin", texts(loginKeys)), postForm("Sdkhome/yzm", smsKeys)}) {
            EXPECT_EQ(a.status, c.status) << static_cast<int>(c.fault);
            EXPECT_EQ(a.body.empty(), c.emptyBody) << static_cast<int>(c.fault);
            // Each body is tried both as a coded reply and as plain JSON, and neither may succeed,
            // whichever route it came from.
            EXPECT_FALSE(ChannelServer::decodeReply(a.body, testKey())) << static_cast<int>(c.fault);
            EXPECT_FALSE(parseJson(a.body, false)) << static_cast<int>(c.fault);
            if (c.fault == Fault::Closed) {
                // The server took the connection and closed it without sending a byte, which curl
                // reports differently from a refused connection.
                EXPECT_EQ(a.code, CURLE_GOT_NOTHING);
            }
        }
        // Once only: the next request is served as usual.
        EXPECT_EQ(text(login("player01", "secret7"), "z"), "1") << static_cast<int>(c.fault);
    }
    // Until cleared, and on pages too.
    server->setFault("Agreement/xieyi", Fault::Status500);
    EXPECT_EQ(get(server->pageURL("Agreement/xieyi")).status, 500);
    EXPECT_EQ(get(server->pageURL("Agreement/xieyi")).status, 500);
    server->clearFault("Agreement/xieyi");
    EXPECT_EQ(get(server->pageURL("Agreement/xieyi")).status, 200);
    // Faulty answers still record the request: the test sees what was asked.
    EXPECT_EQ(server->requestsTo("login/dologin").size(), 8u);
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ChannelServerTest, SlowPastTheClientsTimeOutUntilStopped) {
    // No count is given, so the fault holds both requests of this test.
    server->setFault("login/setTime", Fault::Slow);
    // The client gives up after 10 s; the fake holds its reply for 12.
    std::string body = deflateStored(codeText(base64Encode(R"({"n":"u","g":"7"})"), testKey()), Wrapper::Gzip);
    // Gives up after one second, well before the held reply is due. The server has recorded the
    // request by then, so the wait below counts to 2.
    Answer a = fetch(server->apiBase() + "login/setTime", &body, "text/html", 1000);
    EXPECT_EQ(a.code, CURLE_OPERATION_TIMEDOUT);
    // Stopping ends the held replies at once.
    std::thread held([&] { fetch(server->apiBase() + "login/setTime", &body, "text/html", 30000); });
    auto begin = std::chrono::steady_clock::now();
    // Waits until the second request has arrived, since stopping earlier would leave no held reply
    // to end. The limit of 10 seconds keeps a failure from hanging the test.
    while (server->requestsTo("login/setTime").size() < 2 && std::chrono::steady_clock::now() - begin < 10s)
        std::this_thread::sleep_for(5ms);
    // The stop has to come before the join. The other way round, the join would wait for the whole
    // delay and the test would show nothing.
    server->stop();
    held.join();
    // Counts the wait for the request too, and is still far below the 12 seconds of a full delay.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

// The same tests' helpers on a server with TLS and a short delay, so a slow reply can be waited
// for to its end.
class ShortSlowChannelServerTest : public ChannelServerTest {
protected:
    ChannelServerOptions options() override {
        // Starts from the base options to keep the shared key. With another key the helpers could
        // not exchange coded messages with this server.
        ChannelServerOptions o = ChannelServerTest::options();
        o.tls = true;
        o.slowReply = 300ms;
        return o;
    }
};

TEST_F(ShortSlowChannelServerTest, SlowRepliesComeLateButWhole) {
    EXPECT_EQ(server->baseURL().rfind("https://", 0), 0u);
    server->setFault("login/setTime", Fault::Slow, 1);
    // The Base64 has no line breaks here, unlike in postCoded, and the route takes it all the
    // same.
    std::string body = deflateStored(codeText(base64Encode(R"({"n":"u","g":"7"})"), testKey()), Wrapper::Gzip);
    Answer late = fetch(server->apiBase() + "login/setTime", &body, "text/html");
    // Measured by the client around the whole request. There is just a lower bound, because a busy
    // machine may take longer.
    EXPECT_GE(late.took, 300ms);
    auto json = ChannelServer::decodeReply(late.body, testKey());
    ASSERT_TRUE(json);
    EXPECT_EQ(json->find("z")->text, "1");
}

}  // namespace
// The wallet's orders, the bills by ledger and filter and the reservations,
// paged by the chosen size.
TEST_F(ChannelServerTest, WalletOrdersBillsAndReservations) {
    server->addAccount("player", "pw1234");
    // The type chooses the way to pay, and the result comes under "c": a signed order string for
    // "amb", a page URL for "wx". Refusals put their message under "b".
    auto wallet = [&](const std::string& type, const std::string& amount) {
        return coded(
            "Wallet/pay",
            {{"z", type}, {"b", amount}, {"c", "player"}, {"os", "ios"}, {"h", "IDFA"}, {"j", "77"}, {"k", "9"}});
    };
    const std::string order = text(wallet("amb", "10"), "c");
    EXPECT_NE(order.find("out_trade_no=\"ord"), std::string::npos) << order;
    EXPECT_NE(order.find("total_fee=\"10\""), std::string::npos) << order;
    EXPECT_TRUE(sandbox::payment::orderSignatureValid(order)) << "signed for the gateway: " << order;
    // Cuts the order before total_fee, puts in another amount and goes on from notify_url. The
    // splice depends on those two fields keeping this order.
    EXPECT_FALSE(sandbox::payment::orderSignatureValid(order.substr(0, order.find("total_fee")) + "total_fee=\"0.01\"" +
                                                       order.substr(order.find("&notify_url"))))
        << "a changed amount breaks the signature";
    const auto wx = wallet("wx", "25.0");
    EXPECT_EQ(text(wx, "z"), "1");
    EXPECT_EQ(text(wx, "c").rfind(server->baseURL() + "/wxpay?order=ord", 0), 0u) << text(wx, "c");
    // Zero, two decimals, a letter and an empty text are all refused, while "10" and "25.0" pass.
    // These are replies with status 200 and so add no check failure.
    for (const char* bad : {"0.0", "12.35", "12a", ""}) EXPECT_EQ(text(wallet("amb", bad), "b"), "金额错误") << bad;
    EXPECT_EQ(text(wallet("card", "10"), "b"), "支付方式错误");

    auto bills = [&](const std::string& route, const std::string& screen, const std::string& page) {
        return form(
            route,
            {{"username", "player"}, {"appid", "1001"}, {"type", "ios"}, {"screen", screen}, {"pagecode", page}});
    };
    // Sets the page size for the bills and the reservations alike. The 23 records then make 5
    // pages, since 23 / 5 is rounded up.
    server->setLedgerPageSize(5);
    auto all = bills("Sdkhome/getdjqlog", "0", "1");
    const Json* c = all.find("c");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->find("lists")->items.size(), 5u);
    EXPECT_EQ(c->find("total_page")->text, "5");  // 23 records
    EXPECT_EQ(c->find("now_page")->text, "1");
    EXPECT_EQ(text(c->find("lists")->items[0], "money"), "34.5");
    // "screen" 3: the third source only (7 of 23), the last page short.
    auto third = bills("Sdkhome/getdjqlog", "3", "2");
    EXPECT_EQ(third.find("c")->find("total_page")->text, "2");
    // Page 2 of the 7 matching records holds the 2 left after the first 5. The filter is applied
    // before the paging, so total_page counts the matches.
    ASSERT_EQ(third.find("c")->find("lists")->items.size(), 2u);
    EXPECT_EQ(text(third.find("c")->find("lists")->items[0], "remark").rfind("渠道代充", 0), 0u);
    // A page past the end is an empty list, not an error.
    EXPECT_TRUE(bills("Userexpand/payptblog", "1", "9").find("c")->find("lists")->items.empty());
    EXPECT_EQ(text(form("Sdkhome/paydjqlog",
                        {{"username", "nobody"}, {"appid", "1"}, {"type", "ios"}, {"screen", "0"}, {"pagecode", "1"}}),
                   "b"),
              "用户不存在");

    auto games = [&](const std::string& route, const std::string& page) {
        return form(route, {{"username", "player"}, {"type", "ios"}, {"cpsId", "9"}, {"pagecode", page}});
    };
    auto open = games("Sdkhome/bookinglist", "3");
    // The reservation routes put total_page and lists at the top of the reply, not under "c" as
    // the bills do.
    EXPECT_EQ(open.find("total_page")->text, "3");
    ASSERT_EQ(open.find("lists")->items.size(), 3u);  // 13 games, 5 a page
    const Json& game = open.find("lists")->items[0];
    // Two pages of 5 come before this one, so its first game is number 11 and it holds 13 - 10 = 3
    // games.
    EXPECT_EQ(game.find("id")->text, "11");
    EXPECT_EQ(game.find("fuli")->items.size(), 5u);
    EXPECT_EQ(games("Sdkhome/mybookinglist", "1").find("lists")->items.size(), 5u);

    // Exact keys: one missing or one more is refused and recorded.
    EXPECT_EQ(
        postForm("Sdkhome/getdjqlog", {{"username", "player"}, {"appid", "1001"}, {"type", "ios"}, {"pagecode", "1"}})
            .status,
        400);
    EXPECT_EQ(postForm("Sdkhome/bookinglist",
                       {{"username", "player"}, {"type", "ios"}, {"cpsId", "9"}, {"pagecode", "1"}, {"appid", "1"}})
                  .status,
              400);
    // Just the two requests above count. The wrong amounts, the unknown payment type and the
    // unknown user were answered normally.
    EXPECT_EQ(server->checkFailures().size(), 2u);
}

}  // namespace sandbox::channel
