/*
 * Collects the parts of a multipart form request and streams them as one body whose length is
 * declared before the first byte is read. The serializer's entry point builds a request, appends
 * the parameters as parts, lets the caller's block append more and then finalises. Appending
 * checks and queues a part without reading its content; bytes are produced when the input stream
 * is read, which pulls from the body stream and that from one part at a time. Boundary flags must
 * be set before lengths are summed, and a part's read position only moves forward, so a second
 * reading works on copies. Another entry point drains a request's body stream into a file.
 */
#include "http/MultipartFormData.h"

#include <cstdio>
#include <map>
#include <random>

#include "http/HTTPRequestSerializer.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

const char* kCRLF = "\r\n";

// The random engine is shared by all builders and is not thread-safe itself, so the lock covers
// both draws. The text is 9 characters plus two groups of 8 hex digits, 25 in all, which fits the
// buffer with its terminator.
std::string makeBoundary() {
    static std::mutex mutex;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard lock(mutex);
    char text[40];
    std::snprintf(text, sizeof text, "Boundary+%08X%08X", static_cast<unsigned>(engine()),
                  static_cast<unsigned>(engine()));
    return text;
}

// Text that cannot be represented in the encoding goes out with its bytes unchanged. Length
// counting and reading both pass through here, so they agree on the byte count in that case too.
std::string encoded(const std::string& text, uint64_t encoding) {
    auto bytes = NSString::dataUsingEncoding(text, static_cast<uint32_t>(encoding));
    if (!bytes) return text;
    return std::string(bytes->begin(), bytes->end());
}

// Either character alone counts, not just the CRLF pair. The append methods test the raw values
// with this, because quotedParameter() replaces quotes and leaves line breaks in place.
bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Quotes inside a quoted header parameter would end it early.
std::string quotedParameter(const std::string& text) {
    return NSString::stringByReplacingOccurrencesOfString(text, "\"", "%22");
}

// Every refusal built here carries the same domain and code; only the localized reason tells a bad
// URL from a bad header value. The table is the flavour's string table.
Value requestError(const std::string& reason, const char* table) {
    return Value::error(kHTTPRequestSerializationErrorDomain, NSURLErrorBadURL,
                        D({{NSLocalizedFailureReasonErrorKey, Value(http_detail::localizedText(table, reason))}}));
}

}  // namespace

namespace http_detail {
std::string MIMETypeForPathExtension(const std::string& extension) {
    static const NeverDestroyed<std::map<std::string, std::string>> types(std::map<std::string, std::string>{
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"ico", "image/vnd.microsoft.icon"},
        {"webp", "image/webp"},
        {"txt", "text/plain"},
        {"html", "text/html"},
        {"htm", "text/html"},
        {"css", "text/css"},
        {"csv", "text/csv"},
        {"xml", "application/xml"},
        {"js", "application/javascript"},
        {"json", "application/json"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"gz", "application/gzip"},
        {"plist", "application/x-plist"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"m4a", "audio/mp4"},
        {"mp4", "video/mp4"},
        {"mov", "video/quicktime"},
    });
    // The keys are lower case, so the extension is lowered first: "JPG" finds "jpg" and gives
    // "image/jpeg". A new entry must have a lower-case key or it is never found.
    auto it = types->find(NSString::lowercaseString(extension));
    return it == types->end() ? "application/octet-stream" : it->second;
}
}  // namespace http_detail

// --- body part ----------------------------------------------------------------------

template <class F>
HTTPBodyPartT<F>::HTTPBodyPartT() {
    // The phase starts at 0, which the switch handles in its default branch, so a new part stands
    // at its opening boundary with read offset 0. Nothing is opened yet.
    transitionToNextPhase();
}

// Covers a part dropped before its body was read to the end, when the phase change that closes the
// stream has not happened.
template <class F>
HTTPBodyPartT<F>::~HTTPBodyPartT() {
    if (input_) input_->close();
}

// A caller's stream wins over the body value, and a body that is neither data nor a file URL reads
// as empty. The choice is made once and kept, so body and bodyStream must be set before the first
// call.
template <class F>
std::shared_ptr<NSInputStream> HTTPBodyPartT<F>::inputStream() {
    if (!input_) {
        if (bodyStream) input_ = bodyStream;
        else if (body.isData()) input_ = NSInputStream::inputStreamWithData(body);
        else if (body.isURL() && NSURL::isFileURL(body))
            input_ = NSInputStream::inputStreamWithFileAtPath(NSURL::path(body));
        else input_ = NSInputStream::inputStreamWithData(Value::data(Bytes{}));
    }
    return input_;
}

// The line break before a boundary belongs to the boundary, not to the preceding body, so only the
// first part goes without it. With a 25-character boundary the first opening takes 2 + 25 + 2 = 29
// bytes and a later one 31.
template <class F>
std::string HTTPBodyPartT<F>::openingText() const {
    return hasInitialBoundary ? "--" + boundary + kCRLF : std::string(kCRLF) + "--" + boundary + kCRLF;
}

// Only the last part ends the whole body, with two more dashes after the boundary: 2 + 2 + 25 + 2
// + 2 = 33 bytes for a 25-character boundary. Other parts give an empty text, which readData()
// passes over in one step.
template <class F>
std::string HTTPBodyPartT<F>::closingText() const {
    return hasFinalBoundary ? std::string(kCRLF) + "--" + boundary + "--" + kCRLF : std::string();
}

// The extra CRLF is the blank line that separates headers from content, and it is there even when
// the part has no headers.
template <class F>
std::string HTTPBodyPartT<F>::stringForHeaders() const {
    std::string out;
    for (const auto& [field, value] : headers.entries())
        out += field.description() + ": " + value.description() + kCRLF;
    return out + kCRLF;
}

// Must count exactly what readMaxLength() hands out, so both use the same text functions and
// encoding. A single part named "a" with the one-byte value "1" and no other header gives 29 for
// the opening, 44 for the headers, 1 for the body and 33 for the closing, 107 in all. The body's
// share is the declared length, not a measured one.
template <class F>
uint64_t HTTPBodyPartT<F>::contentLength() const {
    return encoded(openingText(), stringEncoding).size() + encoded(stringForHeaders(), stringEncoding).size() +
           bodyContentLength + encoded(closingText(), stringEncoding).size();
}

template <class F>
bool HTTPBodyPartT<F>::hasBytesAvailable() {
    // The closing phase counts as available even when its text is empty: one more read is needed
    // to move the part past it and mark it done.
    if (phase_ == kFinalBoundary) return true;
    return !inputDone_ && !streamFailed_;
}

// Hands out the next piece of a phase's text and moves on once it is used up. The text is built
// anew on each call and only the offset is remembered, so headers, boundary and flags must not
// change while a part is being read. Empty text copies nothing and still advances the phase.
template <class F>
long HTTPBodyPartT<F>::readData(const std::string& data, uint8_t* buffer, size_t length) {
    size_t available = data.size() > phaseReadOffset_ ? data.size() - phaseReadOffset_ : 0;
    size_t n = std::min(available, length);
    std::copy_n(data.data() + phaseReadOffset_, n, buffer);
    phaseReadOffset_ += n;
    if (phaseReadOffset_ >= data.size()) transitionToNextPhase();
    return static_cast<long>(n);
}

// The tests run in phase order without else, so one call can pass through several phases while
// room remains. With a 50-byte buffer, a 29-byte opening and 44 bytes of headers, the first call
// gives the opening and 21 header bytes; the next resumes at offset 21 with the other 23.
template <class F>
long HTTPBodyPartT<F>::readMaxLength(uint8_t* buffer, size_t length) {
    size_t total = 0;
    if (phase_ == kEncapsulationBoundary) total += readData(encoded(openingText(), stringEncoding), buffer, length);
    if (phase_ == kHeader && total < length)
        total += readData(encoded(stringForHeaders(), stringEncoding), buffer + total, length - total);
    if (phase_ == kBody && total < length) {
        long n = inputStream()->readMaxLength(buffer + total, length - total);
        if (n < 0) {
            streamFailed_ = true;
            return -1;
        }
        total += static_cast<size_t>(n);
        // Asking the stream right after the read lets the closing text share this buffer. A read
        // of 0 also ends the body, for a stream that learns of its end only by reading.
        if (n == 0 || !input_->hasBytesAvailable()) transitionToNextPhase();
    }
    if (phase_ == kFinalBoundary && total < length)
        total += readData(encoded(closingText(), stringEncoding), buffer + total, length - total);
    return static_cast<long>(total);
}

// Phases follow each other on the reading thread: the body stream is opened on
// entering the body phase and closed on leaving it.
template <class F>
bool HTTPBodyPartT<F>::transitionToNextPhase() {
    switch (phase_) {
        case kEncapsulationBoundary: phase_ = kHeader; break;
        // The body stream is opened only once the headers have been handed out in full, so parts
        // waiting their turn hold no open stream.
        case kHeader:
            phase_ = kBody;
            inputStream()->open();
            break;
        case kBody:
            phase_ = kFinalBoundary;
            inputStream()->close();
            break;
        // The phase returns to the start, so it cannot tell a finished part from a new one;
        // inputDone_ does, and it is never reset. That is why a part can be read only once.
        case kFinalBoundary:
            phase_ = kEncapsulationBoundary;
            inputDone_ = true;
            break;
        default: phase_ = kEncapsulationBoundary; break;
    }
    phaseReadOffset_ = 0;
    return true;
}

// Makes a trial copy and drops it, since the copy's result is the only sign that the stream can
// start over. Data and file bodies need no trial: a new stream is made from the body value.
template <class F>
bool HTTPBodyPartT<F>::canBeReadAgain() const {
    return !bodyStream || bodyStream->copy() != nullptr;
}

template <class F>
std::shared_ptr<HTTPBodyPartT<F>> HTTPBodyPartT<F>::copy() const {
    // The new part starts at its opening boundary however far this one has been read. Its boundary
    // flags stay false until the owning body stream sets them by position.
    auto part = make<HTTPBodyPartT>();
    part->stringEncoding = stringEncoding;
    part->headers = headers.mutableCopy();
    part->bodyContentLength = bodyContentLength;
    part->body = body;
    // A caller's stream that can start over is copied; one that cannot is
    // shared, as nothing else can give its bytes again.
    auto fresh = bodyStream ? bodyStream->copy() : nullptr;
    part->bodyStream = fresh ? fresh : bodyStream;
    part->boundary = boundary;
    return part;
}

// --- body stream --------------------------------------------------------------------

template <class F>
void MultipartBodyStreamT<F>::setInitialAndFinalBoundaries() {
    // An empty list must stop here, as front() and back() need an element. The flags are cleared
    // first because parts may have been appended since the last call, leaving an earlier part
    // marked as last. A single part gets both flags.
    if (parts_.empty()) return;
    for (auto& part : parts_) part->hasInitialBoundary = part->hasFinalBoundary = false;
    parts_.front()->hasInitialBoundary = true;
    parts_.back()->hasFinalBoundary = true;
}

// Valid only after setInitialAndFinalBoundaries(), as the flags change the size of the first and
// last parts.
template <class F>
uint64_t MultipartBodyStreamT<F>::contentLength() const {
    uint64_t total = 0;
    for (const auto& part : parts_) total += part->contentLength();
    return total;
}

template <class F>
void MultipartBodyStreamT<F>::open() {
    // A second open during reading must not go back to the first part. From any other state the
    // list restarts, but the parts keep their own positions, so sending the body again needs
    // copy().
    if (status_ == kOpen) return;
    status_ = kOpen;
    setInitialAndFinalBoundaries();
    nextPart_ = 0;
    current_.reset();
}

template <class F>
long MultipartBodyStreamT<F>::readMaxLength(uint8_t* buffer, size_t length) {
    if (status_ == kClosed) return 0;
    // The packet size caps each read: a 32768-byte buffer with a packet size of 16384 yields at
    // most 16384 bytes. Negative sizes are raised to 0 before the cast, which would otherwise turn
    // them into a huge limit.
    size_t limit = std::min<uint64_t>(length, static_cast<uint64_t>(std::max<int64_t>(numberOfBytesInPacket, 0)));
    size_t total = 0;
    while (total < limit) {
        // Moves on when there is no part yet or the current one is finished, then tests again
        // before reading. Running out of parts ends the loop, and a call that gathered nothing
        // returns 0, the end of the body.
        if (!current_ || !current_->hasBytesAvailable()) {
            if (nextPart_ >= parts_.size()) break;
            current_ = parts_[nextPart_++];
            continue;
        }
        // A part may answer 0 while it steps past an empty closing text, so 0 is not taken as the
        // end of the body; the loop asks hasBytesAvailable() again.
        long n = current_->readMaxLength(buffer + total, limit - total);
        if (n < 0) {
            streamError_ =
                Value::error("NSPOSIXErrorDomain", 5, D({{NSLocalizedDescriptionKey, "A part's body stream failed."}}));
            break;
        }
        total += static_cast<size_t>(n);
        if (delay > 0) NSThread::sleepForTimeInterval(delay);
    }
    return static_cast<long>(total);
}

// Copies the parts in order and marks first and last anew, since a part's copy does not carry its
// flags. The result is not open yet and starts at its first part.
template <class F>
std::shared_ptr<MultipartBodyStreamT<F>> MultipartBodyStreamT<F>::copy() const {
    auto other = make<MultipartBodyStreamT>(stringEncoding);
    for (const auto& part : parts_) other->appendHTTPBodyPart(part->copy());
    other->setInitialAndFinalBoundaries();
    return other;
}

template <class F>
std::shared_ptr<NSInputStream> MultipartBodyStreamT<F>::inputStream() {
    // Both callbacks hold the body stream, so it outlives the builder for as long as the input
    // stream exists. The object must already be owned by a shared pointer. It does not keep the
    // returned stream, which would form a cycle.
    auto self = std::static_pointer_cast<MultipartBodyStreamT>(shared_from_this());
    auto read = [self](uint8_t* buffer, size_t max) -> long {
        if (self->streamStatus() == kNotOpen) self->open();
        return self->readMaxLength(buffer, max);
    };
    // A body that has to go out again (a 307 or 308 redirect, a retried
    // connection) is read from a copy of this stream from its first byte. With
    // a part that cannot start over there is no copy, so that the session asks
    // its delegate for a new body instead of sending a short one.
    auto copier = [self]() -> std::shared_ptr<NSInputStream> {
        // All parts are asked before any is copied, because one that cannot start over spoils the
        // whole body.
        for (const auto& part : self->parts_)
            if (!part->canBeReadAgain()) return nullptr;
        return self->copy()->inputStream();
    };
    return NSInputStream::inputStreamWithReader(std::move(read), std::move(copier));
}

// --- builder ------------------------------------------------------------------------

template <class F>
std::shared_ptr<StreamingMultipartFormDataT<F>> StreamingMultipartFormDataT<F>::initWithURLRequestStringEncoding(
    const std::shared_ptr<NSURLRequest>& request, uint64_t encoding) {
    auto builder = make<StreamingMultipartFormDataT>();
    // Works on a copy, so the caller's request stays as it was; without a request a fresh one is
    // used. The boundary is fixed here because each appended part stores it.
    builder->request_ = request ? request->mutableCopy() : make<NSMutableURLRequest>();
    builder->stringEncoding_ = encoding;
    builder->boundary_ = makeBoundary();
    builder->bodyStream_ = make<MultipartBodyStreamT<F>>(encoding);
    return builder;
}

// Lets a failing append report and return in one statement. The slot may be null when the caller
// wants only the yes or no.
template <class F>
bool StreamingMultipartFormDataT<F>::refuse(Value error, Value* slot) {
    if (slot) *slot = error;
    return false;
}

template <class F>
bool StreamingMultipartFormDataT<F>::appendPartWithFileURLNameError(const Value& fileURL, const std::string& name,
                                                                    Value* error) {
    // Name and type are derived before the URL is checked; the method called next does the
    // checking. A file "photo.PNG" is sent under that name as "image/png".
    std::string fileName = NSURL::lastPathComponent(fileURL);
    std::string mime = http_detail::MIMETypeForPathExtension(NSURL::pathExtension(fileURL));
    return appendPartWithFileURLNameFileNameMimeTypeError(fileURL, name, fileName, mime, error);
}

template <class F>
bool StreamingMultipartFormDataT<F>::appendPartWithFileURLNameFileNameMimeTypeError(const Value& fileURL,
                                                                                    const std::string& name,
                                                                                    const std::string& fileName,
                                                                                    const std::string& mimeType,
                                                                                    Value* error) {
    if (!fileURL.isURL() || !NSURL::isFileURL(fileURL))
        return refuse(requestError("Expected URL to be a file URL", F::kStringTable), error);
    std::string path = NSURL::path(fileURL);
    auto fm = NSFileManager::defaultManager();
    if (!fm->fileExistsAtPath(path)) return refuse(requestError("File URL not reachable.", F::kStringTable), error);
    // The attributes supply the size for the declared length. If they cannot be read, the file
    // manager's own error is passed on instead of one made here.
    Value fileError;
    Value attributes = fm->attributesOfItemAtPathError(path, &fileError);
    if (attributes.isNil()) return refuse(fileError, error);
    Value headers = Value::mutableDictionary();
    headers.set("Content-Disposition", Value("form-data; name=\"" + quotedParameter(name) + "\"; filename=\"" +
                                             quotedParameter(fileName) + "\""));
    if (!mimeType.empty()) headers.set("Content-Type", Value(mimeType));  // no type: no line
    if (hasLineBreak(name) || hasLineBreak(fileName) || hasLineBreak(mimeType))
        return refuse(requestError("Multipart header values must not contain line breaks.", F::kStringTable), error);
    auto part = make<HTTPBodyPartT<F>>();
    part->stringEncoding = stringEncoding_;
    part->headers = headers;
    part->boundary = boundary_;
    part->body = fileURL;
    part->bodyContentLength = attributes[NSFileSize].unsignedValue();
    // Queued last, after every check has passed, so a refused append leaves the body stream
    // untouched.
    bodyStream_->appendHTTPBodyPart(part);
    return true;
}

template <class F>
bool StreamingMultipartFormDataT<F>::appendPartWithInputStreamNameFileNameLengthMimeType(
    std::shared_ptr<NSInputStream> stream, const std::string& name, const std::string& fileName, int64_t length,
    const std::string& mimeType, Value* error) {
    if (hasLineBreak(name) || hasLineBreak(fileName) || hasLineBreak(mimeType))
        return refuse(requestError("Multipart header values must not contain line breaks.", F::kStringTable), error);
    Value headers = Value::mutableDictionary();
    headers.set("Content-Disposition", Value("form-data; name=\"" + quotedParameter(name) + "\"; filename=\"" +
                                             quotedParameter(fileName) + "\""));
    if (!mimeType.empty()) headers.set("Content-Type", Value(mimeType));  // no type: no line
    auto part = make<HTTPBodyPartT<F>>();
    part->stringEncoding = stringEncoding_;
    part->headers = headers;
    part->boundary = boundary_;
    // A null stream becomes an empty one, so the part has an empty body.
    part->bodyStream = stream ? stream : NSInputStream::inputStreamWithData(Value::data(Bytes{}));
    // The length is the caller's word: reading neither cuts nor pads the stream to it, so it must
    // match the bytes the stream gives. Negative values count as 0, as the cast would turn -1 into
    // the largest 64-bit number.
    part->bodyContentLength = static_cast<uint64_t>(std::max<int64_t>(length, 0));
    bodyStream_->appendHTTPBodyPart(part);
    return true;
}

template <class F>
bool StreamingMultipartFormDataT<F>::appendPartWithFileDataNameFileNameMimeType(const Value& data,
                                                                                const std::string& name,
                                                                                const std::string& fileName,
                                                                                const std::string& mimeType,
                                                                                Value* error) {
    if (hasLineBreak(name) || hasLineBreak(fileName) || hasLineBreak(mimeType))
        return refuse(requestError("Multipart header values must not contain line breaks.", F::kStringTable), error);
    Value headers = Value::mutableDictionary();
    headers.set("Content-Disposition", Value("form-data; name=\"" + quotedParameter(name) + "\"; filename=\"" +
                                             quotedParameter(fileName) + "\""));
    if (!mimeType.empty()) headers.set("Content-Type", Value(mimeType));
    return appendPartWithHeadersBody(headers, data, error);
}

template <class F>
bool StreamingMultipartFormDataT<F>::appendPartWithFormDataName(const Value& data, const std::string& name,
                                                                Value* error) {
    if (hasLineBreak(name))
        return refuse(requestError("Multipart header values must not contain line breaks.", F::kStringTable), error);
    Value headers = Value::mutableDictionary();
    headers.set("Content-Disposition", Value("form-data; name=\"" + quotedParameter(name) + "\""));
    return appendPartWithHeadersBody(headers, data, error);
}

template <class F>
bool StreamingMultipartFormDataT<F>::appendPartWithHeadersBody(const Value& headers, const Value& body, Value* error) {
    // Checks field names as well as values, since callers can pass any headers here. The form-data
    // and file-data appends also end here, after testing their own arguments.
    for (const auto& [field, value] : headers.entries())
        if (hasLineBreak(field.description()) || hasLineBreak(value.description()))
            return refuse(requestError("Multipart header values must not contain line breaks.", F::kStringTable),
                          error);
    auto part = make<HTTPBodyPartT<F>>();
    part->stringEncoding = stringEncoding_;
    // The copy keeps later changes to the caller's dictionary out of the part, whose header size
    // goes into the declared content length.
    part->headers = headers.mutableCopy();
    part->boundary = boundary_;
    // Only data is accepted as a body; anything else, a file URL included, becomes empty. The size
    // is taken from the stored body, so the two agree.
    part->body = body.isData() ? body : Value::data(Bytes{});
    part->bodyContentLength = part->body.bytes().size();
    bodyStream_->appendHTTPBodyPart(part);
    return true;
}

// Applies to the whole body stream, not to single parts, and may be called before or after parts
// are appended.
template <class F>
void StreamingMultipartFormDataT<F>::throttleBandwidthWithPacketSizeDelay(int64_t numberOfBytes, double delay) {
    bodyStream_->numberOfBytesInPacket = numberOfBytes;
    bodyStream_->delay = delay;
}

template <class F>
std::shared_ptr<NSMutableURLRequest> StreamingMultipartFormDataT<F>::requestByFinalizingMultipartFormData() {
    if (bodyStream_->isEmpty()) return request_;
    // The flags must be right before the length is summed below: the first opening lacks its CRLF
    // and the last part adds its closing text. No part may be appended after this method, because
    // the length header is fixed while the stream would still read the new part.
    bodyStream_->setInitialAndFinalBoundaries();
    request_->setHTTPBodyStream(bodyStream_->inputStream());
    request_->setValueForHTTPHeaderField(Value("multipart/form-data; boundary=" + boundary_), "Content-Type");
    request_->setValueForHTTPHeaderField(Value(std::to_string(bodyStream_->contentLength())), "Content-Length");
    return request_;
}

// --- the serializer's entry points --------------------------------------------------

template <class F>
std::shared_ptr<NSMutableURLRequest>
HTTPRequestSerializerT<F>::multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
    const std::string& method, const std::string& URLString, const Value& parameters, const MultipartBlock& block,
    Value* error) {
    // The parameters are held back here, with an empty value in their place, because they are sent
    // as parts below.
    auto request = requestWithMethodURLStringParametersError(method, URLString, Value(), error);
    if (!request) return nullptr;
    // Boundaries and part headers use the encoding given here, whatever the serializer is set to;
    // stringEncoding_ applies to the parameter values.
    auto builder = StreamingMultipartFormDataT<F>::initWithURLRequestStringEncoding(request, 4);
    if (!parameters.isNil()) {
        // Nested parameters become a flat list of field and value pairs, one part each. No list
        // means the nesting was too deep, and the request fails as a whole.
        auto pairs = http_query::flatten(Value(), parameters);
        if (!pairs) {
            if (error) *error = http_detail::parametersTooDeepError(F::kStringTable);
            return nullptr;
        }
        for (auto& [field, value] : *pairs) {
            Value data;
            if (value.isData()) data = value;
            else if (value.isNull()) data = Value::data(Bytes{});
            else {
                auto bytes = NSString::dataUsingEncoding(value.description(), static_cast<uint32_t>(stringEncoding_));
                if (!bytes) continue;
                data = Value::data(std::move(*bytes));
            }
            // The caller never sees these appends: a refused one fails the
            // request rather than leave a parameter out unseen.
            Value refusal;
            if (!builder->appendPartWithFormDataName(data, field.description(), &refusal)) {
                if (error) *error = refusal;
                return nullptr;
            }
        }
    }
    // The block sees each append's answer; a refused part is left out and the
    // others are sent.
    if (block) block(*builder);
    return builder->requestByFinalizingMultipartFormData();
}

template <class F>
std::shared_ptr<NSMutableURLRequest>
HTTPRequestSerializerT<F>::requestWithMultipartFormRequestWritingStreamContentsToFileCompletionHandler(
    const std::shared_ptr<NSURLRequest>& request, const Value& fileURL,
    std::function<void(const Value& error)> handler) {
    // Without a request nothing is scheduled, so the handler is not called.
    if (!request) return nullptr;
    // The stream is taken before the work is queued and is then read by the background task. The
    // method returns at once, so the file is complete only when the handler runs without an error.
    auto input = request->HTTPBodyStream();
    std::string path = NSURL::path(fileURL);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [input, path, fileURL, handler] {
        Value error;
        // An existing file is emptied by this mode. A request without a body stream therefore
        // leaves an empty file and reports no error.
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) {
            error = NSURLErrorMake(NSURLErrorCannotCreateFile, fileURL);
        } else if (input) {
            input->open();
            uint8_t buffer[1024];
            for (;;) {
                long n = input->readMaxLength(buffer, sizeof buffer);
                if (n < 0) {
                    error = NSURLErrorMake(NSURLErrorCannotDecodeContentData, fileURL, "The body stream failed.");
                    break;
                }
                // A read of 0 is the normal end of the stream. A short read is not: its bytes are
                // written and the loop goes on.
                if (n == 0) break;
                // fwrite retries short writes itself; a shortfall is a real failure.
                if (std::fwrite(buffer, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
                    error = NSURLErrorMake(NSURLErrorCannotWriteToFile, fileURL);
                    break;
                }
            }
            input->close();
        }
        // Closing flushes buffered bytes and can fail even when every write succeeded, for
        // instance on a full disk. fclose stands before the error test so that the file is closed
        // after an earlier failure too, and the first error is the one kept.
        if (out && std::fclose(out) != 0 && error.isNil()) error = NSURLErrorMake(NSURLErrorCannotWriteToFile, fileURL);
        // The handler runs on the main queue, with a nil error on success.
        if (handler) dispatch_async(dispatch_get_main_queue(), [handler, error] { handler(error); });
    });
    // The returned copy carries no stream, so that the background task stays the only reader; the
    // request passed in keeps its own.
    auto copy = request->mutableCopy();
    copy->setHTTPBodyStream(nullptr);
    return copy;
}

// The template bodies are in this source file, so other sources can link only against the flavours
// instantiated here. A new flavour needs its own line for each class.
template class HTTPBodyPartT<CRFlavour>;
template class HTTPBodyPartT<SDPFlavour>;
template class MultipartBodyStreamT<CRFlavour>;
template class MultipartBodyStreamT<SDPFlavour>;
template class StreamingMultipartFormDataT<CRFlavour>;
template class StreamingMultipartFormDataT<SDPFlavour>;
// For the serializer, single members are instantiated rather than the class, as only these two are
// defined here. The signatures must follow the definitions above exactly.
template std::shared_ptr<NSMutableURLRequest>
HTTPRequestSerializerT<CRFlavour>::multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
    const std::string&, const std::string&, const Value&, const MultipartBlock&, Value*);
template std::shared_ptr<NSMutableURLRequest>
HTTPRequestSerializerT<SDPFlavour>::multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
    const std::string&, const std::string&, const Value&, const MultipartBlock&, Value*);
template std::shared_ptr<NSMutableURLRequest>
HTTPRequestSerializerT<CRFlavour>::requestWithMultipartFormRequestWritingStreamContentsToFileCompletionHandler(
    const std::shared_ptr<NSURLRequest>&, const Value&, std::function<void(const Value&)>);
template std::shared_ptr<NSMutableURLRequest>
HTTPRequestSerializerT<SDPFlavour>::requestWithMultipartFormRequestWritingStreamContentsToFileCompletionHandler(
    const std::shared_ptr<NSURLRequest>&, const Value&, std::function<void(const Value&)>);
