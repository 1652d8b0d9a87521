// HTTP Basic challenges: a 401 naming Basic is put to a task-level delegate
// (or a connection's delegate) with its host, port, realm and a count of the
// credentials the server already refused; the credential goes to that origin
// only.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/dispatch/Testing.h"
#include "platform/foundation/Base64.h"
#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLSession.h"
#include "sandbox/FakeServer.h"

using namespace sandbox;

namespace {

// A protected resource: "user:secret" gets the picture, anything else a 401.
Handler guarded(std::string realm) {
    // The realm is captured by value because the handler outlives this call; a reference to the
    // parameter would dangle once guarded returns.
    return [realm](const RecordedRequest& r) {
        // The whole field must match, scheme included, so a missing field, a wrong password and a
        // differently written "basic" all fall through to the 401.
        if (r.header("Authorization") == "Basic " + Base64::encode(std::string("user:secret")))
            return Reply::text(200, "granted");
        Reply denied = Reply::text(401, "denied");
        denied.headers.emplace_back("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
        return denied;
    };
}

// One planned reply to a challenge. The password is read for Credential only, where the user name
// is fixed as "user"; the other kinds leave it empty.
struct Answer {
    enum Kind { Credential, Default, Without, Cancel } kind;
    std::string password;
};

// Answers each challenge with the next planned answer and records what it saw.
class ChallengeRecorder : public NSURLSessionDataDelegate {
public:
    // Must be filled before the task is resumed: the callbacks read it, and load writes it without
    // taking the mutex.
    std::vector<Answer> plan;
    std::mutex mutex;
    // Kept in order of arrival; its size is also the index of the next entry of the plan.
    std::vector<std::shared_ptr<NSURLAuthenticationChallenge>> challenges;
    std::string body;
    std::shared_ptr<NSHTTPURLResponse> response;
    Value error;
    // The signal the waiting test polls. Once it is true the test reads the other fields without
    // the mutex.
    std::atomic<bool> done{false};

    void URLSessionTaskDidReceiveChallengeCompletionHandler(NSURLSession&, NSURLSessionTask&,
                                                            std::shared_ptr<NSURLAuthenticationChallenge> ch,
                                                            ChallengeCompletion completion) override {
        // Stands when the plan has run out, so an unexpected extra challenge gets default handling
        // instead of reading past the end, and still shows up in the recorded list.
        Answer a{Answer::Default, ""};
        {
            // The lock covers just the bookkeeping. It is released before the completion runs,
            // since a completion that led straight into another callback would block on this
            // non-recursive mutex.
            std::lock_guard lock(mutex);
            // The lookup has to come before the push: the first challenge finds size 0 and takes
            // plan[0], the second finds size 1 and takes plan[1].
            if (challenges.size() < plan.size()) a = plan[challenges.size()];
            challenges.push_back(ch);
        }
        switch (a.kind) {
            case Answer::Credential:
                completion(NSURLSessionAuthChallengeUseCredential,
                           NSURLCredential::credentialWithUserPassword("user", a.password));
                break;
            case Answer::Default: completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr); break;
            // Accepting the challenge without a credential means going on unauthenticated; the
            // case table expects the 401 itself to be delivered then, without an error.
            case Answer::Without: completion(NSURLSessionAuthChallengeUseCredential, nullptr); break;
            case Answer::Cancel: completion(NSURLSessionAuthChallengeCancelAuthenticationChallenge, nullptr); break;
        }
    }
    void URLSessionDataTaskDidReceiveResponseCompletionHandler(NSURLSession&, NSURLSessionDataTask&,
                                                               std::shared_ptr<NSURLResponse> r,
                                                               std::function<void(int)> completion) override {
        std::lock_guard lock(mutex);
        // A response of another type leaves this null, which the ASSERT_TRUE on the response in
        // the case loop reports.
        response = std::dynamic_pointer_cast<NSHTTPURLResponse>(r);
        completion(NSURLSessionResponseAllow);
    }
    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask&, const Value& data) override {
        std::lock_guard lock(mutex);
        // Appends, because a body may arrive in several pieces.
        body.append(data.bytes().begin(), data.bytes().end());
    }
    void URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask&, const Value& e) override {
        {
            std::lock_guard lock(mutex);
            error = e;
        }
        // Set last, after the error is stored, so a thread that sees true also sees the finished
        // error, body and response.
        done = true;
    }
};

// Runs one GET to its end under the given plan and hands back what the delegate saw. A timeout is
// reported with EXPECT, not ASSERT, because the fatal form can only be used in functions returning
// void; callers then get a recorder whose load did not finish.
std::shared_ptr<ChallengeRecorder> load(const std::string& url, std::vector<Answer> plan) {
    auto d = std::make_shared<ChallengeRecorder>();
    d->plan = std::move(plan);
    auto session = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
        NSURLSessionConfiguration::ephemeralSessionConfiguration(), d, nullptr);
    session->dataTaskWithRequest(NSURLRequest::requestWithURL(Value::url(url)))->resume();
    EXPECT_TRUE(runUntil([&] { return d->done.load(); }, 10));
    session->finishTasksAndInvalidate();
    return d;
}

}  // namespace

TEST(HTTPBasicChallenge, AnswersAndFailureCounts) {
    FakeServer server;
    server.route("GET", "/guarded", guarded("pictures"));
    ASSERT_TRUE(server.start());
    const std::string url = server.url("/guarded");

    // One row per conversation. The failure counts hold one entry per expected challenge, so their
    // number checks how often the delegate was asked. A status of 0 means no response is expected,
    // as after a cancel.
    struct Case {
        const char* name;
        std::vector<Answer> plan;
        int status;
        std::string body;
        std::vector<int64_t> failureCounts;
        int64_t errorCode;
    } cases[] = {
        {"right credential", {{Answer::Credential, "secret"}}, 200, "granted", {0}, 0},
        {"wrong, then right",
         {{Answer::Credential, "wrong"}, {Answer::Credential, "secret"}},
         200,
         "granted",
         {0, 1},
         0},
        {"wrong, then without", {{Answer::Credential, "wrong"}, {Answer::Without, ""}}, 401, "denied", {0, 1}, 0},
        {"default handling", {{Answer::Default, ""}}, 401, "denied", {0}, 0},
        {"cancel", {{Answer::Cancel, ""}}, 0, "", {0}, NSURLErrorUserCancelledAuthentication},
    };
    // "wrong, then right" runs like this: the bare request gets a 401 and a challenge with count
    // 0, "wrong" gets another 401 and a challenge with count 1, and "secret" brings the 200, which
    // gives counts {0, 1}.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = load(url, c.plan);
        std::vector<int64_t> counts;
        for (auto& ch : d->challenges) {
            counts.push_back(ch->previousFailureCount());
            auto space = ch->protectionSpace();
            EXPECT_EQ(space->authenticationMethod(), NSURLAuthenticationMethodHTTPBasic);
            EXPECT_EQ(space->host(), "127.0.0.1");
            EXPECT_EQ(space->port(), server.port());
            EXPECT_EQ(space->realm(), "pictures");
            EXPECT_EQ(space->protocol(), "http");
        }
        EXPECT_EQ(counts, c.failureCounts);
        // A final 401 is a response like any other, so the refused cases expect code 0 just as the
        // granted ones do; only the cancelled load ends in an error.
        EXPECT_EQ(d->error.code(), c.errorCode);
        if (c.status) {
            ASSERT_TRUE(d->response);
            EXPECT_EQ(d->response->statusCode(), c.status);
            EXPECT_EQ(d->body, c.body);
        }
    }
}

// With a completion handler and no delegate there is nobody to ask: the 401 and its body reach the
// handler, and the single request shows that nothing was retried.
TEST(HTTPBasicChallenge, WithoutATaskDelegateThe401IsTheResponse) {
    FakeServer server;
    server.route("GET", "/guarded", guarded("x"));
    ASSERT_TRUE(server.start());
    std::atomic<bool> done{false};
    int status = 0;
    std::string body;
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration());
    session
        ->dataTaskWithRequestCompletionHandler(NSURLRequest::requestWithURL(Value::url(server.url("/guarded"))),
                                               [&](const Value& data, std::shared_ptr<NSURLResponse> r, const Value&) {
                                                   status =
                                                       std::static_pointer_cast<NSHTTPURLResponse>(r)->statusCode();
                                                   body.assign(data.bytes().begin(), data.bytes().end());
                                                   // Comes after status and body, which the test thread
                                                   // reads as soon as it sees this flag.
                                                   done = true;
                                               })
        ->resume();
    ASSERT_TRUE(runUntil([&] { return done.load(); }, 10));
    EXPECT_EQ(status, 401);
    EXPECT_EQ(body, "denied");
    EXPECT_EQ(server.requestCount(), 1u);
}

// Both servers run at once on different ports, so they are two origins. The one redirected to is
// declared first because the other's handler refers to it, and locals are destroyed in reverse
// order.
TEST(HTTPBasicChallenge, CredentialsStayWithTheirOrigin) {
    FakeServer second;
    second.route("GET", "/elsewhere", Reply::text(200, "elsewhere"));
    ASSERT_TRUE(second.start());
    FakeServer first;
    first.route("GET", "/guarded", [&](const RecordedRequest& r) {
        // Any Authorization value earns the redirect here; whether the password is right plays no
        // part in this test.
        if (r.header("Authorization").empty()) return guarded("x")(r);
        return Reply::redirect(302, second.url("/elsewhere"));
    });
    ASSERT_TRUE(first.start());
    // The caller's own Authorization field does not follow a redirect to another origin either.
    auto request = NSMutableURLRequest::requestWithURL(Value::url(first.url("/guarded")));
    auto d = std::make_shared<ChallengeRecorder>();
    d->plan = {{Answer::Credential, "secret"}};
    auto session = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
        NSURLSessionConfiguration::ephemeralSessionConfiguration(), d, nullptr);
    session->dataTaskWithRequest(request)->resume();
    ASSERT_TRUE(runUntil([&] { return d->done.load(); }, 10));
    session->finishTasksAndInvalidate();
    EXPECT_EQ(d->body, "elsewhere");
    // The first request was challenged, the second carried the credential and was redirected. The
    // count must be asserted before index 1 is read.
    ASSERT_EQ(first.requestCount(), 2u);
    EXPECT_FALSE(first.requests()[1].header("Authorization").empty());
    ASSERT_EQ(second.requestCount(), 1u);
    EXPECT_EQ(second.lastRequest().header("Authorization"), "");

    auto own = NSMutableURLRequest::requestWithURL(Value::url(first.url("/guarded")));
    // The encoded form of "user:secret", set by the caller, so the first server redirects at once
    // and no challenge is involved.
    own->setValueForHTTPHeaderField("Basic dXNlcjpzZWNyZXQ=", "Authorization");
    std::atomic<bool> done{false};
    NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration())
        ->dataTaskWithRequestCompletionHandler(
            own, [&](const Value&, std::shared_ptr<NSURLResponse>, const Value&) { done = true; })
        ->resume();
    ASSERT_TRUE(runUntil([&] { return done.load(); }, 10));
    // One request from each half of the test; the last one recorded is therefore the one that
    // followed the caller's own field.
    ASSERT_EQ(second.requestCount(), 2u);
    EXPECT_EQ(second.lastRequest().header("Authorization"), "");
}

namespace {

// Chooses its password by the failure count, not from a plan: "wrong" at 0, "secret" at any later
// count. Finishing and failing both set done, so the wait ends either way and the status tells
// which it was.
class ConnectionAnswerer : public NSURLConnectionDataDelegate {
public:
    std::vector<int64_t> failureCounts;
    std::string realm;
    int status = 0;
    std::atomic<bool> done{false};
    void connectionWillSendRequestForAuthenticationChallenge(
        NSURLConnection&, std::shared_ptr<NSURLAuthenticationChallenge> ch) override {
        failureCounts.push_back(ch->previousFailureCount());
        realm = ch->protectionSpace()->realm();
        auto password = ch->previousFailureCount() == 0 ? "wrong" : "secret";
        // A connection's challenge is answered through its sender, which is given the challenge
        // being answered, where a session task passes a completion handler.
        ch->sender()->useCredentialForAuthenticationChallenge(
            NSURLCredential::credentialWithUserPassword("user", password), *ch);
    }
    void connectionDidReceiveResponse(NSURLConnection&, std::shared_ptr<NSURLResponse> r) override {
        status = std::static_pointer_cast<NSHTTPURLResponse>(r)->statusCode();
    }
    void connectionDidFinishLoading(NSURLConnection&) override { done = true; }
    void connectionDidFailWithError(NSURLConnection&, const Value&) override { done = true; }
};

}  // namespace

TEST(HTTPBasicChallenge, ReachesTheConnectionDelegateWithItsFailureCount) {
    FakeServer server;
    server.route("GET", "/guarded", guarded("album"));
    ASSERT_TRUE(server.start());
    auto d = std::make_shared<ConnectionAnswerer>();
    // The load begins with this call, as no separate start follows. The variable keeps the
    // connection referenced while the test waits.
    auto c = NSURLConnection::connectionWithRequestDelegate(
        NSURLRequest::requestWithURL(Value::url(server.url("/guarded"))), d);
    ASSERT_TRUE(runUntil([&] { return d->done.load(); }, 10));
    // The refused "wrong" raises the count from 0 to 1, and the second answer is accepted, so
    // there is no third challenge.
    EXPECT_EQ(d->failureCounts, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(d->realm, "album");
    EXPECT_EQ(d->status, 200);
}

// Needs no server: the error is built directly, and both its number and its user-visible text are
// pinned.
TEST(NSURLError, DataLengthExceedsMaximum) {
    Value e = NSURLErrorMake(NSURLErrorDataLengthExceedsMaximum, Value::url("http://127.0.0.1/x"));
    EXPECT_EQ(e.code(), -1103);
    EXPECT_EQ(e.userInfo()[NSLocalizedDescriptionKey].str(), "resource exceeds maximum size");
}
