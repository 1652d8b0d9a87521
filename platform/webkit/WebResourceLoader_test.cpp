#include "platform/webkit/WebResourceLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Testing.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"

namespace web_resource_loader_test {

using sandbox::Reply;

// Serves "myapp://bytes/<n>" as n bytes in pieces of a megabyte (with the
// length announced as "?announce=<n>" says, else unknown), "myapp://endless/"
// as a megabyte at a time on the protocols' thread until stopped, and never
// answers "myapp://silent/". "myapp://paced/<n>" announces n bytes and, once
// its client lets it go on, sends them a megabyte per turn of the protocols'
// thread; "myapp://stalled/<n>" does the same but stops sending after the
// first megabyte, until stopped. "myapp://held/<n>" sends n bytes of unknown
// length a megabyte at a time, each piece held by its client until it lets
// the protocol go on.
class SizedProtocol : public NSURLProtocol {
    RT_CLASS(SizedProtocol, NSURLProtocol)
public:
    static std::atomic<int64_t> delivered;

    static bool canInitWithRequest(const NSURLRequest& r) { return NSURL::scheme(r.URL()).value_or("") == "myapp"; }
    void startLoading() override {
        const std::string host = NSURL::host(request()->URL()).value_or("");
        if (host == "silent") return;
        if (host == "paced" || host == "stalled") {
            const int64_t size = std::stoll(NSURL::path(request()->URL()).substr(1));
            auto self = std::static_pointer_cast<SizedProtocol>(shared_from_this());
            const int64_t until = host == "stalled" ? std::min<int64_t>(size, 1 << 20) : size;
            client()->URLProtocolDidReceiveResponseCacheStoragePolicyProceed(
                *this, NSURLResponse::responseWithURL(request()->URL(), "application/octet-stream", size, ""),
                NSURLCacheStorageNotAllowed,
                [self, until, size] { NSURLProtocol::performOnLoadingThread([=] { self->pace(0, until, size); }); });
            return;
        }
        if (host == "held") {
            const int64_t size = std::stoll(NSURL::path(request()->URL()).substr(1));
            auto self = std::static_pointer_cast<SizedProtocol>(shared_from_this());
            client()->URLProtocolDidReceiveResponseCacheStoragePolicyProceed(
                *this, NSURLResponse::responseWithURL(request()->URL(), "application/octet-stream", -1, ""),
                NSURLCacheStorageNotAllowed,
                [self, size] { NSURLProtocol::performOnLoadingThread([=] { self->hand(0, size); }); });
            return;
        }
        if (host == "endless") {
            client()->URLProtocolDidReceiveResponseCacheStoragePolicy(
                *this, NSURLResponse::responseWithURL(request()->URL(), "text/plain", -1, ""),
                NSURLCacheStorageNotAllowed);
            pump();
            return;
        }
        const int64_t size = std::stoll(NSURL::path(request()->URL()).substr(1));
        const std::string query = NSURL::query(request()->URL()).value_or("");
        const int64_t announced = query.rfind("announce=", 0) == 0 ? std::stoll(query.substr(9)) : -1;
        auto response = NSURLResponse::responseWithURL(request()->URL(), "application/octet-stream", announced, "");
        client()->URLProtocolDidReceiveResponseCacheStoragePolicy(*this, response, NSURLCacheStorageNotAllowed);
        const std::string piece(1 << 20, 'x');
        for (int64_t sent = 0; sent < size && !stopped_;) {
            const int64_t n = std::min<int64_t>(size - sent, piece.size());
            client()->URLProtocolDidLoadData(*this, Value::data(piece.data(), static_cast<size_t>(n)));
            sent += n;
            delivered += n;
        }
        client()->URLProtocolDidFinishLoading(*this);
    }
    void stopLoading() override {
        stopped_ = true;
        unstopped -= pumped_;
        pumped_ = 0;
    }

    // What endless loads not yet stopped were given, and its most.
    static std::atomic<int64_t> unstopped, mostUnstopped;

private:
    // Sends from `sent` a megabyte per turn up to `until`, and finishes at `size`.
    void pace(int64_t sent, int64_t until, int64_t size) {
        if (stopped_) return;
        if (sent >= size) {
            client()->URLProtocolDidFinishLoading(*this);
            return;
        }
        if (sent >= until) return;
        const int64_t n = std::min<int64_t>(until - sent, 1 << 20);
        client()->URLProtocolDidLoadData(*this, Value::data(Bytes(static_cast<size_t>(n), 'p')));
        delivered += n;
        auto self = std::static_pointer_cast<SizedProtocol>(shared_from_this());
        NSURLProtocol::performOnLoadingThread([self, sent, n, until, size] { self->pace(sent + n, until, size); });
    }
    // Hands a megabyte from `sent` on, and the next once the client lets it.
    void hand(int64_t sent, int64_t size) {
        if (stopped_) return;
        if (sent >= size) {
            client()->URLProtocolDidFinishLoading(*this);
            return;
        }
        const int64_t n = std::min<int64_t>(size - sent, 1 << 20);
        auto self = std::static_pointer_cast<SizedProtocol>(shared_from_this());
        client()->URLProtocolDidLoadDataProceed(*this, Value::data(Bytes(static_cast<size_t>(n), 'h')), [=] {
            NSURLProtocol::performOnLoadingThread([=] { self->hand(sent + n, size); });
        });
        delivered += n;
    }
    void pump() {
        if (stopped_) return;
        client()->URLProtocolDidLoadData(*this, Value::data(Bytes(1 << 20, 'x')));
        delivered += 1 << 20;
        pumped_ += 1 << 20;
        const int64_t now = unstopped += 1 << 20;
        if (now > mostUnstopped) mostUnstopped = now;
        auto self = std::static_pointer_cast<SizedProtocol>(shared_from_this());
        NSURLProtocol::performOnLoadingThread([self] { self->pump(); });
    }

    std::atomic<bool> stopped_{false};
    int64_t pumped_ = 0;  // the protocols' thread only
};

std::atomic<int64_t> SizedProtocol::delivered{0};
std::atomic<int64_t> SizedProtocol::unstopped{0};
std::atomic<int64_t> SizedProtocol::mostUnstopped{0};

class WebResourceLoaderTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        WKBrowsingContextController::resetRegisteredSchemes();
        WKBrowsingContextController::registerSchemeForCustomProtocol(Value("myapp"));
        NSURLProtocol::registerClass<SizedProtocol>();
        SizedProtocol::delivered = 0;
        SizedProtocol::mostUnstopped = 0;
    }
    void TearDown() override {
        if (handle_) handle_->cancel();
        NSURLProtocol::unregisterClass<SizedProtocol>();
        WKBrowsingContextController::resetRegisteredSchemes();
        PlatformTest::TearDown();
    }

    // Starts a load of `request`; its result, once there, is in `result()`.
    void load(std::shared_ptr<NSURLRequest> request) {
        handle_ = WebResourceLoader::load(std::move(request), false, [this](WebResource r) {
            std::lock_guard<std::mutex> lock(mutex_);
            result_ = std::move(r);
        });
    }
    void load(const std::string& url) { load(NSURLRequest::requestWithURL(Value::url(url))); }
    std::optional<WebResource> result() {
        std::lock_guard<std::mutex> lock(mutex_);
        return result_;
    }
    bool ended(double realSeconds = 20) {
        return runUntil([&] { return result().has_value(); }, realSeconds);
    }
    // The load and its result are let go of, for another.
    void forgetLoad() {
        if (handle_) handle_->cancel();
        handle_.reset();
        std::lock_guard<std::mutex> lock(mutex_);
        result_.reset();
    }

    std::mutex mutex_;
    std::optional<WebResource> result_;
    std::shared_ptr<WebResourceLoad> handle_;
};

// What the loader gathers of one body is bounded, whichever route serves it:
// a body up to the cap loads whole, a longer one or an endless one fails
// there (-1103) and its route is stopped, as is one whose announced length
// is already past it.
TEST_F(WebResourceLoaderTest, ABodyPastTheCapFailsWhicheverRouteServesIt) {
    // The cases before the network's can outlast the fake's idle time on a slow
    // (sanitized, busy) machine: it must still be there when its turn comes.
    sandbox::ServerOptions options;
    options.idleTimeout = std::chrono::milliseconds(0);
    options.lifetime = std::chrono::minutes(15);
    sandbox::FakeServer server(options);
    server.route("GET", "/endless", sandbox::Reply::endlessBody(std::string(64 << 10, 'e'), "text/html"));
    ASSERT_TRUE(server.start());
    const int64_t cap = WebResourceLoader::kMaximumBodyBytes;
    struct Case {
        std::string name, url;
        int64_t error;  // 0: loads
        int64_t bodyBytes;
    };
    const Case cases[] = {
        {"a body of the cap's size", "myapp://bytes/" + std::to_string(cap), 0, cap},
        {"a byte more", "myapp://bytes/" + std::to_string(cap + 1), NSURLErrorDataLengthExceedsMaximum, 0},
        {"an announced length past the cap", "myapp://bytes/10?announce=" + std::to_string(cap + 1),
         NSURLErrorDataLengthExceedsMaximum, 0},
        {"an endless body from the network", server.url("/endless"), NSURLErrorDataLengthExceedsMaximum, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        result_.reset();
        load(c.url);
        // 64 MB through the loopback can take a while on a busy 2-core machine.
        ASSERT_TRUE(ended(180));
        auto r = *result();
        if (c.error == 0) {
            EXPECT_TRUE(r.error.isNil()) << r.error.description();
            EXPECT_EQ(static_cast<int64_t>(r.body.bytes().size()), c.bodyBytes);
        } else {
            EXPECT_EQ(r.error.code(), c.error) << r.error.description();
            EXPECT_TRUE(r.body.bytes().empty());
        }
    }
    EXPECT_TRUE(log().contains("myapp://bytes/" + std::to_string(cap + 1) + " is larger than 64 MB"));
    EXPECT_FALSE(log().contains("announce="));
}

// The engines keep no handle of a page's load: it finishes all the same,
// whichever route serves it.
TEST_F(WebResourceLoaderTest, ALoadFinishesWithoutItsHandleWhicheverRouteServesIt) {
    sandbox::FakeServer server;
    server.route("GET", "/page", sandbox::Reply::text(200, "page", "text/html"));
    ASSERT_TRUE(server.start());
    for (const std::string& url : {server.url("/page"), std::string("myapp://bytes/4")}) {
        SCOPED_TRACE(url);
        result_.reset();
        load(url);
        handle_.reset();
        ASSERT_TRUE(ended());
        EXPECT_TRUE(result()->error.isNil()) << result()->error.description();
        EXPECT_EQ(result()->body.bytes().size(), 4u);
    }
}

// Loads started together, their results kept by number.
class Loads {
public:
    // A test that stops early leaves nothing to call into it.
    ~Loads() {
        for (auto& handle : handles_) handle->cancel();
    }
    // `written`: each body is let go as it arrives (its size kept), as an
    // engine does once it has handed it on.
    void start(const std::vector<std::string>& urls, bool written = false) {
        results_.resize(urls.size());
        sizes_.resize(urls.size());
        for (size_t i = 0; i < urls.size(); ++i)
            handles_.push_back(WebResourceLoader::load(NSURLRequest::requestWithURL(Value::url(urls[i])), false,
                                                       [this, i, written](WebResource r) {
                                                           std::lock_guard<std::mutex> lock(mutex_);
                                                           sizes_[i] = static_cast<int64_t>(r.body.bytes().size());
                                                           if (written) {
                                                               r.body = Value();
                                                               r.hold = nullptr;
                                                           }
                                                           results_[i] = std::move(r);
                                                       }));
    }
    int64_t size(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return sizes_[i];
    }
    void cancel(size_t i) { handles_[i]->cancel(); }
    size_t ended() {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (auto& r : results_) n += r.has_value();
        return n;
    }
    std::vector<std::optional<WebResource>> results() {
        std::lock_guard<std::mutex> lock(mutex_);
        return results_;
    }
    // Lets go of one result (its body, and what it held of the budget).
    void drop(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        results_[i]->body = Value();
        results_[i]->hold = nullptr;
    }

private:
    std::mutex mutex_;
    std::vector<std::optional<WebResource>> results_;
    std::vector<int64_t> sizes_;
    std::vector<std::shared_ptr<WebResourceLoad>> handles_;
};

// All loads together hold no more than the budget: endless bodies started
// at once fail (-1103) before their sources have sent more than it between
// them, and bodies of announced lengths that pass it together load whole,
// one waiting (holding nothing) until another's body is let go. Afterwards
// the budget is whole again.
TEST_F(WebResourceLoaderTest, ThePagesLoadsTogetherHoldNoMoreThanTheBudget) {
    sandbox::ServerOptions options;
    options.idleTimeout = std::chrono::milliseconds(0);
    options.lifetime = std::chrono::minutes(15);
    // A body that waits for its share keeps its transfer paused, and the fake
    // must not give up writing to it meanwhile (the others' bodies take a
    // while in a sanitized build).
    options.connectionWait = std::chrono::seconds(180);
    sandbox::FakeServer server(options);
    server.route("GET", "/endless", sandbox::Reply::endlessBody(std::string(64 << 10, 'e'), "text/plain"));
    const int64_t budget = WebResourceLoader::kMemoryBudgetBytes;
    const int64_t third = budget / 3 + (4 << 20);  // three pass the budget, two do not
    server.route("GET", "/large", sandbox::Reply::text(200, std::string(static_cast<size_t>(third), 'l')));
    ASSERT_TRUE(server.start());

    {
        SCOPED_TRACE("endless bodies at once");
        std::vector<std::string> urls = {server.url("/endless?a"), server.url("/endless?b")};
        for (int i = 0; i < 8; ++i) urls.push_back("myapp://endless/" + std::to_string(i));
        Loads loads;
        loads.start(urls);
        ASSERT_TRUE(runUntil([&] { return loads.ended() == urls.size(); }, 180));
        for (auto& r : loads.results()) EXPECT_EQ(r->error.code(), NSURLErrorDataLengthExceedsMaximum);
        // What the loads were given and still gathered at once: the budget
        // at most (and a piece, given as the load failed before its stop).
        EXPECT_LE(SizedProtocol::mostUnstopped, budget + (8 << 20)) << SizedProtocol::mostUnstopped;
        EXPECT_TRUE(log().contains("the page's loads may hold together; its load fails"));
    }
    {
        SCOPED_TRACE("announced bodies that pass the budget together");
        Loads loads;
        loads.start({server.url("/large?a"), server.url("/large?b"), server.url("/large?c")});
        ASSERT_TRUE(runUntil([&] { return loads.ended() >= 2; }, 180));
        // The third waits for budget while both are kept.
        EXPECT_FALSE(runUntil([&] { return loads.ended() == 3; }, 2));
        size_t kept = 0;
        {
            auto results = loads.results();
            while (!results[kept]) ++kept;
        }
        loads.drop(kept);
        ASSERT_TRUE(runUntil([&] { return loads.ended() == 3; }, 180));
        auto results = loads.results();
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_TRUE(results[i]->error.isNil()) << results[i]->error.description();
            if (i != kept) {
                EXPECT_EQ(static_cast<int64_t>(results[i]->body.bytes().size()), third);
            }
        }
    }
    EXPECT_TRUE(runUntil([] { return WebResourceLoader::heldBytes() == 0; }, 20)) << WebResourceLoader::heldBytes();
}

// Bodies of announced lengths that pass the budget together all load, one
// after another, when a URL protocol serves them as when the network does:
// the protocol waits for its share before it sends a byte.
TEST_F(WebResourceLoaderTest, AnnouncedBodiesFromAProtocolWaitForTheirShare) {
    const int64_t third = WebResourceLoader::kMemoryBudgetBytes / 3 + (4 << 20);
    const std::string url = "myapp://paced/" + std::to_string(third);
    Loads loads;
    loads.start({url + "?a", url + "?b", url + "?c", url + "?d"}, true);
    ASSERT_TRUE(runUntil([&] { return loads.ended() == 4; }, 180));
    auto results = loads.results();
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(results[i]->error.isNil()) << results[i]->error.description();
        EXPECT_EQ(loads.size(i), third);
    }
    EXPECT_FALSE(log().contains("the page's loads may hold together"));
    EXPECT_TRUE(runUntil([] { return WebResourceLoader::heldBytes() == 0; }, 20)) << WebResourceLoader::heldBytes();
}

// Two bodies near the cap, announced and stalled half-way, hold the budget
// between them; a small or mid-sized load still loads meanwhile, of unknown
// length or announced, over the network or from a protocol, whichever route
// the large ones take. Stopping them leaves nothing held.
TEST_F(WebResourceLoaderTest, ASmallLoadLoadsWhileLargeOnesHoldTheBudget) {
    const int64_t cap = WebResourceLoader::kMaximumBodyBytes;
    // The network's large body: its length announced, its first megabyte
    // sent, then nothing until the connection is closed.
    sandbox::RawOptions stall;
    stall.bytes =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(cap) +
        "\r\nConnection: close\r\n\r\n" + std::string(1 << 20, 's');
    stall.holdOpen = true;
    stall.holdLimit = std::chrono::seconds(120);
    stall.lifetime = std::chrono::minutes(5);
    sandbox::RawServer large(stall);
    ASSERT_TRUE(large.start());
    constexpr size_t kSmall = 50 << 10, kMid = 2 << 20;
    // Still there after rows that wait (when the loads do not load).
    sandbox::ServerOptions options;
    options.idleTimeout = std::chrono::milliseconds(0);
    options.lifetime = std::chrono::minutes(15);
    sandbox::FakeServer small(options);
    for (size_t size : {kSmall, kMid}) {
        const std::string name = "/" + std::to_string(size);
        Reply unknown = Reply::text(200, std::string(size, 'j'), "application/json");
        unknown.chunkSizes = {8 << 10};
        small.route("GET", name + "/unknown.json", unknown);
        small.route("GET", name + "/announced.png", Reply::text(200, std::string(size, 'i'), "image/png"));
    }
    ASSERT_TRUE(small.start());
    struct Load {
        std::string name, url;
        size_t bytes;
    };
    const Load loads[] = {
        {"a small body of unknown length", small.url("/51200/unknown.json"), kSmall},
        {"a small announced body", small.url("/51200/announced.png"), kSmall},
        {"a 2 MB body of unknown length", small.url("/2097152/unknown.json"), kMid},
        {"a 2 MB announced body", small.url("/2097152/announced.png"), kMid},
        {"a 2 MB announced body from a protocol", "myapp://paced/" + std::to_string(kMid), kMid},
        {"a 2 MB body of unknown length from a protocol", "myapp://held/" + std::to_string(kMid), kMid},
    };
    const std::pair<std::string, std::string> largeRoutes[] = {
        {"the large ones over the network", large.baseURL() + "/big"},
        {"the large ones from a protocol", "myapp://stalled/" + std::to_string(cap)},
    };
    for (const auto& [route, largeURL] : largeRoutes) {
        for (const auto& l : loads) {
            SCOPED_TRACE(route + ", " + l.name);
            Loads big;
            big.start({largeURL + "?a", largeURL + "?b"});
            // Both admitted, each with its first megabyte.
            ASSERT_TRUE(
                runUntil([] { return WebResourceLoader::heldBytes() >= 2 * WebResourceLoader::kMaximumBodyBytes; }, 30))
                << WebResourceLoader::heldBytes();
            result_.reset();
            load(l.url);
            // Each row ends with the large ones stopped, loaded or not.
            if (ended(30)) {
                EXPECT_TRUE(result()->error.isNil()) << result()->error.description();
                EXPECT_EQ(result()->body.bytes().size(), l.bytes);
            } else {
                ADD_FAILURE() << "still loading after 30 s";
            }
            EXPECT_EQ(big.ended(), 0u);
            handle_->cancel();
            result_.reset();
            big.cancel(0);
            big.cancel(1);
            EXPECT_TRUE(runUntil([] { return WebResourceLoader::heldBytes() == 0; }, 20))
                << WebResourceLoader::heldBytes();
        }
    }
    EXPECT_FALSE(log().contains("the page's loads may hold together"));
}

// Two stalled bodies near the cap, from a protocol, holding the budget while
// a test runs; `stop()` lets go of them.
class StalledPair {
public:
    StalledPair() { loads_.start({url() + "?a", url() + "?b"}); }
    // Both admitted, each with its first megabyte.
    bool holding() {
        return runUntil([] { return WebResourceLoader::heldBytes() >= 2 * WebResourceLoader::kMaximumBodyBytes; }, 30);
    }
    void stop() {
        loads_.cancel(0);
        loads_.cancel(1);
    }

private:
    static std::string url() { return "myapp://stalled/" + std::to_string(WebResourceLoader::kMaximumBodyBytes); }
    Loads loads_;
};

// A body of unknown length too large for what large bodies leave free waits
// for room, its source held, instead of failing; it loads whole once the
// large ones let go. Meanwhile the loads hold no more than the budget.
TEST_F(WebResourceLoaderTest, ABodyWithinTheCapWaitsForRoomInsteadOfFailing) {
    constexpr size_t kBody = 24 << 20;
    sandbox::ServerOptions options;
    options.connectionWait = std::chrono::seconds(120);  // its transfer waits, held
    sandbox::FakeServer server(options);
    Reply unknown = Reply::text(200, std::string(kBody, 'u'), "application/octet-stream");
    unknown.chunkSizes = {64 << 10};
    server.route("GET", "/unknown", unknown);
    ASSERT_TRUE(server.start());
    for (const std::string& url : {server.url("/unknown"), "myapp://held/" + std::to_string(kBody)}) {
        SCOPED_TRACE(url);
        StalledPair big;
        ASSERT_TRUE(big.holding()) << WebResourceLoader::heldBytes();
        result_.reset();
        load(url);
        ASSERT_TRUE(runUntil([] { return WebResourceLoader::waitingLoads() == 1; }, 30));
        EXPECT_FALSE(ended(1));
        EXPECT_LE(WebResourceLoader::heldBytes(), WebResourceLoader::kMostHeldBytes);
        big.stop();
        ASSERT_TRUE(ended(60));
        EXPECT_TRUE(result()->error.isNil()) << result()->error.description();
        EXPECT_EQ(result()->body.bytes().size(), kBody);
        handle_->cancel();
        result_.reset();
        EXPECT_TRUE(runUntil([] { return WebResourceLoader::heldBytes() == 0; }, 20)) << WebResourceLoader::heldBytes();
    }
    EXPECT_FALSE(log().contains("the page's loads may hold together"));
}

// The time a load waits for room (at its response, or half-way through a body
// of unknown length) is not counted against its whole deadline: it loads
// after waiting longer than the deadline, on the platform clock.
TEST_F(WebResourceLoaderTest, TheWaitForRoomIsNotCountedAgainstTheDeadline) {
    constexpr size_t kBody = 24 << 20;
    sandbox::ServerOptions options;
    options.connectionWait = std::chrono::seconds(120);  // its transfer waits, held
    sandbox::FakeServer server(options);
    server.route("GET", "/announced", Reply::text(200, std::string(kBody, 'a'), "application/octet-stream"));
    Reply unknown = Reply::text(200, std::string(kBody, 'u'), "application/octet-stream");
    unknown.chunkSizes = {64 << 10};
    server.route("GET", "/unknown", unknown);
    ASSERT_TRUE(server.start());
    struct Case {
        std::string name, url;
    };
    const Case cases[] = {
        {"an announced body from a protocol", "myapp://paced/" + std::to_string(kBody)},
        {"an announced body over the network", server.url("/announced")},
        {"a body of unknown length over the network", server.url("/unknown")},
        {"a body of unknown length from a protocol", "myapp://held/" + std::to_string(kBody)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StalledPair big;
        ASSERT_TRUE(big.holding()) << WebResourceLoader::heldBytes();
        result_.reset();
        auto request = NSMutableURLRequest::requestWithURL(Value::url(c.url));
        request->setTotalTimeoutInterval(30);
        load(request);
        ASSERT_TRUE(runUntil([] { return WebResourceLoader::waitingLoads() == 1; }, 30));
        advance(60);
        EXPECT_FALSE(ended(1));
        big.stop();
        if (ended(60)) {
            EXPECT_TRUE(result()->error.isNil()) << result()->error.description();
            EXPECT_EQ(result()->body.bytes().size(), kBody);
        } else {
            ADD_FAILURE() << "still loading after 60 s";
        }
        handle_->cancel();
        result_.reset();
        EXPECT_TRUE(runUntil([] { return WebResourceLoader::heldBytes() == 0; }, 20)) << WebResourceLoader::heldBytes();
    }
}

// A load not answered yet is not timed while other loads wait for room (it
// may be held behind them: the connections to its host their transfers
// hold); it is timed again once none waits, on the platform clock.
TEST_F(WebResourceLoaderTest, ALoadNotAnsweredYetIsNotTimedWhileOthersWaitForRoom) {
    StalledPair big;
    ASSERT_TRUE(big.holding()) << WebResourceLoader::heldBytes();
    Loads waiting;
    waiting.start({"myapp://paced/" + std::to_string(WebResourceLoader::kMaximumBodyBytes)}, true);
    ASSERT_TRUE(runUntil([] { return WebResourceLoader::waitingLoads() == 1; }, 30));
    auto request = NSMutableURLRequest::requestWithURL(Value::url("myapp://silent/"));
    request->setTotalTimeoutInterval(30);
    load(request);
    advance(60);
    EXPECT_FALSE(ended(1));
    big.stop();
    ASSERT_TRUE(runUntil([&] { return waiting.ended() == 1; }, 60));
    advance(29);
    EXPECT_FALSE(ended(0.5));
    advance(2);
    ASSERT_TRUE(ended());
    EXPECT_EQ(result()->error.code(), NSURLErrorTimedOut);
}

// A load that fails while it waits for room says so in the log: its source
// ended under it (the connection closed while the transfer was held).
TEST_F(WebResourceLoaderTest, ALoadThatFailsWhileItWaitsForRoomSaysSo) {
    sandbox::RawOptions closing;
    closing.bytes =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(24 << 20) +
        "\r\n\r\n" + std::string(1 << 20, 'c');
    sandbox::RawServer server(closing);
    ASSERT_TRUE(server.start());
    StalledPair big;
    ASSERT_TRUE(big.holding()) << WebResourceLoader::heldBytes();
    load(server.baseURL() + "/closing");
    ASSERT_TRUE(ended(30));
    EXPECT_FALSE(result()->error.isNil());
    EXPECT_TRUE(log().contains(server.baseURL() + "/closing failed while it waited"));
    big.stop();
}

// A request's whole deadline holds for a URL protocol that never answers,
// on the platform clock.
TEST_F(WebResourceLoaderTest, TheWholeDeadlineEndsALoadThatAProtocolNeverAnswers) {
    auto request = NSMutableURLRequest::requestWithURL(Value::url("myapp://silent/"));
    request->setTotalTimeoutInterval(30);
    load(request);
    advance(29.9);
    EXPECT_FALSE(ended(0.2));
    advance(0.2);
    ASSERT_TRUE(ended());
    EXPECT_EQ(result()->error.code(), NSURLErrorTimedOut);
    EXPECT_TRUE(log().contains("myapp://silent/ took longer than its 30 s; its load fails"));
}

// The deadline ends the load whatever the clock reads when it starts: what
// is left of it, worked out from the clock's readings, may come out short of
// nothing by a rounding, and timed anew for that it fired at once, again and
// again, with the load never failing.
TEST_F(WebResourceLoaderTest, TheDeadlineEndsALoadWhateverTheClockReads) {
    for (double step : {0.1, 0.3, 0.7, 1.9, 13.37, 1234.5678, 18932.89852}) {
        SCOPED_TRACE(step);
        forgetLoad();
        advance(step);
        for (double deadline : {30.0, 0.3, 123.45}) {
            SCOPED_TRACE(deadline);
            forgetLoad();
            auto request = NSMutableURLRequest::requestWithURL(Value::url("myapp://silent/"));
            request->setTotalTimeoutInterval(deadline);
            load(request);
            advance(deadline);
            ASSERT_TRUE(ended(5));
            EXPECT_EQ(result()->error.code(), NSURLErrorTimedOut);
        }
    }
}

}  // namespace web_resource_loader_test

RT_REGISTER(web_resource_loader_test::SizedProtocol);
