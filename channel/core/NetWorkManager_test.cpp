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

struct Outcome {
    bool done = false, succeeded = false;
    Value reply, error;
};

class ClientTest : public ChannelTest, public ::testing::WithParamInterface<bool> {
protected:
    bool useTLS() const override { return GetParam(); }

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
    auto o = coded("login/dologin", Value::dictionary({{"z", "u1"}, {"b", "pw"}}));
    ASSERT_TRUE(o.succeeded);
    EXPECT_EQ(server->checkFailures().size(), 0u);
    auto sent = server->requestsTo("login/dologin");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].raw.method, "POST");
    EXPECT_EQ(sent[0].raw.path, "/sdkapicoupon2/login/dologin");
    EXPECT_EQ(sent[0].raw.header("Content-Type"), "text/html");
    EXPECT_EQ(sent[0].params.at("z"), "u1");
    EXPECT_EQ(o.reply["z"].integerValue(), 0);  // unknown account
}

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
    fake::ChannelReply zlib = fake::ChannelReply::coded(json);
    zlib.wrapper = fake::Wrapper::Zlib;
    fake::ChannelReply broken = fake::ChannelReply::coded(json);
    broken.lineBreaks = true;
    fake::ChannelReply truncated = fake::ChannelReply::coded(json);
    truncated.form = fake::ChannelReply::Form::Truncated;
    Case cases[] = {
        {"gzip", fake::ChannelReply::coded(json), true, true},
        {"zlib", zlib, true, true},
        {"500 with a coded body", fake::ChannelReply::coded(json, 500), true, true},
        {"Base64 with line breaks", broken, true, false},
        {"500 HTML", fake::ChannelReply::rawBody(500, "<html>down</html>"), true, false},
        {"garbage", fake::ChannelReply::rawBody(200, "\x01\x02garbage"), true, false},
        {"truncated gzip", truncated, true, false},
        {"empty 200", fake::ChannelReply::rawBody(200, ""), false, false},
    };
    for (auto& c : cases) {
        server->enqueue("Sdkmsg/getmsg", c.reply);
        auto o = coded("Sdkmsg/getmsg", Value::dictionary({{"z", "u"}}));
        EXPECT_EQ(o.succeeded, c.succeeds) << c.name;
        EXPECT_EQ(static_cast<bool>(o.reply), c.decoded) << c.name;
        if (c.decoded) {
            EXPECT_EQ(o.reply["b"].str(), "好") << c.name;
        }
    }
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
    EXPECT_EQ(server->smsCodeFor("13800000000"), "246810");
    size_t before = server->requestCount();
    bool called = false;
    DUVSdpNetTool::sharedTool()->requestWithURLStringParametersMethodSuccessFailure(
        server->apiBase() + "Sdkhome/yzm", Value::dictionary({{"sj", "1"}}), 2, [&](const Value&) { called = true; },
        [&](const Value&) { called = true; });
    drainMainRunLoop();
    EXPECT_FALSE(called);
    EXPECT_EQ(server->requestCount(), before);
}

INSTANTIATE_TEST_SUITE_P(HttpAndHttps, ClientTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

class ClientFailureTest : public ChannelTest {
protected:
    // Both clients' outcome of one call: the coded one, then the plain one.
    std::vector<Outcome> bothClients() {
        std::vector<Outcome> outcomes(2);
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
        waitFor([&] { return outcomes[0].done && outcomes[1].done; });
        return outcomes;
    }
};

TEST_F(ClientFailureTest, ClosedPortAndGarbageServerFail) {
    for (const std::string& base : {"http://127.0.0.1:" + std::to_string(sandbox::closedPort()) + "/sdkapicoupon2/"}) {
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
    sandbox::RawServer raw(sandbox::RawOptions::reply("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n\x1f\x8bZZ"));
    ASSERT_TRUE(raw.start());
    writeDeployment(
        Value::dictionary({{"apiBase", Value(raw.baseURL() + "/sdkapicoupon2/")}, {"codingKey", keyValue(testKey())}}));
    bool done = false;
    Value reply = Value("unset");
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "login/logout", Value::dictionary({{"z", "u"}}),
        [&](const Value& r) {
            done = true;
            reply = r;
        },
        [&](const Value&) { done = true; });
    waitFor([&] { return done; });
    EXPECT_FALSE(reply);  // a body that does not decode: success with nothing
}

// A reply that never ends is dropped as it comes once past the cap: the call
// fails with its own error instead of growing without bound.
TEST_F(ClientFailureTest, AnEndlessReplyFailsPastTheCap) {
    sandbox::RawServer raw(sandbox::RawOptions::endless("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n",
                                                        std::string(64 * 1024, 'A')));
    ASSERT_TRUE(raw.start());
    writeDeployment(
        Value::dictionary({{"apiBase", Value(raw.baseURL() + "/sdkapicoupon2/")}, {"codingKey", keyValue(testKey())}}));
    for (const Outcome& o : bothClients()) {
        EXPECT_FALSE(o.succeeded);
        EXPECT_EQ(o.error.code(), NSURLErrorDataLengthExceedsMaximum);
    }
    EXPECT_LT(raw.bytesWritten(), 16 * static_cast<size_t>(NetWorkManager::kMaximumReplyBytes));
}

// The channel API's host must prove itself: a certificate for another host or
// one signed by itself ends the call before any request is sent.
TEST_F(ClientFailureTest, AServerWithAnUntrustedCertificateIsRefused) {
    const auto& certs = sandbox::TestCertificates::shared();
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
    SecTrustSetExtraAnchors({});
}

TEST_F(ClientFailureTest, SlowServerTimesOutOnTheVirtualClock) {
    fake::ChannelReply slow = fake::ChannelReply::coded(*fake::parseJson(R"({"z":1})", true));
    slow.delay = std::chrono::milliseconds(4000);
    server->enqueue("login/setTime", slow);
    bool failed = false, done = false;
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "login/setTime", Value::dictionary({{"n", "u"}}), [&](const Value&) { done = true; },
        [&](const Value&) { done = failed = true; });
    runUntil([&] { return server->requestCount() > 0; }, 10.0);
    advance(10.5);
    waitFor([&] { return done; });
    EXPECT_TRUE(failed);
}

TEST_F(ClientFailureTest, UncodableBodyFailsLocallyWithoutPosting) {
    writeDeployment(Value::dictionary({{"apiBase", Value(server->apiBase())}}));
    bool failed = false;
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "login/logout", Value::dictionary({{"z", "u"}}), [&](const Value&) {}, [&](const Value&) { failed = true; });
    waitFor([&] { return failed; });
    EXPECT_EQ(server->requestCount(), 0u);
}

}  // namespace
