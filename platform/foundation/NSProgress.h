// NSProgress: a unit count of work done against work expected, with the
// fraction observable by key ("fractionCompleted", "completedUnitCount",
// "totalUnitCount") and optional cancel, pause and resume handlers.
//
// A total below 1 (such as -1, "unknown") gives a fraction of 0. Setting
// either count sends change notices for that count and for
// "fractionCompleted", on the setting thread. Handlers run on the thread that
// calls cancel / pause / resume.
//
// Thread safety: counts and flags are atomic; handlers are locked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/runtime/Object.h"

class NSProgress : public NSObject {
    RT_CLASS_DECLARED(NSProgress, NSObject)

    // progressWithTotalUnitCount: — no parent.
    static std::shared_ptr<NSProgress> progressWithTotalUnitCount(int64_t total);

    int64_t totalUnitCount() const { return total_.load(); }
    void setTotalUnitCount(int64_t total);
    int64_t completedUnitCount() const { return completed_.load(); }
    void setCompletedUnitCount(int64_t completed);
    double fractionCompleted() const;
    RT_PROPERTY_COMPUTED(totalUnitCount)
    RT_PROPERTY_COMPUTED(completedUnitCount)
    RT_PROPERTY_COMPUTED(fractionCompleted)

    bool isCancellable() const { return cancellable_.load(); }
    void setCancellable(bool b) { cancellable_.store(b); }
    bool isPausable() const { return pausable_.load(); }
    void setPausable(bool b) { pausable_.store(b); }
    bool isCancelled() const { return cancelled_.load(); }
    bool isPaused() const { return paused_.load(); }

    void setCancellationHandler(std::function<void()> handler);
    void setPausingHandler(std::function<void()> handler);
    void setResumingHandler(std::function<void()> handler);

    // Marks the progress and calls the handler (once for cancel).
    void cancel();
    void pause();
    void resume();

    NSProgress() = default;

private:
    std::function<void()> handler(const std::function<void()>& slot) const;

    std::atomic<int64_t> total_{0};
    std::atomic<int64_t> completed_{0};
    std::atomic<bool> cancellable_{true};
    std::atomic<bool> pausable_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> paused_{false};
    mutable std::mutex mutex_;
    std::function<void()> cancellation_, pausing_, resuming_;
};
