// SignalStack: an alternate stack for signal handlers, one per thread.
//
// A handler installed with SA_ONSTACK runs on the thread's alternate stack,
// so that it can still run when the fault is a stack overflow; without one,
// such a fault ends the process before the handler starts. Every thread the
// platform starts (dispatch pool workers, NSThread, the networking engine)
// calls ensureForThisThread at its start; code that installs a handler calls
// it for the thread it runs on (the main thread, threads made elsewhere).
//
// The stack belongs to its thread and is released when the thread ends. A
// thread that already has an alternate stack (a sanitizer's) keeps it.
#pragma once

namespace SignalStack {

// Gives the calling thread an alternate signal stack unless it has one.
// Cheap after the first call on a thread.
void ensureForThisThread();

}  // namespace SignalStack
