/*
 * Keeps registrations in one ordered list, with a count by name beside it that lets a post nobody
 * can hear return early. Posting copies the list under the mutex and then runs handlers without
 * it, so a handler may add, remove or post again. Removal therefore has to reach copies already
 * taken, which it does through a flag on the shared entry. Entries whose owner has died are
 * dropped when an owner-based observer is added or at the end of a post that got past the count
 * check.
 */
#include "platform/dispatch/NSNotificationCenter.h"

#include <atomic>

#include "platform/dispatch/NSOperation.h"
#include "platform/runtime/NeverDestroyed.h"

// Shared between the center's list and the snapshots of running posts. `removed` is atomic because
// posts read it without the mutex.
struct NSNotificationCenter::Entry {
    const void* key;                  // observer identity (owner or token)
    std::weak_ptr<const void> owner;  // held weakly; expired means dropped
    bool weakOwner;
    std::string name;
    Value object;
    Handler handler;
    std::shared_ptr<NSOperationQueue> queue;
    std::atomic<bool> removed{false};
};

namespace {

// Also used by removal, where the registration's own object stands in the sender's place.
bool objectMatches(const Value& filter, const Value& sender) {
    if (filter.isNil()) return true;
    switch (filter.kind()) {
        case Value::Kind::Object:
        case Value::Kind::Array:
        case Value::Kind::Dictionary:
        case Value::Kind::Set:
        case Value::Kind::Data: return filter.isIdenticalTo(sender);
        default: return filter.isEqual(sender);
    }
}

std::atomic<uint64_t> gTokenIds{1};

}  // namespace

std::shared_ptr<NSNotificationCenter> NSNotificationCenter::defaultCenter() {
    static NeverDestroyed<std::shared_ptr<NSNotificationCenter>> center(std::make_shared<NSNotificationCenter>());
    return *center;
}

void NSNotificationCenter::addEntry(std::shared_ptr<const void> owner, const void* key, Handler handler,
                                    const std::string& name, Value object, std::shared_ptr<NSOperationQueue> queue) {
    if (!handler || !key) return;
    auto e = std::make_shared<Entry>();
    e->key = key;
    e->owner = owner;
    e->weakOwner = true;
    e->name = name;
    e->object = std::move(object);
    e->handler = std::move(handler);
    e->queue = std::move(queue);
    std::lock_guard lk(mutex_);
    // Purging here keeps dead owners from piling up under names that are seldom posted.
    dropLocked([](auto& x) { return x->weakOwner && x->owner.expired(); });
    insertLocked(std::move(e));
}

void NSNotificationCenter::insertLocked(std::shared_ptr<Entry> entry) {
    ++countByName_[entry->name];
    entries_.push_back(std::move(entry));
}

template <class Pred>
void NSNotificationCenter::dropLocked(Pred pred) {
    std::erase_if(entries_, [&](auto& e) {
        if (!pred(e)) return false;
        auto it = countByName_.find(e->name);
        // A name must leave the map at zero, because callers test for its presence and not its
        // count. With two registrations for a name, the first drop leaves 1 and the second erases
        // it.
        if (it != countByName_.end() && --it->second == 0) countByName_.erase(it);
        return true;
    });
}

bool NSNotificationCenter::hasObserversForName(const std::string& name) const {
    std::lock_guard lk(mutex_);
    return countByName_.count(name) > 0 || countByName_.count(std::string()) > 0;
}

std::shared_ptr<NSNotificationToken> NSNotificationCenter::addObserverForNameObjectQueueUsingBlock(
    const std::string& name, Value object, std::shared_ptr<NSOperationQueue> queue, Handler block) {
    auto token = std::make_shared<NSNotificationToken>(NSNotificationToken{gTokenIds++});
    if (!block) return token;
    auto e = std::make_shared<Entry>();
    // The token's address is the identity, so removeObserver must be given this same token, not a
    // copy of its id.
    e->key = token.get();
    e->weakOwner = false;
    e->name = name;
    e->object = std::move(object);
    e->handler = std::move(block);
    e->queue = std::move(queue);
    std::lock_guard lk(mutex_);
    insertLocked(std::move(e));
    return token;
}

void NSNotificationCenter::postNotification(const NSNotification& n) {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard lk(mutex_);
        // The empty name is checked too, since those registrations hear every post.
        if (!countByName_.count(n.name) && !countByName_.count(std::string())) return;
        snapshot = entries_;
    }
    for (auto& e : snapshot) {
        // Set by a removal made after the snapshot was taken, for example by an earlier handler of
        // this post.
        if (e->removed) continue;
        if (!e->name.empty() && e->name != n.name) continue;
        if (!objectMatches(e->object, n.object)) continue;
        std::shared_ptr<const void> alive;
        if (e->weakOwner) {
            // Holds the owner until the handler returns, or until the operation has been queued,
            // so it cannot be destroyed halfway through a direct call.
            alive = e->owner.lock();
            if (!alive) {
                e->removed = true;
                continue;
            }
        }
        if (e->queue) {
            // The operation may run after this post has returned, so it takes its own copies of
            // the handler and the notification.
            auto handler = e->handler;
            e->queue->addOperationWithBlock([handler, n] { handler(n); });
        } else {
            e->handler(n);
        }
    }
    // Locked again only now: the mutex is not recursive, and a handler that registers or removes
    // would deadlock if it were held during the loop.
    std::lock_guard lk(mutex_);
    dropLocked([](auto& x) { return x->removed.load(); });
}

void NSNotificationCenter::postNotificationName(const std::string& name, Value object, Value userInfo) {
    postNotification({name, std::move(object), std::move(userInfo)});
}

void NSNotificationCenter::removeIdentity(const void* observer, const std::string& name, const Value& object) {
    if (!observer) return;
    std::lock_guard lk(mutex_);
    dropLocked([&](auto& e) {
        if (e->key != observer) return false;
        // Names compare exactly here: removing for "N" leaves the observer's registrations for
        // every name in place.
        if (!name.empty() && e->name != name) return false;
        if (!object.isNil() && !objectMatches(object, e->object)) return false;
        // Erasing from the list does not touch snapshots already taken; this flag makes them skip
        // the entry.
        e->removed = true;
        return true;
    });
}
