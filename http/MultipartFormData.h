// Streamed "multipart/form-data" bodies: a builder collects parts (form
// values, data, files, input streams); finalising it gives the request a body
// stream that produces boundaries, part headers and part bodies on demand, so
// files are never read into memory, plus "Content-Type" and "Content-Length".
//
// Part names, file names and MIME types go into header lines: a CR or LF in
// one of them is refused with an error (no header injection), and a double
// quote in a name or file name is written as %22.
//
// Threads: a builder is used on one thread. The body stream is read by the
// URL-loading thread, one reader at a time; the optional throttle sleeps that
// thread on the platform clock after each part read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/HTTPFlavour.h"
#include "platform/net/NSInputStream.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/Object.h"

// One part: opening boundary, header block, body, and (last part only) the
// closing boundary, handed out in phases.
template <class F>
class HTTPBodyPartT : public NSObject {
    RT_CLASS_NAMED(HTTPBodyPartT, NSObject, ::http_detail::flavouredName<F>("HTTPBodyPart"))

    enum Phase : int { kEncapsulationBoundary = 1, kHeader = 2, kBody = 3, kFinalBoundary = 4 };

    HTTPBodyPartT();
    ~HTTPBodyPartT() override;

    uint64_t stringEncoding = 4;
    Value headers = Value::mutableDictionary();  // field -> value
    std::string boundary;
    Value body;                                 // data or a file URL
    std::shared_ptr<NSInputStream> bodyStream;  // or a caller's stream
    uint64_t bodyContentLength = 0;
    bool hasInitialBoundary = false;
    bool hasFinalBoundary = false;

    std::string stringForHeaders() const;
    uint64_t contentLength() const;
    bool hasBytesAvailable();
    // Bytes handed out (0 when the part is done); -1 when the body stream failed.
    long readMaxLength(uint8_t* buffer, size_t length);
    // The stream over the body, made on first use.
    std::shared_ptr<NSInputStream> inputStream();
    bool inputStreamFailed() const { return streamFailed_; }
    // Whether a copy of the part gives its bytes again from the start: false
    // only for a caller's stream that cannot be copied.
    bool canBeReadAgain() const;
    // A part with the same headers, length and body, not yet read. A caller's
    // stream is copied when it can be, shared otherwise.
    std::shared_ptr<HTTPBodyPartT> copy() const;

private:
    long readData(const std::string& data, uint8_t* buffer, size_t length);
    bool transitionToNextPhase();
    std::string openingText() const;
    std::string closingText() const;

    int phase_ = 0;
    uint64_t phaseReadOffset_ = 0;
    std::shared_ptr<NSInputStream> input_;
    bool inputOpen_ = false;
    bool inputDone_ = false;
    bool streamFailed_ = false;
};

// The body: all parts in order, read as one byte stream.
template <class F>
class MultipartBodyStreamT : public NSObject {
    RT_CLASS_NAMED(MultipartBodyStreamT, NSObject, ::http_detail::flavouredName<F>("MultipartBodyStream"))

    enum Status : int { kNotOpen = 0, kOpen = 2, kClosed = 6 };

    MultipartBodyStreamT() = default;
    explicit MultipartBodyStreamT(uint64_t encoding) : stringEncoding(encoding) {}

    uint64_t stringEncoding = 4;
    int64_t numberOfBytesInPacket = INT64_MAX;
    double delay = 0;

    void appendHTTPBodyPart(std::shared_ptr<HTTPBodyPartT<F>> part) { parts_.push_back(std::move(part)); }
    const std::vector<std::shared_ptr<HTTPBodyPartT<F>>>& HTTPBodyParts() const { return parts_; }
    bool isEmpty() const { return parts_.empty(); }
    void setInitialAndFinalBoundaries();
    uint64_t contentLength() const;

    void open();
    void close() { status_ = kClosed; }
    int streamStatus() const { return status_; }
    bool hasBytesAvailable() const { return status_ == kOpen; }
    // Never -1: a failing part ends the read with what was gathered, and its
    // error is kept in streamError().
    long readMaxLength(uint8_t* buffer, size_t length);
    Value streamError() const { return streamError_; }

    // A fresh stream over copies of the parts.
    std::shared_ptr<MultipartBodyStreamT> copy() const;
    // The platform input stream that reads this body (opened on first read).
    // Copying it (as a session does to send the body again after a 307 or 308)
    // reads a copy of this body from the start; there is no copy when a part
    // is a caller's stream that cannot start over.
    std::shared_ptr<NSInputStream> inputStream();

private:
    std::vector<std::shared_ptr<HTTPBodyPartT<F>>> parts_;
    size_t nextPart_ = 0;
    std::shared_ptr<HTTPBodyPartT<F>> current_;
    int status_ = kNotOpen;
    Value streamError_;
};

// The builder handed to the caller's block. An append that is refused (a
// file that cannot be read, a line break in a header value) answers NO with
// the error and adds nothing; the parts appended before and after it are sent.
template <class F>
class StreamingMultipartFormDataT : public NSObject {
    RT_CLASS_NAMED(StreamingMultipartFormDataT, NSObject, ::http_detail::flavouredName<F>("StreamingMultipartFormData"))

    StreamingMultipartFormDataT() = default;
    static std::shared_ptr<StreamingMultipartFormDataT> initWithURLRequestStringEncoding(
        const std::shared_ptr<NSURLRequest>& request, uint64_t encoding);

    // File name from the URL, MIME type from its extension.
    bool appendPartWithFileURLNameError(const Value& fileURL, const std::string& name, Value* error = nullptr);
    // The file's size is taken now and declared as the part's length. In every
    // append an empty MIME type stands for none: the part gets no "Content-Type".
    bool appendPartWithFileURLNameFileNameMimeTypeError(const Value& fileURL, const std::string& name,
                                                        const std::string& fileName, const std::string& mimeType,
                                                        Value* error = nullptr);
    bool appendPartWithInputStreamNameFileNameLengthMimeType(std::shared_ptr<NSInputStream> stream,
                                                             const std::string& name, const std::string& fileName,
                                                             int64_t length, const std::string& mimeType,
                                                             Value* error = nullptr);
    bool appendPartWithFileDataNameFileNameMimeType(const Value& data, const std::string& name,
                                                    const std::string& fileName, const std::string& mimeType,
                                                    Value* error = nullptr);
    bool appendPartWithFormDataName(const Value& data, const std::string& name, Value* error = nullptr);
    // Header values with CR or LF are refused.
    bool appendPartWithHeadersBody(const Value& headers, const Value& body, Value* error = nullptr);
    void throttleBandwidthWithPacketSizeDelay(int64_t numberOfBytes, double delay);

    // The request with the body stream and its headers (unchanged without parts).
    std::shared_ptr<NSMutableURLRequest> requestByFinalizingMultipartFormData();

    const std::string& boundary() const { return boundary_; }
    const std::shared_ptr<MultipartBodyStreamT<F>>& bodyStream() const { return bodyStream_; }

private:
    bool refuse(Value error, Value* slot);
    std::shared_ptr<NSMutableURLRequest> request_;
    uint64_t stringEncoding_ = 4;
    std::string boundary_;
    std::shared_ptr<MultipartBodyStreamT<F>> bodyStream_;
};

using CRHTTPBodyPart = HTTPBodyPartT<CRFlavour>;
using SDPHTTPBodyPart = HTTPBodyPartT<SDPFlavour>;
using CRMultipartBodyStream = MultipartBodyStreamT<CRFlavour>;
using SDPMultipartBodyStream = MultipartBodyStreamT<SDPFlavour>;
using CRStreamingMultipartFormData = StreamingMultipartFormDataT<CRFlavour>;
using SDPStreamingMultipartFormData = StreamingMultipartFormDataT<SDPFlavour>;

namespace http_detail {
// MIME type for a file-name extension; "application/octet-stream" when unknown.
std::string MIMETypeForPathExtension(const std::string& extension);
}  // namespace http_detail
