/*
 * Exercises two flavours of a URL session manager, CR and SDP, against a local server that answers
 * with fixed or delayed replies. The fixture installs the task hooks, starts the server with its
 * common routes and keeps hold of the managers and observers that the tests create. A typical test
 * makes a task, resumes it, then turns the main run loop with runUntil until a completion handler,
 * a notification or a delegate lookup shows the outcome. Many checks drain the main run loop once
 * more before counting, so that a surplus call would be seen. What callbacks write from other
 * threads is held in atomics or behind a mutex.
 */
#include "http/URLSessionManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/net/NSURLCache.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"

using namespace sandbox;

namespace {

// Shared ground for the tests. Managers and observer tokens go into vectors here and not just into
// locals, so that TearDown can end them even when a failed ASSERT leaves a test early.
class URLSessionManagerTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // The task hooks, as the application's start-up sequence installs them.
        auto& startup = StartupSequence::shared();
        // The sequence is shared by the whole process while SetUp runs for each test, so the guard
        // keeps the steps from being added and run a second time. Both flavours install their
        // hooks, which is why one state change of a task is announced twice in the hook test.
        if (!startup.hasRun()) {
            CRURLSessionTaskSwizzling::addStartupStep(startup);
            SDPURLSessionTaskSwizzling::addStartupStep(startup);
            startup.run();
        }
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a server that did not start. TearDown runs all the same.
        ASSERT_TRUE(server.start());
        server.route("GET", "/json", Reply::text(200, R"({"a":1})", "application/json"));
        server.route("GET", "/empty", Reply::text(200, "", "application/json"));
        server.route("GET", "/file", Reply::text(200, "file contents", "text/plain"));
        // The 300 ms delay leaves a window in which a test can suspend, pause or cancel the task
        // before its reply arrives.
        server.route("GET", "/slow", [](const RecordedRequest&) {
            Reply r = Reply::text(200, "{}", "application/json");
            r.delay = std::chrono::milliseconds(300);
            return r;
        });
    }
    void TearDown() override {
        // The order matters. Cancelling the managers first sends out the last completions,
        // draining then runs those queued on the main loop while the fixture still exists, and the
        // observers are removed last, so notifications posted until then still find their
        // recorders.
        for (auto& m : cr) m->invalidateSessionCancelingTasksResetSession(true, false);
        for (auto& m : sdp) m->invalidateSessionCancelingTasks(true);
        drainMainRunLoop();
        for (auto& t : tokens) NSNotificationCenter::defaultCenter()->removeObserver(t.get());
        PlatformTest::TearDown();
    }
    // The manager is stored as well as returned. The extra reference keeps it alive until TearDown
    // has invalidated its session.
    std::shared_ptr<CRURLSessionManager> makeCR() {
        cr.push_back(CRURLSessionManager::create());
        return cr.back();
    }
    // Creation takes two steps here, the allocation and then the initializer, where the CR flavour
    // has a single create call. The manager is stored only after both are done.
    std::shared_ptr<SDPURLSessionManager> makeSDP() {
        auto m = make<SDPURLSessionManager>();  // the way a subclass is made
        m->initWithSessionConfiguration(nullptr);
        sdp.push_back(m);
        return m;
    }
    // Notifications of `name`, recorded on the posting thread; read through
    // snapshots, since the posts may come from any thread.
    struct Seen {
        std::mutex mutex;
        std::vector<NSNotification> list;
        std::vector<NSNotification> snapshot() {
            std::lock_guard lock(mutex);
            return list;
        }
        // Each reading copies the list under the lock, so two readings in a row may differ if a
        // post comes in between.
        size_t size() { return snapshot().size(); }
        bool empty() { return size() == 0; }
        // Returns by value because the snapshot it reads is a temporary. The list must not be
        // empty, so tests wait for a first entry before they call this.
        NSNotification back() { return snapshot().back(); }
        void clear() {
            std::lock_guard lock(mutex);
            list.clear();
        }
    };
    // Starts recording at once, so it has to be called before the action whose notifications are
    // wanted. The block shares ownership of the record, which therefore stays valid for as long as
    // the observer is registered, even when the test's own pointer is gone.
    std::shared_ptr<Seen> watch(const std::string& name) {
        auto seen = std::make_shared<Seen>();
        // The nil object means notifications from every sender are recorded. A test with more than
        // one task in play must pick out its own by comparing the object.
        tokens.push_back(NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            name, Value(), nullptr, [seen](const NSNotification& n) {
                std::lock_guard lock(seen->mutex);
                seen->list.push_back(n);
            }));
        return seen;
    }
    std::shared_ptr<NSURLRequest> get(const std::string& path) {
        return NSURLRequest::requestWithURL(Value::url(server.url(path)));
    }
    // Declared first and so destroyed last: the vectors below let go of their managers before the
    // server goes away.
    FakeServer server;
    std::vector<std::shared_ptr<CRURLSessionManager>> cr;
    std::vector<std::shared_ptr<SDPURLSessionManager>> sdp;
    std::vector<std::shared_ptr<NSNotificationToken>> tokens;
};

TEST_F(URLSessionManagerTest, CompletionRunsOnceOnTheMainQueueWithTheSerializedObject) {
    auto m = makeSDP();
    int calls = 0;
    bool onMain = false;
    // The error starts as a non-nil marker. The nil check at the end then proves that the handler
    // passed nil, where a nil start would also pass if nothing had been assigned.
    Value object, error = Value("unset");
    auto task =
        m->dataTaskWithRequestCompletionHandler(get("/json"), [&](auto response, const Value& o, const Value& e) {
            ++calls;
            onMain = NSThread::isMainThread();
            object = o;
            error = e;
            EXPECT_TRUE(std::dynamic_pointer_cast<NSHTTPURLResponse>(response));
        });
    ASSERT_TRUE(task);
    // A new task does not start by itself. It is already described and has its delegate before
    // resume, so no event can arrive for a task the manager does not know.
    EXPECT_EQ(task->state(), NSURLSessionTaskStateSuspended);
    EXPECT_EQ(task->taskDescription().str(), m->taskDescriptionForSessionTasks());
    EXPECT_TRUE(m->delegateForTask(*task));
    task->resume();
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    // The wait above ends at the first call. Draining the loop gives a second, wrongly queued call
    // the chance to run before the count is compared with 1.
    drainMainRunLoop();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(object, D({{"a", 1}}));
    EXPECT_TRUE(error.isNil());
    // The handler may run before the manager has let go of the task's delegate, so the removal is
    // polled for and not checked once.
    EXPECT_TRUE(runUntil([&] { return !m->delegateForTask(*task); }));
}

// A raw-bytes serializer that notes where each response is serialized.
template <class F>
class WhereSerializer : public HTTPResponseSerializerT<F> {
public:
    // Mutable because the override below is const, yet has to take the lock and add an entry.
    mutable std::mutex mutex;
    mutable std::vector<std::pair<dispatch_queue_t, std::shared_ptr<NSOperationQueue>>> places;
    Value responseObjectForResponseDataError(const std::shared_ptr<NSURLResponse>& response, const Value& data,
                                             Value* error) const override {
        {
            // The inner scope releases the lock before the base class does its work. Responses
            // handled at the same time on the concurrent queue are then not made to wait for each
            // other's serialization.
            std::lock_guard lock(mutex);
            // Notes both views of the current place, the dispatch queue and the operation queue,
            // since the test compares the first with the processing queue and the second with the
            // manager's own operation queue.
            places.emplace_back(dispatch_current_queue(), NSOperationQueue::currentQueue());
        }
        return HTTPResponseSerializerT<F>::responseObjectForResponseDataError(response, data, error);
    }
};

// Small bodies, large ones and downloads alike: serialization runs on the
// copy's concurrent processing queue, never on the session's delegate queue.
TEST_F(URLSessionManagerTest, EveryResponseIsSerializedOnTheProcessingQueue) {
    server.route("GET", "/big", Reply::text(200, std::string(100000, 'x'), "application/octet-stream"));
    // A generic lambda, so that the same steps compile for both manager types. An ASSERT inside it
    // returns from the lambda alone, and a failure with one copy still leaves the other to be
    // checked.
    auto check = [&](auto m, auto serializer, const char* copy) {
        using Manager = typename decltype(m)::element_type;
        serializer->init();
        m->setResponseSerializer(serializer);
        // Counts the three requests below, which run at the same time. It is atomic so that the
        // handlers and the waiting condition can use it from different threads.
        std::atomic<int> done{0};
        auto onDone = [&](auto, const Value&, const Value& e) {
            EXPECT_TRUE(e.isNil()) << copy << " " << e.description();
            ++done;
        };
        m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(get("/empty"), nullptr, nullptr, onDone)
            ->resume();
        m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(get("/big"), nullptr, nullptr, onDone)
            ->resume();
        m->downloadTaskWithRequestProgressDestinationCompletionHandler(get("/file"), nullptr, nullptr, onDone)
            ->resume();
        ASSERT_TRUE(runUntil([&] { return done.load() == 3; })) << copy;
        std::lock_guard lock(serializer->mutex);
        // One entry for each of the three requests: a missing entry would mean a response that
        // skipped the serializer, an extra one a response serialized twice.
        ASSERT_EQ(serializer->places.size(), 3u) << copy;
        for (const auto& [queue, operationQueue] : serializer->places) {
            // The processing queue is asked of the manager's type and not of the instance, so it
            // is the same for all managers of one flavour.
            EXPECT_EQ(queue, Manager::processingQueue()) << copy;
            EXPECT_NE(operationQueue, m->operationQueue()) << copy;
        }
    };
    check(makeCR(), make<WhereSerializer<CRFlavour>>(), "CR");
    check(makeSDP(), make<WhereSerializer<SDPFlavour>>(), "SDP");
}

TEST_F(URLSessionManagerTest, CompletionQueueAndGroupAreHonoured) {
    auto m = makeCR();
    auto queue = dispatch_queue_create("test.completion", DISPATCH_QUEUE_SERIAL);
    auto group = dispatch_group_create();
    // Both are set before the task is made, so they are in place whenever the completion is
    // delivered.
    m->setCompletionQueue(queue);
    m->setCompletionGroup(group);
    std::atomic<bool> onQueue{false}, inGroup{false}, done{false};
    m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
         get("/json"), nullptr, nullptr,
         [&](auto, const Value&, const Value&) {
             onQueue = dispatch_current_queue() == queue;
             // A group wait with no timeout returns zero only when the group is empty. A non-zero
             // result inside the handler therefore shows that the running handler is itself
             // counted in the group.
             inGroup = dispatch_group_wait(group, DISPATCH_TIME_NOW) != 0;
             // Set last, so that the two results above are already written when the waiting test
             // sees this flag.
             done = true;
         })
        ->resume();
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_TRUE(onQueue);
    EXPECT_TRUE(inGroup);
    // The group is left only after the handler has returned, which can be later than the moment
    // the flag was seen, hence the polling.
    EXPECT_TRUE(runUntil([&] { return dispatch_group_wait(group, DISPATCH_TIME_NOW) == 0; }));
}

TEST_F(URLSessionManagerTest, CompletionNotificationCarriesItsUserInfo) {
    auto complete = watch(kHTTPTaskDidCompleteNotification);
    auto m = makeCR();
    bool done = false;
    auto task = m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
        get("/empty"), nullptr, nullptr, [&](auto, const Value& o, const Value&) {
            // An empty body gives a nil object even though the reply is declared as JSON.
            EXPECT_TRUE(o.isNil());
            done = true;
        });
    task->resume();
    // Waits for both signs of the end, because neither the handler nor the notification is assumed
    // to come first.
    ASSERT_TRUE(runUntil([&] { return done && !complete->empty(); }));
    const NSNotification n = complete->back();
    // Compares identity and not equality: the notification has to carry this very task, and the
    // line below it the manager's own serializer.
    EXPECT_TRUE(n.object.isIdenticalTo(Value(std::static_pointer_cast<NSObject>(task))));
    EXPECT_TRUE(n.userInfo[kHTTPTaskCompleteResponseSerializerKey].isIdenticalTo(Value(m->responseSerializer())));
    EXPECT_TRUE(n.userInfo[kHTTPTaskCompleteMetricsKey].isObject());
    // The data of an empty body is an empty data value and not nil. A nil entry is what the
    // download test expects, where the body went to a file.
    EXPECT_EQ(n.userInfo[kHTTPTaskCompleteResponseDataKey], Value::data(Bytes{}));
    EXPECT_TRUE(n.userInfo[kHTTPTaskCompleteErrorKey].isNil());
    EXPECT_TRUE(n.userInfo[kHTTPTaskCompleteAssetPathKey].isNil());

    done = false;
    // Without clearing the record, the wait below would be satisfied by the first task's
    // notification and the check would read the wrong user info.
    complete->clear();
    m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
         NSURLRequest::requestWithURL(Value::url("http://127.0.0.1:" + std::to_string(server.port() + 0) + "/json")),
         nullptr, nullptr, [&](auto, const Value&, const Value&) { done = true; })
        ->resume();
    ASSERT_TRUE(runUntil([&] { return done && !complete->empty(); }));
    // The JSON object of this reply arrives as a dictionary, where the empty reply before it had
    // nothing to serialize.
    EXPECT_TRUE(complete->back().userInfo[kHTTPTaskCompleteSerializedResponseKey].isDictionary());
}

TEST_F(URLSessionManagerTest, TransportErrorsSkipTheSerializer) {
    auto m = makeSDP();
    Value error;
    // Nothing listens on the closed port, so the connection is refused and there is no response to
    // serialize.
    m->dataTaskWithRequestCompletionHandler(
         NSURLRequest::requestWithURL(Value::url("http://127.0.0.1:" + std::to_string(closedPort()) + "/")),
         [&](auto, const Value& o, const Value& e) {
             EXPECT_TRUE(o.isNil());
             error = e;
         })
        ->resume();
    ASSERT_TRUE(runUntil([&] { return !error.isNil(); }));
    // The domain is the point of the test: the error is the one from the URL loading layer, not
    // one a serializer raised over missing data.
    EXPECT_EQ(error.domain(), NSURLErrorDomain);
    EXPECT_EQ(error.code(), NSURLErrorCannotConnectToHost);
}

// The handler is handed along to the completion queue rather than copied:
// it still runs once, on success and on failure, and what it holds is let
// go once it has run.
TEST_F(URLSessionManagerTest, TheHandlerRunsOnceAndWhatItHoldsIsReleased) {
    auto m = makeCR();
    for (bool fails : {false, true}) {
        // The use count serves as the probe. The local holds one reference and each live copy of
        // the handler one more, so a count of 1 means that no handler is left holding it.
        auto token = std::make_shared<int>(0);
        std::atomic<int> calls{0};
        auto request =
            fails ? NSURLRequest::requestWithURL(Value::url("http://127.0.0.1:" + std::to_string(closedPort()) + "/"))
                  : get("/json");
        m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
             request, nullptr, nullptr,
             [&calls, token](auto, const Value& o, const Value& e) {
                 ++calls;
                 ++*token;
                 // Exactly one of the two must be nil: success gives an object and no error,
                 // failure an error and no object.
                 EXPECT_NE(o.isNil(), e.isNil());
             })
            ->resume();
        ASSERT_TRUE(runUntil([&] { return calls.load() > 0; })) << fails;
        // Polled because the handler can be destroyed a moment after it has returned, when the
        // count of calls is already 1.
        EXPECT_TRUE(runUntil([&] { return token.use_count() == 1; })) << fails;
        drainMainRunLoop();
        EXPECT_EQ(calls.load(), 1) << fails;
        EXPECT_EQ(*token, 1) << fails;
    }
}

TEST_F(URLSessionManagerTest, ResumeOfASuspendedTaskIsAnnouncedOncePerCopyOfTheHooks) {
    auto hookResume = watch(kHTTPTaskHookResumeNotification);
    auto hookSuspend = watch(kHTTPTaskHookSuspendNotification);
    auto managerResume = watch(kHTTPTaskDidResumeNotification);
    auto managerSuspend = watch(kHTTPTaskDidSuspendNotification);
    auto mine = makeCR();
    // Stands by as a second listener. It did not create the task, so it must add nothing to the
    // counts below.
    auto other = makeSDP();
    auto task = mine->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(get("/slow"), nullptr, nullptr,
                                                                                         nullptr);
    Value me = Value(std::static_pointer_cast<NSObject>(task));
    // Counts the notifications whose object is this very task, so that those of any other task do
    // not disturb the numbers.
    auto about = [me](const std::shared_ptr<Seen>& seen) {
        size_t n = 0;
        for (const auto& note : seen->snapshot()) n += note.object.isIdenticalTo(me) ? 1 : 0;
        return n;
    };
    task->resume();
    // Checked with no wait in between, so the hooks must post before resume returns. One change
    // from suspended to running, announced by two sets of hooks, gives 2.
    EXPECT_EQ(about(hookResume), 2u);  // both copies' hooks chain
    task->resume();                    // already running: nothing
    EXPECT_EQ(about(hookResume), 2u);
    task->suspend();
    // The second call finds the task already suspended and is not announced, so the count stays at
    // one change times two hooks.
    task->suspend();
    EXPECT_EQ(about(hookSuspend), 2u);
    // The managers' own notifications are waited for, unlike those of the hooks. The wait asks for
    // at least 2, and the exact comparison comes after the drain, so that a third one would be
    // noticed.
    ASSERT_TRUE(runUntil([&] { return about(managerResume) >= 2 && about(managerSuspend) >= 2; }))
        << about(managerResume) << " " << about(managerSuspend);
    drainMainRunLoop();
    // Only the owning manager announces: the other manager ignores the task.
    EXPECT_EQ(about(managerResume), 2u);
    EXPECT_EQ(about(managerSuspend), 2u);
    task->cancel();
    (void)other;
}

TEST_F(URLSessionManagerTest, ProgressObjectsDriveTheirTasks) {
    auto m = makeCR();
    Value error;
    auto task = m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
        get("/slow"), nullptr, nullptr, [&](auto, const Value&, const Value& e) { error = e; });
    auto progress = m->downloadProgressForTask(task);
    ASSERT_TRUE(progress);
    // Before any response the length of the body is not known, and the progress says so with the
    // platform's marker for an unknown size.
    EXPECT_EQ(progress->totalUnitCount(), NSURLSessionTransferSizeUnknown);
    EXPECT_TRUE(m->uploadProgressForTask(task));
    task->resume();
    // Each of the three calls goes to the progress object and is checked on the task. The slow
    // route keeps the request open, so the task does not complete between the steps.
    progress->pause();
    EXPECT_EQ(task->state(), NSURLSessionTaskStateSuspended);
    progress->resume();
    EXPECT_EQ(task->state(), NSURLSessionTaskStateRunning);
    progress->cancel();
    ASSERT_TRUE(runUntil([&] { return !error.isNil(); }));
    EXPECT_EQ(error.code(), NSURLErrorCancelled);
}

// Progress objects asked for in the middle of a transfer (the CR copy makes
// them then) start at what arrived so far, follow the rest and still drive
// their task.
TEST_F(URLSessionManagerTest, ProgressAskedForMidTransferStartsAtTheCountsSoFar) {
    server.route("GET", "/endless", Reply::endlessBody(std::string(4096, 'x'), "application/octet-stream"));
    auto check = [&](auto m, const char* copy) {
        Value error;
        // Shared with the block and not captured by reference, because the manager keeps the block
        // after this lambda has returned.
        auto chunks = std::make_shared<std::atomic<int>>(0);  // the task's counters are its delivery thread's
        m->setDataTaskDidReceiveDataBlock([chunks](auto&, auto&, const Value&) { ++*chunks; });
        auto task = m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
            get("/endless"), nullptr, nullptr, [&](auto, const Value&, const Value& e) { error = e; });
        task->resume();
        // The progress must not be asked for before data has arrived, or the test would only show
        // the ordinary start at zero.
        ASSERT_TRUE(runUntil([&] { return *chunks > 0; })) << copy;
        auto progress = m->downloadProgressForTask(task);
        ASSERT_TRUE(progress) << copy;
        const int64_t first = progress->completedUnitCount();
        EXPECT_GT(first, 0) << copy;
        // The body has no end, so the count is sure to grow past the first reading if the progress
        // follows the transfer.
        EXPECT_TRUE(runUntil([&] { return progress->completedUnitCount() > first; })) << copy;
        // With an endless body the task cannot finish by itself. The cancellation ends it and at
        // the same time shows that a progress made late still controls its task.
        progress->cancel();
        ASSERT_TRUE(runUntil([&] { return !error.isNil(); })) << copy;
        EXPECT_EQ(error.code(), NSURLErrorCancelled) << copy;
    };
    check(makeCR(), "CR");
    check(makeSDP(), "SDP");
}

TEST_F(URLSessionManagerTest, DownloadProgressIsReportedForBothCopies) {
    server.route("GET", "/big", Reply::text(200, std::string(100000, 'x'), "application/octet-stream"));
    auto crm = makeCR();
    auto sdpm = makeSDP();
    for (int copy = 0; copy < 2; ++copy) {
        // Atomic because the progress block may run on another thread than the one reading the
        // value at the end.
        std::atomic<double> last{0};
        bool done = false;
        auto onProgress = [&](NSProgress& p) { last = p.fractionCompleted(); };
        auto onDone = [&](auto, const Value&, const Value&) { done = true; };
        // The two arms of the conditional must have one type, so each task pointer is cast to the
        // common base class.
        auto task = copy == 0 ? std::static_pointer_cast<NSURLSessionTask>(
                                    crm->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
                                        get("/big"), nullptr, onProgress, onDone))
                              : std::static_pointer_cast<NSURLSessionTask>(
                                    sdpm->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
                                        get("/big"), nullptr, onProgress, onDone));
        task->resume();
        ASSERT_TRUE(runUntil([&] { return done; }));
        // The last report must cover the whole body: 100000 of 100000 bytes is a fraction of 1.0.
        // A transfer that left out its final report would stay below it.
        EXPECT_DOUBLE_EQ(last.load(), 1.0) << copy;
    }
}

TEST_F(URLSessionManagerTest, DownloadsMoveToTheDestination) {
    auto m = makeCR();
    auto moved = watch(kHTTPSessionDownloadTaskDidMoveFileSuccessfullyNotification);
    auto complete = watch(kHTTPTaskDidCompleteNotification);
    std::string target = temporaryRoot() + "/downloaded.txt";
    Value object;
    // The destination block names the final place. The manager moves the finished download there,
    // and the handler receives that file URL as its object.
    auto task = m->downloadTaskWithRequestProgressDestinationCompletionHandler(
        get("/file"), nullptr, [&](const Value&, const auto&) { return NSURL::fileURLWithPath(target); },
        [&](auto, const Value& o, const Value& e) {
            EXPECT_TRUE(e.isNil());
            object = o;
        });
    task->resume();
    ASSERT_TRUE(runUntil([&] { return !object.isNil() && !complete->empty(); }));
    EXPECT_EQ(NSURL::path(object), target);
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "file contents");
    EXPECT_EQ(moved->size(), 1u);
    // A download has its body in a file, so the notification carries the path of the file in place
    // of the data.
    EXPECT_TRUE(complete->back().userInfo[kHTTPTaskCompleteResponseDataKey].isNil());
    EXPECT_EQ(NSURL::path(complete->back().userInfo[kHTTPTaskCompleteAssetPathKey]), target);

    // The manager-level block wins over the per-task destination.
    std::string other = temporaryRoot() + "/manager.txt";
    m->setDownloadTaskDidFinishDownloadingBlock(
        [&](NSURLSession&, NSURLSessionDownloadTask&, const Value&) { return NSURL::fileURLWithPath(other); });
    bool perTask = false;
    // Reset to nil so that the wait below ends with the second download and not with what the
    // first one left behind.
    object = Value();
    m->downloadTaskWithRequestProgressDestinationCompletionHandler(
         get("/file"), nullptr,
         [&](const Value&, const auto&) {
             // Reached only if the per-task block is asked, which must not happen while the
             // manager-level block has given a destination.
             perTask = true;
             return Value();
         },
         [&](auto, const Value& o, const Value&) { object = o; })
        ->resume();
    ASSERT_TRUE(runUntil([&] { return !object.isNil(); }));
    EXPECT_FALSE(perTask);
    EXPECT_EQ(NSURL::path(object), other);
}

TEST_F(URLSessionManagerTest, TaskListsAndBlocksWithoutDelegates) {
    auto m = makeSDP();
    // The tasks are made without handlers and are not resumed, so none of them can finish and drop
    // out of the lists before they are counted.
    auto data = m->dataTaskWithRequestCompletionHandler(get("/slow"), nullptr);
    auto download =
        m->downloadTaskWithRequestProgressDestinationCompletionHandler(get("/slow"), nullptr, nullptr, nullptr);
    auto upload =
        m->uploadTaskWithRequestFromDataProgressCompletionHandler(get("/slow"), Value::data("x", 1), nullptr, nullptr);
    auto all = m->tasks();
    ASSERT_EQ(all.size(), 3u);
    // The combined list is ordered by kind and not by creation: data, upload, download, although
    // the download was made before the upload.
    EXPECT_EQ(all[0], std::static_pointer_cast<NSURLSessionTask>(data));
    EXPECT_EQ(all[1], std::static_pointer_cast<NSURLSessionTask>(upload));
    EXPECT_EQ(all[2], std::static_pointer_cast<NSURLSessionTask>(download));
    EXPECT_EQ(m->downloadTasks().size(), 1u);
    for (auto& t : all) t->cancel();
}

TEST_F(URLSessionManagerTest, OverrideBlocksSteerTheSession) {
    server.route("GET", "/moved", Reply::redirect(302, "/json"));
    auto m = makeSDP();
    std::vector<std::string> redirects;
    // A null request refuses the redirect. The 302 reply itself then becomes the final response,
    // which the handler below checks.
    m->setTaskWillPerformHTTPRedirectionBlock([&](NSURLSession&, NSURLSessionTask&, auto response, auto request) {
        redirects.push_back(std::to_string(response->statusCode()) + " " + request->URL().absoluteString());
        return std::shared_ptr<NSURLRequest>();  // do not follow
    });
    Value object = Value("unset");
    bool done = false;
    m->dataTaskWithRequestCompletionHandler(get("/moved"), [&](auto response, const Value& o, const Value&) {
         EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(response)->statusCode(), 302);
         object = o;
         done = true;
     })->resume();
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_EQ(redirects.size(), 1u);
    // The route gives only a path as its target. The request offered to the block has it resolved
    // against the address of the server.
    EXPECT_EQ(redirects[0], "302 " + server.url("/json"));

    // A response block that cancels the load ends the task with the cancellation.
    m->setDataTaskDidReceiveResponseBlock([](NSURLSession&, NSURLSessionDataTask&, auto) { return 0; });
    Value error;
    m->dataTaskWithRequestCompletionHandler(get("/json"), [&](auto, const Value&, const Value& e) {
         error = e;
     })->resume();
    ASSERT_TRUE(runUntil([&] { return !error.isNil(); }));
    EXPECT_EQ(error.code(), NSURLErrorCancelled);
}

// Without their blocks the optional callbacks give the platform's defaults
// when called, as a session that always calls them would: the redirect is
// followed, the response allowed, the proposed response cached, a challenge
// given default handling and the body stream copied.
TEST_F(URLSessionManagerTest, WithoutBlocksTheOptionalCallbacksGiveThePlatformDefaults) {
    server.route("GET", "/moved", Reply::redirect(302, "/json"));
    auto check = [&](auto m, const char* copy) {
        auto session = m->session();
        auto original = NSMutableURLRequest::requestWithURL(Value::url(server.url("/up")));
        original->setHTTPMethod("POST");
        original->setHTTPBodyStream(NSInputStream::inputStreamWithData(Value::data("body", 4)));
        // This task is not resumed. It carries the request whose body stream the manager has to
        // copy further down.
        auto task = m->uploadTaskWithStreamedRequestProgressCompletionHandler(original, nullptr, nullptr);
        ASSERT_TRUE(task) << copy;
        // Made by the session directly and not through the manager, so the manager has set up no
        // handler or delegate for it. The callbacks for data tasks must cope with that.
        auto dataTask = session->dataTaskWithRequest(get("/json"));

        auto proposed = get("/json");
        // Collected in a list so that the comparison covers the number of calls too: a callback
        // that answered twice, or not at all, would fail as surely as one with a wrong answer.
        std::vector<std::shared_ptr<NSURLRequest>> followed;
        m->URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
            *session, *task, nullptr, proposed, [&](std::shared_ptr<NSURLRequest> r) { followed.push_back(r); });
        EXPECT_EQ(followed, std::vector<std::shared_ptr<NSURLRequest>>{proposed}) << copy;

        std::vector<int> dispositions;
        m->URLSessionDataTaskDidReceiveResponseCompletionHandler(*session, *dataTask, nullptr,
                                                                 [&](int d) { dispositions.push_back(d); });
        EXPECT_EQ(dispositions, std::vector<int>{NSURLSessionResponseAllow}) << copy;

        auto cached = NSCachedURLResponse::cachedResponseWithResponseData(nullptr, Value::data("x", 1));
        std::shared_ptr<NSCachedURLResponse> stored;
        m->URLSessionDataTaskWillCacheResponseCompletionHandler(
            *session, *dataTask, cached, [&](std::shared_ptr<NSCachedURLResponse> c) { stored = c; });
        EXPECT_EQ(stored, cached) << copy;

        // A challenge of another kind than server trust: default handling, no credential.
        auto challenge = make<NSURLAuthenticationChallenge>(
            make<NSURLProtectionSpace>("h.test", 443, "https", NSURLAuthenticationMethodDefault, nullptr));
        std::vector<std::pair<int, bool>> answers;
        // Keeps the disposition and whether a credential came with it. Default handling without
        // one is recorded as that disposition paired with false.
        auto answer = [&](int d, std::shared_ptr<NSURLCredential> c) { answers.emplace_back(d, c != nullptr); };
        m->URLSessionDidReceiveChallengeCompletionHandler(*session, challenge, answer);
        m->URLSessionTaskDidReceiveChallengeCompletionHandler(*session, *task, challenge, answer);
        auto defaultHandling = std::make_pair(static_cast<int>(NSURLSessionAuthChallengePerformDefaultHandling), false);
        EXPECT_EQ(answers, (std::vector<std::pair<int, bool>>{defaultHandling, defaultHandling})) << copy;

        std::shared_ptr<NSInputStream> stream;
        m->URLSessionTaskNeedNewBodyStream(*session, *task, [&](std::shared_ptr<NSInputStream> s) { stream = s; });
        ASSERT_TRUE(stream) << copy;
        // A stream can be read only once, so a retry needs one of its own. The pointers must
        // differ while the bytes are the same.
        EXPECT_NE(stream, original->HTTPBodyStream()) << copy;
        uint8_t buffer[8];
        // The buffer holds 8 bytes and the body has 4, so a single read returns 4.
        EXPECT_EQ(stream->readMaxLength(buffer, sizeof buffer), 4) << copy;
        EXPECT_EQ(std::string(buffer, buffer + 4), "body") << copy;

        // Through the session: the redirect is followed and the response allowed.
        Value object;
        // Stores the error when there is one, so the wait ends in either case and the comparison
        // then prints what went wrong.
        m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
             get("/moved"), nullptr, nullptr, [&](auto, const Value& o, const Value& e) { object = e.isNil() ? o : e; })
            ->resume();
        ASSERT_TRUE(runUntil([&] { return !object.isNil(); })) << copy;
        EXPECT_EQ(object, D({{"a", 1}})) << copy;
        task->cancel();
        dataTask->cancel();
    };
    check(makeCR(), "CR");
    check(makeSDP(), "SDP");
}

// A server-trust challenge is the session level's while that level is
// offered (CR: with its block; SDP: always), whichever level the session asks.
TEST_F(URLSessionManagerTest, ServerTrustChallengesGoToTheSessionLevelWhileItIsOffered) {
    auto challenge = make<NSURLAuthenticationChallenge>(
        make<NSURLProtectionSpace>("127.0.0.1", 443, "https", NSURLAuthenticationMethodServerTrust, nullptr));
    std::vector<std::string> calls;
    std::vector<int> dispositions;
    auto answer = [&](int d, std::shared_ptr<NSURLCredential>) { dispositions.push_back(d); };

    // The tasks are only cancelled, and the test waits for their ends: the
    // cancellations finish on the sessions' queues.
    int ended = 0;
    auto end = [&](auto, const Value&, const Value&) { ++ended; };
    // This local hides the fixture's vector of the same name. The helper still adds the manager to
    // that vector, so TearDown invalidates it as usual.
    auto cr = makeCR();
    auto crTask =
        cr->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(get("/json"), nullptr, nullptr, end);
    cr->setAuthenticationChallengeHandler([&](NSURLSession&, NSURLSessionTask&, const auto&, const auto&) {
        calls.push_back("CR task");
        return Value(NSURLSessionAuthChallengeCancelAuthenticationChallenge);
    });
    // No session-level block is set yet, so the challenge falls to the task handler, whose answer
    // is to cancel.
    cr->URLSessionTaskDidReceiveChallengeCompletionHandler(*cr->session(), *crTask, challenge, answer);
    cr->setSessionDidReceiveAuthenticationChallengeBlock([&](NSURLSession&, const auto&, auto*) {
        calls.push_back("CR session");
        return static_cast<int>(NSURLSessionAuthChallengeRejectProtectionSpace);
    });
    // The very same call as before, but the session-level block is now set and takes precedence:
    // the answer changes from cancelling to rejecting the protection space.
    cr->URLSessionTaskDidReceiveChallengeCompletionHandler(*cr->session(), *crTask, challenge, answer);

    auto sdp = makeSDP();
    auto sdpTask = sdp->dataTaskWithRequestCompletionHandler(get("/json"), end);
    sdp->setTaskDidReceiveAuthenticationChallengeBlock([&](NSURLSession&, NSURLSessionTask&, const auto&, auto*) {
        calls.push_back("SDP task");
        return static_cast<int>(NSURLSessionAuthChallengeUseCredential);
    });
    // The SDP session level's own handling: a trust the policy refuses
    // rejects the protection space.
    sdp->URLSessionTaskDidReceiveChallengeCompletionHandler(*sdp->session(), *sdpTask, challenge, answer);

    // Two names against three dispositions: the SDP manager answered the third challenge without
    // calling its task block, which would have added a name and chosen to use a credential.
    EXPECT_EQ(calls, (std::vector<std::string>{"CR task", "CR session"}));
    EXPECT_EQ(dispositions, (std::vector<int>{NSURLSessionAuthChallengeCancelAuthenticationChallenge,
                                              NSURLSessionAuthChallengeRejectProtectionSpace,
                                              NSURLSessionAuthChallengeRejectProtectionSpace}));
    crTask->cancel();
    sdpTask->cancel();
    // The handlers refer to locals of this test, so it must not return before both have run and
    // both managers have dropped their delegates.
    EXPECT_TRUE(runUntil([&] {
        return ended == 2 && !cr->delegateForTask(*crTask) && !sdp->delegateForTask(*sdpTask);
    })) << ended;
}

TEST_F(URLSessionManagerTest, StreamedUploadsReportTheirContentLengthAsExpected) {
    server.route("POST", "/up", Reply::text(200, "{}", "application/json"));
    auto m = makeCR();
    // Written by the block for each piece sent, so after the end they hold the values of the last
    // report.
    std::atomic<int64_t> expected{0}, sent{0};
    m->setTaskDidSendBodyDataBlock([&](NSURLSession&, NSURLSessionTask&, int64_t, int64_t total, int64_t exp) {
        sent = total;
        expected = exp;
    });
    auto request = NSMutableURLRequest::requestWithURL(Value::url(server.url("/up")));
    request->setHTTPMethod("POST");
    std::string body(5000, 'b');
    // Shared and not captured by value, so that the position survives if the reader is copied.
    auto offset = std::make_shared<size_t>(0);
    request->setHTTPBodyStream(
        NSInputStream::inputStreamWithReader([body, offset](uint8_t* buffer, size_t max) -> long {
            // Gives out at most what is left. With room for 2048 bytes, the 5000 would go out as
            // 2048, 2048 and 904, and the next call returns 0, which ends the stream.
            size_t n = std::min(max, body.size() - *offset);
            std::copy_n(body.data() + *offset, n, buffer);
            *offset += n;
            return static_cast<long>(n);
        }));
    // A stream does not tell its length in advance. This header is what the expected total in the
    // reports is taken from.
    request->setValueForHTTPHeaderField(Value("5000"), "Content-Length");
    bool done = false;
    m->uploadTaskWithStreamedRequestProgressCompletionHandler(request, nullptr, [&](auto, const Value&, const Value&) {
         done = true;
     })->resume();
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(expected.load(), 5000);
    EXPECT_EQ(sent.load(), 5000);
    EXPECT_EQ(server.lastRequest().body.size(), 5000u);
}

TEST_F(URLSessionManagerTest, CRSessionCanBeResetAndMadeAgain) {
    auto m = makeCR();
    auto invalidated = watch(kHTTPSessionDidInvalidateNotification);
    auto first = m->session();
    // The first argument lets running tasks finish instead of cancelling them, the second makes
    // the manager forget its session so that the next request for it gives a new one.
    m->invalidateSessionCancelingTasksResetSession(false, true);
    ASSERT_TRUE(runUntil([&] { return !invalidated->empty(); }));
    auto second = m->session();
    EXPECT_TRUE(second);
    // The local still holds the old session, so its address cannot be used again and different
    // pointers really mean different sessions.
    EXPECT_NE(first, second);
    EXPECT_TRUE(
        m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(get("/json"), nullptr, nullptr, nullptr));
}

}  // namespace

// A data task told to become a download hands its task delegate to the new
// download task, so the caller's completion handler still runs once.
TEST_F(URLSessionManagerTest, ADataTaskThatBecomesADownloadKeepsItsCompletion) {
    auto check = [&](auto m, const char* copy) {
        // With this disposition the session replaces the data task by a download task once the
        // response headers have come.
        m->setDataTaskDidReceiveResponseBlock([](NSURLSession&, NSURLSessionDataTask&, std::shared_ptr<NSURLResponse>) {
            return static_cast<int>(NSURLSessionResponseBecomeDownload);
        });
        // Guards the two results below, which the block writes on the session's queue and this
        // lambda reads.
        std::mutex mutex;
        std::shared_ptr<NSURLSessionDownloadTask> became;
        bool delegateMoved = false;
        m->setDataTaskDidBecomeDownloadTaskBlock(
            [&](NSURLSession&, NSURLSessionDataTask& data, NSURLSessionDownloadTask& download) {
                std::lock_guard lock(mutex);
                // The block gets a plain reference. Shared ownership is taken here so that the
                // task can still be examined after the callback.
                became = std::static_pointer_cast<NSURLSessionDownloadTask>(download.shared_from_this());
                // True only if the old task has lost its delegate and the new one already has it
                // when the block is called, so the move has to come before the block.
                delegateMoved = !m->delegateForTask(data) && m->delegateForTask(download);
            });
        std::atomic<int> calls{0};
        Value error = Value("unset");
        std::shared_ptr<NSURLResponse> response;
        auto task = m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
            get("/file"), nullptr, nullptr, [&](auto r, const Value&, const Value& e) {
                response = r;
                error = e;
                // Raised last, so the response and the error are in place when the waiting thread
                // sees the count.
                ++calls;
            });
        ASSERT_TRUE(task) << copy;
        task->resume();
        ASSERT_TRUE(runUntil([&] { return calls.load() > 0; })) << copy;
        drainMainRunLoop();
        std::lock_guard lock(mutex);
        ASSERT_TRUE(became) << copy;
        // The download is a task of its own with its own identifier, so a delegate still filed
        // under the old one would not be found for it.
        EXPECT_NE(became->taskIdentifier(), task->taskIdentifier()) << copy;
        EXPECT_TRUE(delegateMoved) << copy;
        EXPECT_EQ(calls.load(), 1) << copy;
        EXPECT_TRUE(error.isNil()) << copy << " " << error.description();
        EXPECT_EQ(response, became->response()) << copy;
        EXPECT_TRUE(runUntil([&] { return !m->delegateForTask(*became); })) << copy;
        m->setDataTaskDidBecomeDownloadTaskBlock(nullptr);  // it refers to this frame
    };
    check(makeCR(), "CR");
    check(makeSDP(), "SDP");
}

namespace {

// Holds the session's delegate queue at the moment a task turns completed,
// that is just before the manager hears of the end, until the gate opens.
struct HeldAtCompletion : NSObject {
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are guarded by the mutex. The first tells the test that a task has arrived at the
    // gate, the second tells the waiting thread that it may go on.
    bool reached = false;
    bool open = false;
    void observeValueForKeyPathOfObjectChangeContext(const std::string&, NSObject* object, const Value&,
                                                     void*) override {
        auto* task = dynamic_cast<NSURLSessionTask*>(object);
        // Other state changes, such as the one to running, pass through without stopping.
        if (!task || task->state() != NSURLSessionTaskStateCompleted) return;
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        // The wait gives up the mutex, so the exit handler can take it to open the gate. The
        // condition is tested before sleeping, so a gate that is already open does not block.
        changed.wait(lock, [&] { return open; });
    }
};

}  // namespace

// The end of a task may still be on its way through the manager while the
// process exits; what the manager shares between its sessions must outlive it.
TEST_F(URLSessionManagerTest, ATaskEndingWhileTheProcessExitsLeavesTheExitClean) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an exit under running threads is checked by the plain and address-sanitizer runs";
#endif
    // In this style the child starts the test program anew and runs this test from its beginning,
    // instead of carrying on from a fork of a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    shareFoldersWithDeathTestChildren();  // the child's folders are this test's, removed at its end
    // The child makes one full request so that the manager's shared parts exist, holds a second
    // task at its completion and then exits. Exit work runs in reverse order of registration, so
    // the handler opens the gate only after destructors registered later have run. The held
    // completion then goes through the manager, and must find the shared parts still alive for the
    // exit code to be 0. The child spins instead of running its main loop, hence the global
    // completion queue.
    EXPECT_EXIT(
        {
            static auto held = make<HeldAtCompletion>();
            static std::atomic<bool> completed{false};
            // Registered before the manager's shared parts exist, so run after
            // their destructors would: the held end then goes on.
            std::atexit([] {
                {
                    // The scope ends before the notification, so the woken thread finds the mutex
                    // free.
                    std::lock_guard lock(held->mutex);
                    held->open = true;
                }
                held->changed.notify_all();
                // Exit waits here for the second handler, so the rest of the completion runs while
                // the process is still ending. The ten seconds are a limit, so that a completion
                // that never comes cannot hold the child for good.
                auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!completed.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
            });
            auto m = makeCR();
            // Plain bytes: a parser's own state is not the manager's to keep.
            m->setResponseSerializer(CRHTTPResponseSerializer::serializer());
            m->setCompletionQueue(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0));
            std::atomic<int> ends{0};
            m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
                 get("/json"), nullptr, nullptr, [&](auto, const Value&, const Value&) { ++ends; })
                ->resume();
            while (ends.load() == 0) std::this_thread::yield();
            auto task = m->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
                get("/json"), nullptr, nullptr, [](auto, const Value&, const Value&) { completed = true; });
            task->addObserverForKeyPathOptionsContext(held.get(), "state", 0, nullptr);
            task->resume();
            {
                std::unique_lock lock(held->mutex);
                held->changed.wait(lock, [] { return held->reached; });
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
