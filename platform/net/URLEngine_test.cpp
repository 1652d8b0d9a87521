/*
 * Drives the shared engine against small in-process servers and checks what its receivers are
 * told, in which order and on which thread. EventLog turns an integer key into a set of receivers
 * that write to that key's log under one mutex, since they run on other threads than the test.
 * Most tests start transfers, wait with runUntil until enough completions are counted, and only
 * then read copies of the logs or the request heads the server saw. The engine outlives each test,
 * so a test that leaves transfers running or commands pending can disturb the next one.
 */
#include "platform/net/URLEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Testing.h"
#include "platform/net/NSURLError.h"
#include "sandbox/RawServer.h"

namespace URLEngine_test {

using namespace sandbox;

namespace {

// What one transfer reported, in order; guarded by the log's mutex.
struct TransferLog {
    std::vector<std::string> events;
    size_t bytes = 0;
    EngineResult result;
    int completions = 0;
};

// The receivers made here hold a bare pointer to the log, so the log must outlive every transfer
// started with them. That is one reason to wait for the completions before a test returns.
class EventLog {
public:
    EngineEvents eventsFor(int key) {
        EngineEvents ev;
        ev.response = [this, key](int status, const std::string&, const HTTPHeaderList&) {
            std::lock_guard lock(m_);
            logs_[key].events.push_back("response " + std::to_string(status));
        };
        ev.data = [this, key](const uint8_t*, size_t size) {
            std::lock_guard lock(m_);
            auto& log = logs_[key];
            // The engine may cut a body into any number of pieces, so consecutive pieces count as
            // one "data" entry. A 3000-byte body arriving as 1000 and 2000 bytes leaves one entry
            // and bytes == 3000, and the expected sequence stays the same.
            if (log.events.empty() || log.events.back() != "data") log.events.push_back("data");
            log.bytes += size;
            return true;
        };
        ev.complete = [this, key](const EngineResult& result) {
            std::lock_guard lock(m_);
            auto& log = logs_[key];
            log.events.push_back("complete");
            log.result = result;
            // Counted per key as well as in total: the total is what tests wait for, but a
            // transfer completing twice could hide another that never completed, and only the
            // key's own count shows that.
            ++log.completions;
            ++completed_;
        };
        return ev;
    }
    int completed() const {
        std::lock_guard lock(m_);
        return completed_;
    }
    // Hands out a copy, so the caller can inspect it without the lock while receivers go on
    // writing. A key that reported nothing gives an empty log with no completions.
    TransferLog log(int key) const {
        std::lock_guard lock(m_);
        auto it = logs_.find(key);
        return it == logs_.end() ? TransferLog{} : it->second;
    }

private:
    mutable std::mutex m_;
    std::map<int, TransferLog> logs_;
    int completed_ = 0;
};

EngineRequest get(const std::string& url, double timeout = 60) {
    EngineRequest r;
    r.url = url;
    r.timeout = timeout;
    // All requests share this pool key, so the releasePool calls at the end of the tests must name
    // the same value.
    r.poolKey = 0xE61E;
    return r;
}

// The length is computed from the body, and "Connection: close" ends the connection after one
// reply, so no transfer here relies on a reused one.
std::string reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(URLEngineTest, TransfersStartedFromManyThreadsEachReportInOrderExactlyOnce) {
    // One connection per transfer, each served on its own thread.
    RawServer server(RawOptions::reply(reply(std::string(3000, 'b'))));
    ASSERT_TRUE(server.start());
    auto& engine = URLEngine::shared();
    EventLog log;
    constexpr int kThreads = 6, kEach = 20;
    std::vector<std::thread> threads;
    // Some starts find the engine idle and are begun by their own thread,
    // others are queued to it; every third is cancelled at once by its starter.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Gives each of the 120 transfers its own key: thread 2 at i = 5 gets 2 * 20 + 5 =
                // 45, which is divisible by 3 and so is cancelled.
                int key = t * kEach + i;
                uint64_t id = engine.start(get(server.baseURL() + "/body"), log.eventsFor(key));
                if (key % 3 == 0) engine.cancel(id);
            }
        });
    for (auto& th : threads) th.join();
    ASSERT_TRUE(runUntil([&] { return log.completed() == kThreads * kEach; }, 20));
    for (int key = 0; key < kThreads * kEach; ++key) {
        TransferLog l = log.log(key);
        SCOPED_TRACE(key);
        EXPECT_EQ(l.completions, 1);
        ASSERT_FALSE(l.events.empty());
        EXPECT_EQ(l.events.back(), "complete");
        // The cancel races with the transfer, so a key divisible by 3 may still succeed; it must
        // then have reported everything, like the others.
        if (l.result.errorCode == 0) {
            EXPECT_EQ(l.events, (std::vector<std::string>{"response 200", "data", "complete"}));
            EXPECT_EQ(l.bytes, 3000u);
            EXPECT_EQ(l.result.status, 200);
        } else {
            EXPECT_EQ(key % 3, 0) << "only cancelled transfers may fail";
            EXPECT_EQ(l.result.errorCode, NSURLErrorCancelled);
        }
    }
    engine.releasePool(0xE61E);
}

TEST(URLEngineTest, EachTransferSendsOnlyWhatItsOwnRequestSays) {
    RawServer server(RawOptions::reply(reply("body")));
    ASSERT_TRUE(server.start());
    EventLog log;
    // Keys must be 1, 2, 3 in call order, because the wait compares the number of completions with
    // the key. This keeps the transfers strictly one after another.
    auto run = [&](int key, EngineRequest r) {
        URLEngine::shared().start(std::move(r), log.eventsFor(key));
        ASSERT_TRUE(runUntil([&] { return log.completed() == key; }, 10));
    };
    // One after another, each unlike the one before it.
    EngineRequest post = get(server.baseURL() + "/post");
    post.method = "POST";
    post.body = Value::data(Bytes{'h', 'i'});
    post.headers = {{"X-Once", "1"}};
    run(1, post);
    EngineRequest head = get(server.baseURL() + "/head");
    head.method = "HEAD";
    run(2, head);
    run(3, get(server.baseURL() + "/get"));
    auto heads = server.requestHeads();
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(heads[0].rfind("POST /post ", 0), 0u) << heads[0];
    EXPECT_NE(heads[0].find("X-Once: 1"), std::string::npos) << heads[0];
    EXPECT_EQ(heads[1].rfind("HEAD /head ", 0), 0u) << heads[1];
    EXPECT_EQ(heads[1].find("X-Once"), std::string::npos) << heads[1];
    EXPECT_EQ(heads[2].rfind("GET /get ", 0), 0u) << heads[2];
    // The last request is a plain GET after a POST with a body and a field of its own, so any of
    // these names in its head would be left over from an earlier transfer.
    for (const char* field : {"X-Once", "Content-Length", "Content-Type"})
        EXPECT_EQ(heads[2].find(field), std::string::npos) << field << " in " << heads[2];
    // The server sends the same reply with its four body bytes to HEAD too; none of them may be
    // reported.
    EXPECT_EQ(log.log(2).bytes, 0u);
    EXPECT_EQ(log.log(3).events, (std::vector<std::string>{"response 200", "data", "complete"}));
    EXPECT_EQ(log.log(3).bytes, 4u);
    URLEngine::shared().releasePool(0xE61E);
}

TEST(URLEngineTest, HandOversFromEventsRunAfterTheEventOnItsThread) {
    // The test's thread is not inside a pass, so the function must be refused and dropped, not run
    // later.
    EXPECT_FALSE(URLEngine::deferToEndOfPass([] { ADD_FAILURE() << "kept outside a pass"; }));

    RawServer server(RawOptions::reply(reply("x")));
    ASSERT_TRUE(server.start());
    std::mutex m;
    std::vector<std::string> order;
    std::atomic<bool> done{false};
    EngineEvents ev;
    ev.response = [&](int, const std::string&, const HTTPHeaderList&) {
        const auto thread = std::this_thread::get_id();
        // The thread id is captured by value because the receiver has returned by the time the
        // hand-over runs. Deferring before taking the mutex also means a hand-over wrongly run on
        // the spot would be recorded first and fail the check on order[0], not deadlock.
        bool kept = URLEngine::deferToEndOfPass([&, thread] {
            std::lock_guard lock(m);
            order.push_back(std::this_thread::get_id() == thread ? "hand-over" : "hand-over elsewhere");
        });
        std::lock_guard lock(m);
        order.push_back(kept ? "response" : "response without a pass");
    };
    ev.complete = [&](const EngineResult&) {
        // The flag is set by the hand-over, not by the event, so the wait also proves that the
        // last hand-over ran.
        bool kept = URLEngine::deferToEndOfPass([&] { done = true; });
        std::lock_guard lock(m);
        order.push_back(kept ? "complete" : "complete without a pass");
    };
    URLEngine::shared().start(get(server.baseURL() + "/x"), std::move(ev));
    ASSERT_TRUE(runUntil([&] { return done.load(); }, 10));
    std::lock_guard lock(m);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "response");
    // The response's hand-over waits at least until the event has returned.
    EXPECT_TRUE((order[1] == "hand-over" && order[2] == "complete") ||
                (order[1] == "complete" && order[2] == "hand-over"))
        << order[1] << ", " << order[2];
}

TEST(URLEngineTest, ATransferStartedWhileTheEngineIsIdleTimesOutOnTheVirtualClock) {
    RawServer stall(RawOptions::stall());
    ASSERT_TRUE(stall.start());
    VirtualClockScope clock;
    EventLog log;
    URLEngine::shared().start(get(stall.baseURL() + "/slow", 30), log.eventsFor(1));
    ASSERT_TRUE(runUntil([&] { return !stall.requestHeads().empty(); }, 5));
    // 29 seconds are inside the 30-second time-out, so nothing may complete; the further 2 make 31
    // and pass it.
    clock.advance(29);
    EXPECT_FALSE(runUntil([&] { return log.completed() > 0; }, 0.3));
    clock.advance(2);
    ASSERT_TRUE(runUntil([&] { return log.completed() > 0; }, 5));
    EXPECT_EQ(log.log(1).result.errorCode, NSURLErrorTimedOut);
    EXPECT_EQ(log.log(1).completions, 1);
}

// Commands posted while the engine takes others: a command the engine took
// before its sender counted it busy must not leave it counted busy asleep
// (every advance would then wait out its bound).
TEST(URLEngineTest, CommandsFromManyThreadsLeaveTheEngineAsleepOnTheClock) {
    VirtualClockScope clock;
    // More senders than cores, each pausing between commands, so that the
    // engine often goes back to its idle wait while a sender is preempted.
    const int count = 4 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    std::vector<std::thread> senders;
    for (int t = 0; t < count; ++t)
        senders.emplace_back([t] {
            for (uint64_t i = 0; i < 400; ++i) {
                // No transfer is started in this test, so these cancels only send commands.
                // Shifting by 40 bits keeps the senders' ids apart: sender 0 uses 2^40 to 2^40 +
                // 399, sender 1 starts at 2^41.
                URLEngine::shared().cancel((uint64_t(t + 1) << 40) + i);
                std::this_thread::yield();
            }
        });
    for (auto& s : senders) s.join();
    EXPECT_TRUE(runUntil([] { return PlatformClock::busyThreadCount() == 0; }, 5))
        << PlatformClock::busyThreadCount() << " thread(s) still counted busy";
}

}  // namespace

}  // namespace URLEngine_test
