/*
 * Sends calls through the coded client (NetWorkManager) and the plain one (DUVSdpNetTool) to local
 * servers and checks whether the caller gets a reply or an error. ClientTest runs its cases over
 * http and https; ClientFailureTest points the clients at closed, broken, endless, badly certified
 * or slow servers, mostly by writing a new deployment before the call. Answers come through
 * callbacks that write into the test's locals by reference, so a test has to pump the run loop
 * until a flag is set before it reads them or leaves the scope.
 */
#include "channel/core/NetWorkManager.h"

#include "channel/core/ChannelTestSupport.h"
#include "channel/core/DUVSdpNetTool.h"
#include "platform/net/NSURLError.h"
#include "platform/net/SecTrust.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"
#include "sandbox/TestCertificates.h"

using namespace channel_test;
namespace fake = sandbox::channel;

namespace {

// After a failure done is true and succeeded stays false; both false means that no callback has
// run yet.
struct Outcome {
    bool done = false, succeeded = false;
    Value reply, error;
};

// The bool parameter reaches the server set-up through useTLS(): false runs a test over http, true
// over https.
class ClientTest : public ChannelTest, public ::testing::WithParamInterface<bool> {
protected:
    bool useTLS() const override { return GetParam(); }

    // Makes one coded call and blocks until either callback has run. The callbacks hold a
    // reference to the local o, so returning before the wait ends would leave them writing to a
    // dead object.
    Outcome coded(const std::string& route, const Value& params) {
        Outcome o;
        NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
            route, params,
            [&](const Value& reply) {
                o.done = o.succeeded = true;
                o.reply = reply;
            },
            [&](const Value& error) {
                o.done = true;
                o.error = error;
            });
        waitFor([&] { return o.done; });
        return o;
    }
};

TEST_P(ClientTest, CodedRequestIsPostedAsRecorded) {
    auto o = coded(
        "login/dologin",
        Value::dictionary({{"z", "u1"}, {"b", "pw"}, {"c", "3"}, {"d", "77"}, {"e", "I"}, {"f", "9"}, {"x", "1001"}}));
    ASSERT_TRUE(o.succeeded);
    EXPECT_EQ(server->checkFailures().size(), 0u);
    auto sent = server->requestsTo("login/dologin");
    // Fatal on purpose, because the lines below index sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].raw.method, "POST");
    // The caller gives the bare route; the path shows it joined to the deployment's base, whose
    // own path is /sdkapicoupon2/.
    EXPECT_EQ(sent[0].raw.path, "/sdkapicoupon2/login/dologin");
    EXPECT_EQ(sent[0].raw.header("Content-Type"), "text/html");
    EXPECT_EQ(sent[0].params.at("z"), "u1");
    // The server's refusal is still a success for the client: a body that decodes goes to the
    // success callback, and reading z is left to the caller.
    EXPECT_EQ(o.reply["z"].integerValue(), 0);  // unknown account
}

// Queues one reply per case and makes one call for it. The status does not decide the outcome: a
// coded body with status 500 succeeds, while garbage with status 200 fails.
TEST_P(ClientTest, ReplyFormsAsTheCallersSeeThem) {
    struct Case {
        const char* name;
        fake::ChannelReply reply;
        bool succeeds;
        bool decoded;
    };
    // Long enough for its Base64 to need a second line.
    auto json = *fake::parseJson(
        R"({"z":1,"b":"好","pad":"0123456789012345678901234567890123456789012345678901234567890"})", true);
    // Each variant starts from the same JSON and changes one property, so a differing outcome can
    // be put down to that property alone.
    fake::ChannelReply zlib = fake::ChannelReply::coded(json);
    zlib.wrapper = fake::Wrapper::Zlib;
    fake::ChannelReply broken = fake::ChannelReply::coded(json);
    broken.lineBreaks = true;
    fake::ChannelReply truncated = fake::ChannelReply::coded(json);
    truncated.form = fake::ChannelReply::Form::Truncated;
    // A body that decodes to nothing fails the call, whatever its status.
    Case cases[] = {
        {"gzip", fake::ChannelReply::coded(json), true, true},
        {"zlib", zlib, true, true},
        {"500 with a coded body", fake::ChannelReply::coded(json, 500), true, true},
        {"Base64 with line breaks", broken, false, false},
        {"500 HTML", fake::ChannelReply::rawBody(500, "<html>down</html>"), false, false},
        {"garbage", fake::ChannelReply::rawBody(200, "\x01\x02garbage"), false, false},
        {"truncated gzip", truncated, false, false},
        {"coded JSON null", fake::ChannelReply::coded(fake::Json::null()), false, false},
        {"empty 200", fake::ChannelReply::rawBody(200, ""), false, false},
    };
    for (auto& c : cases) {
        // The reply has to be queued before the call, or the server would answer this case with
        // its default reply.
        server->enqueue("Sdkmsg/getmsg", c.reply);
        auto o = coded("Sdkmsg/getmsg", Value::dictionary({{"z", "u"}, {"b", "9"}, {"c", "77"}}));
        EXPECT_EQ(o.succeeded, c.succeeds) << c.name;
        // A failed call leaves o.reply as the empty Value it was built with, which converts to
        // false.
        EXPECT_EQ(static_cast<bool>(o.reply), c.decoded) << c.name;
        EXPECT_EQ(o.error.isError(), !c.succeeds) << c.name;
        if (c.decoded) {
            // The character is outside ASCII, so the comparison also shows that UTF-8 text
            // survives packing and unpacking.
            EXPECT_EQ(o.reply["b"].str(), "好") << c.name;
        }
    }
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_P(ClientTest, PlainClientPostsFormsAndIgnoresUnknownMethods) {
    Outcome o;
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        "Sdkhome/yzm", Value::dictionary({{"sj", "13800000000"}, {"username", ""}, {"type", "8"}}),
        [&](const Value& reply) {
            o.done = o.succeeded = true;
            o.reply = reply;
        },
        [&](const Value& error) {
            o.done = true;
            o.error = error;
        });
    waitFor([&] { return o.done; });
    EXPECT_TRUE(o.succeeded);
    EXPECT_EQ(o.reply["a"].integerValue(), 1);
    // The server files its code under phone and type, so finding it there proves that both form
    // fields arrived under the right names.
    EXPECT_EQ(server->smsCodeFor("13800000000", "8"), "246810");
    size_t before = server->requestCount();
    bool called = false;
    // This operation takes a full address, unlike the relative route above, and a method number.
    // The tool does not know 2, so neither callback may run and no request may go out.
    DUVSdpNetTool::sharedTool()->requestWithURLStringParametersMethodSuccessFailure(
        server->apiBase() + "Sdkhome/yzm", Value::dictionary({{"sj", "1"}}), 2, [&](const Value&) { called = true; },
        [&](const Value&) { called = true; });
    // Gives a callback that was merely queued the chance to run before the test claims that none
    // came.
    drainMainRunLoop();
    EXPECT_FALSE(called);
    EXPECT_EQ(server->requestCount(), before);
}

// The generator supplies the last part of the test name, so the false run of the first test is
// HttpAndHttps/ClientTest.CodedRequestIsPostedAsRecorded/http.
INSTANTIATE_TEST_SUITE_P(HttpAndHttps, ClientTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

class ClientFailureTest : public ChannelTest {
protected:
    // Both clients' outcome of one call: the coded one, then the plain one.
    std::vector<Outcome> bothClients() {
        // Sized up front, because the callbacks keep references to the two elements; growing the
        // vector later would move them.
        std::vector<Outcome> outcomes(2);
        // Builds the success and failure callbacks for one Outcome. They capture the element
        // itself, not the parameter's name, so they stay valid after record returns.
        auto record = [](Outcome& o) {
            return std::pair{[&o](const Value&) { o.done = o.succeeded = true; },
                             [&o](const Value& e) {
                                 o.done = true;
                                 o.error = e;
                             }};
        };
        auto [codedOk, codedFail] = record(outcomes[0]);
        NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
            "login/logout", Value::dictionary({{"z", "u"}}), codedOk, codedFail);
        auto [plainOk, plainFail] = record(outcomes[1]);
        DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
            "Sdkhome/yzm", Value::dictionary({{"sj", "1"}}), plainOk, plainFail);
        // Both calls are under way at once and both write into the local vector, so it may be
        // returned only when both are done.
        waitFor([&] { return outcomes[0].done && outcomes[1].done; });
        return outcomes;
    }
};

TEST_F(ClientFailureTest, ClosedPortAndGarbageServerFail) {
    for (const std::string& base : {"http://127.0.0.1:" + std::to_string(sandbox::closedPort()) + "/sdkapicoupon2/"}) {
        // The coding key is given although nobody listens: without it the call would already fail
        // while coding its body, and the connection would not be tried.
        Value settings = Value::dictionary({{"apiBase", Value(base)}, {"codingKey", keyValue(testKey())}});
        writeDeployment(settings);
        bool failed = false, done = false;
        NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
            "login/logout", Value::dictionary({{"z", "u"}}), [&](const Value&) { done = true; },
            [&](const Value& error) {
                done = failed = true;
                EXPECT_TRUE(error.isError());
            });
        waitFor([&] { return done; });
        EXPECT_TRUE(failed);
    }
    // The HTTP part is sound: status 200 and a length of 4 that matches the bytes 1f 8b 5a 5a. The
    // body opens with gzip's two marker bytes and then breaks off, so the failure has to come from
    // decoding.
    sandbox::RawServer raw(sandbox::RawOptions::reply("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n\x1f\x8bZZ"));
    ASSERT_TRUE(raw.start());
    writeDeployment(
        Value::dictionary({{"apiBase", Value(raw.baseURL() + "/sdkapicoupon2/")}, {"codingKey", keyValue(testKey())}}));
    bool done = false, succeeded = false;
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "login/logout", Value::dictionary({{"z", "u"}}), [&](const Value&) { done = succeeded = true; },
        [&](const Value& error) {
            done = true;
            EXPECT_EQ(error.code(), -1016);
        });
    waitFor([&] { return done; });
    EXPECT_FALSE(succeeded);  // a body that does not decode is no success
}

// The plain client: a success status with nothing in it is a failure.
TEST_F(ClientFailureTest, PlainRepliesOfNothingFail) {
    // The blank and null rows have a body of non-zero length, so a check of the length alone would
    // let them pass as successes.
    struct Case {
        const char* name;
        fake::ChannelReply reply;
        bool succeeds;
    } cases[] = {
        {"JSON", fake::ChannelReply::plain(*fake::parseJson(R"({"a":1,"b":"ok"})", true)), true},
        {"empty 200", fake::ChannelReply::rawBody(200, "", "application/json"), false},
        {"blank 200", fake::ChannelReply::rawBody(200, " ", "application/json"), false},
        {"JSON null", fake::ChannelReply::rawBody(200, "null", "application/json"), false},
        {"garbage", fake::ChannelReply::rawBody(200, "\x01garbage", "application/json"), false},
        {"500 HTML", fake::ChannelReply::rawBody(500, "<html>down</html>"), false},
    };
    for (auto& c : cases) {
        server->enqueue("Sdkhome/yzm", c.reply);
        bool done = false, succeeded = false;
        DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
            "Sdkhome/yzm", Value::dictionary({{"sj", "13800000000"}, {"username", ""}, {"type", "8"}}),
            [&](const Value&) { done = succeeded = true; },
            [&](const Value& error) {
                done = true;
                EXPECT_TRUE(error.isError()) << c.name;
            });
        waitFor([&] { return done; });
        // Lets a late second callback show itself: a success that followed the failure would turn
        // succeeded to true and fail the check below.
        drainMainRunLoop();
        EXPECT_EQ(succeeded, c.succeeds) << c.name;
    }
}

// A reply that never ends is dropped as it comes once past the cap: the call
// fails with its own error instead of growing without bound.
TEST_F(ClientFailureTest, AnEndlessReplyFailsPastTheCap) {
    // The header names no Content-Length, so the client cannot refuse the reply in advance and has
    // to count the bytes as they arrive.
    sandbox::RawServer raw(sandbox::RawOptions::endless("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n",
                                                        std::string(64 * 1024, 'A')));
    ASSERT_TRUE(raw.start());
    writeDeployment(
        Value::dictionary({{"apiBase", Value(raw.baseURL() + "/sdkapicoupon2/")}, {"codingKey", keyValue(testKey())}}));
    for (const Outcome& o : bothClients()) {
        EXPECT_FALSE(o.succeeded);
        EXPECT_EQ(o.error.code(), NSURLErrorDataLengthExceedsMaximum);
    }
    // A loose bound for two calls: the server can write bytes into socket buffers that the client
    // does not read, so the total may pass the cap without the reply growing endlessly.
    EXPECT_LT(raw.bytesWritten(), 16 * static_cast<size_t>(NetWorkManager::kMaximumReplyBytes));
}

// The channel API's host must prove itself: a certificate for another host or
// one signed by itself ends the call before any request is sent.
TEST_F(ClientFailureTest, AServerWithAnUntrustedCertificateIsRefused) {
    const auto& certs = sandbox::TestCertificates::shared();
    // With the test CA as an extra anchor, a certificate it has issued is refused for its host
    // name and not for an unknown issuer.
    ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(certs.caCertFile));
    const struct {
        const char* name;
        std::string cert, key;
    } cases[] = {{"wrong host", certs.wrongHostCertFile, certs.wrongHostKeyFile},
                 {"self-signed", certs.selfSignedCertFile, certs.selfSignedKeyFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::ServerOptions options;
        options.tls = true;
        options.certFile = c.cert;
        options.keyFile = c.key;
        sandbox::FakeServer bad(options);
        // Answers any route with good JSON, so if the handshake went through, the plain call would
        // succeed and the request count would rise.
        bad.setFallback([](const sandbox::RecordedRequest&) { return sandbox::Reply::text(200, "{\"a\":1}"); });
        ASSERT_TRUE(bad.start());
        writeDeployment(Value::dictionary(
            {{"apiBase", Value("https://127.0.0.1:" + std::to_string(bad.port()) + "/sdkapicoupon2/")},
             {"codingKey", keyValue(testKey())}}));
        for (const Outcome& o : bothClients()) {
            EXPECT_FALSE(o.succeeded);
            EXPECT_TRUE(o.error.isError());
        }
        EXPECT_EQ(bad.requestCount(), 0u);
    }
    // The anchors are not tied to this fixture, so they are taken back for the tests that follow.
    SecTrustSetExtraAnchors({});
}

TEST_F(ClientFailureTest, SlowServerTimesOutOnTheVirtualClock) {
    server->setFault("login/setTime", fake::Fault::Slow);  // held past 10 s, until the server stops
    bool failed = false, done = false;
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "login/setTime", Value::dictionary({{"n", "u"}, {"g", "77"}}), [&](const Value&) { done = true; },
        [&](const Value&) { done = failed = true; });
    // The clock moves only after the request has reached the server, so the timeout strikes while
    // the client waits for the reply.
    runUntil([&] { return server->requestCount() > 0; }, 10.0);
    // Half a second past the 10 s limit; the time is virtual, so the test need not really wait
    // that long.
    advance(10.5);
    waitFor([&] { return done; });
    EXPECT_TRUE(failed);
}

TEST_F(ClientFailureTest, UncodableBodyFailsLocallyWithoutPosting) {
    // This deployment has a base but no coding key, so the body cannot be coded; the live server
    // then proves by its count of 0 that nothing was posted.
    writeDeployment(Value::dictionary({{"apiBase", Value(server->apiBase())}}));
    bool failed = false;
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "login/logout", Value::dictionary({{"z", "u"}}), [&](const Value&) {}, [&](const Value&) { failed = true; });
    // The failure is awaited, since it need not have arrived by the time the call returns.
    waitFor([&] { return failed; });
    EXPECT_EQ(server->requestCount(), 0u);
}

}  // namespace
