/*
 * Moves a progress view along with a session task by observing the task's state and byte count.
 * follow() drops the view's previous follower for the direction, stores a new one on the view and
 * starts it; the follower works out the share where the change is reported and posts it to main.
 * Upload and download run the same code with different Direction tables and separate slots, so one
 * view can follow both.
 */
#include "http/ui/UIProgressView+Corvane.h"

#include <mutex>

#include "platform/dispatch/Dispatch.h"

namespace UIProgressView_Corvane {

namespace {

struct Direction {
    const char* countKey;
    const char* expectedKey;
    const char* animatedKey;  // the flag's slot on the view
    const void* followerKey;  // the follower's slot on the view
};

const char kUploadFollower = 0;
const char kDownloadFollower = 0;
const char kUploadAnimated = 0;
const char kDownloadAnimated = 0;
const Direction kUpload{"countOfBytesSent", "countOfBytesExpectedToSend", &kUploadAnimated, &kUploadFollower};
const Direction kDownload{"countOfBytesReceived", "countOfBytesExpectedToReceive", &kDownloadAnimated,
                          &kDownloadFollower};

// Observes one task for one view; called on the task's queue.
class ProgressFollower : public NSObject {
    RT_CLASS(ProgressFollower, NSObject)
public:
    const Direction* direction = nullptr;
    std::weak_ptr<UIProgressView> view;
    std::weak_ptr<NSURLSessionTask> task;

    void start(const std::shared_ptr<NSURLSessionTask>& t) {
        task = t;
        observing_ = true;
        t->addObserverForKeyPathOptionsContext(this, "state", 0, nullptr);
        t->addObserverForKeyPathOptionsContext(this, direction->countKey, 0, nullptr);
    }
    void stop() {
        {
            // stop() is called by follow() on main and by a state change on the task's queue.
            // Flipping the flag under the lock lets just one of them go on to the removal, and the
            // lock is released before calling into the task.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!observing_) return;
            observing_ = false;
        }
        auto t = task.lock();
        if (!t) return;
        try {
            t->removeObserverForKeyPath(this, "state");
            t->removeObserverForKeyPath(this, direction->countKey);
        } catch (...) {
            // Gone already: nothing left to undo.
        }
    }
    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value&,
                                                     void*) override {
        auto* t = dynamic_cast<NSURLSessionTask*>(object);
        if (!t) return;
        if (keyPath == "state") {
            if (t->state() == NSURLSessionTaskStateCompleted) stop();
            return;
        }
        if (keyPath != direction->countKey) return;
        int64_t expected = t->valueForKey(direction->expectedKey).integerValue();
        // A count below 1 means no known length, so there is no share to show. With 16384 of 65536
        // bytes the progress is 0.25, divided in double and narrowed last.
        if (expected < 1) return;
        float progress =
            static_cast<float>(static_cast<double>(t->valueForKey(direction->countKey).integerValue()) / expected);
        std::weak_ptr<UIProgressView> weak = view;
        const char* animatedKey = direction->animatedKey;
        // The animated flag is read from the view when the block runs on main, not captured here.
        // The weak pointer lets the view go away while updates are still queued.
        dispatch_async(dispatch_get_main_queue(), [weak, progress, animatedKey] {
            if (auto v = weak.lock()) v->setProgressAnimated(progress, v->associatedValue(animatedKey).boolValue());
        });
    }

private:
    std::mutex mutex_;
    bool observing_ = false;
};

void follow(UIProgressView& view, const std::shared_ptr<NSURLSessionTask>& task, bool animated,
            const Direction& direction) {
    // The old follower goes before the new task is looked at, so a null or completed task also
    // ends the following; the progress shown stays as it is.
    if (auto previous = view.associatedValue(direction.followerKey).as<ProgressFollower>()) previous->stop();
    view.setAssociatedValue(direction.followerKey, Value());
    if (!task || task->state() == NSURLSessionTaskStateCompleted) return;
    view.setAssociatedValue(direction.animatedKey, Value(animated));
    auto follower = make<ProgressFollower>();
    follower->direction = &direction;
    // Needs a view owned by a shared_ptr. The pointer kept is weak because the view holds the
    // follower, and a strong one would make a cycle.
    follower->view = std::static_pointer_cast<UIProgressView>(view.shared_from_this());
    view.setAssociatedValue(direction.followerKey, Value(follower));
    follower->start(task);
}

}  // namespace

void setProgressWithUploadProgressOfTaskAnimated(UIProgressView& view, const std::shared_ptr<NSURLSessionTask>& task,
                                                 bool animated) {
    follow(view, task, animated, kUpload);
}

void setProgressWithDownloadProgressOfTaskAnimated(UIProgressView& view, const std::shared_ptr<NSURLSessionTask>& task,
                                                   bool animated) {
    follow(view, task, animated, kDownload);
}

}  // namespace UIProgressView_Corvane

RT_REGISTER(UIProgressView_Corvane::ProgressFollower);
