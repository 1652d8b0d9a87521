// TerminationSignals: SIGTERM, SIGINT and SIGHUP (the usual ways to stop a
// program, and its terminal's end) end the application as its own ending does. The handler only notes the
// signal; the main run loop then terminates the application object
// (applicationWillTerminate and its notification), UIApplicationMain returns,
// and the process exits through its exit handlers (which close the browser
// and remove its folder and profile). A second signal while that runs ends
// the process at once, as the signal's default does.
//
// install() once, on the main thread, before the main run loop runs; later
// calls do nothing.
#pragma once

class TerminationSignals {
public:
    static void install();
    // The signal that ended the application, 0 while none did.
    static int received();
};
