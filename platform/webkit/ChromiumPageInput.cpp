// A page's taps and captures, which take turns: a capture lays the page out
// at its own scale and back, and a tap meanwhile lands scaled
// (ChromiumWebPage.h).
#include "platform/webkit/ChromiumWebPage.h"

#include <condition_variable>
#include <string_view>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Base64.h"
#include "platform/graphics/ImageIO.h"
#include "platform/runtime/Log.h"
#include "platform/webkit/ChromiumBrowser.h"

// A scale of zero or less becomes 1. The size is kept even with no session yet, when there is
// nothing to send it to.
void ChromiumWebPage::setViewport(double width, double height, double scale) {
    viewport_ = {width, height, scale > 0 ? scale : 1};
    if (!sessionId_.empty() && browser_) applyViewport();
}

// The answer is passed on through the main queue even when capture fails on the spot, so
// completion never runs inside this call.
void ChromiumWebPage::snapshot(std::function<void(CGImageRef)> completion) {
    capture([completion](CGImageRef image) {
        if (completion) dispatch_async(dispatch_get_main_queue(), [completion, image] { completion(image); });
    });
}

// Blocks the caller for up to timeout seconds. Null means either that the time ran out or that the
// capture gave no picture. On the thread that delivers the browser's replies, the wait could only
// run out.
CGImageRef ChromiumWebPage::snapshotNow(double timeout) {
    // The reply may come after the wait has given up: what it shares outlives the wait.
    struct Shared {
        std::mutex mutex;
        std::condition_variable arrived;
        bool done = false;
        CGImageRef image;
    };
    auto shared = std::make_shared<Shared>();
    capture([shared](CGImageRef image) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->done = true;
        shared->image = std::move(image);
        shared->arrived.notify_all();
    });
    // Locked only after capture returns: a capture that fails at once calls back on this same
    // thread, and the callback takes this mutex.
    std::unique_lock<std::mutex> lock(shared->mutex);
    // The done flag covers an answer that came before the wait began, whose notify woke no one.
    if (!shared->arrived.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return shared->done; })) {
        LogWrite("web page: the page's picture did not come in time");
        return nullptr;
    }
    return shared->image;
}

void ChromiumWebPage::capture(std::function<void(CGImageRef)> done) {
    // Before a document of ours commits the page is the blank one a new
    // target starts with, and a capture that meets the first document's
    // commit may stay unanswered for many seconds, the page laid out at
    // the capture's scale all the while.
    if (committedFor_ == 0 || !attach()) {
        done(nullptr);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        // The browser and session go into the entry, so the release, perhaps on another thread,
        // need not read the page's own.
        heldCaptures_.push_back({browser_, sessionId_, std::move(done)});
        // Taps on their way go first (the capture's change of scale would
        // reach them on the way), and a capture on its way too.
        if (stillHeldLocked(tapsInFlight_) || stillHeldLocked(snapshotsInFlight_)) {
            // Normally the end of what is in flight releases this capture. The timer is for a
            // reply that never comes.
            releaseLater([](ChromiumWebPage& page) { page.releaseHeldCaptures(); });
            return;
        }
    }
    // Called with the lock let go, since it takes inputMutex_ itself.
    releaseHeldCaptures();
}

void ChromiumWebPage::tap(double x, double y) {
    if (!attach()) return;
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        // Queued even when nothing holds it back, so it goes out behind taps already waiting. Taps
        // wait for captures, not for each other.
        heldTaps_.push_back({browser_, sessionId_, x, y});
        if (stillHeldLocked(snapshotsInFlight_)) {
            releaseLater([](ChromiumWebPage& page) { page.releaseHeldTaps(); });
            return;
        }
    }
    releaseHeldTaps();
}

// Call with inputMutex_ held. An entry older than the hold time counts as lost and is dropped, so
// one missing reply cannot block the page for good. The walk ends at the first entry still young,
// and may leave expired ones behind it for a later call.
bool ChromiumWebPage::stillHeldLocked(InFlight& inFlight) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = inFlight.begin(); it != inFlight.end();) {
        if (now - it->second < std::chrono::nanoseconds(kHoldNanoseconds)) return true;
        it = inFlight.erase(it);
    }
    return false;
}

// Taps and captures draw ids from one counter, so no id is in both maps. Call it under the same
// lock as the check before it, or the other kind could slip in between.
uint64_t ChromiumWebPage::sentLocked(InFlight& inFlight) {
    const uint64_t id = ++lastSent_;
    inFlight[id] = std::chrono::steady_clock::now();
    return id;
}

void ChromiumWebPage::releaseLater(void (*release)(ChromiumWebPage&)) {
    std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
    // The extra 50 ms puts the release past the expiry: an entry sent at 0 ms and met at 10 ms
    // expires at the hold time, and this fires about 60 ms after that.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, kHoldNanoseconds + 50'000'000),
                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, release] {
                       if (auto self = weak.lock()) release(*self);
                   });
}

void ChromiumWebPage::releaseHeldTaps() {
    std::vector<std::pair<HeldTap, uint64_t>> taps;
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        if (stillHeldLocked(snapshotsInFlight_)) return;  // that capture's end sends them
        for (auto& t : heldTaps_) taps.emplace_back(std::move(t), sentLocked(tapsInFlight_));
        heldTaps_.clear();
    }
    std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
    for (const auto& [t, id] : taps) {
        // The press gets no reply handler: the tap stays in flight until its release is answered,
        // so no capture starts between the two.
        for (const char* type : {"mousePressed", "mouseReleased"}) {
            ChromiumBrowser::Reply ended;
            if (std::string_view(type) == "mouseReleased")
                ended = [weak, id = id](const Value&, const Value&) {
                    if (auto self = weak.lock()) self->tapEnded(id);
                };
            t.browser->send(
                "Input.dispatchMouseEvent",
                Value::dictionary({{"type", type}, {"x", t.x}, {"y", t.y}, {"button", "left"}, {"clickCount", 1}}),
                t.session, std::move(ended));
        }
    }
}

void ChromiumWebPage::releaseHeldCaptures() {
    std::vector<HeldCapture> captures;
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        // That tap's or capture's end starts them.
        if (heldCaptures_.empty() || stillHeldLocked(tapsInFlight_) || stillHeldLocked(snapshotsInFlight_)) return;
        captures = std::exchange(heldCaptures_, {});
        // One id stands for the whole batch, however many captures it serves.
        id = sentLocked(snapshotsInFlight_);
    }
    // One picture serves every capture held, from the page's latest session.
    std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
    auto browser = captures.back().browser;
    auto session = captures.back().session;
    browser->send("Page.captureScreenshot", Value::dictionary({{"format", "png"}}), session,
                  [captures, weak, browser, session, id](const Value& r, const Value&) {
                      // Sent before the decoding, so the page settles meanwhile. The capture's id
                      // stays in flight until that is answered, and taps wait until then.
                      settleAfterSnapshot(weak, browser, session, id);
                      CGImageRef image;
                      if (auto bytes = Base64::decode(r.stringForKey("data")))
                          if (auto source = CGImageSourceCreateWithBytes(std::move(*bytes)))
                              image = CGImageSourceCreateImageAtIndex(source, 0, Value());
                      // Reached with or without a decodable picture, so no caller in the batch is
                      // left waiting.
                      for (auto& c : captures) c.done(image);
                  });
}

void ChromiumWebPage::tapEnded(uint64_t id) {
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        // Erasing an id that has already expired does nothing. With several taps in flight, the
        // last one to end lets the captures go.
        tapsInFlight_.erase(id);
    }
    releaseHeldCaptures();
}

void ChromiumWebPage::settleAfterSnapshot(const std::weak_ptr<ChromiumWebPage>& weak,
                                          const std::shared_ptr<ChromiumBrowser>& browser, const std::string& session,
                                          uint64_t id) {
    // The promise resolves after two animation frames, or after 250 ms if frames do not come.
    // awaitPromise delays the reply until then.
    browser->send("Runtime.evaluate",
                  Value::dictionary({{"expression",
                                      "new Promise(function(r){requestAnimationFrame(function(){"
                                      "requestAnimationFrame(r);});setTimeout(r,250);})"},
                                     {"awaitPromise", true}}),
                  session, [weak, id](const Value&, const Value&) {
                      if (auto self = weak.lock()) self->snapshotEnded(id);
                  });
}

void ChromiumWebPage::snapshotEnded(uint64_t id) {
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        snapshotsInFlight_.erase(id);
    }
    // Taps go first. With one tap and one capture held, the tap is marked in flight here, the next
    // call finds it and returns, and tapEnded starts the capture.
    releaseHeldTaps();
    releaseHeldCaptures();
}

void ChromiumWebPage::applyViewport() {
    // Without a positive size nothing is sent, and the browser keeps the metrics it has. Fractions
    // are cut off below: 390.5 goes out as 390.
    if (viewport_.width <= 0 || viewport_.height <= 0) return;
    browser_->send("Emulation.setDeviceMetricsOverride",
                   Value::dictionary({{"width", static_cast<int64_t>(viewport_.width)},
                                      {"height", static_cast<int64_t>(viewport_.height)},
                                      {"deviceScaleFactor", viewport_.scale},
                                      {"mobile", false}}),
                   sessionId_, nullptr);
}
