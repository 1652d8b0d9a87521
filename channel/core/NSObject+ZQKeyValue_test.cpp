// The mapping kit's conversions: dictionaries (text, data) to models and
// back, arrays, errors, JSON, archiving, and the kit's string and
// request-parameter helpers.
#include "channel/core/NSObject+ZQKeyValue.h"

#include <gtest/gtest.h>

#include "channel/core/NSMutableDictionary+HTTP.h"
#include "channel/core/NSObject+ZQClass.h"
#include "channel/core/NSObject+ZQProperty.h"
#include "channel/core/NSString+ZQExtension.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/PlistFile.h"
#include "platform/runtime/ObjectBinding.h"
#include "platform/testing/PlatformTest.h"

// The main test model. Its properties cover the branches of the fill: text, number, bool, int,
// URL, decimal, mutable array, dictionary, nested model, arrays with element classes and an
// untyped value. The class operations below give it key paths and element classes, and the two
// counters show how often the finishing hooks ran.
class KvUser : public NSObject {
    RT_CLASS(KvUser, NSObject)
    RT_PROPERTY_COPY(name, setName, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, age, setAge, rt::objectTypeCode("NSNumber"))
    RT_PROPERTY(bool, vip, setVip)
    RT_PROPERTY(int32_t, level, setLevel)
    RT_PROPERTY(Value, homepage, setHomepage, rt::objectTypeCode("NSURL"))
    RT_PROPERTY(Value, price, setPrice, rt::objectTypeCode("NSDecimalNumber"))
    RT_PROPERTY(Value, tags, setTags, rt::objectTypeCode("NSMutableArray"))
    RT_PROPERTY(Value, info, setInfo, rt::objectTypeCode("NSDictionary"))
    RT_PROPERTY(std::shared_ptr<KvUser>, buddy, setBuddy)
    RT_PROPERTY(Value, friends, setFriends, rt::objectTypeCode("NSArray"))
    RT_PROPERTY(Value, links, setLinks, rt::objectTypeCode("NSArray"))
    RT_PROPERTY_COPY(second, setSecond, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(nick, setNick, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(third, setThird, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, anything, setAnything)

    int filled = 0, converted = 0;
    void didFill() { ++filled; }
    void didConvert() { ++converted; }
    // second and nick share the start "data", so writing back has to merge them into one
    // dictionary. third has index 2, which takes two padding nulls when it is written.
    static Value replaced() {
        return Value::dictionary({{"second", "data.list[1]"}, {"nick", "data.name"}, {"third", "items[2]"}});
    }
    // One model class and one URL class, because the two take different branches for arrays.
    static Value elements() { return Value::dictionary({{"friends", "KvUser"}, {"links", "NSURL"}}); }
};
RT_REGISTER(KvUser, RT_OP("kv_keyValuesDidFinishConvertingToObject", &KvUser::didFill),
            RT_OP("kv_objectDidFinishConvertingToKeyValues", &KvUser::didConvert),
            RT_CLASS_OP("kv_replacedKeyFromPropertyName", &KvUser::replaced),
            RT_CLASS_OP("kv_objectClassInArray", &KvUser::elements));

// A model without hooks, key paths or element classes, for the default behaviour. Its selector
// property reads as a null object, which makes the difference between null and absent visible.
class KvTitled : public NSObject {
    RT_CLASS(KvTitled, NSObject)
    RT_PROPERTY_COPY(title, setTitle, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(body, setBody, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, action, setAction, rt::kSelectorTypeCode)
};
RT_REGISTER(KvTitled);

namespace {

using namespace NSObject_ZQKeyValue;

Value json(const char* text) { return NSJSONSerialization::JSONObjectWithBytes(text); }

// Goes through the typed template, so a failed conversion arrives as a null pointer.
std::shared_ptr<KvUser> user(const Value& keyValues) { return kv_objectWithKeyValues<KvUser>(keyValues); }

// Joins domain and code so that one comparison checks both; an empty result means that the slot is
// clear.
std::string errorText(Class cls) {
    Value e = kv_error(cls);
    return e ? e.domain() + "/" + std::to_string(e.code()) : "";
}

// Runs one input per row against a fresh model. The rows pair each accepted spelling with near
// misses, such as "25" with " 25", because a text that does not parse must leave the property
// alone instead of writing zero or nil.
TEST(KvFill, ValuesAreConvertedToTheDeclaredKinds) {
    struct Case {
        const char* key;
        const char* input;  // JSON of the value
        const char* property;
        Value expected;  // nil: left at its preset value
    } cases[] = {
        {"name", "12", "name", Value("12")},
        {"name", "1.5", "name", Value("1.5")},
        {"name", "[1]", "name", Value()},  // not a text: not written
        {"age", "\"25\"", "age", Value(25)},
        {"age", "\"2.5e1\"", "age", Value(25)},
        {"age", "\"abc\"", "age", Value()},
        {"age", "\" 25\"", "age", Value()},
        {"age", "{\"a\":1}", "age", Value()},
        {"vip", "\"True\"", "vip", Value(true)},
        {"vip", "\"yes\"", "vip", Value(true)},
        {"vip", "\"1\"", "vip", Value(true)},
        {"vip", "\"NO\"", "vip", Value(false)},
        {"vip", "\"false\"", "vip", Value(false)},
        {"vip", "\"0\"", "vip", Value(false)},
        {"vip", "\"maybe\"", "vip", Value()},
        {"vip", "true", "vip", Value(true)},
        {"level", "\"7\"", "level", Value(7)},
        {"level", "3.9", "level", Value(3)},
        {"price", "\"6.50\"", "price", Value(6.5)},
        {"price", "\"x\"", "price", Value()},  // not a number: no NaN price
        {"info", "{\"k\":1}", "info", json(R"({"k":1})")},
        {"info", "\"text\"", "info", Value()},
        {"info", "null", "info", Value()},
        {"anything", "[1,\"a\"]", "anything", json(R"([1,"a"])")},
    };
    for (const auto& c : cases) {
        auto u = make<KvUser>();
        // The presets make an untouched property recognizable: an age of 99 after the input "abc"
        // shows that nothing was written.
        u->setName(Value("preset"));
        u->setAge(Value(99));
        u->setVip(true);
        u->setLevel(-1);
        u->setPrice(Value(1));
        u->setInfo(Value::dictionary({{"preset", 1}}));
        // Read back through the property, so the comparison uses the same representation as the
        // value read after the fill.
        Value before = u->valueForKey(c.property);
        std::string text = std::string("{\"") + c.key + "\":" + c.input + "}";
        kv_setKeyValues(*u, json(text.c_str()));
        Value after = u->valueForKey(c.property);
        Value want = c.expected ? c.expected : before;
        EXPECT_TRUE(after.isEqual(want)) << text << " gave " << after.description();
        // Checks the kind separately, so that a number 12 stored in name could not pass as the
        // text "12".
        if (c.expected.isString()) {
            EXPECT_TRUE(after.isString()) << text;
        }
    }
}

// Covers the conversions that build new objects. tags is kept outside the input so that the stored
// array can be compared with it by identity as well as by content.
TEST(KvFill, UrlsDecimalsMutableCopiesAndNestedModels) {
    Value tags = json(R"(["a","b"])");
    Value input = Value::dictionary({{"homepage", "http://x.test/a b"},
                                     {"price", "6.50"},
                                     {"tags", tags},
                                     {"buddy", json(R"({"name":"bud","buddy":{"name":"deep"}})")},
                                     {"friends", json(R"([{"name":"f1"},5,{"name":"f2"},"x",null])")},
                                     {"links", json(R"(["http://a.test/","b c",5])")}});
    auto u = user(input);
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->homepage().isURL());
    // The space in the text is percent-encoded when the URL is made.
    EXPECT_EQ(u->homepage().absoluteString(), "http://x.test/a%20b");
    EXPECT_TRUE(u->price().isDecimal());
    // Going through a decimal number drops the trailing zero of "6.50".
    EXPECT_EQ(u->price().description(), "6.5");
    EXPECT_TRUE(u->tags().isMutable());
    EXPECT_FALSE(u->tags().isIdenticalTo(tags)) << "a mutable copy, not the reply's own array";
    EXPECT_TRUE(u->tags().isEqual(tags));
    ASSERT_NE(u->buddy(), nullptr);
    EXPECT_EQ(u->buddy()->name().str(), "bud");
    ASSERT_NE(u->buddy()->buddy(), nullptr);
    EXPECT_EQ(u->buddy()->buddy()->name().str(), "deep");
    // Of the five elements 5, "x" and null drop out: none is a dictionary, and "x" is even tried
    // as JSON text first, which fails.
    ASSERT_EQ(u->friends().count(), 2u) << "elements that do not convert are left out";
    EXPECT_EQ(u->friends()[1].as<KvUser>()->name().str(), "f2");
    ASSERT_EQ(u->links().count(), 2u);
    EXPECT_EQ(u->links()[0].absoluteString(), "http://a.test/");
    // A text without a scheme still becomes a URL; only the number 5 is dropped.
    EXPECT_EQ(u->links()[1].absoluteString(), "b%20c");
    // The finishing hook runs once per filled model, the nested one included.
    EXPECT_EQ(u->filled, 1);
    EXPECT_EQ(u->buddy()->filled, 1);
}

// second reads data.list[1], nick data.name and third items[2]. A property stays "old" when any
// step fails: an index past the end, an index into a dictionary even if it has the key "1", a key
// asked of an array, or a null on the way.
TEST(KvFill, KeyPathsReachIntoNestedContainers) {
    struct Case {
        const char* reply;
        const char* second;
        const char* nick;
        const char* third;
    } cases[] = {
        {R"({"data":{"list":["a"],"name":"n"}})", "old", "n", "old"},
        {R"({"data":{"list":["a","b"]}})", "b", "old", "old"},
        {R"({"data":{"list":{"1":"x"}}})", "old", "old", "old"},
        {R"({"data":["x"],"items":[1,2,3]})", "old", "old", "3"},
        {R"({"data":null,"items":[1,2]})", "old", "old", "old"},
    };
    for (const auto& c : cases) {
        auto u = make<KvUser>();
        u->setSecond(Value("old"));
        u->setNick(Value("old"));
        u->setThird(Value("old"));
        kv_setKeyValues(*u, json(c.reply));
        EXPECT_EQ(u->second().str(), c.second) << c.reply;
        EXPECT_EQ(u->nick().str(), c.nick) << c.reply;
        EXPECT_EQ(u->third().str(), c.third) << c.reply;
    }
}

// The three inputs must give equal models. They are compared through their key values, which
// covers all exported properties in one check, and the Chinese name shows that UTF-8 survives both
// routes.
TEST(KvFill, TextAndDataFillLikeTheDictionary) {
    const char* text = R"({"name":"中文","age":"3","vip":"true","tags":["t"],"data":{"name":"n"}})";
    auto fromDictionary = user(json(text));
    auto fromText = user(Value(text));
    std::string bytes = text;
    auto fromData = user(Value::data(bytes.data(), bytes.size()));
    for (const auto& u : {fromText, fromData}) {
        ASSERT_NE(u, nullptr);
        EXPECT_TRUE(kv_keyValues(Value(u)).isEqual(kv_keyValues(Value(fromDictionary))));
        EXPECT_EQ(u->name().str(), "中文");
    }
}

// Calls every kind of entry with unusable input and checks both the result and the recorded error.
TEST(KvErrors, EachEntryClearsThenRecordsItsError) {
    Class cls = KvUser::staticClass();
    struct Case {
        // Wraps calls with different return types, so that one table can hold object and array
        // conversions.
        std::function<Value()> call;
        Value expected;  // the result
        const char* error;
    } cases[] = {
        {[&] { return Value(kv_objectWithKeyValues(cls, Value(5))); }, Value(), "keyValues参数不是一个字典/250"},
        {[&] { return Value(kv_objectWithKeyValues(cls, Value("[1]"))); }, Value(), "keyValues参数不是一个字典/250"},
        {[&] { return Value(kv_objectWithKeyValues(cls, Value("{not json"))); }, Value(),
         "keyValues参数不是一个字典/250"},
        {[&] { return kv_objectArrayWithKeyValuesArray(cls, Value::dictionary()); }, Value(),
         "keyValuesArray参数不是一个数组/250"},
        {[&] { return kv_keyValuesArrayWithObjectArray(cls, Value("x")); }, Value(), "objectArray参数不是一个数组/250"},
        {[&] { return Value(kv_objectWithFilename(cls, Value())); }, Value(), "filename参数为nil/250"},
        {[&] { return Value(kv_objectWithFile(cls, Value())); }, Value(), "file参数为nil/250"},
        {[&] { return kv_objectArrayWithFilename(cls, Value()); }, Value(), "filename参数为nil/250"},
        {[&] { return kv_objectArrayWithFile(cls, Value()); }, Value(), "file参数为nil/250"},
    };
    for (const auto& c : cases) {
        // A stale error is planted first; seeing the expected text afterwards proves that the call
        // replaced it.
        setKv_error(cls, Value::error("stale", 1));
        Value got = c.call();
        EXPECT_FALSE(got) << c.error;
        EXPECT_EQ(errorText(cls), c.error);
    }
    // A plain value is not a model: it comes back with the error on its class.
    Value text("plain");
    // The error has to be looked up on NSString, the class of the value, because no model class is
    // involved.
    EXPECT_TRUE(kv_keyValues(text).isIdenticalTo(text));
    EXPECT_EQ(errorText(NSClassFromString("NSString")), "不是自定义的模型类/250");
    // A good run clears the error.
    EXPECT_TRUE(user(Value::dictionary({{"name", "n"}})));
    EXPECT_EQ(errorText(cls), "");
    // A refused value is recorded and the next property still follows.
    auto u = user(json(R"({"name":"n","level":{"x":1},"nick":"later","data":{"name":"nn"}})"));
    ASSERT_NE(u, nullptr);
    EXPECT_NE(errorText(cls).find("level"), std::string::npos) << errorText(cls);
    EXPECT_EQ(u->level(), 0);
    EXPECT_EQ(u->nick().str(), "nn");
    // Filling an object with a non-dictionary leaves it as it was.
    auto kept = make<KvUser>();
    kept->setName(Value("kept"));
    // An array of dictionaries is still not a dictionary; its first element must not be used
    // instead.
    kv_setKeyValues(*kept, Value::array({Value::dictionary({{"name", "x"}})}));
    EXPECT_EQ(kept->name().str(), "kept");
    EXPECT_EQ(errorText(cls), "keyValues参数不是一个字典/250");
}

// The five rows give four results: the bare 7 disappears, while the empty array stays as an empty
// array. The 7 inside the inner array is dropped by the same rule.
TEST(KvArrays, NestedArraysAndFoundationClasses) {
    Value rows = json(R"([{"name":"a"},[{"name":"b"},7],7,{"name":"c"},[]])");
    Value models = kv_objectArrayWithKeyValuesArray(KvUser::staticClass(), rows);
    ASSERT_EQ(models.count(), 4u);
    EXPECT_EQ(models[0].as<KvUser>()->name().str(), "a");
    ASSERT_TRUE(models[1].isArray());
    ASSERT_EQ(models[1].count(), 1u);
    EXPECT_EQ(models[1][0].as<KvUser>()->name().str(), "b");
    EXPECT_EQ(models[2].as<KvUser>()->name().str(), "c");
    EXPECT_TRUE(models[3].isArray());
    EXPECT_EQ(models[3].count(), 0u);
    EXPECT_TRUE(models.isMutable());
    // A Foundation class takes the array as it is, as a mutable copy.
    Value texts = json(R"(["x",1])");
    // The number 1 stays a number although the class is NSString, because a Foundation class
    // converts nothing.
    Value copy = kv_objectArrayWithKeyValuesArray(NSClassFromString("NSString"), texts);
    EXPECT_TRUE(copy.isEqual(texts));
    EXPECT_TRUE(copy.isMutable());
    // JSON text works too.
    EXPECT_EQ(kv_objectArrayWithKeyValuesArray(KvUser::staticClass(), Value(R"([{"name":"t"}])")).count(), 1u);
}

// Fills a model through its key paths and converts it back, then repeats this with name filters,
// without key paths and for an array of models.
TEST(KvKeyValues, ModelsBackToDictionariesAlongTheirKeyPaths) {
    auto u = user(json(R"({"name":"n","age":3,"vip":true,"homepage":"http://h.test/",
                           "buddy":{"name":"b"},"friends":[{"name":"f"}],"data":{"list":["x","s"],"name":"nk"},
                           "items":[0,0,"t"]})"));
    ASSERT_NE(u, nullptr);
    Value d = kv_keyValues(Value(u));
    EXPECT_EQ(d["name"].str(), "n");
    EXPECT_TRUE(d["age"].isEqual(Value(3)));
    EXPECT_TRUE(d["vip"].isEqual(Value(true)));
    EXPECT_EQ(d["homepage"].str(), "http://h.test/");
    // The nested model comes back as a dictionary of its own, and so does the element of friends
    // below.
    EXPECT_EQ(d["buddy"]["name"].str(), "b");
    EXPECT_EQ(d["friends"][0]["name"].str(), "f");
    EXPECT_EQ(d["data"]["name"].str(), "nk");
    // Both paths under "data" meet in one dictionary; index steps pad with nulls.
    EXPECT_TRUE(d["data"]["list"].isEqual(Value::array({Value::null(), "s"})));
    EXPECT_TRUE(d["items"].isEqual(Value::array({Value::null(), Value::null(), "t"})));
    // A property with a key path does not appear under its own name as well.
    EXPECT_FALSE(d["second"]);
    // Checked before the further conversions below, which run the hook again on the same model.
    EXPECT_EQ(u->converted, 1);

    Value some = kv_keyValuesWithKeys(Value(u), Value::array({"name", "age"}));
    // The count proves that nothing else slipped in, since the key paths of the filtered
    // properties would create "data" and "items".
    EXPECT_EQ(some.count(), 2u);
    Value without = kv_keyValuesWithIgnoredKeys(Value(u), Value::array({"name", "buddy"}));
    EXPECT_FALSE(without["name"]);
    EXPECT_FALSE(without["buddy"]);
    EXPECT_TRUE(without["age"]);

    // Without the flag every property goes under its own name.
    kv_referenceReplacedKeyWhenCreatingKeyValues(KvUser::staticClass(), false);
    Value flat = kv_keyValues(Value(u));
    EXPECT_EQ(flat["nick"].str(), "nk");
    EXPECT_EQ(flat["third"].str(), "t");
    EXPECT_FALSE(flat["data"]);
    // The flag is stored on the class and outlives the test, so it is set back for the tests that
    // follow.
    kv_referenceReplacedKeyWhenCreatingKeyValues(KvUser::staticClass(), true);
    // This class never had the flag set and is not affected by what was done to KvUser.
    EXPECT_TRUE(kv_isReferenceReplacedKeyWhenCreatingKeyValues(KvTitled::staticClass()));

    // The same model twice is converted twice; the filter applies to each element.
    Value list = kv_keyValuesArrayWithObjectArrayKeys(KvUser::staticClass(), Value::array({Value(u), Value(u)}),
                                                      Value::array({"name"}));
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(list[1].count(), 1u);
}

// Checks the three JSON entries with a model, text, data and a plain dictionary.
TEST(KvJson, TextDataAndModels) {
    auto t = make<KvTitled>();
    // body is left unset, so its key must be missing from the text, unlike action, which is
    // written as null.
    t->setTitle(Value("标题"));
    // A key-disabled property reads as the null object, which is written.
    EXPECT_EQ(kv_JSONString(Value(t)).str(), R"({"title":"标题","action":null})");
    Value data = kv_JSONData(Value(t));
    ASSERT_TRUE(data.isData());
    EXPECT_TRUE(kv_JSONObject(data).isEqual(Value::dictionary({{"title", "标题"}, {"action", Value::null()}})));
    EXPECT_TRUE(kv_JSONObject(Value(R"([1])")).isEqual(Value::array({1})));
    EXPECT_FALSE(kv_JSONObject(Value("{broken")));
    // Text is passed on without quotes, because it is taken to be JSON already.
    EXPECT_EQ(kv_JSONString(Value("as is")).str(), "as is");
    EXPECT_EQ(kv_JSONData(Value("ab")).bytes().size(), 2u);
    Value dict = Value::dictionary({{"k", 1}});
    // A dictionary is handed back itself, not as a copy.
    EXPECT_TRUE(kv_JSONObject(dict).isIdenticalTo(dict));
}

// Archives a model, reads it back into a new one, then does the same under a coding list.
TEST(KvCoding, EncodeDecodeAndTheUnderscoreFallback) {
    auto t = make<KvTitled>();
    t->setTitle(Value("T"));
    NSKeyedArchiver archiver;
    kv_encode(*t, archiver);
    // body is unset, so kv_encode wrote no "body" key and decoding has to fall back to this one.
    archiver.encodeObjectForKey(Value("B"), "_body");
    archiver.finishEncoding();
    auto unarchiver = NSKeyedUnarchiver::initForReadingFromDataError(archiver.encodedData(), {});
    ASSERT_NE(unarchiver, nullptr);
    auto back = make<KvTitled>();
    kv_decode(*back, *unarchiver);
    EXPECT_EQ(back->title().str(), "T");
    EXPECT_EQ(back->body().str(), "B");

    // The coding name lists choose what is archived.
    t->setBody(Value("kept out"));
    // body now has a value, so its absence from the second archive can come only from the ignored
    // list.
    NSObject_ZQClass::kv_setupIgnoredCodingPropertyNames(KvTitled::staticClass(),
                                                         [] { return Value::array({"body"}); });
    NSKeyedArchiver second;
    kv_encode(*t, second);
    second.finishEncoding();
    // The names are stored on the class, so they are cleared again right after encoding; reading
    // does not need them because the keys are asked for directly.
    NSObject_ZQClass::kv_setupIgnoredCodingPropertyNames(KvTitled::staticClass(), nullptr);
    auto reread = NSKeyedUnarchiver::initForReadingFromDataError(second.encodedData(), {});
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->decodeObjectForKey("title").str(), "T");
    EXPECT_FALSE(reread->decodeObjectForKey("body"));
    EXPECT_TRUE(reread->decodeObjectForKey("action").isNull()) << "a key-disabled property archives as null";
}

// Fixes the edge cases of the text helpers: empty text, leading, doubled and trailing underscores,
// and capitals in a row.
TEST(KvStrings, CaseAndNumberHelpers) {
    using namespace NSString_ZQExtension;
    struct Case {
        const char* in;
        const char* underline;
        const char* camel;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"userName", "user_name", "userName", "userName", "UserName"},
        {"user_name", "user_name", "userName", "user_name", "User_name"},
        {"URL", "_u_r_l", "URL", "uRL", "URL"},
        {"a__b_", "a__b_", "aB", "a__b_", "A__b_"},
        {"_a", "_a", "A", "_a", "_a"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv_underlineFromCamel(c.in), c.underline) << c.in;
        EXPECT_EQ(kv_camelFromUnderline(c.in), c.camel) << c.in;
        EXPECT_EQ(kv_firstCharLower(c.in), c.lower) << c.in;
        EXPECT_EQ(kv_firstCharUpper(c.in), c.upper) << c.in;
    }
    // Whole 32-bit numbers count as pure: 2147483647 passes and 2147483648 does not. Leading space
    // is accepted, trailing space is not, and a sign needs digits after it.
    for (auto [text, pure] :
         {std::pair{"12", true}, std::pair{"-12", true}, std::pair{" 12", true}, std::pair{"12 ", false},
          std::pair{"12a", false}, std::pair{"", false}, std::pair{"1.0", false}, std::pair{"2147483647", true},
          std::pair{"-2147483648", true}, std::pair{"2147483648", false}, std::pair{"+", false}})
        EXPECT_EQ(kv_isPureInt(text), pure) << text;
    // Only the space is encoded; the characters that structure a URL, such as ?, =, [, ] and #,
    // stay as they are.
    EXPECT_EQ(kv_url("http://a.test/x y?q=[1]#f").absoluteString(), "http://a.test/x%20y?q=[1]#f");
    // One Chinese character is three UTF-8 bytes, hence three escapes.
    EXPECT_EQ(kv_url("中").absoluteString(), "%E4%B8%AD");
}

// The four setters share one signature, so a table of function pointers can run them through the
// same steps.
TEST(KvRequestParameters, WhatAnAbsentValueBecomes) {
    struct Case {
        bool (*set)(Value&, const Value&, const std::string&);
        Value absentBecomes;  // nil: nothing stored
    } cases[] = {
        {NSMutableDictionary_HTTP::setObjectForField, Value("")},
        {NSMutableDictionary_HTTP::setObjectForFKField, Value::null()},
        {NSMutableDictionary_HTTP::setObjectForTMField, Value(0)},
        {NSMutableDictionary_HTTP::setObjectForOPField, Value()},
    };
    for (const auto& c : cases) {
        Value d = Value::mutableDictionary();
        EXPECT_TRUE(c.set(d, Value(), "k"));
        if (c.absentBecomes) {
            EXPECT_TRUE(d["k"].isEqual(c.absentBecomes)) << d.description();
            // Comparing kinds keeps the empty text, the null object and the number 0 apart,
            // whatever isEqual says about them.
            EXPECT_EQ(d["k"].kind(), c.absentBecomes.kind());
        } else {
            EXPECT_EQ(d.count(), 0u);
        }
        // A present value is stored alike by all four and replaces the substitute.
        EXPECT_TRUE(c.set(d, Value("v"), "k"));
        EXPECT_EQ(d["k"].str(), "v");
        // An immutable dictionary must be refused even for a valid value.
        Value frozen = Value::dictionary();
        EXPECT_FALSE(c.set(frozen, Value("v"), "k"));
    }
}

// The fixture supplies the bundle folder in which the test writes its property lists.
class KvFilesTest : public PlatformTest {};

TEST_F(KvFilesTest, PropertyListFilesByPathAndByResourceName) {
    writeBundlePlist("user.plist", Value::dictionary({{"name", "from file"}}));
    // The second entry is an empty dictionary. It still converts to a model with nothing filled
    // in, so both counts below are 2.
    writeBundlePlist("users.plist", Value::array({Value::dictionary({{"name", "a"}}), Value::dictionary()}));
    auto one = kv_objectWithFilename(KvUser::staticClass(), Value("user.plist"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(std::static_pointer_cast<KvUser>(one)->name().str(), "from file");
    EXPECT_EQ(kv_objectArrayWithFilename(KvUser::staticClass(), Value("users.plist")).count(), 2u);
    EXPECT_EQ(kv_objectArrayWithFile(KvUser::staticClass(), Value(bundlePath() + "/users.plist")).count(), 2u);
    // The path is valid text, so the error is not about the file argument: the unreadable file
    // gives an absent value, which is then reported as not being a dictionary.
    EXPECT_FALSE(kv_objectWithFile(KvUser::staticClass(), Value(bundlePath() + "/missing.plist")));
    EXPECT_EQ(errorText(KvUser::staticClass()), "keyValues参数不是一个字典/250");
}

}  // namespace
