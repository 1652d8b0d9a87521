// A refresh control that follows a session task: given a running task it
// begins refreshing and follows the HTTP library's task notifications for it
// (resume: begin; suspend, complete: end); given any other task (or nullptr)
// it ends refreshing at once and follows nothing.
//
// The control keeps one observer (holding the control weakly); a new call
// ends the following of the previous task.
//
// Main thread only; changes after the call happen asynchronously on main.
#pragma once

#include <memory>

#include "platform/net/NSURLSession.h"
#include "platform/ui/UIRefreshControl.h"

namespace UIRefreshControl_Corvane {

void setRefreshingWithStateOfTask(UIRefreshControl& control, const std::shared_ptr<NSURLSessionTask>& task);

}  // namespace UIRefreshControl_Corvane
