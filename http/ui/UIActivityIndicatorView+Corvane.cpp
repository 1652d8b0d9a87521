/*
 * Sets an activity indicator from a task's current state, then leaves later changes to the
 * observer kept on the view.
 */
#include "http/ui/UIActivityIndicatorView+Corvane.h"

#include "http/ui/TaskNotificationObserver.h"

namespace UIActivityIndicatorView_Corvane {

namespace {
const char kObserverKey = 0;

void animate(UIActivityIndicatorView& view, bool running) {
    if (running) view.startAnimating();
    else view.stopAnimating();
}
}  // namespace

void setAnimatingWithStateOfTask(UIActivityIndicatorView& view, const std::shared_ptr<NSURLSessionTask>& task) {
    auto observer = TaskNotificationObserver::of(view, &kObserverKey, [](NSObject& v, bool running) {
        animate(static_cast<UIActivityIndicatorView&>(v), running);
    });
    // Comes before the early return, so that nullptr or a completed task also ends the previous
    // following.
    observer->stopFollowing();
    if (!task || task->state() == NSURLSessionTaskStateCompleted) return;
    // Notifications tell later changes only, so the present state is applied here.
    animate(view, task->state() == NSURLSessionTaskStateRunning);
    observer->follow(task);
}

}  // namespace UIActivityIndicatorView_Corvane
