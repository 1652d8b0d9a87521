/*
 * Loads an image for a view so that a newer request overrides an older one. loadIntoTarget takes a
 * new sentinel from cancelWithNewURL, shows the placeholder or a memory hit on the main thread,
 * and otherwise queues the request on setterQueue(). There setOperationWithSentinel refuses it if
 * the sentinel has moved, or moves it again and asks the manager. Reports return to the main queue
 * and check the sentinel before the image is set, so a first load takes the counter from 0 to 1 to
 * 2. lock_ guards operation_ and imageURL_; operations are cancelled after it is released.
 */
#include "imagekit/web/ZQWebImageSetter.h"

#include <optional>

#include "platform/dispatch/NSThread.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(ZQWebImageSetter);

// The operation is moved out under the lock and cancelled after it, so that a report set off by
// the cancel does not run with lock_ held.
ZQWebImageSetter::~ZQWebImageSetter() {
    ++sentinel_;
    std::shared_ptr<ZQWebImageOperation> op;
    {
        std::lock_guard lock(lock_);
        op = std::move(operation_);
    }
    if (op) op->cancel();
}

Value ZQWebImageSetter::imageURL() const {
    std::lock_guard lock(lock_);
    return imageURL_;
}

// Returns a shared copy, so the operation stays alive for the caller even after the setter drops
// it.
std::shared_ptr<ZQWebImageOperation> ZQWebImageSetter::operation() const {
    std::lock_guard lock(lock_);
    return operation_;
}

int32_t ZQWebImageSetter::cancelWithNewURL(const Value& url) {
    std::shared_ptr<ZQWebImageOperation> old;
    int32_t sentinel;
    {
        // Operation, URL and sentinel change in one locked step. setOperationWithSentinel compares
        // under the same lock, so it meets either the old state or the new one, not a mix.
        std::lock_guard lock(lock_);
        old = std::move(operation_);
        operation_.reset();
        imageURL_ = url;
        sentinel = ++sentinel_;
    }
    if (old) old->cancel();
    return sentinel;
}

// Moves the sentinel even when no operation is kept, so a load still waiting on the setter queue
// is refused when its turn comes.
void ZQWebImageSetter::cancel() { cancelWithNewURL(Value()); }

int32_t ZQWebImageSetter::setOperationWithSentinel(int32_t sentinel, const Value& url, ZQWebImageOptions options,
                                                   const std::shared_ptr<ZQWebImageManager>& manager,
                                                   ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform,
                                                   ZQWebImageCompletionBlock completion) {
    // The load is accepted before it is asked for: its reports may come back
    // at once, from another thread, and must find it current.
    std::optional<int32_t> accepted;
    {
        std::lock_guard lock(lock_);
        // At sentinel 1, a call carrying 1 is accepted as 2; a second call carrying 1 is then
        // refused.
        if (sentinel == sentinel_.load()) accepted = ++sentinel_;
    }
    if (!accepted) {
        // Runs on the calling thread, before this method returns.
        if (completion) completion(nullptr, url, ZQWebImageSourceNone, ZQWebImageStageCancelled, Value());
        return sentinel_.load();
    }
    // completion is copied here, not moved, because it is needed below when no operation comes
    // back.
    auto op = manager->requestImageWithURL(url, options, std::move(progress), std::move(transform), completion);
    if (!op && completion)
        completion(nullptr, url, ZQWebImageSourceNone, ZQWebImageStageFinished,
                   Value::error("com.velquin.webimage", -1,
                                D({{"NSLocalizedDescription", "ZQWebImageOperation create failed."}})));
    // Holds the losing operation until the lock is released. If this load was accepted as 2 and a
    // cancel made the sentinel 3 during the manager's call, the new operation itself is dropped.
    std::shared_ptr<ZQWebImageOperation> dropped;
    {
        std::lock_guard lock(lock_);
        // A newer load or a cancel that came meanwhile owns the setter now.
        if (*accepted == sentinel_.load()) {
            dropped = std::move(operation_);
            operation_ = op;
        } else {
            dropped = op;
        }
    }
    if (dropped) dropped->cancel();
    return *accepted;
}

dispatch_queue_t ZQWebImageSetter::setterQueue() {
    // Never destroyed: a setter may still be queued while the process exits.
    static const NeverDestroyed<dispatch_queue_t> queue([] {
        auto q = dispatch_queue_create("com.velquin.webimage.setter", DISPATCH_QUEUE_SERIAL);
        dispatch_set_target_queue(q, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0));
        return q;
    }());
    return *queue;
}

void ZQWebImageSetter::loadIntoTarget(const std::shared_ptr<ZQWebImageSetter>& setter, ZQWebImageTarget target,
                                      const Value& urlArgument, const std::shared_ptr<UIImage>& placeholder,
                                      ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager,
                                      ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform,
                                      ZQWebImageCompletionBlock completion) {
    Value url = urlArgument.isString() ? Value::url(urlArgument.str()) : urlArgument;
    if (!manager) manager = ZQWebImageManager::sharedManager();
    // Runs on the caller's thread before the hop to the main thread, so the older load is already
    // stale when the placeholder appears.
    const int32_t sentinel = setter->cancelWithNewURL(url);
    auto fadeAllowed = [&target] { return !target.fadeAllowed || target.fadeAllowed(); };
    bool fade = (options & ZQWebImageOptionFadeIn) && !(options & ZQWebImageOptionNoAutoSet);

    // Capturing by reference works because onMain finishes before loadIntoTarget returns; the
    // blocks it queues for later copy what they need.
    auto onMain = [&] {
        if (fade && fadeAllowed() && target.removeFade) target.removeFade();
        // A nil URL ends here: the older load is already cancelled and completion is not called.
        if (url.isNil()) {
            if (!(options & ZQWebImageOptionNoPlaceholder)) target.setImage(placeholder);
            return;
        }
        auto cache = manager->cache();
        // Either of these options skips the memory lookup, so the request goes to the manager even
        // when the image is cached.
        if (cache && !(options & (ZQWebImageOptionSystemURLCache | ZQWebImageOptionRefreshCache))) {
            if (auto hit = cache->getImageForKeyWithType(manager->cacheKeyForURL(url), ZQImageCacheTypeMemory)) {
                if (!(options & ZQWebImageOptionNoAutoSet)) target.setImage(hit);
                if (completion) completion(hit, url, ZQWebImageSourceMemoryImmediate, ZQWebImageStageFinished, Value());
                return;
            }
        }
        if (!(options & ZQWebImageOptionNoPlaceholder)) target.setImage(placeholder);

        // A load accepted for this sentinel moves it on once more.
        const int32_t expected = sentinel + 1;
        std::weak_ptr<ZQWebImageSetter> weakSetter = setter;
        ZQWebImageProgressBlock progressRelay;
        if (progress)
            progressRelay = [progress](int64_t received, int64_t total) {
                dispatch_async(dispatch_get_main_queue(), [progress, received, total] { progress(received, total); });
            };
        // fadeAllowed is copied from the hook because the lambda of that name above refers to the
        // local target, which is gone when reports arrive.
        ZQWebImageCompletionBlock completionRelay =
            [target, options, completion, weakSetter, expected, fadeAllowed = target.fadeAllowed](
                const std::shared_ptr<UIImage>& image, const Value& reportURL, ZQWebImageSource source,
                ZQWebImageStage stage, const Value& error) {
                bool set = image && stage != ZQWebImageStageCancelled && !(options & ZQWebImageOptionNoAutoSet);
                dispatch_async(dispatch_get_main_queue(), [=] {
                    auto s = weakSetter.lock();
                    // Checked on the main queue just before the image is set, so a newer request
                    // made since the report counts. A setter that is gone is not stale; the owner
                    // check then decides.
                    bool stale = s && s->sentinel() != expected;
                    if (set && !target.owner.expired() && !stale) {
                        if ((options & ZQWebImageOptionFadeIn) && (!fadeAllowed || fadeAllowed()) && target.addFade)
                            target.addFade(stage == ZQWebImageStageFinished ? 0.2 : 0.4);
                        target.setImage(image);
                    }
                    if (!completion) return;
                    if (stale) completion(nullptr, reportURL, ZQWebImageSourceNone, ZQWebImageStageCancelled, Value());
                    else completion(image, reportURL, source, stage, error);
                });
            };
        // Setter and owner are held weakly, so a queued request does not keep a view alive; if
        // either is gone, the manager is not asked.
        dispatch_async(setterQueue(), [weakSetter, owner = target.owner, sentinel, url, options, manager, progressRelay,
                                       transform, completionRelay] {
            auto s = weakSetter.lock();
            if (!s || owner.expired()) return;
            s->setOperationWithSentinel(sentinel, url, options, manager, progressRelay, transform, completionRelay);
        });
    };
    // A dispatch_sync to the main queue from the main thread would deadlock, hence the direct
    // call.
    if (NSThread::isMainThread()) onMain();
    else dispatch_sync(dispatch_get_main_queue(), onMain);
}
