/*
 * Turns the notifications of one session task into calls of a change function on the main queue.
 * The view keeps the observer under a key while the observer holds the view weakly, so the two
 * form no ownership cycle. A user gets the observer from of, calls stopFollowing, and then follow
 * for the new task.
 */
#include "http/ui/TaskNotificationObserver.h"

#include "http/URLSessionManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSNotificationCenter.h"

std::shared_ptr<TaskNotificationObserver> TaskNotificationObserver::of(NSObject& view, const void* key, Change change) {
    auto observer = view.associatedValue(key).as<TaskNotificationObserver>();
    if (!observer) {
        observer = make<TaskNotificationObserver>();
        observer->view_ = std::static_pointer_cast<NSObject>(view.shared_from_this());
        // Stored on first use only; later calls for the same view and key keep the first change
        // and drop theirs.
        observer->change_ = std::move(change);
        view.setAssociatedValue(key, Value(observer));
    }
    return observer;
}

void TaskNotificationObserver::stopFollowing() {
    auto center = NSNotificationCenter::defaultCenter();
    for (const char* name :
         {kHTTPTaskDidResumeNotification, kHTTPTaskDidSuspendNotification, kHTTPTaskDidCompleteNotification})
        center->removeObserverNameObject(this, name);
}

// Adds registrations without removing earlier ones, which is why stopFollowing has to come first.
void TaskNotificationObserver::follow(const std::shared_ptr<NSURLSessionTask>& task) {
    auto center = NSNotificationCenter::defaultCenter();
    auto self = std::static_pointer_cast<TaskNotificationObserver>(shared_from_this());
    std::weak_ptr<TaskNotificationObserver> weak = self;
    // Builds the handler for one value of running. View and observer are looked up when the queued
    // block runs, not when the notification is posted, so either may be gone by then.
    auto on = [weak](bool running) {
        return [weak, running](const NSNotification&) {
            dispatch_async(dispatch_get_main_queue(), [weak, running] {
                auto observer = weak.lock();
                auto view = observer ? observer->view_.lock() : nullptr;
                if (view) observer->change_(*view, running);
            });
        };
    };
    // The task is passed as the notification's object, which keeps out the notifications of other
    // tasks.
    center->addObserverSelectorNameObject(self, on(true), kHTTPTaskDidResumeNotification, Value(task));
    center->addObserverSelectorNameObject(self, on(false), kHTTPTaskDidSuspendNotification, Value(task));
    center->addObserverSelectorNameObject(self, on(false), kHTTPTaskDidCompleteNotification, Value(task));
}

RT_REGISTER(TaskNotificationObserver);
RT_CLASS_DEFINED(TaskNotificationObserver)
