/*
 * Exercises connections end to end against local servers, from paced delivery and scheduling to
 * redirects, failure, cancel, trust challenges and the blocking send. A recorder delegate logs
 * each callback it gets, and the tests wait with runUntil, which also lets the test thread's run
 * loop deliver callbacks while it waits. Assertions on the recorder's plain fields come after its
 * atomic end flag is seen, as the callbacks may run on another thread.
 */
#include "platform/net/NSURLConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"
#include "platform/net/NSURLError.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"
#include "sandbox/TestCertificates.h"

using namespace sandbox;
using namespace std::chrono_literals;

namespace {

// Logs events in arrival order and answers redirects and challenges according to two switches. The
// end callbacks set ended last, so a test that sees it true can read the events, chunks, error and
// response written before it.
class ConnectionRecorder : public NSObject, public NSURLConnectionDataDelegate {
public:
    std::vector<std::string> events;
    std::vector<std::string> chunks;
    std::atomic<bool> ended{false};
    Value error;
    std::shared_ptr<NSURLResponse> response;
    std::atomic<bool> onExpectedThread{true};
    std::shared_ptr<NSThread> expectedThread;
    bool refuseRedirects = false;
    bool trustEverything = false;

    void note(const std::string& e) {
        // The flag is only ever cleared, so one callback on the wrong thread is enough to fail the
        // check at the end. Without an expected thread nothing is checked.
        if (expectedThread && NSThread::currentThread() != expectedThread) onExpectedThread = false;
        events.push_back(e);
    }
    void connectionDidReceiveResponse(NSURLConnection&, std::shared_ptr<NSURLResponse> r) override {
        note("response");
        response = r;
    }
    void connectionDidReceiveData(NSURLConnection&, const Value& data) override {
        note("data");
        chunks.emplace_back(data.bytes().begin(), data.bytes().end());
    }
    void connectionDidFinishLoading(NSURLConnection&) override {
        note("finish");
        ended = true;
    }
    void connectionDidFailWithError(NSURLConnection&, const Value& e) override {
        note("fail");
        error = e;
        ended = true;
    }
    std::shared_ptr<NSURLRequest> connectionWillSendRequestRedirectResponse(NSURLConnection&,
                                                                            std::shared_ptr<NSURLRequest> request,
                                                                            std::shared_ptr<NSURLResponse>) override {
        note("redirect");
        return refuseRedirects ? nullptr : request;
    }
    void connectionWillSendRequestForAuthenticationChallenge(
        NSURLConnection& c, std::shared_ptr<NSURLAuthenticationChallenge> ch) override {
        // Falls back to the base body, which performs default handling through the sender. It
        // returns before note(), so no challenge event is logged in this case.
        if (!trustEverything)
            return NSURLConnectionDelegate::connectionWillSendRequestForAuthenticationChallenge(c, ch);
        note("challenge");
        // Accepts the server by handing its own trust object back as the credential.
        ch->sender()->useCredentialForAuthenticationChallenge(
            NSURLCredential::credentialForTrust(ch->protectionSpace()->serverTrust()), *ch);
    }
    std::string body() const {
        std::string all;
        for (auto& c : chunks) all += c;
        return all;
    }
};

std::shared_ptr<NSURLRequest> requestFor(const std::string& url, double timeout = 60) {
    auto r = NSMutableURLRequest::requestWithURL(Value::url(url));
    r->setTimeoutInterval(timeout);
    return r;
}

}  // namespace

TEST(NSURLConnection, DeliversChunksAsTheyArriveOnTheSchedulingRunLoop) {
    FakeServer server;
    Reply paced = Reply::text(200, "first-second-third");
    // The sizes cut the 18-byte body at the hyphens: 6 for "first-", 7 for "second-" and 5 for
    // "third". The pause between chunks keeps them from being merged, so three separate data
    // events can be expected.
    paced.chunkSizes = {6, 7, 5};
    paced.chunkDelay = 60ms;
    server.route("GET", "/paced", paced);
    ASSERT_TRUE(server.start());
    auto d = make<ConnectionRecorder>();
    d->expectedThread = NSThread::currentThread();
    auto c = NSURLConnection::connectionWithRequestDelegate(requestFor(server.url("/paced")), d);
    ASSERT_TRUE(c);
    ASSERT_TRUE(runUntil([&] { return d->ended.load(); }, 10));
    EXPECT_EQ(d->events, (std::vector<std::string>{"response", "data", "data", "data", "finish"}));
    EXPECT_EQ(d->chunks, (std::vector<std::string>{"first-", "second-", "third"}));
    EXPECT_TRUE(d->onExpectedThread.load());
}

TEST(NSURLConnection, RunsOnAnotherThreadsRunLoopWhenScheduledThere) {
    FakeServer server;
    server.route("GET", "/x", Reply::text(200, "elsewhere"));
    ASSERT_TRUE(server.start());
    auto thread = NSThread::startRunLoopThread("connection test");
    auto d = make<ConnectionRecorder>();
    d->expectedThread = thread;
    // Created without starting, because start would otherwise pick the test thread's own loop and
    // that choice could not be changed afterwards.
    auto c = NSURLConnection::connectionWithRequestDelegateStartImmediately(requestFor(server.url("/x")), d, false);
    c->scheduleInRunLoopForMode(thread->runLoop(), NSRunLoopCommonModes);
    c->start();
    // The callbacks run on the other thread; this one just polls the atomic flag.
    ASSERT_TRUE(runUntil([&] { return d->ended.load(); }, 10));
    EXPECT_EQ(d->body(), "elsewhere");
    EXPECT_TRUE(d->onExpectedThread.load());
}

TEST(NSURLConnection, RedirectRefusalFailureAndCancel) {
    FakeServer server;
    server.route("GET", "/old", Reply::redirect(301, "/new"));
    server.route("GET", "/new", Reply::text(200, "new"));
    ASSERT_TRUE(server.start());

    auto refusing = make<ConnectionRecorder>();
    refusing->refuseRedirects = true;
    auto c1 = NSURLConnection::connectionWithRequestDelegate(requestFor(server.url("/old")), refusing);
    ASSERT_TRUE(runUntil([&] { return refusing->ended.load(); }, 10));
    // The delegate is asked first, and after its refusal the 301 itself is delivered as the
    // response instead of the page at /new.
    EXPECT_EQ(refusing->events.front(), "redirect");
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(refusing->response)->statusCode(), 301);

    auto failing = make<ConnectionRecorder>();
    // Nothing listens on the port, so the load fails before any response and "fail" is the sole
    // event.
    auto c2 = NSURLConnection::connectionWithRequestDelegate(
        requestFor("http://127.0.0.1:" + std::to_string(closedPort()) + "/"), failing);
    ASSERT_TRUE(runUntil([&] { return failing->ended.load(); }, 10));
    EXPECT_EQ(failing->events, (std::vector<std::string>{"fail"}));
    EXPECT_EQ(failing->error.code(), NSURLErrorCannotConnectToHost);

    RawServer stall(RawOptions::stall());
    ASSERT_TRUE(stall.start());
    auto cancelled = make<ConnectionRecorder>();
    auto c3 = NSURLConnection::connectionWithRequestDelegate(requestFor(stall.baseURL() + "/"), cancelled);
    // Waits until the server has seen the connection, so that cancel hits a load in progress and
    // not one that has yet to begin.
    ASSERT_TRUE(runUntil([&] { return stall.connectionCount() == 1; }, 5));
    c3->cancel();
    // Here runUntil is expected to give up: for 0.3 seconds no event may arrive, not even a
    // failure, because cancel marks the connection done and drops its delegate.
    EXPECT_FALSE(runUntil([&] { return !cancelled->events.empty(); }, 0.3));
}

TEST(NSURLConnection, ChallengesAreAnsweredThroughTheSender) {
    const auto& certs = TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    // The server presents a self-signed certificate, which default handling rejects. The same
    // request therefore succeeds or fails purely by how the delegate answers.
    ServerOptions o;
    o.tls = true;
    o.certFile = certs.selfSignedCertFile;
    o.keyFile = certs.selfSignedKeyFile;
    FakeServer server(o);
    server.route("GET", "/", Reply::text(200, "trusted by the delegate"));
    ASSERT_TRUE(server.start());

    auto trusting = make<ConnectionRecorder>();
    trusting->trustEverything = true;
    auto c1 = NSURLConnection::connectionWithRequestDelegate(requestFor(server.url("/")), trusting);
    ASSERT_TRUE(runUntil([&] { return trusting->ended.load(); }, 30));
    EXPECT_EQ(trusting->events.front(), "challenge");
    EXPECT_EQ(trusting->body(), "trusted by the delegate");

    // With trustEverything left false the recorder defers to the base body, and the load ends with
    // the untrusted certificate error.
    auto plain = make<ConnectionRecorder>();
    auto c2 = NSURLConnection::connectionWithRequestDelegate(requestFor(server.url("/")), plain);
    ASSERT_TRUE(runUntil([&] { return plain->ended.load(); }, 30));
    EXPECT_EQ(plain->error.code(), NSURLErrorServerCertificateUntrusted);
}

TEST(NSURLConnection, SynchronousSendReturnsTheBodyOrTheError) {
    FakeServer server;
    server.route("POST", "/aid", [](const RecordedRequest& r) { return Reply::text(200, "got " + r.body); });
    ASSERT_TRUE(server.start());
    auto post = NSMutableURLRequest::requestWithURL(Value::url(server.url("/aid")));
    post->setHTTPMethod("POST");
    // The length is given explicitly: "type=focus-c" is 12 bytes.
    post->setHTTPBody(Value::data("type=focus-c", 12));
    std::shared_ptr<NSURLResponse> response;
    Value error;
    Value body = NSURLConnection::sendSynchronousRequestReturningResponseError(post, &response, &error);
    EXPECT_TRUE(error.isNil());
    EXPECT_EQ(std::string(body.bytes().begin(), body.bytes().end()), "got type=focus-c");
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(response)->statusCode(), 200);

    // Reuses the same response and error variables, which the call resets before loading.
    body = NSURLConnection::sendSynchronousRequestReturningResponseError(
        requestFor("http://127.0.0.1:" + std::to_string(closedPort()) + "/"), &response, &error);
    EXPECT_TRUE(body.isNil());
    EXPECT_EQ(error.code(), NSURLErrorCannotConnectToHost);
}

TEST(NSURLConnection, SynchronousSendTimesOutOnThePlatformClock) {
    RawServer stall(RawOptions::stall());
    ASSERT_TRUE(stall.start());
    VirtualClockScope clock;
    std::atomic<bool> returned{false};
    Value error;
    // The send blocks its caller, so it gets a thread of its own and leaves this one free to move
    // the clock.
    std::thread caller([&] {
        std::shared_ptr<NSURLResponse> response;
        NSURLConnection::sendSynchronousRequestReturningResponseError(requestFor(stall.baseURL() + "/", 5), &response,
                                                                      &error);
        returned = true;
    });
    // The clock must not move until the request has reached the server, so that the time-out is
    // measured on a load already under way.
    ASSERT_TRUE(runUntil([&] { return stall.connectionCount() == 1 && !stall.requestHeads().empty(); }, 5));
    // With a time-out of 5 seconds, 4 are not enough and the call must still be blocked. The
    // further 2 make 6, past the limit, and it returns.
    clock.advance(4);
    EXPECT_FALSE(runUntil([&] { return returned.load(); }, 0.2));
    clock.advance(2);
    ASSERT_TRUE(runUntil([&] { return returned.load(); }, 5));
    // Joining before error is read ensures the other thread has finished writing it.
    caller.join();
    EXPECT_EQ(error.code(), NSURLErrorTimedOut);
}
