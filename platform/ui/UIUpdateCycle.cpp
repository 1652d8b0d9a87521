/*
 * Runs one pass of constraints, layout and drawing over the application's windows, then the
 * observers, then the transaction flush. All state sits in one shared record, whose running flag
 * turns nested passes into no-ops.
 */
#include "platform/ui/UIUpdateCycle.h"
#include "platform/runtime/NeverDestroyed.h"

#include <utility>
#include <vector>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/ui/CATransaction.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

namespace {

struct Cycle {
    bool installed = false;
    bool running = false;
    uint64_t passes = 0;
    int nextToken = 1;
    std::vector<std::pair<int, std::function<void()>>> observers;
};

Cycle& cycle() {
    static NeverDestroyed<Cycle> c;
    return *c;
}

}  // namespace

void UIUpdateCycle::install() {
    auto& c = cycle();
    // A call off the main thread leaves `installed` unset, so a later call on the main thread
    // still works.
    if (c.installed || !NSThread::isMainThread()) return;
    c.installed = true;
    NSRunLoop::mainRunLoop()->addObserver(kCFRunLoopBeforeWaiting, [](unsigned) { runPass(); });
}

void UIUpdateCycle::runPass() {
    auto& c = cycle();
    if (c.running) return;
    c.running = true;
    ++c.passes;
    auto windows = UIApplication::sharedApplication()->windows();
    for (auto& w : windows) {
        if (w->hidden()) continue;
        w->updateConstraintsIfNeeded();
        w->layer()->layoutTreeIfNeeded();
    }
    // A second loop, so layout has finished in all windows before any drawing. Hidden is tested
    // again because layout may have changed it.
    for (auto& w : windows)
        if (!w->hidden()) w->layer()->displayTreeIfNeeded();
    // Copied so that work may add or remove observers; such changes count from the next pass.
    auto observers = c.observers;
    for (auto& [token, work] : observers)
        if (work) work();
    CATransaction::flush();
    c.running = false;
}

int UIUpdateCycle::addPassObserver(std::function<void()> work) {
    auto& c = cycle();
    const int token = c.nextToken++;
    c.observers.emplace_back(token, std::move(work));
    return token;
}

void UIUpdateCycle::removePassObserver(int token) {
    std::erase_if(cycle().observers, [&](const auto& o) { return o.first == token; });
}

uint64_t UIUpdateCycle::passCount() { return cycle().passes; }
