/*
 * Tests the object runtime from class lookup down to single values, using small classes declared
 * with the property macros and registered at namespace scope. The tests reach them by name through
 * a Class and directly through C++ pointers, and check that both ways meet in the same state. A
 * write by key is converted to the property's type, goes through its setter where there is one,
 * and otherwise ends in a fallback that can be overridden. Class objects are shared by the tests
 * in a process, so a test that stores something on a class clears it again, and the instance
 * counter is compared with a value read beforehand.
 */
#include "platform/runtime/Object.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/runtime/HookPoint.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/StartupSequence.h"

namespace {

// Covers one property per kind of storage. The order of declaration matters: the attribute test
// compares by index, so a new property needs a row at the same place in its table.
class Model : public NSObject {
    RT_CLASS(Model, NSObject)
    RT_PROPERTY_COPY(RoleId, setRoleId, rt::objectTypeCode("NSString"))
    RT_PROPERTY(int64_t, count, setCount)
    RT_PROPERTY(bool, enabled, setEnabled)
    RT_PROPERTY(double, ratio, setRatio)
    RT_PROPERTY(int32_t, level, setLevel)
    RT_PROPERTY(uint64_t, big, setBig)
    RT_PROPERTY(Value, payload, setPayload)
    RT_PROPERTY_WEAK(NSObject, owner, setOwner)
    RT_PROPERTY(std::function<int(int)>, callback, setCallback)
    RT_PROPERTY_READONLY(std::string, state, setState)

public:
    // Called by name with boxed arguments, which are converted to int64_t first: Value(2) and
    // Value("5") give 7.
    int64_t add(int64_t a, int64_t b) { return a + b; }
    std::string greet(const std::string& name) const { return "hi " + name + " " + std::to_string(count()); }
    static Value make42() { return Value(42); }
    // Reached when a key matches no property. "alias" is redirected to RoleId; other keys go on to
    // the base class, which logs them.
    void setValueForUndefinedKey(const Value& value, std::string_view key) override {
        if (key == "alias") setRoleId(value);
        else NSObject::setValueForUndefinedKey(value, key);
    }
    int nilKeys = 0;
    // Counts the call and does not go to the base class, so a nil written to a numeric property
    // leaves the old number in place.
    void setNilValueForKey(std::string_view) override { ++nilKeys; }
};

class SubModel : public Model {
    RT_CLASS(SubModel, Model)
    RT_PROPERTY(float, scale, setScale)
};

// Answers one operation only while its block is set.
class Delegate : public NSObject {
    RT_CLASS(Delegate, NSObject)
    std::function<void()> block;
    // Gets the answer already worked out as inherited and replaces it for one selector, whose
    // answer follows the block at the time of the call. Other selectors pass through unchanged.
    bool respondsToSelectorOverride(std::string_view sel, bool inherited) const override {
        if (sel == "session:didReceiveChallenge:") return block != nullptr;
        return inherited;
    }
};

// The pure virtual method means no instance can be made. The class can still be registered and
// found by name, but createInstance returns null.
class Abstract : public NSObject {
    RT_CLASS(Abstract, NSObject)
    virtual void run() = 0;
};

}  // namespace

// A selector has one colon per argument, so add takes "add:to:". Instance and class operations are
// kept apart: the class answers "make42" but not "add:to:".
RT_REGISTER(Model, RT_OP("add:to:", &Model::add), RT_OP("greet:", &Model::greet),
            RT_CLASS_OP("make42", &Model::make42));
RT_REGISTER(SubModel);
RT_REGISTER(Delegate);
RT_REGISTER(Abstract);

namespace {

TEST(RuntimeClasses, LookupSubclassesAndCreation) {
    Class model = NSClassFromString("Model");
    Class sub = NSClassFromString("SubModel");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(NSClassFromString("NoSuchPlug"), nullptr);
    EXPECT_EQ(NSStringFromClass(sub), "SubModel");
    // Classes are compared by pointer, which works because a name leads to one Class object.
    EXPECT_EQ(sub->superclass, model);
    EXPECT_TRUE(sub->isSubclassOfClass(model));
    EXPECT_TRUE(sub->isSubclassOfClass(NSObject::staticClass()));
    EXPECT_FALSE(model->isSubclassOfClass(sub));

    auto obj = sub->createInstance();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->className(), "SubModel");
    EXPECT_TRUE(obj->isKindOfClass(model));
    EXPECT_TRUE(obj->isKindOfClass("NSObject"));
    EXPECT_FALSE(obj->isMemberOfClass(model));
    // createInstance made a real SubModel and not just a Model carrying the name, which the cast
    // confirms.
    EXPECT_NE(std::dynamic_pointer_cast<SubModel>(obj), nullptr);
    EXPECT_EQ(NSClassFromString("Abstract")->createInstance(), nullptr);  // no factory
    EXPECT_EQ(Value(obj).classOf(), sub);
    EXPECT_TRUE(Value(obj).isKindOfClass("Model"));
    // The address differs from run to run, so only the start is compared: rfind with position 0
    // can match nowhere but at the beginning.
    EXPECT_EQ(obj->description().rfind("<SubModel: 0x", 0), 0u);
}

TEST(RuntimeClasses, PropertiesInDeclarationOrderWithAttributes) {
    Class model = NSClassFromString("Model");
    struct Case {
        const char* name;
        const char* type;
        const char* attributes;
    } cases[] = {
        {"RoleId", "@\"NSString\"", "T@\"NSString\",C,N,V_RoleId"},
        {"count", "q", "Tq,N,V_count"},
        {"enabled", "B", "TB,N,V_enabled"},
        {"ratio", "d", "Td,N,V_ratio"},
        {"level", "i", "Ti,N,V_level"},
        {"big", "Q", "TQ,N,V_big"},
        {"payload", "@", "T@,&,N,V_payload"},
        {"owner", "@\"NSObject\"", "T@\"NSObject\",W,N,V_owner"},
        {"callback", "@?", "T@?,C,N,V_callback"},
        {"state", "@\"NSString\"", "T@\"NSString\",R,C,N,V_state"},
    };
    // Must hold before the loop, which uses one index for both the table and the property list.
    ASSERT_EQ(model->properties().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const PropertyInfo& p = model->properties()[i];
        EXPECT_EQ(p.name, cases[i].name);
        EXPECT_EQ(p.typeCode, cases[i].type) << p.name;
        EXPECT_EQ(p.attributes, cases[i].attributes) << p.name;
    }
    EXPECT_EQ(model->properties()[0].objectClassName(), "NSString");
    EXPECT_EQ(model->properties()[0].setterName, "setRoleId:");
    // Index 9 is state, the last one declared. Its C++ setter setState exists, but the runtime
    // lists no setter name for it.
    EXPECT_TRUE(model->properties()[9].readOnly);
    EXPECT_TRUE(model->properties()[9].setterName.empty());
    // Own properties only; inherited ones through the superclass chain.
    Class sub = NSClassFromString("SubModel");
    ASSERT_EQ(sub->properties().size(), 1u);
    EXPECT_EQ(sub->properties()[0].attributes, "Tf,N,V_scale");
    // One property of its own plus the ten of Model.
    EXPECT_EQ(sub->allProperties().size(), 11u);
    EXPECT_NE(sub->propertyNamed("count"), nullptr);
}

TEST(RuntimeOperations, RespondsAndPerformByName) {
    auto m = make<SubModel>();
    // This count shows up again in the greeting below, "hi bo 3".
    m->setCount(3);
    EXPECT_TRUE(m->respondsToSelector("add:to:"));     // inherited
    EXPECT_TRUE(m->respondsToSelector("count"));       // getter
    EXPECT_TRUE(m->respondsToSelector("setCount:"));   // setter
    EXPECT_FALSE(m->respondsToSelector("setState:"));  // read-only
    EXPECT_FALSE(m->respondsToSelector("missing"));
    EXPECT_EQ(m->performSelector("add:to:", {Value(2), Value("5")}).integerValue(), 7);
    EXPECT_EQ(m->performSelector("greet:", {Value("bo")}).str(), "hi bo 3");
    // The absent name becomes an empty string, hence the two spaces before the 3.
    EXPECT_EQ(m->performSelector("greet:").str(), "hi  3");  // missing arguments read as nil
    m->performSelector("setCount:", {Value(9)});
    EXPECT_EQ(m->performSelector("count").integerValue(), 9);
    LogCapture log;
    EXPECT_TRUE(m->performSelector("missing").isNil());
    EXPECT_TRUE(log.contains("unrecognized selector"));

    Class sub = NSClassFromString("SubModel");
    EXPECT_TRUE(sub->respondsToSelector("make42"));
    // Asking the class covers class operations only. Instance operations are asked for through
    // instancesRespondToSelector.
    EXPECT_FALSE(sub->respondsToSelector("add:to:"));
    EXPECT_TRUE(sub->instancesRespondToSelector("add:to:"));
    EXPECT_EQ(sub->performClassSelector("make42").integerValue(), 42);
    EXPECT_TRUE(sub->performClassSelector("nothing").isNil());

    auto d = make<Delegate>();
    EXPECT_FALSE(d->respondsToSelector("session:didReceiveChallenge:"));
    // Setting the block on the same object is enough to change the answer, so it can't have been
    // remembered from the first call.
    d->block = [] {};
    EXPECT_TRUE(d->respondsToSelector("session:didReceiveChallenge:"));
}

TEST(RuntimeKVC, ConversionsOnSet) {
    auto m = make<Model>();
    // The rows run in order on one object, each written and read back before the next. Texts are
    // read up to the first character that doesn't fit, so "12a" gives 12 and "1.5.2" gives 1.5,
    // while 7.9 is cut to 7. A null stays apart from nil in RoleId. The write to state succeeds by
    // key even though "setState:" is not answered.
    struct Case {
        const char* key;
        Value value;
        const char* expected;  // description of valueForKey afterwards
    } cases[] = {
        {"count", Value("12"), "12"},
        {"count", Value("12a"), "12"},
        {"count", Value(7.9), "7"},
        {"enabled", Value("YES"), "1"},
        {"enabled", Value(0), "0"},
        {"ratio", Value("1.5.2"), "1.5"},
        {"level", Value(true), "1"},
        {"big", Value("18446744073709551615"), "18446744073709551615"},
        {"RoleId", Value(5), "5"},
        {"RoleId", Value::null(), "<null>"},
        {"RoleId", Value(), "(null)"},
        {"payload", A({1}), "(\n    1\n)"},
        {"state", Value(3), "3"},
        // A 32-bit property reads a text as a 32-bit integer (limits hold)
        // and a number through its low 32 bits.
        {"level", Value("3000000000"), "2147483647"},
        {"level", Value("-3000000000"), "-2147483648"},
        {"level", Value(int64_t{3000000000}), "-1294967296"},
    };
    // In the last row 3000000000 doesn't fit 32 bits, and keeping the low 32 gives 3000000000 -
    // 4294967296 = -1294967296. The same number as text stops at 2147483647.
    for (const auto& c : cases) {
        m->setValueForKey(c.value, c.key);
        EXPECT_EQ(m->valueForKey(c.key).description(), c.expected) << c.key;
    }
    // The descriptions "1" and "0" look the same for a number and a Boolean, so the kind is
    // checked separately.
    EXPECT_TRUE(m->valueForKey("enabled").kind() == Value::Kind::Bool);

    // Copied on set: a later change of the mutable text does not show.
    Value text = Value::mutableString("abc");
    m->setValueForKey(text, "RoleId");
    text.appendString("d");
    EXPECT_EQ(m->RoleId().str(), "abc");
    EXPECT_FALSE(m->RoleId().isMutable());
}

TEST(RuntimeKVC, NilUndefinedAndWrongKinds) {
    auto m = make<Model>();
    m->setCount(5);
    m->setValueForKey(Value::null(), "count");
    m->setValueForKey(Value(), "count");
    // Null and nil both count as nil for a number: each write ends in setNilValueForKey, and count
    // keeps its 5.
    EXPECT_EQ(m->nilKeys, 2);
    EXPECT_EQ(m->count(), 5);

    LogCapture log;
    m->setValueForKey(A({1}), "count");  // a container into a number: logged, unchanged
    EXPECT_EQ(m->count(), 5);
    EXPECT_TRUE(log.contains("count"));
    m->setValueForKey("x", "alias");  // handled by the override
    EXPECT_EQ(m->RoleId().str(), "x");
    m->setValueForKey("x", "unknownKey");
    EXPECT_TRUE(log.contains("unknownKey"));
    // Reading an unknown key gives nil and does not end the test with an exception.
    EXPECT_TRUE(m->valueForKey("unknownKey").isNil());
    m->setValueForKey(Value(5), "callback");  // not a block: refused
    // The refused number leaves the function empty, as it was from the start.
    EXPECT_FALSE(m->callback());
}

TEST(RuntimeKVC, PathsDictionariesAndBlocks) {
    auto parent = make<Model>();
    auto child = make<Model>();
    child->setCount(4);
    // The payload mixes an object and a list of dictionaries, so that the paths below cross from
    // dictionary to object and from dictionary to array.
    parent->setPayload(D({{"inner", Value(child)}, {"list", A({D({{"n", 1}}), D({{"n", 2}}), D({})})}}));
    EXPECT_EQ(parent->valueForKeyPath("payload.inner.count").integerValue(), 4);
    // A key applied to an array is applied to its elements. The empty dictionary has no "n" and
    // yields a null, which keeps the result as long as the list.
    EXPECT_EQ(parent->valueForKeyPath("payload.list.n").description(), "(\n    1,\n    2,\n    \"<null>\"\n)");
    parent->setValueForKeyPath(Value("9"), "payload.inner.count");
    // The payload refers to the child itself and not to a copy, so the write through the path
    // shows on the original object.
    EXPECT_EQ(child->count(), 9);
    // The path meets nil at "nothing", and the rest of it gives nil as well.
    EXPECT_TRUE(parent->valueForKeyPath("payload.nothing.deeper").isNil());

    // Differs from a single setValueForKey, where a null is stored in RoleId as it is: here the
    // null clears the property.
    parent->setValuesForKeysWithDictionary(D({{"count", "3"}, {"RoleId", Value::null()}, {"enabled", "t"}}));
    EXPECT_EQ(parent->count(), 3);
    EXPECT_TRUE(parent->RoleId().isNil());  // null stands for nil
    EXPECT_TRUE(parent->enabled());
    Value d = parent->dictionaryWithValuesForKeys({"count", "RoleId"});
    // The way back is the mirror image: the nil RoleId appears as a null, because a dictionary
    // needs a value for the key.
    EXPECT_EQ(d.description(), "{\n    RoleId = \"<null>\";\n    count = 3;\n}");

    // Blocks travel as values.
    parent->setValueForKey(rt::toValue(std::function<int(int)>([](int x) { return x * 2; })), "callback");
    // Has to stop the test on failure, as calling an empty std::function throws.
    ASSERT_TRUE(parent->callback());
    EXPECT_EQ(parent->callback()(21), 42);
    EXPECT_TRUE(parent->valueForKey("callback").isKindOfClass("NSBlock"));

    // Weak: gone once the owner goes.
    auto owner = make<Model>();
    parent->setValueForKey(Value(owner), "owner");
    EXPECT_EQ(parent->owner(), owner);
    // Drops the last strong reference. The temporary Value above ended with its own statement, and
    // the property holds the owner weakly.
    owner.reset();
    EXPECT_TRUE(parent->valueForKey("owner").isNil());
}

}  // namespace

namespace {

// Slots are told apart by the address of the key, not by its content: both constants are 0 and
// still name two slots.
const char kSettingKey = 0;
const char kOtherKey = 0;

TEST(RuntimeSlots, PerObjectSlots) {
    auto m = make<Model>();
    EXPECT_TRUE(m->associatedValue(&kSettingKey).isNil());
    m->setAssociatedValue(&kSettingKey, "a");
    m->setAssociatedValue(&kOtherKey, 2);
    EXPECT_EQ(m->associatedValue(&kSettingKey).str(), "a");
    EXPECT_EQ(m->associatedValue(&kOtherKey).integerValue(), 2);
    // Storing nil empties the slot, so it reads like one that was never set.
    m->setAssociatedValue(&kSettingKey, Value());
    EXPECT_TRUE(m->associatedValue(&kSettingKey).isNil());
    EXPECT_TRUE(make<Model>()->associatedValue(&kOtherKey).isNil());  // per object

    // A slot holding an object keeps it alive until the owner goes.
    auto held = make<Model>();
    std::weak_ptr<Model> weak = held;
    m->setAssociatedValue(&kSettingKey, Value(held));
    // From here the slot holds the only strong reference. Resetting m then destroys the owner, its
    // slots and with them the held object.
    held.reset();
    EXPECT_FALSE(weak.expired());
    m.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(RuntimeSlots, PerClassSlotsInherit) {
    Class model = NSClassFromString("Model");
    Class sub = NSClassFromString("SubModel");
    model->setAssociatedValue(&kSettingKey, A({"ignored"}));
    EXPECT_TRUE(sub->associatedValue(&kSettingKey).isNil());
    // associatedValue looks at the class itself only, while the inherited form goes up the
    // superclass chain and takes the nearest value. So SubModel first sees the one element of
    // Model, then its own two, and Model keeps its one.
    EXPECT_EQ(sub->inheritedAssociatedValue(&kSettingKey).count(), 1u);
    sub->setAssociatedValue(&kSettingKey, A({"x", "y"}));
    EXPECT_EQ(sub->inheritedAssociatedValue(&kSettingKey).count(), 2u);
    EXPECT_EQ(model->inheritedAssociatedValue(&kSettingKey).count(), 1u);
    // Both slots are emptied because the classes outlive the test and would carry the values into
    // later ones.
    sub->setAssociatedValue(&kSettingKey, Value());
    model->setAssociatedValue(&kSettingKey, Value());
    EXPECT_TRUE(sub->inheritedAssociatedValue(&kSettingKey).isNil());
}

TEST(RuntimeIdentity, ObjectsInValues) {
    auto a = make<Model>();
    auto b = make<Model>();
    EXPECT_TRUE(Value(a).isEqual(Value(a)));
    EXPECT_FALSE(Value(a).isEqual(Value(b)));
    EXPECT_TRUE(a->selfValue().isIdenticalTo(Value(a)));
    Value d = Value::mutableDictionary();
    d.set(Value(a), 1);
    d.set(Value(b), 2);
    // Objects serve as keys by identity: a and b hold equal contents but stay two entries.
    EXPECT_EQ(d[Value(b)].integerValue(), 2);
    EXPECT_EQ(Value(a).as<Model>(), a);
    // Asking for an unrelated type gives a null pointer, so the result can be tested before use.
    EXPECT_EQ(Value(a).as<Delegate>(), nullptr);
    // A null pointer becomes a plain nil, not an object value with nothing inside.
    EXPECT_EQ(Value(std::shared_ptr<Model>()).kind(), Value::Kind::Nil);
}

}  // namespace

namespace {

// The int64_t base is why the property is listed as "q". Values travel as their numbers, so the
// text "2" becomes WiFi.
enum class Status : int64_t { Unknown = -1, NotReachable = 0, WiFi = 2 };

class Settings : public NSObject {
    RT_CLASS(Settings, NSObject)
    RT_PROPERTY(Status, status, setStatus)
    double timeout() const { return timeout_; }
    // The two notices must enclose the assignment, so that observers can get the value from before
    // and after it. Negative input is stored as 0: -5 gives 0, which also turns isReady false.
    void setTimeout(double t) {
        willChangeValueForKey("timeout");
        timeout_ = t < 0 ? 0 : t;
        didChangeValueForKey("timeout");
    }
    bool isReady() const { return timeout_ > 0; }
    RT_PROPERTY_ACCESSORS(timeout, timeout, setTimeout)
    RT_PROPERTY_COMPUTED(isReady)

private:
    // Starts above zero, so a new object is ready until the timeout is set to 0 or less.
    double timeout_ = 60;
};

}  // namespace

RT_REGISTER(Settings);

namespace {

TEST(RuntimeKVC, EnumsHandWrittenAccessorsAndComputed) {
    Class cls = NSClassFromString("Settings");
    ASSERT_EQ(cls->properties().size(), 3u);
    EXPECT_EQ(cls->properties()[0].attributes, "Tq,N,V_status");
    EXPECT_EQ(cls->properties()[1].attributes, "Td,N,V_timeout");
    EXPECT_EQ(cls->properties()[2].attributes, "TB,R,N,V_isReady");

    auto s = make<Settings>();
    s->setValueForKey("2", "status");
    EXPECT_EQ(s->status(), Status::WiFi);
    EXPECT_EQ(s->valueForKey("status").integerValue(), 2);
    // The stored 0 shows that the write by key ran setTimeout and did not touch the field
    // directly; otherwise -5 would be read back.
    s->setValueForKey(Value(-5), "timeout");  // through the hand-written setter
    EXPECT_EQ(s->timeout(), 0);
    EXPECT_FALSE(s->valueForKey("isReady").boolValue());
    LogCapture log;
    // Unlike the read-only state of Model, which has storage to write to, a computed property has
    // none. The write is refused and logged.
    s->setValueForKey(true, "isReady");  // computed: no setter
    EXPECT_TRUE(log.contains("isReady"));
    EXPECT_FALSE(s->respondsToSelector("setIsReady:"));
    EXPECT_TRUE(s->respondsToSelector("isReady"));
}

}  // namespace

namespace {

// A HUD kit's shape: inherited factories and per-class shared instances.
class HUD : public NSObject {
    RT_CLASS(HUD, NSObject)
    RT_PROPERTY(Value, text, setText)
    HUD() { ++made; }
    // Counts constructor runs, including those for subclasses. It is atomic because the
    // shared-instance test may construct from several threads.
    static inline std::atomic<int> made{0};
    // The runtime fills in cls with the class that was asked, so callers by name pass the text
    // alone. makeInstance returns null for a class that has no factory or is not a HUD, hence the
    // check before setText.
    static std::shared_ptr<HUD> showHUDWithText(rt::ReceivingClass cls, const Value& text) {
        auto hud = rt::makeInstance<HUD>(cls);
        if (hud) hud->setText(text);
        return hud;
    }
    static std::shared_ptr<HUD> sharedHUD(rt::ReceivingClass cls) { return rt::sharedInstance<HUD>(cls); }
};

// Adds nothing, so what the tests see on it comes from the inherited operations and the receiving
// class.
class FancyHUD : public HUD {
    RT_CLASS(FancyHUD, HUD)
};

class AbstractHUD : public HUD {
    RT_CLASS(AbstractHUD, HUD)
    virtual void style() = 0;
};

}  // namespace

// The operations are registered on HUD alone; the two subclasses below find them through their
// superclass.
RT_REGISTER(HUD, RT_CLASS_OP("showHUDWithText:", &HUD::showHUDWithText), RT_CLASS_OP("sharedHUD", &HUD::sharedHUD));
RT_REGISTER(FancyHUD);
RT_REGISTER(AbstractHUD);

namespace {

TEST(RuntimeClassOperations, AnInheritedFactoryMakesTheReceivingClass) {
    Class hud = NSClassFromString("HUD");
    Class fancy = NSClassFromString("FancyHUD");
    Value made = fancy->performClassSelector("showHUDWithText:", {Value("loading")});
    ASSERT_TRUE(made.isObject());
    EXPECT_EQ(made.classOf(), fancy);
    EXPECT_EQ(made.as<HUD>()->text().str(), "loading");
    EXPECT_EQ(hud->performClassSelector("showHUDWithText:", {Value("x")}).classOf(), hud);
    // The same from C++: the caller names the class.
    EXPECT_EQ(HUD::showHUDWithText(FancyHUD::staticClass(), "y")->className(), "FancyHUD");
    // No instance of a class without a factory.
    EXPECT_TRUE(NSClassFromString("AbstractHUD")->performClassSelector("showHUDWithText:", {Value("z")}).isNil());

    // The requested C++ type must be the class itself or one of its superclasses. HUD is not a
    // FancyHUD and Model is no HUD, so both give null, while asking for a HUD from FancyHUD works.
    EXPECT_EQ(rt::makeInstance<FancyHUD>(hud), nullptr);  // not a FancyHUD
    EXPECT_EQ(rt::makeInstance<FancyHUD>(nullptr), nullptr);
    EXPECT_EQ(rt::makeInstance<HUD>(NSClassFromString("Model")), nullptr);
    EXPECT_NE(rt::makeInstance<HUD>(fancy), nullptr);
}

TEST(RuntimeClassOperations, SharedInstancesOnePerReceivingClass) {
    Class hud = NSClassFromString("HUD");
    Class fancy = NSClassFromString("FancyHUD");
    // Earlier tests may have made HUDs already, so the later check is on the difference and not on
    // the total.
    int before = HUD::made.load();
    // Threads racing for the first one still get one.
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never moves its elements. Each thread writes
    // its own element, and the results are read after the joins, so no lock is needed.
    std::vector<Value> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = fancy->performClassSelector("sharedHUD"); });
    for (auto& t : threads) t.join();
    for (const Value& v : seen) EXPECT_TRUE(v.isIdenticalTo(seen[0]));
    EXPECT_EQ(seen[0].classOf(), fancy);
    // The constructor ran once for all eight calls: a losing thread does not even build an
    // instance and throw it away. The check has to come before the HUD instance is made below,
    // which adds to the counter.
    EXPECT_EQ(HUD::made.load(), before + 1);

    Value base = hud->performClassSelector("sharedHUD");
    EXPECT_EQ(base.classOf(), hud);
    EXPECT_FALSE(base.isIdenticalTo(seen[0]));
    EXPECT_TRUE(HUD::sharedHUD(hud) == base.as<HUD>());
    // No instance can be made of the abstract class, so there is none to share, and the caller
    // gets null.
    EXPECT_EQ(rt::sharedInstance<HUD>(NSClassFromString("AbstractHUD")), nullptr);
}

// The rule for optional protocol methods: callers always call; the base body
// is the platform's behaviour when the method is absent, and a method whose
// absence changes the flow answers through rt::Optional.
class ChallengeDelegate {
public:
    virtual ~ChallengeDelegate() = default;
    virtual int timeoutForChallenge() { return 60; }
    // Says that the method is absent, which an empty string could not: "" is a valid answer of an
    // implemented method.
    virtual rt::Optional<std::string> credentialForHost(const std::string&) { return rt::notImplemented; }
    virtual rt::Optional<void> didReceiveChallenge() { return rt::notImplemented; }
};

class AnsweringDelegate : public ChallengeDelegate {
public:
    int timeoutForChallenge() override { return 5; }
    rt::Optional<std::string> credentialForHost(const std::string& host) override {
        if (host == "unknown") return std::string();  // implemented, with an empty answer
        return "user@" + host;
    }
    rt::Optional<void> didReceiveChallenge() override { return rt::implemented; }
};

// Shows the calling pattern: the credential is fetched once into a local, and value() is read only
// after isImplemented(). The brackets make an empty answer visible, so "unknown" gives "[]" where
// an absent method gives "default".
std::string handleChallenge(ChallengeDelegate& d, const std::string& host) {
    std::string out = std::to_string(d.timeoutForChallenge()) + " ";
    rt::Optional<std::string> credential = d.credentialForHost(host);
    out += credential.isImplemented() ? "[" + credential.value() + "]" : "default";
    out += d.didReceiveChallenge().isImplemented() ? " told" : " untold";
    return out;
}

TEST(RuntimeProtocols, OptionalMethodsSayWhetherTheyAreImplemented) {
    ChallengeDelegate absent;
    AnsweringDelegate answering;
    EXPECT_EQ(handleChallenge(absent, "a.test"), "60 default untold");
    EXPECT_EQ(handleChallenge(answering, "a.test"), "5 [user@a.test] told");
    EXPECT_EQ(handleChallenge(answering, "unknown"), "5 [] told");
    // valueOr joins the check and the fallback for callers that need no separate path when the
    // method is absent.
    EXPECT_EQ(absent.credentialForHost("x").valueOr("fallback"), "fallback");
}

}  // namespace
