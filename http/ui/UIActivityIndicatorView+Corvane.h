// An activity indicator that follows a session task: it animates while the
// task runs and stops when the task is suspended or completes, as told by the
// HTTP library's task notifications (resume, suspend, complete) for that task.
//
// The view keeps one observer (made on first use, holding the view weakly);
// a new task (or nullptr) ends the following of the previous one. A completed
// task changes nothing and is not followed.
//
// Main thread only; changes after the call happen asynchronously on main.
#pragma once

#include <memory>

#include "platform/net/NSURLSession.h"
#include "platform/ui/UIActivityIndicatorView.h"

namespace UIActivityIndicatorView_Corvane {

void setAnimatingWithStateOfTask(UIActivityIndicatorView& view, const std::shared_ptr<NSURLSessionTask>& task);

}  // namespace UIActivityIndicatorView_Corvane
