/*
 * Carries a signal out of its handler through a pipe: the handler notes the number and writes one
 * byte, and the main run loop, finding the pipe readable, terminates the application in ordinary
 * code.
 */
#include "app/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/Log.h"
#include "platform/ui/UIApplication.h"

namespace {

volatile std::sig_atomic_t gReceived = 0;
int gPipe[2] = {-1, -1};

// Async-signal-safe only: a write to the pipe, or the default at a second signal.
void onSignal(int signal) {
    if (gReceived != 0) {
        // A signal is blocked while its own handler runs, so the raised one takes its default
        // action when this returns.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    gReceived = signal;
    // The write may change errno under the code that was interrupted.
    const int saved = errno;
    const char byte = 1;
    (void)!::write(gPipe[1], &byte, 1);
    errno = saved;
}

// Main thread.
void terminateApplication(int fd) {
    char bytes[16];
    // Empties the pipe, or the run loop would find it readable again; being non-blocking, it ends
    // the loop once empty.
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
    static bool done = false;
    if (done) return;
    done = true;
    LogWrite(std::string("ended by ") + (gReceived == SIGINT ? "SIGINT" : gReceived == SIGHUP ? "SIGHUP" : "SIGTERM"));
    UIApplication::sharedApplication()->terminate();
}

}  // namespace

void TerminationSignals::install() {
    if (gPipe[0] >= 0) return;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        LogWrite("termination signals: no pipe; SIGTERM, SIGINT and SIGHUP keep their default");
        return;
    }
    // The reader is in place before the handlers, so an early signal is still served.
    NSRunLoop::mainRunLoop()->addFileDescriptor(gPipe[0], NSRunLoop::Readable,
                                                [](int fd, int) { terminateApplication(fd); });
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

int TerminationSignals::received() { return gReceived; }
