// ReplyGate: holds a fake server's replies per path until the test lets them
// go, so that a download stays in flight for as long as a test needs it to.
//
// The test thread calls hold/release/releaseAll; server threads call wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace sandbox {

class ReplyGate {
public:
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
        released_.clear();
    }
    void release(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        released_.insert(path);
        changed_.notify_all();
    }
    void releaseAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // On a server thread. Bounded, so that a broken test cannot hang the server.
    void wait(const std::string& path) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !holding_ || released_.count(path) > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    std::set<std::string> released_;
};

}  // namespace sandbox
