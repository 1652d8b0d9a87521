// MQPCrashHandler: records crashes of the host process while a payment's
// tracking record is open: the fatal signals SIGABRT, SIGILL, SIGSEGV, SIGFPE
// and SIGBUS, and uncaught C++ exceptions (through a chained terminate
// handler).
//
// A signal handler may do almost nothing safely, so it only writes bytes
// prepared at beginTrack and the frames of backtrace_symbols_fd to a note file
// opened at beginTrack (which also warms backtrace), on the thread's alternate
// stack (SignalStack: so that a stack overflow is recorded too, on any thread);
// then it puts back the action saved at beginTrack and raises the signal
// again, so the previous action ends the process. The next upload pass turns
// the note into a regular "cs" record ("Signal Lost <n>", at most 20 frames).
// An exception is recorded at once through the tracking manager, then the
// previous terminate handler runs. At most 20 crashes are recorded per
// process; later ones go straight to the previous handlers.
//
// beginTrack and stopTrack may be called from any thread (not at once);
// stopTrack restores only what a beginTrack saved. The note's descriptor
// number is never given back (between tracks it refers to /dev/null), so a
// signal racing stopTrack cannot write into another file.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

class MQPCrashHandler {
public:
    static constexpr int kMaxRecordedCrashes = 20;
    static constexpr int kMaxFrames = 20;

    // `order` is the transaction's order text, kept in the note for the record.
    static void beginTrack(const std::string& order = "");
    static void stopTrack();
    static bool isTracking();

    // The note's path ("<Caches>/MQPCrash.note"), "" without a caches folder.
    static std::string notePath();
    // Turns a note left by a crash into a log file; nil when there was none.
    static Value recordPendingCrash();
};
