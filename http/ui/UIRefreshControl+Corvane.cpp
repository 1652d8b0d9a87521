/*
 * Ties a refresh control to a session task through a TaskNotificationObserver kept on the control.
 */
#include "http/ui/UIRefreshControl+Corvane.h"

#include "http/ui/TaskNotificationObserver.h"

namespace UIRefreshControl_Corvane {

namespace {
const char kObserverKey = 0;

void refresh(UIRefreshControl& control, bool running) {
    if (running) control.beginRefreshing();
    else control.endRefreshing();
}
}  // namespace

void setRefreshingWithStateOfTask(UIRefreshControl& control, const std::shared_ptr<NSURLSessionTask>& task) {
    auto observer = TaskNotificationObserver::of(
        control, &kObserverKey, [](NSObject& c, bool running) { refresh(static_cast<UIRefreshControl&>(c), running); });
    // Comes before the branch, so that a null or idle task ends the following too.
    observer->stopFollowing();
    // A task not yet resumed counts as not running, so resume it before this call.
    if (task && task->state() == NSURLSessionTaskStateRunning) {
        control.beginRefreshing();
        observer->follow(task);
    } else {
        control.endRefreshing();
    }
}

}  // namespace UIRefreshControl_Corvane
