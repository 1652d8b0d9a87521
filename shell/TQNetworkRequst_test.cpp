/*
 * Exercises the shell's HTTP client end to end against local fake servers, with real sockets, a
 * main loop driven by hand and a clock the timeout test moves forward itself. A test scripts the
 * replies for an API path, makes the call, runs the main loop until a block has recorded the
 * result, then checks the result, what the server received and what was logged. The client's
 * blocks are delivered on the main queue, so a test that stopped pumping the loop would never see
 * an answer. API calls and plain calls share one fixture; downloads have another, with a folder of
 * their own whose leftovers are checked.
 */
#include "shell/TQNetworkRequst.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dispatch/Testing.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/net/NSURLError.h"
#include "platform/security/SecItem.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"
#include "shell/ShellTestSupport.h"
#include "shell/TQKeychainTool.h"

using sandbox::ShellReply;

namespace {

// The default state means that no block has run, which is the expected end for a code 300 reply. A
// nil error alone does not tell a failure with nil from silence, so tests read it together with
// done.
struct Outcome {
    bool done = false;
    bool succeeded = false;
    Value reply;
    Value error;
};

class NetworkRequestTest : public ShellAPITest {
protected:
    Outcome post(const std::string& path, const Value& parameters = D({{"a", "1"}})) {
        Outcome outcome;
        TQNetworkRequst::requestManager()->POSTParametersSuccessFailure(
            path, parameters,
            [&](const Value& reply) {
                outcome.done = outcome.succeeded = true;
                outcome.reply = reply;
            },
            [&](const Value& error) {
                outcome.done = true;
                outcome.error = error;
            });
        return outcome;
    }
    // Posts and drives the main loop until a block ran, or (for replies that reach nobody)
    // until the fake has answered and the main queue is idle.
    Outcome call(const std::string& path, const Value& parameters = D({{"a", "1"}})) {
        // The fake keeps the requests of the whole test, so the count is taken before posting. A
        // second call in the same test then waits for its own request and is not satisfied by the
        // first one's.
        size_t before = api.calls().size();
        // Shared with both blocks because the second wait below can give up before either has run.
        // A block arriving later then still writes to live memory.
        auto outcome = std::make_shared<Outcome>();
        TQNetworkRequst::requestManager()->POSTParametersSuccessFailure(
            path, parameters,
            [outcome](const Value& reply) {
                outcome->done = outcome->succeeded = true;
                outcome->reply = reply;
            },
            [outcome](const Value& error) {
                outcome->done = true;
                outcome->error = error;
            });
        // This wait ends when the request has been received, which is earlier than the reply's
        // delivery on the main queue. That is why a second wait follows.
        EXPECT_TRUE(runUntil([&] { return api.calls().size() > before; }, 15)) << path;
        // The result is ignored on purpose: a code 300 reply leaves done false, and the caller
        // judges that from the returned Outcome.
        runUntil([&] { return outcome->done; }, 3);
        return *outcome;
    }
};

// The table fixes the matching rules: "login/verify" counts anywhere in the path, while
// "GetGameDetailsById" must match whole and in the same case, so a trailing 2 or lower-case
// letters send the path to the data base.
TEST_F(NetworkRequestTest, PathsGoToTheirBase) {
    const struct {
        const char* path;
        const char* base;
    } cases[] = {
        {"GetGameDetailsById", "game"}, {"login/verify/velto/1001", "game"}, {"x/login/verify", "game"},
        {"getgamedetailsbyid", "data"}, {"GetGameDetailsById2", "data"},     {"gameOrder", "data"},
        {"gameStart", "data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The table holds only a tag because the fake's addresses are known at run time. For
        // "gameOrder" the tag is "data", so the expected URL is api.dataBase() followed by
        // "gameOrder".
        std::string base = std::string(c.base) == "game" ? api.gameServiceBase() : api.dataBase();
        EXPECT_EQ(TQNetworkRequst::URLForPath(c.path), base + c.path);
    }
    // And the fake agrees: the details reach the game-service host, the order the data host.
    EXPECT_TRUE(call("GetGameDetailsById").succeeded);
    EXPECT_TRUE(call("gameOrder").succeeded);
    // The indexes below are reliable because call() does not return before its request was
    // received, so the details request is recorded ahead of the order.
    auto calls = api.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].base, "game");
    EXPECT_EQ(calls[1].base, "data");
    EXPECT_EQ(calls[0].failure, "");
    EXPECT_EQ(calls[1].failure, "");
}

TEST_F(NetworkRequestTest, SendsTheFourHeadersAndAFormBody) {
    // The value holds a space, an ampersand and an equals sign. Sent without escaping, it would be
    // cut into gameId "10 01" and a second field x with value "y", which the hasField check at the
    // end would catch. The Chinese name checks text outside ASCII.
    Outcome outcome = call("gameStart", D({{"gameId", "10 01&x=y"}, {"name", "角色"}}));
    EXPECT_TRUE(outcome.succeeded);
    auto request = onlyCall("gameStart");
    EXPECT_EQ(request.failure, "");
    EXPECT_EQ(request.header("deviceId"), TQKeychainTool::getDeviceIDInKeychain());
    // Lower-case "ios" differs from the built-in "iOS" that the bad-platform test expects, so this
    // check also shows that the configured value was used and not the fallback.
    EXPECT_EQ(request.header("platform"), "ios");
    EXPECT_EQ(request.header("providerId"), "77");
    EXPECT_EQ(request.header("romType"), "2");
    EXPECT_EQ(request.field("gameId"), "10 01&x=y");
    EXPECT_EQ(request.field("name"), "角色");
    EXPECT_FALSE(request.hasField("x"));
}

// A "platform" setting that is no text is named in the log and the header
// takes its built-in value.
class NetworkRequestBadPlatformTest : public NetworkRequestTest {
protected:
    // Copies the inherited settings and replaces one entry, so whatever else the client reads from
    // them is as in the other tests. The integer 7 gives the key a value of the wrong type, which
    // is a different case from a missing key.
    Value infoDictionary() const override {
        Value info = NetworkRequestTest::infoDictionary().mutableCopy();
        info.set(Value("platform"), Value::integer(7));
        return info;
    }
};

TEST_F(NetworkRequestBadPlatformTest, APlatformThatIsNoTextIsSaidAndTheBuiltInOneSent) {
    EXPECT_TRUE(call("gameStart").succeeded);
    EXPECT_EQ(onlyCall("gameStart").header("platform"), "iOS");
    EXPECT_TRUE(log().contains("the setting \"platform\" in"));
    EXPECT_TRUE(log().contains("is not text; its built-in value is used"));
}

// A missing code and an array reply both read as code 0 and so reach success, while codes given as
// text count like numbers: "1" succeeds and "300" is held back.
TEST_F(NetworkRequestTest, EnvelopeCodesDecideWhoIsCalled) {
    // A failure is logged with its kind (never the reply).
    const struct {
        const char* name;
        ShellReply reply;
        // False only for the two code 300 cases, where neither block may run.
        bool done;
        bool succeeded;
        // The text expected right after "shell API gameRole failed: ". With nullptr no "failed:"
        // line may appear at all, and that includes code -2, which fails the call without being
        // logged as a failure.
        const char* logged;
    } cases[] = {
        {"code 1", ShellReply::envelope("1", "{}"), true, true, nullptr},
        {"code 0", ShellReply::envelope("0", "{}"), true, true, nullptr},
        {"code as text 1", ShellReply::envelope("\"1\"", "{}"), true, true, nullptr},
        {"no code", ShellReply::raw(200, "application/json", "{\"data\":{}}"), true, true, nullptr},
        {"array", ShellReply::raw(200, "text/plain", "[1,2]"), true, true, nullptr},
        {"code 300", ShellReply::envelope("300", "{}"), false, false, nullptr},
        {"code 300 as text", ShellReply::envelope("\"300\"", "null"), false, false, nullptr},
        {"code -2", ShellReply::envelope("-2", "{}", "again"), true, false, nullptr},
        {"not JSON", ShellReply::raw(200, "text/html", "<html>secret-token"), true, false, "the reply is not JSON"},
        {"empty", ShellReply::raw(200, "application/json", ""), true, false, "the reply is not JSON"},
        {"wrong content type", ShellReply::raw(200, "text/javascript", "{\"code\":1}"), true, false,
         "the reply's content type is not accepted"},
        {"status 500", ShellReply::raw(500, "application/json", "{\"code\":1}"), true, false, "status 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.scriptReply("gameRole", c.reply);
        // Cleared for each case, since a "failed:" line left by an earlier one would break the
        // check that later cases log none.
        log().clear();
        Outcome outcome = call("gameRole");
        EXPECT_EQ(outcome.done, c.done);
        EXPECT_EQ(outcome.succeeded, c.succeeded);
        // Code -2 is left out because its failure block receives nil and not an error value.
        if (c.done && !c.succeeded && std::string(c.name) != "code -2") {
            EXPECT_TRUE(outcome.error.isError());
        }
        if (c.logged) {
            EXPECT_TRUE(log().contains(std::string("shell API gameRole failed: ") + c.logged));
        } else {
            EXPECT_FALSE(log().contains("failed:"));
        }
        // Only the "not JSON" case carries this text in its body. Its failure must be logged by
        // kind, without quoting what the server sent.
        EXPECT_FALSE(log().contains("secret-token"));
        // A prefix match, so it covers both "code 300" and "code 300 as text". The log line is the
        // only sign of such a reply, as no block runs.
        if (std::string(c.name).rfind("code 300", 0) == 0) {
            EXPECT_TRUE(log().contains("code 300"));
        }
    }
}

TEST_F(NetworkRequestTest, ReLoginIsAnnouncedWithTheMessageAndFailsWithNothing) {
    std::vector<Value> objects;
    // The block writes to the local vector by reference, so the observer has to be removed before
    // the test ends. Otherwise a later "reLogin" would write to a vector that is gone.
    auto token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        "reLogin", Value(), nullptr, [&](const NSNotification& n) { objects.push_back(n.object); });
    // Two replies are queued for the same path and used in order: the first call gets one with a
    // message, the second one without.
    api.scriptReply("gameTime", ShellReply::envelope("-2", "{}", "login again"));
    api.scriptReply("gameTime", ShellReply::raw(200, "application/json", "{\"code\":-2}"));
    Outcome first = call("gameTime");
    Outcome second = call("gameTime");
    NSNotificationCenter::defaultCenter()->removeObserver(token);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["message"].str(), "login again");
    // A reply without a message still posts the notification, and reading the message then gives
    // empty text.
    EXPECT_EQ(objects[1]["message"].str(), "");
    // All three parts are needed: done shows that a block ran, the other two that it was the
    // failure block and was given nil.
    EXPECT_TRUE(first.done && first.error.isNil() && !first.succeeded);
    EXPECT_TRUE(second.done && second.error.isNil() && !second.succeeded);
}

TEST_F(NetworkRequestTest, TimesOutAfterThirtySecondsOfVirtualTime) {
    // Thirty seconds for the whole call: a server that never answers and one
    // that drips its reply byte by byte are given up alike.
    struct Case {
        const char* what;
        ShellReply reply;
    };
    // The dripping case tells a limit on the whole call from a limit on silence: each byte that
    // arrives would restart the latter, and the call would outlive its thirty seconds.
    const Case cases[] = {{"stalled", ShellReply::stalled()},
                          {"dripping", ShellReply::dripping(600, std::chrono::milliseconds(100))}};
    for (const auto& c : cases) {
        api.scriptReply("gameStart", c.reply);
        // The second turn of the loop starts with one request already recorded, so the wait below
        // compares with this count and not with a fixed 1.
        const size_t before = api.callsTo("gameStart").size();
        auto outcome = std::make_shared<Outcome>();
        TQNetworkRequst::requestManager()->POSTParametersSuccessFailure(
            "gameStart", D({{"gameId", "1"}}), [outcome](const Value&) { outcome->done = outcome->succeeded = true; },
            [outcome](const Value& error) {
                outcome->done = true;
                outcome->error = error;
            });
        // The clock may move only once the server holds the request. Advancing earlier could use
        // up the limit while still connecting, and the dripping case would no longer test a reply
        // under way.
        ASSERT_TRUE(runUntil([&] { return api.callsTo("gameStart").size() == before + 1; }, 15)) << c.what;
        runUntil([] { return false; }, 0.3);  // the first bytes arrive
        // 29 seconds stay under the limit of 30, so the call must still be open. The 2 seconds
        // added below make 31 and push it over.
        advance(29);
        // The loop is pumped for a moment so that a timeout firing too early has the chance to be
        // delivered and seen.
        EXPECT_FALSE(runUntil([&] { return outcome->done; }, 0.3)) << c.what;
        advance(2);
        ASSERT_TRUE(runUntil([&] { return outcome->done; }, 15)) << c.what;
        EXPECT_FALSE(outcome->succeeded) << c.what;
        EXPECT_EQ(outcome->error.code(), NSURLErrorTimedOut) << c.what;
        EXPECT_EQ(TQNetworkRequst::handleError(outcome->error), "请求超时");
        EXPECT_TRUE(log().contains("shell API gameStart failed: timed out")) << c.what;
        api.releaseStalled();
    }
}

// A reply that never ends is dropped as it comes once past the cap, and the
// call fails with its own error instead of growing without bound.
TEST_F(NetworkRequestTest, AnEndlessReplyFailsPastTheCap) {
    api.scriptReply("gameStart", ShellReply::endless());
    auto outcome = std::make_shared<Outcome>();
    TQNetworkRequst::requestManager()->POSTParametersSuccessFailure(
        "gameStart", D({{"a", "1"}}), [outcome](const Value&) { outcome->done = outcome->succeeded = true; },
        [outcome](const Value& error) {
            outcome->done = true;
            outcome->error = error;
        });
    ASSERT_TRUE(runUntil([&] { return outcome->done; }, 30));
    EXPECT_FALSE(outcome->succeeded);
    // The exact code matters: a call that had merely timed out would also fail, but with
    // NSURLErrorTimedOut.
    EXPECT_EQ(outcome->error.code(), NSURLErrorDataLengthExceedsMaximum);
}

TEST_F(NetworkRequestTest, EachCallHasItsOwnManager) {
    // Relies on requestManager() returning the same object each time: call() posts through its own
    // lookup, and the new manager must show up on this one.
    auto client = TQNetworkRequst::requestManager();
    call("gameStart");
    // Holding the first manager keeps it alive, so the second cannot be allocated at the same
    // address and make the comparison below meaningless.
    auto first = client->manager();
    call("gameStart");
    ASSERT_TRUE(first && client->manager());
    EXPECT_NE(first, client->manager());
    EXPECT_EQ(client->manager()->requestSerializer()->timeoutInterval(), 30);
}

TEST_F(NetworkRequestTest, AKeychainThatKeepsNothingStillSendsOneIdPerProcess) {
    SecKeychainSetForcedStatus(errSecNotAvailable);
    call("gameStart");
    call("gameStart");
    // Restored before the assertions because ASSERT_EQ leaves the test at once on a mismatch, and
    // the forced status would then carry over into the tests that follow.
    SecKeychainSetForcedStatus(errSecSuccess);
    auto calls = api.callsTo("gameStart");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].failure, "");
    // With the keychain failing, the id cannot be read back from it, so equal headers show that
    // the process itself remembers the id it made.
    EXPECT_EQ(calls[0].header("deviceId"), calls[1].header("deviceId"));
}

TEST_F(NetworkRequestTest, CancelReachesTheLatestRequestOnly) {
    auto client = TQNetworkRequst::requestManager();
    client->cancelRequest();  // nothing made yet: nothing logged
    EXPECT_FALSE(log().contains("返回时取消网络请求"));
    // A stalled reply keeps the task unfinished, since cancelling has an effect only on tasks that
    // have not ended.
    api.scriptReply("gameStart", ShellReply::stalled());
    auto outcome = std::make_shared<Outcome>();
    client->POSTParametersSuccessFailure(
        "gameStart", D({{"gameId", "1"}}), [outcome](const Value&) { outcome->done = outcome->succeeded = true; },
        [outcome](const Value& error) {
            outcome->done = true;
            outcome->error = error;
        });
    // Waits until the server is holding the request, so the cancel hits a call in flight and not
    // one still being set up.
    ASSERT_TRUE(runUntil([&] { return api.stalledCount() == 1; }, 15));
    client->cancelRequest();
    ASSERT_TRUE(runUntil([&] { return outcome->done; }, 15));
    EXPECT_EQ(outcome->error.code(), NSURLErrorCancelled);
    EXPECT_TRUE(log().contains("返回时取消网络请求"));
}

TEST_F(NetworkRequestTest, PlainCallsSendNoHeadersAndNeedJSON) {
    sandbox::FakeServer web;
    ASSERT_TRUE(web.start());
    web.route("*", "/json", sandbox::Reply::text(200, "{\"code\":300}", "application/json"));
    web.route("*", "/text", sandbox::Reply::text(200, "plain words", "text/plain"));
    auto client = TQNetworkRequst::requestManager();
    std::vector<std::string> events;
    // Builds a success and a failure block that write into one shared list under a name, so a
    // single vector shows which block ran and in what order.
    auto record = [&](const char* name) {
        return std::make_pair(
            [&events, name](const Value& reply) {
                events.push_back(std::string(name) + " ok " + reply["code"].description());
            },
            [&events, name](const Value& error) {
                events.push_back(std::string(name) + " fail " + std::to_string(error.code()));
            });
    };
    auto [postOk, postFail] = record("post");
    client->POST_WEBParametersSuccessFailure(web.url("/json"), D({{"a", "b c"}}), postOk, postFail);
    ASSERT_TRUE(runUntil([&] { return events.size() == 1; }, 15));
    auto [getOk, getFail] = record("get");
    client->GETParametersSuccessFailure(web.url("/text"), D({{"q", "1"}}), getOk, getFail);
    // The GET starts only after the POST has reported, which fixes the order of both events and
    // requests for the indexes below.
    ASSERT_TRUE(runUntil([&] { return events.size() == 2; }, 15));
    EXPECT_EQ(events[0], "post ok 300");  // no envelope handling: code 300 still reaches success
    EXPECT_EQ(events[1].rfind("get fail", 0), 0u) << events[1];
    auto requests = web.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    // The space in "b c" travels as %20, not as the plus sign that form encoding often uses.
    EXPECT_EQ(requests[0].body, "a=b%20c");
    // The fake gives empty text for a header that was not sent, so this shows that the API headers
    // are left off plain calls.
    EXPECT_EQ(requests[0].header("deviceId"), "");
    EXPECT_EQ(requests[1].query, "q=1");
}

TEST(NetworkRequestErrors, MessagesForTheUser) {
    EXPECT_EQ(TQNetworkRequst::handleError(Value::error(NSURLErrorDomain, 403)),
              "哎哟 ~ 你的网络有问题,\n请查看网络设置");
    EXPECT_EQ(TQNetworkRequst::handleError(Value::error(NSURLErrorDomain, NSURLErrorCannotConnectToHost)),
              "不能连接到服务器,\n请查看网络设置");
    // Code -1 has no text of its own here, so the message is the general prefix followed by the
    // error's own description.
    EXPECT_EQ(
        TQNetworkRequst::handleError(Value::error(NSURLErrorDomain, -1, D({{NSLocalizedDescriptionKey, "broken"}}))),
        "错误:\nbroken");
}

// Downloads against a plain static host.
class DownloadTest : public ShellAPITest {
protected:
    void SetUp() override {
        ShellAPITest::SetUp();
        ASSERT_TRUE(files.start());
        folder = temporaryRoot() + "/downloads";
        // The folder has to exist before the download, which writes its temporary file there, and
        // it starts empty so that leftovers() sees only what the download put in it.
        std::filesystem::create_directories(folder);
    }
    struct Result {
        bool done = false;
        std::string path, error;
        std::vector<std::string> progress;
    };
    Result download(const std::string& url) {
        auto result = std::make_shared<Result>();
        // Progress arrives on the session's queue, off the main thread, so the list needs a lock.
        // The other fields are written on the main queue, which this helper itself drives, and
        // need none.
        auto progressLock = std::make_shared<std::mutex>();
        TQNetworkRequst::requestManager()->downloadFileDirectoryProgressSuccessFailure(
            url, folder,
            [result, progressLock](const std::string& p) {
                std::lock_guard lock(*progressLock);
                result->progress.push_back(p);
            },
            [result](const std::string& path) {
                result->done = true;
                result->path = path;
            },
            [result](const std::string& error) {
                result->done = true;
                result->error = error;
            });
        EXPECT_TRUE(runUntil([&] { return result->done; }, 15));
        // Taken again for the copy, since done does not rule out a progress block that is still
        // appending.
        std::lock_guard lock(*progressLock);
        return *result;
    }
    // Lists every entry, temporary files included, so an unrenamed partial file would show up. The
    // iteration order is unspecified, so comparing the result directly suits a folder with at most
    // one file.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        return names;
    }
    sandbox::FakeServer files;
    std::string folder;
};

TEST_F(DownloadTest, KeepsA2xxBodyUnderThePlainSuggestedName) {
    sandbox::Reply reply = sandbox::Reply::text(200, std::string(1000, 'p'), "image/png");
    // The suggested name tries to climb two folders up. Reduced to its last component it becomes
    // "evil.png", so the file must land directly in the download folder.
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"../../evil.png\"");
    files.route("GET", "/img/a.png", reply);
    Result result = download(files.url("/img/a.png"));
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.path, folder + "/evil.png");
    std::ifstream in(result.path);
    std::string body((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(body.size(), 1000u);
    ASSERT_FALSE(result.progress.empty());
    EXPECT_EQ(result.progress.back(), "100");
    // Exactly one entry shows that the temporary file was renamed into place and not copied and
    // left beside the result.
    EXPECT_EQ(leftovers(), std::vector<std::string>{"evil.png"});
}

TEST_F(DownloadTest, AFailedStatusLeavesNothingBehind) {
    // The 404 has a body of its own, which a client that ignored the status would save as if it
    // were the image.
    files.route("GET", "/img/missing.png", sandbox::Reply::text(404, "not here", "text/html"));
    Result result = download(files.url("/img/missing.png"));
    EXPECT_EQ(result.path, "");
    EXPECT_NE(result.error, "");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(DownloadTest, ACutTransferIsAFailureAndLeavesNothingBehind) {
    // The head announces 1000 bytes; 10 come, then the connection closes.
    sandbox::RawServer cut(sandbox::RawOptions::reply(
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1000\r\n\r\n0123456789"));
    ASSERT_TRUE(cut.start());
    Result result = download(cut.baseURL() + "/img/a.png");
    EXPECT_EQ(result.path, "");
    // The status was 200 and bytes did arrive, so only the comparison of 10 received with 1000
    // announced reveals the cut.
    EXPECT_NE(result.error, "");
    EXPECT_TRUE(leftovers().empty());
}

// A body longer than an asset may be, announced or not, is cancelled as it
// comes: the download fails, and nothing is left, here or in the app's tmp.
TEST_F(DownloadTest, ABodyPastTheCapIsCancelledAndLeavesNothingBehind) {
    // One byte over the limit: 32 MiB is 33554432, so the head announces 33554433. This server can
    // be refused from the header alone, while the second announces no length and is caught only by
    // counting what arrives.
    const std::string longer = std::to_string(TQNetworkRequst::kMaximumDownloadBytes + 1);
    sandbox::RawServer announced(sandbox::RawOptions::endless(
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + longer + "\r\n\r\n", "0123456789"));
    ASSERT_TRUE(announced.start());
    sandbox::RawServer endless(
        sandbox::RawOptions::endless("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n", std::string(65536, 'p')));
    ASSERT_TRUE(endless.start());
    for (auto* server : {&announced, &endless}) {
        Result result = download(server->baseURL() + "/img/huge.png");
        EXPECT_EQ(result.path, "");
        EXPECT_NE(result.error.find("more than an asset may be"), std::string::npos) << result.error;
        EXPECT_TRUE(leftovers().empty());
        // What the socket buffers took besides the cap's worth.
        EXPECT_LT(server->bytesWritten(), static_cast<size_t>(TQNetworkRequst::kMaximumDownloadBytes) + (32u << 20));
    }
    // The task's own file goes as the task ends, just after it reported.
    auto downloadFiles = [] {
        size_t count = 0;
        for (auto& entry : std::filesystem::directory_iterator(NSTemporaryDirectory()))
            count += entry.path().filename().string().rfind("URLDownload-", 0) == 0;
        return count;
    };
    // Polled and not checked once, because the failure is reported before the task removes its own
    // file from the temporary directory.
    EXPECT_TRUE(runUntil([&] { return downloadFiles() == 0; }));
}

TEST_F(DownloadTest, ValidEscapesAreSentOnceOnly) {
    // The wildcard answers every path, so a wrongly escaped request still gets a reply and the
    // mistake shows in the recorded target.
    files.route("GET", "*", sandbox::Reply::text(200, "x", "image/png"));
    download(files.url("/img/a%20b.png"));
    download(files.url("/img/c d.png"));
    auto requests = files.requests();
    ASSERT_EQ(requests.size(), 2u);
    // An escape already present must pass unchanged; escaping it again would give
    // "/img/a%2520b.png". The raw space in the second URL is escaped once, so both forms reach the
    // server alike.
    EXPECT_EQ(requests[0].target, "/img/a%20b.png");
    EXPECT_EQ(requests[1].target, "/img/c%20d.png");
}

}  // namespace
