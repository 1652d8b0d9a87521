// Download resume data: any bytes offered as resume data give a task or
// nothing, never a crash, and a task made from them is never started here.
#include <cstdlib>

#include "platform/net/NSURLSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::shared_ptr<NSURLSession> session =
        NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration());
    auto task = session->downloadTaskWithResumeData(Value::data(data, size));
    if (task) {
        (void)task->originalRequest();
        task->cancel();
    }
    return 0;
}
