/*
 * Drives the response serializers of both copies, CR and SDP, with hand-made responses and bodies,
 * so no session or network takes part. Most tests hand an error slot to
 * responseObjectForResponseDataError and judge the returned object and the slot separately,
 * because a serializer can give an object together with an error, or neither of them. Where the
 * two copies behave differently, a test runs the same input through both and states each result.
 * Images and property lists are encoded on the spot rather than loaded from files, and the XML
 * checks are a template run once per copy.
 */
#include "http/HTTPResponseSerializer.h"

#include <gtest/gtest.h>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSXMLParser.h"
#include "platform/graphics/GraphicsTestSupport.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/NSURLError.h"
#include "platform/testing/PlatformTest.h"

namespace {

class ResponseSerializerTest : public PlatformTest {};

// A null type leaves the Content-Type header out altogether, which is how the untyped 204 response
// further down is made.
std::shared_ptr<NSURLResponse> response(int status, const char* type, const char* url = "http://h.test/r") {
    HTTPHeaderList headers;
    if (type) headers.emplace_back("Content-Type", type);
    return NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(Value::url(url), status, "HTTP/1.1",
                                                                               headers);
}
Value bytes(const std::string& s) { return Value::data(s.data(), s.size()); }

// The table walks the edges of the accepted status range: 200 and 299 pass, 199 and 300 do not.
// The last row fails on both status and type, and there the status code -1011 is the one on the
// outside.
TEST_F(ResponseSerializerTest, StatusAndContentTypeRanges) {
    struct Case {
        int status;
        const char* type;
        bool valid;
        int64_t code;  // 0: no error made
    } cases[] = {
        {200, "application/json", true, 0},      {299, "text/json", true, 0},
        {199, "application/json", false, -1011}, {300, "application/json", false, -1011},
        {404, "text/javascript", false, -1011},  {200, "text/html", false, -1016},
        {500, "text/html", false, -1011},
    };
    auto s = CRJSONResponseSerializer::serializer();
    for (const auto& c : cases) {
        // A fresh slot for each case, so that a passing case reads nil and not the error left by
        // the case before it.
        Value error;
        EXPECT_EQ(s->validateResponseDataError(response(c.status, c.type), bytes("{}"), &error), c.valid) << c.status;
        EXPECT_EQ(error.isNil() ? 0 : error.code(), c.code) << c.status << c.type;
        if (!error.isNil()) {
            EXPECT_EQ(error.domain(), kHTTPResponseSerializationErrorDomain);
        }
    }
    // With 500 and text/html both checks fail. The content-type error is made first and ends up
    // beneath the status error, so a caller who looks at the outer code alone sees -1011.
    Value both;
    s->validateResponseDataError(response(500, "text/html"), bytes("x"), &both);
    EXPECT_EQ(both.userInfo()[NSUnderlyingErrorKey].code(), -1016);
    EXPECT_TRUE(both.userInfo()[kHTTPNetworkingOperationFailingURLResponseErrorKey].isObject());
    EXPECT_EQ(both.userInfo()[kHTTPNetworkingOperationFailingURLResponseDataErrorKey], bytes("x"));
    // The expected text takes the status phrase from the platform, so the test does not depend on
    // its wording; the " (500)" at the end is fixed.
    EXPECT_EQ(both.userInfo()[NSLocalizedDescriptionKey].str(),
              "Request failed: " + NSHTTPURLResponse::localizedStringForStatusCode(500) + " (500)");
}

// A status failure does not stop parsing as long as the content type is acceptable: the caller
// gets the decoded error body and the -1011 error together. A wrong content type does stop the
// JSON serializer, while the base serializer hands the bytes back in either case.
TEST_F(ResponseSerializerTest, JSONKeepsTheObjectOnAStatusFailure) {
    Value error;
    Value object = SDPJSONResponseSerializer::serializer()->responseObjectForResponseDataError(
        response(500, "application/json"), bytes("{\"a\":1}"), &error);
    EXPECT_EQ(object, D({{"a", 1}}));
    EXPECT_EQ(error.code(), -1011);

    // Cleared so that the -1011 from the call above cannot be taken for, or mixed with, the error
    // of the next call.
    error = Value();
    auto raw = CRHTTPResponseSerializer::serializer();
    raw->setAcceptableContentTypes(Value::set({"application/json"}));
    // The base class does no parsing, so it returns the body unchanged even though validation has
    // just failed with -1016.
    EXPECT_EQ(raw->responseObjectForResponseDataError(response(200, "text/html"), bytes("<p>"), &error), bytes("<p>"));
    EXPECT_EQ(error.code(), -1016);
    error = Value();
    EXPECT_TRUE(CRJSONResponseSerializer::serializer()
                    ->responseObjectForResponseDataError(response(200, "text/html"), bytes("<p>"), &error)
                    .isNil());
    EXPECT_EQ(error.code(), -1016);
}

// A body of one space is treated like an empty one: it never reaches the JSON parser, which would
// report it as an error.
TEST_F(ResponseSerializerTest, EmptyAndBlankBodiesGiveNothingWithoutError) {
    auto s = CRJSONResponseSerializer::serializer();
    for (const char* body : {"", " "}) {
        Value error;
        EXPECT_TRUE(
            s->responseObjectForResponseDataError(response(200, "application/json"), bytes(body), &error).isNil());
        EXPECT_TRUE(error.isNil());
    }
}

// For a response with neither type nor body, CR passes and SDP refuses. The refusal comes without
// an error, since -1016 is made only for a non-empty body, so a caller has to test the returned
// bool and not the slot.
TEST_F(ResponseSerializerTest, UntypedEmptyResponseDiffersBetweenTheCopies) {
    Value error;
    EXPECT_TRUE(
        CRJSONResponseSerializer::serializer()->validateResponseDataError(response(204, nullptr), Value(), &error));
    EXPECT_FALSE(
        SDPJSONResponseSerializer::serializer()->validateResponseDataError(response(204, nullptr), Value(), &error));
    // Both calls shared this slot, so nil here shows that neither of them wrote an error.
    EXPECT_TRUE(error.isNil());
}

// The type is acceptable, so the broken body is still parsed after the 404. The parse error then
// becomes the outer one, and the earlier -1011 is kept beneath it.
TEST_F(ResponseSerializerTest, ParseErrorsChainOverTheValidationError) {
    Value error;
    EXPECT_TRUE(CRJSONResponseSerializer::serializer()
                    ->responseObjectForResponseDataError(response(404, "application/json"), bytes("{oops"), &error)
                    .isNil());
    EXPECT_EQ(error.domain(), "NSFoundationErrorDomain");
    EXPECT_EQ(error.userInfo()[NSUnderlyingErrorKey].code(), -1011);
}

// Both copies drop dictionary keys whose value is null, at every depth, so {"x":null} becomes an
// empty dictionary. They part ways over arrays: [1,null,{"x":null}] becomes [1,{}] in CR and
// [1,null,{}] in SDP.
TEST_F(ResponseSerializerTest, NullRemovalDiffersBetweenTheCopies) {
    std::string body = R"({"gone":null,"kept":[1,null,{"x":null}]})";
    auto cr = CRJSONResponseSerializer::serializer();
    cr->setRemovesKeysWithNullValues(true);
    // Reading option 1 is set on the SDP side only. The result must then still be mutable after
    // the nulls are gone, in the nested array as well as at the top, while CR with option 0 gives
    // an immutable one.
    auto sdp = SDPJSONResponseSerializer::serializerWithReadingOptions(1);
    sdp->setRemovesKeysWithNullValues(true);
    Value a = cr->responseObjectForResponseDataError(response(200, "application/json"), bytes(body), nullptr);
    Value b = sdp->responseObjectForResponseDataError(response(200, "application/json"), bytes(body), nullptr);
    EXPECT_EQ(a, D({{"kept", A({1, Value::dictionary()})}}));
    EXPECT_FALSE(a.isMutable());
    EXPECT_EQ(b, D({{"kept", A({1, Value::null(), Value::dictionary()})}}));
    EXPECT_TRUE(b.isMutable());
    EXPECT_TRUE(b["kept"].isMutable());
}

// Status and type are checked on HTTP responses only: a plain NSURLResponse of type image/png
// passes even the JSON serializer.
TEST_F(ResponseSerializerTest, NonHTTPResponsesAndOpenStatusSetsPass) {
    auto file = NSURLResponse::responseWithURL(Value::url("file:///x"), "image/png", 3, "");
    EXPECT_TRUE(CRJSONResponseSerializer::serializer()->validateResponseDataError(file, bytes("abc"), nullptr));
    auto s = SDPHTTPResponseSerializer::serializer();
    // A nil set lifts the status check, which is why the 404 below passes. An empty index set
    // would be something else, as it contains no status at all.
    s->setAcceptableStatusCodes(Value());
    Value error;
    EXPECT_TRUE(s->validateResponseDataError(response(404, "text/plain"), bytes("x"), &error));
    EXPECT_TRUE(error.isNil());
}

TEST_F(ResponseSerializerTest, PropertyListsParseAnyFormat) {
    // Written in format 200 while the serializer keeps its default format of 100, so the test
    // shows that the setting does not limit which format can be read.
    Value plist = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(D({{"k", "v"}}), 200);
    Value error;
    EXPECT_EQ(CRPropertyListResponseSerializer::serializer()->responseObjectForResponseDataError(
                  response(200, "application/x-plist"), plist, &error),
              D({{"k", "v"}}));
    // Unreadable bytes give nil together with an error here, whereas the image serializer gives
    // nil alone.
    EXPECT_TRUE(SDPPropertyListResponseSerializer::serializer()
                    ->responseObjectForResponseDataError(response(200, "application/x-plist"), bytes("nope"), &error)
                    .isNil());
    EXPECT_FALSE(error.isNil());
}

// A w x h PNG (or JPEG) whose left half is opaque red and right half
// half-transparent blue.
Value encodedPicture(size_t w, size_t h, const char* type = "public.png") {
    // Pixels are written as red, green, blue, alpha: 0xFF0000FF is opaque red, and 0x0000FF80 is
    // blue with an alpha of 128 out of 255. The translucent half gives the encoded PNG a real
    // alpha channel.
    auto image = gfxtest::makeImage(w, h, [w](size_t x, size_t) { return x < w / 2 ? 0xFF0000FFu : 0x0000FF80u; });
    auto encoded = CGImageEncode(image, type, 0.9);
    return Value::data(encoded.data(), encoded.size());
}

// The JSON serializer comes first and refuses image/png, but its error must not reach the caller
// once the image serializer has produced an object.
TEST_F(ResponseSerializerTest, CompoundTakesTheFirstObjectAndDropsOtherErrors) {
    auto compound = CRCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
        {CRJSONResponseSerializer::serializer(), CRImageResponseSerializer::serializer()});
    Value error;
    auto image = compound->responseObjectForResponseDataError(response(200, "image/png"), encodedPicture(8, 4), &error)
                     .as<UIImage>();
    ASSERT_TRUE(image);
    EXPECT_EQ(CGImageGetWidth(image->CGImage()), 8u);
    EXPECT_TRUE(error.isNil());
    // Nobody yields: the compound's own base behaviour.
    EXPECT_EQ(compound->responseObjectForResponseDataError(response(200, "text/plain"), bytes("t"), &error),
              bytes("t"));
}

TEST_F(ResponseSerializerTest, ImagesAreDecodedAtTheScaleAndDrawnOnceWhenAsked) {
    struct Case {
        const char* mime;
        const char* type;
        bool inflate;
    } cases[] = {{"image/png", "public.png", true},
                 {"image/png", "public.png", false},
                 {"image/jpeg", "public.jpeg", true},
                 {"image/x-icon", "public.png", true}};
    for (const auto& c : cases) {
        auto s = SDPImageResponseSerializer::serializer();
        // At scale 2 the 16 x 6 pixel picture measures 8 x 3 points, which is what the size checks
        // below expect.
        s->setImageScale(2);
        s->setAutomaticallyInflatesResponseImage(c.inflate);
        Value error;
        auto image = s->responseObjectForResponseDataError(response(200, c.mime), encodedPicture(16, 6, c.type), &error)
                         .as<UIImage>();
        ASSERT_TRUE(image) << c.mime;
        EXPECT_TRUE(error.isNil());
        EXPECT_EQ(image->scale(), 2);
        EXPECT_EQ(image->size().width, 8);
        EXPECT_EQ(image->size().height, 3);
        CGImageAlphaInfo alpha = CGImageGetAlphaInfo(image->CGImage());
        if (c.inflate) {
            // Redrawn into the premultiplied-first (or skip-first) layout.
            EXPECT_TRUE(alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaNoneSkipFirst) << c.mime;
        }
        // Pixel (1, 1) lies in the red left half. The tolerance of 8 per channel allows for JPEG,
        // which does not keep colours exactly.
        uint32_t left = gfxtest::pixel(image->CGImage(), 1, 1);
        EXPECT_LE(gfxtest::channelDistance(left, 0xFF0000FF), 8) << std::hex << left << " " << c.mime;
    }
}

TEST_F(ResponseSerializerTest, ImagesThatAreTooLargeOrNoImagesAreNotRedrawn) {
    // The two sizes sit on either side of the limit: 1025 x 1024 is one column too wide and keeps
    // the alpha layout of the decoder, while 1024 x 1024 is still redrawn.
    auto s = CRImageResponseSerializer::serializer();
    Value error;
    // Above 1024 x 1024 pixels the decoded image comes back as it was decoded.
    auto large = s->responseObjectForResponseDataError(response(200, "image/png"), encodedPicture(1025, 1024), &error)
                     .as<UIImage>();
    ASSERT_TRUE(large);
    EXPECT_EQ(CGImageGetAlphaInfo(large->CGImage()), kCGImageAlphaLast);
    auto exact = s->responseObjectForResponseDataError(response(200, "image/png"), encodedPicture(1024, 1024), &error)
                     .as<UIImage>();
    ASSERT_TRUE(exact);
    EXPECT_EQ(CGImageGetAlphaInfo(exact->CGImage()), kCGImageAlphaPremultipliedFirst);
    // Bytes that are no image: no object and no error.
    EXPECT_TRUE(
        s->responseObjectForResponseDataError(response(200, "image/png"), bytes("not a picture"), &error).isNil());
    EXPECT_TRUE(error.isNil());
    // These six bytes are a GIF signature with no picture after it, so recognising the format is
    // not enough to get an image.
    EXPECT_FALSE(UIImage_CorvaneSafeImageLoading::cr_safeImageWithData(bytes("GIF89a")));
    EXPECT_TRUE(UIImage_SDPNetworkingSafeImageLoading::SDP_safeImageWithData(encodedPicture(2, 2)));
}

TEST_F(ResponseSerializerTest, ArchivesAndCopiesKeepSettings) {
    auto s = SDPJSONResponseSerializer::serializerWithReadingOptions(1);
    // The setter stores a copy, so a changed set has to be handed back through it; adding to this
    // mutable copy alone would not reach the serializer.
    Value types = s->acceptableContentTypes().mutableCopy();
    types.add("text/html");
    s->setAcceptableContentTypes(types);
    s->setRemovesKeysWithNullValues(true);
    Value archive = NSKeyedArchiver::archivedDataWithRootObject(Value(s));
    ASSERT_TRUE(archive.isData());
    // The class is looked up by its runtime name, which carries the prefix of the copy, here SDP.
    auto back = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError("SDPJSONResponseSerializer", archive)
                    .as<SDPJSONResponseSerializer>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->acceptableContentTypes().containsObject(Value("text/html")));
    // The status codes were never touched, so 250 inside and 300 outside show that the default
    // range survives the archive too.
    EXPECT_TRUE(back->acceptableStatusCodes().containsIndex(250));
    EXPECT_FALSE(back->acceptableStatusCodes().containsIndex(300));
    EXPECT_EQ(back->readingOptions(), 1u);
    EXPECT_TRUE(back->removesKeysWithNullValues());

    // copy() returns a pointer to the base type. The cast succeeds only if the override really
    // made a JSON serializer, not a plain one.
    auto copy = std::dynamic_pointer_cast<SDPJSONResponseSerializer>(s->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->acceptableContentTypes(), s->acceptableContentTypes());
    EXPECT_EQ(copy->readingOptions(), 1u);
    EXPECT_TRUE(copy->removesKeysWithNullValues());
}

// Collects element names and text from a parse.
class XMLOutline : public NSXMLParserDelegate {
public:
    // Grows by one "<name key=value>" for each start tag plus the text between tags. End tags
    // leave no trace, so a finished outline has no closing marks.
    std::string outline;
    void parserDidStartElementNamespaceURIQualifiedNameAttributes(NSXMLParser&, const std::string& name, const Value&,
                                                                  const Value&, const Value& attributes) override {
        outline += "<" + name;
        for (const auto& [k, v] : attributes.entries()) outline += " " + k.str() + "=" + v.str();
        outline += ">";
    }
    // Appends, because a parser may deliver one run of text in several pieces, for instance around
    // an entity.
    void parserFoundCharacters(NSXMLParser&, const std::string& s) override { outline += s; }
};

// Runs the same checks for whichever copy's serializer is given. A failing ASSERT returns from
// this helper only, so the calling test still goes on to the other copy.
template <class Serializer>
void checkXMLSerializer() {
    auto s = Serializer::serializer();
    EXPECT_EQ(s->acceptableContentTypes(), Value::set({"application/xml", "text/xml"}));
    const std::string body = "<?xml version=\"1.0\"?><feed v=\"2\"><item>one &amp; two</item></feed>";
    struct Case {
        int status;
        const char* type;
        bool withBody;
        bool parser;      // a parser comes back
        int64_t code;     // 0: no error
        int64_t beneath;  // the code under it, 0: none
    } cases[] = {
        {200, "application/xml", true, true, 0, 0},
        {201, "text/xml", true, true, 0, 0},
        {200, "application/json", true, false, -1016, 0},
        {200, "text/html", true, false, -1016, 0},
        {500, "text/xml", true, true, -1011, 0},
        {404, "text/plain", true, false, -1011, -1016},
        {200, "text/xml", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        Value error;
        // The case without a body passes a nil Value, not empty data, and expects neither a parser
        // nor an error.
        Value data = c.withBody ? bytes(body) : Value();
        Value object = s->responseObjectForResponseDataError(response(c.status, c.type), data, &error);
        EXPECT_EQ(object.isNil(), !c.parser) << c.status << " " << c.type;
        EXPECT_EQ(error.isNil() ? 0 : error.code(), c.code) << c.status << " " << c.type;
        // In the passing cases error is nil, and the lookup through it has to come out as nil as
        // well, giving 0.
        EXPECT_EQ(error.userInfo()[NSUnderlyingErrorKey].isNil() ? 0 : error.userInfo()[NSUnderlyingErrorKey].code(),
                  c.beneath);
        if (!c.parser) continue;
        // A parser over the body, not started yet: the caller runs it.
        auto parser = object.as<NSXMLParser>();
        ASSERT_TRUE(parser);
        EXPECT_TRUE(parser->parserError().isNil());
        auto outline = std::make_shared<XMLOutline>();
        // The delegate must be in place before parse() runs, and the local pointer keeps it alive
        // until the outline is compared.
        parser->setDelegate(outline);
        EXPECT_TRUE(parser->parse());
        // The entity has been decoded to a plain "&", and the missing end tags are the outline's
        // doing, not the parser's.
        EXPECT_EQ(outline->outline, "<feed v=2><item>one & two");
    }
    // Without an error slot a status failure gives nothing.
    EXPECT_TRUE(s->responseObjectForResponseDataError(response(500, "text/xml"), bytes(body), nullptr).isNil());
    // A malformed body still gives a parser; its parse reports the fault.
    auto broken = s->responseObjectForResponseDataError(response(200, "text/xml"), bytes("<feed>"), nullptr)
                      .template as<NSXMLParser>();
    ASSERT_TRUE(broken);
    // "<feed>" is never closed. The serializer does not look into the body, so this shows up only
    // when the caller parses.
    EXPECT_FALSE(broken->parse());
    EXPECT_EQ(broken->parserError().domain(), NSXMLParserErrorDomain);
    // Each response gets its own parser.
    Value a = s->responseObjectForResponseDataError(response(200, "text/xml"), bytes(body), nullptr);
    Value b = s->responseObjectForResponseDataError(response(200, "text/xml"), bytes(body), nullptr);
    EXPECT_FALSE(a.isIdenticalTo(b));

    auto copy = std::dynamic_pointer_cast<Serializer>(s->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->acceptableContentTypes(), s->acceptableContentTypes());
}

TEST_F(ResponseSerializerTest, XMLParserSerializerGivesAParserOverTheBody) {
    checkXMLSerializer<CRXMLParserResponseSerializer>();
    checkXMLSerializer<SDPXMLParserResponseSerializer>();
}

// The JSON serializer refuses application/xml and the next one in the list takes over. The nil
// error shows that the first refusal was dropped.
TEST_F(ResponseSerializerTest, CompoundFallsThroughToTheXMLParser) {
    auto compound = SDPCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
        {SDPJSONResponseSerializer::serializer(), SDPXMLParserResponseSerializer::serializer()});
    Value error;
    Value object =
        compound->responseObjectForResponseDataError(response(200, "application/xml"), bytes("<r/>"), &error);
    EXPECT_TRUE(object.as<NSXMLParser>());
    EXPECT_TRUE(error.isNil());
}

}  // namespace
