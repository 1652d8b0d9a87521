// TaskNotificationObserver: follows one session task through the HTTP
// library's task notifications (resume, suspend, complete) on behalf of a
// view held weakly; each notification's change runs asynchronously on main
// while the view lives. Following a new task (or none) ends the previous one.
//
// Made, kept and used on main; notifications may arrive on any thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/net/NSURLSession.h"
#include "platform/runtime/Object.h"

class TaskNotificationObserver : public NSObject {
    RT_CLASS_DECLARED(TaskNotificationObserver, NSObject)
public:
    // `running` true on resume, false on suspend and complete.
    using Change = std::function<void(NSObject& view, bool running)>;

    // The observer kept on `view` under `key`, made on first use.
    static std::shared_ptr<TaskNotificationObserver> of(NSObject& view, const void* key, Change change);

    void stopFollowing();
    void follow(const std::shared_ptr<NSURLSessionTask>& task);

private:
    std::weak_ptr<NSObject> view_;
    Change change_;
};
