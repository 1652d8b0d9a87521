// The mapping kit's reflection: type codes, key paths, property listing,
// replaced keys, element classes, name lists and replaced values.
#include "channel/core/ZQProperty.h"

#include <gtest/gtest.h>

#include "channel/core/NSObject+ZQClass.h"
#include "channel/core/NSObject+ZQKeyValue.h"
#include "channel/core/NSObject+ZQProperty.h"
#include "channel/core/ZQFoundation.h"
#include "platform/runtime/ObjectBinding.h"

// --- models ------------------------------------------------------------------

class KitTyped : public NSObject {
    // Each property stands for one kind of type code. Their order counts: a test below takes the
    // fifth listed property and expects it to be action.
    RT_CLASS(KitTyped, NSObject)
    RT_PROPERTY(Value, number, setNumber, rt::objectTypeCode("NSNumber"))
    RT_PROPERTY(bool, flag, setFlag)
    RT_PROPERTY(char, letter, setLetter)
    RT_PROPERTY(int32_t, count, setCount)
    RT_PROPERTY(Value, action, setAction, rt::kSelectorTypeCode)
    RT_PROPERTY(Value, anything, setAnything)
};
RT_REGISTER(KitTyped);

// The plain model of the listing tests, also used as an element class. Its properties are expected
// back in declaration order, title before amount.
class KitBase : public NSObject {
    RT_CLASS(KitBase, NSObject)
    RT_PROPERTY_COPY(title, setTitle, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, amount, setAmount, rt::objectTypeCode("NSNumber"))
};
RT_REGISTER(KitBase);

// Declares nothing of its own.
class KitChild : public KitBase {
    RT_CLASS(KitChild, KitBase)
};
RT_REGISTER(KitChild);

// Adds one property below a class that adds none, so a listing shows that a class's own properties
// come before the inherited ones.
class KitGrandChild : public KitChild {
    RT_CLASS(KitGrandChild, KitChild)
    RT_PROPERTY_COPY(extra, setExtra, rt::objectTypeCode("NSString"))
};
RT_REGISTER(KitGrandChild);

// Key hooks: the one-to-one hook answers for "a" (and the name itself for
// "b"); the dictionary hook for "b" and, as the name itself, for "c".
class KitKeysBase : public NSObject {
    RT_CLASS(KitKeysBase, NSObject)
};
RT_REGISTER(KitKeysBase);

// Every property takes a different route to its key. In these hooks an answer equal to the
// property's own name counts as no answer, and the search goes on.
class KitKeys : public KitKeysBase {
    RT_CLASS(KitKeys, KitKeysBase)
    RT_PROPERTY_COPY(a, setA)
    RT_PROPERTY_COPY(b, setB)
    RT_PROPERTY_COPY(c, setC)
    RT_PROPERTY_COPY(d, setD)
    RT_PROPERTY_COPY(e, setE)
    static Value oneToOne(const std::string& name) {
        if (name == "a") return Value("k121_a");
        if (name == "b") return Value("b");
        return Value();
    }
    static Value replaced() {
        // "c" maps to itself, which leaves room for a superclass set-up to decide. "e" has two
        // alternatives, the second a path through a nested dictionary.
        return Value::dictionary({{"b", "dict_b"}, {"c", "c"}, {"e", Value::array({"x", "y.z"})}});
    }
    // The element class is given by name, so it has to be found through the runtime's class
    // registry.
    static Value elementClasses() { return Value::dictionary({{"d", "KitBase"}}); }
};
RT_REGISTER(KitKeys, RT_CLASS_OP("kv_replacedKeyFromPropertyName121:", &KitKeys::oneToOne),
            RT_CLASS_OP("kv_replacedKeyFromPropertyName", &KitKeys::replaced),
            RT_CLASS_OP("kv_objectClassInArray", &KitKeys::elementClasses));

// Has no properties or hooks; it is the place where tests register superclass set-ups that
// KitLists must pick up.
class KitListsBase : public NSObject {
    RT_CLASS(KitListsBase, NSObject)
};
RT_REGISTER(KitListsBase);

// The hook allows p alone, so q stays unfilled until a set-up adds it to the list.
class KitLists : public KitListsBase {
    RT_CLASS(KitLists, KitListsBase)
    RT_PROPERTY_COPY(p, setP)
    RT_PROPERTY_COPY(q, setQ)
    static Value allowed() { return Value::array({"p"}); }
};
RT_REGISTER(KitLists, RT_CLASS_OP("kv_allowedPropertyNames", &KitLists::allowed));

// The hook answers in both cases, with or without an old value, so a test can tell from the text
// whether it ran and what it was given.
class KitNewValue : public NSObject {
    RT_CLASS(KitNewValue, NSObject)
    RT_PROPERTY_COPY(t, setT)
    Value hook(const Value& old, const Value&) { return old ? Value("hooked:" + old.str().str()) : Value("none"); }
};
RT_REGISTER(KitNewValue, RT_OP("kv_newValueFromOldValue:property:", &KitNewValue::hook));

// Without a hook of its own, this pair shows a replaced-value set-up on the base class reaching a
// property declared in the child.
class KitNewValueBase : public NSObject {
    RT_CLASS(KitNewValueBase, NSObject)
};
RT_REGISTER(KitNewValueBase);

class KitNewValueChild : public KitNewValueBase {
    RT_CLASS(KitNewValueChild, KitNewValueBase)
    RT_PROPERTY_COPY(t, setT)
};
RT_REGISTER(KitNewValueChild);

namespace {

using namespace NSObject_ZQProperty;

// Names in listing order, so that comparisons check the order as well as the content.
std::vector<std::string> names(Class cls) {
    std::vector<std::string> out;
    for (const auto& p : properties(cls)) out.push_back(p->name());
    return out;
}

std::vector<std::string> texts(const Value& list) {
    std::vector<std::string> out;
    for (const Value& v : list.items()) out.push_back(v.str());
    return out;
}

// Writes "/" before a dictionary step and "[" before an array step, with no closing bracket.
// "data.list[0].name" thus reads "/data/list[0/name", and a step of the wrong kind shows up in the
// text.
std::string pathText(const ZQKeyPath& path) {
    std::string out;
    for (const auto& step : path) out += (step->type() == ZQPropertyKey::Array ? "[" : "/") + step->name();
    return out;
}

// Besides the ordinary codes, the table holds those that must match no rule. "@?" is neither the
// bare "@" nor a quoted class name, and a struct code is no number, so their flags all stay false.
// An unknown class keeps its name as the code but has no class.
TEST(KitTypes, CodesAreClassified) {
    struct Case {
        const char* code;
        bool id, number, boolean, foundation, kvcDisabled;
        const char* typeClass;  // nullptr: none
        const char* codeText;
    } cases[] = {
        {"@", true, false, false, false, false, nullptr, "@"},
        {"", false, false, false, false, true, nullptr, ""},
        {"@\"NSNumber\"", false, true, false, true, false, "NSNumber", "NSNumber"},
        {"@\"NSDecimalNumber\"", false, true, false, true, false, "NSDecimalNumber", "NSDecimalNumber"},
        {"@\"NSString\"", false, false, false, true, false, "NSString", "NSString"},
        {"@\"NSMutableArray\"", false, false, false, true, false, "NSMutableArray", "NSMutableArray"},
        {"@\"KitBase\"", false, false, false, false, false, "KitBase", "KitBase"},
        {"@\"NoSuchClass\"", false, false, false, false, false, nullptr, "NoSuchClass"},
        {"@?", false, false, false, false, false, nullptr, "@?"},
        {":", false, false, false, false, true, nullptr, ":"},
        {"^{objc_ivar=}", false, false, false, false, true, nullptr, "^{objc_ivar=}"},
        {"^{objc_method=}", false, false, false, false, true, nullptr, "^{objc_method=}"},
        {"i", false, true, false, false, false, nullptr, "i"},
        {"I", false, true, false, false, false, nullptr, "I"},
        {"q", false, true, false, false, false, nullptr, "q"},
        {"Q", false, true, false, false, false, nullptr, "Q"},
        {"s", false, true, false, false, false, nullptr, "s"},
        {"f", false, true, false, false, false, nullptr, "f"},
        {"d", false, true, false, false, false, nullptr, "d"},
        {"l", false, true, false, false, false, nullptr, "l"},
        {"c", false, true, true, false, false, nullptr, "c"},
        {"C", false, true, true, false, false, nullptr, "C"},
        {"B", false, true, true, false, false, nullptr, "B"},
        {"{CGRect={CGPoint=dd}{CGSize=dd}}", false, false, false, false, false, nullptr,
         "{CGRect={CGPoint=dd}{CGSize=dd}}"},
    };
    for (const auto& c : cases) {
        auto t = ZQPropertyType::cachedTypeWithCode(c.code);
        EXPECT_EQ(t->idType(), c.id) << c.code;
        EXPECT_EQ(t->numberType(), c.number) << c.code;
        EXPECT_EQ(t->boolType(), c.boolean) << c.code;
        EXPECT_EQ(t->fromFoundation(), c.foundation) << c.code;
        EXPECT_EQ(t->KVCDisabled(), c.kvcDisabled) << c.code;
        EXPECT_EQ(t->typeClass(), c.typeClass ? NSClassFromString(c.typeClass) : nullptr) << c.code;
        EXPECT_EQ(t->code(), c.codeText) << c.code;
        // Compares pointers: asking again must return the same object, not an equal one.
        EXPECT_EQ(ZQPropertyType::cachedTypeWithCode(c.code), t) << "one shared type per code";
    }
}

// Checks the step before classification: the C++ type in the declaration has to produce the right
// code. Both bool and char come out as boolean, while int32_t is a number only.
TEST(KitTypes, DeclaredPropertiesGetTheirCodes) {
    struct Case {
        const char* property;
        bool number, boolean, foundation, kvcDisabled, id;
    } cases[] = {
        {"number", true, false, true, false, false},  {"flag", true, true, false, false, false},
        {"letter", true, true, false, false, false},  {"count", true, false, false, false, false},
        {"action", false, false, false, true, false}, {"anything", false, false, false, false, true},
    };
    auto model = make<KitTyped>();
    for (const auto& c : cases) {
        std::shared_ptr<ZQProperty> p;
        for (const auto& q : properties(KitTyped::staticClass()))
            if (q->name() == c.property) p = q;
        // Stops the test here if the property was not listed, since the lines below dereference p.
        ASSERT_NE(p, nullptr) << c.property;
        EXPECT_EQ(p->type()->numberType(), c.number) << c.property;
        EXPECT_EQ(p->type()->boolType(), c.boolean) << c.property;
        EXPECT_EQ(p->type()->fromFoundation(), c.foundation) << c.property;
        EXPECT_EQ(p->type()->KVCDisabled(), c.kvcDisabled) << c.property;
        EXPECT_EQ(p->type()->idType(), c.id) << c.property;
    }
    // A selector-typed property is out of reach of keys both ways.
    auto action = properties(KitTyped::staticClass())[4];
    ASSERT_EQ(action->name(), "action");
    // The write reports success although nothing is stored, because a property that keys cannot
    // reach is skipped and not treated as a refusal. Reading gives the null object, which differs
    // from an absent value.
    EXPECT_TRUE(action->setValueForObject(Value("x"), *model));
    EXPECT_FALSE(model->action());
    EXPECT_TRUE(action->valueForObject(*model).isNull());
}

TEST(KitFoundation, WhichClassesAreThePlatforms) {
    for (const char* name :
         {"NSObject", "NSString", "NSMutableString", "NSNumber", "NSDecimalNumber", "NSValue", "NSArray",
          "NSMutableArray", "NSDictionary", "NSData", "NSDate", "NSURL", "NSError", "NSAttributedString"})
        EXPECT_TRUE(ZQFoundation::isClassFromFoundation(NSClassFromString(name))) << name;
    // Deriving from NSObject does not make a class a platform class; the kit's own ZQProperty is a
    // model class by this measure.
    for (const char* name : {"KitBase", "KitChild", "ZQProperty"})
        EXPECT_FALSE(ZQFoundation::isClassFromFoundation(NSClassFromString(name))) << name;
    // setCode() passes a null class for an unknown class name and relies on this answer.
    EXPECT_FALSE(ZQFoundation::isClassFromFoundation(nullptr));
}

// The edge cases: a path may begin with an index and then has no dictionary step before it, an
// empty text gives no steps, and a trailing dot gives a last step with an empty name.
TEST(KitKeyPaths, TextsBecomeSteps) {
    struct Case {
        const char* key;
        const char* steps;
    } cases[] = {
        {"name", "/name"},
        {"data.name", "/data/name"},
        {"data.list[0].name", "/data/list[0/name"},
        {"a[1][2]", "/a[1[2"},
        {"[3]", "[3"},
        {"", ""},
        {"a.", "/a/"},
    };
    for (const auto& c : cases) EXPECT_EQ(pathText(ZQProperty::propertyKeysWithStringKey(c.key)), c.steps) << c.key;
}

// "x" has no leading integer and reads as index 0, so it finds "a". "5" lies past the three
// elements and "-1" before them, so both give an absent value. The dictionary has a key "0" to
// show that an array step does not fall back to it.
TEST(KitKeyPaths, StepsLookUpOnlyTheirOwnKind) {
    Value list = Value::array({"a", "b", "c"});
    Value dict = Value::dictionary({{"k", "v"}, {"0", "zero"}});
    struct Case {
        ZQPropertyKey::Type type;
        const char* name;
        Value in;
        Value expected;
    } cases[] = {
        {ZQPropertyKey::Array, "1", list, Value("b")},      {ZQPropertyKey::Array, "5", list, Value()},
        {ZQPropertyKey::Array, "x", list, Value("a")},      {ZQPropertyKey::Array, "-1", list, Value()},
        {ZQPropertyKey::Array, "0", dict, Value()},         {ZQPropertyKey::Dictionary, "k", dict, Value("v")},
        {ZQPropertyKey::Dictionary, "0", list, Value()},    {ZQPropertyKey::Dictionary, "k", Value("k"), Value()},
        {ZQPropertyKey::Dictionary, "k", Value(), Value()},
    };
    for (const auto& c : cases) {
        Value got = ZQPropertyKey(c.name, c.type).valueInObject(c.in);
        // Two absent values are accepted by the second condition, so the check does not depend on
        // how isEqual() treats them.
        EXPECT_TRUE(got.isEqual(c.expected) || (!got && !c.expected))
            << c.name << " in " << c.in.description() << " gave " << got.description();
    }
}

TEST(KitListing, SubclassesListInheritedPropertiesWithTheirOwnKeys) {
    EXPECT_EQ(names(KitBase::staticClass()), (std::vector<std::string>{"title", "amount"}));
    EXPECT_EQ(names(KitChild::staticClass()), (std::vector<std::string>{"title", "amount"}));
    EXPECT_EQ(names(KitGrandChild::staticClass()), (std::vector<std::string>{"extra", "title", "amount"}));
    // One shared description per declared property.
    EXPECT_EQ(properties(KitChild::staticClass())[0], properties(KitBase::staticClass())[0]);

    // Only the child's key for title changes. The description is shared with KitBase, so a key
    // stored without regard to the class would show up in both.
    kv_setupReplacedKeyFromPropertyName(KitChild::staticClass(), [] { return Value::dictionary({{"title", "t"}}); });
    auto title = properties(KitChild::staticClass())[0];
    // The base is listed after the child to prove that storing the base's key leaves the child's
    // "/t" alone.
    properties(KitBase::staticClass());
    EXPECT_EQ(pathText(title->propertyKeysForClass(KitChild::staticClass()).at(0)), "/t");
    EXPECT_EQ(pathText(title->propertyKeysForClass(KitBase::staticClass()).at(0)), "/title");
    // The grandchild inherits the child's set-up.
    properties(KitGrandChild::staticClass());
    // at(0) throws on an empty list, so the class has to be listed first: that is what stores its
    // key paths.
    EXPECT_EQ(pathText(title->propertyKeysForClass(KitGrandChild::staticClass()).at(0)), "/t");

    // One input holds both "t" and "title" with different values, so the result shows which key
    // was read: "x" for the child here, "y" for the base below.
    Value filled = Value(NSObject_ZQKeyValue::kv_objectWithKeyValues(KitChild::staticClass(),
                                                                     Value::dictionary({{"t", "x"}, {"title", "y"}})));
    EXPECT_EQ(filled.as<KitChild>()->title().str(), "x");
    Value base = Value(NSObject_ZQKeyValue::kv_objectWithKeyValues(KitBase::staticClass(),
                                                                   Value::dictionary({{"t", "x"}, {"title", "y"}})));
    EXPECT_EQ(base.as<KitBase>()->title().str(), "y");
    // Set-ups outlast a test, so each one is removed again. The check below also shows that
    // removal takes effect on a class already listed, whose key returns to the property's name.
    kv_setupReplacedKeyFromPropertyName(KitChild::staticClass(), nullptr);
    EXPECT_EQ(pathText(properties(KitChild::staticClass())[0]->propertyKeysForClass(KitChild::staticClass()).at(0)),
              "/title");
}

TEST(KitReplacedKeys, FirstRuleThatGivesAKeyWins) {
    Class keys = KitKeys::staticClass();
    // Registered on the superclass, which has none of these properties; the keys are looked up on
    // behalf of KitKeys.
    kv_setupReplacedKeyFromPropertyName(KitKeysBase::staticClass(), [] {
        return Value::dictionary({{"c", "super_c"}, {"d", "super_d"}});
    });
    struct Case {
        const char* name;
        Value key;
    } cases[] = {
        {"a", Value("k121_a")},   // the one-to-one hook
        {"b", Value("dict_b")},   // the hook's answer is the name itself: no key, the dictionary next
        {"c", Value("super_c")},  // the class's dictionary gives the name: the superclass's set-up next
        {"d", Value("super_d")}, {"e", Value::array({"x", "y.z"})}, {"f", Value("f")},  // nothing anywhere: the name
    };
    // The table follows the search downwards: the one-to-one hook gives "a", the class's
    // dictionary "b" and "e", the superclass set-up "c" and "d". "f" is not even a declared
    // property and still gets its own name.
    for (const auto& c : cases) EXPECT_TRUE(propertyKey(keys, c.name).isEqual(c.key)) << c.name;

    // A one-to-one set-up on the superclass comes before the dictionaries.
    kv_setupReplacedKeyFromPropertyName121(KitKeysBase::staticClass(), [](const std::string& name) {
        return name == "c" ? Value("block_c") : Value(name);
    });
    EXPECT_EQ(propertyKey(keys, "c").str(), "block_c");
    EXPECT_EQ(propertyKey(keys, "b").str(), "dict_b");

    // Alternatives become one key path each.
    for (const auto& p : properties(keys))
        if (p->name() == "e") {
            // The key is an array of two texts, so two paths are stored in the order given: x
            // first, then y followed by z.
            auto paths = p->propertyKeysForClass(keys);
            ASSERT_EQ(paths.size(), 2u);
            EXPECT_EQ(pathText(paths[0]), "/x");
            EXPECT_EQ(pathText(paths[1]), "/y/z");
        }
    // The input has no "x", so e has to come from its second alternative, "z" inside the
    // dictionary under "y".
    auto model = NSObject_ZQKeyValue::kv_objectWithKeyValues<KitKeys>(
        Value::dictionary({{"k121_a", "1"}, {"block_c", "3"}, {"y", Value::dictionary({{"z", "5"}})}}));
    EXPECT_EQ(model->a().str(), "1");
    EXPECT_EQ(model->c().str(), "3");
    EXPECT_EQ(model->e().str(), "5");  // the first alternative missing, the second found

    kv_setupReplacedKeyFromPropertyName121(KitKeysBase::staticClass(), nullptr);
    kv_setupReplacedKeyFromPropertyName(KitKeysBase::staticClass(), nullptr);
    // With both set-ups gone, the class's own dictionary maps "c" to itself, so the search ends at
    // the property name.
    EXPECT_EQ(propertyKey(keys, "c").str(), "c");
}

TEST(KitElementClasses, HookFirstThenSetUpsByName) {
    // Answered by the class's own hook, before any set-up exists; "a" on the next line has no rule
    // yet and gives null.
    EXPECT_EQ(propertyObjectClassInArray(KitKeys::staticClass(), "d"), KitBase::staticClass());
    EXPECT_EQ(propertyObjectClassInArray(KitKeys::staticClass(), "a"), nullptr);
    // The three entries test different things: "a" is new, "d" competes with the hook, and "b"
    // names a class that does not exist.
    kv_setupObjectClassInArray(KitKeysBase::staticClass(), [] {
        return Value::dictionary({{"a", "KitChild"}, {"d", "KitChild"}, {"b", "NoSuchClass"}});
    });
    EXPECT_EQ(propertyObjectClassInArray(KitKeys::staticClass(), "a"), KitChild::staticClass());
    // The hook's KitBase wins over the set-up's KitChild.
    EXPECT_EQ(propertyObjectClassInArray(KitKeys::staticClass(), "d"), KitBase::staticClass());
    // An unknown class name gives null, the same as having no rule.
    EXPECT_EQ(propertyObjectClassInArray(KitKeys::staticClass(), "b"), nullptr);
    kv_setupObjectClassInArray(KitKeysBase::staticClass(), nullptr);
    EXPECT_EQ(propertyObjectClassInArray(KitKeys::staticClass(), "a"), nullptr);
}

// Every conversion here runs on the same class between changes of its set-ups, so a name list
// remembered from an earlier conversion would make a later check fail.
TEST(KitNameLists, OperationThenSetUpsDuplicatesKeptAndRecomputedAfterASetUp) {
    using namespace NSObject_ZQClass;
    Class lists = KitLists::staticClass();
    EXPECT_EQ(texts(kv_totalAllowedPropertyNames(lists)), (std::vector<std::string>{"p"}));
    EXPECT_EQ(kv_totalIgnoredPropertyNames(lists).count(), 0u);
    auto filled = NSObject_ZQKeyValue::kv_objectWithKeyValues<KitLists>(Value::dictionary({{"p", "1"}, {"q", "2"}}));
    EXPECT_EQ(filled->p().str(), "1");
    EXPECT_FALSE(filled->q()) << "not allowed";

    // Set up after the first use: the next use sees it.
    kv_setupAllowedPropertyNames(KitListsBase::staticClass(), [] { return Value::array({"q", "p"}); });
    // The hook's "p" comes first, then the superclass set-up's "q" and "p". The second "p" is
    // kept, so callers must not take the list for a set.
    EXPECT_EQ(texts(kv_totalAllowedPropertyNames(lists)), (std::vector<std::string>{"p", "q", "p"}));
    filled = NSObject_ZQKeyValue::kv_objectWithKeyValues<KitLists>(Value::dictionary({{"p", "1"}, {"q", "2"}}));
    EXPECT_EQ(filled->q().str(), "2");
    // "p" is now on both lists, which decides the precedence between them.
    kv_setupIgnoredPropertyNames(lists, [] { return Value::array({"p"}); });
    filled = NSObject_ZQKeyValue::kv_objectWithKeyValues<KitLists>(Value::dictionary({{"p", "1"}, {"q", "2"}}));
    EXPECT_FALSE(filled->p()) << "ignored wins over allowed";
    // Both set-ups are removed before the next checks, which need the ignored list of KitLists to
    // be empty again.
    kv_setupAllowedPropertyNames(KitListsBase::staticClass(), nullptr);
    kv_setupIgnoredPropertyNames(lists, nullptr);

    // An empty allowed list is no restriction.
    EXPECT_EQ(kv_totalAllowedPropertyNames(KitBase::staticClass()).count(), 0u);
    // KitBase has no allowed list, yet both properties are filled: an empty list must not be read
    // as "nothing allowed".
    auto base =
        NSObject_ZQKeyValue::kv_objectWithKeyValues<KitBase>(Value::dictionary({{"title", "t"}, {"amount", 2}}));
    EXPECT_EQ(base->title().str(), "t");
    EXPECT_TRUE(base->amount().isEqual(Value(2)));

    // The coding lists are separate lists.
    kv_setupIgnoredCodingPropertyNames(lists, [] { return Value::array({"q"}); });
    EXPECT_EQ(texts(kv_totalIgnoredCodingPropertyNames(lists)), (std::vector<std::string>{"q"}));
    // The coding set-up ignores "q", and the ignored list used for conversion stays empty.
    EXPECT_EQ(kv_totalIgnoredPropertyNames(lists).count(), 0u);
    kv_setupIgnoredCodingPropertyNames(lists, nullptr);
    EXPECT_EQ(kv_totalIgnoredCodingPropertyNames(lists).count(), 0u);
}

TEST(KitNewValues, InstanceHookThenSetUpThenTheOldValue) {
    // The instance hook sees the value found in the input, and its answer is stored in place of
    // that value.
    auto hooked = NSObject_ZQKeyValue::kv_objectWithKeyValues<KitNewValue>(Value::dictionary({{"t", "v"}}));
    EXPECT_EQ(hooked->t().str(), "hooked:v");
    // The hook is asked for missing keys too, and what it answers is written.
    EXPECT_EQ(NSObject_ZQKeyValue::kv_objectWithKeyValues<KitNewValue>(Value::dictionary())->t().str(), "none");

    Class child = KitNewValueChild::staticClass();
    // The starting point: with neither hook nor set-up the value passes through unchanged.
    EXPECT_EQ(NSObject_ZQKeyValue::kv_objectWithKeyValues<KitNewValueChild>(Value::dictionary({{"t", "v"}}))->t().str(),
              "v");
    // Puts the property's name before the value, so the text "t=v" proves that the block received
    // the right property. A missing value stays absent.
    kv_setupNewValueFromOldValue(KitNewValueBase::staticClass(),
                                 [](NSObject&, const Value& old, const ZQProperty& p) -> Value {
                                     return old ? Value(p.name() + "=" + old.str().str()) : Value();
                                 });
    EXPECT_EQ(NSObject_ZQKeyValue::kv_objectWithKeyValues<KitNewValueChild>(Value::dictionary({{"t", "v"}}))->t().str(),
              "t=v");
    auto object = make<KitNewValueChild>();
    auto property = properties(child)[0];
    // Asks for the replacement directly, without a conversion, so the rule is tested apart from
    // reading keys and writing properties.
    EXPECT_EQ(kv_getNewValueFromObjectOldValueProperty(child, *object, Value("w"), *property).str(), "t=w");
    kv_setupNewValueFromOldValue(KitNewValueBase::staticClass(), nullptr);
    // After removal the old value comes back as it was given, and the conversion below must notice
    // the change as well.
    EXPECT_EQ(kv_getNewValueFromObjectOldValueProperty(child, *object, Value("w"), *property).str(), "w");
    EXPECT_EQ(NSObject_ZQKeyValue::kv_objectWithKeyValues<KitNewValueChild>(Value::dictionary({{"t", "v"}}))->t().str(),
              "v");
}

// Both walks go from the class upwards. The first leaves out NSObject because it belongs to the
// platform; the second includes it, giving four classes instead of three.
TEST(KitWalks, ClassesStopBeforeFoundationAllClassesGoToTheRoot) {
    std::vector<std::string> some, all;
    NSObject_ZQClass::kv_enumerateClasses(KitGrandChild::staticClass(),
                                          [&](Class c, bool&) { some.push_back(NSStringFromClass(c)); });
    NSObject_ZQClass::kv_enumerateAllClasses(KitGrandChild::staticClass(),
                                             [&](Class c, bool&) { all.push_back(NSStringFromClass(c)); });
    EXPECT_EQ(some, (std::vector<std::string>{"KitGrandChild", "KitChild", "KitBase"}));
    EXPECT_EQ(all, (std::vector<std::string>{"KitGrandChild", "KitChild", "KitBase", "NSObject"}));
    std::vector<std::string> stopped;
    NSObject_ZQClass::kv_enumerateClasses(KitGrandChild::staticClass(), [&](Class c, bool& stop) {
        stopped.push_back(NSStringFromClass(c));
        // The flag is set during the first visit, so the walk must end before KitChild is reached.
        stop = true;
    });
    EXPECT_EQ(stopped.size(), 1u);
    int seen = 0;
    kv_enumerateProperties(KitGrandChild::staticClass(),
                           [&](const std::shared_ptr<ZQProperty>&, bool& stop) { stop = ++seen == 2; });
    EXPECT_EQ(seen, 2);
}

}  // namespace
