// The URL engine at exit: its threads run no pass once the exit has begun
// (a pass reports body bytes and runs deliveries, which parse replies), and
// the exit waits a bounded time for the pass in progress. The child process
// exits while an endless body streams in; a report that meets a destroyed
// static ends it with a code of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/net/URLEngine.h"
#include "sandbox/RawServer.h"

namespace url_engine_exit_test {

constexpr int kMetDestroyedStatic = 3;

// Made on the engine thread at the first body bytes, so after the engine
// started: the exit destroys it before the engine's own exit handler runs.
// Once destroyed it gives the engine a moment to meet it.
struct Witness {
    std::string text = std::string(200, 'w');
    std::atomic<bool> alive{true};
    ~Witness() {
        alive = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
};

Witness& witness() {
    static Witness w;
    return w;
}

std::atomic<int> gReports{0};

void exitWhileABodyStreamsIn() {
    // Never destroyed: it serves until the process is gone.
    auto* server = new sandbox::RawServer(sandbox::RawOptions::endless(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n", std::string(4096, ' ')));
    if (!server->start()) _exit(2);
    EngineRequest request;
    request.url = server->baseURL() + "/endless";
    EngineEvents events;
    events.data = [](const uint8_t*, size_t) {
        Witness& w = witness();
        if (!w.alive || w.text[199] != 'w') _exit(kMetDestroyedStatic);
        (void)NSJSONSerialization::JSONObjectWithBytes(R"({"a":[1,2,{"b":"c"}]})");
        gReports.fetch_add(1);
        return true;
    };
    URLEngine::shared().start(std::move(request), std::move(events));
    while (gReports.load() < 20) std::this_thread::yield();
    std::exit(0);
}

TEST(URLEngineExitDeathTest, NoPassRunsOnceTheExitBegan) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an exit under running threads is checked by the plain and address-sanitizer runs";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileABodyStreamsIn(), testing::ExitedWithCode(0), "");
}

}  // namespace url_engine_exit_test
