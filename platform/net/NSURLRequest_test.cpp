/*
 * Checks requests, HTTP responses and the header parsers from outside, through their public calls.
 * The request tests edit a mutable request and its copies and look for changes leaking between
 * them. The response tests feed header lists to the factory and compare what it derives from them.
 * The last test sends random text through the same response path and on to the cookie and
 * certificate parsers, checking rules that must hold for whatever they return.
 */
#include "platform/net/NSURLRequest.h"

#include <gtest/gtest.h>

#include "platform/net/NSURLResponse.h"

TEST(NSURLRequest, HeadersAreCaseInsensitiveAndKeepTheirOrder) {
    auto r = NSMutableURLRequest::requestWithURL(Value::url("https://example.com/a?b=1"));
    r->setValueForHTTPHeaderField("1", "X-First");
    r->setValueForHTTPHeaderField("text/plain", "Content-Type");
    r->setValueForHTTPHeaderField("2", "x-first");  // replaces in place, keeps the first spelling
    r->addValueForHTTPHeaderField("gzip", "Accept-Encoding");
    r->addValueForHTTPHeaderField("br", "ACCEPT-ENCODING");
    // Five calls leave three fields: X-First was set twice and Accept-Encoding was added to under
    // two spellings.
    ASSERT_EQ(r->headerList().size(), 3u);
    EXPECT_EQ(r->headerList()[0], (std::pair<std::string, std::string>{"X-First", "2"}));
    EXPECT_EQ(r->valueForHTTPHeaderField("accept-encoding").str(), "gzip, br");
    // Removal also ignores case, so the field set as Content-Type goes and two remain for the
    // dictionary count below.
    r->setValueForHTTPHeaderField(Value(), "CONTENT-TYPE");
    EXPECT_TRUE(r->valueForHTTPHeaderField("Content-Type").isNil());
    EXPECT_EQ(r->allHTTPHeaderFields().count(), 2u);
    EXPECT_EQ(r->HTTPMethod(), "GET");
    EXPECT_EQ(r->timeoutInterval(), 60);
}

TEST(NSURLRequest, CopiesAreIndependentAndKeepProperties) {
    auto r = NSMutableURLRequest::requestWithURL(Value::url("http://h/x"));
    r->setHTTPMethod("POST");
    r->setHTTPBody(Value::data("abc", 3));
    r->setPropertyForKey(Value(true), "handled");
    auto copy = r->mutableCopy();
    copy->setValueForHTTPHeaderField("v", "X-Only-Copy");
    // A nil value erases the property in the copy's own map; the original must still have it.
    copy->setPropertyForKey(Value(), "handled");
    EXPECT_TRUE(r->valueForHTTPHeaderField("X-Only-Copy").isNil());
    EXPECT_TRUE(r->propertyForKey("handled").boolValue());
    EXPECT_TRUE(copy->propertyForKey("handled").isNil());
    EXPECT_TRUE(r->isEqual(r->copy().get()));
    // The extra header is what makes these differ. The erased property would not, since isEqual
    // does not look at properties.
    EXPECT_FALSE(r->isEqual(copy.get()));
    // A body stream and a body exclude each other.
    copy->setHTTPBodyStream(NSInputStream::inputStreamWithData(Value::data("s", 1)));
    EXPECT_TRUE(copy->HTTPBody().isNil());
    EXPECT_TRUE(r->HTTPBody().isData());
}

TEST(NSURLRequest, ANonURLGivesNoURL) {
    EXPECT_TRUE(NSURLRequest::requestWithURL(Value::url("not a url at all"))->URL().isNil());
    // This value is a string that merely looks like an address. The factory tests the kind of
    // value, so the text is not converted.
    EXPECT_TRUE(NSURLRequest::requestWithURL(Value("http://text.not.url"))->URL().isNil());
}

TEST(NSHTTPURLResponse, ReadsTypeLengthAndFileNameFromTheHeaders) {
    // Each row gives a URL and headers, then the expected results. An empty mime or encoding
    // stands for nil, and -1 for an unknown length. The rows cover lower-casing, a quoted charset,
    // a length with trailing junk ("12x"), a file name with a path in front, and a gzip body whose
    // stated length of 10 must not be reported.
    struct Case {
        std::string url;
        HTTPHeaderList headers;
        std::string mime, encoding;
        int64_t length;
        std::string filename;
    } cases[] = {
        {"http://h/dir/file.zip?x=1",
         {{"Content-Type", "Application/Zip"}, {"Content-Length", "42"}},
         "application/zip",
         "",
         42,
         "file.zip"},
        {"http://h/page", {{"content-type", "text/html; charset=\"UTF-8\""}}, "text/html", "utf-8", -1, "page"},
        {"http://h/", {{"Content-Length", "12x"}}, "", "", -1, "Unknown"},
        {"http://h/a", {{"Content-Disposition", "attachment; filename=\"../../evil.txt\""}}, "", "", -1, "evil.txt"},
        {"http://h/a", {{"Content-Length", "10"}, {"Content-Encoding", "gzip"}}, "", "", -1, "a"},
    };
    for (auto& c : cases) {
        auto r = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(Value::url(c.url), 200, "HTTP/1.1",
                                                                                     c.headers);
        ASSERT_TRUE(r) << c.url;
        // The getter gives nil for an unknown type, so nil is mapped to the empty text used in the
        // table.
        EXPECT_EQ(r->MIMEType().isNil() ? "" : r->MIMEType().str(), c.mime) << c.url;
        EXPECT_EQ(r->textEncodingName().isNil() ? "" : r->textEncodingName().str(), c.encoding) << c.url;
        EXPECT_EQ(r->expectedContentLength(), c.length) << c.url;
        EXPECT_EQ(r->suggestedFilename(), c.filename) << c.url;
    }
}

TEST(NSHTTPURLResponse, RepeatedFieldsJoinAndBadInputGivesNone) {
    auto r = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(
        Value::url("http://h/"), 404, "HTTP/1.1", {{"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->valueForHTTPHeaderField("SET-COOKIE").str(), "a=1, b=2");
    EXPECT_EQ(r->allHeaderFields().count(), 1u);
    // The factory refuses a value that is not a URL and a status below 100, here 42, by returning
    // nullptr.
    EXPECT_EQ(NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(Value(), 200, "", {}), nullptr);
    EXPECT_EQ(NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(Value::url("http://h/"), 42, "", {}),
              nullptr);
    EXPECT_EQ(NSHTTPURLResponse::localizedStringForStatusCode(404), "not found");
    // 299 and 599 have no wording of their own, so they take the text of their hundred.
    EXPECT_EQ(NSHTTPURLResponse::localizedStringForStatusCode(299), "success");
    EXPECT_EQ(NSHTTPURLResponse::localizedStringForStatusCode(599), "server error");
}

#include <random>

#include "platform/net/NSHTTPCookie.h"
#include "platform/net/SecTrust.h"

// Seeded random texts made of the characters the parsers split on.
TEST(HeaderParsing, RandomFieldsNeverBreakTheParsers) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(20261212);
    // The literal is split after \xff on purpose: a hex escape takes in all hex digits that
    // follow, and the E of Expires is one. The byte 0xff also exercises characters that are
    // negative where char is signed.
    const std::string alphabet =
        "ab=;,\" /\\.\t-0123456789%\x01\xff"
        "ExpiresDomainPathMax-Agefilename";
    // Lengths run from 0 to max - 1, so empty values occur too. max must not be 0, because it is
    // the divisor.
    auto text = [&](size_t max) {
        std::string s(rng() % max, ' ');
        for (auto& c : s) c = alphabet[rng() % alphabet.size()];
        return s;
    };
    Value url = Value::url("https://www.example.com/dir/page");
    for (int i = 0; i < 3000; ++i) {
        HTTPHeaderList headers = {{"Content-Type", text(40)},
                                  {"Content-Length", text(12)},
                                  {"Content-Disposition", text(60)},
                                  {"Set-Cookie", text(80)},
                                  {"Content-Encoding", text(8)}};
        auto r = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(url, 200, "HTTP/1.1", headers);
        ASSERT_TRUE(r);
        EXPECT_GE(r->expectedContentLength(), -1);
        std::string name = r->suggestedFilename();
        // Whatever the disposition header holds, the name must stay a single path component.
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_NE(name, "..");
        for (auto& c : NSHTTPCookie::cookiesWithResponseHeaderFieldsForURL(r->allHeaderFields(), url)) {
            EXPECT_FALSE(c->name().empty());
            EXPECT_TRUE(c->matchesURL(url) || !c->path().empty());
        }
        std::string der = text(200);
        // The alphabet contains '0', which is 0x30, the byte a DER certificate starts with, so
        // some of these texts begin the way a real one does.
        EXPECT_EQ(SecCertificateCreateWithBytes(Bytes(der.begin(), der.end())), nullptr);
    }
}
