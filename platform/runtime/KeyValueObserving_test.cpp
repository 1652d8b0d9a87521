/*
 * Checks key-value observing from registration to delivery, using small observed classes and a
 * recorder that stores what it is told. A change is bracketed by a will call and a did call: the
 * old value belongs to the first, the new value to the second, and the setter makes both itself
 * unless automatic notices are off for the key. The tests compare the recorded notices as short
 * strings, so their order counts as much as their contents. Later tests cover removal, observers
 * that have died, delivery from several threads and did calls without a matching will.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/runtime/Log.h"
#include "platform/runtime/Object.h"

namespace {

// An observer that keeps its notices in order of arrival. `object` and `context` are plain
// pointers held for comparison, so they keep nothing alive.
class Recorder : public NSObject {
    RT_CLASS(Recorder, NSObject)
    struct Event {
        std::string keyPath;
        NSObject* object;
        Value change;
        void* context;
    };
    std::vector<Event> events;
    // Optional hook that runs inside the delivery, which lets a test act on the observed object
    // while it is still notifying.
    std::function<void(const Event&)> onEvent;
    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value& change,
                                                     void* context) override {
        events.push_back({keyPath, object, change, context});
        // The event is stored first, so the hook sees it in the list. The reference points into
        // `events` and stays valid only until the vector grows or is cleared.
        if (onEvent) onEvent(events.back());
    }
    // "key new=... old=... prior" for compact comparisons.
    std::vector<std::string> summary() const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            std::string s = e.keyPath;
            // Tests whether the entry is there, not whether its value is true: a change from false
            // still prints "old=0", and a change to nil prints "<null>".
            if (e.change["new"]) s += " new=" + e.change["new"].description();
            if (e.change["old"]) s += " old=" + e.change["old"].description();
            if (e.change["notificationIsPrior"].boolValue()) s += " prior";
            out.push_back(s);
        }
        return out;
    }
};

class Server : public NSObject {
    RT_CLASS(Server, NSObject)
    RT_PROPERTY(bool, httpIsOn, setHttpIsOn)
    RT_PROPERTY(Value, name, setName)
    RT_PROPERTY(double, timeoutInterval, setTimeoutInterval)
    // Manual notices only for the timeout.
    bool automaticallyNotifiesObserversForKey(std::string_view key) const override {
        // Turns automatic notices off for one key and leaves the decision for other keys to the
        // base class.
        return key != "timeoutInterval" && NSObject::automaticallyNotifiesObserversForKey(key);
    }
    // The set must stand between the two calls, so that the old value is read before it and the
    // new one after it. As the setter is silent for this key, observers get one notice and not
    // two.
    void setTimeoutManually(double t) {
        willChangeValueForKey("timeoutInterval");
        setTimeoutInterval(t);
        didChangeValueForKey("timeoutInterval");
    }
};

class Reachability : public NSObject {
    RT_CLASS(Reachability, NSObject)
    RT_PROPERTY(int64_t, networkReachabilityStatus, setNetworkReachabilityStatus)
    bool isReachable() const { return networkReachabilityStatus() > 0; }
    // "reachable" has no setter that could announce it. Naming the status as its source makes a
    // change of the status notify observers of "reachable" as well.
    std::vector<std::string> keyPathsForValuesAffectingValueForKey(std::string_view key) const override {
        if (key == "reachable") return {"networkReachabilityStatus"};
        return NSObject::keyPathsForValuesAffectingValueForKey(key);
    }
};

// An operation that publishes its state in the order the queue expects.
class Operation : public NSObject {
    RT_CLASS(Operation, NSObject)
    bool isExecuting() const { return executing_; }
    bool isFinished() const { return finished_; }
    RT_PROPERTY_COMPUTED(isExecuting)
    RT_PROPERTY_COMPUTED(isFinished)
    void start() {
        willChangeValueForKey("isExecuting");
        executing_ = true;
        didChangeValueForKey("isExecuting");
    }
    void finish() {
        // The two changes are nested: isFinished opens first and closes last, and both fields are
        // set before either did call. An observer told that execution ended therefore already
        // finds isFinished true.
        willChangeValueForKey("isFinished");
        willChangeValueForKey("isExecuting");
        executing_ = false;
        finished_ = true;
        didChangeValueForKey("isExecuting");
        didChangeValueForKey("isFinished");
    }

private:
    bool executing_ = false;
    bool finished_ = false;
};

}  // namespace

RT_REGISTER(Recorder);
RT_REGISTER(Server);
// Binds the key "reachable" to isReachable(), which no property macro declares, so that the value
// can be read by key when a notice is built.
RT_REGISTER(Reachability, RT_OP("reachable", &Reachability::isReachable));
RT_REGISTER(Operation);

namespace {

constexpr unsigned kNewOld = NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld;

TEST(KVO, SetterNotifiesWithOldNewAndContext) {
    auto server = make<Server>();
    auto rec = make<Recorder>();
    int ctx = 0;
    // The address of `ctx` serves only as an identity that must come back unchanged with the
    // notice; its value is not used.
    server->addObserverForKeyPathOptionsContext(rec.get(), "httpIsOn", kNewOld, &ctx);
    server->setHttpIsOn(true);
    ASSERT_EQ(rec->events.size(), 1u);
    const auto& e = rec->events[0];
    EXPECT_EQ(e.keyPath, "httpIsOn");
    EXPECT_EQ(e.object, server.get());
    EXPECT_EQ(e.context, &ctx);
    EXPECT_EQ(e.change["kind"].integerValue(), 1);
    EXPECT_EQ(e.change["old"].kind(), Value::Kind::Bool);
    EXPECT_FALSE(e.change["old"].boolValue());
    EXPECT_TRUE(e.change["new"].boolValue());
    EXPECT_TRUE(e.change["notificationIsPrior"].isNil());

    // Set through key-value coding too; nil reported as the null object.
    server->addObserverForKeyPathOptionsContext(rec.get(), "name", kNewOld, nullptr);
    server->setValueForKey("a", "name");
    server->setName(Value());
    EXPECT_EQ(rec->summary(),
              (std::vector<std::string>{"httpIsOn new=1 old=0", "name new=a old=<null>", "name new=<null> old=a"}));
}

TEST(KVO, OptionsInitialPriorAndNone) {
    auto server = make<Server>();
    auto rec = make<Recorder>();
    server->setName("x");
    // The initial option delivers during the registration itself, before any set. That notice
    // holds the current value "x" as new and has no old entry.
    server->addObserverForKeyPathOptionsContext(
        rec.get(), "name", NSKeyValueObservingOptionInitial | NSKeyValueObservingOptionNew, nullptr);
    EXPECT_EQ(rec->summary(), (std::vector<std::string>{"name new=x"}));
    rec->events.clear();
    server->removeObserverForKeyPath(rec.get(), "name");

    // The prior option doubles the notices of a set. The first goes out before the change and
    // holds only the old value, even though new was asked for; the second holds both.
    server->addObserverForKeyPathOptionsContext(rec.get(), "name", kNewOld | NSKeyValueObservingOptionPrior, nullptr);
    server->setName("y");
    EXPECT_EQ(rec->summary(), (std::vector<std::string>{"name old=x prior", "name new=y old=x"}));
    server->removeObserverForKeyPath(rec.get(), "name");
    rec->events.clear();

    server->addObserverForKeyPathOptionsContext(rec.get(), "name", 0, nullptr);
    server->setName("z");
    ASSERT_EQ(rec->events.size(), 1u);
    EXPECT_EQ(rec->events[0].change.count(), 1u);  // only the kind
}

TEST(KVO, ManualNoticesWhenAutomaticIsOff) {
    auto server = make<Server>();
    auto rec = make<Recorder>();
    server->addObserverForKeyPathOptionsContext(rec.get(), "timeoutInterval", kNewOld, nullptr);
    // The value is still stored, which is why the manual change further down reports old=30.
    server->setTimeoutInterval(30);  // automatic notices are off for this key
    EXPECT_TRUE(rec->events.empty());
    server->setTimeoutManually(60);
    EXPECT_EQ(rec->summary(), (std::vector<std::string>{"timeoutInterval new=60 old=30"}));
}

TEST(KVO, NestedWillDidOrderOfOperationStates) {
    auto op = make<Operation>();
    auto rec = make<Recorder>();
    unsigned opts = kNewOld | NSKeyValueObservingOptionPrior;
    op->addObserverForKeyPathOptionsContext(rec.get(), "isFinished", opts, nullptr);
    op->addObserverForKeyPathOptionsContext(rec.get(), "isExecuting", opts, nullptr);
    op->start();
    op->finish();
    // Prior notices go out at the will calls and final ones at the did calls, so the nesting in
    // finish() shows directly: isFinished prior, isExecuting prior, isExecuting final, isFinished
    // final.
    EXPECT_EQ(rec->summary(), (std::vector<std::string>{
                                  "isExecuting old=0 prior",
                                  "isExecuting new=1 old=0",
                                  "isFinished old=0 prior",
                                  "isExecuting old=1 prior",
                                  "isExecuting new=0 old=1",
                                  "isFinished new=1 old=0",
                              }));
}

TEST(KVO, DependentKeys) {
    auto r = make<Reachability>();
    // Starts below zero so that "reachable" is false at first. A status of 2 then turns it true
    // and a status of 0 turns it false again, which gives the two expected notices.
    r->setNetworkReachabilityStatus(-1);
    auto rec = make<Recorder>();
    r->addObserverForKeyPathOptionsContext(rec.get(), "reachable", kNewOld, nullptr);
    r->setNetworkReachabilityStatus(2);
    r->setNetworkReachabilityStatus(0);
    EXPECT_EQ(rec->summary(), (std::vector<std::string>{"reachable new=1 old=0", "reachable new=0 old=1"}));
}

TEST(KVO, RemovalDeadObserversAndUnknownRegistrations) {
    auto server = make<Server>();
    auto rec = make<Recorder>();
    int a = 0, b = 0;
    // One observer may register twice for the same key under different contexts. Removal with a
    // context takes away just the matching registration, so the next set arrives once, with `&b`.
    server->addObserverForKeyPathOptionsContext(rec.get(), "name", NSKeyValueObservingOptionNew, &a);
    server->addObserverForKeyPathOptionsContext(rec.get(), "name", NSKeyValueObservingOptionNew, &b);
    server->removeObserverForKeyPathContext(rec.get(), "name", &a);
    server->setName("1");
    ASSERT_EQ(rec->events.size(), 1u);
    EXPECT_EQ(rec->events[0].context, &b);

    // Capturing starts here so that the count below covers just the two failed removals. Each of
    // them logs one line and otherwise has no effect.
    LogCapture log;
    server->removeObserverForKeyPathContext(rec.get(), "name", &a);  // already gone
    server->removeObserverForKeyPath(rec.get(), "httpIsOn");         // never added
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains("not registered"));

    // A dead observer is dropped silently.
    auto transient = make<Recorder>();
    server->addObserverForKeyPathOptionsContext(transient.get(), "name", NSKeyValueObservingOptionNew, nullptr);
    // Drops the observer while its registration still stands. The next set must pass over it and
    // still reach `rec`, whose count goes from 1 to 2.
    transient.reset();
    server->setName("2");
    EXPECT_EQ(rec->events.size(), 2u);

    // An observer not owned by a shared_ptr is refused rather than kept dangling.
    Recorder onStack;
    server->addObserverForKeyPathOptionsContext(&onStack, "name", NSKeyValueObservingOptionNew, nullptr);
    server->setName("3");
    EXPECT_TRUE(onStack.events.empty());
    EXPECT_TRUE(log.contains("make<T>()"));
}

TEST(KVO, ObserverMayRemoveItselfDuringDelivery) {
    auto server = make<Server>();
    auto rec = make<Recorder>();
    Recorder* raw = rec.get();
    // Removes the registration while the server is delivering to it. The first set must complete
    // normally, and the second then finds no observer, which leaves one event in all.
    rec->onEvent = [&](const Recorder::Event&) { server->removeObserverForKeyPath(raw, "name"); };
    server->addObserverForKeyPathOptionsContext(rec.get(), "name", NSKeyValueObservingOptionNew, nullptr);
    server->setName("a");
    server->setName("b");
    EXPECT_EQ(rec->events.size(), 1u);
}

TEST(KVO, ChangesFromSeveralThreads) {
    auto server = make<Server>();
    std::atomic<int> seen{0};
    // Counts atomically: deliveries come from several threads at once.
    class Counter : public NSObject {
    public:
        // The tally belongs to the test or to the thread, so it has to outlive the deliveries that
        // count into it.
        std::atomic<int>* counter;
        void observeValueForKeyPathOfObjectChangeContext(const std::string&, NSObject*, const Value&, void*) override {
            ++*counter;
        }
    };
    auto counter = make<Counter>();
    counter->counter = &seen;
    server->addObserverForKeyPathOptionsContext(counter.get(), "httpIsOn", kNewOld, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto extra = make<Counter>();
            // How many notices reach the short-lived observer depends on timing, so they go into a
            // tally that is not checked.
            std::atomic<int> ignored{0};
            extra->counter = &ignored;
            for (int i = 0; i < 200; ++i) {
                // Thread 0 keeps changing the list of observers while threads 1 to 3 send notices
                // over it. Those threads open and close a change without setting a value, as a
                // notice does not need the value to differ.
                if (t == 0) {
                    server->addObserverForKeyPathOptionsContext(extra.get(), "httpIsOn", 0, nullptr);
                    server->removeObserverForKeyPath(extra.get(), "httpIsOn");
                } else {
                    server->willChangeValueForKey("httpIsOn");
                    server->didChangeValueForKey("httpIsOn");
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    // Read after the joins, so no delivery is still under way. Three threads with 200 pairs each
    // give 600, and the adding and removing beside them may neither lose nor repeat one.
    EXPECT_EQ(seen.load(), 3 * 200);
}

TEST(KVO, UnmatchedDidChangeIsIgnored) {
    auto server = make<Server>();
    auto rec = make<Recorder>();
    server->didChangeValueForKey("name");  // nobody observes, nothing open
    server->addObserverForKeyPathOptionsContext(rec.get(), "name", NSKeyValueObservingOptionNew, nullptr);
    server->didChangeValueForKey("name");  // no open will: no notice
    EXPECT_TRUE(rec->events.empty());
}

}  // namespace
