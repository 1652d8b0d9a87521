/*
 * Checks the multipart bodies that the two request serializers and the form object produce, byte
 * for byte wherever the wire form is fixed. Most cases build a request, read its body stream to
 * the end with drain, take the boundary out of its Content-Type header with boundaryOf, and
 * compare the bytes with a literal or with formBody. The boundary has to come from the same
 * request as the body, because the expected text is built around it. Other cases work on the form
 * object directly, to reach part lengths, guessed types, append errors and throttled reads.
 */
#include "http/MultipartFormData.h"

#include <gtest/gtest.h>

#include <fstream>

#include "http/HTTPRequestSerializer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSThread.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"

namespace {

class MultipartTest : public PlatformTest {
protected:
    // Reads the whole body stream of a request with reads of at most `room` bytes.
    static std::string drain(const std::shared_ptr<NSURLRequest>& r, size_t room = 4096, size_t* maxRead = nullptr) {
        auto stream = r->HTTPBodyStream();
        std::string out;
        // A request without a body stream gives an empty string, so the caller sees a mismatch in
        // its comparison instead of a null dereference.
        if (!stream) return out;
        stream->open();
        std::vector<uint8_t> buffer(room);
        for (;;) {
            long n = stream->readMaxLength(buffer.data(), room);
            // Zero and negative results both end the loop, so an end and a failure look alike
            // here. Callers notice a body cut short by comparing its bytes or its length.
            if (n <= 0) break;
            // Keeps the largest read so far and never resets it, so the caller has to start it at
            // 0.
            if (maxRead) *maxRead = std::max(*maxRead, static_cast<size_t>(n));
            out.append(buffer.begin(), buffer.begin() + n);
        }
        return out;
    }
    static std::string boundaryOf(const std::shared_ptr<NSURLRequest>& r) {
        std::string type = r->valueForHTTPHeaderField("Content-Type").str();
        auto at = type.find("boundary=");
        // Skips the 9 characters of "boundary=" and takes all that follows, which relies on the
        // boundary being the last parameter of the header. Without one the result is empty.
        return at == std::string::npos ? "" : type.substr(at + 9);
    }
    // The wire form of form values (name, value) under boundary `b`.
    static std::string formBody(const std::string& b, const std::vector<std::pair<std::string, std::string>>& parts) {
        std::string out;
        // Only the first delimiter lacks a leading line break; each later one starts with the CRLF
        // that ends the value before it. For {p, 1} and {q, 2} the "1" is thus followed by CRLF,
        // "--", the boundary and the headers of q.
        for (size_t i = 0; i < parts.size(); ++i)
            out += (i ? "\r\n--" : "--") + b + "\r\nContent-Disposition: form-data; name=\"" + parts[i].first +
                   "\"\r\n\r\n" + parts[i].second;
        return out + "\r\n--" + b + "--\r\n";
    }
    std::string writeFile(const std::string& name, const std::string& contents) {
        std::string path = temporaryRoot() + "/" + name;
        // Binary mode keeps line endings as given. The unnamed stream is destroyed at the end of
        // this statement, so the file is flushed and closed before the path is returned.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
};

TEST_F(MultipartTest, WithoutPartsTheFormRequestComesBackUnchanged) {
    auto s = CRHTTPRequestSerializer::serializer();
    auto r = s->multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
        "POST", "http://h.test/up", Value(), nullptr, nullptr);
    ASSERT_TRUE(r);
    // With neither parameters nor a block there is nothing to split into parts, so no body stream
    // is attached and the form serializer's own content type stays.
    EXPECT_FALSE(r->HTTPBodyStream());
    EXPECT_EQ(r->valueForHTTPHeaderField("Content-Type").str(), "application/x-www-form-urlencoded");
}

TEST_F(MultipartTest, OneValueHasTheExactWireFormAndLength) {
    auto s = SDPHTTPRequestSerializer::serializer();
    auto r = s->multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
        "POST", "http://h.test/up", D({{"n", "v"}}), nullptr, nullptr);
    std::string b = boundaryOf(r);
    // "Boundary+" takes 9 of the 25 characters, which leaves 16 that are not checked here.
    ASSERT_EQ(b.size(), 25u);
    EXPECT_EQ(b.rfind("Boundary+", 0), 0u);
    std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv\r\n--" + b + "--\r\n";
    EXPECT_EQ(drain(r), expected);
    EXPECT_EQ(r->valueForHTTPHeaderField("Content-Length").str(), std::to_string(expected.size()));
}

TEST_F(MultipartTest, ParametersComeSortedBeforeBlockPartsAndSmallReadsReassemble) {
    auto s = CRHTTPRequestSerializer::serializer();
    auto r = s->multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
        "POST", "http://h.test/up", D({{"b", 2}, {"a", D({{"c", 1}})}, {"z", Value::null()}}),
        [](CRStreamingMultipartFormData& form) {
            form.appendPartWithFileDataNameFileNameMimeType(Value::data("PNG", 3), "f", "x.png", "image/png");
        },
        nullptr);
    std::string b = boundaryOf(r);
    // The parameters are given as b, a, z and must come out as a[c], b, z: sorted, with the nested
    // dictionary flattened into a bracketed name and the null turned into a part with an empty
    // value. The file part from the block follows them.
    std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"a[c]\"\r\n\r\n1" + "\r\n--" + b +
                           "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2" + "\r\n--" + b +
                           "\r\nContent-Disposition: form-data; name=\"z\"\r\n\r\n" + "\r\n--" + b +
                           "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.png\"\r\n"
                           "Content-Type: image/png\r\n\r\nPNG\r\n--" +
                           b + "--\r\n";
    std::string whole = drain(r);
    EXPECT_EQ(whole, expected);
    auto again = s->multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
        "POST", "http://h.test/up", D({{"b", 2}, {"a", D({{"c", 1}})}, {"z", Value::null()}}),
        [](CRStreamingMultipartFormData& form) {
            form.appendPartWithFileDataNameFileNameMimeType(Value::data("PNG", 3), "f", "x.png", "image/png");
        },
        nullptr);
    size_t maxRead = 0;
    // Reads of 5 bytes end in the middle of delimiters, headers and values, so the stream has to
    // remember its place inside each of them and carry on there.
    std::string pieces = drain(again, 5, &maxRead);
    // Exactly 5 shows both that no read overran the buffer and that at least one filled it.
    EXPECT_EQ(maxRead, 5u);
    // The same wire form under the second request's own boundary.
    std::string b2 = boundaryOf(again);
    std::string expectedAgain = expected;
    // Swaps in the new boundary at its five places, four part delimiters and the closing one. The
    // search resumes behind the inserted text, so the loop ends even if the new boundary contained
    // the old one.
    for (size_t at = expectedAgain.find(b); at != std::string::npos; at = expectedAgain.find(b, at + b2.size()))
        expectedAgain.replace(at, b.size(), b2);
    EXPECT_EQ(pieces, expectedAgain);
    EXPECT_EQ(std::stoul(r->valueForHTTPHeaderField("Content-Length").str()), expected.size());
}

TEST_F(MultipartTest, ACopyOfTheBodyStreamReadsTheWholeBodyAgain) {
    std::string path = writeFile("part.txt", "file part");
    auto s = SDPHTTPRequestSerializer::serializer();
    auto r = s->multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
        "POST", "http://h.test/up", D({{"n", "v"}}),
        [&](SDPStreamingMultipartFormData& form) {
            form.appendPartWithFileURLNameError(NSURL::fileURLWithPath(path), "f");
            // The declared length of 6 has to match the bytes of "stream", since a caller's stream
            // is given its length by hand and the Content-Length check below counts the bytes
            // really read.
            form.appendPartWithInputStreamNameFileNameLengthMimeType(
                NSInputStream::inputStreamWithData(Value::data("stream", 6)), "s", "s.bin", 6, "text/plain");
        },
        nullptr);
    ASSERT_TRUE(r);
    // Taken before the original is read. It must keep its own position, so that draining the
    // original below does not move it.
    auto copy = r->HTTPBodyStream()->copy();
    ASSERT_TRUE(copy);
    std::string first = drain(r);
    EXPECT_EQ(std::to_string(first.size()), r->valueForHTTPHeaderField("Content-Length").str());
    // Copied after the original was read to its end: still the whole body.
    auto late = r->HTTPBodyStream()->copy();
    ASSERT_TRUE(late);
    for (const auto& stream : {copy, late}) {
        std::string again;
        // A small buffer makes the copies go through many partial reads, while the original was
        // drained with 4096-byte ones; the joined bytes must still be equal.
        uint8_t buffer[7];
        for (long n; (n = stream->readMaxLength(buffer, sizeof buffer)) > 0;) again.append(buffer, buffer + n);
        EXPECT_EQ(again, first);
    }

    // A caller's stream that cannot start over leaves the body without a copy.
    auto once = SDPStreamingMultipartFormData::initWithURLRequestStringEncoding(
        NSMutableURLRequest::requestWithURL(Value::url("http://h.test/")), 4);
    // This stream is empty and its declared length is 0, so the missing copy comes from the kind
    // of stream, a reader function with no way back to its start, and not from its contents.
    once->appendPartWithInputStreamNameFileNameLengthMimeType(
        NSInputStream::inputStreamWithReader([](uint8_t*, size_t) -> long { return 0; }), "s", "s.bin", 0, "");
    EXPECT_FALSE(once->requestByFinalizingMultipartFormData()->HTTPBodyStream()->copy());
}

TEST_F(MultipartTest, HeaderInjectionIsRefusedAndQuotesAreEscaped) {
    auto s = CRHTTPRequestSerializer::serializer();
    struct Case {
        // Each row spoils one field only: CR and LF in the name, a lone LF in the file name, a
        // lone CR in the MIME type. Any of them could otherwise break the header line the value is
        // written into.
        std::string name, file, mime;
    } refused[] = {{"a\r\nX-Evil: 1", "f", "text/plain"}, {"a", "f\n", "text/plain"}, {"a", "f", "text/plain\r"}};
    // Refused inside the block: that part answers NO and is left out; the
    // parameter part and the part after it still go out.
    for (const auto& c : refused) {
        Value requestError, partError;
        // Starts as true, so the check below passes only if the append really answered with a
        // refusal.
        bool answer = true;
        auto r = s->multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
            "POST", "http://h.test/up", D({{"p", "1"}}),
            [&](CRStreamingMultipartFormData& form) {
                answer = form.appendPartWithFileDataNameFileNameMimeType(Value::data("x", 1), c.name, c.file, c.mime,
                                                                         &partError);
                form.appendPartWithFormDataName(Value::data("2", 1), "q");
            },
            &requestError);
        ASSERT_TRUE(r) << c.name << c.file << c.mime;
        EXPECT_FALSE(answer);
        EXPECT_EQ(partError.domain(), kHTTPRequestSerializationErrorDomain);
        // The refusal was reported through partError, so the request itself counts as built and
        // its own error stays nil.
        EXPECT_TRUE(requestError.isNil());
        // The body must look as if the refused part had never been appended, with no stray
        // delimiter between p and q.
        EXPECT_EQ(drain(r), formBody(boundaryOf(r), {{"p", "1"}, {"q", "2"}}));
    }
    // A parameter's part is never seen by the caller: its refusal fails the request.
    Value error;
    EXPECT_FALSE(s->multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
        "POST", "http://h.test/up", D({{"bad\nkey", 1}}), nullptr, &error));
    EXPECT_EQ(error.domain(), kHTTPRequestSerializationErrorDomain);
    auto r = s->multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
        "POST", "http://h.test/up", D({{"say \"hi\"", 1}}), nullptr, nullptr);
    // A quote in a name becomes %22, because a bare one would end the quoted name early.
    EXPECT_NE(drain(r).find("name=\"say %22hi%22\""), std::string::npos);
}

TEST_F(MultipartTest, FilePartsDeclareTheSizeAtAppendTimeAndGuessTheirType) {
    std::string path = writeFile("photo.PNG", "12345");
    auto form = CRStreamingMultipartFormData::initWithURLRequestStringEncoding(
        NSMutableURLRequest::requestWithURL(Value::url("http://h.test/")), 4);
    ASSERT_TRUE(form->appendPartWithFileURLNameError(NSURL::fileURLWithPath(path), "file"));
    // The file holds 5 bytes when it is appended and 10 when the request is finalized. The part
    // must keep the 5, since the length was fixed at the append.
    std::ofstream(path, std::ios::app) << "grown";
    auto r = form->requestByFinalizingMultipartFormData();
    EXPECT_EQ(form->bodyStream()->HTTPBodyParts()[0]->bodyContentLength, 5u);
    // The extension is written "PNG" in capitals, so the type lookup has to ignore case.
    EXPECT_NE(form->bodyStream()->HTTPBodyParts()[0]->stringForHeaders().find("Content-Type: image/png"),
              std::string::npos);
    EXPECT_EQ(http_detail::MIMETypeForPathExtension("qqq"), "application/octet-stream");
    // Without a MIME type a part carries no "Content-Type" line at all, whatever its body.
    ASSERT_TRUE(
        form->appendPartWithFileURLNameFileNameMimeTypeError(NSURL::fileURLWithPath(path), "f", "p", "", nullptr));
    ASSERT_TRUE(form->appendPartWithInputStreamNameFileNameLengthMimeType(
        NSInputStream::inputStreamWithData(Value::data("ab", 2)), "s", "s.bin", 2, ""));
    ASSERT_TRUE(form->appendPartWithFileDataNameFileNameMimeType(Value::data("x", 1), "d", "d.bin", ""));
    // Starts at 1 because part 0 is the photo, whose type was guessed from its extension. Parts 1
    // to 3 are the file, stream and data parts added with an empty MIME type.
    for (size_t i = 1; i < form->bodyStream()->HTTPBodyParts().size(); ++i)
        EXPECT_EQ(form->bodyStream()->HTTPBodyParts()[i]->stringForHeaders().find("Content-Type"), std::string::npos)
            << i;

    Value error;
    EXPECT_FALSE(form->appendPartWithFileURLNameError(Value::url("http://h.test/x"), "f", &error));
    EXPECT_EQ(error.code(), -1000);
    EXPECT_EQ(error.userInfo()[NSLocalizedFailureReasonErrorKey].str(), "Expected URL to be a file URL");
    // Reuses the error of the refused web URL, so the new reason below also shows that a later
    // failure overwrites the earlier one.
    EXPECT_FALSE(form->appendPartWithFileURLNameError(NSURL::fileURLWithPath(temporaryRoot() + "/none"), "f", &error));
    EXPECT_EQ(error.userInfo()[NSLocalizedFailureReasonErrorKey].str(), "File URL not reachable.");
}

TEST_F(MultipartTest, ThrottleLimitsEachReadAndPausesOnTheClock) {
    auto form = SDPStreamingMultipartFormData::initWithURLRequestStringEncoding(
        NSMutableURLRequest::requestWithURL(Value::url("http://h.test/")), 4);
    form->appendPartWithFormDataName(Value::data(Bytes(3000, 'x')), "big");
    form->throttleBandwidthWithPacketSizeDelay(1024, 0.2);
    auto r = form->requestByFinalizingMultipartFormData();
    double before = PlatformClock::monotonic();
    // Set after body and maxRead are written on the other thread. The atomic store and the load in
    // the waiting loop order those writes before the checks, so neither needs a lock.
    std::atomic<bool> done{false};
    std::string body;
    size_t maxRead = 0;
    // The read runs on its own thread because a throttled read waits for the clock, and it is this
    // thread that moves the clock forward.
    NSThread::detachNewThreadWithBlock([&] {
        body = drain(r, 4096, &maxRead);
        done = true;
    });
    while (!done) advance(0.2);
    EXPECT_LE(maxRead, 1024u);
    EXPECT_EQ(body, formBody(boundaryOf(r), {{"big", std::string(3000, 'x')}}));
    EXPECT_EQ(body.size(), std::stoul(r->valueForHTTPHeaderField("Content-Length").str()));
    // The body is 75 bytes of opening, 3000 of value and 33 of closing, 3108 in all, so reads of
    // at most 1024 need at least four. The check asks for three pauses, 0.6 seconds of clock time,
    // and sets no upper limit because the loop may advance further than needed.
    EXPECT_GE(PlatformClock::monotonic() - before, 0.2 * 3);
}

TEST_F(MultipartTest, WritingTheBodyToAFileKeepsTheLengthHeader) {
    auto s = CRHTTPRequestSerializer::serializer();
    auto r = s->multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
        "POST", "http://h.test/up", D({{"n", "v"}}), nullptr, nullptr);
    std::string length = r->valueForHTTPHeaderField("Content-Length").str();
    std::string path = temporaryRoot() + "/body.bin";
    int calls = 0;
    // Starts as something other than nil, so the nil check below proves that the handler was given
    // nil.
    Value seen = Value("unset");
    auto copy = s->requestWithMultipartFormRequestWritingStreamContentsToFileCompletionHandler(
        r, NSURL::fileURLWithPath(path), [&](const Value& error) {
            ++calls;
            seen = error;
        });
    EXPECT_FALSE(copy->HTTPBodyStream());
    // The returned request has lost its stream but must still announce the length of the body,
    // which now lies in the file.
    EXPECT_EQ(copy->valueForHTTPHeaderField("Content-Length").str(), length);
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(seen.isNil());
    std::ifstream in(path, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The boundary is taken from the original request, whose stream was written out, and the file
    // must hold that body in full once the handler has run.
    EXPECT_EQ(written, formBody(boundaryOf(r), {{"n", "v"}}));
    EXPECT_EQ(std::to_string(written.size()), length);
}

}  // namespace
