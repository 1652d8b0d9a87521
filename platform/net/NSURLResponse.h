// NSURLResponse / NSHTTPURLResponse: the metadata of a loaded resource.
//
// An HTTP response keeps its status code and header fields (case-insensitive
// lookup, the first spelling kept, repeated fields joined with ", "); the MIME
// type and text encoding come from Content-Type, the expected length from
// Content-Length (-1 when unknown), the suggested file name from
// Content-Disposition's filename, else the URL's last path component, else
// "Unknown".
//
// Immutable once made: readable from any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/net/NSURLRequest.h"
#include "platform/runtime/Object.h"

class NSURLResponse : public NSObject {
    RT_CLASS_DECLARED(NSURLResponse, NSObject)

    static std::shared_ptr<NSURLResponse> responseWithURL(const Value& url, std::string mimeType,
                                                          int64_t expectedContentLength, std::string textEncodingName);

    Value URL() const { return url_; }
    // nil when unknown.
    Value MIMEType() const { return mime_.empty() ? Value() : Value(mime_); }
    Value textEncodingName() const { return encoding_.empty() ? Value() : Value(encoding_); }
    int64_t expectedContentLength() const { return expectedLength_; }
    std::string suggestedFilename() const;

    NSURLResponse() = default;

protected:
    Value url_;
    std::string mime_;
    std::string encoding_;
    int64_t expectedLength_ = -1;
    std::string dispositionName_;
};

class NSHTTPURLResponse : public NSURLResponse {
    RT_CLASS_DECLARED(NSHTTPURLResponse, NSURLResponse)

    // nil (nullptr) when `url` is not a URL or the status is outside 100-999.
    static std::shared_ptr<NSHTTPURLResponse> responseWithURLStatusCodeHTTPVersionHeaderFields(
        const Value& url, int statusCode, std::string httpVersion, const HTTPHeaderList& headers);

    int statusCode() const { return status_; }
    // A dictionary of every field.
    Value allHeaderFields() const;
    const HTTPHeaderList& headerList() const { return headers_; }
    Value valueForHTTPHeaderField(std::string_view field) const;  // nil when absent
    const std::string& HTTPVersion() const { return version_; }

    // "ok", "not found", ... as the platform words them; "server error" etc.
    // for codes it does not name.
    static std::string localizedStringForStatusCode(int statusCode);

    NSHTTPURLResponse() = default;

private:
    int status_ = 0;
    std::string version_;
    HTTPHeaderList headers_;
};

using NSURLResponseRef = std::shared_ptr<NSURLResponse>;
