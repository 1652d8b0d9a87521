/*
 * Exercises registration, matching, removal and delivery, mostly by having handlers append tags to
 * a log and comparing it with the expected order. Each fixture test gets its own center, so
 * registrations do not leak between tests. Owners are plain shared objects whose lifetime the
 * tests control, which lets them check weak holding by resetting a pointer. The last part checks
 * that an observer with several base classes is recognised whichever base it is named through.
 */
#include "platform/dispatch/NSNotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/NSOperation.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/Testing.h"

namespace {

// Not polymorphic, so its identity is simply its address.
struct Owner {
    std::string name;
};

struct CenterTest : ::testing::Test {
    std::shared_ptr<NSNotificationCenter> center = std::make_shared<NSNotificationCenter>();
    std::vector<std::string> log;
};

// Registers b, then a block, then a, so the expected log differs from alphabetical order and from
// any grouping of owners apart from blocks.
TEST_F(CenterTest, DeliversInRegistrationOrderOnThePostingThread) {
    auto a = std::make_shared<Owner>(Owner{"a"});
    auto b = std::make_shared<Owner>(Owner{"b"});
    center->addObserverSelectorNameObject(
        b, [&](const NSNotification&) { log.push_back("b"); }, "N");
    auto token = center->addObserverForNameObjectQueueUsingBlock("N", {}, nullptr, [&](const NSNotification& n) {
        log.push_back("block:" + n.userInfo["k"].str());
        EXPECT_TRUE(NSThread::isMainThread());
    });
    center->addObserverSelectorNameObject(
        a, [&](const NSNotification&) { log.push_back("a"); }, "N");
    center->postNotificationName("N", {}, D({{"k", "v"}}));
    EXPECT_EQ(log, (std::vector<std::string>{"b", "block:v", "a"}));
    // Ends the block registration alone; the two owner registrations keep their relative order.
    center->removeObserver(token);
    log.clear();
    center->postNotificationName("N");
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
}

// One owner holds four registrations that differ in name and object filter, and each post lists
// the tags it should reach in registration order.
TEST_F(CenterTest, FiltersByNameAndObject) {
    auto sender = make<NSObject>();
    auto other = make<NSObject>();
    auto o = std::make_shared<Owner>();
    struct Case {
        std::string name;
        Value object;
        std::string tag;
    } registrations[] = {
        {"N", {}, "N/any"},
        {"", Value(sender), "any/sender"},
        {"N", Value(sender), "N/sender"},
        {"N", Value("id-1"), "N/id-1"},
    };
    // The tag is copied into each handler, while the log is captured by reference and shared.
    for (auto& r : registrations)
        center->addObserverSelectorNameObject(
            o, [&, tag = r.tag](const NSNotification&) { log.push_back(tag); }, r.name, r.object);
    // For example, "M" from sender fails the three "N" registrations on name and reaches just the
    // one with an empty name.
    const struct {
        std::string name;
        Value object;
        std::vector<std::string> expected;
    } posts[] = {
        {"N", {}, {"N/any"}},
        {"N", Value(sender), {"N/any", "any/sender", "N/sender"}},
        {"M", Value(sender), {"any/sender"}},
        {"N", Value(other), {"N/any"}},
        {"N", Value(std::string("id-1")), {"N/any", "N/id-1"}},  // equal text, another string object
    };
    for (auto& p : posts) {
        log.clear();
        center->postNotificationName(p.name, p.object);
        EXPECT_EQ(log, p.expected) << p.name;
    }
    // Both filters must match, so of the four registrations just "N/sender" goes. "N/any" has a
    // nil object, which is not the sender, and "any/sender" has an empty name, which is not "N".
    center->removeObserverNameObject(o, "N", Value(sender));
    log.clear();
    center->postNotificationName("N", Value(sender));
    EXPECT_EQ(log, (std::vector<std::string>{"N/any", "any/sender"}));
}

// Covers three changes around one post: an owner that died before it, an observer removed during
// it and one added during it.
TEST_F(CenterTest, DeadObserversAreDroppedAndChangesDuringAPostDoNotDisturbIt) {
    auto keep = std::make_shared<Owner>();
    auto dies = std::make_shared<Owner>();
    auto removed = std::make_shared<Owner>();
    center->addObserverSelectorNameObject(
        dies, [&](const NSNotification&) { log.push_back("dies"); }, "N");
    center->addObserverSelectorNameObject(
        keep,
        [&](const NSNotification&) {
            log.push_back("keep");
            // This observer comes later in the same snapshot, so its handler must be skipped
            // although the snapshot still holds its entry.
            center->removeObserver(removed);
            // Goes into the center's list but not into the running snapshot, so "added" is missing
            // from the first log.
            center->addObserverSelectorNameObject(
                keep, [&](const NSNotification&) { log.push_back("added"); }, "N");
        },
        "N");
    center->addObserverSelectorNameObject(
        removed, [&](const NSNotification&) { log.push_back("removed"); }, "N");
    // The test held the only strong reference, so the owner is gone before the post.
    dies.reset();
    center->postNotificationName("N");
    EXPECT_EQ(log, (std::vector<std::string>{"keep"}));
    log.clear();
    // Removes both registrations of keep, the original and the one added during the post, so the
    // second post logs nothing.
    center->removeObserverNameObject(keep, "N");
    center->postNotificationName("N");
    EXPECT_TRUE(log.empty());
}

// Posts from a background thread to show that the handler follows its queue and not the poster.
// The returned token is ignored; the registration does not depend on keeping it.
TEST_F(CenterTest, QueueObserversRunOnTheirQueue) {
    bool onMain = false;
    center->addObserverForNameObjectQueueUsingBlock(UIApplicationDidBecomeActiveNotification, {},
                                                    NSOperationQueue::mainQueue(),
                                                    [&](const NSNotification&) { onMain = NSThread::isMainThread(); });
    std::atomic<bool> posted{false};
    NSThread::detachNewThreadWithBlock([&] {
        center->postNotificationName(UIApplicationDidBecomeActiveNotification);
        posted = true;
    });
    // Waits for both flags because the post does not wait for the queued handler, so either may be
    // set first.
    EXPECT_TRUE(runUntil([&] { return posted && onMain; }));
}

TEST(ApplicationNotifications, NamesAreTheirOwnText) {
    EXPECT_EQ(UIKeyboardWillShowNotification, "UIKeyboardWillShowNotification");
    EXPECT_EQ(UIKeyboardFrameEndUserInfoKey, "UIKeyboardFrameEndUserInfoKey");
    // Two calls must give the same shared center, or posters and observers would miss each other.
    EXPECT_EQ(NSNotificationCenter::defaultCenter(), NSNotificationCenter::defaultCenter());
}

}  // namespace

namespace {

// The virtual functions give this base its own place in the object, ahead of the NSObject part.
struct Protocol {
    virtual ~Protocol() = default;
    virtual void ping() {}
};
// The object part is not first: its address differs from the complete object's.
struct Controller : Protocol, NSObject {
    // Registers through the pointer from shared_from_this, whereas unsubscribe passes a Controller
    // pointer. The two addresses can differ, and identityOf reduces both to the complete object.
    void subscribe(NSNotificationCenter& c, std::vector<std::string>& log) {
        c.addObserverSelectorNameObject(
            shared_from_this(), [&](const NSNotification&) { log.push_back("c"); }, "N");
    }
    void unsubscribe(NSNotificationCenter& c) { c.removeObserver(this); }
};

// Two posts but one "c": if the identities differed, the removal would find nothing and the second
// post would log again.
TEST_F(CenterTest, ObserverIdentityIsTheCompleteObject) {
    auto controller = std::make_shared<Controller>();
    controller->subscribe(*center, log);
    center->postNotificationName("N");
    controller->unsubscribe(*center);
    center->postNotificationName("N");
    EXPECT_EQ(log, (std::vector<std::string>{"c"}));
}

}  // namespace
