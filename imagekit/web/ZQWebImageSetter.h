// ZQWebImageSetter: a view's load state for the web-image view extensions. Its
// sentinel counter makes sure that only the latest request for a view may set
// the view's image: a load started for an older URL that finishes late is
// reported as cancelled and leaves the view alone.
//
// The flow every view extension shares is here too, view-free
// (ZQWebImageSetter::loadIntoTarget): the placeholder, a memory hit served at
// once on the main thread, the load requested on the serial setter queue, and
// the result set (optionally faded in) on the main thread unless stale. A view
// extension supplies how to show an image and the fade.
//
// Thread safety: the sentinel changes only by atomic increments and is read
// without the lock; the operation and URL change under the setter's lock. The
// target's hooks run on the main thread only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "imagekit/web/ZQWebImageManager.h"
#include "imagekit/web/ZQWebImageOperation.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/Object.h"

// What a view extension gives the shared flow.
struct ZQWebImageTarget {
    std::weak_ptr<void> owner;                                      // the view, held weakly
    std::function<void(const std::shared_ptr<UIImage>&)> setImage;  // shows an image (or none)
    std::function<void()> removeFade;                               // may be empty
    std::function<void(double seconds)> addFade;                    // may be empty
    std::function<bool()> fadeAllowed;                              // empty: always (e.g. "not highlighted")
};

class ZQWebImageSetter : public NSObject {
    RT_CLASS_NAMED(ZQWebImageSetter, NSObject, "_ZQWebImageSetter")
public:
    ZQWebImageSetter() = default;
    ~ZQWebImageSetter() override;

    Value imageURL() const;
    int32_t sentinel() const { return sentinel_.load(); }

    // Cancels the load in flight, takes the new URL and returns the new sentinel.
    int32_t cancelWithNewURL(const Value& url);
    void cancel();
    // Asks the manager for the load if `sentinel` is still current; returns
    // the sentinel the load's reports must still find to be current.
    int32_t setOperationWithSentinel(int32_t sentinel, const Value& url, ZQWebImageOptions options,
                                     const std::shared_ptr<ZQWebImageManager>& manager,
                                     ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform,
                                     ZQWebImageCompletionBlock completion);
    std::shared_ptr<ZQWebImageOperation> operation() const;

    // The one serial queue loads are requested on.
    static dispatch_queue_t setterQueue();

    // The full form of the view extensions. `url` may be a URL or a text; a
    // null manager means the shared one. The first part runs synchronously on
    // the main thread (the caller waits when called elsewhere).
    static void loadIntoTarget(const std::shared_ptr<ZQWebImageSetter>& setter, ZQWebImageTarget target,
                               const Value& url, const std::shared_ptr<UIImage>& placeholder, ZQWebImageOptions options,
                               std::shared_ptr<ZQWebImageManager> manager, ZQWebImageProgressBlock progress,
                               ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion);

private:
    mutable std::mutex lock_;
    Value imageURL_;
    std::shared_ptr<ZQWebImageOperation> operation_;
    std::atomic<int32_t> sentinel_{0};
};
