// NSNotificationCenter: named notifications, delivered synchronously on the
// posting thread to every matching observer in registration order.
//
// Matching: an empty name matches every name; a nil object filter matches any
// sender. Objects (runtime objects, containers, data) match by identity, other
// values (strings, numbers) by isEqual.
// Observers registered with an owner object are held weakly: once the owner is
// gone its registrations are dropped. Block registrations live until the
// returned token is passed to removeObserver.
// During a post the observer list is a snapshot: observers added meanwhile
// get later posts only; an observer removed meanwhile (by an earlier observer
// of the same post) is skipped.
// A block registration with a queue is delivered by adding an operation to
// that queue (the post does not wait for it); with no queue, on the posting thread.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/runtime/Value.h"

class NSOperationQueue;

struct NSNotification {
    std::string name;
    Value object;
    Value userInfo;  // dictionary or nil

    static NSNotification notificationWithNameObjectUserInfo(std::string name, Value object, Value userInfo = {}) {
        return {std::move(name), std::move(object), std::move(userInfo)};
    }
};

// The value addObserverForNameObjectQueueUsingBlock returns; pass it to
// removeObserver to end the registration.
struct NSNotificationToken {
    uint64_t id;
};

class NSNotificationCenter {
public:
    using Handler = std::function<void(const NSNotification&)>;

    static std::shared_ptr<NSNotificationCenter> defaultCenter();

    // An observer's identity: the address of its complete object, so that
    // `this` from any base or derived class names the same observer.
    template <class T>
    static const void* identityOf(const T* p) {
        if constexpr (std::is_polymorphic_v<T>) return p ? dynamic_cast<const void*>(p) : nullptr;
        else return p;
    }

    // addObserver:selector:name:object: — `observer` is held weakly.
    template <class T>
    void addObserverSelectorNameObject(const std::shared_ptr<T>& observer, Handler handler, const std::string& name,
                                       Value object = {}) {
        addEntry(std::static_pointer_cast<const void>(std::shared_ptr<const T>(observer)), identityOf(observer.get()),
                 std::move(handler), name, std::move(object), nullptr);
    }
    // addObserverForName:object:queue:usingBlock:
    std::shared_ptr<NSNotificationToken> addObserverForNameObjectQueueUsingBlock(
        const std::string& name, Value object, std::shared_ptr<NSOperationQueue> queue, Handler block);

    // Whether a post of `name` may reach anyone now: some registration is for
    // that name or for every name. Lets a poster skip building and handing
    // over a notification nobody hears; a registration made afterwards gets
    // later posts only, as with any post.
    bool hasObserversForName(const std::string& name) const;

    void postNotification(const NSNotification& notification);
    void postNotificationName(const std::string& name, Value object = {}, Value userInfo = {});

    // Every registration of the observer (or of the block token).
    template <class T>
    void removeObserver(const T* observer) {
        removeIdentity(identityOf(observer), "", Value());
    }
    template <class T>
    void removeObserver(const std::shared_ptr<T>& observer) {
        removeObserver(observer.get());
    }
    // Registrations of the observer for that name (empty: all names) and
    // object (nil: all objects).
    template <class T>
    void removeObserverNameObject(const T* observer, const std::string& name, const Value& object = {}) {
        removeIdentity(identityOf(observer), name, object);
    }
    template <class T>
    void removeObserverNameObject(const std::shared_ptr<T>& observer, const std::string& name,
                                  const Value& object = {}) {
        removeObserverNameObject(observer.get(), name, object);
    }

    NSNotificationCenter() = default;

private:
    struct Entry;
    void removeIdentity(const void* observer, const std::string& name, const Value& object);
    void addEntry(std::shared_ptr<const void> owner, const void* key, Handler handler, const std::string& name,
                  Value object, std::shared_ptr<NSOperationQueue> queue);
    // Adds or drops registrations, keeping the count by name. Called with `mutex_` held.
    void insertLocked(std::shared_ptr<Entry> entry);
    template <class Pred>
    void dropLocked(Pred pred);
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::unordered_map<std::string, size_t> countByName_;  // the empty name: registrations for every name
};

// Application notifications (posted by the application object; tests may post them).
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* UIApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
inline constexpr const char* UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* UIKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* UIKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
