/*
 * Wraps the platform's task resume and suspend, once for each library copy F, in a hook that
 * compares the task's earlier state with the requested one and posts a notification when they
 * differ. Installing happens through load(), called directly or by the step that addStartupStep()
 * queues, and isLoaded() reports it from a flag kept per F.
 */
#include "http/URLSessionTaskSwizzling.h"

#include <atomic>
#include <mutex>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/net/NSURLSession.h"

namespace {

// The hook of one copy: runs the chain behind it, then announces the change
// when the task was not already in the state it asked for.
template <class Operation>
void hook(NSURLSessionTask& task, const Operation& original, int64_t target, const char* notification) {
    // Read before the call, since original() changes the state; a resume of a running task gives
    // before == target and stays silent.
    int64_t before = task.state();
    original(task);
    if (before != target) NSNotificationCenter::defaultCenter()->postNotificationName(notification, task.selfValue());
}

template <class F>
std::atomic<bool>& loaded() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace

template <class F>
void URLSessionTaskSwizzlingT<F>::load() {
    static std::once_flag once;
    std::call_once(once, [] {
        NSURLSessionTask::resumeHook().install([](NSURLSessionTask& task, const auto& original) {
            hook(task, original, NSURLSessionTaskStateRunning, kHTTPTaskHookResumeNotification);
        });
        NSURLSessionTask::suspendHook().install([](NSURLSessionTask& task, const auto& original) {
            hook(task, original, NSURLSessionTaskStateSuspended, kHTTPTaskHookSuspendNotification);
        });
        // Set last, so true means both hooks are in.
        loaded<F>() = true;
    });
}

template <class F>
bool URLSessionTaskSwizzlingT<F>::isLoaded() {
    return loaded<F>();
}

template <class F>
void URLSessionTaskSwizzlingT<F>::addStartupStep(StartupSequence& sequence) {
    sequence.addStep(std::string(F::kHookClassName) + " load", &URLSessionTaskSwizzlingT::load);
}

template class URLSessionTaskSwizzlingT<CRFlavour>;
template class URLSessionTaskSwizzlingT<SDPFlavour>;
