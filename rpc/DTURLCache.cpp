/*
 * Caches replies under a key made from the request's body instead of its URL. Lookup, store and
 * removal each swap the caller's request for a synthesised one before calling NSURLCache, so all
 * three agree on the key. A reply is stored only when its ETag header matches the digest of its
 * own data, and ETagForRequest later recomputes that tag from the cached data.
 */
#include "rpc/DTURLCache.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/NeverDestroyed.h"
#include "rpc/DTMD5Util.h"

RT_REGISTER(DTURLCache)
RT_CLASS_DEFINED(DTURLCache)

namespace {

struct SharedSlot {
    std::mutex mutex;
    std::shared_ptr<DTURLCache> cache;
};

SharedSlot& sharedSlot() {
    static NeverDestroyed<SharedSlot> slot;  // reached from the network thread until the process ends
    return *slot;
}

std::string keyBaseURL() {
    return NSBundle::mainBundle()->stringSettingForKey("MGRpcETagKeyURL").value_or(DTURLCache::kDefaultKeyURL);
}

}  // namespace

std::shared_ptr<DTURLCache> DTURLCache::sharedCache() {
    auto& slot = sharedSlot();
    // The lock covers creation and initialisation together, so no other thread can get a cache
    // whose capacities and path are not yet set.
    std::lock_guard lock(slot.mutex);
    if (!slot.cache) {
        slot.cache = make<DTURLCache>();
        slot.cache->initWithMemoryCapacityDiskCapacityDiskPath(kMemoryCapacity, kDiskCapacity, diskPath());
    }
    return slot.cache;
}

void DTURLCache::discardSharedCache() {
    auto& slot = sharedSlot();
    std::lock_guard lock(slot.mutex);
    // Drops only the slot's reference: callers still holding the old cache keep it alive, and the
    // next sharedCache call builds a new one.
    slot.cache.reset();
}

std::shared_ptr<NSURLRequest> DTURLCache::synthesisRequest(const NSURLRequest& request) {
    Value digest = DTMD5Util::MD5StringFromData(request.HTTPBody());
    // The body's digest becomes the URL fragment, so requests with equal bodies share an entry
    // whatever their own URLs, and those without a body all share one.
    return NSURLRequest::requestWithURL(Value::url(keyBaseURL() + NSStringWithFormat("#%@", digest)));
}

std::string DTURLCache::CalculateETag(const Value& data) {
    // The quotes are part of the tag, and hasETagInResponse compares them too, so an unquoted
    // header value doesn't match.
    return NSStringWithFormat("\"%@\"", DTMD5Util::MD5StringFromData(data));
}

bool DTURLCache::hasETagInResponse(const NSCachedURLResponse& cached) {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(cached.response());
    if (!http) return false;
    Value etag = http->valueForHTTPHeaderField("ETag");
    return etag.isString() && !etag.str().empty() && etag.str() == CalculateETag(cached.data());
}

std::shared_ptr<NSCachedURLResponse> DTURLCache::cachedResponseForRequest(const NSURLRequest& request) {
    return NSURLCache::cachedResponseForRequest(*synthesisRequest(request));
}

void DTURLCache::storeCachedResponseForRequest(std::shared_ptr<NSCachedURLResponse> cached,
                                               const NSURLRequest& request) {
    if (!cached || !hasETagInResponse(*cached)) return;
    NSURLCache::storeCachedResponseForRequest(std::move(cached), *synthesisRequest(request));
}

void DTURLCache::removeCachedResponseForRequest(const NSURLRequest& request) {
    NSURLCache::removeCachedResponseForRequest(*synthesisRequest(request));
}

Value DTURLCache::ETagForRequest(const NSURLRequest& request) {
    // Takes the original request, because the lookup does the key synthesis itself; passing a
    // synthesised one would hash the wrong body.
    auto cached = cachedResponseForRequest(request);
    if (!cached || !std::dynamic_pointer_cast<NSHTTPURLResponse>(cached->response())) return Value();
    return Value(CalculateETag(cached->data()));
}
