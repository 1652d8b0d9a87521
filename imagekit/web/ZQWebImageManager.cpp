/*
 * Turns a URL and load options into a configured request, wraps it in an operation and hands that
 * to a queue, or starts it on the spot when there is none. The settings sit behind one plain
 * mutex; a load copies what it needs under that lock and calls the filters after letting go of it.
 * An operation therefore keeps the cache, transform and limit it was made with, whatever is set
 * later. Apart from the instances, a count of running loads hangs on the class itself, changes on
 * the main thread and reaches the application's indicator through a short timer.
 */
#include "imagekit/web/ZQWebImageManager.h"

#include "imagekit/cache/ZQInitError.h"
#include "imagekit/cache/ZQSharedApplication.h"
#include "imagekit/codec/ZQImageDecoder.h"
#include "imagekit/web/ZQWebImageOperation.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(ZQWebImageManager);
RT_CLASS_DEFINED(ZQWebImageManager)

namespace {

// The activity count and its pending timer, kept on the manager class.
class ZQWebImageApplicationNetworkIndicatorInfo : public NSObject {
    RT_CLASS_NAMED(ZQWebImageApplicationNetworkIndicatorInfo, NSObject, "_ZQWebImageApplicationNetworkIndicatorInfo")
public:
    // Atomic because currentNetworkActivityCount may read it from another thread while the main
    // thread changes it.
    std::atomic<long> count{0};
    std::shared_ptr<NSTimer> timer;  // main thread only
};

// The address of this constant is the key; its value is not read.
const char kIndicatorInfoKey = 0;

// Readers pass false and get null until a first change has made the record, so asking for the
// count creates nothing.
std::shared_ptr<ZQWebImageApplicationNetworkIndicatorInfo> indicatorInfo(bool create) {
    Class cls = ZQWebImageManager::staticClass();
    if (!create) return cls->associatedValue(&kIndicatorInfoKey).as<ZQWebImageApplicationNetworkIndicatorInfo>();
    return cls
        ->associatedValueOnce(&kIndicatorInfoKey,
                              [] { return Value(make<ZQWebImageApplicationNetworkIndicatorInfo>()); })
        .as<ZQWebImageApplicationNetworkIndicatorInfo>();
}

// Fires 1/30 s after the last change. The wanted visibility was fixed in userInfo when the timer
// was made, so the count is not looked at again.
void delaySetActivity(const std::shared_ptr<NSTimer>& timer) {
    if (ZQSharedApplication::isAvailable()) {
        bool visible = timer->userInfo().boolValue();
        if (ZQSharedApplication::networkActivityIndicatorVisible() != visible)
            ZQSharedApplication::setNetworkActivityIndicatorVisible(visible);
    }
    timer->invalidate();
}

}  // namespace

RT_REGISTER(ZQWebImageApplicationNetworkIndicatorInfo);

std::shared_ptr<ZQWebImageManager> ZQWebImageManager::sharedManager() {
    // Built on first use under the language's guard for function statics and never destroyed, so
    // loads still running at exit can use it.
    static const NeverDestroyed<std::shared_ptr<ZQWebImageManager>> shared(
        initWithCacheQueue(ZQImageCache::sharedCache(), NSOperationQueue::create()));
    return *shared;
}

std::shared_ptr<ZQWebImageManager> ZQWebImageManager::init() {
    throw ZQInitError("ZQWebImageManager init error", "Use the designated initializer to init.");
}

std::shared_ptr<ZQWebImageManager> ZQWebImageManager::initWithCacheQueue(std::shared_ptr<ZQImageCache> cache,
                                                                         std::shared_ptr<NSOperationQueue> queue) {
    auto manager = make<ZQWebImageManager>();
    manager->cache_ = std::move(cache);
    manager->queue_ = std::move(queue);
    manager->timeout_ = 15.0;
    manager->headers_ = D({{"Accept", ZQImageWebPAvailable() ? "image/webp,image/*;q=0.8" : "image/*;q=0.8"}});
    return manager;
}

Value ZQWebImageManager::headersForURL(const Value& url) {
    if (url.isNil()) return Value();
    std::function<Value(const Value&, const Value&)> filter;
    Value headers;
    {
        std::lock_guard lock(mutex_);
        filter = headersFilter_;
        headers = headers_;
    }
    // Called after the lock is released: the mutex is not recursive, so a filter that reads this
    // manager's settings would deadlock inside it.
    return filter ? filter(url, headers) : headers;
}

std::string ZQWebImageManager::cacheKeyForURL(const Value& url) {
    if (url.isNil()) return "";
    std::function<Value(const Value&)> filter;
    {
        std::lock_guard lock(mutex_);
        filter = cacheKeyFilter_;
    }
    // An empty answer from the filter is passed on as it is; the operation then falls back to the
    // URL's absolute text.
    if (filter) return filter(url).str();
    return url.absoluteString();
}

std::shared_ptr<ZQWebImageOperation> ZQWebImageManager::requestImageWithURL(const Value& url, ZQWebImageOptions options,
                                                                            ZQWebImageProgressBlock progress,
                                                                            ZQWebImageTransformBlock transform,
                                                                            ZQWebImageCompletionBlock completion) {
    auto request = NSMutableURLRequest::requestWithURL(url);
    request->setTimeoutInterval(timeout());
    request->setTotalTimeoutInterval(timeout());  // the whole fetch's, not only a quiet spell's
    request->setHTTPShouldHandleCookies((options & ZQWebImageOptionSendCookies) != 0);
    request->setAllHTTPHeaderFields(headersForURL(url));
    request->setHTTPShouldUsePipelining(true);
    request->setCachePolicy(options & ZQWebImageOptionSystemURLCache ? NSURLRequestUseProtocolCachePolicy
                                                                     : NSURLRequestReloadIgnoringLocalCacheData);
    std::shared_ptr<ZQImageCache> cache;
    std::shared_ptr<NSOperationQueue> queue;
    Value user, password;
    int64_t maxBody;
    {
        // One snapshot, all read at the same moment. headersForURL, cacheKeyForURL and timeout
        // take this same mutex themselves and must stay outside the block.
        std::lock_guard lock(mutex_);
        cache = cache_;
        queue = queue_;
        if (!transform) transform = sharedTransform_;
        user = username_;
        password = password_;
        maxBody = maxBodyBytes_;
    }
    auto operation = ZQWebImageOperation::initWithRequest(
        request, options, cache, cacheKeyForURL(url), std::move(progress), std::move(transform), std::move(completion));
    // Without an operation neither block is called, so the caller has to check for null.
    if (!operation) return nullptr;
    // A user name without a password, or the reverse, leaves the operation without a credential.
    if (user.isString() && password.isString())
        operation->setCredential(NSURLCredential::credentialWithUserPassword(user.str(), password.str()));
    // Limit and credential must be in place before the next step, which may start the operation on
    // another thread right away.
    operation->setMaxBodyBytes(maxBody);
    if (queue) queue->addOperation(operation);
    else operation->start();
    return operation;
}

std::shared_ptr<ZQImageCache> ZQWebImageManager::cache() const {
    std::lock_guard lock(mutex_);
    return cache_;
}
// Operations already made keep the cache they were given; later requests see the new one.
void ZQWebImageManager::setCache(std::shared_ptr<ZQImageCache> cache) {
    std::lock_guard lock(mutex_);
    cache_ = std::move(cache);
}
std::shared_ptr<NSOperationQueue> ZQWebImageManager::queue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}
void ZQWebImageManager::setQueue(std::shared_ptr<NSOperationQueue> queue) {
    std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
}
ZQWebImageTransformBlock ZQWebImageManager::sharedTransformBlock() const {
    std::lock_guard lock(mutex_);
    return sharedTransform_;
}
void ZQWebImageManager::setSharedTransformBlock(ZQWebImageTransformBlock block) {
    std::lock_guard lock(mutex_);
    sharedTransform_ = std::move(block);
}
double ZQWebImageManager::timeout() const {
    std::lock_guard lock(mutex_);
    return timeout_;
}
void ZQWebImageManager::setTimeout(double seconds) {
    std::lock_guard lock(mutex_);
    timeout_ = seconds;
}
Value ZQWebImageManager::username() const {
    std::lock_guard lock(mutex_);
    return username_;
}
void ZQWebImageManager::setUsername(const Value& name) {
    std::lock_guard lock(mutex_);
    // A copy, so that a mutable string the caller changes later cannot alter the setting.
    username_ = name.copy();
}
Value ZQWebImageManager::password() const {
    std::lock_guard lock(mutex_);
    return password_;
}
void ZQWebImageManager::setPassword(const Value& password) {
    std::lock_guard lock(mutex_);
    password_ = password.copy();
}
Value ZQWebImageManager::headers() const {
    std::lock_guard lock(mutex_);
    return headers_;
}
void ZQWebImageManager::setHeaders(const Value& headers) {
    std::lock_guard lock(mutex_);
    headers_ = headers.copy();
}
// An empty function removes the filter, and headersForURL returns the plain headers again.
void ZQWebImageManager::setHeadersFilter(std::function<Value(const Value&, const Value&)> filter) {
    std::lock_guard lock(mutex_);
    headersFilter_ = std::move(filter);
}
// A new filter changes the keys of later loads, so they no longer find images stored under the old
// keys.
void ZQWebImageManager::setCacheKeyFilter(std::function<Value(const Value&)> filter) {
    std::lock_guard lock(mutex_);
    cacheKeyFilter_ = std::move(filter);
}
int64_t ZQWebImageManager::maxBodyBytes() const {
    std::lock_guard lock(mutex_);
    return maxBodyBytes_;
}
void ZQWebImageManager::setMaxBodyBytes(int64_t bytes) {
    std::lock_guard lock(mutex_);
    maxBodyBytes_ = bytes;
}

// --- network activity --------------------------------------------------------------------

void ZQWebImageManager::changeNetworkActivityCount(long delta) {
    if (!ZQSharedApplication::isAvailable()) return;
    auto change = [delta] {
        // Runs on the main thread only, so the timer pointer needs no lock.
        auto info = indicatorInfo(true);
        info->count += delta;
        // The latest change replaces the pending timer. With +1 and then -1 inside 1/30 s, the
        // first timer (visible) is dropped and the second carries 0 > 0, false, so the indicator
        // is not switched on in between.
        if (info->timer) info->timer->invalidate();
        // Bursts within 1/30 s move the indicator once.
        info->timer = NSTimer::timerWithTimeIntervalTargetSelectorUserInfoRepeats(1.0 / 30.0, nullptr, delaySetActivity,
                                                                                  Value(info->count.load() > 0), false);
        // The common modes let the timer fire while the main run loop is tracking a scroll too.
        NSRunLoop::mainRunLoop()->addTimerForMode(info->timer, NSRunLoopCommonModes);
    };
    // On the main thread the new count can be read on return; from elsewhere it shows up once the
    // main queue has run the block.
    if (NSThread::isMainThread()) change();
    else dispatch_async(dispatch_get_main_queue(), change);
}

void ZQWebImageManager::incrementNetworkActivityCount() { changeNetworkActivityCount(1); }

void ZQWebImageManager::decrementNetworkActivityCount() { changeNetworkActivityCount(-1); }

long ZQWebImageManager::currentNetworkActivityCount() {
    auto info = indicatorInfo(false);
    return info ? info->count.load() : 0;
}
