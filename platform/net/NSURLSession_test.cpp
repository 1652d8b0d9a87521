/*
 * Runs URL sessions end to end against servers that the tests start themselves. A test gives a
 * session a recording delegate or a completion handler, resumes a task, and lets runUntil drive
 * the main queue until a flag set by a callback shows the end. It then compares the recorded
 * events with the task's state and counters and with the requests the server saw. FakeServer
 * answers by route, while RawServer sends given bytes, for broken, stalled or endless replies.
 * Time limits and cache ages move with a virtual clock. A recorder keeps its state between loads,
 * so a test that loads again must reset it or put a new one in place before it makes the next
 * session.
 */
#include "platform/net/NSURLSession.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <sstream>
#include <thread>

#include "platform/dispatch/NSOperation.h"
#include "platform/dispatch/Testing.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NSURL.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"
#include "sandbox/TestCertificates.h"

using namespace sandbox;

namespace {

// A device folder of the test's own while it lives (downloads go into the
// app's tmp folder in it).
struct FreshDeviceFolder {
    FreshDeviceFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "net-device-XXXXXX").string();
        // mkdtemp replaces the six X's in the buffer it is given, which is why it gets
        // `pattern.data()` of a local string: after the call `pattern` holds the name of the
        // folder just made.
        path = ::mkdtemp(pattern.data()) ? pattern : "";
        DeviceFolder::setPath(path);
    }
    // The process-wide setting is taken back before the folder is deleted, so that the device
    // folder does not go on naming a tree that is half removed.
    ~FreshDeviceFolder() {
        DeviceFolder::setPath("");
        // File system errors are reported in `ec` and dropped. The overload without it would throw
        // them, and an exception leaving a destructor ends the process.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // A copy would reset the setting and delete the folder when it died, while the original still
    // used both.
    FreshDeviceFolder(const FreshDeviceFolder&) = delete;
    FreshDeviceFolder& operator=(const FreshDeviceFolder&) = delete;
    std::string path;
};

// With the error_code overload a path that does not exist gives perms::unknown and no exception,
// so a comparison with the expected mode fails as a plain test failure.
std::filesystem::perms permissionsOf(const std::string& path) {
    std::error_code ec;
    return std::filesystem::status(path, ec).permissions();
}

// Records every callback, in order, on the delegate queue (the main queue in
// these tests). The optional callbacks with a completion handler answer only
// when listed in `answer`; otherwise they call the base body, as a delegate
// that answers only sometimes does.
class Recorder : public NSObject, public NSURLSessionDataDelegate, public NSURLSessionDownloadDelegate {
public:
    // Names of the callbacks in the order they came. A run of "sent", "data" or "write" is folded
    // into one entry, because the number of pieces depends on the transport. Tests can therefore
    // compare the whole list, and two entries of one kind show that something else came between
    // them.
    std::vector<std::string> events;
    // Selector names of the callbacks with a completion handler that this recorder handles itself.
    // The callbacks without one are recorded whatever is listed here.
    std::set<std::string> answer;
    std::string body;
    // The value given with the last completion, nil when the load succeeded.
    Value error;
    // Set at the end of every load and not cleared by the recorder. A test that loads again with
    // the same recorder sets it to false first, or the next wait returns at once.
    bool completed = false;
    bool invalidated = false;
    // The first response seen. The completion callback fills it only when it is still empty, so a
    // recorder used for a second load keeps the first load's response.
    std::shared_ptr<NSURLResponse> response;
    int disposition = NSURLSessionResponseAllow;
    // True: the response's completion is kept in `heldAnswer`, not called.
    bool holdResponse = false;
    // The load stands still until this is called with a disposition, which lets a test change
    // things between the response and the body.
    std::function<void(int)> heldAnswer;
    // Makes the will-cache answer null, which means that the response is not to be stored.
    bool refuseCache = false;
    // Start at -1 so that a callback that did not come can be told from one that reported a
    // restart at offset 0.
    int64_t resumedAt = -1, resumedExpecting = -1;
    std::shared_ptr<NSURLSessionDownloadTask> becameTask;
    // Identifier of the task that the completion named. When a data task becomes a download, this
    // shows which of the two was reported as ended.
    uint64_t completedTask = 0;
    // False answers a redirect with a null request, which makes the 3xx itself the result of the
    // load.
    bool followRedirects = true;
    std::vector<std::string> redirectTargets;
    // Given back for every server trust challenge that is handled here; a credential goes with it
    // only for the use-credential value.
    int trustDisposition = NSURLSessionAuthChallengeUseCredential;
    std::vector<Value> challengeChain;
    std::string downloadedContent;
    std::string downloadedPath;
    // Starts as unknown, which matches no mode a test expects, so a download callback that did not
    // run cannot pass for one that found the right mode.
    std::filesystem::perms downloadedPermissions = std::filesystem::perms::unknown;
    // The newest totals reported for the request's body and for a download's file. Being running
    // totals, the last report alone tells how many bytes went through.
    int64_t lastTotalSent = 0, lastExpectedToSend = 0, lastWritten = 0;
    std::shared_ptr<NSURLSessionTaskMetrics> metrics;

    bool answers(const char* selector) const { return answer.count(selector) > 0; }

    void URLSessionDidBecomeInvalidWithError(NSURLSession&, const Value&) override {
        events.push_back("invalid");
        invalidated = true;
    }
    void URLSessionTaskDidReceiveChallengeCompletionHandler(NSURLSession& s, NSURLSessionTask& t,
                                                            std::shared_ptr<NSURLAuthenticationChallenge> ch,
                                                            ChallengeCompletion completion) override {
        // The completion is handed to the base body along with everything else. Some body has to
        // call it, since the load needs the answer to go on; the other optional callbacks below
        // follow the same pattern.
        if (!answers("URLSession:task:didReceiveChallenge:completionHandler:"))
            return NSURLSessionTaskDelegate::URLSessionTaskDidReceiveChallengeCompletionHandler(s, t, ch, completion);
        events.push_back("challenge");
        auto space = ch->protectionSpace();
        EXPECT_EQ(space->authenticationMethod(), NSURLAuthenticationMethodServerTrust);
        // Taken out of the challenge now, as plain certificate data, so that the test can compare
        // it after the load is over.
        challengeChain = SecTrustCopyCertificateChainData(space->serverTrust());
        completion(trustDisposition, trustDisposition == NSURLSessionAuthChallengeUseCredential
                                         ? NSURLCredential::credentialForTrust(space->serverTrust())
                                         : nullptr);
    }
    void URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
        NSURLSession& s, NSURLSessionTask& t, std::shared_ptr<NSHTTPURLResponse> resp,
        std::shared_ptr<NSURLRequest> req, std::function<void(std::shared_ptr<NSURLRequest>)> completion) override {
        if (!answers("URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:"))
            return NSURLSessionTaskDelegate::URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
                s, t, resp, req, completion);
        events.push_back("redirect " + std::to_string(resp->statusCode()));
        // Target and method go into one string, for example the new URL followed by " GET" when a
        // 302 answered a POST, so one comparison covers both.
        redirectTargets.push_back(req->URL().absoluteString() + " " + req->HTTPMethod());
        completion(followRedirects ? req : nullptr);
    }
    void URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(NSURLSession&, NSURLSessionTask&, int64_t,
                                                                             int64_t total, int64_t expected) override {
        // Folds consecutive progress reports into one event, while the totals below are taken from
        // each report.
        if (events.empty() || events.back() != "sent") events.push_back("sent");
        lastTotalSent = total;
        lastExpectedToSend = expected;
    }
    void URLSessionDataTaskDidReceiveResponseCompletionHandler(NSURLSession& s, NSURLSessionDataTask& t,
                                                               std::shared_ptr<NSURLResponse> resp,
                                                               std::function<void(int)> completion) override {
        if (!answers("URLSession:dataTask:didReceiveResponse:completionHandler:"))
            return NSURLSessionDataDelegate::URLSessionDataTaskDidReceiveResponseCompletionHandler(s, t, resp,
                                                                                                   completion);
        events.push_back("response");
        response = resp;
        // The completion is moved into the member and the callback returns without an answer. The
        // test calls it later, by which time this call's arguments are gone.
        if (holdResponse) heldAnswer = std::move(completion);
        else completion(disposition);
    }
    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask&, const Value& data) override {
        // A body of 70000 bytes may come in any number of pieces; together they make one "data"
        // event as long as no other callback comes between them.
        if (events.empty() || events.back() != "data") events.push_back("data");
        // Appends and does not clear, so a second load on the same recorder would add to the first
        // one's body unless the test empties it.
        body.append(data.bytes().begin(), data.bytes().end());
    }
    void URLSessionDataTaskDidBecomeDownloadTask(NSURLSession&, NSURLSessionDataTask&,
                                                 std::shared_ptr<NSURLSessionDownloadTask> download) override {
        events.push_back("became");
        // Keeps the new task, which the test did not make and could not otherwise look at.
        becameTask = download;
    }
    void URLSessionDataTaskWillCacheResponseCompletionHandler(
        NSURLSession& s, NSURLSessionDataTask& t, std::shared_ptr<NSCachedURLResponse> proposed,
        std::function<void(std::shared_ptr<NSCachedURLResponse>)> completion) override {
        if (!answers("URLSession:dataTask:willCacheResponse:completionHandler:"))
            return NSURLSessionDataDelegate::URLSessionDataTaskWillCacheResponseCompletionHandler(s, t, proposed,
                                                                                                  completion);
        events.push_back("willCache");
        completion(refuseCache ? nullptr : proposed);
    }
    void URLSessionTaskDidFinishCollectingMetrics(NSURLSession&, NSURLSessionTask&,
                                                  std::shared_ptr<NSURLSessionTaskMetrics> m) override {
        events.push_back("metrics");
        metrics = m;
    }
    void URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask& task, const Value& e) override {
        events.push_back("complete");
        completedTask = task.taskIdentifier();
        error = e;
        completed = true;
        // Fills in the response for tests that do not list the response callback. When it was
        // listed, the object given to that callback is kept.
        if (!response) response = task.response();
    }
    void URLSessionDownloadTaskDidWriteDataTotalBytesWrittenTotalBytesExpectedToWrite(NSURLSession&,
                                                                                      NSURLSessionDownloadTask&,
                                                                                      int64_t, int64_t total,
                                                                                      int64_t) override {
        if (events.empty() || events.back() != "write") events.push_back("write");
        lastWritten = total;
    }
    void URLSessionDownloadTaskDidResumeAtOffsetExpectedTotalBytes(NSURLSession&, NSURLSessionDownloadTask&,
                                                                   int64_t offset, int64_t expected) override {
        events.push_back("resumed");
        resumedAt = offset;
        resumedExpecting = expected;
    }
    void URLSessionDownloadTaskDidFinishDownloadingToURL(NSURLSession&, NSURLSessionDownloadTask&,
                                                         const Value& location) override {
        events.push_back("downloaded");
        // Path, mode and content are all copied during the callback, because the path leads to
        // nothing once it has returned.
        downloadedPath = NSURL::path(location);
        downloadedPermissions = permissionsOf(downloadedPath);
        std::ifstream in(downloadedPath, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        downloadedContent = s.str();
    }
};

class SessionTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test's body, so no test runs against a
    // server that did not start.
    void SetUp() override {
        ASSERT_TRUE(server.start());
        recorder = make<Recorder>();
    }

    // The delegate is whatever `recorder` points to at the moment of the call. Putting in a new
    // recorder later does not reach sessions already made, so tests replace it first and then call
    // this.
    std::shared_ptr<NSURLSession> session(std::shared_ptr<NSURLSessionConfiguration> config = nullptr) {
        if (!config) config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
        return NSURLSession::sessionWithConfigurationDelegateDelegateQueue(config, recorder,
                                                                           NSOperationQueue::mainQueue());
    }

    std::shared_ptr<NSMutableURLRequest> request(const std::string& url) {
        return NSMutableURLRequest::requestWithURL(Value::url(url));
    }

    // Looks at the current recorder's flag each time round, and gives false when `seconds` pass
    // without an end. The wait also runs the main queue, on which the recorder's callbacks arrive.
    bool waitForCompletion(double seconds = 10) {
        return runUntil([&] { return recorder->completed; }, seconds);
    }

    // Index of the first event named so, or -1.
    int position(const std::string& name) const {
        auto& e = recorder->events;
        auto it = std::find(e.begin(), e.end(), name);
        return it == e.end() ? -1 : static_cast<int>(it - e.begin());
    }

    // Declared first and so destroyed last: the recorder and the server are gone before the folder
    // is deleted.
    FreshDeviceFolder device;
    FakeServer server;
    std::shared_ptr<Recorder> recorder;
};

}  // namespace

// The full life of a plain data task, with both optional data callbacks listed so that they show
// in the events.
TEST_F(SessionTest, DataTaskReportsInOrderAndCountsBytes) {
    std::string text(70000, 'a');
    server.route("GET", "/hello", Reply::text(200, text, "text/plain; charset=utf-8"));
    recorder->answer = {"URLSession:dataTask:didReceiveResponse:completionHandler:",
                        "URLSession:dataTask:willCacheResponse:completionHandler:"};
    auto s = session();
    auto req = request(server.url("/hello"));
    req->setValueForHTTPHeaderField("yes", "X-Custom");
    auto task = s->dataTaskWithRequest(req);
    ASSERT_TRUE(task);
    // A new task does nothing until it is resumed, which leaves room for setting observers or
    // changing its mind by cancelling.
    EXPECT_EQ(task->state(), NSURLSessionTaskStateSuspended);
    // Identifiers count from 1 within a session and are shared by all kinds of task: a later test
    // sees an upload get 2 and a download get 3.
    EXPECT_EQ(task->taskIdentifier(), 1u);
    task->resume();
    // Checked before the main queue has run again, so the state must change inside resume() itself
    // and not with the first callback.
    EXPECT_EQ(task->state(), NSURLSessionTaskStateRunning);
    ASSERT_TRUE(waitForCompletion());

    EXPECT_TRUE(recorder->error.isNil()) << recorder->error.description();
    // The order is part of the contract: the will-cache question waits for the whole body, the
    // metrics come just before the end, and "complete" is last.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response", "data", "willCache", "metrics", "complete"}));
    EXPECT_EQ(recorder->body, text);
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(recorder->response);
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 200);
    // "text/plain; charset=utf-8" is split: the type without its parameter here, and the charset
    // on its own as the encoding name.
    EXPECT_EQ(http->MIMEType().str(), "text/plain");
    EXPECT_EQ(http->textEncodingName().str(), "utf-8");
    EXPECT_EQ(task->countOfBytesReceived(), 70000);
    // Equal to the count received, since the reply announced its length. A chunked reply has no
    // such length to report.
    EXPECT_EQ(task->countOfBytesExpectedToReceive(), 70000);
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
    EXPECT_EQ(server.lastRequest().header("X-Custom"), "yes");
}

// A file's response carries its size, and its body is read only once the
// delegate allows it: a delegate that makes the body wait keeps none of it
// in memory meanwhile. The file is open from the response on: one removed
// while its body waits (a cache making room for others) is still read whole.
TEST_F(SessionTest, AFileIsReadOnlyOnceTheDelegateLetsItsBodyCome) {
    // `meanwhile` acts on the file while its body is held back, and `body` is what must arrive all
    // the same.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> meanwhile;
        const char* body;
    };
    // "first" and "later" are both five bytes long, so the length given with the response holds in
    // either case. Truncating writes into the same file, so an already open handle sees the new
    // bytes, and getting "later" proves that nothing was read ahead. Removing takes away only the
    // name; the open file still gives "first".
    const std::vector<Case> cases = {
        {"rewritten in place",
         [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::trunc) << "later"; }, "later"},
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }, "first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = device.path + "/asset.json";
        std::ofstream(path, std::ios::binary) << "first";
        // Each row needs its own recorder: the held answer, the body and the first response of the
        // row before would still be there.
        recorder = make<Recorder>();
        recorder->answer = {"URLSession:dataTask:didReceiveResponse:completionHandler:"};
        recorder->holdResponse = true;
        auto s = session();
        s->dataTaskWithRequest(NSURLRequest::requestWithURL(NSURL::fileURLWithPath(path)))->resume();
        // Once the completion is held, the response is known and the body has not been allowed,
        // which is the moment both rows are about.
        ASSERT_TRUE(runUntil([&] { return recorder->heldAnswer != nullptr; }, 10));
        EXPECT_EQ(recorder->response->expectedContentLength(), 5);
        c.meanwhile(path);
        // Lets the body come. The change to the file was made before this, so whatever is read now
        // is read after it.
        recorder->heldAnswer(NSURLSessionResponseAllow);
        ASSERT_TRUE(waitForCompletion());
        EXPECT_TRUE(recorder->error.isNil()) << recorder->error.description();
        EXPECT_EQ(recorder->body, c.body);
    }
}

// Fields set on the configuration go out with every request of the session, below the request's
// own.
TEST_F(SessionTest, AdditionalHeadersAndTimeoutComeFromTheConfiguration) {
    server.route("GET", "/h", Reply::text(200, "ok"));
    auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    // X-Session is set here alone and reaches the server as it is. X-Both is also set on the
    // request, and the request's value replaces this one.
    config->setHTTPAdditionalHeaders(D({{"X-Session", "s"}, {"X-Both", "from session"}}));
    auto s = session(config);
    auto req = request(server.url("/h"));
    req->setValueForHTTPHeaderField("from request", "X-Both");
    s->dataTaskWithRequest(req)->resume();
    ASSERT_TRUE(waitForCompletion());
    auto seen = server.lastRequest();
    EXPECT_EQ(seen.header("X-Session"), "s");
    EXPECT_EQ(seen.header("X-Both"), "from request");
}

// Refusing at the response ends the task with the same error as a call to cancel(), and no piece
// of the body is handed over, although the server had one to send.
TEST_F(SessionTest, ResponseDispositionCancelEndsTheTaskCancelled) {
    server.route("GET", "/x", Reply::text(200, "never seen"));
    recorder->answer = {"URLSession:dataTask:didReceiveResponse:completionHandler:"};
    recorder->disposition = NSURLSessionResponseCancel;
    auto s = session();
    s->dataTaskWithURL(Value::url(server.url("/x")))->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder->error.code(), NSURLErrorCancelled);
    EXPECT_EQ(recorder->error.domain(), NSURLErrorDomain);
    EXPECT_EQ(recorder->body, "");
    EXPECT_EQ(position("data"), -1);
}

// Three sources of a request body go through the same checks, so data, file and stream have to
// agree on counters, order and what the server gets.
TEST_F(SessionTest, UploadsFromDataFileAndStreamReachTheServer) {
    // The reply names the method and the number of bytes that arrived, for example "PUT 20000", so
    // the response's body proves what the server received.
    server.route("*", "/up", [](const RecordedRequest& r) {
        return Reply::text(200, r.method + " " + std::to_string(r.body.size()));
    });
    // The process id in the name keeps test runs that go on at the same time from writing to each
    // other's file.
    auto file = std::filesystem::temp_directory_path() / ("net-upload-" + std::to_string(::getpid()));
    std::ofstream(file) << std::string(30000, 'f');
    std::string streamed(50000, 's');

    struct Case {
        const char* name;
        // Makes the row's task from a session and a request. The stream row also changes the
        // request, as its body travels in it; the other two give the body beside it.
        std::function<std::shared_ptr<NSURLSessionTask>(NSURLSession&, std::shared_ptr<NSMutableURLRequest>)> make;
        size_t size;
    } cases[] = {
        {"data",
         [](NSURLSession& s, auto r) { return s.uploadTaskWithRequestFromData(r, Value::data(Bytes(20000, 'd'))); },
         20000},
        {"file",
         [&](NSURLSession& s, auto r) {
             return s.uploadTaskWithRequestFromFile(r, NSURL::fileURLWithPath(file.string()));
         },
         30000},
        {"stream",
         [&](NSURLSession& s, auto r) {
             // A streamed upload takes its body from the request, so the stream must be set before
             // the task is made.
             r->setHTTPBodyStream(NSInputStream::inputStreamWithData(Value::data(streamed.data(), streamed.size())));
             return s.uploadTaskWithStreamedRequest(r);
         },
         50000},
    };
    for (auto& c : cases) {
        recorder = make<Recorder>();
        auto s = session();
        auto req = request(server.url("/up"));
        req->setHTTPMethod("PUT");
        // The fake server refuses form-encoded bodies over 8 KiB.
        req->setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
        // The method and the content type are already in the request at this point, so the task is
        // made from the finished request.
        auto task = c.make(*s, req);
        ASSERT_TRUE(task) << c.name;
        task->resume();
        ASSERT_TRUE(waitForCompletion()) << c.name;
        EXPECT_TRUE(recorder->error.isNil()) << c.name << " " << recorder->error.description();
        EXPECT_EQ(recorder->body, "PUT " + std::to_string(c.size)) << c.name;
        // The last total given to the delegate and the task's own counter must both end at the
        // full size.
        EXPECT_EQ(recorder->lastTotalSent, static_cast<int64_t>(c.size)) << c.name;
        EXPECT_EQ(task->countOfBytesSent(), static_cast<int64_t>(c.size)) << c.name;
        // The total checked above is not zero, so a "sent" event is known to be there; what
        // remains to check is that it came before the reply's body.
        EXPECT_LT(position("sent"), position("data")) << c.name;
    }
    std::filesystem::remove(file);
}

// Here the request carries no stream at all, so the delegate must supply one before anything can
// be sent.
TEST_F(SessionTest, StreamedUploadAsksForABodyStreamWhenTheRequestHasNone) {
    // Adds one more optional callback to the recorder, with the same rule: it answers when its
    // selector is listed and leaves the rest to the base body.
    struct StreamGiver : Recorder {
        void URLSessionTaskNeedNewBodyStream(NSURLSession& s, NSURLSessionTask& t,
                                             std::function<void(std::shared_ptr<NSInputStream>)> completion) override {
            if (!answers("URLSession:task:needNewBodyStream:"))
                return NSURLSessionTaskDelegate::URLSessionTaskNeedNewBodyStream(s, t, completion);
            events.push_back("needStream");
            completion(NSInputStream::inputStreamWithData(Value::data("given", 5)));
        }
    };
    // The reply repeats the request's body, so "given" can come back only if the delegate's stream
    // was what went out.
    server.route("POST", "/up", [](const RecordedRequest& r) { return Reply::text(200, r.body); });
    auto giver = make<StreamGiver>();
    giver->answer = {"URLSession:task:needNewBodyStream:"};
    recorder = giver;
    auto s = session();
    auto req = request(server.url("/up"));
    req->setHTTPMethod("POST");
    s->uploadTaskWithStreamedRequest(req)->resume();
    ASSERT_TRUE(waitForCompletion());
    // The question comes ahead of every other event, the first "sent" included, since there is
    // nothing to send before it is answered.
    EXPECT_EQ(recorder->events.front(), "needStream");
    EXPECT_EQ(recorder->body, "given");
}

// A download reports to the download callbacks alone: "write" stands where a data task has "data",
// and the file is handed over before the metrics.
TEST_F(SessionTest, DownloadTaskWritesAFileThatIsRemovedAfterTheCallback) {
    Reply big = Reply::text(200, std::string(100000, 'z'));
    // Sent in pieces of 7000 bytes, which takes 14 full ones and a last one of 2000, so that the
    // body does not come in one go.
    big.chunkSizes = {7000};
    server.route("GET", "/file.bin", big);
    auto s = session();
    auto task = s->downloadTaskWithURL(Value::url(server.url("/file.bin")));
    task->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_TRUE(recorder->error.isNil()) << recorder->error.description();
    // There is no "response" here because that selector is not listed, and the pieces written show
    // as one "write".
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"write", "downloaded", "metrics", "complete"}));
    EXPECT_EQ(recorder->downloadedContent, std::string(100000, 'z'));
    EXPECT_EQ(recorder->lastWritten, 100000);
    // Private, in the app's own tmp folder, and gone after the callback.
    EXPECT_EQ(std::filesystem::path(recorder->downloadedPath).parent_path().string() + "/", NSTemporaryDirectory());
    EXPECT_EQ(recorder->downloadedPermissions,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(recorder->downloadedPath));
    // The reply gives no file name of its own, so the suggestion is the last part of the URL's
    // path.
    EXPECT_EQ(task->response()->suggestedFilename(), "file.bin");
}

// The data task hands its running transfer to a new download task. The first half follows such a
// change to its end, the second asks for it where it cannot be done.
TEST_F(SessionTest, ADataTaskBecomesADownloadWhenTheDelegateSaysSo) {
    std::string text(50000, 'q');
    Reply big = Reply::text(200, text);
    big.chunkSizes = {7000};
    // Any method is accepted, because the same path serves the GET of the first half and the
    // upload of the second.
    server.route("*", "/doc", big);
    recorder->answer = {"URLSession:dataTask:didReceiveResponse:completionHandler:"};
    recorder->disposition = NSURLSessionResponseBecomeDownload;
    auto s = session();
    auto task = s->dataTaskWithURL(Value::url(server.url("/doc")));
    task->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_TRUE(recorder->error.isNil()) << recorder->error.description();
    // No "data" comes at all: what arrives after the answer goes into the file. There is also a
    // single "complete", for the download and not for the task it came from.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"response", "became", "write", "downloaded", "metrics", "complete"}));
    EXPECT_EQ(recorder->downloadedContent, text);
    EXPECT_EQ(recorder->lastWritten, 50000);
    EXPECT_FALSE(std::filesystem::exists(recorder->downloadedPath));
    ASSERT_TRUE(recorder->becameTask);
    // The download is a task with a number of its own, and the end is reported under that number.
    EXPECT_NE(recorder->becameTask->taskIdentifier(), task->taskIdentifier());
    EXPECT_EQ(recorder->completedTask, recorder->becameTask->taskIdentifier());
    // Compares the pointers: the new task takes over the response the delegate has already seen.
    EXPECT_EQ(recorder->becameTask->response(), task->response());
    EXPECT_EQ(recorder->becameTask->countOfBytesReceived(), 50000);
    // The data task ends as well, even though no completion was reported for it.
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
    EXPECT_EQ(recorder->becameTask->state(), NSURLSessionTaskStateCompleted);
    // The download goes on with the bytes of the transfer that was already running; the server is
    // not asked a second time.
    EXPECT_EQ(server.requestCount(), 1u);

    // An upload cannot become a download: it goes on as allowed.
    recorder = make<Recorder>();
    recorder->answer = {"URLSession:dataTask:didReceiveResponse:completionHandler:"};
    recorder->disposition = NSURLSessionResponseBecomeDownload;
    auto s2 = session();
    s2->uploadTaskWithRequestFromData(request(server.url("/doc")), Value::data("up", 2))->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(position("became"), -1);
    // The answer is treated like "allow", so the body comes through the data callback and no
    // second task is made.
    EXPECT_EQ(recorder->body, text);
}

// A completion handler takes the place of the delegate's callbacks for the task's response, data
// and end.
TEST_F(SessionTest, CompletionHandlerTasksSkipTheDataCallbacks) {
    server.route("GET", "/c", Reply::text(201, "created"));
    // The response callback is listed on purpose. Its absence from the events then shows that it
    // was not called, and not that it was left to the base body.
    recorder->answer = {"URLSession:dataTask:didReceiveResponse:completionHandler:"};
    auto s = session();
    // The error starts as a string, so a nil found afterwards was put there by the handler.
    Value gotData, gotError = Value::string("unset");
    std::shared_ptr<NSURLResponse> gotResponse;
    bool done = false;
    // The handler may capture locals by reference without a lock: it runs on the main queue, which
    // runUntil drives from this thread, and the test waits for it.
    s->dataTaskWithRequestCompletionHandler(request(server.url("/c")), [&](const Value& d,
                                                                           std::shared_ptr<NSURLResponse> r,
                                                                           const Value& e) {
         gotData = d;
         gotResponse = r;
         gotError = e;
         done = true;
     })->resume();
    ASSERT_TRUE(runUntil([&] { return done; }, 10));
    EXPECT_TRUE(gotError.isNil());
    EXPECT_EQ(std::string(gotData.bytes().begin(), gotData.bytes().end()), "created");
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(gotResponse)->statusCode(), 201);
    EXPECT_EQ(position("response"), -1);
    EXPECT_EQ(position("data"), -1);
    EXPECT_EQ(position("complete"), -1);
}

// One server plays both outcomes. The event's number is the redirect's status, and the recorded
// target tells what request would follow.
TEST_F(SessionTest, RedirectsAreOfferedFollowedOrRefused) {
    // The redirect has a body of its own, which must be seen when the redirect is refused and must
    // not be seen when it is followed.
    server.route("*", "/old", [](const RecordedRequest&) {
        Reply r = Reply::redirect(302, "/new");
        r.body = "moved";
        return r;
    });
    server.route("*", "/new", [](const RecordedRequest& r) { return Reply::text(200, "new via " + r.method); });
    recorder->answer = {"URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:"};

    auto s = session();
    auto post = request(server.url("/old"));
    post->setHTTPMethod("POST");
    post->setHTTPBody(Value::data("x=1", 3));
    s->dataTaskWithRequest(post)->resume();
    ASSERT_TRUE(waitForCompletion());
    ASSERT_GE(position("redirect 302"), 0);
    // The POST body was already on its way when the redirect came back, so its progress is
    // reported first.
    EXPECT_LT(position("sent"), position("redirect 302"));
    ASSERT_EQ(recorder->redirectTargets.size(), 1u);
    // A 302 in answer to a POST is followed with a GET, and the second route's reply confirms that
    // GET is what the server got.
    EXPECT_EQ(recorder->redirectTargets[0], server.url("/new") + " GET");
    // The comparison is exact, so it also shows that "moved", the body of the followed redirect,
    // was not mixed in.
    EXPECT_EQ(recorder->body, "new via GET");
    EXPECT_EQ(recorder->metrics->redirectCount(), 1);
    EXPECT_EQ(server.requestCount(), 2u);

    // Refused: the 3xx and its body are the result.
    recorder = make<Recorder>();
    recorder->answer = {"URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:"};
    recorder->followRedirects = false;
    // Starts the count again, so that the single request expected below stands for this half
    // alone.
    server.clearRequests();
    auto s2 = session();
    s2->dataTaskWithURL(Value::url(server.url("/old")))->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_TRUE(recorder->error.isNil());
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(recorder->response)->statusCode(), 302);
    EXPECT_EQ(recorder->body, "moved");
    // One request: after the null answer the target was not asked for.
    EXPECT_EQ(server.requestCount(), 1u);
}

// With nothing listed in `answer` the base body decides, and it goes along with each redirect
// until the limit is reached.
TEST_F(SessionTest, RedirectsWithoutADelegateAnswerAreFollowedUpToALimit) {
    // Points at itself, so following it can have no natural end.
    server.route("GET", "/loop", Reply::redirect(307, "/loop"));
    server.route("GET", "/a", Reply::redirect(301, "/b"));
    server.route("GET", "/b", Reply::text(200, "b"));
    auto s = session();
    s->dataTaskWithURL(Value::url(server.url("/a")))->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder->body, "b");
    // The redirect was followed without being recorded, as it went to the base body.
    EXPECT_EQ(position("redirect 301"), -1);

    // The same recorder serves the second load. Its body still holds "b" from the first, and what
    // the second is judged by is the error alone.
    recorder->completed = false;
    s->dataTaskWithURL(Value::url(server.url("/loop")))->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder->error.code(), NSURLErrorHTTPTooManyRedirects);
}

// A redirect from a server to a file: URL ends the load with the redirect itself as the response.
TEST_F(SessionTest, ARedirectToALocalFileIsNotFollowed) {
    server.route("GET", "/sneaky", [](const RecordedRequest&) {
        Reply r = Reply::redirect(302, "file:///etc/hostname");
        r.body = "redirect body";
        return r;
    });
    auto s = session();
    s->dataTaskWithURL(Value::url(server.url("/sneaky")))->resume();
    ASSERT_TRUE(waitForCompletion());
    // This counts as a normal end and not as a failure. If the file had been loaded, its content
    // would stand in the body in place of the redirect's own.
    EXPECT_TRUE(recorder->error.isNil());
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(recorder->response)->statusCode(), 302);
    EXPECT_EQ(recorder->body, "redirect body");
}

// Each row gives a URL that fails in its own way, the error code expected for it, and a part of
// the transport's own description. All rows share one session, so a failed load must leave it fit
// for the next.
TEST_F(SessionTest, FailuresGiveURLErrorsWithTheFailingURLAndTheTransportsWords) {
    RawServer drop(RawOptions::drop());
    RawServer garbage(RawOptions::reply("\x01\x02 not http\r\n\r\n"));
    // 100 bytes are announced and three are sent before the connection ends, which leaves the 97
    // that the row expects to find in the description.
    RawServer truncated(RawOptions::reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"));
    RawServer badHeaders(RawOptions::reply("HTTP/1.1 200 OK\r\nContent-Length: nonsense\r\n\x7f\x01\r\n\r\n"));
    // A single field of 10 MiB, to exceed what one header field may hold.
    RawServer hugeField(RawOptions::reply("HTTP/1.1 200 OK\r\nX-Huge: " + std::string(10 << 20, 'h') + "\r\n\r\n"));
    std::string fields;
    // Each field line is short, 77 to 80 bytes, but 5000 of them make a head of nearly 400000
    // bytes. It is the size of the whole head that is refused here, not that of any one field.
    for (int i = 0; i < 5000; ++i) fields += "X-Field-" + std::to_string(i) + ": " + std::string(64, 'f') + "\r\n";
    RawServer manyFields(RawOptions::reply("HTTP/1.1 200 OK\r\n" + fields + "\r\n"));
    // The body is exactly the 12 bytes announced, so the message itself is complete and what fails
    // is the decoding.
    RawServer badGzip(
        RawOptions::reply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\nnot gzipped!"));
    // Answers a TLS hello with plain HTTP, at once.
    RawOptions plainReply = RawOptions::reply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    plainReply.readRequest = false;
    RawServer plain(plainReply);
    // This `server` hides the fixture's member of the same name inside the loop. The servers must
    // be running before the table is built, since the URLs contain their addresses.
    for (auto* server : {&drop, &garbage, &truncated, &badHeaders, &hugeField, &manyFields, &badGzip, &plain})
        ASSERT_TRUE(server->start());
    // Speaks TLS to the server that answers in plain HTTP, so the failure comes in the handshake.
    std::string https = "https://127.0.0.1:" + std::to_string(plain.port()) + "/";
    struct Case {
        std::string url;
        int code;
        std::string transportSays;  // part of the transport's description; "-": none is given
        std::string acceptEncoding = "";
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", NSURLErrorCannotConnectToHost, "onnect"},
        {drop.baseURL() + "/", NSURLErrorNetworkConnectionLost, "Empty reply"},
        {garbage.baseURL() + "/", NSURLErrorCannotParseResponse, ""},
        {truncated.baseURL() + "/", NSURLErrorNetworkConnectionLost, "97 bytes remaining"},
        {badHeaders.baseURL() + "/", NSURLErrorCannotParseResponse, ""},
        {hugeField.baseURL() + "/", NSURLErrorBadServerResponse, ""},
        {manyFields.baseURL() + "/", NSURLErrorBadServerResponse, "response head larger than"},
        {badGzip.baseURL() + "/", NSURLErrorCannotDecodeContentData, "", "gzip"},
        {https, NSURLErrorSecureConnectionFailed, ""},
        {"http://no-such-host.invalid/", NSURLErrorCannotFindHost, "no-such-host.invalid"},
        {"ftp://127.0.0.1/file", NSURLErrorUnsupportedURL, "-"},
    };
    auto s = session();
    for (auto& c : cases) {
        recorder->completed = false;
        auto req = request(c.url);
        // Set for the gzip row alone. The expected decoding error shows that the body is decoded
        // even when the request chose the encoding itself.
        if (!c.acceptEncoding.empty()) req->setValueForHTTPHeaderField(c.acceptEncoding, "Accept-Encoding");
        s->dataTaskWithRequest(req)->resume();
        ASSERT_TRUE(waitForCompletion()) << c.url;
        EXPECT_EQ(recorder->error.code(), c.code) << c.url << " " << recorder->error.description();
        // The failing URL is checked for every row, the one with the unsupported scheme included,
        // so each kind of failure has to put it in.
        Value info = recorder->error.userInfo();
        EXPECT_EQ(info[NSErrorFailingURLStringKey].str(), c.url);
        Value said = info[NSURLErrorTransportDescriptionKey];
        if (c.transportSays == "-") {
            EXPECT_TRUE(said.isNil()) << c.url;
        } else {
            ASSERT_TRUE(said.isString()) << c.url;
            // A search for a part, because the full wording belongs to the transport. "onnect" is
            // cut so that it fits the word with a capital or a small first letter.
            EXPECT_NE(said.str().find(c.transportSays), std::string::npos) << c.url << ": " << said.str();
        }
    }
    // A request without a URL (the text was no URL) is a bad URL.
    recorder->completed = false;
    // The space in the host makes the text no URL, so the request has none. The task is still made
    // and its failure still comes through the delegate.
    s->dataTaskWithURL(Value::url("http://bad host/"))->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder->error.code(), NSURLErrorBadURL);
}

// Heads no well-behaved server writes, sound fields after them: the response carries a field as HTTP reads it (a folded
// line goes on with one space) and leaves out one it cannot carry on as it came (a CR inside, a name that is no token),
// with whatever line folds into it. A NUL, a CR before a name's colon or a fold with no field before it the transport
// itself refuses: the load fails, and the app goes on.
TEST_F(SessionTest, AResponsesFoldedFieldIsUnfoldedAndOneWithACRIsLeftOut) {
    // `fields` is put into the head as it stands, so it brings its own line ends. `fails` marks
    // the rows in which the whole load must end in an error.
    struct Case {
        const char* name;
        std::string fields;
        HTTPHeaderList expected;  // before X-Last
        bool fails = false;
    };
    // The first row in steps: "a", then " b: c", then a tab and " and  more ". The white space
    // that opens a continued line shrinks to one space, the space at the end goes, and the double
    // space inside stays, which gives "a b: c and  more". In the rows with a CR, the Set-Cookie
    // text behind it must not turn into a field.
    const Case cases[] = {
        {"a folded line", "X-Folded: a\r\n b: c\r\n\t and  more \r\n", {{"X-Folded", "a b: c and  more"}}},
        // The transport's own store of the fields fails it; on a handle of an
        // earlier transfer (this one follows a load that ended well), it wrote
        // where that transfer's fields had been.
        {"a fold with no field before it", " X-Stray: v\r\n", {}, true},
        {"a bare CR in a value", "X-A: v\rSet-Cookie: s=1\r\n", {}},
        {"a bare CR folded into a value", "X-A: v\r\n w\rSet-Cookie: s=1\r\n", {}},
        {"a fold of a field left out", "X-A: v\rw\r\n more: x\r\n", {}},
        {"a name with a space", "X Spaced: v\r\nX-Sp : v\r\n", {}},
        {"a NUL", std::string("X-N: a\0b\r\n", 11), {}, true},
        {"a bare CR in a name", "X-A\r: v\r\n", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // X-Last follows the odd fields in every row, so its arrival shows that reading went on
        // past a field that was left out or unfolded.
        RawServer raw(RawOptions::reply("HTTP/1.1 200 OK\r\n" + c.fields +
                                        "X-Last: two\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"));
        ASSERT_TRUE(raw.start());
        // Besides the flags, the recorder keeps the first response it meets, so without a new one
        // every row would look at the headers of the first.
        recorder = make<Recorder>();
        // The session is a temporary and its last reference here is dropped at the end of this
        // line, while the load still runs to its end.
        session()->dataTaskWithURL(Value::url(raw.baseURL() + "/"))->resume();
        ASSERT_TRUE(waitForCompletion());
        // Any error will do for these rows. They are about the load failing and the next row still
        // working.
        if (c.fails) {
            EXPECT_FALSE(recorder->error.isNil());
            continue;
        }
        ASSERT_TRUE(recorder->error.isNil()) << recorder->error.description();
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(recorder->response);
        ASSERT_TRUE(http);
        HTTPHeaderList named;  // all but the two every row ends with
        for (const auto& field : http->headerList())
            if (field.first != "Content-Length" && field.first != "Connection") named.push_back(field);
        HTTPHeaderList expected = c.expected;
        // What is left must be the row's own fields followed by X-Last, in that order and with
        // nothing added.
        expected.emplace_back("X-Last", "two");
        EXPECT_EQ(named, expected);
        EXPECT_EQ(recorder->body, "ok");
    }
}

// Each row puts a character into the request that would end or split a header line. The load must
// fail before a connection is used for it.
TEST_F(SessionTest, ALineBreakInAHeaderFieldIsRefusedAndNothingIsSent) {
    // Accepts any method, so that a request that got out in spite of a changed method would still
    // be answered and counted.
    server.route("*", "/target", Reply::text(200, "reached"));
    struct Case {
        const char* name;
        // Gets both the request and the configuration, because additional session fields take
        // another road into the head than the request's own.
        std::function<void(NSMutableURLRequest&, NSURLSessionConfiguration&)> prepare;
    } cases[] = {
        {"CR LF in a value", [](auto& r, auto&) { r.setValueForHTTPHeaderField("a\r\nX-Injected: yes", "X-Note"); }},
        {"LF alone in a value", [](auto& r, auto&) { r.setValueForHTTPHeaderField("a\nX-Injected: yes", "X-Note"); }},
        {"CR alone in a value", [](auto& r, auto&) { r.setValueForHTTPHeaderField("a\rX-Injected: yes", "X-Note"); }},
        {"NUL in a value", [](auto& r, auto&) { r.setValueForHTTPHeaderField(std::string("a\0b", 3), "X-Note"); }},
        {"line break in a name", [](auto& r, auto&) { r.setValueForHTTPHeaderField("yes", "X-Note\r\nX-Injected"); }},
        {"colon in a name", [](auto& r, auto&) { r.setValueForHTTPHeaderField("yes", "X-Note: a\r\nX"); }},
        {"line break in the method",
         [](auto& r, auto&) { r.setHTTPMethod("GET /other HTTP/1.1\r\nX-Injected: yes\r\n"); }},
        {"through the configuration",
         [](auto&, auto& c) {
             c.setHTTPAdditionalHeaders(Value::dictionary({{Value("X-Note"), Value("a\r\nX-Injected: yes")}}));
         }},
    };
    for (auto& c : cases) {
        recorder = make<Recorder>();
        auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
        auto req = request(server.url("/target"));
        // Comes before the session is made, so that the session is created from the configuration
        // with the row's change already in it.
        c.prepare(*req, *config);
        session(config)->dataTaskWithRequest(req)->resume();
        ASSERT_TRUE(waitForCompletion()) << c.name;
        // All rows give the same code, whether the character is in a value, a name, the method or
        // the session's fields.
        EXPECT_EQ(recorder->error.code(), NSURLErrorBadURL) << c.name << " " << recorder->error.description();
        EXPECT_EQ(recorder->body, "") << c.name;
    }
    // Nothing reached the server, not even the part before the break.
    EXPECT_EQ(server.requestCount(), 0u);
    // A plain request to the same route gets through, so the count of zero above came from the
    // refusals and not from a server that could not be reached.
    recorder = make<Recorder>();
    session()->dataTaskWithURL(Value::url(server.url("/target")))->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder->body, "reached");
}

// The limit of 30 seconds is passed on the virtual clock, so the test itself takes well under a
// second of waiting.
TEST_F(SessionTest, TimeOutFollowsTheVirtualClock) {
    RawServer stall(RawOptions::stall());
    ASSERT_TRUE(stall.start());
    // Made before the session and so destroyed after it: the session lives entirely on virtual
    // time.
    VirtualClockScope clock;
    auto s = session();
    auto req = request(stall.baseURL() + "/slow");
    req->setTimeoutInterval(30);
    s->dataTaskWithRequest(req)->resume();
    // The clock may move only once the request has reached the server. Moved earlier, the time
    // could pass before the transfer's own limit had begun to run.
    ASSERT_TRUE(runUntil([&] { return stall.connectionCount() == 1 && !stall.requestHeads().empty(); }, 5));
    // 29 seconds in, one short of the limit, the task must still be running. Two more make 31 and
    // end it.
    clock.advance(29);
    // A short wait in real time, which gives a time-out that came too early the chance to show.
    EXPECT_FALSE(runUntil([&] { return recorder->completed; }, 0.3));
    clock.advance(2);
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder->error.code(), NSURLErrorTimedOut);
}

// The total limit is a different one from the quiet-time limit in the test before: bytes arriving
// do not push it back.
TEST_F(SessionTest, TheResourceTimeOutBoundsAWholeLoad) {
    // A body that keeps trickling never idles out, but the load as a whole
    // does: at the session's limit or the request's own, whichever is earlier.
    Reply trickle = Reply::text(200, std::string(40, 't'));
    // Forty pieces of one byte, 100 ms apart, make a body that lasts about four seconds, so the
    // transfer is busy the whole time each row looks at it.
    trickle.chunkSizes = {1};
    trickle.chunkDelay = std::chrono::milliseconds(100);
    server.route("GET", "/trickle", trickle);
    struct Case {
        const char* what;
        double session, request;  // limits in seconds (0: the request sets none)
        double endsAfter;
    };
    // The earlier limit decides: 10 where the request sets none, 4 out of 10 and 4, and 3 out of 3
    // and 8.
    const Case cases[] = {
        {"the session's limit", 10, 0, 10},
        {"the request's earlier limit", 10, 4, 4},
        {"the session's earlier limit", 3, 8, 3},
    };
    for (const auto& c : cases) {
        recorder->completed = false;
        // The server counts across all rows, so each one waits for its own request by comparing
        // with the count from before.
        const size_t before = server.requestCount();
        VirtualClockScope clock;
        auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
        config->setTimeoutIntervalForResource(c.session);
        auto s = session(config);
        // This local variable hides the fixture's `request` method, so the request is made
        // directly from its class.
        auto request = NSMutableURLRequest::requestWithURL(Value::url(server.url("/trickle")));
        request->setTotalTimeoutInterval(c.request);
        s->dataTaskWithRequest(request)->resume();
        // The load must have begun before the clock moves, or the advance would not count against
        // its limit.
        ASSERT_TRUE(runUntil([&] { return server.requestCount() == before + 1; }, 5)) << c.what;
        // Stops one second short of the end and then adds two. For the limit of 4 that is 3
        // seconds, still going, and then 5, over.
        clock.advance(c.endsAfter - 1);
        EXPECT_FALSE(runUntil([&] { return recorder->completed; }, 0.2)) << c.what;
        clock.advance(2);
        ASSERT_TRUE(waitForCompletion()) << c.what;
        EXPECT_EQ(recorder->error.code(), NSURLErrorTimedOut) << c.what;
        s->invalidateAndCancel();
    }
}

// A transfer the engine holds back behind its host's connection limit is
// not idle through the server's fault: its quiet-time limit starts once it
// has a connection (the whole-load limit runs on throughout).
TEST_F(SessionTest, ATransferHeldBackByItsHostsConnectionLimitIsNotIdle) {
    // The head promises 1000 bytes, one byte follows, and the connection then stays open. A
    // transfer to this server therefore has a response and a count of 1, and falls silent from
    // there.
    RawOptions holding;
    holding.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nx";
    holding.holdOpen = true;
    holding.holdLimit = std::chrono::seconds(60);
    RawServer stall(holding);
    ASSERT_TRUE(stall.start());
    VirtualClockScope clock;
    auto s = session();
    // Outlives the test: a transfer still going when it stops reports here.
    struct Ends {
        // Counts the ended tasks and keeps the last error code. The counter goes up after the code
        // is stored, so whoever sees the new count also sees the code that belongs to it.
        std::atomic<int> count{0};
        std::atomic<int64_t> lastError{0};
    };
    // Shared with the handlers by value, so a handler that runs after the test has returned still
    // has something valid to write to.
    auto ends = std::make_shared<Ends>();
    // Starts one load with a quiet-time limit of 10 seconds and returns the task, so that holders
    // and the queued one differ in nothing but when they come.
    auto start = [&] {
        auto req = request(stall.baseURL() + "/held");
        req->setTimeoutInterval(10);
        auto task = s->dataTaskWithRequestCompletionHandler(
            req, [ends](const Value&, std::shared_ptr<NSURLResponse>, const Value& error) {
                ends->lastError = error.code();
                ++ends->count;
            });
        task->resume();
        return task;
    };
    // The host's connections, each held by a suspended transfer.
    std::vector<std::shared_ptr<NSURLSessionDataTask>> holders;
    // Six is as many connections as the engine opens to one host, so the next task has to wait for
    // one of these to end.
    for (int i = 0; i < 6; ++i) holders.push_back(start());
    ASSERT_TRUE(runUntil([&] { return stall.requestHeads().size() == 6; }, 10)) << stall.requestHeads().size();
    // Suspending stops their own quiet-time limits while they go on occupying the connections. The
    // advance of 30 seconds below would otherwise end all six.
    for (auto& task : holders) task->suspend();
    // The seventh is running as far as its caller can tell, but no connection is opened for it,
    // which the next line checks.
    auto queued = start();
    EXPECT_FALSE(runUntil([&] { return stall.connectionCount() > 6; }, 0.3));
    // Three times the limit of 10 seconds. Had the limit counted from resume(), the queued task
    // would be over by now.
    clock.advance(30);
    EXPECT_FALSE(runUntil([&] { return ends->count > 0; }, 0.5)) << ends->lastError;
    // Ends one holder, which gives the first of the two counted ends and frees a connection for
    // the queued task.
    holders[0]->cancel();
    // Its connection comes, and its first byte: quiet from then on.
    ASSERT_TRUE(runUntil([&] { return ends->count == 1 && queued->countOfBytesReceived() == 1; }, 10));
    // One second more than the limit, counted from the queued task's first byte. The remaining
    // holders are still suspended, so the second end can only be that of the queued one.
    clock.advance(11);
    ASSERT_TRUE(runUntil([&] { return ends->count == 2; }, 10));
    EXPECT_EQ(ends->lastError, NSURLErrorTimedOut);
    // Cancels the five holders that are still suspended; their handlers may run after the test.
    s->invalidateAndCancel();
}

// A task reports its end once, however often it is cancelled.
TEST_F(SessionTest, CancelGivesCancelledOnceAndStopsTheTransfer) {
    RawServer stall(RawOptions::stall());
    ASSERT_TRUE(stall.start());
    auto s = session();
    auto task = s->dataTaskWithURL(Value::url(stall.baseURL() + "/"));
    task->resume();
    // Waits for the connection, so that the cancel meets a transfer under way; the task that never
    // ran has its own check further down.
    ASSERT_TRUE(runUntil([&] { return stall.connectionCount() == 1; }, 5));
    task->cancel();
    // The second call finds the task already being cancelled and must add nothing.
    task->cancel();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder->error.code(), NSURLErrorCancelled);
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
    // Runs what is still waiting on the main queue. A second "complete" would have to be among it,
    // and is counted below.
    drainMainRunLoop();
    EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "complete"), 1);

    // Cancelling a task that never ran still reports it.
    recorder->completed = false;
    // Not resumed, so there is no transfer to stop, and the completion must come all the same.
    auto idle = s->dataTaskWithURL(Value::url(stall.baseURL() + "/"));
    idle->cancel();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder->error.code(), NSURLErrorCancelled);
}

// Two hooks around resume() and a suspend in between: each call to resume() goes through both
// hooks before the task starts.
TEST_F(SessionTest, SuspendedTasksWaitAndResumeHooksChain) {
    // The hook belongs to the class and so acts on every task of the process. The restorer is held
    // until the test ends, as the hooks below refer to its local variables.
    auto restoreHook = NSURLSessionTask::resumeHook().restorer();
    std::vector<std::string> calls;
    // Notes the state before passing the call on. It shows as 1, suspended, which proves that the
    // hook runs ahead of the start and not after it.
    NSURLSessionTask::resumeHook().install([&](NSURLSessionTask& t, const auto& original) {
        calls.push_back("first:" + std::to_string(t.state()));
        original(t);
    });
    NSURLSessionTask::resumeHook().install([&](NSURLSessionTask& t, const auto& original) {
        calls.push_back("second");
        original(t);
    });
    server.route("GET", "/r", Reply::text(200, "ok"));
    auto s = session();
    auto task = s->dataTaskWithURL(Value::url(server.url("/r")));
    task->resume();
    // Follows at once, before the main queue has run, so nothing of the load can have reached the
    // delegate yet.
    task->suspend();
    EXPECT_EQ(task->state(), NSURLSessionTaskStateSuspended);
    EXPECT_FALSE(runUntil([&] { return recorder->completed; }, 0.3));
    task->resume();
    ASSERT_TRUE(waitForCompletion());
    // The hook installed last is called first, and its `original` leads to the one installed
    // before. Both calls to resume() pass the whole chain, and each finds the task suspended.
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "first:1", "second", "first:1"}));
    EXPECT_EQ(recorder->body, "ok");
}

// The transfer may report its whole load before suspend() is called (a local
// server answers within microseconds, and a loaded machine can stop the
// caller between the two calls): from suspend()'s return on, nothing more
// reaches the delegate until resume, whatever was reported before it.
TEST_F(SessionTest, ALoadReportedBeforeSuspendWaitsForResume) {
    server.route("GET", "/r", Reply::text(200, "ok"));
    auto s = session();
    auto task = s->dataTaskWithURL(Value::url(server.url("/r")));
    task->resume();
    // Without running the main queue: wait until the engine has queued the
    // body and handed its pass to the main queue (the end comes in that pass).
    auto main = NSOperationQueue::mainQueue();
    // The loop below watches the counters by hand and needs its own end, so that a load that does
    // not come fails the test instead of hanging it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Yields and does not use runUntil, because that would run the main queue and deliver the very
    // callbacks that are meant to be still waiting.
    while (!(task->queuedBodyBytes() >= 2 && main->operationCount() > 0) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    // Both bytes of "ok" have arrived and neither has been handed over, so the suspend below comes
    // after the load and before its delivery.
    ASSERT_EQ(task->queuedBodyBytes(), 2);
    task->suspend();
    // The main queue runs now and meets the pass queued earlier. That pass must notice the
    // suspension and deliver neither the body nor the end.
    EXPECT_FALSE(runUntil([&] { return recorder->completed; }, 0.3));
    EXPECT_EQ(recorder->body, "");
    task->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder->body, "ok");
    EXPECT_FALSE(recorder->error);
}

// A delegate that hands the body's pieces to a receiver that may make each
// wait: the transfer is held from the report's return until the receiver lets
// it go on, and nothing more reaches the delegate meanwhile (what the
// transfer had queued included, the end too), so a receiver that holds every
// piece gets one more at each go; one that lets each go on at once holds
// nothing back.
TEST_F(SessionTest, APieceHeldByItsReceiverHoldsTheTransferUntilItGoesOn) {
    // A delegate that stores the `proceed` function of each piece in `held`. Its callbacks run on
    // the session's own queue, so every field is read and written under the mutex once the task is
    // running.
    struct Holding : NSObject, NSURLSessionDataDelegate {
        std::mutex mutex;
        size_t bytes = 0;
        bool completed = false;
        bool holdEach = true;
        std::deque<std::function<void()>> held;
        void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask& task, const Value& data) override {
            // Gives the piece to a receiver together with a function that lets the transfer go on.
            // The task is passed as a shared pointer, made from the reference that the callback
            // gets.
            NSURLSessionTaskHoldUntilProceed(std::static_pointer_cast<NSURLSessionTask>(task.shared_from_this()),
                                             [&](std::function<void()> proceed) {
                                                 std::lock_guard<std::mutex> lock(mutex);
                                                 bytes += data.bytes().size();
                                                 // Either keeps the function, which leaves the
                                                 // transfer held, or calls it at once, in which case
                                                 // there is nothing to wait for.
                                                 if (holdEach) held.push_back(std::move(proceed));
                                                 else proceed();
                                             });
        }
        void URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask&, const Value&) override {
            std::lock_guard<std::mutex> lock(mutex);
            completed = true;
        }
    };
    constexpr size_t kBody = 1 << 20;
    Reply chunked = Reply::text(200, std::string(kBody, 'c'));
    // 1 MiB in chunks of 16 KiB makes 64 on the wire. How many pieces the delegate gets is up to
    // the transport, so the loop below runs until the end is reported and does not count to 64.
    chunked.chunkSizes = {16 << 10};
    server.route("GET", "/chunked", chunked);
    for (const bool holdEach : {true, false}) {
        SCOPED_TRACE(holdEach ? "each piece held" : "each let go on at once");
        auto delegate = make<Holding>();
        delegate->holdEach = holdEach;
        // No queue is given, so the session calls back on one of its own, away from the test's
        // thread.
        auto s = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
            NSURLSessionConfiguration::ephemeralSessionConfiguration(), delegate, nullptr);
        auto task = s->dataTaskWithURL(Value::url(server.url("/chunked")));
        task->resume();
        // Runs a function on the delegate under its mutex and gives back the result by value, so
        // nothing that belongs to the delegate is used after the lock is gone.
        auto read = [&](auto field) {
            std::lock_guard<std::mutex> lock(delegate->mutex);
            return field(*delegate);
        };
        auto heldPieces = [&] { return read([](Holding& h) { return h.held.size(); }); };
        auto completed = [&] { return read([](Holding& h) { return h.completed; }); };
        // Runs in the round with held pieces alone, as `holdEach` is its condition. Each turn
        // waits for one piece, checks that nothing follows it, and lets it go.
        for (size_t gone = 0; holdEach; ++gone) {
            ASSERT_TRUE(runUntil([&] { return heldPieces() > 0 || completed(); }, 10)) << gone;
            // The end may come instead of another piece. It is reported after the last piece was
            // let go, so no piece is left behind in `held`.
            if (completed()) break;
            // Nothing more comes while the piece is held.
            EXPECT_FALSE(runUntil([&] { return heldPieces() > 1 || completed(); }, 0.02)) << gone;
            // While a piece is held, the task shows the same state as after a call to suspend().
            EXPECT_EQ(task->state(), NSURLSessionTaskStateSuspended);
            // The function is taken out under the lock and called after `read` has returned.
            // Letting the transfer go on can bring the next piece, whose callback takes the same
            // mutex.
            read([](Holding& h) {
                auto proceed = std::move(h.held.front());
                h.held.pop_front();
                return proceed;
            })();
        }
        ASSERT_TRUE(runUntil(completed, 10));
        // Holding must lose nothing and repeat nothing: the sizes of the pieces add up to the
        // body.
        EXPECT_EQ(read([](Holding& h) { return h.bytes; }), kBody);
        s->finishTasksAndInvalidate();
    }
}

// Counters can be watched through key-value observing while the body comes in.
TEST_F(SessionTest, ByteCountersAreObservable) {
    struct Observer : NSObject {
        std::vector<int64_t> received;
        void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject*, const Value& change,
                                                         void*) override {
            // The new value is in the change under the new-value key, because the observer was
            // registered with that option.
            if (keyPath == "countOfBytesReceived") received.push_back(change[NSKeyValueChangeNewKey].integerValue());
        }
    };
    Reply chunked = Reply::text(200, std::string(3000, 'k'));
    chunked.chunkSizes = {1000};
    server.route("GET", "/k", chunked);
    auto s = session();
    auto task = s->dataTaskWithURL(Value::url(server.url("/k")));
    auto observer = make<Observer>();
    // Registered before resume(), so that no change is missed. The observer is passed as a plain
    // pointer and must be removed while it still exists.
    task->addObserverForKeyPathOptionsContext(observer.get(), "countOfBytesReceived", NSKeyValueObservingOptionNew,
                                              nullptr);
    task->resume();
    ASSERT_TRUE(waitForCompletion());
    task->removeObserverForKeyPath(observer.get(), "countOfBytesReceived");
    ASSERT_FALSE(observer->received.empty());
    // How many notices come is left open. What counts is that the last one has the total of 3000
    // and that no value is smaller than the one before.
    EXPECT_EQ(observer->received.back(), 3000);
    EXPECT_TRUE(std::is_sorted(observer->received.begin(), observer->received.end()));
}

// Tasks with completion handlers start without a trip through the delegate
// queue and count their body in batches; what observers see must not change:
// every notice on the delegate queue, counts that only grow, the full total,
// and the whole body in the handler.
TEST_F(SessionTest, CompletionHandlerTasksReportCountersOnTheDelegateQueue) {
    // Records each notice with its key and notes whether it came on a queue other than the
    // expected one.
    struct Observer : NSObject {
        std::shared_ptr<NSOperationQueue> queue;
        std::vector<std::pair<std::string, int64_t>> seen;
        bool offQueue = false;
        void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject*, const Value& change,
                                                         void*) override {
            if (NSOperationQueue::currentQueue() != queue) offQueue = true;
            seen.emplace_back(keyPath, change[NSKeyValueChangeNewKey].integerValue());
        }
        // The values noted for one key, in the order they came.
        std::vector<int64_t> values(const std::string& key) const {
            std::vector<int64_t> out;
            for (auto& [k, v] : seen)
                if (k == key) out.push_back(v);
            return out;
        }
    };
    const std::string big(300000, 'b');
    // 300000 bytes in chunks of 1500 are 200 chunks, enough for the body to be counted in several
    // batches.
    Reply chunked = Reply::text(200, big);
    chunked.chunkSizes = {1500};
    server.route("GET", "/chunked", chunked);
    server.route("GET", "/sized", Reply::text(200, big));
    server.route("POST", "/up", Reply::text(200, "ok"));
    // `expectedBody` is the size of the reply. For the upload that is 2, for "ok", while the 5000
    // bytes sent are checked through the other counter.
    struct Case {
        const char* name;
        std::string method, path;
        std::string upload;
        size_t expectedBody;
    } cases[] = {
        {"chunked body", "GET", "/chunked", "", big.size()},
        {"announced length", "GET", "/sized", "", big.size()},
        {"upload from data", "POST", "/up", std::string(5000, 'u'), 2},
    };
    // A queue of its own, so that a notice given on the test's thread shows.
    auto queue = NSOperationQueue::create();
    // One operation at a time, so the notices come one after another and the observer's vector
    // needs no lock.
    queue->setMaxConcurrentOperationCount(1);
    auto s = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
        NSURLSessionConfiguration::ephemeralSessionConfiguration(), nullptr, queue);
    for (auto& c : cases) {
        auto req = request(server.url(c.path));
        req->setHTTPMethod(c.method);
        Value got;
        // Set after `got` and read by the test's thread, so once it is seen as true the data is
        // complete as well.
        std::atomic<bool> done{false};
        auto handler = [&](const Value& d, std::shared_ptr<NSURLResponse>, const Value&) {
            got = d;
            done = true;
        };
        // The two calls return different task types; the common base lets the rest of the loop
        // treat them alike.
        std::shared_ptr<NSURLSessionTask> task =
            c.upload.empty()
                ? std::static_pointer_cast<NSURLSessionTask>(s->dataTaskWithRequestCompletionHandler(req, handler))
                : s->uploadTaskWithRequestFromDataCompletionHandler(req, Value::data(c.upload.data(), c.upload.size()),
                                                                    handler);
        auto observer = make<Observer>();
        observer->queue = queue;
        for (const char* key : {"countOfBytesReceived", "countOfBytesExpectedToSend"})
            task->addObserverForKeyPathOptionsContext(observer.get(), key, NSKeyValueObservingOptionNew, nullptr);
        task->resume();
        ASSERT_TRUE(runUntil([&] { return done.load(); }, 10)) << c.name;
        for (const char* key : {"countOfBytesReceived", "countOfBytesExpectedToSend"})
            task->removeObserverForKeyPath(observer.get(), key);
        EXPECT_FALSE(observer->offQueue) << c.name;
        ASSERT_TRUE(got.isData()) << c.name;
        EXPECT_EQ(got.bytes().size(), c.expectedBody) << c.name;
        // The full total is already among the notices when the handler has run, so batching may
        // delay counts but not past the end of the task.
        auto received = observer->values("countOfBytesReceived");
        ASSERT_FALSE(received.empty()) << c.name;
        EXPECT_EQ(received.back(), static_cast<int64_t>(c.expectedBody)) << c.name;
        EXPECT_TRUE(std::is_sorted(received.begin(), received.end())) << c.name;
        // The size of the upload, and zero for the two rows that send no body.
        EXPECT_EQ(task->countOfBytesExpectedToSend(), static_cast<int64_t>(c.upload.size())) << c.name;
        if (!c.upload.empty()) {
            // The size of an upload from data is known at once, so it is announced once and not
            // built up.
            EXPECT_EQ(observer->values("countOfBytesExpectedToSend").size(), 1u) << c.name;
        }
    }
    s->finishTasksAndInvalidate();
}

// The two ways to close a session: the first half lets the running task end, the second cancels
// it.
TEST_F(SessionTest, InvalidationWaitsForTasksOrCancelsThem) {
    RawServer stall(RawOptions::stall());
    ASSERT_TRUE(stall.start());
    server.route("GET", "/ok", Reply::text(200, "ok"));

    auto s = session();
    s->dataTaskWithURL(Value::url(server.url("/ok")))->resume();
    // Called right after resume(), while the load has barely begun. The load must still end
    // normally, and "invalid" must come after its completion.
    s->finishTasksAndInvalidate();
    // From this call on the session makes no tasks and gives null, even though it still has one
    // running.
    EXPECT_EQ(s->dataTaskWithURL(Value::url(server.url("/ok"))), nullptr);
    ASSERT_TRUE(runUntil([&] { return recorder->invalidated; }, 10));
    EXPECT_TRUE(recorder->error.isNil());
    EXPECT_EQ(recorder->events.back(), "invalid");
    EXPECT_LT(position("complete"), position("invalid"));
    // After the last callback the session lets go of its delegate, under all four of its names.
    EXPECT_EQ(s->delegate(), nullptr);
    EXPECT_EQ(s->taskDelegate(), nullptr);
    EXPECT_EQ(s->dataDelegate(), nullptr);
    EXPECT_EQ(s->downloadDelegate(), nullptr);

    recorder = make<Recorder>();
    auto s2 = session();
    s2->dataTaskWithURL(Value::url(stall.baseURL() + "/"))->resume();
    // Waits for the connection, so that there is a transfer for invalidateAndCancel() to cut
    // short.
    ASSERT_TRUE(runUntil([&] { return stall.connectionCount() == 1; }, 5));
    s2->invalidateAndCancel();
    ASSERT_TRUE(runUntil([&] { return recorder->invalidated; }, 10));
    // Waiting for the invalidation was enough: the cancelled task's completion is reported before
    // it.
    EXPECT_EQ(recorder->error.code(), NSURLErrorCancelled);
}

// None of the three tasks is resumed: a suspended task counts as unfinished and is listed.
TEST_F(SessionTest, GetTasksListsUnfinishedTasksByKind) {
    auto s = session();
    auto a = s->dataTaskWithURL(Value::url(server.url("/a")));
    auto b = s->uploadTaskWithRequestFromData(request(server.url("/b")), Value::data("x", 1));
    auto c = s->downloadTaskWithURL(Value::url(server.url("/c")));
    bool answered = false;
    // The upload appears in its own list and not also among the data tasks, which is why `data`
    // has one entry.
    s->getTasksWithCompletionHandler([&](auto data, auto uploads, auto downloads) {
        EXPECT_EQ(data.size(), 1u);
        EXPECT_EQ(uploads.size(), 1u);
        EXPECT_EQ(downloads.size(), 1u);
        EXPECT_EQ(data[0], a);
        answered = true;
    });
    ASSERT_TRUE(runUntil([&] { return answered; }, 5));
    EXPECT_EQ(b->taskIdentifier(), 2u);
    EXPECT_EQ(c->taskIdentifier(), 3u);
    s->invalidateAndCancel();
    ASSERT_TRUE(runUntil([&] { return recorder->invalidated; }, 5));
}

// Both policies that prefer the cache are tried: one loads when nothing is stored, the other
// fails.
TEST_F(SessionTest, CachePolicyServesAStoredResponseWithoutLoading) {
    server.route("GET", "/cached", [](const RecordedRequest&) { return Reply::text(200, "fresh"); });
    auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    // All the loads go through this one session, since what the first stores is what the next ones
    // are to find.
    auto s = session(config);
    s->dataTaskWithURL(Value::url(server.url("/cached")))->resume();
    ASSERT_TRUE(waitForCompletion());
    ASSERT_EQ(server.requestCount(), 1u);

    // The flag and the body are cleared by hand because the session keeps its delegate; a new
    // recorder would not be called.
    recorder->completed = false;
    recorder->body.clear();
    auto req = request(server.url("/cached"));
    req->setCachePolicy(NSURLRequestReturnCacheDataElseLoad);
    s->dataTaskWithRequest(req)->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder->body, "fresh");
    // The count has not moved: the delegate got its body from the store without a request.
    EXPECT_EQ(server.requestCount(), 1u);

    // A completion handler gets the cached body too.
    bool done = false;
    std::string body;
    s->dataTaskWithRequestCompletionHandler(req, [&](const Value& d, auto, const Value&) {
         body.assign(d.bytes().begin(), d.bytes().end());
         done = true;
     })->resume();
    ASSERT_TRUE(runUntil([&] { return done; }, 10));
    EXPECT_EQ(body, "fresh");
    EXPECT_EQ(server.requestCount(), 1u);

    recorder->completed = false;
    auto missing = request(server.url("/never"));
    // Nothing is stored for this URL, and this policy forbids loading, so the task has to end in
    // an error.
    missing->setCachePolicy(NSURLRequestReturnCacheDataDontLoad);
    s->dataTaskWithRequest(missing)->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(recorder->error.code(), NSURLErrorResourceUnavailable);
}

// --- the default cache policy ------------------------------------------------

namespace {

// What one load gave. `status` stays 0 when there was no HTTP response, so it cannot be mistaken
// for a real one.
struct Loaded {
    int status = 0;
    std::string body;
    Value error;
    std::shared_ptr<NSHTTPURLResponse> response;
};

class DefaultCachePolicyTest : public SessionTest {
protected:
    // One load through a completion handler (the delegate sees nothing).
    Loaded load(const std::shared_ptr<NSURLSession>& s, std::shared_ptr<NSURLRequest> req) {
        // Filled by the handler through a reference, which is why the function waits for `done`
        // before it returns it.
        Loaded out;
        bool done = false;
        s->dataTaskWithRequestCompletionHandler(req, [&](const Value& d, std::shared_ptr<NSURLResponse> r,
                                                         const Value& e) {
             if (d.isData()) out.body.assign(d.bytes().begin(), d.bytes().end());
             out.response = std::dynamic_pointer_cast<NSHTTPURLResponse>(r);
             out.status = out.response ? out.response->statusCode() : 0;
             out.error = e;
             done = true;
         })->resume();
        // An EXPECT, because the fatal ASSERT macros return without a value and so cannot stand in
        // a function that returns one.
        EXPECT_TRUE(runUntil([&] { return done; }, 10));
        return out;
    }
    Loaded load(const std::shared_ptr<NSURLSession>& s, const std::string& path) {
        return load(s, request(server.url(path)));
    }

    // A text reply with the given fields added, so that a row of a table can state the cache
    // headers it is about.
    static Reply replyWith(int status, std::string body, HeaderList headers) {
        Reply r = Reply::text(status, std::move(body));
        for (auto& h : headers) r.headers.push_back(h);
        return r;
    }
};

}  // namespace

// Each row loads a URL twice with some virtual time between. The caller sees the same body and
// status both times, and the number of requests tells where the second came from.
TEST_F(DefaultCachePolicyTest, FreshnessDecidesWhetherTheServerIsAsked) {
    // A fixed date long past. The lifetime is the distance between two header dates, and the age
    // counts from when the response came in; against today's date the Expires rows could not be
    // fresh.
    const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
    struct Case {
        const char* name;
        HeaderList headers;
        double later;  // seconds on the virtual clock before the second load
        bool fromCache;
    };
    // The sums behind the rows: with an Age of 50, 20 seconds more make 70, past the 60 allowed.
    // From 08:49:37 to 08:51:17 is 100 seconds, tried at 99 and 101. Last-Modified lies 1000
    // seconds before Date, and a tenth of that is again 100. Ten years back would give a tenth of
    // about a year, but the limit is one day, 86400 seconds, so 86401 is too late.
    const Case cases[] = {
        {"max-age inside", {{"Cache-Control", "max-age=60"}}, 59, true},
        {"max-age past", {{"Cache-Control", "max-age=60"}}, 61, false},
        {"age counts", {{"Cache-Control", "max-age=60"}, {"Age", "50"}}, 20, false},
        {"no-cache wins", {{"Cache-Control", "max-age=60, no-cache"}}, 0, false},
        {"s-maxage ignored", {{"Cache-Control", "s-maxage=600"}}, 0, false},
        {"bad max-age", {{"Cache-Control", "max-age=soon"}}, 0, false},
        {"expires inside", {{"Date", date}, {"Expires", "Sun, 06 Nov 1994 08:51:17 GMT"}}, 99, true},
        {"expires past", {{"Date", date}, {"Expires", "Sun, 06 Nov 1994 08:51:17 GMT"}}, 101, false},
        {"expires unreadable", {{"Date", date}, {"Expires", "0"}}, 0, false},
        {"max-age over expires", {{"Date", date}, {"Expires", "0"}, {"Cache-Control", "max-age=60"}}, 30, true},
        {"heuristic inside", {{"Date", date}, {"Last-Modified", "Sun, 06 Nov 1994 08:32:57 GMT"}}, 99, true},
        {"heuristic past", {{"Date", date}, {"Last-Modified", "Sun, 06 Nov 1994 08:32:57 GMT"}}, 101, false},
        {"heuristic capped", {{"Date", date}, {"Last-Modified", "Sun, 06 Nov 1984 08:49:37 GMT"}}, 86401, false},
        {"nothing said", {}, 0, false},
    };
    // One clock for the whole table. Rows do not disturb each other, as each counts from its own
    // first load.
    VirtualClockScope clock;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own and a new session for every row, so nothing stored by an earlier one
        // can answer.
        std::string path = "/fresh" + std::to_string(n++);
        server.route("GET", path, replyWith(200, "body", c.headers));
        auto s = session();
        server.clearRequests();
        EXPECT_EQ(load(s, path).body, "body");
        clock.advance(c.later);
        Loaded again = load(s, path);
        EXPECT_EQ(again.body, "body");
        EXPECT_EQ(again.status, 200);
        // One request means that the second load came from the store; two mean that the server was
        // asked again.
        EXPECT_EQ(server.requestCount(), c.fromCache ? 1u : 2u);
        s->invalidateAndCancel();
    }
}

// Four loads of one URL per validator: stored, renewed by a 304, served from the store, and
// renewed again. The caller gets the payload and never the 304.
TEST_F(DefaultCachePolicyTest, AStaleResponseIsRevalidatedAndA304ServesTheStoredBody) {
    struct Case {
        const char* validator;
        const char* value;
        const char* conditional;
    };
    const Case cases[] = {{"ETag", "\"v1\"", "If-None-Match"},
                          {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT", "If-Modified-Since"}};
    VirtualClockScope clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.validator);
        std::string path = std::string("/revalidate-") + c.validator;
        // The row is captured by value because the route stays with the server, which outlives the
        // table.
        server.route("GET", path, [c](const RecordedRequest& req) {
            // The stored validator must come back in the matching conditional field to earn the
            // 304. The first answer says no-cache, so it is stored but has to be checked before
            // use; the 304 brings max-age=60 in its place.
            if (req.header(c.conditional) == c.value)
                return replyWith(304, "", {{"Cache-Control", "max-age=60"}, {"X-Renewed", "yes"}});
            return replyWith(200, "payload", {{"Cache-Control", "no-cache"}, {c.validator, c.value}});
        });
        server.clearRequests();
        recorder = make<Recorder>();
        recorder->answer = {"URLSession:dataTask:didReceiveResponse:completionHandler:",
                            "URLSession:dataTask:willCacheResponse:completionHandler:"};
        auto s = session();
        // Fills the store through a completion handler, so the recorder has seen nothing before
        // the load that follows.
        EXPECT_EQ(load(s, path).body, "payload");

        // Through the delegate: the stored response, renewed, with its body.
        recorder->events.clear();
        s->dataTaskWithURL(Value::url(server.url(path)))->resume();
        ASSERT_TRUE(waitForCompletion());
        EXPECT_TRUE(recorder->error.isNil()) << recorder->error.description();
        // To the delegate a renewed response looks like any other load: response, body, and the
        // question whether to store it again.
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"response", "data", "willCache", "metrics", "complete"}));
        EXPECT_EQ(recorder->body, "payload");
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(recorder->response);
        ASSERT_TRUE(http);
        EXPECT_EQ(http->statusCode(), 200);
        // The field came with the 304, so the response handed out is the stored one with the new
        // fields merged in, under the stored status of 200.
        EXPECT_EQ(http->valueForHTTPHeaderField("X-Renewed").str(), "yes");
        ASSERT_EQ(server.requestCount(), 2u);
        EXPECT_EQ(server.lastRequest().header(c.conditional), c.value);

        // The renewed fields (max-age=60) now make it fresh.
        Loaded third = load(s, path);
        EXPECT_EQ(third.body, "payload");
        EXPECT_EQ(server.requestCount(), 2u);
        // 61 seconds are past the renewed lifetime of 60, so the next load goes to the server
        // again and makes the third request.
        clock.advance(61);
        Loaded fourth = load(s, path);
        EXPECT_EQ(fourth.body, "payload");
        EXPECT_EQ(fourth.status, 200);
        EXPECT_EQ(server.requestCount(), 3u);
        s->invalidateAndCancel();
    }
}

// All rows carry the same max-age, so it is the status that decides.
TEST_F(DefaultCachePolicyTest, OnlyCacheableStatusesAreStored) {
    // 410 is kept although it reports an error, while 404 and 500 are not. 206 is a part of a body
    // and is left out too.
    const std::pair<int, bool> cases[] = {{200, true},  {203, true},  {410, true},
                                          {404, false}, {500, false}, {206, false}};
    for (auto [status, stored] : cases) {
        SCOPED_TRACE(status);
        std::string path = "/status" + std::to_string(status);
        server.route("GET", path, replyWith(status, "x", {{"Cache-Control", "max-age=60"}}));
        auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
        auto s = session(config);
        EXPECT_EQ(load(s, path).status, status);
        // Looks directly into the cache of the configuration that the session was made from,
        // without another load.
        EXPECT_EQ(config->URLCache()->cachedResponseForRequest(*request(server.url(path))) != nullptr, stored);
    }
}

// The wish not to store can come from the response or from the request, and each is tried.
TEST_F(DefaultCachePolicyTest, NoStoreMeansNeitherReadNorWritten) {
    server.route("GET", "/secret", replyWith(200, "s", {{"Cache-Control", "max-age=60, no-store"}}));
    server.route("GET", "/kept", replyWith(200, "k", {{"Cache-Control", "max-age=60"}}));
    auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    auto s = session(config);
    // Loaded twice in a row with nothing stored in between, so both reach the server, in spite of
    // the max-age next to no-store.
    load(s, "/secret");
    load(s, "/secret");
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_FALSE(config->URLCache()->cachedResponseForRequest(*request(server.url("/secret"))));

    // A request asking for no storage skips even a fresh stored response.
    load(s, "/kept");
    auto req = request(server.url("/kept"));
    // The copy just stored is fresh for 60 seconds and would answer a plain request. This field
    // alone sends the load to the server, which makes 2 + 1 + 1 = 4 requests.
    req->setValueForHTTPHeaderField("no-store", "Cache-Control");
    EXPECT_EQ(load(s, req).body, "k");
    EXPECT_EQ(server.requestCount(), 4u);
}

// A caller that sets If-None-Match itself wants to see the 304. It is passed on with its empty
// body, and not replaced by the stored result as in a renewal by the cache.
TEST_F(DefaultCachePolicyTest, ACallersOwnConditionalRequestGetsTheServersAnswer) {
    server.route("GET", "/rpc", [](const RecordedRequest& req) {
        if (req.header("If-None-Match") == "\"e1\"") return replyWith(304, "", {});
        return replyWith(200, "result", {{"Cache-Control", "max-age=60"}, {"ETag", "\"e1\""}});
    });
    auto s = session();
    EXPECT_EQ(load(s, "/rpc").body, "result");
    // The stored copy is still fresh here, so the second request to the server is owed to the
    // caller's own condition.
    auto req = request(server.url("/rpc"));
    req->setValueForHTTPHeaderField("\"e1\"", "If-None-Match");
    Loaded answer = load(s, req);
    EXPECT_EQ(answer.status, 304);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(server.requestCount(), 2u);
}

// The response may be stored by its headers, and the delegate still has the last word.
TEST_F(DefaultCachePolicyTest, TheWillCacheCallbackDecidesWhatIsStored) {
    server.route("GET", "/maybe", replyWith(200, "m", {{"Cache-Control", "max-age=60"}}));
    recorder->answer = {"URLSession:dataTask:willCacheResponse:completionHandler:"};
    recorder->refuseCache = true;
    auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    auto s = session(config);
    s->dataTaskWithURL(Value::url(server.url("/maybe")))->resume();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(position("willCache") >= 0, true);
    EXPECT_FALSE(config->URLCache()->cachedResponseForRequest(*request(server.url("/maybe"))));
    // The load goes through a completion handler and is answered by the server, the second
    // request, because the refusal left nothing to serve.
    EXPECT_EQ(load(s, "/maybe").body, "m");
    EXPECT_EQ(server.requestCount(), 2u);
}

// --- resumable downloads -------------------------------------------------------

namespace {

// Downloads that stop part-way and go on later. `serve` sets how the server treats ranges,
// `cancelPartWay` makes the resume data, and `download` uses it with a new session.
class ResumeTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Steps of 7 through 26 letters: "a", "h", "o", "v", "c" and so on, with all letters used
        // before the pattern repeats. A piece put at a wrong offset then differs from the original
        // unless the shift is a multiple of 26.
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7) % 26);
    }

    // Whole bodies trickle out (so a load can be cancelled part-way); a range
    // whose If-Range matches the current ETag gets the rest at once. Replies
    // are always chunked, so that the server library leaves ranges to us.
    void serve(std::string etag, bool honourRanges) {
        // Calling `serve` again sets new behaviour for the same path, which is how a test changes
        // the file between the cancel and the resume.
        server.route("GET", "/big", [this, etag, honourRanges](const RecordedRequest& req) {
            std::string range = req.header("Range");
            // All three must hold: ranges are served, the field starts with "bytes=", and the
            // client's ETag is the present one. Otherwise the code below sends the whole body with
            // a 200.
            if (honourRanges && range.rfind("bytes=", 0) == 0 && req.header("If-Range") == etag) {
                // Skips the six characters of "bytes="; the conversion stops at the dash, so
                // "bytes=8000-" gives 8000.
                size_t from = std::stoul(range.substr(6));
                Reply r = Reply::text(206, body.substr(from), "application/octet-stream");
                // The last position is inclusive, hence the minus one: from 8000 the field reads
                // "bytes 8000-59999/60000". With the body chunked, the number after the slash is
                // the client's source for the full size.
                r.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                          std::to_string(body.size() - 1) + "/" +
                                                          std::to_string(body.size())});
                r.headers.push_back({"ETag", etag});
                r.chunkSizes = {body.size()};
                return r;
            }
            Reply r = Reply::text(200, body, "application/octet-stream");
            if (!etag.empty()) r.headers.push_back({"ETag", etag});
            r.chunkSizes = {body.size()};
            // Only a load without a Range is slowed down. 60000 bytes in pieces of 2000 make 30
            // pieces, 20 ms apart, or about 600 ms in which to cancel.
            if (range.empty()) {
                r.chunkSizes = {2000};
                r.chunkDelay = std::chrono::milliseconds(20);
            }
            return r;
        });
    }

    // Starts a download, cancels it once some of it is written, and gives the
    // resume data (and the bytes it covers).
    Value cancelPartWay(int64_t* written) {
        auto s = session();
        auto task = s->downloadTaskWithURL(Value::url(server.url("/big")));
        task->resume();
        // 6000 bytes are three pieces out of thirty, so the cancel comes with something written
        // and most of the body still to come.
        EXPECT_TRUE(runUntil([&] { return recorder->lastWritten >= 6000; }, 10));
        Value data;
        bool produced = false;
        // Gives nil when the download cannot be resumed, so `produced` is needed to tell that
        // answer from none yet.
        task->cancelByProducingResumeData([&](const Value& d) {
            data = d;
            produced = true;
        });
        // Waits for the data and for the completion, without relying on which comes first.
        EXPECT_TRUE(runUntil([&] { return produced && recorder->completed; }, 10));
        EXPECT_EQ(recorder->error.code(), NSURLErrorCancelled);
        EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
        // The partial file kept for resuming is as private as any download.
        if (data.isData()) {
            // The resume data is a property list, opened here to find the partial file that it
            // names.
            Value plist = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(data);
            std::string partial = plist["partialFile"].isString() ? plist["partialFile"].str() : "";
            // A search that starts and must match at position 0, which makes it a test for a
            // prefix: the partial file lies in the app's tmp folder.
            EXPECT_EQ(partial.rfind(NSTemporaryDirectory(), 0), 0u) << partial;
            EXPECT_EQ(permissionsOf(partial), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        *written = recorder->lastWritten;
        // The callbacks of the cancelled half end here. The resumed download then starts with an
        // empty list of events and with its offsets back at -1.
        recorder = make<Recorder>();
        return data;
    }

    // Runs a resumed download to its end, good or bad, and leaves the verdict to the caller. An
    // ASSERT that fails in here returns from this function alone, not from the test.
    void download(const Value& resumeData) {
        auto s = session();
        auto task = s->downloadTaskWithResumeData(resumeData);
        ASSERT_TRUE(task);
        task->resume();
        ASSERT_TRUE(waitForCompletion());
    }

    std::string body = std::string(60000, ' ');
};

}  // namespace

// The good case: the server still has the same file and honours the range.
TEST_F(ResumeTest, AResumedDownloadAsksForTheRestAndAppendsIt) {
    serve("\"v1\"", true);
    int64_t written = 0;
    Value data = cancelPartWay(&written);
    ASSERT_TRUE(data.isData());
    // The bytes written must lie strictly between nothing and everything, or the resume would not
    // be put to the test.
    ASSERT_GT(written, 0);
    ASSERT_LT(written, 60000);

    download(data);
    EXPECT_TRUE(recorder->error.isNil()) << recorder->error.description();
    // "resumed" is reported before the first new byte is written, and the rest runs like any
    // download.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"resumed", "write", "downloaded", "metrics", "complete"}));
    EXPECT_EQ(recorder->resumedAt, written);
    EXPECT_EQ(recorder->resumedExpecting, 60000);  // from Content-Range, the body being chunked
    EXPECT_EQ(recorder->lastWritten, 60000);
    // Compared as a truth value, so that a failure does not print two strings of 60000 characters.
    EXPECT_TRUE(recorder->downloadedContent == body);
    EXPECT_FALSE(std::filesystem::exists(recorder->downloadedPath));
    auto last = server.lastRequest();
    // The range starts at the number of bytes already on disk and has no end, and If-Range makes
    // it depend on the file being unchanged.
    EXPECT_EQ(last.header("Range"), "bytes=" + std::to_string(written) + "-");
    EXPECT_EQ(last.header("If-Range"), "\"v1\"");
}

// In both rows the server answers the range request with a 200 and the whole body, once because
// the ETag is another and once because it does not serve ranges.
TEST_F(ResumeTest, AServerThatSendsTheWholeBodyRestartsTheDownload) {
    struct Case {
        const char* name;
        const char* laterETag;
        bool honourRanges;
    } cases[] = {{"validator changed", "\"v2\"", true}, {"ranges not served", "\"v1\"", false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = make<Recorder>();
        // The first half of every row is the same. The change in the server comes between the
        // cancel and the resume.
        serve("\"v1\"", true);
        int64_t written = 0;
        Value data = cancelPartWay(&written);
        ASSERT_TRUE(data.isData());
        serve(c.laterETag, c.honourRanges);
        download(data);
        EXPECT_TRUE(recorder->error.isNil()) << recorder->error.description();
        // The callback still comes, with offset 0, which tells the delegate that the part it had
        // is given up.
        EXPECT_EQ(recorder->resumedAt, 0);
        EXPECT_EQ(recorder->resumedExpecting, NSURLSessionTransferSizeUnknown);  // chunked
        EXPECT_EQ(recorder->lastWritten, 60000);
        // Exactly the body: the new bytes replaced the partial file and were not added behind the
        // old ones.
        EXPECT_TRUE(recorder->downloadedContent == body);
        // The range was asked for in both rows, so starting again was the server's doing and not
        // the client's.
        EXPECT_FALSE(server.lastRequest().header("Range").empty());
    }
}

// Two ways to end up without resume data. The first reply has no ETag, so a later request could
// not make sure that the file is the same.
TEST_F(ResumeTest, NoResumeDataWithoutAValidatorOrAResponse) {
    serve("", true);
    int64_t written = 0;
    EXPECT_TRUE(cancelPartWay(&written).isNil());

    // Cancelled before any response.
    RawServer stall(RawOptions::stall());
    ASSERT_TRUE(stall.start());
    auto s = session();
    auto task = s->downloadTaskWithURL(Value::url(stall.baseURL() + "/"));
    task->resume();
    ASSERT_TRUE(runUntil([&] { return stall.connectionCount() == 1; }, 5));
    // Starts as a string, so that the nil given by the callback can be told from a callback that
    // has not run.
    Value data = Value::string("unset");
    task->cancelByProducingResumeData([&](const Value& d) { data = d; });
    ASSERT_TRUE(waitForCompletion());
    // The completion may arrive before the resume data, so each is waited for on its own.
    ASSERT_TRUE(runUntil([&] { return !data.isString(); }, 5));
    EXPECT_TRUE(data.isNil());
    EXPECT_EQ(recorder->error.code(), NSURLErrorCancelled);
}

// Resume data comes back from the app and may be damaged or altered. What it says about the URL
// and the partial file is checked before anything is done with it.
TEST_F(ResumeTest, ResumeDataIsNotTrustedBlindly) {
    serve("\"v1\"", true);
    // Packs any value as a binary property list, the form in which these tests hand in resume data
    // they made up.
    auto plist = [](Value dict) {
        return NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(dict,
                                                                                   NSPropertyListBinaryFormat_v1_0);
    };
    // Not resume data at all.
    for (Value bad : {Value::data("garbage", 7), plist(D({{"URL", "file:///etc/passwd"}})), plist(Value::array())}) {
        recorder = make<Recorder>();
        download(bad);
        // For unusable data a task is still made and fails when it runs, so the error comes
        // through the delegate; for nil, below, there is no task at all.
        EXPECT_EQ(recorder->error.code(), NSURLErrorCannotDecodeContentData);
    }
    EXPECT_FALSE(session()->downloadTaskWithResumeData(Value()));

    // A partial file that is not one of ours is never touched: the whole body is loaded anew.
    auto folder = std::filesystem::temp_directory_path() / ("resume-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The name begins like that of the file further down, but this one lies outside the folder
    // that downloads are written to.
    auto victim = (folder / "URLDownload-victim").string();
    std::ofstream(victim) << "precious";
    recorder = make<Recorder>();
    // Otherwise complete and plausible: the right URL, the ETag that the server uses now, and 3
    // bytes, fewer than the 8 the file has. What is wrong is the place of the file.
    download(plist(D({{"URL", Value::string(server.url("/big"))},
                      {"bytesReceived", Value::integer(3)},
                      {"ETag", "\"v1\""},
                      {"partialFile", Value::string(victim)}})));
    EXPECT_TRUE(recorder->downloadedContent == body);
    // The request had no range, so the partial file was dropped from the plan before the server
    // was asked.
    EXPECT_EQ(server.lastRequest().header("Range"), "");
    std::ifstream in(victim);
    // The extra parentheses around the first argument keep the line from being read as the
    // declaration of a function.
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "precious");
    std::filesystem::remove_all(folder);

    // Nor is one in the download folder that others may read: ours are private.
    auto shared = NSTemporaryDirectory() + "URLDownload-shared";
    std::ofstream(shared) << "precious";
    // Right folder this time, but with read permission for the group and others, where a partial
    // file made by a download is open to its owner alone.
    std::filesystem::permissions(shared, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    recorder = make<Recorder>();
    download(plist(D({{"URL", Value::string(server.url("/big"))},
                      {"bytesReceived", Value::integer(3)},
                      {"ETag", "\"v1\""},
                      {"partialFile", Value::string(shared)}})));
    EXPECT_TRUE(recorder->downloadedContent == body);
    EXPECT_EQ(server.lastRequest().header("Range"), "");
    std::ifstream sharedIn(shared);
    // Neither continued nor overwritten: the file still holds what it had before the download.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(sharedIn), {}), "precious");
}

// --- server trust -------------------------------------------------------------

class TrustTest : public SessionTest {
protected:
    // Replaces the base SetUp without calling it, so the fixture's own `server` is not started
    // here. Each test makes its TLS servers with `tlsServer`.
    void SetUp() override {
        recorder = make<Recorder>();
        ASSERT_TRUE(TestCertificates::shared().ok);
        ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(TestCertificates::shared().caCertFile));
    }
    // The extra anchors are a process-wide setting; without this they would still hold for the
    // tests that run afterwards.
    void TearDown() override { SecTrustSetExtraAnchors({}); }

    // A running TLS server that shows the given certificate and answers "/" with "secure". It is
    // returned by pointer, so each caller decides how long it lives.
    std::unique_ptr<FakeServer> tlsServer(const std::string& cert, const std::string& key) {
        ServerOptions o;
        o.tls = true;
        o.certFile = cert;
        o.keyFile = key;
        auto s = std::make_unique<FakeServer>(o);
        s->route("GET", "/", Reply::text(200, "secure"));
        EXPECT_TRUE(s->start());
        return s;
    }

    void load(const std::string& url) {
        // Clears what the tests read after a load, so that the helper can be called again with the
        // same recorder.
        recorder->completed = false;
        recorder->body.clear();
        session()->dataTaskWithURL(Value::url(url))->resume();
        // Two handshakes for a new server (the chain goes to the delegate
        // first): generous under the sanitizers on a busy machine.
        ASSERT_TRUE(waitForCompletion(30)) << url;
    }
};

namespace {

// The certificate in its DER form, the one that can be compared byte for byte with what a server
// sent. It takes the first certificate of the file; `at` throws if there is none.
Value leafDER(const std::string& pemFile) {
    std::ifstream pem(pemFile);
    std::stringstream text;
    text << pem.rdbuf();
    return SecCertificateCopyData(SecCertificatesCreateWithPEM(text.str()).at(0));
}

// A certificate error names the URL and host and carries the server's chain.
void expectCertificateError(const Value& error, const std::string& url, const std::string& certFile) {
    ASSERT_EQ(error.code(), NSURLErrorServerCertificateUntrusted);
    Value info = error.userInfo();
    EXPECT_EQ(info[NSURLErrorFailingURLStringErrorKey].str(), url);
    EXPECT_TRUE(info[NSURLErrorFailingURLErrorKey].isURL());
    // The literal is split around the address on purpose. A hex escape takes in every hex digit
    // that follows, so the digits of "127" written directly after the first mark would become part
    // of the escape.
    EXPECT_NE(info[NSLocalizedDescriptionKey].str().find("\xE2\x80\x9C"
                                                         "127.0.0.1"
                                                         "\xE2\x80\x9D"),
              std::string::npos)
        << info[NSLocalizedDescriptionKey].str();
    auto trust = SecTrustObject::trustFromValue(info[NSURLErrorFailingURLPeerTrustErrorKey]);
    ASSERT_TRUE(trust);
    ASSERT_GE(SecTrustGetCertificateCount(trust), 1);
    // Position 0 of the chain is the server's own certificate, which must be the very one that the
    // test told the server to show.
    EXPECT_TRUE(SecCertificateCopyData(SecTrustGetCertificateAtIndex(trust, 0)).isEqual(leafDER(certFile)));
}

}  // namespace

// Nobody answers the challenge here, so the default check decides by chain, host name and dates.
TEST_F(TrustTest, DefaultHandlingTrustsOnlyAValidChainForTheHost) {
    const auto& certs = TestCertificates::shared();
    struct Case {
        const char* name;
        std::string cert, key;
        int code;
    } cases[] = {
        {"valid", certs.serverCertFile, certs.serverKeyFile, 0},
        {"wrong host", certs.wrongHostCertFile, certs.wrongHostKeyFile, NSURLErrorServerCertificateUntrusted},
        {"self-signed", certs.selfSignedCertFile, certs.selfSignedKeyFile, NSURLErrorServerCertificateUntrusted},
        {"expired", certs.expiredCertFile, certs.expiredKeyFile, NSURLErrorServerCertificateUntrusted},
    };
    for (auto& c : cases) {
        // Hides the fixture's server for the length of one row, with a new TLS server for each
        // certificate.
        auto server = tlsServer(c.cert, c.key);
        load(server->url("/"));
        EXPECT_EQ(recorder->error.code(), c.code) << c.name;
        EXPECT_EQ(recorder->body, c.code ? "" : "secure") << c.name;
        // Zero requests: a connection whose certificate is refused is given up before the request
        // is sent over it.
        EXPECT_EQ(server->requestCount(), c.code ? 0u : 1u) << c.name;
        if (c.code) {
            SCOPED_TRACE(c.name);
            expectCertificateError(recorder->error, server->url("/"), c.cert);
        }
    }
    // Without the test CA nothing from it is trusted.
    SecTrustSetExtraAnchors({});
    // The same certificate and key that passed in the first row. What has changed is the set of
    // anchors, so the failure must come from that.
    auto server = tlsServer(certs.serverCertFile, certs.serverKeyFile);
    load(server->url("/"));
    EXPECT_EQ(recorder->error.code(), NSURLErrorServerCertificateUntrusted);
}

namespace {

// Answers every trust challenge with the server's own chain, on its queue.
class TrustingDelegate : public NSObject, public NSURLSessionDelegate {
public:
    // Counted on the delegate queue and read on the test's thread, hence atomic.
    std::atomic<int> challenges{0};
    void URLSessionDidReceiveChallengeCompletionHandler(NSURLSession&, std::shared_ptr<NSURLAuthenticationChallenge> ch,
                                                        ChallengeCompletion completion) override {
        ++challenges;
        completion(NSURLSessionAuthChallengeUseCredential,
                   NSURLCredential::credentialForTrust(ch->protectionSpace()->serverTrust()));
    }
};

}  // namespace

// The handshake waits for the delegate's answer only briefly, and not at
// all while the queue is suspended: it then ends undecided, and the answer,
// coming before or after that end, starts the load again. Whichever way the
// answer went (in the handshake or after it), the delegate is asked once and
// the request is sent once.
TEST_F(TrustTest, TheDelegateIsAskedOnceWhetherOrNotTheHandshakeWaitedForTheAnswer) {
    const auto& certs = TestCertificates::shared();
    auto server = tlsServer(certs.selfSignedCertFile, certs.selfSignedKeyFile);
    auto delegate = make<TrustingDelegate>();
    auto queue = NSOperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    // Suspended before the task starts, so that the question can be put on the queue but not
    // answered yet.
    queue->setSuspended(true);
    auto s = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
        NSURLSessionConfiguration::ephemeralSessionConfiguration(), delegate, queue);
    std::atomic<bool> done{false};
    std::string body;
    Value error;
    s->dataTaskWithRequestCompletionHandler(NSURLRequest::requestWithURL(Value::url(server->url("/"))),
                                            [&](const Value& data, auto, const Value& e) {
                                                body.assign(data.bytes().begin(), data.bytes().end());
                                                error = e;
                                                done = true;
                                            })
        ->resume();
    // Opens the queue right after the start. The answer may then fall into the handshake or come
    // after its end; the checks below hold for both orders.
    queue->setSuspended(false);
    ASSERT_TRUE(runUntil([&] { return done.load(); }, 30));
    EXPECT_TRUE(error.isNil()) << error.description();
    EXPECT_EQ(body, "secure");
    // A load that is started again after the answer must reuse that answer and not put the
    // question a second time.
    EXPECT_EQ(delegate->challenges.load(), 1);
    // The first attempt ended in the handshake, so it left no request behind that the server could
    // have counted.
    EXPECT_EQ(server->requestCount(), 1u);
    s->finishTasksAndInvalidate();
}

// The same self-signed certificate in every row, which the default check refuses, so the load
// succeeds only where the delegate says so.
TEST_F(TrustTest, TheDelegateDecidesWithTheServersChain) {
    const auto& certs = TestCertificates::shared();
    struct Case {
        const char* name;
        int disposition;
        int code;
    } cases[] = {
        {"use credential", NSURLSessionAuthChallengeUseCredential, 0},
        {"default", NSURLSessionAuthChallengePerformDefaultHandling, NSURLErrorServerCertificateUntrusted},
        {"cancel", NSURLSessionAuthChallengeCancelAuthenticationChallenge, NSURLErrorCancelled},
        {"reject", NSURLSessionAuthChallengeRejectProtectionSpace, NSURLErrorServerCertificateUntrusted},
    };
    std::ifstream pem(certs.selfSignedCertFile);
    std::stringstream text;
    text << pem.rdbuf();
    Value selfSignedDER = SecCertificateCopyData(SecCertificatesCreateWithPEM(text.str()).at(0));
    for (auto& c : cases) {
        auto server = tlsServer(certs.selfSignedCertFile, certs.selfSignedKeyFile);
        // Must come before `load`, which makes its session with the recorder in place at that
        // moment.
        recorder = make<Recorder>();
        recorder->answer = {"URLSession:task:didReceiveChallenge:completionHandler:"};
        recorder->trustDisposition = c.disposition;
        load(server->url("/"));
        // The challenge precedes everything else, as it belongs to the handshake.
        EXPECT_EQ(recorder->events.front(), "challenge") << c.name;
        // A self-signed certificate is its own issuer, so the chain that reaches the delegate has
        // one entry.
        ASSERT_EQ(recorder->challengeChain.size(), 1u) << c.name;
        EXPECT_TRUE(recorder->challengeChain[0].isEqual(selfSignedDER)) << c.name;
        EXPECT_EQ(recorder->error.code(), c.code) << c.name;
        EXPECT_EQ(recorder->body, c.code ? "" : "secure") << c.name;
        // Only refusals by the trust check carry the certificate details. A cancelled challenge
        // ends like any other cancelled task.
        if (c.code == NSURLErrorServerCertificateUntrusted) {
            SCOPED_TRACE(c.name);
            expectCertificateError(recorder->error, server->url("/"), certs.selfSignedCertFile);
        }
    }
}

// --- optional delegate methods ---------------------------------------------------

namespace {

// A runtime class that overrides every optional method and lists none of
// them (no RT_OP, no respondsToSelectorOverride): each override is called.
class UnlistedDelegate : public NSObject, public NSURLSessionDataDelegate, public NSURLSessionDownloadDelegate {
    RT_CLASS(UnlistedDelegate, NSObject)
    std::vector<std::string> calls;
    // Set by the test before the load, as is `followRedirects`: the overrides below answer with
    // these and note that they were called.
    int disposition = NSURLSessionResponseAllow;
    bool followRedirects = false;
    std::string newBody;  // what the new body stream gives
    std::string body, downloaded;
    Value error;
    bool completed = false;

    void URLSessionTaskDidReceiveChallengeCompletionHandler(NSURLSession&, NSURLSessionTask&,
                                                            std::shared_ptr<NSURLAuthenticationChallenge> ch,
                                                            ChallengeCompletion completion) override {
        calls.push_back("challenge");
        completion(NSURLSessionAuthChallengeUseCredential,
                   NSURLCredential::credentialForTrust(ch->protectionSpace()->serverTrust()));
    }
    void URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
        NSURLSession&, NSURLSessionTask&, std::shared_ptr<NSHTTPURLResponse> response,
        std::shared_ptr<NSURLRequest> request, std::function<void(std::shared_ptr<NSURLRequest>)> completion) override {
        calls.push_back("redirect " + std::to_string(response->statusCode()));
        completion(followRedirects ? request : nullptr);
    }
    void URLSessionTaskNeedNewBodyStream(NSURLSession&, NSURLSessionTask&,
                                         std::function<void(std::shared_ptr<NSInputStream>)> completion) override {
        calls.push_back("newBodyStream");
        completion(NSInputStream::inputStreamWithData(Value::data(newBody.data(), newBody.size())));
    }
    void URLSessionDataTaskDidReceiveResponseCompletionHandler(NSURLSession&, NSURLSessionDataTask&,
                                                               std::shared_ptr<NSURLResponse>,
                                                               std::function<void(int)> completion) override {
        calls.push_back("response");
        completion(disposition);
    }
    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask&, const Value& data) override {
        body.append(data.bytes().begin(), data.bytes().end());
    }
    void URLSessionDataTaskDidBecomeDownloadTask(NSURLSession&, NSURLSessionDataTask&,
                                                 std::shared_ptr<NSURLSessionDownloadTask>) override {
        calls.push_back("becameDownload");
    }
    void URLSessionDataTaskWillCacheResponseCompletionHandler(
        NSURLSession&, NSURLSessionDataTask&, std::shared_ptr<NSCachedURLResponse>,
        std::function<void(std::shared_ptr<NSCachedURLResponse>)> completion) override {
        calls.push_back("willCache");
        // Declines to store, so the test can look into the cache and see that the answer counted.
        completion(nullptr);
    }
    void URLSessionDownloadTaskDidFinishDownloadingToURL(NSURLSession&, NSURLSessionDownloadTask&,
                                                         const Value& location) override {
        std::ifstream in(NSURL::path(location), std::ios::binary);
        // Read within the callback, while the file is there. This callback adds nothing to
        // `calls`; its trace is the content.
        downloaded.assign(std::istreambuf_iterator<char>(in), {});
    }
    void URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask&, const Value& e) override {
        error = e;
        completed = true;
    }
};

// A task delegate that overrides only the session-level challenge: the
// task-level method's base body hands the challenge to it.
class SessionChallengeOnly : public NSObject, public NSURLSessionTaskDelegate {
    RT_CLASS(SessionChallengeOnly, NSObject)
    int challenges = 0;
    bool completed = false;
    Value error;

    // The challenge without a task. It answers in the same way as the task-level overrides in the
    // other delegates.
    void URLSessionDidReceiveChallengeCompletionHandler(NSURLSession&, std::shared_ptr<NSURLAuthenticationChallenge> ch,
                                                        ChallengeCompletion completion) override {
        ++challenges;
        completion(NSURLSessionAuthChallengeUseCredential,
                   NSURLCredential::credentialForTrust(ch->protectionSpace()->serverTrust()));
    }
    void URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask&, const Value& e) override {
        error = e;
        completed = true;
    }
};

// The delegate is reached through the protocols it follows, and only those.
TEST(SessionDelegateProtocols, EachIsTheDelegateOrNone) {
    auto both = make<Recorder>();
    auto s = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
        NSURLSessionConfiguration::ephemeralSessionConfiguration(), both, nullptr);
    // The casts matter: the class has several protocol bases, each at its own place inside the
    // object, so the address of the whole object need not equal that of the part for one protocol.
    EXPECT_EQ(s->taskDelegate().get(), static_cast<NSURLSessionTaskDelegate*>(both.get()));
    EXPECT_EQ(s->dataDelegate().get(), static_cast<NSURLSessionDataDelegate*>(both.get()));
    EXPECT_EQ(s->downloadDelegate().get(), static_cast<NSURLSessionDownloadDelegate*>(both.get()));

    FakeServer server;
    ASSERT_TRUE(server.start());
    server.route("GET", "/ok", Reply::text(200, "ok"));
    auto taskOnly = make<SessionChallengeOnly>();
    auto s2 = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
        NSURLSessionConfiguration::ephemeralSessionConfiguration(), taskOnly, nullptr);
    EXPECT_EQ(s2->taskDelegate().get(), static_cast<NSURLSessionTaskDelegate*>(taskOnly.get()));
    EXPECT_EQ(s2->dataDelegate(), nullptr);
    EXPECT_EQ(s2->downloadDelegate(), nullptr);
    // The delegate has no data callbacks, so the body has nowhere to go. The load must still end
    // without an error and report it.
    s2->dataTaskWithURL(Value::url(server.url("/ok")))->resume();
    ASSERT_TRUE(runUntil([&] { return taskOnly->completed; }, 10));
    EXPECT_TRUE(taskOnly->error.isNil());
    s->invalidateAndCancel();
    s2->invalidateAndCancel();
}

// The same with the new-body-stream question left to the base body.
class BaseBodyStream : public UnlistedDelegate {
public:
    // Hands the question on without noting it in `calls`, so "newBodyStream" stays out of the list
    // whenever this class is the delegate.
    void URLSessionTaskNeedNewBodyStream(NSURLSession& s, NSURLSessionTask& t,
                                         std::function<void(std::shared_ptr<NSInputStream>)> completion) override {
        NSURLSessionTaskDelegate::URLSessionTaskNeedNewBodyStream(s, t, std::move(completion));
    }
};

// Shares one configuration between the sessions of a test, which lets the test look into its cache
// or take it away. The delegate is the one that overrides everything and lists nothing.
class OptionalMethodTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        delegate = make<UnlistedDelegate>();
        config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    }

    // Without an argument it uses the delegate in place at this moment, so a test that loops sets
    // the new delegate first.
    std::shared_ptr<NSURLSession> session(std::shared_ptr<NSURLSessionDelegate> d = nullptr) {
        return NSURLSession::sessionWithConfigurationDelegateDelegateQueue(config, d ? d : delegate,
                                                                           NSOperationQueue::mainQueue());
    }

    // Waits for the fixture's delegate, and does not reset its flag. Each delegate is therefore
    // good for one load.
    void load(std::shared_ptr<NSURLRequest> req) {
        session()->dataTaskWithRequest(std::move(req))->resume();
        ASSERT_TRUE(runUntil([&] { return delegate->completed; }, 10));
    }

    FreshDeviceFolder device;
    FakeServer server;
    std::shared_ptr<UnlistedDelegate> delegate;
    std::shared_ptr<NSURLSessionConfiguration> config;
};

}  // namespace

RT_REGISTER(UnlistedDelegate);
RT_REGISTER(SessionChallengeOnly);

// Guards the premise of the tests below: asked by selector, the delegate denies these methods, so
// calls that arrive cannot have depended on that question.
TEST_F(OptionalMethodTest, TheDelegateListsNoneOfItsOverrides) {
    EXPECT_FALSE(delegate->respondsToSelector("URLSession:dataTask:didReceiveResponse:completionHandler:"));
    EXPECT_FALSE(delegate->respondsToSelector("URLSession:task:didReceiveChallenge:completionHandler:"));
}

// One server, two delegates: the first overrides the challenge at task level, the second at
// session level, and both accept a certificate that the default check would refuse.
TEST_F(OptionalMethodTest, ChallengesReachAnUnlistedOverrideAtEitherLevel) {
    const auto& certs = TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    ServerOptions o;
    o.tls = true;
    o.certFile = certs.selfSignedCertFile;
    o.keyFile = certs.selfSignedKeyFile;
    FakeServer tls(o);
    tls.route("GET", "/", Reply::text(200, "trusted by the delegate"));
    ASSERT_TRUE(tls.start());

    load(NSURLRequest::requestWithURL(Value::url(tls.url("/"))));
    EXPECT_TRUE(delegate->error.isNil()) << delegate->error.description();
    ASSERT_FALSE(delegate->calls.empty());
    EXPECT_EQ(delegate->calls.front(), "challenge");
    EXPECT_EQ(delegate->body, "trusted by the delegate");

    // The task-level base body passes the challenge on to the session-level override, which must
    // see it once.
    auto sessionLevel = make<SessionChallengeOnly>();
    session(sessionLevel)->dataTaskWithURL(Value::url(tls.url("/")))->resume();
    ASSERT_TRUE(runUntil([&] { return sessionLevel->completed; }, 10));
    EXPECT_TRUE(sessionLevel->error.isNil()) << sessionLevel->error.description();
    EXPECT_EQ(sessionLevel->challenges, 1);
}

// The override refuses the redirect by default, so its being asked shows both in the calls and in
// the result.
TEST_F(OptionalMethodTest, ARedirectReachesAnUnlistedOverride) {
    server.route("GET", "/old", [](const RecordedRequest&) {
        Reply r = Reply::redirect(302, "/new");
        r.body = "moved";
        return r;
    });
    server.route("GET", "/new", Reply::text(200, "new"));
    load(NSURLRequest::requestWithURL(Value::url(server.url("/old"))));
    // Refused by the override: the 302 is the response.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"redirect 302", "response"}));
    EXPECT_EQ(delegate->body, "moved");
    // The new address was not requested, as a redirect followed without asking would have done.
    EXPECT_EQ(server.requestCount(), 1u);
}

// Each disposition is checked for the calls it leads to, the error it ends in, and the place where
// the 5000 bytes arrive.
TEST_F(OptionalMethodTest, TheResponseDispositionComesFromAnUnlistedOverride) {
    server.route("GET", "/body", Reply::text(200, std::string(5000, 'b')));
    struct Case {
        const char* name;
        int disposition;
        std::vector<std::string> calls;
        int code;
        // The body goes to the data callback, to the file or, when cancelled, to neither, so at
        // most one of these two is not zero.
        size_t dataBytes, downloadedBytes;
    } cases[] = {
        {"allow", NSURLSessionResponseAllow, {"response"}, 0, 5000, 0},
        {"cancel", NSURLSessionResponseCancel, {"response"}, NSURLErrorCancelled, 0, 0},
        {"become download", NSURLSessionResponseBecomeDownload, {"response", "becameDownload"}, 0, 0, 5000},
    };
    for (auto& c : cases) {
        // A new delegate per row, since the calls and the completion flag of the last one are
        // still set.
        delegate = make<UnlistedDelegate>();
        delegate->disposition = c.disposition;
        // No storing, so that the will-cache question stays out of these calls.
        config->setURLCache(nullptr);
        load(NSURLRequest::requestWithURL(Value::url(server.url("/body"))));
        EXPECT_EQ(delegate->calls, c.calls) << c.name;
        EXPECT_EQ(delegate->error.code(), c.code) << c.name;
        EXPECT_EQ(delegate->body.size(), c.dataBytes) << c.name;
        EXPECT_EQ(delegate->downloaded.size(), c.downloadedBytes) << c.name;
    }
}

// The reply is allowed to be stored for 600 seconds, so it is the override's refusal that keeps it
// out of the cache.
TEST_F(OptionalMethodTest, WillCacheReachesAnUnlistedOverride) {
    Reply cacheable = Reply::text(200, "keep me?");
    cacheable.headers.emplace_back("Cache-Control", "max-age=600");
    server.route("GET", "/cacheable", cacheable);
    auto req = NSURLRequest::requestWithURL(Value::url(server.url("/cacheable")));
    load(req);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"response", "willCache"}));
    // Refused by the override: nothing stored.
    EXPECT_FALSE(config->URLCache()->cachedResponseForRequest(*req));
}

TEST_F(OptionalMethodTest, A307AsksForANewBodyStream) {
    // A 307 keeps the method and the body, so the body is needed a second time, after the first
    // request has used up the stream.
    server.route("POST", "/307", Reply::redirect(307, "/echo"));
    server.route("POST", "/echo", [](const RecordedRequest& r) { return Reply::text(200, "echo " + r.body); });
    // The delegate that answers gives the body again; the base body copies
    // the original stream when it can be copied, and fails the task with
    // -1021 when it cannot.
    auto readOnce = [] {
        // Held by shared pointer, so copies of the reader share what is left of the text. Each
        // read hands out the front part and removes it: with room for 4 bytes the reads give
        // "read", " onc", "e" and then 0 for the end.
        auto left = std::make_shared<std::string>("read once");
        return NSInputStream::inputStreamWithReader([left](uint8_t* buffer, size_t max) {
            size_t n = std::min(max, left->size());
            std::memcpy(buffer, left->data(), n);
            left->erase(0, n);
            return static_cast<long>(n);
        });
    };
    // Each row has its own stream, made when the table is built; a stream that can be read once
    // would be no use to a second row.
    struct Case {
        const char* name;
        bool delegateAnswers;
        std::shared_ptr<NSInputStream> stream;
        std::string body;
        int code;
    } cases[] = {
        {"delegate", true, readOnce(), "echo again", 0},
        {"base copies", false, NSInputStream::inputStreamWithData(Value::data("copyable", 8)), "echo copyable", 0},
        {"base cannot copy", false, readOnce(), "", NSURLErrorRequestBodyStreamExhausted},
    };
    for (auto& c : cases) {
        // The base class of the two pointers is what the fixture stores, so one variable serves
        // both kinds of delegate.
        delegate = c.delegateAnswers ? make<UnlistedDelegate>() : make<BaseBodyStream>();
        delegate->newBody = "again";
        delegate->followRedirects = true;
        server.clearRequests();
        auto req = NSMutableURLRequest::requestWithURL(Value::url(server.url("/307")));
        req->setHTTPMethod("POST");
        req->setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
        req->setHTTPBodyStream(c.stream);
        session()->dataTaskWithRequest(req)->resume();
        ASSERT_TRUE(runUntil([&] { return delegate->completed; }, 10)) << c.name;
        EXPECT_EQ(delegate->error.code(), c.code) << c.name << " " << delegate->error.description();
        EXPECT_EQ(delegate->body, c.body) << c.name;
        bool asked = std::count(delegate->calls.begin(), delegate->calls.end(), "newBodyStream") > 0;
        // "newBodyStream" is noted by the answering delegate alone; the other one leaves the
        // question to the base body.
        EXPECT_EQ(asked, c.delegateAnswers) << c.name;
        // When the body cannot be given again, the first request has been made and the second is
        // not, so the count stays at 1.
        EXPECT_EQ(server.requestCount(), c.code ? 1u : 2u) << c.name;
    }
}

// --- delivery to a slow delegate ----------------------------------------------------

namespace {

// Counts what reaches it, on an operation queue of the test's own that the
// test suspends to play a delegate that has fallen behind.
class SlowConsumer : public NSObject, public NSURLSessionDataDelegate {
public:
    // All counters are atomic because the callbacks run on the session's delegate queue while the
    // test's thread reads them.
    std::atomic<int64_t> bytes{0};
    std::atomic<int> dataAfterCancel{0};
    std::atomic<bool> completed{false};
    std::atomic<int64_t> code{0};

    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask& task, const Value& data) override {
        // The state is looked at during delivery, so this counts the pieces that still got through
        // after cancel() was called.
        if (task.state() == NSURLSessionTaskStateCanceling) ++dataAfterCancel;
        bytes += static_cast<int64_t>(data.bytes().size());
    }
    void URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask&, const Value& error) override {
        // Stored before `completed`, so a test that sees the flag also sees the code.
        code = error.isError() ? error.code() : 0;
        completed = true;
    }
};

}  // namespace

// The body has no end, so memory is bounded only if the transfer stops reading when the delegate
// falls behind. The test goes through three phases: behind, caught up, and behind again with a
// cancel.
TEST(SessionDelivery, AFastEndlessBodyWaitsForASlowDelegateAndCancelOvertakesWhatIsQueued) {
    RawServer endless(RawOptions::endless("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n",
                                          std::string(64 << 10, 'e')));
    ASSERT_TRUE(endless.start());
    auto consumer = make<SlowConsumer>();
    auto queue = NSOperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    // Suspended from the start, so the first phase begins with a delegate that takes nothing at
    // all.
    queue->setSuspended(true);
    auto session = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
        NSURLSessionConfiguration::ephemeralSessionConfiguration(), consumer, queue);
    auto task = session->dataTaskWithURL(Value::url(endless.baseURL() + "/endless"));
    task->resume();
    // One read of the transport may overshoot the limit (curl reads up to 256 KiB at once).
    const int64_t bound = NSURLSessionTask::kQueuedBodyLimit + (256 << 10);
    // Bytes received by the transfer and not yet handed to the delegate have reached the limit at
    // which it pauses.
    auto full = [&] { return task->queuedBodyBytes() >= NSURLSessionTask::kQueuedBodyLimit; };

    // The delegate is behind: the transfer fills the queue to its limit and pauses.
    ASSERT_TRUE(runUntil(full, 10));
    // The peak is kept by the task, so a short overshoot between two looks of the test would be
    // found as well.
    EXPECT_LE(task->peakQueuedBodyBytes(), bound);
    EXPECT_EQ(consumer->bytes.load(), 0);

    // It catches up: the transfer goes on, well past the limit, without stalling.
    queue->setSuspended(false);
    // Eight times the limit cannot come out of the queue alone: the transfer must have paused and
    // gone on again several times.
    ASSERT_TRUE(runUntil([&] { return consumer->bytes.load() >= 8 * NSURLSessionTask::kQueuedBodyLimit; }, 20));
    EXPECT_LE(task->peakQueuedBodyBytes(), bound);
    // Behind again, with a backlog of several chunks (the transfer may be
    // paused with less than the limit queued: it waits for the delegate to
    // drain most of it).
    queue->setSuspended(true);
    // 65536 bytes. With the queue suspended nothing is taken away, so once reached the backlog is
    // still there when the cancel comes.
    const int64_t backlog = 4 * 16384;
    ASSERT_TRUE(runUntil([&] { return task->queuedBodyBytes() >= backlog; }, 10));

    // Cancel overtakes the backlog: none of it reaches the delegate (but for
    // a chunk already being handed over), and the end comes next.
    task->cancel();
    // Opened after the cancel, so the queue finds the waiting pieces already overtaken and must
    // drop them instead of handing them over.
    queue->setSuspended(false);
    ASSERT_TRUE(runUntil([&] { return consumer->completed.load(); }, 10));
    EXPECT_EQ(consumer->code.load(), NSURLErrorCancelled);
    // The one allowed is a piece whose delivery had begun when cancel() was called.
    EXPECT_LE(consumer->dataAfterCancel.load(), 1);
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
    EXPECT_LE(task->peakQueuedBodyBytes(), bound);
    // Everything queued was let go of.
    EXPECT_TRUE(runUntil([&] { return task->queuedBodyBytes() == 0; }, 5));
    session->finishTasksAndInvalidate();
}

// A GET with a delegate keeps its body for the URL cache only while the
// cache could keep it: an endless body is not gathered a second time beside
// what the delegate does with it.
TEST(SessionDelivery, ABodyKeptForTheCacheIsLetGoPastWhatTheCacheKeeps) {
    RawServer endless(RawOptions::endless("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n",
                                          std::string(64 << 10, 'e')));
    ASSERT_TRUE(endless.start());
    auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    // 1 MiB of memory and nothing on disk, small enough to be passed quickly by an endless body.
    config->setURLCache(NSURLCache::cacheWithMemoryCapacityDiskCapacityDiskPath(1 << 20, 0, ""));
    // The largest entry that the cache would accept, and so the most that is worth keeping for it.
    const int64_t kept = config->URLCache()->largestKeptEntry();
    auto consumer = make<SlowConsumer>();
    auto session = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(config, consumer, nullptr);
    auto task = session->dataTaskWithURL(Value::url(endless.baseURL() + "/endless"));
    task->resume();
    // 8 MiB is eight times the memory of the whole cache, so the point at which the copy should be
    // dropped lies far behind.
    ASSERT_TRUE(runUntil([&] { return consumer->bytes.load() >= 8 << 20; }, 20));
    EXPECT_LE(task->keptBodyBytes(), kept);
    task->cancel();
    ASSERT_TRUE(runUntil([&] { return consumer->completed.load(); }, 10));
    session->finishTasksAndInvalidate();
}

// A delivery to an idle delegate queue may run on the transfer thread; one
// that blocks there must not hold up the requests of another session.
TEST(SessionDelivery, AHandlerBlockingInOneSessionHoldsUpNoOtherSessionsRequests) {
    FakeServer server;
    server.route("GET", "/", Reply::text(200, "ok"));
    ASSERT_TRUE(server.start());
    auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    // Two separate sessions made from one configuration, one to be blocked and one that must not
    // notice.
    auto blocking = NSURLSession::sessionWithConfiguration(config);
    auto other = NSURLSession::sessionWithConfiguration(config);
    auto request = NSURLRequest::requestWithURL(Value::url(server.url("/")));
    // Holds the blocked handler until the other session has been tried. Latch and flags are
    // locals, so the test may not leave while that handler still uses them.
    std::latch release(1);
    std::atomic<bool> blocked{false}, unblocked{false}, returned{false};
    // Until a completion handler runs on the transfer thread (the first may
    // not: the thread standing by for it may not be up yet), which then blocks.
    for (int attempt = 0; attempt < 20 && !blocked; ++attempt) {
        // Set back before each attempt, so the wait below ends on this attempt's handler and not
        // on an earlier one.
        returned = false;
        blocking
            ->dataTaskWithRequestCompletionHandler(request,
                                                   [&](const Value&, auto, const Value&) {
                                                       // 16 bytes is the most a thread name takes on Linux,
                                                       // the closing zero included.
                                                       char name[16] = {};
                                                       pthread_getname_np(pthread_self(), name, sizeof name);
                                                       // Only a handler on the transfer thread is of use
                                                       // here. On another thread it returns at once, and
                                                       // the loop tries again.
                                                       if (std::string(name) == "url-engine") {
                                                           blocked = true;
                                                           release.wait();
                                                           unblocked = true;  // the last it touches
                                                           return;
                                                       }
                                                       returned = true;
                                                   })
            ->resume();
        ASSERT_TRUE(runUntil([&] { return blocked || returned; }, 10));
    }
    // If none of the attempts ran on the transfer thread, the situation was not produced, and the
    // test says so.
    ASSERT_TRUE(blocked);
    // Meanwhile the other session's requests go and come back, one after another.
    for (int i = 0; i < 3; ++i) {
        std::atomic<bool> done{false};
        std::string body;
        other
            ->dataTaskWithRequestCompletionHandler(request,
                                                   [&](const Value& data, auto, const Value&) {
                                                       body.assign(data.bytes().begin(), data.bytes().end());
                                                       done = true;
                                                   })
            ->resume();
        // An EXPECT on purpose: returning here would destroy the latch while the other thread
        // still waits on it.
        EXPECT_TRUE(runUntil([&] { return done.load(); }, 10)) << i;
        EXPECT_EQ(body, "ok");
    }
    release.count_down();
    // Waits until the handler has touched its last local, so that the variables it refers to can
    // go out of scope.
    ASSERT_TRUE(runUntil([&] { return unblocked.load(); }, 10));
    blocking->finishTasksAndInvalidate();
    other->finishTasksAndInvalidate();
}

// --- exiting with transfers in flight -------------------------------------------------

namespace {

// Both a switch and a message: when it is set, the test plays the probe, and its value holds two
// addresses and a folder separated by spaces.
constexpr const char* kExitProbeVariable = "NET_EXIT_PROBE_URLS";

// Counts the bytes of the data tasks, so that the probe knows when transfers are truly under way.
// What is downloaded is ignored.
class ExitProbeDelegate : public NSObject, public NSURLSessionDataDelegate, public NSURLSessionDownloadDelegate {
public:
    std::atomic<int64_t> bytes{0};
    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask& task, const Value& data) override {
        bytes += static_cast<int64_t>(data.bytes().size());
        (void)task;
    }
    void URLSessionDownloadTaskDidFinishDownloadingToURL(NSURLSession&, NSURLSessionDownloadTask&,
                                                         const Value&) override {}
};

// Starts delegate, completion-handler and download transfers against the
// two servers, waits until data flows, and exits the process from the
// middle of it all.
[[noreturn]] void exitWithTransfersInFlight(const std::string& endlessURL, const std::string& slowURL) {
    auto delegate = make<ExitProbeDelegate>();
    auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    auto withDelegate = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(config, delegate, nullptr);
    auto plain = NSURLSession::sessionWithConfiguration(config);
    // Four rounds of three tasks make twelve transfers: eight on endless bodies and four still
    // waiting for a late reply when the process ends.
    for (int i = 0; i < 4; ++i) {
        withDelegate->dataTaskWithURL(Value::url(endlessURL))->resume();
        withDelegate->downloadTaskWithURL(Value::url(endlessURL))->resume();
        plain
            ->dataTaskWithRequestCompletionHandler(NSURLRequest::requestWithURL(Value::url(slowURL)),
                                                   [](const Value&, auto, const Value&) {})
            ->resume();
    }
    // Tasks keep being made and resumed on the shared session (its protocol
    // registry, here with a class that declines everything, and the resume
    // hook) from a pool thread until the very end.
    NSURLProtocolClass declining;
    declining.name = "ExitProbeDecliningProtocol";
    // Asked for each new request and says no every time, so the registry is used constantly but
    // the loads go their usual way.
    declining.canInitWithRequest = [](const NSURLRequest&) { return false; };
    declining.create = [] { return make<NSURLProtocol>(); };
    NSURLProtocol::registerProtocolClass(declining);
    // Endless by design: it must still be making tasks while the exit runs. The address is
    // captured by value, so the loop does not depend on this function's frame.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [slowURL] {
        for (;;) {
            auto task = NSURLSession::sharedSession()->dataTaskWithURL(Value::url(slowURL));
            task->resume();
            task->cancel();
        }
    });
    // An upper limit for the wait. If the data is slow to come, the probe exits anyway and does
    // not hang.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (delegate->bytes.load() < (4 << 20) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    // std::exit runs the exit handlers and the destructors of static objects but does not unwind
    // the stack, so the sessions and the delegate made here stay as they are, with their transfers
    // running.
    std::exit(0);
}

}  // namespace

// One test in two roles: started normally, it launches this binary again with the variable set and
// judges how that process ends; with the variable set, it is that process.
TEST(SessionExit, ExitingWithTransfersInFlightIsClean) {
    if (const char* urls = std::getenv(kExitProbeVariable)) {
        std::string both(urls);
        // Cut at the first two spaces: the endless address, the slow address, and everything after
        // them as the folder, which may therefore contain spaces itself.
        auto space = both.find(' ');
        auto second = both.find(' ', space + 1);
        // The probe uses the parent's folder. It leaves through std::exit, which destroys no
        // locals, so the parent is the one to clean up.
        DeviceFolder::setPath(both.substr(second + 1));
        exitWithTransfersInFlight(both.substr(0, space), both.substr(space + 1, second - space - 1));
    }
    RawServer endless(RawOptions::endless("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n",
                                          std::string(64 << 10, 'x')));
    FakeServer slow;
    Reply late = Reply::text(200, "late");
    // Three seconds are long enough for the completion-handler requests to be open when the probe
    // exits.
    late.delay = std::chrono::milliseconds(3000);
    slow.route("GET", "/late", late);
    ASSERT_TRUE(endless.start() && slow.start());
    FreshDeviceFolder device;  // the probe's downloads go into it
    // The probe runs in a process of its own (this test binary again), so
    // that its exit runs every exit handler and static destructor while
    // the platform's threads still deliver.
    for (int run = 0; run < 3; ++run) {
        // Leak checking is off in the probe: what is in flight at exit is
        // not leaked, and the checker can deadlock with a report of the
        // memory errors looked for here. A hung probe is killed.
        std::string command =
            std::string(kExitProbeVariable) + "='" + endless.baseURL() + "/ " + slow.url("/late") + " " + device.path +
            "' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" timeout -s KILL 60 /proc/" + std::to_string(::getpid()) +
            "/exe --gtest_filter=SessionExit.ExitingWithTransfersInFlightIsClean 2>&1 >/dev/null";
        // In the command, 2>&1 comes before >/dev/null, so errors go into the pipe that is read
        // here while normal output is dropped. The binary is found through /proc with this
        // process's own number, because "self" would mean whichever process looked it up.
        FILE* child = ::popen(command.c_str(), "r");
        ASSERT_TRUE(child);
        std::string errors;
        char buffer[4096];
        // Reads to the end of the output before closing. A probe with much to report would
        // otherwise stand still on a full pipe.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) errors.append(buffer, n);
        int status = ::pclose(child);
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << ": " << errors;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << run << ": " << errors;
        // Searches the text as well as checking the exit status, so a report that did not change
        // the status is still noticed.
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << "run " << run << ": " << errors;
    }
}

// --- connection reuse -----------------------------------------------------------------

TEST(SessionConnections, PooledConnectionsOutliveABatchAndServeTheRequestsAfterIt) {
    RawServer server(RawOptions::keepAliveReply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    ASSERT_TRUE(server.start());
    // Completion handlers on the main queue, which runUntil drives.
    auto session = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
        NSURLSessionConfiguration::ephemeralSessionConfiguration(), nullptr, NSOperationQueue::mainQueue());
    // Plain integers are enough: the handlers run on the main queue, which runUntil drives on this
    // thread.
    int done = 0, failed = 0;
    // Starts one request and returns. A reply counts as good when it has no error and exactly the
    // two bytes of "ok", and every reply counts as done.
    auto get = [&] {
        session
            ->dataTaskWithRequestCompletionHandler(NSURLRequest::requestWithURL(Value::url(server.baseURL() + "/")),
                                                   [&](const Value& data, auto, const Value& error) {
                                                       if (!error.isNil() || data.bytes().size() != 2) ++failed;
                                                       ++done;
                                                   })
            ->resume();
    };
    // A batch uses all six connections a host may have: the server answers
    // only once six are open.
    auto batch = [&] {
        // Without this hold a fast server could answer the first requests before more connections
        // were opened, and the count would depend on timing.
        server.holdRepliesUntilOpen(6);
        // Relative to what is done so far, so the same function serves for both batches.
        int target = done + 64;
        for (int i = 0; i < 64; ++i) get();
        bool finished = runUntil([&] { return done == target; }, 20);
        // Lifted before returning, whether or not the batch ended in time, as single requests
        // would otherwise wait for connections that nobody opens.
        server.holdRepliesUntilOpen(0);
        return finished;
    };
    // 64 at once: the engine opens its per-host limit of connections.
    ASSERT_TRUE(batch());
    // 64 requests at once and exactly six connections: the other 58 waited for their turn on
    // these.
    EXPECT_EQ(server.connectionCount(), 6u);
    // Then one after another, and another batch: all on the connections kept.
    for (int i = 0; i < 64; ++i) {
        // One at a time: the next request starts when the one before is done, so a single
        // connection is busy while the others stand idle and must be kept.
        int target = done + 1;
        get();
        ASSERT_TRUE(runUntil([&] { return done == target; }, 10)) << i;
    }
    ASSERT_TRUE(batch());
    EXPECT_EQ(failed, 0);
    // The same number as after the first batch, so neither the single requests nor the second
    // batch needed a new connection.
    EXPECT_EQ(server.connectionCount(), 6u);
    session->finishTasksAndInvalidate();
}
