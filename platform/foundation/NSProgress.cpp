/*
 * Keeps the counts and flags in atomics and the three handlers under one mutex. The count setters
 * wrap the store in change notices, while cancel, pause and resume flip a flag and then run a copy
 * of the matching handler.
 */
#include "platform/foundation/NSProgress.h"

RT_REGISTER(NSProgress);
RT_CLASS_DEFINED(NSProgress)

std::shared_ptr<NSProgress> NSProgress::progressWithTotalUnitCount(int64_t total) {
    auto p = make<NSProgress>();
    p->total_.store(total);
    return p;
}

double NSProgress::fractionCompleted() const {
    int64_t total = total_.load();
    if (total <= 0) return 0;
    // The result is not clamped: 3 done of 2 gives 1.5.
    return static_cast<double>(completed_.load()) / static_cast<double>(total);
}

void NSProgress::setTotalUnitCount(int64_t total) {
    willChangeValueForKey("totalUnitCount");
    // The fraction is derived from both counts, so either setter announces it too, with the store
    // between the "will" and "did" calls.
    willChangeValueForKey("fractionCompleted");
    total_.store(total);
    didChangeValueForKey("fractionCompleted");
    didChangeValueForKey("totalUnitCount");
}

void NSProgress::setCompletedUnitCount(int64_t completed) {
    willChangeValueForKey("completedUnitCount");
    willChangeValueForKey("fractionCompleted");
    completed_.store(completed);
    didChangeValueForKey("fractionCompleted");
    didChangeValueForKey("completedUnitCount");
}

void NSProgress::setCancellationHandler(std::function<void()> h) {
    std::lock_guard lock(mutex_);
    cancellation_ = std::move(h);
}
void NSProgress::setPausingHandler(std::function<void()> h) {
    std::lock_guard lock(mutex_);
    pausing_ = std::move(h);
}
void NSProgress::setResumingHandler(std::function<void()> h) {
    std::lock_guard lock(mutex_);
    resuming_ = std::move(h);
}

// Copies the slot under the lock, so the handler runs with the lock free and may itself set
// handlers without a deadlock.
std::function<void()> NSProgress::handler(const std::function<void()>& slot) const {
    std::lock_guard lock(mutex_);
    return slot;
}

void NSProgress::cancel() {
    // exchange returns the old flag, so of several racing calls one gets past this line.
    if (cancelled_.exchange(true)) return;
    if (auto h = handler(cancellation_)) h();
}

void NSProgress::pause() {
    // The pausable test comes first, so a refused pause leaves paused_ unset.
    if (!pausable_.load() || paused_.exchange(true)) return;
    if (auto h = handler(pausing_)) h();
}

void NSProgress::resume() {
    if (!paused_.exchange(false)) return;
    if (auto h = handler(resuming_)) h();
}
