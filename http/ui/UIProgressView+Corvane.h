// A progress view that follows a session task's upload or download: each
// change of the task's byte count sets the progress to sent (received) over
// expected, when the expected count is known (at least 1), animated as asked.
// Once the task completes it is no longer followed.
//
// One task per direction: following a new upload (download) task ends the
// following of the previous one. A completed task is not followed.
//
// Main thread only; the task reports on its own queue and the progress is
// set asynchronously on main.
#pragma once

#include <memory>

#include "platform/net/NSURLSession.h"
#include "platform/ui/UIProgressView.h"

namespace UIProgressView_Corvane {

void setProgressWithUploadProgressOfTaskAnimated(UIProgressView& view, const std::shared_ptr<NSURLSessionTask>& task,
                                                 bool animated);
void setProgressWithDownloadProgressOfTaskAnimated(UIProgressView& view, const std::shared_ptr<NSURLSessionTask>& task,
                                                   bool animated);

}  // namespace UIProgressView_Corvane
