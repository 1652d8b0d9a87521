// A page's taps and captures, which take turns: a capture lays the page out
// at its own scale and back, and a tap meanwhile lands scaled
// (ChromiumWebPage.h).
#include "platform/webkit/ChromiumWebPage.h"

#include <string_view>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Base64.h"
#include "platform/graphics/ImageIO.h"
#include "platform/webkit/ChromiumBrowser.h"

void ChromiumWebPage::setViewport(double width, double height, double scale) {
    viewport_ = {width, height, scale > 0 ? scale : 1};
    if (!sessionId_.empty() && browser_) applyViewport();
}

void ChromiumWebPage::snapshot(std::function<void(CGImageRef)> completion) {
    auto done = [completion](CGImageRef image) {
        if (completion) dispatch_async(dispatch_get_main_queue(), [completion, image] { completion(image); });
    };
    // Before a document of ours commits the page is the blank one a new
    // target starts with, and a capture that meets the first document's
    // commit may stay unanswered for many seconds, the page laid out at
    // the capture's scale all the while.
    if (committedFor_ == 0 || !attach()) {
        done(nullptr);
        return;
    }
    std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
    auto browser = browser_;
    auto session = sessionId_;
    // Taps on their way go first: the capture's change of scale would
    // reach them on the way.
    auto capture = [done, weak, browser, session](uint64_t id) {
        browser->send("Page.captureScreenshot", Value::dictionary({{"format", "png"}}), session,
                      [done, weak, browser, session, id](const Value& r, const Value&) {
                          settleAfterSnapshot(weak, browser, session, id);
                          auto bytes = Base64::decode(r.stringForKey("data"));
                          if (!bytes) {
                              done(nullptr);
                              return;
                          }
                          auto source = CGImageSourceCreateWithBytes(std::move(*bytes));
                          done(source ? CGImageSourceCreateImageAtIndex(source, 0, Value()) : nullptr);
                      });
    };
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        heldCaptures_.push_back(std::move(capture));
        if (stillHeldLocked(tapsInFlight_)) {
            releaseLater([](ChromiumWebPage& page) { page.releaseHeldCaptures(); });
            return;
        }
    }
    releaseHeldCaptures();
}

void ChromiumWebPage::tap(double x, double y) {
    if (!attach()) return;
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        heldTaps_.push_back({browser_, sessionId_, x, y});
        if (stillHeldLocked(snapshotsInFlight_)) {
            releaseLater([](ChromiumWebPage& page) { page.releaseHeldTaps(); });
            return;
        }
    }
    releaseHeldTaps();
}

bool ChromiumWebPage::stillHeldLocked(InFlight& inFlight) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = inFlight.begin(); it != inFlight.end();) {
        if (now - it->second < std::chrono::nanoseconds(kHoldNanoseconds)) return true;
        it = inFlight.erase(it);
    }
    return false;
}

uint64_t ChromiumWebPage::sentLocked(InFlight& inFlight) {
    const uint64_t id = ++lastSent_;
    inFlight[id] = std::chrono::steady_clock::now();
    return id;
}

void ChromiumWebPage::releaseLater(void (*release)(ChromiumWebPage&)) {
    std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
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
    std::vector<std::pair<std::function<void(uint64_t)>, uint64_t>> captures;
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        if (stillHeldLocked(tapsInFlight_)) return;  // that tap's end starts them
        for (auto& c : heldCaptures_) captures.emplace_back(std::move(c), sentLocked(snapshotsInFlight_));
        heldCaptures_.clear();
    }
    for (auto& [capture, id] : captures) capture(id);
}

void ChromiumWebPage::tapEnded(uint64_t id) {
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        tapsInFlight_.erase(id);
    }
    releaseHeldCaptures();
}

void ChromiumWebPage::settleAfterSnapshot(const std::weak_ptr<ChromiumWebPage>& weak,
                                          const std::shared_ptr<ChromiumBrowser>& browser, const std::string& session,
                                          uint64_t id) {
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
    releaseHeldTaps();
}

void ChromiumWebPage::applyViewport() {
    if (viewport_.width <= 0 || viewport_.height <= 0) return;
    browser_->send("Emulation.setDeviceMetricsOverride",
                   Value::dictionary({{"width", static_cast<int64_t>(viewport_.width)},
                                      {"height", static_cast<int64_t>(viewport_.height)},
                                      {"deviceScaleFactor", viewport_.scale},
                                      {"mobile", false}}),
                   sessionId_, nullptr);
}
