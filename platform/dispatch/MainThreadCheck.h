// The main-thread check. The UI layer's views, windows and controllers and the
// web views belong to the main thread: the main loop's layout, display and
// event passes read them with no lock. Their operations say so at their entry
// with MAIN_THREAD_ONLY(); called from any other thread, the process aborts
// there, naming the operation, instead of racing the main loop and corrupting
// a view tree without a trace. The fault is the caller's: hop to the main
// queue first (dispatch_async(dispatch_get_main_queue(), ...)).
//
// Active in every build but Release (a library that uses it defines
// PROJECT_MAIN_THREAD_CHECKS through project_main_thread_checks()), so the plain
// test build runs it too; it costs one comparison of thread identifiers.
#pragma once

#include "platform/dispatch/NSThread.h"

// Prints the operation and the calling thread's name, then aborts.
[[noreturn]] void MainThreadCheckFailed(const char* operation);

#if defined(PROJECT_MAIN_THREAD_CHECKS) && PROJECT_MAIN_THREAD_CHECKS
#define MAIN_THREAD_ONLY() (NSThread::isMainThread() ? (void)0 : MainThreadCheckFailed(__PRETTY_FUNCTION__))
#else
#define MAIN_THREAD_ONLY() ((void)0)
#endif
