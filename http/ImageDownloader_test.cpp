/*
 * Runs the image downloader against a local fake server and checks what callers see: callbacks,
 * shared downloads, queue order, cancelling, caching and slot counts. The fixture builds a
 * downloader with its own image cache, and a gate holds the server's image replies so that a test
 * can act while downloads are still in flight. Requests are recorded by the server before the gate
 * lets their reply go, so a test can wait for a request count while the replies are held.
 * Callbacks write into Outcome objects on the main queue, so a test must keep running the main
 * loop with runUntil until its outcomes are done.
 */
#include "http/ImageDownloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"
#include "platform/graphics/GraphicsTestSupport.h"
#include "platform/graphics/ImageIO.h"
#include "platform/net/NSURLError.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/FakeServer.h"
#include "sandbox/ReplyGate.h"

using namespace sandbox;

namespace {

// Gives the PNG file of a w by h image whose columns alternate between two colours. The fixture
// serves a 3x2 one, a size that tests can recognise after decoding.
std::string pngBytes(size_t w, size_t h) {
    auto image = gfxtest::makeImage(w, h, [](size_t x, size_t) { return x % 2 ? 0xFF0000FFu : 0x00FF00FFu; });
    auto bytes = CGImageEncode(image, "public.png");
    return std::string(bytes.begin(), bytes.end());
}

using sandbox::ReplyGate;

// What one request saw; read on the main thread.
struct Outcome {
    // The two counters are kept apart and never reset, so a callback that wrongly arrives twice
    // shows as 2 and not as a plain "done".
    int successes = 0;
    int failures = 0;
    // Starts true and is and-ed with each callback's answer, so one callback off the main thread
    // leaves it false for good.
    bool onMainThread = true;
    std::shared_ptr<UIImage> image;
    std::shared_ptr<NSHTTPURLResponse> response;
    Value error;

    // The returned block captures this object's address. The Outcome must therefore stay where it
    // is, neither moved nor destroyed, until the callback has run.
    CRImageDownloadSuccess success() {
        return [this](const std::shared_ptr<NSURLRequest>&, const std::shared_ptr<NSHTTPURLResponse>& r,
                      const std::shared_ptr<UIImage>& i) {
            onMainThread = onMainThread && NSThread::isMainThread();
            ++successes;
            image = i;
            response = r;
        };
    }
    CRImageDownloadFailure failure() {
        return
            [this](const std::shared_ptr<NSURLRequest>&, const std::shared_ptr<NSHTTPURLResponse>& r, const Value& e) {
                onMainThread = onMainThread && NSThread::isMainThread();
                ++failures;
                error = e;
                response = r;
            };
    }
    bool done() const { return successes + failures > 0; }
};

// Every test gets a fresh server, gate and list of downloaders. The test body runs on the main
// thread, so nothing that needs the main queue happens between two of its statements unless it
// runs the loop.
class ImageDownloaderTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_TRUE(server.start());
        // The handler blocks in the gate on the request's path before it answers, which lets a
        // test release one image at a time. Without a hold the replies go out at once.
        server.route("GET", "/img/*", [this](const RecordedRequest& r) {
            gate.wait(r.path);
            Reply reply;
            reply.headers = {{"Content-Type", "image/png"}};
            reply.body = png;
            return reply;
        });
        // This path does not pass through the gate, so its error reply is never held back.
        server.route("GET", "/broken", Reply::text(500, "no image", "text/plain"));
    }
    void TearDown() override {
        // The gate opens first so that no handler thread stays blocked in it while the rest is
        // torn down. Invalidating each session then ends its hold on its manager, and the drain
        // lets callbacks that are already queued run while the fixture still exists.
        gate.releaseAll();
        for (auto& d : downloaders) d->sessionManager()->invalidateSessionCancelingTasksResetSession(true, false);
        drainMainRunLoop();
        PlatformTest::TearDown();
    }

    // Makes a downloader that TearDown will clean up. Each call also replaces the `cache` member,
    // so after a second call `cache` belongs to the newer downloader.
    std::shared_ptr<CRImageDownloader> downloader(int64_t prioritization = CRImageDownloadPrioritizationFIFO,
                                                  int64_t maxActive = 4) {
        auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
        configuration->setURLCache(nullptr);  // every download reaches the server
        auto manager = CRHTTPSessionManager::create(Value(), configuration);
        manager->setResponseSerializer(CRImageResponseSerializer::serializer());
        cache = CRAutoPurgingImageCache::create();
        auto d = CRImageDownloader::create(manager, prioritization, maxActive, cache);
        downloaders.push_back(d);
        return d;
    }
    // Makes a new request object on each call, so requests with equal paths can be matched by the
    // downloader and cache only by their content, not by identity.
    std::shared_ptr<NSURLRequest> request(const std::string& path,
                                          int cachePolicy = NSURLRequestUseProtocolCachePolicy) {
        return NSURLRequest::requestWithURLCachePolicyTimeoutInterval(Value::url(server.url(path)), cachePolicy, 30);
    }
    size_t requestsFor(const std::string& path) const {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& r : server.requests()) n += r.path == path;
        return n;
    }
    std::vector<std::string> arrivalOrder() const {
        std::vector<std::string> paths;
        for (const auto& r : server.requests()) paths.push_back(r.path);
        return paths;
    }
    // Waits until the session manager has delivered the task's completion on
    // the main queue, then until the downloader's response queue has run
    // everything handed to it so far.
    void waitForCompletionOf(const std::shared_ptr<NSURLSessionTask>& task, const CRImageDownloader& d) {
        bool completed = false;
        // No sender is given, so completions of other tasks arrive here too, and the block
        // compares the sender itself. The null queue makes the block run on the posting thread,
        // during the post.
        auto token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            kHTTPTaskDidCompleteNotification, Value(), nullptr, [&](const NSNotification& note) {
                if (note.object.as<NSURLSessionTask>() == task) completed = true;
            });
        EXPECT_TRUE(runUntil([&] { return completed; }));
        // The block refers to the local `completed`, so it must be removed before this function
        // returns.
        NSNotificationCenter::defaultCenter()->removeObserver(token.get());
        // On a concurrent queue a barrier waits for all blocks submitted earlier, and the sync
        // form returns only once the barrier itself has run. An ordinary sync block could run
        // beside the ones still working.
        dispatch_barrier_sync(d.responseQueue(), [] {});
    }

    // Declared before the server, so they outlive its handler threads.
    ReplyGate gate;
    std::string png = pngBytes(3, 2);
    FakeServer server;
    // The cache of the downloader made last by downloader(). Tests use it to plant images and to
    // look at what a download stored.
    std::shared_ptr<CRAutoPurgingImageCache> cache;
    // Keeps each downloader alive up to TearDown, which needs its session manager to invalidate
    // the session.
    std::vector<std::shared_ptr<CRImageDownloader>> downloaders;
};

// The plain path from request to callback: a receipt at once, the decoded 3x2 image later, and the
// same image object in the cache.
TEST_F(ImageDownloaderTest, ADownloadDeliversTheImageOnTheMainQueueAndCachesIt) {
    auto d = downloader();
    Outcome outcome;
    auto receipt =
        d->downloadImageForURLRequestSuccessFailure(request("/img/a.png"), outcome.success(), outcome.failure());
    ASSERT_NE(receipt, nullptr);
    ASSERT_NE(receipt->task(), nullptr);
    EXPECT_EQ(outcome.successes, 0);  // never inside the call
    ASSERT_TRUE(runUntil([&] { return outcome.done(); }));
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_TRUE(outcome.onMainThread);
    ASSERT_NE(outcome.image, nullptr);
    EXPECT_EQ(CGImageGetWidth(outcome.image->CGImage()), 3u);
    EXPECT_EQ(CGImageGetHeight(outcome.image->CGImage()), 2u);
    ASSERT_NE(outcome.response, nullptr);
    EXPECT_EQ(outcome.response->statusCode(), 200);
    // The lookup uses a second request object for the same URL and expects the very image that the
    // callback received, not another decode of it.
    EXPECT_EQ(cache->imageforRequestWithAdditionalIdentifier(request("/img/a.png"), Value()), outcome.image);
    // Polled rather than asserted, since the success callback alone does not tell that the slot
    // has been given back.
    EXPECT_TRUE(runUntil([&] { return d->activeRequestCount() == 0; }));
}

TEST_F(ImageDownloaderTest, QueuesAndCacheHaveTheirLabelsAndDefaults) {
    auto d = CRImageDownloader::create();
    // This downloader was not made by the fixture's helper, so it is added by hand for TearDown to
    // invalidate its session.
    downloaders.push_back(d);
    std::string sync = dispatch_queue_get_label(d->synchronizationQueue());
    std::string response = dispatch_queue_get_label(d->responseQueue());
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. What
    // follows the dash is left open.
    EXPECT_EQ(sync.rfind("com.corvane.imagedownloader.synchronizationqueue-", 0), 0u) << sync;
    EXPECT_EQ(response.rfind("com.corvane.imagedownloader.responsequeue-", 0), 0u) << response;
    EXPECT_EQ(d->downloadPrioritization(), CRImageDownloadPrioritizationFIFO);
    EXPECT_EQ(d->maximumActiveDownloads(), 4);
    EXPECT_NE(std::dynamic_pointer_cast<CRAutoPurgingImageCache>(d->imageCache()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<CRImageResponseSerializer>(d->sessionManager()->responseSerializer()), nullptr);

    auto configuration = CRImageDownloader::defaultURLSessionConfiguration();
    EXPECT_TRUE(configuration->HTTPShouldSetCookies());
    EXPECT_FALSE(configuration->HTTPShouldUsePipelining());
    EXPECT_TRUE(configuration->allowsCellularAccess());
    EXPECT_EQ(configuration->requestCachePolicy(), NSURLRequestUseProtocolCachePolicy);
    EXPECT_EQ(configuration->timeoutIntervalForRequest(), 60);
    auto urlCache = configuration->URLCache();
    ASSERT_NE(urlCache, nullptr);
    // 20 * 1024 * 1024 = 20971520 bytes in memory and 150 * 1024 * 1024 = 157286400 bytes on disk.
    // Writing the products out here catches a change of the constants.
    EXPECT_EQ(urlCache->memoryCapacity(), 20971520u);
    EXPECT_EQ(urlCache->diskCapacity(), 157286400u);
    EXPECT_EQ(urlCache->diskPath(), "com.corvane.imagedownloader");

    // Null blocks are enough because describing a handler uses its id and calls neither block.
    auto handler = make<CRImageDownloaderResponseHandler>(NSUUID::UUID(), nullptr, nullptr);
    EXPECT_EQ(handler->description(), "<CRImageDownloaderResponseHandler>UUID: " + handler->uuid().UUIDString());
}

TEST_F(ImageDownloaderTest, RequestsForOneURLShareOneDownload) {
    auto d = downloader();
    // Held replies keep the first download unfinished while the second request is made. Had it
    // finished, the second request could be answered from the cache and would not show the
    // sharing.
    gate.hold();
    Outcome first, second, other;
    auto a = d->downloadImageForURLRequestSuccessFailure(request("/img/shared.png"), first.success(), first.failure());
    auto b =
        d->downloadImageForURLRequestSuccessFailure(request("/img/shared.png"), second.success(), second.failure());
    auto c = d->downloadImageForURLRequestSuccessFailure(request("/img/other.png"), other.success(), other.failure());
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->task(), b->task());
    EXPECT_NE(a->task(), c->task());
    EXPECT_FALSE(a->receiptID() == b->receiptID());
    // Three requests but two URLs: the active count goes by merged tasks, so it is 2 and not 3.
    EXPECT_EQ(d->activeRequestCount(), 2);
    gate.releaseAll();
    ASSERT_TRUE(runUntil([&] { return first.done() && second.done() && other.done(); }));
    EXPECT_EQ(first.successes + second.successes + other.successes, 3);
    // The same pointer in both outcomes shows that the handlers received one image object rather
    // than two equal ones.
    EXPECT_EQ(first.image, second.image);  // one decode for both
    EXPECT_EQ(requestsFor("/img/shared.png"), 1u);
    EXPECT_EQ(requestsFor("/img/other.png"), 1u);
    EXPECT_TRUE(runUntil([&] { return d->activeRequestCount() == 0; }));
}

// One 500 reply has to reach both handlers of the merged task. The route is not gated, yet the
// second request still joins the first: the completion passes through the main queue, which this
// thread does not run before the wait below.
TEST_F(ImageDownloaderTest, AFailedDownloadReachesEveryWaitingRequestAndCachesNothing) {
    auto d = downloader();
    Outcome first, second;
    d->downloadImageForURLRequestSuccessFailure(request("/broken"), first.success(), first.failure());
    d->downloadImageForURLRequestSuccessFailure(request("/broken"), second.success(), second.failure());
    ASSERT_TRUE(runUntil([&] { return first.done() && second.done(); }));
    EXPECT_EQ(first.failures, 1);
    EXPECT_EQ(second.failures, 1);
    EXPECT_TRUE(first.onMainThread && second.onMainThread);
    EXPECT_TRUE(first.error.isError());
    ASSERT_NE(first.response, nullptr);
    EXPECT_EQ(first.response->statusCode(), 500);
    EXPECT_EQ(requestsFor("/broken"), 1u);
    // Zero usage shows that the failed download left nothing in the cache, under any key.
    EXPECT_EQ(cache->memoryUsage(), 0u);
}

TEST_F(ImageDownloaderTest, ARequestWithoutURLFailsWithBadURLAndNoReceipt) {
    auto d = downloader();
    struct Case {
        const char* name;
        // The second case has a request object whose URL value is a string, so the downloader must
        // check the kind of the value and not just whether a request was given.
        std::shared_ptr<NSURLRequest> request;
    } cases[] = {
        {"no request", nullptr},
        {"no URL", NSURLRequest::requestWithURL(Value::string("not a URL object"))},
    };
    for (const auto& c : cases) {
        Outcome outcome;
        EXPECT_EQ(d->downloadImageForURLRequestSuccessFailure(c.request, outcome.success(), outcome.failure()), nullptr)
            << c.name;
        // The failure is already decided when the call returns, but it must still be delivered
        // later on the main queue, so nothing may have arrived yet.
        EXPECT_FALSE(outcome.done()) << c.name;
        ASSERT_TRUE(runUntil([&] { return outcome.done(); })) << c.name;
        EXPECT_EQ(outcome.failures, 1) << c.name;
        EXPECT_EQ(outcome.error.domain(), NSURLErrorDomain) << c.name;
        EXPECT_EQ(outcome.error.code(), NSURLErrorBadURL) << c.name;
        EXPECT_TRUE(outcome.error.userInfo().isNil()) << c.name;
        EXPECT_EQ(outcome.response, nullptr) << c.name;
    }
    // Without a failure block nothing is reported, and nothing breaks.
    EXPECT_EQ(d->downloadImageForURLRequestSuccessFailure(nullptr, nullptr, nullptr), nullptr);
    // Checked once after all the cases: none of these calls may have sent anything.
    EXPECT_EQ(server.requestCount(), 0u);
}

// Runs one planted image through four cache policies. A null receipt, a null response and no
// request at the server must go together for an answer from the cache; a reload must show the
// opposite.
TEST_F(ImageDownloaderTest, CachedImagesAnswerRequestsWhoseCachePolicyAllowsIt) {
    struct Case {
        int policy;
        bool fromCache;
    } cases[] = {
        {NSURLRequestUseProtocolCachePolicy, true},
        {NSURLRequestReloadIgnoringLocalCacheData, false},
        {NSURLRequestReturnCacheDataElseLoad, true},
        {NSURLRequestReturnCacheDataDontLoad, true},
    };
    auto d = downloader();
    // A 7x7 marker that the server never sends, as it serves a 3x2 image. The checks compare
    // pointers, so even an equal picture from elsewhere would not pass for it.
    auto cached = UIImage::imageWithCGImage(gfxtest::makeImage(7, 7, [](size_t, size_t) { return 0xFFFFFFFFu; }));
    cache->addImageForRequestWithAdditionalIdentifier(cached, request("/img/cached.png"), Value());
    for (const auto& c : cases) {
        // Clears the record so that the counts of 0 and 1 below belong to this policy alone.
        server.clearRequests();
        Outcome outcome;
        auto receipt = d->downloadImageForURLRequestSuccessFailure(request("/img/cached.png", c.policy),
                                                                   outcome.success(), outcome.failure());
        // A receipt exists only where there is a download to cancel, so it must be null exactly
        // when the cache answers.
        EXPECT_EQ(receipt == nullptr, c.fromCache) << c.policy;
        ASSERT_TRUE(runUntil([&] { return outcome.done(); })) << c.policy;
        EXPECT_EQ(outcome.successes, 1) << c.policy;
        EXPECT_TRUE(outcome.onMainThread);
        if (c.fromCache) {
            EXPECT_EQ(outcome.image, cached) << c.policy;
            EXPECT_EQ(outcome.response, nullptr) << c.policy;
            EXPECT_EQ(server.requestCount(), 0u) << c.policy;
        } else {
            EXPECT_NE(outcome.image, cached) << c.policy;
            EXPECT_EQ(server.requestCount(), 1u) << c.policy;
            // The download replaced the cached image; put the marker back.
            cache->addImageForRequestWithAdditionalIdentifier(cached, request("/img/cached.png"), Value());
        }
    }
}

// Five downloads compete for two slots. a and b start, and c, d and e wait. When a finishes, first
// in first out starts c and last in first out starts e; the value 7 has to behave like the former.
TEST_F(ImageDownloaderTest, NoMoreThanTheMaximumRunAndTheRestStartInQueueOrder) {
    struct Case {
        const char* name;
        int64_t prioritization;
        std::vector<std::string> laterOrder;  // after the first two
    } cases[] = {
        {"first in first out", CRImageDownloadPrioritizationFIFO, {"/img/c.png", "/img/d.png", "/img/e.png"}},
        {"last in first out", CRImageDownloadPrioritizationLIFO, {"/img/e.png", "/img/d.png", "/img/c.png"}},
        {"unknown value is first in first out", 7, {"/img/c.png", "/img/d.png", "/img/e.png"}},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        // The previous case left the gate open, so it is closed again before any request of this
        // case is made.
        gate.hold();
        auto d = downloader(c.prioritization, 2);
        // Sized once and never grown: the callbacks hold the address of their element, and a
        // reallocation would move it.
        std::vector<Outcome> outcomes(5);
        const char* paths[] = {"/img/a.png", "/img/b.png", "/img/c.png", "/img/d.png", "/img/e.png"};
        for (int i = 0; i < 5; ++i)
            ASSERT_NE(d->downloadImageForURLRequestSuccessFailure(request(paths[i]), outcomes[i].success(),
                                                                  outcomes[i].failure()),
                      nullptr);
        ASSERT_TRUE(runUntil([&] { return server.requestCount() == 2; })) << c.name;
        EXPECT_EQ(d->activeRequestCount(), 2) << c.name;
        EXPECT_EQ(d->queuedMergedTaskCount(), 3u) << c.name;

        // Each finished download frees one slot for exactly one waiting one.
        gate.release("/img/a.png");
        ASSERT_TRUE(runUntil([&] { return server.requestCount() == 3; })) << c.name;
        // Still 2: the slot a gave back has been taken by the next waiting download, whose request
        // is the third at the server.
        EXPECT_EQ(d->activeRequestCount(), 2) << c.name;
        gate.release("/img/b.png");
        ASSERT_TRUE(runUntil([&] { return server.requestCount() == 4; })) << c.name;
        gate.releaseAll();
        ASSERT_TRUE(runUntil([&] {
            for (auto& o : outcomes)
                if (!o.done()) return false;
            return true;
        })) << c.name;
        auto order = arrivalOrder();
        ASSERT_EQ(order.size(), 5u) << c.name;
        // The first two run at the same time and may reach the server in either order, so they are
        // compared as a set. The later three start one after another and are compared in sequence.
        EXPECT_EQ(std::set<std::string>(order.begin(), order.begin() + 2),
                  (std::set<std::string>{"/img/a.png", "/img/b.png"}))
            << c.name;
        EXPECT_EQ(std::vector<std::string>(order.begin() + 2, order.end()), c.laterOrder) << c.name;
        for (auto& o : outcomes) EXPECT_EQ(o.successes, 1) << c.name;
        EXPECT_TRUE(runUntil([&] { return d->activeRequestCount() == 0; })) << c.name;
        EXPECT_EQ(d->queuedMergedTaskCount(), 0u) << c.name;
    }
}

// Two receipts share one download. Cancelling one must fail only its own handler, at once and
// without a response, while the task keeps running for the other.
TEST_F(ImageDownloaderTest, CancellingOneReceiptLeavesTheSharedDownloadToTheOther) {
    auto d = downloader();
    gate.hold();
    Outcome kept, cancelled;
    auto keptReceipt =
        d->downloadImageForURLRequestSuccessFailure(request("/img/s.png"), kept.success(), kept.failure());
    auto cancelledReceipt =
        d->downloadImageForURLRequestSuccessFailure(request("/img/s.png"), cancelled.success(), cancelled.failure());
    // Waits until the download has reached the server, so the cancel below meets one that is
    // really under way.
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 1; }));
    d->cancelTaskForImageDownloadReceipt(cancelledReceipt);
    ASSERT_TRUE(runUntil([&] { return cancelled.done(); }));
    EXPECT_EQ(cancelled.failures, 1);
    EXPECT_TRUE(cancelled.onMainThread);
    EXPECT_EQ(cancelled.error.domain(), NSURLErrorDomain);
    EXPECT_EQ(cancelled.error.code(), NSURLErrorCancelled);
    // The reason text ends with the full URL of the request, so it is compared with the address
    // built from the server.
    EXPECT_EQ(cancelled.error.userInfo()[NSLocalizedFailureReasonErrorKey].str(),
              "ImageDownloader cancelled URL request: " + server.url("/img/s.png"));
    EXPECT_EQ(cancelled.response, nullptr);
    EXPECT_EQ(keptReceipt->task()->state(), NSURLSessionTaskStateRunning);

    // Cancelling it again, or with a receipt of no live download, does nothing.
    d->cancelTaskForImageDownloadReceipt(cancelledReceipt);
    d->cancelTaskForImageDownloadReceipt(nullptr);

    gate.releaseAll();
    ASSERT_TRUE(runUntil([&] { return kept.done(); }));
    EXPECT_EQ(kept.successes, 1);
    // Gives a stray callback for the cancelled receipt the chance to arrive before the counts are
    // checked.
    drainMainRunLoop();
    EXPECT_EQ(cancelled.successes, 0);
    EXPECT_EQ(cancelled.failures, 1);
    EXPECT_EQ(requestsFor("/img/s.png"), 1u);
}

// Both handlers get their failure from the cancel calls themselves. The cancelled task still
// completes afterwards, and that completion must give the slot back without calling either handler
// again.
TEST_F(ImageDownloaderTest, CancellingTheLastReceiptCancelsTheDownload) {
    auto d = downloader();
    gate.hold();
    Outcome first, second;
    auto a = d->downloadImageForURLRequestSuccessFailure(request("/img/c.png"), first.success(), first.failure());
    auto b = d->downloadImageForURLRequestSuccessFailure(request("/img/c.png"), second.success(), second.failure());
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 1; }));
    d->cancelTaskForImageDownloadReceipt(a);
    d->cancelTaskForImageDownloadReceipt(b);
    // Only "not running" is checked, because by now the task may be cancelling or already
    // completed.
    EXPECT_NE(b->task()->state(), NSURLSessionTaskStateRunning);
    // Once this returns, the late completion has been handled, so the active count can be asserted
    // as 0 below without polling.
    waitForCompletionOf(b->task(), *d);
    drainMainRunLoop();
    EXPECT_EQ(first.failures, 1);
    EXPECT_EQ(second.failures, 1);
    EXPECT_EQ(second.error.code(), NSURLErrorCancelled);
    EXPECT_EQ(first.successes + second.successes, 0);
    EXPECT_EQ(d->activeRequestCount(), 0);

    // The URL is free again: a new request makes a new download.
    Outcome again;
    // Same URL as before, so joining the cancelled task would show as the same task pointer. The
    // new download must also leave the two old outcomes untouched.
    auto c = d->downloadImageForURLRequestSuccessFailure(request("/img/c.png"), again.success(), again.failure());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->task(), b->task());
    gate.releaseAll();
    ASSERT_TRUE(runUntil([&] { return again.done(); }));
    EXPECT_EQ(again.successes, 1);
    EXPECT_EQ(first.successes + second.successes, 0);
}

// A waiting download holds no slot, but its cancelled task still reports a completion. Counting
// that as a finished download would drop the count from 1 to 0 while run.png is still loading.
TEST_F(ImageDownloaderTest, ACancelledWaitingDownloadGivesBackNoSlotItNeverHad) {
    auto d = downloader(CRImageDownloadPrioritizationFIFO, 1);
    gate.hold();
    Outcome running, waiting, later;
    d->downloadImageForURLRequestSuccessFailure(request("/img/run.png"), running.success(), running.failure());
    auto queued =
        d->downloadImageForURLRequestSuccessFailure(request("/img/wait.png"), waiting.success(), waiting.failure());
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 1; }));
    d->cancelTaskForImageDownloadReceipt(queued);
    waitForCompletionOf(queued->task(), *d);
    // Must be read after the completion was handled. A 0 here would let later.png start beside
    // run.png although the maximum is 1.
    EXPECT_EQ(d->activeRequestCount(), 1);

    // Still one slot, still taken: the next request waits for the running one.
    d->downloadImageForURLRequestSuccessFailure(request("/img/later.png"), later.success(), later.failure());
    EXPECT_EQ(d->activeRequestCount(), 1);
    gate.release("/img/run.png");
    // The second request reaches the server only after run.png has freed the slot. wait.png never
    // arrives, which the order check below confirms.
    ASSERT_TRUE(runUntil([&] { return running.done() && server.requestCount() == 2; }));
    gate.releaseAll();
    ASSERT_TRUE(runUntil([&] { return later.done(); }));
    EXPECT_EQ((std::vector<std::string>{"/img/run.png", "/img/later.png"}), arrivalOrder());
    EXPECT_EQ(waiting.failures, 1);
    EXPECT_EQ(waiting.error.code(), NSURLErrorCancelled);
    EXPECT_EQ(later.successes, 1);
    EXPECT_TRUE(runUntil([&] { return d->activeRequestCount() == 0; }));
}

// First checks that a receipt carries the id its caller passed, then makes requests and cancels
// from many threads and checks that each is answered exactly once.
TEST_F(ImageDownloaderTest, ReceiptIDsAreTheCallersAndManyThreadsMayAskAtOnce) {
    auto d = downloader(CRImageDownloadPrioritizationLIFO, 3);
    NSUUID id = NSUUID::UUID();
    Outcome one;
    auto receipt = d->downloadImageForURLRequestWithReceiptIDSuccessFailure(request("/img/id.png"), id, one.success(),
                                                                            one.failure());
    ASSERT_NE(receipt, nullptr);
    EXPECT_TRUE(receipt->receiptID() == id);

    std::atomic<int> done{0};
    const size_t kRequests = 24;
    // Sized before the threads start, so each iteration writes only its own element and needs no
    // lock.
    std::vector<std::shared_ptr<CRImageDownloadReceipt>> receipts(kRequests);
    // Returns only when all iterations are done, and blocks the main thread until then, so the
    // callbacks run in the wait below. The 24 requests spread over 8 URLs, three for each.
    dispatch_apply(kRequests, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t i) {
        receipts[i] = d->downloadImageForURLRequestSuccessFailure(
            request("/img/many" + std::to_string(i % 8) + ".png"),
            [&](const auto&, const auto&, const auto&) { ++done; },
            [&](const auto&, const auto&, const auto&) { ++done; });
        // Cancels i = 5, 11, 17 and 23, which ask for many5, many3, many1 and many7. Whether the
        // others of that URL have joined yet depends on the threads, so a cancel may end the
        // download or just leave it.
        if (i % 6 == 5) d->cancelTaskForImageDownloadReceipt(receipts[i]);
    });
    ASSERT_TRUE(runUntil([&] { return done.load() == int(kRequests) && one.done(); }));
    // Reaching 24 alone would not show an extra callback; after the drain a request answered twice
    // would make the count larger.
    drainMainRunLoop();
    EXPECT_EQ(done.load(), int(kRequests));  // each request answered once
    EXPECT_TRUE(runUntil([&] { return d->activeRequestCount() == 0; }));
}

}  // namespace
