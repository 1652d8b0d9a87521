/*
 * Checks the requests that the serializers produce: URL, headers, body, settings and errors. The
 * first tests call the query encoder alone; the later ones send parameters through a serializer,
 * and some run both flavours to pin down where they differ. App info and device values come from
 * PlatformTest. A test that changes them has to do so before it calls serializer(), because the
 * default headers are computed there and then kept.
 */
#include "http/HTTPRequestSerializer.h"

#include <gtest/gtest.h>

#include "http/JSONRequestSerializer.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/net/NSURLError.h"
#include "platform/testing/PlatformTest.h"

namespace {

class RequestSerializerTest : public PlatformTest {};

// Needs a body that holds data; where no body is expected, the tests ask isNil() instead.
std::string bodyText(const std::shared_ptr<NSURLRequest>& r) {
    const Bytes& b = r->HTTPBody().bytes();
    return std::string(b.begin(), b.end());
}

// Multi-byte characters are escaped byte by byte: é is C3 A9 in UTF-8 and gives "%C3%A9". "/" and
// "?" stay, while "&", "=" and "+" must not, as they would split or change a pair.
TEST(QueryStringTest, EscapesEverythingButUnreservedSlashAndQuestionMark) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"aZ09-._~/?", "aZ09-._~/?"},
        {"a b", "a%20b"},
        {"&=+#%", "%26%3D%2B%23%25"},
        {":[]@!$'()*,;", "%3A%5B%5D%40%21%24%27%28%29%2A%2C%3B"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xE4\xB8\xAD", "%E4%B8%AD"},
    };
    for (const auto& c : cases) EXPECT_EQ(CREscapeQueryComponent(c.in), c.out) << c.in;
}

// 120 emoji of four bytes each make 480 bytes. A cut inside one of them would break its sequence,
// so the result has to be the same twelve characters 120 times over.
TEST(QueryStringTest, EmojiRunsLongerThanOnePieceStayWhole) {
    std::string emoji;
    for (int i = 0; i < 120; ++i) emoji += "\xF0\x9F\x98\x80";  // U+1F600
    std::string expected;
    for (int i = 0; i < 120; ++i) expected += "%F0%9F%98%80";
    EXPECT_EQ(SDPEscapeQueryComponent(emoji), expected);
}

TEST(QueryStringTest, FlattensNestedValuesInSortedOrder) {
    // Unescaped this reads a[b]=1&a[c][]=1&a[c][]=2: a dictionary key goes into brackets, an array
    // element gets empty ones, and the array keeps its order.
    EXPECT_EQ(CREncodeQueryParameters(D({{"a", D({{"b", 1}, {"c", A({1, 2})}})}})),
              "a%5Bb%5D=1&a%5Bc%5D%5B%5D=1&a%5Bc%5D%5B%5D=2");
    // "B" before "a" shows that the order of keys is case-sensitive.
    EXPECT_EQ(CREncodeQueryParameters(D({{"b", 1}, {"a", 2}, {"B", 3}})), "B=3&a=2&b=1");
    // A null value leaves the bare key without "=". A set has no order of its own, so its elements
    // are sorted to give a stable text.
    EXPECT_EQ(CREncodeQueryParameters(D({{"k", Value::null()}, {"s", Value::set({"y", "x"})}})), "k&s=x&s=y");
    auto pairs = CRQueryPairsFromValue(Value(), D({{"a", A({"x"})}}));
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 1u);
    // The pair holds the plain field name; escaping happens when the pair is written out.
    EXPECT_EQ((*pairs)[0]->field().str(), "a[]");
    EXPECT_EQ((*pairs)[0]->URLEncodedStringValue(), "a%5B%5D=x");
}

// Parameters `levels` containers deep: {"deep": [[...[1]...]]} beside {"ok": 1}.
Value nestedParameters(int levels) {
    // The dictionary returned below is level one, so the loop adds levels - 1 arrays. With levels
    // = 3 it runs twice and gives {"deep": [[1]], "ok": 1}.
    Value v = Value(1);
    for (int i = 1; i < levels; ++i) v = A({v});
    return D({{"deep", v}, {"ok", 1}});
}

TEST(QueryStringTest, ParametersNestedTooDeeplyAreRefusedWhole) {
    // The top-level dictionary is the first level.
    auto deepest = CREncodeQueryParameters(nestedParameters(kHTTPMaximumParameterDepth));
    ASSERT_TRUE(deepest);
    // "deep" sorts before "ok", so finding "&ok=1" shows that encoding went on past the deepest
    // permitted value.
    EXPECT_NE(deepest->find("&ok=1"), std::string::npos);
    // One level more refuses the whole set, including the harmless "ok" beside it; no partial
    // query comes back.
    EXPECT_FALSE(CREncodeQueryParameters(nestedParameters(kHTTPMaximumParameterDepth + 1)));
    EXPECT_FALSE(SDPQueryPairsFromValue(Value(), nestedParameters(1000)));
}

TEST_F(RequestSerializerTest, ParametersNestedTooDeeplyFailTheRequestWithAnError) {
    Value deep = nestedParameters(kHTTPMaximumParameterDepth + 1);
    // GET and POST share the step that encodes the query text, so the limit holds before the
    // method decides where that text goes.
    for (const char* method : {"GET", "POST"}) {
        Value error;
        EXPECT_FALSE(CRHTTPRequestSerializer::serializer()->requestWithMethodURLStringParametersError(
            method, "http://h.test/p", deep, &error))
            << method;
        EXPECT_EQ(error.domain(), kHTTPRequestSerializationErrorDomain);
        EXPECT_EQ(error.code(), NSURLErrorCannotDecodeContentData);
        EXPECT_NE(error.userInfo()[NSLocalizedFailureReasonErrorKey].str().find("nested deeper"), std::string::npos);
    }
    // Every body form refuses them alike: multipart, JSON and property list, in both copies.
    std::vector<std::function<bool(Value*)>> bodies = {
        [&](Value* e) {
            // The null builder block is enough here, as the parameters alone have to fail the
            // request.
            return bool(SDPHTTPRequestSerializer::serializer()
                            ->multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
                                "POST", "http://h.test/p", deep, nullptr, e));
        },
        [&](Value* e) {
            // JSON and property-list bodies do not pass through the query encoder for POST and
            // PUT. For them the limit is checked in requestWithEncodedBody, before the body is
            // encoded.
            return bool(SDPJSONRequestSerializer::serializer()->requestWithMethodURLStringParametersError(
                "POST", "http://h.test/p", deep, e));
        },
        [&](Value* e) {
            return bool(CRPropertyListRequestSerializer::serializer()->requestWithMethodURLStringParametersError(
                "PUT", "http://h.test/p", deep, e));
        },
    };
    for (size_t i = 0; i < bodies.size(); ++i) {
        // A fresh error for each form, so that one left by the form before cannot satisfy the
        // check.
        Value error;
        EXPECT_FALSE(bodies[i](&error)) << i;
        EXPECT_EQ(error.code(), NSURLErrorCannotDecodeContentData) << i;
    }
}

// "b" is given first and "a" comes out first, with the space written as %20. The full list of
// header fields also proves that a GET gets no Content-Type.
TEST_F(RequestSerializerTest, GetPutsSortedEscapedParametersIntoTheURL) {
    auto s = CRHTTPRequestSerializer::serializer();
    Value error;
    auto r =
        s->requestWithMethodURLStringParametersError("GET", "http://h.test/p", D({{"b", 2}, {"a", "x y"}}), &error);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->URL().absoluteString(), "http://h.test/p?a=x%20y&b=2");
    EXPECT_TRUE(r->HTTPBody().isNil());
    std::vector<std::string> fields;
    for (auto& [k, v] : r->headerList()) fields.push_back(k);
    EXPECT_EQ(fields, (std::vector<std::string>{"Accept-Language", "User-Agent"}));

    // Two things at once: a lower-case method still counts as a URI method, and a URL that has a
    // query is continued with "&" instead of a second "?".
    r = s->requestWithMethodURLStringParametersError("get", "http://h.test/p?k=v", D({{"a", 1}}), nullptr);
    EXPECT_EQ(r->URL().absoluteString(), "http://h.test/p?k=v&a=1");
    r = s->requestWithMethodURLStringParametersError("DELETE", "http://h.test/p", D({{"a", 1}}), nullptr);
    EXPECT_EQ(r->URL().absoluteString(), "http://h.test/p?a=1");
}

// Even nil parameters give a POST an empty data body and the form type. With parameters the URL
// stays as it was, since they go into the body only.
TEST_F(RequestSerializerTest, BodyMethodsAlwaysGetAFormBody) {
    auto s = SDPHTTPRequestSerializer::serializer();
    auto r = s->requestWithMethodURLStringParametersError("POST", "http://h.test/p", Value(), nullptr);
    // Asserted first, because bodyText reads the bytes without asking whether there are any.
    ASSERT_TRUE(r->HTTPBody().isData());
    EXPECT_EQ(bodyText(r), "");
    EXPECT_EQ(r->valueForHTTPHeaderField("Content-Type").str(), "application/x-www-form-urlencoded");
    for (const char* method : {"PUT", "PATCH"}) {
        r = s->requestWithMethodURLStringParametersError(method, "http://h.test/p", D({{"a", "&"}}), nullptr);
        EXPECT_EQ(bodyText(r), "a=%26") << method;
        EXPECT_EQ(r->URL().absoluteString(), "http://h.test/p");
    }
    auto typed = NSMutableURLRequest::requestWithURL(Value::url("http://h.test/"));
    typed->setHTTPMethod("POST");
    // Lower-case on purpose: the lookup of "Content-Type" has to find this field, or the form type
    // would be put in its place. The body is form-encoded all the same.
    typed->setValueForHTTPHeaderField(Value("text/plain"), "content-type");
    r = s->requestBySerializingRequestWithParametersError(typed, D({{"a", 1}}), nullptr);
    EXPECT_EQ(r->valueForHTTPHeaderField("Content-Type").str(), "text/plain");
    EXPECT_EQ(bodyText(r), "a=1");
}

// An empty dictionary is not nil, so it is encoded, to an empty string. kAppendsEmptyQuery then
// decides: CR keeps the URL, SDP adds the "?" with nothing after it.
TEST_F(RequestSerializerTest, EmptyQueryDiffersBetweenTheCopies) {
    auto cr = CRHTTPRequestSerializer::serializer()->requestWithMethodURLStringParametersError(
        "GET", "http://h.test/p", Value::dictionary(), nullptr);
    auto sdp = SDPHTTPRequestSerializer::serializer()->requestWithMethodURLStringParametersError(
        "GET", "http://h.test/p", Value::dictionary(), nullptr);
    EXPECT_EQ(cr->URL().absoluteString(), "http://h.test/p");
    EXPECT_EQ(sdp->URL().absoluteString(), "http://h.test/p?");
}

TEST_F(RequestSerializerTest, AcceptLanguageListsAtMostSixWithDescendingQ) {
    // Has to come before serializer(), which reads the languages once. Of the eight entries, "g"
    // and "h" fall away because the list ends when q reaches 0.5.
    DeviceProfile::shared()->setValue("preferredLanguages", A({"a", "b", "c", "d", "e", "f", "g", "h"}));
    auto s = CRHTTPRequestSerializer::serializer();
    EXPECT_EQ(s->valueForHTTPHeaderField("Accept-Language").str(),
              "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
    EXPECT_EQ(http_detail::acceptLanguageHeader({}), "");
}

TEST_F(RequestSerializerTest, UserAgentNamesAppDeviceAndScale) {
    auto s = SDPHTTPRequestSerializer::serializer();
    EXPECT_EQ(s->valueForHTTPHeaderField("User-Agent").str(), "TestApp/1.0 (iPhone; iOS 15.0; Scale/3.00)");
    std::string ascii;
    // False stands for "nothing to convert"; userAgentHeader then uses the text as it is.
    EXPECT_FALSE(http_detail::transliterateToASCII("plain", ascii));
    // Every script is written in Latin letters; letters that stand for two
    // Latin letters keep both.
    struct Case {
        // Some literals below are split in two because a hex escape takes in every hex digit after
        // it: the "e" of "Strasse" and the "d" of "Lodz" would otherwise become part of the
        // escape.
        const char* in;
        const char* out;
    } letters[] = {
        {"Caf\xC3\xA9 \xE4\xB8\xAD", "Cafe zhong"},                      // Café 中
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "Moskva"},  // Москва
        {"\xCE\xB1\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "athena"},          // αθήνα
        {"\xF0\x9F\x98\x80!", "!"},                                      // an emoji has no Latin form
        {"\xC3\x86gir \xC3\xA6", "AEgir ae"},                            // Æ æ
        {"Stra\xC3\x9F"
         "e",
         "Strasse"},                             // ß
        {"\xC3\x9Eor \xC3\xBE", "THor th"},      // Þ þ
        {"\xC5\x92uvre \xC5\x93", "OEuvre oe"},  // Œ œ
        {"\xC4\xB2s \xC4\xB3", "IJs ij"},        // Ĳ ĳ
        {"\xC3\x98re \xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "Ore Lodz"},
    };
    for (const auto& c : letters) {
        // `ascii` is reused from case to case, so this also checks that the former result is
        // cleared and not added to.
        EXPECT_TRUE(http_detail::transliterateToASCII(c.in, ascii));
        EXPECT_EQ(ascii, c.out) << c.in;
    }
}

// An app whose executable is named in Chinese characters.
class ChineseNamedAppTest : public RequestSerializerTest {
protected:
    // Starts from a copy of the base fixture's dictionary and changes the executable alone, so the
    // version in the expected header is still 1.0.
    Value infoDictionary() const override {
        Value info = PlatformTest::infoDictionary().mutableCopy();
        info.set("CFBundleExecutable", Value("\xE6\xB8\xB8\xE6\x88\x8F"));  // 游戏
        return info;
    }
};

// The transform puts a space between the two syllables, and the space stays in the product name:
// "you xi".
TEST_F(ChineseNamedAppTest, UserAgentIsWrittenInASCII) {
    EXPECT_EQ(CRHTTPRequestSerializer::serializer()->valueForHTTPHeaderField("User-Agent").str(),
              "you xi/1.0 (iPhone; iOS 15.0; Scale/3.00)");
}

TEST_F(RequestSerializerTest, OnlySettingsThatWereSetReachTheRequest) {
    auto s = CRHTTPRequestSerializer::serializer();
    auto r = s->requestWithMethodURLStringParametersError("GET", "http://h.test/", Value(), nullptr);
    // 60 is the request's own default. The serializer's timeout was never set, so it must not be
    // copied over it.
    EXPECT_EQ(r->timeoutInterval(), 60);
    EXPECT_TRUE(r->HTTPShouldHandleCookies());
    // Nothing changed yet: the request still gets the default headers.
    EXPECT_EQ(r->valueForHTTPHeaderField("User-Agent"), s->valueForHTTPHeaderField("User-Agent"));
    EXPECT_EQ(r->valueForHTTPHeaderField("Accept-Language"), s->valueForHTTPHeaderField("Accept-Language"));
    s->setTimeoutInterval(30);
    s->setHTTPShouldHandleCookies(false);
    // Setting by key has to raise the same observation as the setter, or the value would be stored
    // but not reach any request.
    s->setValueForKey(Value(false), "allowsCellularAccess");  // by key counts too
    r = s->requestWithMethodURLStringParametersError("GET", "http://h.test/", Value(), nullptr);
    EXPECT_EQ(r->timeoutInterval(), 30);
    EXPECT_FALSE(r->HTTPShouldHandleCookies());
    EXPECT_FALSE(r->allowsCellularAccess());
    EXPECT_EQ(r->networkServiceType(), 0u);
    // Three names: timeout, cookies and cellular access. The network service type joins them
    // further down and makes four.
    EXPECT_EQ(s->mutableObservedChangedKeyPaths().count(), 3u);
    s->setNetworkServiceType(3);
    r = s->requestWithMethodURLStringParametersError("GET", "http://h.test/", Value(), nullptr);
    EXPECT_EQ(r->networkServiceType(), 3u);
    // A request is copied more than once on its way through the serializer, so a setting has to
    // survive copying.
    EXPECT_EQ(r->copy()->networkServiceType(), 3u);
    EXPECT_EQ(s->mutableObservedChangedKeyPaths().count(), 4u);
}

TEST_F(RequestSerializerTest, DefaultHeadersYieldToTheRequestsOwnAndCanBeRemoved) {
    auto s = CRHTTPRequestSerializer::serializer();
    s->setValueForHTTPHeaderField(Value("1"), "X-Token");
    s->setAuthorizationHeaderFieldWithUsernamePassword("user", "pass");
    // The Base64 form of "user:pass".
    EXPECT_EQ(s->valueForHTTPHeaderField("Authorization").str(), "Basic dXNlcjpwYXNz");
    auto base = NSMutableURLRequest::requestWithURL(Value::url("http://h.test/"));
    // Differs from the default "X-Token" in letter case only. The two have to count as the same
    // field, with the request's own value kept.
    base->setValueForHTTPHeaderField(Value("mine"), "x-token");
    auto r = s->requestBySerializingRequestWithParametersError(base, Value(), nullptr);
    EXPECT_EQ(r->valueForHTTPHeaderField("X-Token").str(), "mine");
    // A nil value removes the field from the table instead of storing an empty one.
    s->setValueForHTTPHeaderField(Value(), "X-Token");
    s->clearAuthorizationHeader();
    EXPECT_TRUE(s->valueForHTTPHeaderField("X-Token").isNil());
    // Looks at the snapshot, so the removal is checked through the whole table as well as through
    // the single-field getter.
    EXPECT_TRUE(s->HTTPRequestHeaders()["Authorization"].isNil());
}

TEST_F(RequestSerializerTest, QueryBlockErrorsReachTheCaller) {
    auto s = SDPHTTPRequestSerializer::serializer();
    // The error slot is what fails the request; nil alone would only mean that there is no query.
    s->setQueryStringSerializationWithBlock([](const auto&, const Value&, Value* error) {
        *error = Value::error("test", 7);
        return Value();
    });
    Value error;
    EXPECT_FALSE(s->requestWithMethodURLStringParametersError("GET", "http://h.test/", D({{"a", 1}}), &error));
    EXPECT_EQ(error.code(), 7);
    // Also drops the failing block. With a style other than 0 no query is made, so the parameters
    // are left out and the URL stays unchanged.
    s->setQueryStringSerializationWithStyle(1);  // a style without a query string
    auto r = s->requestWithMethodURLStringParametersError("GET", "http://h.test/", D({{"a", 1}}), nullptr);
    EXPECT_EQ(r->URL().absoluteString(), "http://h.test/");
}

TEST_F(RequestSerializerTest, CopiesAndArchivesKeepHeadersAndStyleOnly) {
    auto s = CRJSONRequestSerializer::serializerWithWritingOptions(2);
    s->setValueForHTTPHeaderField(Value("v"), "X-A");
    s->setQueryStringSerializationWithStyle(3);
    // The timeout and the encoding are set only to show below that a copy does not take them over.
    s->setTimeoutInterval(5);
    s->setStringEncoding(1);
    // The cast succeeds only if copy() created an object of the subclass and not of the base
    // class.
    auto copy = std::dynamic_pointer_cast<CRJSONRequestSerializer>(s->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->valueForHTTPHeaderField("X-A").str(), "v");
    EXPECT_EQ(copy->queryStringSerializationStyle(), 3u);
    // The base class knows nothing of writing options, so this value has to be carried over by the
    // JSON serializer itself, here and in the archive.
    EXPECT_EQ(copy->writingOptions(), 2u);
    // Back at the value init sets, not the 1 given above.
    EXPECT_EQ(copy->stringEncoding(), 4u);
    EXPECT_EQ(copy->mutableObservedChangedKeyPaths().count(), 0u);

    Value archive = NSKeyedArchiver::archivedDataWithRootObject(Value(s));
    ASSERT_TRUE(archive.isData());
    // The class name is the flavour's prefix and the stem joined, "CR" + "JSONRequestSerializer";
    // the archive is read back under that name.
    Value back = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError("CRJSONRequestSerializer", archive);
    auto restored = back.as<CRJSONRequestSerializer>();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->valueForHTTPHeaderField("X-A").str(), "v");
    EXPECT_EQ(restored->queryStringSerializationStyle(), 3u);
    EXPECT_EQ(restored->writingOptions(), 2u);
}

TEST_F(RequestSerializerTest, JSONSerializerBodiesAndURIMethods) {
    auto s = CRJSONRequestSerializer::serializer();
    // For a URI method the JSON serializer falls back to the query string of the base class, and
    // neither a body nor a JSON type may appear.
    auto r = s->requestWithMethodURLStringParametersError("GET", "http://h.test/", D({{"a", 1}}), nullptr);
    EXPECT_EQ(r->URL().absoluteString(), "http://h.test/?a=1");
    EXPECT_TRUE(r->HTTPBody().isNil());
    EXPECT_TRUE(r->valueForHTTPHeaderField("Content-Type").isNil());
    r = s->requestWithMethodURLStringParametersError("POST", "http://h.test/", D({{"a", 1}}), nullptr);
    EXPECT_EQ(bodyText(r), "{\"a\":1}");
    EXPECT_EQ(r->valueForHTTPHeaderField("Content-Type").str(), "application/json");
    // Unlike the form serializer, nil parameters leave a POST without body and without
    // Content-Type.
    r = s->requestWithMethodURLStringParametersError("POST", "http://h.test/", Value(), nullptr);
    EXPECT_TRUE(r->HTTPBody().isNil());
    EXPECT_TRUE(r->valueForHTTPHeaderField("Content-Type").isNil());
}

TEST_F(RequestSerializerTest, InvalidJSONParametersDifferBetweenTheCopies) {
    // A date has no JSON form, so encoding the body fails.
    Value params = D({{"when", Value::date(0)}});
    Value error;
    EXPECT_FALSE(CRJSONRequestSerializer::serializer()->requestWithMethodURLStringParametersError(
        "POST", "http://h.test/", params, &error));
    // The strict copy gives no request at all, and the error names the reason.
    EXPECT_EQ(error.domain(), kHTTPRequestSerializationErrorDomain);
    EXPECT_EQ(error.code(), -1016);
    EXPECT_EQ(error.userInfo()[NSLocalizedFailureReasonErrorKey].str(), "The `parameters` argument is not valid JSON.");

    // Cleared so that the error of the CR call cannot satisfy the last check. SDP returns a
    // request without a body and reports the error beside it.
    error = Value();
    auto r = SDPJSONRequestSerializer::serializer()->requestWithMethodURLStringParametersError("POST", "http://h.test/",
                                                                                               params, &error);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->HTTPBody().isNil());
    EXPECT_FALSE(error.isNil());
}

TEST_F(RequestSerializerTest, PropertyListSerializerWritesXML) {
    auto s = SDPPropertyListRequestSerializer::serializer();
    auto r = s->requestWithMethodURLStringParametersError("POST", "http://h.test/", D({{"a", 1}}), nullptr);
    EXPECT_EQ(r->valueForHTTPHeaderField("Content-Type").str(), "application/x-plist");
    uint64_t format = 0;
    // Read back instead of compared as text, so the test depends on the format and the content but
    // not on how the XML is laid out.
    Value back = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(r->HTTPBody(), 0, &format);
    EXPECT_EQ(format, NSPropertyListXMLFormat_v1_0);
    EXPECT_EQ(back, D({{"a", 1}}));
}

}  // namespace
