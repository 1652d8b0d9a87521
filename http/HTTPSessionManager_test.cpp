/*
 * Drives the session managers of both flavours through real requests to fake servers and checks
 * what the caller and the server each saw. The usual path is that a fixture starts a server and
 * makes a manager, a verb sends a request, and runUntil runs until a block has written into a
 * local variable, after which the test compares that value with the request the server recorded.
 * Most blocks capture locals by reference, so a wait has to end before its test returns. Managers
 * are kept in the fixture's lists for TearDown to invalidate. The second fixture swaps the plain
 * server for TLS servers and adds a test root certificate.
 */
#include "http/HTTPSessionManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "http/JSONRequestSerializer.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/FakeServer.h"
#include "sandbox/TestCertificates.h"

using namespace sandbox;

namespace {

// Gives the first certificate of the file and ignores later ones. A file that cannot be opened is
// read as empty text, with no error raised here; null comes back when the parser finds no
// certificate.
SecCertificateRef loadPEM(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    auto certs = SecCertificatesCreateWithPEM(s.str());
    return certs.empty() ? nullptr : certs[0];
}

// The content type matters as much as the body: a default manager takes this type, while the same
// 200 status with text/html ends in the failure block.
Reply json(int status, std::string body) { return Reply::text(status, std::move(body), "application/json"); }

// The server is declared before the two lists, so it is destroyed after them and outlives the
// fixture's hold on the managers.
class SessionManagerTest : public PlatformTest {
protected:
    // A failed start leaves SetUp at the assertion, before any route exists, and the test body is
    // then not run. The "*" route answers every method, so one path can report the method, query,
    // type and body length of any verb. Those fields go into the JSON text unescaped, so tests
    // keep quotes and backslashes out of them.
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_TRUE(server.start());
        server.route("GET", "/json", json(200, R"({"ok":true,"n":1})"));
        server.route("*", "/echo", [](const RecordedRequest& r) {
            return json(200, "{\"method\":\"" + r.method + "\",\"query\":\"" + r.query + "\",\"type\":\"" +
                                 r.header("Content-Type") + "\",\"length\":" + std::to_string(r.body.size()) + "}");
        });
        // These two routes each have one thing wrong. /fail has an accepted content type, so only
        // its status can fail it; /html has a good status, so only its type can.
        server.route("GET", "/fail", json(500, R"({"error":1})"));
        server.route("GET", "/html", Reply::text(200, "<p>hi</p>", "text/html"));
    }
    // The order counts: tasks are cancelled first, then the main loop is drained so that work
    // already queued there runs while the managers and the server still exist, and the platform is
    // torn down last.
    void TearDown() override {
        for (auto& m : crManagers) m->invalidateSessionCancelingTasksResetSession(true, true);
        for (auto& m : sdpManagers) m->invalidateSessionCancelingTasks(true);
        drainMainRunLoop();
        PlatformTest::TearDown();
    }
    // Every manager made here is remembered so that TearDown can invalidate it. A test that gets a
    // manager in another way, by copy or from an archive, has to add it to the list itself.
    std::shared_ptr<CRHTTPSessionManager> cr(const Value& base = {}) {
        auto m = CRHTTPSessionManager::create(base);
        crManagers.push_back(m);
        return m;
    }
    std::shared_ptr<SDPHTTPSessionManager> sdp(const Value& base = {}) {
        auto m = SDPHTTPSessionManager::create(base);
        sdpManagers.push_back(m);
        return m;
    }
    FakeServer server;
    std::vector<std::shared_ptr<CRHTTPSessionManager>> crManagers;
    std::vector<std::shared_ptr<SDPHTTPSessionManager>> sdpManagers;
};

TEST_F(SessionManagerTest, GetDeliversParsedJSONOnTheMainThreadWithHeaders) {
    auto m = cr(Value::url(server.baseURL()));
    // The same field is given twice, here as a default and below as a per-request header. The
    // server must see "request", and the serializer must still hold "serializer" afterwards.
    m->requestSerializer()->setValueForHTTPHeaderField(Value("serializer"), "X-Which");
    Value result;
    bool onMain = false;
    auto task = m->GETParametersHeadersProgressSuccessFailure(
        "json", D({{"q", "a b"}}), D({{"X-Which", "request"}}), nullptr,
        [&](const auto& t, const Value& object) {
            onMain = NSThread::isMainThread();
            EXPECT_TRUE(t);
            result = object;
        },
        [&](const auto&, const Value& error) { ADD_FAILURE() << error.description(); });
    ASSERT_TRUE(task);
    // The verb has already resumed the task when it returns, unlike the core data task method,
    // which hands it back suspended.
    EXPECT_EQ(task->state(), NSURLSessionTaskStateRunning);
    ASSERT_TRUE(runUntil([&] { return !result.isNil(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(result, D({{"ok", true}, {"n", 1}}));
    auto request = server.lastRequest();
    // The space in "a b" has to travel as %20, not as "+", so the pair q and "a b" becomes
    // q=a%20b.
    EXPECT_EQ(request.query, "q=a%20b");
    EXPECT_EQ(request.header("X-Which"), "request");
    EXPECT_FALSE(request.header("User-Agent").empty());
    EXPECT_FALSE(request.header("Accept-Language").empty());
    EXPECT_EQ(m->requestSerializer()->valueForHTTPHeaderField("X-Which").str(), "serializer");
}

TEST_F(SessionManagerTest, StatusAndContentTypeFailuresReachTheFailureBlock) {
    auto m = sdp();
    struct Case {
        std::string path;
        int64_t code;
    } cases[] = {{"/fail", -1011}, {"/html", -1016}};
    for (const auto& c : cases) {
        Value error;
        // Here the request did go out, so the failure block gets a real task. A request that could
        // not be built passes an empty one instead.
        std::shared_ptr<NSURLSessionDataTask> failedTask;
        m->GETParametersSuccessFailure(
            server.url(c.path), Value(), [&](auto&, const Value&) { ADD_FAILURE(); },
            [&](const auto& t, const Value& e) {
                failedTask = t;
                error = e;
            });
        ASSERT_TRUE(runUntil([&] { return !error.isNil(); })) << c.path;
        EXPECT_EQ(error.code(), c.code);
        EXPECT_TRUE(failedTask);
    }
    // The channel SDK's plain client accepts HTML by adding it to the JSON types.
    Value types = m->responseSerializer()->acceptableContentTypes().mutableCopy();
    // The type is added to a mutable copy, which then goes back through the setter. It is a
    // setting of the manager's serializer and not of one request, so it has to be in place before
    // the next GET.
    types.add("text/html");
    m->responseSerializer()->setAcceptableContentTypes(types);
    Value error;
    // The success block is null, so a page that was parsed after all would call nothing; the wait
    // below would then run out and fail the test.
    m->GETParametersSuccessFailure(server.url("/html"), Value(), nullptr,
                                   [&](const auto&, const Value& e) { error = e; });
    ASSERT_TRUE(runUntil([&] { return !error.isNil(); }));
    EXPECT_EQ(error.domain(), "NSFoundationErrorDomain");  // now it is parsed, and is no JSON
}

TEST_F(SessionManagerTest, RequestsThatCannotBeBuiltFailWithoutATask) {
    auto m = cr();
    // A GET puts its parameters in the query, so this block runs while the request is being built.
    // It reports failure through the out-parameter, and that ends the build before there is a
    // task: code 42 reaches the failure block and the server counts no request.
    m->requestSerializer()->setQueryStringSerializationWithBlock([](const auto&, const Value&, Value* error) {
        *error = Value::error("test", 42);
        return Value();
    });
    bool called = false;
    auto task = m->GETParametersHeadersProgressSuccessFailure(
        server.url("/json"), D({{"a", 1}}), Value(), nullptr, [&](auto&, const Value&) { ADD_FAILURE(); },
        [&](const auto& t, const Value& e) {
            called = true;
            EXPECT_FALSE(t);
            EXPECT_EQ(e.code(), 42);
        });
    EXPECT_FALSE(task);
    EXPECT_FALSE(called);  // later, on the completion queue
    ASSERT_TRUE(runUntil([&] { return called; }));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SessionManagerTest, VerbsSendTheirMethodsAndBodies) {
    auto m = cr(Value::url(server.baseURL() + "/"));
    // The parameters are a = 1 in each row. POST, PUT and PATCH send them as the form body "a=1",
    // which is 3 bytes, and leave the query empty. DELETE puts the same text in the query, so it
    // has no body, no content type and length 0.
    struct Case {
        std::string method;
        std::string query;
        std::string type;
        int64_t length;
    } cases[] = {{"POST", "", "application/x-www-form-urlencoded", 3},
                 {"PUT", "", "application/x-www-form-urlencoded", 3},
                 {"PATCH", "", "application/x-www-form-urlencoded", 3},
                 {"DELETE", "a=1", "", 0}};
    for (const auto& c : cases) {
        // Declared inside the loop so that each wait starts from nil. A value left from the
        // previous verb would end the wait at once and be checked against the wrong row.
        Value result;
        auto success = [&](const auto&, const Value& object) { result = object; };
        auto failure = [&](const auto&, const Value& e) { ADD_FAILURE() << e.description(); };
        if (c.method == "POST")
            m->POSTParametersHeadersProgressSuccessFailure("echo", D({{"a", 1}}), Value(), nullptr, success, failure);
        if (c.method == "PUT") m->PUTParametersHeadersSuccessFailure("echo", D({{"a", 1}}), Value(), success, failure);
        if (c.method == "PATCH")
            m->PATCHParametersHeadersSuccessFailure("echo", D({{"a", 1}}), Value(), success, failure);
        if (c.method == "DELETE")
            m->DELETEParametersHeadersSuccessFailure("echo", D({{"a", 1}}), Value(), success, failure);
        ASSERT_TRUE(runUntil([&] { return !result.isNil(); })) << c.method;
        EXPECT_EQ(result["method"].str(), c.method);
        EXPECT_EQ(result["query"].str(), c.query);
        EXPECT_EQ(result["type"].str(), c.type);
        EXPECT_EQ(result["length"].integerValue(), c.length);
    }
    // A HEAD reply has no body, so its success block gets the task alone. The flag is set only
    // when that task exists, and with a null failure block a failed request shows up as a wait
    // that runs out.
    bool headDone = false;
    m->HEADParametersHeadersSuccessFailure(
        "json", Value(), Value(), [&](const auto& t) { headDone = bool(t); }, nullptr);
    ASSERT_TRUE(runUntil([&] { return headDone; }));
    EXPECT_EQ(server.lastRequest().method, "HEAD");

    // The serializer is replaced on a manager already in use, and the next request follows it. The
    // same parameters that gave "a=1" now give the body {"a":1} with the JSON type.
    m->setRequestSerializer(CRJSONRequestSerializer::serializer());
    Value result;
    m->POSTParametersHeadersProgressSuccessFailure(
        "echo", D({{"a", 1}}), Value(), nullptr, [&](const auto&, const Value& o) { result = o; }, nullptr);
    ASSERT_TRUE(runUntil([&] { return !result.isNil(); }));
    EXPECT_EQ(result["type"].str(), "application/json");
    EXPECT_EQ(server.lastRequest().body, "{\"a\":1}");
}

TEST_F(SessionManagerTest, MultipartPostStreamsTheBody) {
    // The fake server parses form-data bodies away; a neutral type given as a
    // per-request header lets it record the wire form as sent.
    auto m = cr();
    Value result;
    double uploaded = 0;
    auto task = m->POSTParametersHeadersConstructingBodyWithBlockProgressSuccessFailure(
        server.url("/echo"), D({{"n", "v"}}), D({{"Content-Type", "application/x-test-raw"}}),
        [](CRStreamingMultipartFormData& form) {
            form.appendPartWithFileDataNameFileNameMimeType(Value::data("PNGDATA", 7), "f", "x.png", "image/png");
        },
        [&](NSProgress& p) { uploaded = p.fractionCompleted(); }, [&](const auto&, const Value& o) { result = o; },
        [&](const auto&, const Value& e) { ADD_FAILURE() << e.description(); });
    ASSERT_TRUE(task);
    // The verb's promise is an upload task, not just any data task, so the runtime class is
    // checked as well as the pointer.
    EXPECT_TRUE(task->isKindOfClass("NSURLSessionUploadTask"));
    ASSERT_TRUE(runUntil([&] { return !result.isNil(); }));
    auto request = server.lastRequest();
    // rfind with position 0 can match only at the very start, so this is a prefix test; the rest
    // of the boundary is not compared. In the parts that follow, an empty line separates the
    // headers from the content: "v" for the parameter and the 7 bytes of PNGDATA for the file.
    EXPECT_EQ(request.body.rfind("--Boundary+", 0), 0u);
    EXPECT_NE(request.body.find("name=\"n\"\r\n\r\nv\r\n"), std::string::npos);
    EXPECT_NE(request.body.find("filename=\"x.png\"\r\nContent-Type: image/png\r\n\r\nPNGDATA"), std::string::npos);
    // The body is streamed, so its length has to be worked out before the bytes are sent. This
    // compares the announced length with what really arrived.
    EXPECT_EQ(std::to_string(request.body.size()), request.header("Content-Length"));
    EXPECT_DOUBLE_EQ(uploaded, 1.0);
}

// A 307 or 308 sends the body again to the new address: the multipart body
// starts over from its first byte, file and stream parts included.
TEST_F(SessionManagerTest, MultipartBodyIsSentAgainAfterARedirectThatKeepsTheMethod) {
    std::string path = temporaryRoot() + "/part.bin";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file, so all 3000 bytes are on disk before a form refers to it.
    std::ofstream(path, std::ios::binary) << std::string(3000, 'f');
    for (int status : {307, 308}) {
        // Both route handlers stay with the server after this round of the loop, so they share
        // ownership of the string instead of pointing to a local. The first handler stores the
        // body, and the second compares with it once the redirect has been followed. The status in
        // the paths keeps the two rounds apart.
        auto first = std::make_shared<std::string>();
        std::string from = "/upload" + std::to_string(status), to = "/target" + std::to_string(status);
        server.route("POST", from, [first, status, to](const RecordedRequest& r) {
            *first = r.body;
            return Reply::redirect(status, to);
        });
        // The server compares what it got the second time with the first, byte for byte.
        server.route("POST", to, [first](const RecordedRequest& r) {
            // The empty check is needed because two empty bodies would also be equal, and a body
            // lost on both trips would then count as a match.
            bool same =
                !first->empty() && r.body == *first && r.header("Content-Length") == std::to_string(r.body.size());
            return json(same ? 200 : 400, same ? R"({"same":true})" : R"({"same":false})");
        });
        auto m = cr();
        Value result;
        m->POSTParametersHeadersConstructingBodyWithBlockProgressSuccessFailure(
            server.url(from), D({{"n", "v"}}), D({{"Content-Type", "application/x-test-raw"}}),
            [&](CRStreamingMultipartFormData& form) {
                form.appendPartWithFileURLNameError(NSURL::fileURLWithPath(path), "file");
                // A stream does not tell its own length, so the caller gives it: 8 is the byte
                // count of "streamed".
                form.appendPartWithInputStreamNameFileNameLengthMimeType(
                    NSInputStream::inputStreamWithData(Value::data("streamed", 8)), "s", "s.bin", 8, "text/plain");
            },
            nullptr, [&](const auto&, const Value& o) { result = o; },
            [&](const auto&, const Value& e) { result = e; });
        ASSERT_TRUE(runUntil([&] { return !result.isNil(); }, 60)) << status;
        // Success and failure both write to result, so either one ends the wait. A mismatch makes
        // the target answer 400, which arrives as an error, and the message then prints it.
        EXPECT_EQ(result, D({{"same", true}})) << status << " " << result.description();
        auto requests = server.requests();
        // The list may also hold requests of the earlier round, so the count is a lower bound and
        // the checks look at the last entry, which has to be the one sent to the target.
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests.back().path, to);
        // Matching the line break or boundary after the content, and not the content alone, shows
        // that each part was sent again up to its end.
        EXPECT_NE(requests.back().body.find(std::string(3000, 'f') + "\r\n"), std::string::npos);
        EXPECT_NE(requests.back().body.find("streamed\r\n--Boundary+"), std::string::npos);
    }
}

TEST_F(SessionManagerTest, SDPMultipartPostIsAnUploadOfTheFormType) {
    auto m = sdp();
    Value result;
    // With a null body block the form is made from the parameters alone. No header overrides the
    // type here, so /echo returns the multipart type the request was built with; only its fixed
    // beginning is compared.
    auto task = m->POSTParametersConstructingBodyWithBlockSuccessFailure(
        server.url("/echo"), D({{"n", "v"}}), nullptr, [&](const auto&, const Value& o) { result = o; },
        [&](const auto&, const Value& e) { ADD_FAILURE() << e.description(); });
    ASSERT_TRUE(task);
    ASSERT_TRUE(runUntil([&] { return !result.isNil(); }));
    EXPECT_EQ(result["type"].str().rfind("multipart/form-data; boundary=Boundary+", 0), 0u);
}

TEST_F(SessionManagerTest, BaseURLResolution) {
    struct Case {
        std::string base, path, expected;
    } cases[] = {
        {"http://h.test/api", "users", "http://h.test/api/users"},
        {"http://h.test/api/", "users", "http://h.test/api/users"},
        {"http://h.test", "users", "http://h.test/users"},
        {"http://h.test/api", "/root", "http://h.test/root"},
        {"http://h.test/api", "https://other.test/x", "https://other.test/x"},
    };
    for (const auto& c : cases) {
        auto m = cr(Value::url(c.base));
        // The core method is used because it does not start the task. The resolved URL can be read
        // from the original request without contacting these hosts, and the task is cancelled once
        // it has been checked.
        auto task = m->dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
            "GET", c.path, Value(), Value(), nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(task) << c.base;
        EXPECT_EQ(task->originalRequest()->URL().absoluteString(), c.expected) << c.base << " + " << c.path;
        EXPECT_EQ(task->state(), NSURLSessionTaskStateSuspended);
        task->cancel();
    }
    EXPECT_TRUE(cr()->baseURL().isNil());
}

TEST_F(SessionManagerTest, PinningPolicyNeedsAnHTTPSBaseURLInTheCRCopyOnly) {
    auto plain = cr(Value::url("http://h.test/"));
    auto pinning = CRSecurityPolicy::policyWithPinningModeWithPinnedCertificates(1, Value::set());
    // A try block is used instead of a throw assertion because both the name and the exact text of
    // the exception are compared. The ADD_FAILURE line is reached only if nothing was thrown.
    try {
        plain->setSecurityPolicy(pinning);
        ADD_FAILURE() << "no exception";
    } catch (const HTTPMisuseException& e) {
        EXPECT_EQ(e.name, "Invalid Security Policy");
        EXPECT_EQ(std::string(e.what()),
                  "A security policy configured with `CRSSLPinningModePublicKey` can only be applied on a manager "
                  "with a secure base URL (i.e. https)");
    }
    // The refused policy must not have been stored: the mode is still 0, not the 1 of the pinning
    // policy.
    EXPECT_EQ(plain->securityPolicy()->SSLPinningMode(), 0u);
    auto secure = cr(Value::url("https://h.test/"));
    EXPECT_NO_THROW(secure->setSecurityPolicy(pinning));
    // The same kind of http base is used on purpose: the SDP manager takes a pinning policy
    // without looking at the scheme.
    auto other = sdp(Value::url("http://h.test/"));
    EXPECT_NO_THROW(
        other->setSecurityPolicy(SDPSecurityPolicy::policyWithPinningModeWithPinnedCertificates(2, Value::set())));
}

TEST_F(SessionManagerTest, CopiesKeepSerializersAndConfiguration) {
    auto m = cr(Value::url("http://h.test/api"));
    m->requestSerializer()->setValueForHTTPHeaderField(Value("1"), "X-A");
    auto copy = m->copy();
    crManagers.push_back(copy);
    // The stored base already carries the added slash, and copying keeps it at one: /api became
    // /api/ and stays so.
    EXPECT_EQ(copy->baseURL().absoluteString(), "http://h.test/api/");
    EXPECT_EQ(copy->requestSerializer()->valueForHTTPHeaderField("X-A").str(), "1");
    // The pointers are compared, not the contents. The copy needs a serializer object of its own,
    // or a header set on one manager would appear on the other.
    EXPECT_NE(copy->requestSerializer(), m->requestSerializer());
    EXPECT_NE(copy->description().find("baseURL: http://h.test/api/"), std::string::npos);
    // Two thin names over one body of code, each a class of its own.
    EXPECT_EQ(m->className(), "CRHTTPSessionManager");
    EXPECT_EQ(sdp()->className(), "SDPHTTPSessionManager");
    // The parent class carries the flavour too, so a CR manager is never taken for an SDP one
    // although both come from the same template.
    EXPECT_TRUE(m->isKindOfClass("CRURLSessionManager"));
    EXPECT_FALSE(m->isKindOfClass("SDPURLSessionManager"));
    EXPECT_EQ(NSClassFromString("SDPJSONResponseSerializer")->superclass,
              NSClassFromString("SDPHTTPResponseSerializer"));
}

TEST_F(SessionManagerTest, ArchivedManagersComeBackWithTheirSerializersAndPolicy) {
    auto m = sdp(Value::url("https://h.test/api/"));
    // Each value set from here on differs from the default: an extra header, HTML as the only
    // accepted type, and no host name check. A manager restored with plain defaults would
    // therefore fail the comparisons below.
    m->requestSerializer()->setValueForHTTPHeaderField(Value("kept"), "X-A");
    m->responseSerializer()->setAcceptableContentTypes(Value::set({"text/html"}));
    auto policy = SDPSecurityPolicy::defaultPolicy();
    policy->setValidatesDomainName(false);
    m->setSecurityPolicy(policy);
    Value archive = NSKeyedArchiver::archivedDataWithRootObject(Value(m));
    ASSERT_TRUE(archive.isData());
    auto back = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError("SDPHTTPSessionManager", archive)
                    .as<SDPHTTPSessionManager>();
    ASSERT_TRUE(back);
    sdpManagers.push_back(back);
    EXPECT_EQ(back->baseURL().absoluteString(), "https://h.test/api/");
    EXPECT_EQ(back->requestSerializer()->valueForHTTPHeaderField("X-A").str(), "kept");
    EXPECT_EQ(back->responseSerializer()->acceptableContentTypes(), Value::set({"text/html"}));
    EXPECT_FALSE(back->securityPolicy()->validatesDomainName());

    // The base class manager does not fit the fixture's lists, so this test invalidates both the
    // original and its copy itself. Each has its own session, so ending one does not end the
    // other.
    auto plain = make<CRURLSessionManager>();
    plain->initWithSessionConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration());
    auto copy = plain->copy();
    EXPECT_EQ(copy->className(), "CRURLSessionManager");
    EXPECT_NE(copy->session(), plain->session());
    plain->invalidateSessionCancelingTasksResetSession(true, false);
    copy->invalidateSessionCancelingTasksResetSession(true, false);
}

class SecureSessionTest : public SessionManagerTest {
protected:
    // Real-time limit of each wait: TLS set-up is slow in sanitizer builds
    // under a full parallel run, and a wait that gives up early leaves
    // callbacks pointing into this frame.
    static constexpr double kTLSLimit = 60;
    // Calls the platform set-up directly and passes over SessionManagerTest::SetUp, so the plain
    // server is not started and its routes are not registered. Each test makes the TLS servers it
    // needs.
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_TRUE(certs.ok);
        SecTrustSetExtraAnchors({loadPEM(certs.caCertFile)});
    }
    // Managers are invalidated before the extra root is removed, so their tasks are cancelled
    // while it is still in place. The root is set through a global function, not kept in the
    // fixture, and is cleared so that it does not carry over to later tests.
    void TearDown() override {
        SessionManagerTest::TearDown();
        SecTrustSetExtraAnchors({});
    }
    // Uses EXPECT because ASSERT can return only from a void function; a failed start is recorded,
    // but the server is still handed back. The caller owns it, and as a local of the test it is
    // gone before TearDown runs.
    std::unique_ptr<FakeServer> tlsServer(const std::string& cert, const std::string& key) {
        ServerOptions options;
        options.tls = true;
        options.certFile = cert;
        options.keyFile = key;
        auto s = std::make_unique<FakeServer>(options);
        EXPECT_TRUE(s->start());
        s->route("GET", "/json", json(200, R"({"secure":true})"));
        return s;
    }
    const TestCertificates& certs = TestCertificates::shared();
};

TEST_F(SecureSessionTest, DefaultPolicyAcceptsTheRightServerAndRefusesWrongHostAndSelfSigned) {
    auto good = tlsServer(certs.serverCertFile, certs.serverKeyFile);
    auto wrongHost = tlsServer(certs.wrongHostCertFile, certs.wrongHostKeyFile);
    auto selfSigned = tlsServer(certs.selfSignedCertFile, certs.selfSignedKeyFile);
    auto m = cr();
    auto s = sdp();

    Value ok, sdpOk;
    m->GETParametersHeadersProgressSuccessFailure(
        good->url("/json"), Value(), Value(), nullptr, [&](const auto&, const Value& o) { ok = o; },
        [&](const auto&, const Value& e) { ok = e; });
    s->GETParametersSuccessFailure(
        good->url("/json"), Value(), [&](const auto&, const Value& o) { sdpOk = o; },
        [&](const auto&, const Value& e) { sdpOk = e; });
    ASSERT_TRUE(runUntil([&] { return !ok.isNil() && !sdpOk.isNil(); }, kTLSLimit));
    EXPECT_EQ(ok, D({{"secure", true}}));
    EXPECT_EQ(sdpOk, D({{"secure", true}}));

    for (FakeServer* bad : {wrongHost.get(), selfSigned.get()}) {
        Value crError, sdpError;
        m->GETParametersHeadersProgressSuccessFailure(
            bad->url("/json"), Value(), Value(), nullptr, [&](const auto&, const Value&) { ADD_FAILURE(); },
            [&](const auto&, const Value& e) { crError = e; });
        s->GETParametersSuccessFailure(
            bad->url("/json"), Value(), [&](const auto&, const Value&) { ADD_FAILURE(); },
            [&](const auto&, const Value& e) { sdpError = e; });
        ASSERT_TRUE(runUntil([&] { return !crError.isNil() && !sdpError.isNil(); }, kTLSLimit));
        // The CR error has to carry more than its code: a description that names the host and the
        // trust object that was refused.
        EXPECT_EQ(crError.domain(), NSURLErrorDomain);
        EXPECT_EQ(crError.code(), NSURLErrorServerCertificateUntrusted);
        EXPECT_NE(crError.userInfo()[NSLocalizedDescriptionKey].str().find("127.0.0.1"), std::string::npos);
        EXPECT_TRUE(SecTrustObject::trustFromValue(crError.userInfo()[NSURLErrorFailingURLPeerTrustErrorKey]));
        // The SDP copy rejects the protection space: the task ends with the
        // platform's own certificate error for the address it asked for.
        EXPECT_EQ(sdpError.domain(), NSURLErrorDomain);
        EXPECT_EQ(sdpError.code(), NSURLErrorServerCertificateUntrusted);
        EXPECT_EQ(sdpError.userInfo()[NSErrorFailingURLStringKey].str(), bad->url("/json"));
        // The refusal comes during the handshake, before any HTTP request is sent, so neither
        // manager may have reached the route.
        EXPECT_EQ(bad->requestCount(), 0u);
    }

    // The SDP copy decides by its own policy: one that does not check the
    // host name trusts the wrong-host server, which the CR copy still refuses.
    auto lenient = SDPSecurityPolicy::defaultPolicy();
    lenient->setValidatesDomainName(false);
    s->setSecurityPolicy(lenient);
    Value sdpResult, crResult;
    s->GETParametersSuccessFailure(
        wrongHost->url("/json"), Value(), [&](const auto&, const Value& o) { sdpResult = o; },
        [&](const auto&, const Value& e) { sdpResult = e; });
    m->GETParametersHeadersProgressSuccessFailure(
        wrongHost->url("/json"), Value(), Value(), nullptr, [&](const auto&, const Value& o) { crResult = o; },
        [&](const auto&, const Value& e) { crResult = e; });
    ASSERT_TRUE(runUntil([&] { return !sdpResult.isNil() && !crResult.isNil(); }, kTLSLimit));
    EXPECT_EQ(sdpResult, D({{"secure", true}}));
    EXPECT_EQ(crResult.code(), NSURLErrorServerCertificateUntrusted);
}

// Through a real handshake: the session asks the manager's task level, which
// hands a server-trust challenge to the session level while that one takes
// part (CR: with its block; SDP: always); the task-level blocks never see it.
TEST_F(SecureSessionTest, ServerTrustGoesFromTheTaskLevelToTheSessionLevel) {
    auto good = tlsServer(certs.serverCertFile, certs.serverKeyFile);
    auto selfSigned = tlsServer(certs.selfSignedCertFile, certs.selfSignedKeyFile);

    // CR with the session block: it decides, even to trust a self-signed
    // server its default policy refuses, and then to refuse a good one.
    auto m = cr();
    // The challenge blocks may run on another thread than the one that waits and checks, so the
    // counters and the switch are atomic.
    std::atomic<int> sessionCalls{0}, taskCalls{0};
    std::atomic<bool> trustAll{true};
    m->setAuthenticationChallengeHandler([&](NSURLSession&, NSURLSessionTask&, const auto&, const auto&) {
        ++taskCalls;
        return Value(NSURLSessionAuthChallengePerformDefaultHandling);
    });
    m->setSessionDidReceiveAuthenticationChallengeBlock(
        [&](NSURLSession&, const std::shared_ptr<NSURLAuthenticationChallenge>& challenge,
            std::shared_ptr<NSURLCredential>* credential) {
            ++sessionCalls;
            EXPECT_EQ(challenge->protectionSpace()->authenticationMethod(), NSURLAuthenticationMethodServerTrust);
            // The block answers in two ways: it returns the disposition and, when that is "use
            // credential", has to fill the out-parameter as well. Cancelling needs no credential.
            if (!trustAll) return static_cast<int>(NSURLSessionAuthChallengeCancelAuthenticationChallenge);
            *credential = NSURLCredential::credentialForTrust(challenge->protectionSpace()->serverTrust());
            return static_cast<int>(NSURLSessionAuthChallengeUseCredential);
        });
    Value result;
    m->GETParametersHeadersProgressSuccessFailure(
        selfSigned->url("/json"), Value(), Value(), nullptr, [&](const auto&, const Value& o) { result = o; },
        [&](const auto&, const Value& e) { result = e; });
    ASSERT_TRUE(runUntil([&] { return !result.isNil(); }, kTLSLimit));
    EXPECT_EQ(result, D({{"secure", true}}));
    EXPECT_EQ(sessionCalls.load(), 1);

    // The block reads this switch at each call, so flipping it changes the answer without
    // installing a new block. The next request goes to another server, which needs its own
    // handshake, and the call count rises from 1 to 2.
    trustAll = false;
    Value refused;
    m->GETParametersHeadersProgressSuccessFailure(
        good->url("/json"), Value(), Value(), nullptr, [&](const auto&, const Value& o) { refused = o; },
        [&](const auto&, const Value& e) { refused = e; });
    ASSERT_TRUE(runUntil([&] { return !refused.isNil(); }, kTLSLimit));
    EXPECT_TRUE(refused.isError()) << refused.description();
    EXPECT_EQ(good->requestCount(), 0u);
    EXPECT_EQ(sessionCalls.load(), 2);
    EXPECT_EQ(taskCalls.load(), 0);

    // SDP: the session level's own policy decides; the task block is not asked.
    auto s = sdp();
    std::atomic<int> sdpTaskCalls{0};
    s->setTaskDidReceiveAuthenticationChallengeBlock([&](NSURLSession&, NSURLSessionTask&, const auto&, auto*) {
        ++sdpTaskCalls;
        return static_cast<int>(NSURLSessionAuthChallengePerformDefaultHandling);
    });
    Value ok, sdpError;
    s->GETParametersSuccessFailure(
        good->url("/json"), Value(), [&](const auto&, const Value& o) { ok = o; },
        [&](const auto&, const Value& e) { ok = e; });
    // Success writes to the same variable as failure, so a server accepted by mistake ends the
    // wait at once and fails on the code instead of using up the time limit.
    s->GETParametersSuccessFailure(
        selfSigned->url("/json"), Value(), [&](const auto&, const Value& o) { sdpError = o; },
        [&](const auto&, const Value& e) { sdpError = e; });
    ASSERT_TRUE(runUntil([&] { return !ok.isNil() && !sdpError.isNil(); }, kTLSLimit));
    EXPECT_EQ(ok, D({{"secure", true}}));
    EXPECT_EQ(sdpError.code(), NSURLErrorServerCertificateUntrusted);
    EXPECT_EQ(sdpTaskCalls.load(), 0);
}

TEST_F(SecureSessionTest, ChallengeHandlerResultsInTheCRCopy) {
    auto good = tlsServer(certs.serverCertFile, certs.serverKeyFile);
    auto m = cr();
    // An error returned by the handler refuses the server and becomes the request's own error: the
    // domain "mine" has to arrive in the failure block, not a general certificate error.
    m->setAuthenticationChallengeHandler(
        [](NSURLSession&, NSURLSessionTask&, const auto&, const auto&) { return Value::error("mine", 9); });
    Value error;
    m->GETParametersHeadersProgressSuccessFailure(good->url("/json"), Value(), Value(), nullptr, nullptr,
                                                  [&](const auto&, const Value& e) { error = e; });
    ASSERT_TRUE(runUntil([&] { return !error.isNil(); }, kTLSLimit));
    EXPECT_EQ(error.domain(), "mine");

    // A number asks for the built-in evaluation when it is "default handling".
    m->setAuthenticationChallengeHandler([](NSURLSession&, NSURLSessionTask&, const auto&, const auto&) {
        return Value(NSURLSessionAuthChallengePerformDefaultHandling);
    });
    // Default handling still evaluates the certificate; the server passes because SetUp added its
    // root. The failure block is null, so a refusal would show as a wait that runs out.
    Value ok;
    m->GETParametersHeadersProgressSuccessFailure(
        good->url("/json"), Value(), Value(), nullptr, [&](const auto&, const Value& o) { ok = o; }, nullptr);
    ASSERT_TRUE(runUntil([&] { return !ok.isNil(); }, kTLSLimit));
}

}  // namespace
