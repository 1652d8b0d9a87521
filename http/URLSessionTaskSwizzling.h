// URLSessionTaskSwizzling: the task hooks of one copy of the HTTP library.
//
// Each copy puts its own hook in front of the platform's task resume and
// suspend (the hook points of NSURLSessionTask): a resume of a task that was
// not running posts kHTTPTaskHookResumeNotification, a suspend of a task that
// was not suspended posts kHTTPTaskHookSuspendNotification, each with the
// task as object, synchronously on the thread that called resume or suspend.
// The URL session managers pick their own tasks out of these. With both
// copies installed the hooks chain, so such a resume is announced twice.
//
// Installed by the start-up sequence, as a class-load step (never by a static
// initialiser): the application adds each copy's step with addStartupStep()
// before StartupSequence::run(); a test that needs the hooks runs the
// sequence or calls load(). Installing is done once per copy; the hooks stay
// for the life of the process.
#pragma once

#include "http/HTTPFlavour.h"
#include "platform/runtime/StartupSequence.h"

inline constexpr const char* kHTTPTaskHookResumeNotification = "com.corvane.networking.nsurlsessiontask.resume";
inline constexpr const char* kHTTPTaskHookSuspendNotification = "com.corvane.networking.nsurlsessiontask.suspend";

template <class F>
class URLSessionTaskSwizzlingT {
public:
    // Installs this copy's resume and suspend hooks; later calls do nothing.
    // Any thread; meant for start-up, before tasks run.
    static void load();
    static bool isLoaded();
    // Adds load() to `sequence` as the step "_<prefix>URLSessionTaskSwizzling load".
    static void addStartupStep(StartupSequence& sequence);
};

using CRURLSessionTaskSwizzling = URLSessionTaskSwizzlingT<CRFlavour>;
using SDPURLSessionTaskSwizzling = URLSessionTaskSwizzlingT<SDPFlavour>;
