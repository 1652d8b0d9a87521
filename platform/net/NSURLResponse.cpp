/*
 * Turns a URL, a status and raw header fields into a response whose type, encoding, length and
 * file name are worked out once, at creation. The HTTP factory first merges repeated fields into
 * its own list and then reads each derived value back from that list, so the merging has to come
 * first. The small text helpers at the top do the trimming, case folding and parameter lookup for
 * it. Getters afterwards only read stored values, except for the file name, which falls back to
 * the URL when asked.
 */
#include "platform/net/NSURLResponse.h"

#include <algorithm>
#include <charconv>

#include "platform/runtime/NSURL.h"

namespace {

// Sizes are compared first because std::equal does not know where b ends.
bool sameField(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces and tabs only. Text made of nothing else gives an empty string; for " a b " the
// first and last kept positions are 1 and 3, so 3 characters remain.
std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

std::string lowerCase(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits a header value at ';' and finds `name=value` (quotes removed).
std::string parameter(std::string_view header, std::string_view name) {
    // For `text/html; charset="UTF-8"` and the name charset, the first part has no '=' and is
    // passed over; the second matches and gives UTF-8 without its quotes.
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string_view::npos) end = header.size();
        std::string part = trim(header.substr(pos, end - pos));
        auto eq = part.find('=');
        if (eq != std::string::npos && sameField(trim(part.substr(0, eq)), name)) {
            std::string value = trim(part.substr(eq + 1));
            // The size test keeps a lone quote, which is both front and back, from being treated
            // as a pair.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
        // After the last part end equals the header's size, so pos moves beyond it and the loop
        // ends.
        pos = end + 1;
    }
    // A missing parameter and one with an empty value look the same to the caller.
    return "";
}

}  // namespace

RT_REGISTER(NSURLResponse, RT_OP("URL", &NSURLResponse::URL), RT_OP("MIMEType", &NSURLResponse::MIMEType),
            RT_OP("expectedContentLength", &NSURLResponse::expectedContentLength),
            RT_OP("suggestedFilename", &NSURLResponse::suggestedFilename));
RT_CLASS_DEFINED(NSURLResponse)
RT_REGISTER(NSHTTPURLResponse, RT_OP("statusCode", &NSHTTPURLResponse::statusCode),
            RT_OP("allHeaderFields", &NSHTTPURLResponse::allHeaderFields));
RT_CLASS_DEFINED(NSHTTPURLResponse)

std::shared_ptr<NSURLResponse> NSURLResponse::responseWithURL(const Value& url, std::string mimeType,
                                                              int64_t expectedContentLength,
                                                              std::string textEncodingName) {
    // The values are taken as given: unlike the HTTP factory, this one does not check the URL or
    // derive anything.
    auto r = make<NSURLResponse>();
    r->url_ = url;
    r->mime_ = std::move(mimeType);
    r->expectedLength_ = expectedContentLength;
    r->encoding_ = std::move(textEncodingName);
    return r;
}

std::string NSURLResponse::suggestedFilename() const {
    if (!dispositionName_.empty()) return dispositionName_;
    std::string last = url_.isURL() ? NSURL::lastPathComponent(url_) : "";
    // A name must never climb out of the folder it is saved in.
    if (last.empty() || last == "/" || last == "." || last == ".." || last.find('/') != std::string::npos)
        return "Unknown";
    return last;
}

std::shared_ptr<NSHTTPURLResponse> NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(
    const Value& url, int statusCode, std::string httpVersion, const HTTPHeaderList& headers) {
    if (!url.isURL() || statusCode < 100 || statusCode > 999) return nullptr;
    auto r = make<NSHTTPURLResponse>();
    r->url_ = url;
    r->status_ = statusCode;
    r->version_ = std::move(httpVersion);
    for (auto& field : headers) {
        const auto& k = field.first;
        const auto& v = field.second;
        // Finds the field under any spelling, so {"Set-Cookie", "a=1"} followed by {"set-cookie",
        // "b=2"} becomes one Set-Cookie field with "a=1, b=2".
        auto it = std::find_if(r->headers_.begin(), r->headers_.end(), [&](auto& h) { return sameField(h.first, k); });
        if (it == r->headers_.end()) r->headers_.emplace_back(k, v);
        else it->second += ", " + v;
    }
    std::string type = r->valueForHTTPHeaderField("Content-Type").str();
    if (!type.empty()) {
        // Without a ';' find gives npos and substr takes the whole text, so a bare type works as
        // well.
        r->mime_ = lowerCase(trim(type.substr(0, type.find(';'))));
        r->encoding_ = lowerCase(parameter(type, "charset"));
    }
    std::string length = trim(r->valueForHTTPHeaderField("Content-Length").str());
    int64_t n = -1;
    auto [p, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    // The whole text must be a number that is not negative. "42" gives 42; "12x" stops before the
    // end, "-5" is below 0, an empty text or one too large for int64_t sets ec, and all of these
    // give -1. A repeated length merged into "10, 10" stops at the comma and is unknown too.
    r->expectedLength_ = (ec == std::errc() && p == length.data() + length.size() && n >= 0) ? n : -1;
    // A coded body is handed over decoded, so its length is unknown.
    std::string coding = lowerCase(trim(r->valueForHTTPHeaderField("Content-Encoding").str()));
    // This has to follow the length parsing, as it overrides the result. "identity" means no
    // coding, so there the length stands.
    if (!coding.empty() && coding != "identity") r->expectedLength_ = -1;
    std::string disposition = r->valueForHTTPHeaderField("Content-Disposition").str();
    std::string name = parameter(disposition, "filename");
    // Only the last component of a server-given name is used.
    auto slash = name.find_last_of("/\\");
    // "../../evil.txt" becomes "evil.txt". A name ending in a separator becomes empty, which makes
    // suggestedFilename fall back to the URL.
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name != "." && name != "..") r->dispositionName_ = name;
    return r;
}

// With no fields this is an empty dictionary, not nil as the request's counterpart gives.
Value NSHTTPURLResponse::allHeaderFields() const {
    Value d = Value::mutableDictionary();
    for (auto& [k, v] : headers_) d.set(k, v);
    return d.copy();
}

Value NSHTTPURLResponse::valueForHTTPHeaderField(std::string_view field) const {
    for (auto& [k, v] : headers_)
        if (sameField(k, field)) return Value(v);
    return Value();
}

// Codes with their own wording are answered by the switch; the rest go by their hundred.
std::string NSHTTPURLResponse::localizedStringForStatusCode(int code) {
    switch (code) {
        case 100: return "continue";
        case 101: return "switching protocols";
        case 200: return "no error";
        case 201: return "created";
        case 202: return "accepted";
        case 203: return "non-authoritative information";
        case 204: return "no content";
        case 205: return "reset content";
        case 206: return "partial content";
        case 300: return "multiple choices";
        case 301: return "moved permanently";
        case 302: return "found";
        case 303: return "see other";
        case 304: return "not modified";
        case 305: return "needs proxy";
        case 307: return "temporarily redirected";
        case 308: return "permanent redirect";
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 402: return "payment required";
        case 403: return "forbidden";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 406: return "unacceptable";
        case 407: return "proxy authentication required";
        case 408: return "request timed out";
        case 409: return "conflict";
        case 410: return "no longer exists";
        case 411: return "length required";
        case 412: return "precondition failed";
        case 413: return "request too large";
        case 414: return "requested URL too long";
        case 415: return "unsupported media type";
        case 429: return "too many requests";
        case 500: return "internal server error";
        case 501: return "unimplemented";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        case 504: return "gateway timed out";
        case 505: return "unsupported version";
        default: break;
    }
    if (code >= 100 && code < 200) return "informational";
    if (code >= 200 && code < 300) return "success";
    if (code >= 300 && code < 400) return "redirected";
    if (code >= 400 && code < 500) return "client error";
    // Reached by unnamed codes from 500 up, and also by values below 100.
    return "server error";
}
