// The browser's watch over windows its pages open (ChromiumBrowser.h).
//
// The web views the platform stands in for open no window of their own
// without a delegate that makes one, and this app has none: the page shim
// makes window.open give null, and a link or a form aimed at a new window
// (from the top document or any frame, with or without its opener) is
// closed here as the browser makes it, before its navigation starts: its
// page never runs and never reaches the network. The page's policy hears
// nothing of it. Left open, such a window ran outside the app (no policy, no
// protocols: only a page's own targets and those attached to them come to
// the platform), could send its opener's top anywhere in the top document's
// name, and took the foreground, so that the page was hidden and what its
// frames showed afterwards was neither drawn nor tapped.
//
// Its limit: a javascript: URL opened into a new window runs in the opener's
// process, and one run there before the browser reports the window has run.
#include "platform/webkit/ChromiumBrowser.h"

#include "platform/runtime/Log.h"

bool ChromiumBrowser::watchNewWindows() {
    std::weak_ptr<ChromiumBrowser> weak = weak_from_this();
    setSink("", [weak](const std::string& method, const Value& params) {
        if (method != "Target.attachedToTarget") return;
        if (auto self = weak.lock()) self->newPage(params);
    });
    // Every page made from now on is attached paused as it is made, before
    // its first navigation. The pages' own sessions are reported here too, not paused.
    return call("Target.setAutoAttach",
                Value::dictionary({{"autoAttach", true},
                                   {"waitForDebuggerOnStart", true},
                                   {"flatten", true},
                                   {"filter", Value::array({Value::dictionary({{"type", "page"}})})}}),
                "", nullptr);
}

void ChromiumBrowser::newPage(const Value& params) {
    const Value info = params["targetInfo"];
    const std::string session = params.stringForKey("sessionId");
    const bool paused = params["waitingForDebugger"].boolValue();
    if (info.stringForKey("openerId").empty()) {
        // One of the app's pages (or the browser's own first tab) runs on.
        if (paused) send("Runtime.runIfWaitingForDebugger", Value(), session, nullptr);
        return;
    }
    // Some page's window: it goes before it runs, and its opener's page, in
    // the background while it was there, is shown again.
    LogWrite("web engine: a window a page opened was closed before it ran");
    const Value target = Value::dictionary({{"targetId", info["targetId"]}});
    if (!paused || !info["canAccessOpener"].boolValue()) {
        // In a process of its own: closed as it waits, its navigation never starts.
        send("Target.closeTarget", target, "", nullptr);
        return;
    }
    // One its opener can reach waits in its opener's process, and holds every
    // page there with it until let go. Script is turned off in it first, so
    // that a javascript: URL it was opened with does not run; it is let go
    // right after it is closed (before, its navigation would start; the close
    // stops that). The close may take its session before the word to go on
    // comes through, which leaves the process held for good: the opener's
    // frame is told to go on as well, through a session of its own.
    std::weak_ptr<ChromiumBrowser> weak = weak_from_this();
    const std::string openerFrame = info.stringForKey("openerFrameId");
    const std::string opener = info.stringForKey("openerId");
    send("Emulation.setScriptExecutionDisabled", Value::dictionary({{"value", true}}), session,
         [weak, target, session, openerFrame, opener](const Value&, const Value&) {
             auto self = weak.lock();
             if (!self) return;
             self->send("Target.closeTarget", target, "", [weak, openerFrame, opener](const Value&, const Value&) {
                 if (auto self = weak.lock()) self->letGo(openerFrame, opener);
             });
             self->send("Runtime.runIfWaitingForDebugger", Value(), session, nullptr);
         });
}

void ChromiumBrowser::letGo(const std::string& target, const std::string& orElse) {
    // A frame of the opener's own process is no target of its own: its page is.
    std::weak_ptr<ChromiumBrowser> weak = weak_from_this();
    send(
        "Target.attachToTarget", Value::dictionary({{"targetId", target}, {"flatten", true}}), "",
        [weak, orElse](const Value& result, const Value& error) {
            auto self = weak.lock();
            if (!self) return;
            if (!error.isNil()) {
                if (!orElse.empty()) self->letGo(orElse, "");
                return;
            }
            const std::string session = result.stringForKey("sessionId");
            self->send(
                "Runtime.runIfWaitingForDebugger", Value(), session, [weak, session](const Value&, const Value&) {
                    if (auto self = weak.lock())
                        self->send("Target.detachFromTarget", Value::dictionary({{"sessionId", session}}), "", nullptr);
                });
        });
}
