// Property declarations: one declaration both declares and registers, in
// declaration order; type-code overrides; struct properties boxed in
// key-value coding and observing; setters with a did-set hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/Log.h"
#include "platform/runtime/Object.h"

namespace {

// Defaulted equality compares member by member, which lets the tests check a whole rectangle with
// one EXPECT_EQ.
struct TestPoint {
    double x = 0, y = 0;
    bool operator==(const TestPoint&) const = default;
};
struct TestRect {
    TestPoint origin;
    double width = 0, height = 0;
    bool operator==(const TestRect&) const = default;
};
// A named array with static storage, because it is passed as a template argument below and a
// string literal can't be one. boxRect uses the same array, so box and property carry one code.
constexpr char kTestRectTypeCode[] = "{CGRect={CGPoint=dd}{CGSize=dd}}";

}  // namespace

namespace rt {
// The specialization has to sit in namespace rt and come before Panel declares its TestRect
// property. That is why the unnamed namespace is closed and reopened around it.
template <>
struct ValueTraits<TestRect> : BoxedValueTraits<TestRect, kTestRectTypeCode> {};
}  // namespace rt

namespace {

// x and y fill the nested origin, w and h the flat fields: boxRect(1, 2, 3, 4) holds TestRect{{1,
// 2}, 3, 4}.
Value boxRect(double x, double y, double w, double h) { return Value::box(kTestRectTypeCode, TestRect{{x, y}, w, h}); }

// Declarations spread through the body, between members of other kinds.
class Record : public NSObject {
    RT_CLASS(Record, NSObject)
    RT_PROPERTY_COPY(name, setName, rt::objectTypeCode("NSString"))
    int helper() const { return 1; }
    RT_PROPERTY(int64_t, level, setLevel)
    double ratio() const { return ratio_; }
    void setRatio(double r) { ratio_ = r; }
    // Registers the hand-written pair above at this point of the body, which puts ratio third in
    // the listing. The storage is ratio_, yet the attribute text is built from the key and reads
    // V_ratio.
    RT_PROPERTY_ACCESSORS(ratio, ratio, setRatio)
    bool isVip() const { return level() > 10; }
    // Registered without a setter: the value follows from level, so 12 gives true, and "setIsVip:"
    // is not answered.
    RT_PROPERTY_COMPUTED(isVip)
    static Value describe() { return "record"; }

private:
    double ratio_ = 0;
};

// Its own list holds just perks and sponsor. The four properties of Record are reached through the
// superclass.
class VipRecord : public Record {
    RT_CLASS(VipRecord, Record)
    RT_PROPERTY(Value, perks, setPerks, rt::objectTypeCode("NSArray"))
    RT_PROPERTY_WEAK(Record, sponsor, setSponsor)
};

// Declares properties but is never registered: its properties are there
// all the same, once the class is first used.
class Unregistered : public NSObject {
    RT_CLASS(Unregistered, NSObject)
    RT_PROPERTY(bool, flag, setFlag)
};

// The forms the model-mapping kit tells apart by their type codes.
class Codes : public NSObject {
    RT_CLASS(Codes, NSObject)
    RT_PROPERTY(Value, action, setAction, rt::kSelectorTypeCode)
    RT_PROPERTY(Value, ivar, setIvar, rt::kIvarTypeCode)
    RT_PROPERTY(Value, method, setMethod, rt::kMethodTypeCode)
    RT_PROPERTY(Value, opaque, setOpaque, rt::kNoTypeCode)
    RT_PROPERTY(Value, amount, setAmount, rt::objectTypeCode("NSDecimalNumber"))
    RT_PROPERTY_READONLY(Value, token, setToken, rt::objectTypeCode("NSString"))
    int64_t total() const { return 3; }
    // The explicit code replaces the one derived from the return type: an int64_t would otherwise
    // be listed as "q", as level is.
    RT_PROPERTY_COMPUTED(total, "Q")
};

// A class template over a flavour, named after it.
struct FlavourA {
    static constexpr const char* kPrefix = "AA";
};
template <class F>
class FlavouredThing : public NSObject {
    // The runtime name is put together from the flavour, here "AA" + "FlavouredThing", so that two
    // flavours of the template would not claim one name.
    RT_CLASS_NAMED(FlavouredThing, NSObject, std::string(F::kPrefix) + "FlavouredThing")
    RT_PROPERTY(int32_t, first, setFirst)
    RT_PROPERTY(Value, second, setSecond)
};
using AAFlavouredThing = FlavouredThing<FlavourA>;

// Read-only forms: computed under its own name, and under a getter of
// another name (a Boolean key read by its "is" getter).
class Gauge : public NSObject {
    RT_CLASS(Gauge, NSObject)
    RT_PROPERTY(int64_t, count, setCount)
    int64_t doubled() const { return count() * 2; }
    RT_PROPERTY_COMPUTED(doubled)
    bool isEmpty() const { return count() == 0; }
    // The key is "empty" and the getter isEmpty. Listing and attributes use the key, so "isEmpty"
    // does not appear among the property names.
    RT_PROPERTY_GETTER(empty, isEmpty)
};

}  // namespace

// Only the class operation needs listing here, as the property macros register themselves.
// VipRecord lists nothing and still answers "describe" by inheritance.
RT_REGISTER(Record, RT_CLASS_OP("describe", &Record::describe));
RT_REGISTER(VipRecord);
RT_REGISTER(Codes);
RT_REGISTER(AAFlavouredThing);
RT_REGISTER(Gauge);

namespace {

// Keeps the order of the list and does not sort, so comparing the result also checks the order.
std::vector<std::string> names(const std::vector<const PropertyInfo*>& list) {
    std::vector<std::string> out;
    for (const PropertyInfo* p : list) out.push_back(p->name);
    return out;
}

std::vector<std::string> ownNames(Class cls) {
    std::vector<std::string> out;
    for (const PropertyInfo& p : cls->properties()) out.push_back(p.name);
    return out;
}

TEST(PropertyDeclarations, DeclarationOrderIsListingOrderAcrossASubclass) {
    Class record = NSClassFromString("Record");
    Class vip = NSClassFromString("VipRecord");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(vip, nullptr);
    using Names = std::vector<std::string>;
    EXPECT_EQ(ownNames(record), (Names{"name", "level", "ratio", "isVip"}));
    EXPECT_EQ(ownNames(vip), (Names{"perks", "sponsor"}));
    // The class's own properties come first, then those of the superclass, each group in
    // declaration order.
    EXPECT_EQ(names(vip->allProperties()), (Names{"perks", "sponsor", "name", "level", "ratio", "isVip"}));

    // Nothing of them is listed in RT_REGISTER; all of them answer by key.
    auto r = make<VipRecord>();
    // Values are converted to the property's type on the way in: the text "12" becomes the integer
    // 12, which in turn makes isVip true since 12 > 10.
    r->setValuesForKeysWithDictionary(D({{"name", "Ann"}, {"level", "12"}, {"ratio", 0.5}, {"perks", A({"x"})}}));
    EXPECT_EQ(r->name().str(), "Ann");
    EXPECT_EQ(r->level(), 12);
    EXPECT_EQ(r->ratio(), 0.5);
    EXPECT_TRUE(r->valueForKey("isVip").boolValue());
    EXPECT_EQ(r->valueForKey("perks").count(), 1u);
    EXPECT_TRUE(r->respondsToSelector("setPerks:"));
    EXPECT_FALSE(r->respondsToSelector("setIsVip:"));
    EXPECT_EQ(vip->performClassSelector("describe").str(), "record");

    // A class nobody registered still has its properties once it is used.
    auto u = make<Unregistered>();
    u->setValueForKey(Value(true), "flag");
    EXPECT_TRUE(u->flag());
    // The class is taken from the instance, so this check needs no lookup by name.
    EXPECT_EQ(ownNames(u->getClass()), (Names{"flag"}));
}

// Each row pairs a property with its bare type code and its full text. The text is T plus the
// code, then flags such as R for no setter, C for copied, & for retained and W for weak, then V_
// plus the key. An empty code leaves a bare T, as for opaque.
TEST(PropertyDeclarations, AttributeTextsKeepThePlatformNotationAndOverrides) {
    struct Case {
        const char* cls;
        const char* name;
        const char* type;
        const char* attributes;
    } cases[] = {
        {"Record", "name", "@\"NSString\"", "T@\"NSString\",C,N,V_name"},
        {"Record", "level", "q", "Tq,N,V_level"},
        {"Record", "ratio", "d", "Td,N,V_ratio"},
        {"Record", "isVip", "B", "TB,R,N,V_isVip"},
        {"VipRecord", "perks", "@\"NSArray\"", "T@\"NSArray\",&,N,V_perks"},
        {"VipRecord", "sponsor", "@\"Record\"", "T@\"Record\",W,N,V_sponsor"},
        {"Codes", "action", ":", "T:,N,V_action"},
        {"Codes", "ivar", "^{objc_ivar=}", "T^{objc_ivar=},N,V_ivar"},
        {"Codes", "method", "^{objc_method=}", "T^{objc_method=},N,V_method"},
        {"Codes", "opaque", "", "T,N,V_opaque"},
        {"Codes", "amount", "@\"NSDecimalNumber\"", "T@\"NSDecimalNumber\",&,N,V_amount"},
        {"Codes", "token", "@\"NSString\"", "T@\"NSString\",R,&,N,V_token"},
        {"Codes", "total", "Q", "TQ,R,N,V_total"},
        {"AAFlavouredThing", "first", "i", "Ti,N,V_first"},
        {"AAFlavouredThing", "second", "@", "T@,&,N,V_second"},
        {"Gauge", "count", "q", "Tq,N,V_count"},
        {"Gauge", "doubled", "q", "Tq,R,N,V_doubled"},
        {"Gauge", "empty", "B", "TB,R,N,V_empty"},
    };
    for (const auto& c : cases) {
        Class cls = NSClassFromString(c.cls);
        ASSERT_NE(cls, nullptr) << c.cls;
        const PropertyInfo* p = cls->propertyNamed(c.name);
        // Stops the test here, since the next lines read through the pointer. The streamed class
        // and key tell which row failed.
        ASSERT_NE(p, nullptr) << c.cls << "." << c.name;
        EXPECT_EQ(p->typeCode, c.type) << c.name;
        EXPECT_EQ(p->attributes, c.attributes) << c.name;
    }
    using Names = std::vector<std::string>;
    EXPECT_EQ(ownNames(NSClassFromString("Gauge")), (Names{"count", "doubled", "empty"}));
    auto gauge = make<Gauge>();
    // A new gauge has count 0, so empty reads true. Setting count to 3 turns it false and makes
    // doubled 6, as both are worked out on each read.
    EXPECT_TRUE(gauge->valueForKey("empty").boolValue());
    gauge->setValueForKey(Value(int64_t(3)), "count");
    EXPECT_FALSE(gauge->valueForKey("empty").boolValue());
    EXPECT_EQ(gauge->valueForKey("doubled").integerValue(), 6);
    EXPECT_FALSE(gauge->respondsToSelector("setEmpty:"));
    EXPECT_EQ(ownNames(NSClassFromString("AAFlavouredThing")), (Names{"first", "second"}));
}

// A view-like class: a struct property, a did-set hook that sees the old
// value, and one that takes none.
class Panel : public NSObject {
    RT_CLASS(Panel, NSObject)
    RT_PROPERTY_DIDSET(TestRect, frame, setFrame, frameDidChange)
    RT_PROPERTY_COPY_DIDSET(title, setTitle, titleDidChange)
    std::vector<std::string>* journal = nullptr;
    int titleChanges = 0;

private:
    // Runs after the new value is stored: old is passed in, while frame() already returns the new
    // rectangle. Without a journal it does nothing, so a test may set the frame without one.
    void frameDidChange(const TestRect& old) {
        if (journal)
            journal->push_back("hook old=" + std::to_string(int(old.width)) +
                               " new=" + std::to_string(int(frame().width)));
    }
    void titleDidChange() { ++titleChanges; }
};

class Watcher : public NSObject {
    RT_CLASS(Watcher, NSObject)
    std::vector<std::string>* journal = nullptr;
    // Writes one line per notice and appends just the parts the change carries, so a prior notice
    // shows an old value and no new one. The journal is used without a check and must be set
    // before observing starts.
    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject*, const Value& change,
                                                     void*) override {
        std::string line = keyPath;
        if (change["notificationIsPrior"].boolValue()) line += " prior";
        if (change["old"]) line += " old=" + change["old"].description();
        if (change["new"]) line += " new=" + change["new"].description();
        journal->push_back(line);
    }
};

}  // namespace

RT_REGISTER(Panel);
RT_REGISTER(Watcher);

namespace {

TEST(PropertyDeclarations, StructPropertiesTravelBoxedThroughKeyValueCoding) {
    Class panel = NSClassFromString("Panel");
    const PropertyInfo* frame = panel->propertyNamed("frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->attributes, "T{CGRect={CGPoint=dd}{CGSize=dd}},N,V_frame");
    // A struct counts as scalar although it travels in a box. That fits the nil case below, where
    // nil can't be stored and goes to setNilValueForKey.
    EXPECT_TRUE(frame->isScalar());

    auto p = make<Panel>();
    p->setValueForKey(boxRect(1, 2, 3, 4), "frame");
    EXPECT_EQ(p->frame(), (TestRect{{1, 2}, 3, 4}));
    Value read = p->valueForKey("frame");
    EXPECT_TRUE(read.isBoxed());
    EXPECT_EQ(read.description(), "NSRect: {{1, 2}, {3, 4}}");
    EXPECT_TRUE(read.isEqual(boxRect(1, 2, 3, 4)));

    // Capturing starts before the refused writes, whose messages are checked below. Both writes
    // must leave the rectangle set earlier untouched.
    LogCapture log;
    p->setValueForKey(Value::box("{CGPoint=dd}", TestPoint{1, 2}), "frame");  // another struct: refused
    p->setValueForKey(Value(5), "frame");
    EXPECT_EQ(p->frame(), (TestRect{{1, 2}, 3, 4}));
    EXPECT_TRUE(log.contains("for the key frame"));
    p->setValueForKey(Value(), "frame");  // nil into a struct: setNilValueForKey
    EXPECT_TRUE(log.contains("could not set nil as the value for the key frame"));
}

TEST(PropertyDeclarations, DidSetHooksRunInsideTheNoticesAndSeeTheOldValue) {
    std::vector<std::string> journal;
    auto p = make<Panel>();
    auto w = make<Watcher>();
    // Panel and watcher write into the same journal, which is what makes the order of hook and
    // notices visible.
    p->journal = &journal;
    w->journal = &journal;
    p->addObserverForKeyPathOptionsContext(
        w.get(), "frame", NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld | NSKeyValueObservingOptionPrior,
        nullptr);
    p->setFrame(TestRect{{0, 0}, 10, 20});
    // The direct setter call and the write by key must give the same three lines: prior notice,
    // hook, then the notice with both values. The second round starts from width 10, left by the
    // first.
    p->setValueForKey(boxRect(0, 0, 30, 20), "frame");
    std::vector<std::string> expected = {
        "frame prior old=NSRect: {{0, 0}, {0, 0}}",
        "hook old=0 new=10",
        "frame old=NSRect: {{0, 0}, {0, 0}} new=NSRect: {{0, 0}, {10, 20}}",
        "frame prior old=NSRect: {{0, 0}, {10, 20}}",
        "hook old=10 new=30",
        "frame old=NSRect: {{0, 0}, {10, 20}} new=NSRect: {{0, 0}, {30, 20}}",
    };
    EXPECT_EQ(journal, expected);
    // Done while both objects are still held: w is declared after p, so its reference would be
    // dropped first at the end of the test.
    p->removeObserverForKeyPath(w.get(), "frame");

    // The copying form stores an immutable copy and calls a hook without arguments.
    Value text = Value::mutableString("a");
    p->setTitle(text);
    // Changes the caller's text only. The stored copy stays "a" and the hook does not run, which
    // leaves titleChanges at 2: one for setTitle, one for the write by key.
    text.appendString("b");
    EXPECT_EQ(p->title().str(), "a");
    p->setValueForKey("c", "title");
    EXPECT_EQ(p->titleChanges, 2);
    EXPECT_EQ(NSClassFromString("Panel")->propertyNamed("title")->attributes, "T@,C,N,V_title");
}

}  // namespace
