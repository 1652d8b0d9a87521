/*
 * Exercises the encoder, decoder, helper and number wrappers against small model classes declared
 * here. JsonModel carries the scalar widths, a date, a nested child and typed containers, and its
 * class operations supply the element classes the decoder asks for. The encoder tests compare
 * exact text or fragments of it, the decoder tests feed values in and read the filled properties
 * back, and one fixture inspects the log.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/runtime/NSException.h"
#include "platform/testing/PlatformTest.h"
#include "rpc/MGJsonDecoder.h"
#include "rpc/MGJsonEncoder.h"
#include "rpc/MGJsonHelper.h"
#include "rpc/MGNumber.h"

namespace {

// A model with every scalar kind, texts, a date, a nested model and typed containers.
class JsonChild : public NSObject {
    RT_CLASS(JsonChild, NSObject)
    RT_PROPERTY_COPY(name, setName, rt::objectTypeCode("NSString"))
};

class JsonBase : public NSObject {
    RT_CLASS(JsonBase, NSObject)
    RT_PROPERTY_COPY(baseText, setBaseText, rt::objectTypeCode("NSString"))
};

class JsonModel : public JsonBase {
    RT_CLASS(JsonModel, JsonBase)
    RT_PROPERTY(int8_t, c, setC)
    RT_PROPERTY(uint8_t, uc, setUc)
    RT_PROPERTY(int16_t, s, setS)
    RT_PROPERTY(uint16_t, us, setUs)
    RT_PROPERTY(int32_t, i, setI)
    RT_PROPERTY(uint32_t, ui, setUi)
    RT_PROPERTY(int64_t, q, setQ)
    RT_PROPERTY(uint64_t, uq, setUq)
    RT_PROPERTY(float, f, setF)
    RT_PROPERTY(double, d, setD)
    RT_PROPERTY(bool, b, setB)
    RT_PROPERTY_COPY(text, setText, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, when, setWhen, rt::objectTypeCode("NSDate"))
    RT_PROPERTY(std::shared_ptr<JsonChild>, child, setChild)
    RT_PROPERTY(Value, children, setChildren, rt::objectTypeCode("NSArray"))
    RT_PROPERTY(Value, shorts, setShorts, rt::objectTypeCode("NSArray"))
    RT_PROPERTY(Value, named, setNamed, rt::objectTypeCode("NSDictionary"))

public:
    // The helper joins the property's name and ElementClass, so children leads to
    // childrenElementClass; renaming the property means renaming the operation with it.
    static std::string childrenElementClass() { return "JsonChild"; }
    static std::string shortsElementClass() { return "MGShort"; }
    // The element class applies to the dictionary's values; its keys are kept as they are.
    static std::string namedElementClass() { return "JsonChild"; }
};

}  // namespace

// The strings given to RT_CLASS_OP are the selectors the helper looks up, so they must match the
// spelling it builds exactly.
RT_REGISTER(JsonChild)
RT_REGISTER(JsonBase)
RT_REGISTER(JsonModel, RT_CLASS_OP("childrenElementClass", &JsonModel::childrenElementClass),
            RT_CLASS_OP("shortsElementClass", &JsonModel::shortsElementClass),
            RT_CLASS_OP("namedElementClass", &JsonModel::namedElementClass))

namespace {

// Each call makes a new encoder, as the text accumulates in one. The result is copied into the
// returned string before the temporary encoder goes away.
std::string encode(const Value& v) { return MGJsonEncoder::encoder()->encodeObject(v); }

// The table shows where place matters: null is null inside an array but {} as a dictionary entry,
// and a date is 1500 inside an array but nothing at the top level.
TEST(MGJsonEncoder, WritesTheGatewaysForms) {
    struct Case {
        Value input;
        const char* json;
    } cases[] = {
        {A({}), "[]"},
        {D({}), "{}"},
        {A({"a", 1, Value::null()}), R"(["a",1,null])"},
        {A({Value("\t/")}), "[\"\\t/\"]"},
        {A({true, false, 2.5}), "[1,0,2.5]"},
        {A({Value::real(INFINITY), Value::real(NAN)}), "[null,null]"},
        {A({Value::date(1.5)}), "[1500]"},
        {D({{"k\"ey", "v"}}), R"({"k\"ey":"v"})"},
        {D({{"n", Value::null()}}), R"({"n":{}})"},
        {A({Value("é\u0001\"\\")}), "[\"é\\u0001\\\"\\\\\"]"},
        {Value(), ""},
        {Value::date(1), ""},
    };
    // The expected text doubles as the failure message, which tells the cases apart.
    for (auto& c : cases) EXPECT_EQ(encode(c.input), c.json) << c.json;
}

TEST(MGJsonEncoder, WritesModelsSuperclassFirstLeavingAbsentValuesOut) {
    auto model = make<JsonModel>();
    model->setBaseText(Value("base"));
    model->setI(-7);
    model->setB(true);
    model->setText(Value::null());  // left out, as an absent text is
    auto child = make<JsonChild>();
    child->setName(Value("kid"));
    model->setChild(child);
    // One MGShort without a number and one raw number take the two routes to a number's text.
    model->setShorts(A({make<MGShort>(), Value(3)}));
    std::string json = encode(Value(model));
    // rfind with position 0 can match at the start alone, so this is a prefix test. c was not set,
    // yet it is written: a scalar property has a value, here 0, and is not left out.
    EXPECT_EQ(json.rfind("{\"baseText\":\"base\",\"c\":0,", 0), 0u) << json;
    EXPECT_NE(json.find("\"i\":-7,"), std::string::npos);
    EXPECT_NE(json.find("\"b\":1,"), std::string::npos);
    EXPECT_NE(json.find("\"child\":{\"name\":\"kid\"}"), std::string::npos);
    EXPECT_NE(json.find("\"shorts\":[null,3]"), std::string::npos) << json;  // a number never set is null
    // The search is case-sensitive, so the Text in baseText does not match.
    EXPECT_EQ(json.find("text"), std::string::npos);
    EXPECT_EQ(json.back(), '}');
}

// isA has the three characters a name needs at least to be changed; in island the third one is
// lower case.
TEST(MGJsonEncoder, NormalizesIsNames) {
    EXPECT_EQ(MGJsonEncoder::normalizePropertyName("isOpen"), "open");
    EXPECT_EQ(MGJsonEncoder::normalizePropertyName("isA"), "a");
    EXPECT_EQ(MGJsonEncoder::normalizePropertyName("island"), "island");
    EXPECT_EQ(MGJsonEncoder::normalizePropertyName("is"), "is");
}

// The integer cases wrap at the type's width or stop at its limit: 70000 - 65536 = 4464, 300 - 256
// = 44, -1 + 256 = 255 and -1 + 65536 = 65535, while 1e20 is held at INT32_MAX.
TEST(MGNumber, FactoriesNarrowAsTheirTypes) {
    struct Case {
        const char* what;
        std::shared_ptr<MGNumber> number;
        Value expected;
    } cases[] = {
        {"short of 70000 text", MGShort::shortWithObject(Value("70000")), Value(4464)},
        {"short of 70000", MGShort::shortWithObject(Value(70000)), Value(4464)},
        {"byte of 300", MGByte::byteWithObject(Value(300)), Value(44)},
        {"byte of -1", MGByte::byteWithObject(Value(-1)), Value(255)},
        {"character of -1", MGCharacter::characterWithObject(Value(-1)), Value(65535)},
        {"integer of 1e20", MGInteger::integerWithObject(Value(1e20)), Value(INT32_MAX)},
        {"integer of NaN", MGInteger::integerWithObject(Value(NAN)), Value(0)},
        {"long of text", MGLong::longWithObject(Value(" -42abc")), Value(-42)},
        {"boolean of 2", MGBoolean::booleanWithObject(Value(2)), Value(true)},
        {"double of .5 text", MGDouble::doubleWithObject(Value(".5")), Value(0.5)},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(c.number) << c.what;
        EXPECT_EQ(c.number->number(), c.expected) << c.what;
    }
    auto huge = MGFloat::floatWithObject(Value(1e300));
    ASSERT_TRUE(huge);
    EXPECT_TRUE(std::isinf(huge->floatValue()));
    // Input with no readable number gives a null pointer, not zero; the decoder relies on this to
    // drop array elements.
    EXPECT_FALSE(MGInteger::integerWithObject(Value("abc")));
    EXPECT_FALSE(MGBoolean::booleanWithObject(Value("true")));
    EXPECT_FALSE(MGShort::shortWithObject(D({})));
}

TEST(MGNumber, ComparesAndArchivesItsNumber) {
    auto a = MGInteger::integerWithObject(Value(5)), b = MGInteger::integerWithObject(Value(7));
    EXPECT_EQ(a->compare(*b), -1);
    EXPECT_EQ(b->compare(*a), 1);
    EXPECT_TRUE(a->isEqualToValue(Value(5)));
    EXPECT_FALSE(a->isEqualToValue(Value(b)));
    EXPECT_EQ(a->description(), "5");
    // The wrapper itself is archived, so the list of classes names MGInteger and the result comes
    // back as one, with its number.
    Value archive = NSKeyedArchiver::archivedDataWithRootObject(Value(a));
    Value back = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({"MGInteger"}, archive);
    ASSERT_TRUE(back.as<MGInteger>());
    EXPECT_EQ(back.as<MGInteger>()->number(), Value(5));
}

TEST(MGJsonDecoder, FillsEveryScalarKindFromNumbersAndTexts) {
    auto decoder = MGJsonDecoder::decoder();
    // Texts go through scalarFromText, while us is a raw number narrowed when it is set; both
    // 70000s end as 4464. The text for q is one above the 64-bit limit and stops at INT64_MAX, and
    // "-1" sets every bit of the unsigned properties.
    Value json = D({{"baseText", "base"},
                    {"c", "300"},
                    {"uc", "-1"},
                    {"s", "70000"},
                    {"us", 70000},
                    {"i", "12abc"},
                    {"ui", "-1"},
                    {"q", "9223372036854775808"},
                    {"uq", "-1"},
                    {"f", "1e300"},
                    {"d", "2.5"},
                    {"b", "true"},
                    {"text", "t"},
                    {"when", 1500}});
    // The quoted type code here and the bare name further down reach the same class.
    Value decoded = decoder->decodeWithClassNameElementClassFromJSONObject("@\"JsonModel\"", nullptr, json);
    auto model = decoded.as<JsonModel>();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->baseText(), Value("base"));
    EXPECT_EQ(model->c(), 44);
    EXPECT_EQ(model->uc(), 255);
    EXPECT_EQ(model->s(), 4464);
    EXPECT_EQ(model->us(), 4464);
    EXPECT_EQ(model->i(), 12);
    EXPECT_EQ(model->ui(), 4294967295u);
    EXPECT_EQ(model->q(), INT64_MAX);
    EXPECT_EQ(model->uq(), UINT64_MAX);
    EXPECT_TRUE(std::isinf(model->f()));
    EXPECT_EQ(model->d(), 2.5);
    EXPECT_FALSE(model->b());  // a text never sets a Boolean
    EXPECT_EQ(model->text(), Value("t"));
    // The 1500 milliseconds of the input divided by 1000.
    EXPECT_EQ(model->when().timeIntervalSince1970(), 1.5);

    // A JSON Boolean counts as a number and sets b, where the text above did not.
    Value withTrue = decoder->decodeWithClassNameElementClassFromJSONObject("JsonModel", nullptr, D({{"b", true}}));
    EXPECT_TRUE(withTrue.as<JsonModel>()->b());
}

TEST(MGJsonDecoder, TypedContainersDropOrRefuseElementsOfTheWrongKind) {
    auto decoder = MGJsonDecoder::decoder();
    Value json = D({{"children", A({D({{"name", "a"}}), 5, D({{"name", "b"}})})},
                    {"shorts", A({1, "x", D({}), "70000"})},
                    {"child", D({{"name", "c"}})}});
    auto model =
        decoder->decodeWithClassElementClassFromJSONObject(JsonModel::staticClass(), nullptr, json).as<JsonModel>();
    ASSERT_TRUE(model);
    // The 5 is no dictionary, so the child is created but none of its properties are set.
    ASSERT_EQ(model->children().count(), 3u);  // a number becomes an empty child
    EXPECT_EQ(model->children()[0].as<JsonChild>()->name(), Value("a"));
    ASSERT_EQ(model->shorts().count(), 2u);  // "x" and {} are no numbers
    // The two dropped elements moved "70000" from index 3 down to index 1.
    EXPECT_EQ(model->shorts()[1].as<MGShort>()->number(), Value(4464));
    EXPECT_EQ(model->child()->name(), Value("c"));

    // A dictionary where one is declared, and an element that decodes to nothing, raise.
    EXPECT_THROW(
        decoder->decodeWithClassElementClassFromJSONObject(JsonModel::staticClass(), nullptr, D({{"named", A({1})}})),
        NSException);
    // "x" gives no MGShort, and a dictionary raises where an array would drop it.
    EXPECT_THROW(decoder->decodeDictionaryWithElementClassFromJSONObject(MGShort::staticClass(), D({{"k", "x"}})),
                 NSException);
    // Called directly, this method raises on nil; the class decoder would answer nil before
    // getting here.
    EXPECT_THROW(decoder->decodeObjectOfClassFromJSONObject(JsonModel::staticClass(), Value()), NSException);
}

TEST(MGJsonDecoder, DecodesByTypeCode) {
    auto decoder = MGJsonDecoder::decoder();
    EXPECT_EQ(decoder->decodeWithClassNameElementClassFromJSONObject("B", nullptr, Value(1)).as<MGBoolean>()->number(),
              Value(true));
    EXPECT_EQ(decoder->decodeWithClassNameElementClassFromJSONObject("@\"NSString\"", nullptr, Value("s")), Value("s"));
    // An unknown class answers nil and does not raise.
    EXPECT_TRUE(decoder->decodeWithClassNameElementClassFromJSONObject("@\"NoSuchClass\"", nullptr, Value(1)).isNil());
    EXPECT_EQ(decoder->decodeWithClassNameElementClassFromJSONObject("@\"NSDate\"", nullptr, Value(2000))
                  .timeIntervalSince1970(),
              2.0);
    // Without an element class the dictionary comes back undecoded, so 1 stays a plain number.
    EXPECT_EQ(decoder->decodeWithClassNameElementClassFromJSONObject("@\"NSDictionary\"", nullptr, D({{"k", 1}})),
              D({{"k", 1}}));
    EXPECT_THROW(decoder->decodeWithClassElementClassFromJSONString(JsonModel::staticClass(), nullptr, "{oops"),
                 NSException);
}

// A JSON text handed to the decoder is a reply: neither a decoded one nor a
// broken one reaches the log, only its shape.
class MGJsonDecoderLogTest : public PlatformTest {};

// The first text parses and the second lacks its closing brace, so both log lines of the string
// decoder are reached.
TEST_F(MGJsonDecoderLogTest, TheTextItDecodesNeverReachesTheLog) {
    auto decoder = MGJsonDecoder::decoder();
    Value model = decoder->decodeWithClassElementClassFromJSONString(JsonModel::staticClass(), nullptr,
                                                                     R"({"text":"secret-token-1"})");
    ASSERT_TRUE(model.as<JsonModel>());
    EXPECT_EQ(model.as<JsonModel>()->text(), Value("secret-token-1"));
    EXPECT_THROW(decoder->decodeWithClassElementClassFromJSONString(JsonModel::staticClass(), nullptr,
                                                                    R"({"text":"secret-token-2")"),
                 NSException);
    // Shows that the failure was logged at all; without it, the absence checked next would prove
    // little.
    EXPECT_TRUE(log().contains("-JSONValue failed"));
    EXPECT_FALSE(log().contains("secret-token"));
}

TEST(MGJsonHelper, ReadsTypesAndElementClasses) {
    const PropertyInfo* shorts = JsonModel::staticClass()->propertyNamed("shorts");
    const PropertyInfo* uq = JsonModel::staticClass()->propertyNamed("uq");
    ASSERT_TRUE(shorts && uq);
    EXPECT_EQ(MGJsonHelper::typeStringForProperty(*shorts), "@\"NSArray\"");
    EXPECT_EQ(MGJsonHelper::typeStringForProperty(*uq), "Q");
    auto model = make<JsonModel>();
    EXPECT_EQ(MGJsonHelper::elementClassForContainerOfObject("shorts", *model), MGShort::staticClass());
    // No nothingElementClass is registered, so the helper raises and catches within itself, logs
    // and answers null.
    EXPECT_EQ(MGJsonHelper::elementClassForContainerOfObject("nothing", *model), nullptr);
}

}  // namespace
