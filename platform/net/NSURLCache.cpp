#include "platform/net/NSURLCache.h"

RT_REGISTER(NSCachedURLResponse, RT_OP("data", &NSCachedURLResponse::data));
RT_REGISTER(NSURLCache, RT_OP("memoryCapacity", &NSURLCache::memoryCapacity),
            RT_OP("diskCapacity", &NSURLCache::diskCapacity));

namespace {
std::mutex gSharedMutex;
std::shared_ptr<NSURLCache> gShared;
}  // namespace

std::shared_ptr<NSCachedURLResponse> NSCachedURLResponse::cachedResponseWithResponseData(
    std::shared_ptr<NSURLResponse> response, Value data, int storagePolicy, Value userInfo) {
    auto c = make<NSCachedURLResponse>();
    c->response_ = std::move(response);
    c->data_ = data.isData() ? data.copy() : Value::data({});
    c->storagePolicy_ = storagePolicy;
    c->userInfo_ = std::move(userInfo);
    return c;
}

std::shared_ptr<NSURLCache> NSURLCache::sharedURLCache() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = make<NSURLCache>();
    return gShared;
}

void NSURLCache::setSharedURLCache(std::shared_ptr<NSURLCache> cache) {
    std::lock_guard lock(gSharedMutex);
    gShared = std::move(cache);
}

std::shared_ptr<NSURLCache> NSURLCache::cacheWithMemoryCapacityDiskCapacityDiskPath(uint64_t memoryCapacity,
                                                                                    uint64_t diskCapacity,
                                                                                    std::string diskPath) {
    auto c = make<NSURLCache>();
    c->memoryCapacity_ = memoryCapacity;
    c->diskCapacity_ = diskCapacity;
    c->diskPath_ = std::move(diskPath);
    return c;
}

std::string NSURLCache::keyFor(const NSURLRequest& request) {
    if (request.HTTPMethod() != "GET" || !request.URL().isURL()) return "";
    return request.URL().absoluteString();
}

std::shared_ptr<NSCachedURLResponse> NSURLCache::cachedResponseForRequest(const NSURLRequest& request) {
    std::string key = keyFor(request);
    std::lock_guard lock(mutex_);
    for (auto& [k, v] : entries_)
        if (k == key && !key.empty()) return v;
    return nullptr;
}

void NSURLCache::storeCachedResponseForRequest(std::shared_ptr<NSCachedURLResponse> cached,
                                               const NSURLRequest& request) {
    std::string key = keyFor(request);
    if (key.empty() || !cached || cached->storagePolicy() == NSURLCacheStorageNotAllowed) return;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->first == key) {
            usage_ -= it->second->data().bytes().size();
            entries_.erase(it);
            break;
        }
    size_t size = cached->data().bytes().size();
    if (size > memoryCapacity_) return;
    entries_.emplace_back(key, std::move(cached));
    usage_ += size;
    evict();
}

void NSURLCache::removeCachedResponseForRequest(const NSURLRequest& request) {
    std::string key = keyFor(request);
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->first == key) {
            usage_ -= it->second->data().bytes().size();
            entries_.erase(it);
            return;
        }
}

void NSURLCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    usage_ = 0;
}

void NSURLCache::evict() {
    while (usage_ > memoryCapacity_ && !entries_.empty()) {
        usage_ -= entries_.front().second->data().bytes().size();
        entries_.pop_front();
    }
}

uint64_t NSURLCache::memoryCapacity() const {
    std::lock_guard lock(mutex_);
    return memoryCapacity_;
}

void NSURLCache::setMemoryCapacity(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    memoryCapacity_ = bytes;
    evict();
}

uint64_t NSURLCache::diskCapacity() const {
    std::lock_guard lock(mutex_);
    return diskCapacity_;
}

void NSURLCache::setDiskCapacity(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    diskCapacity_ = bytes;
}

std::string NSURLCache::diskPath() const {
    std::lock_guard lock(mutex_);
    return diskPath_;
}

uint64_t NSURLCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    return usage_;
}
