// NSURL: parsed URLs, the URL kind of Value.
//
// Value::url(text) parses an absolute or relative URL reference (RFC 3986) and
// gives nil when the text is not a URL by the platform's rule: every
// character must be a legal URL character (letters, digits, -._~ and
// :/?#[]@!$&'()*+,;=) or a "%" followed by two hexadecimal digits; blanks,
// non-ASCII characters, quotes, <>\^`{|} and stray "%" make it nil, as does
// a port that is not a number. Relative references resolve against a base per
// RFC 3986 section 5 (URLWithStringRelativeToURL).
//
// The parts are kept as written (scheme case kept, path still escaped); path()
// gives the decoded path without a trailing "/". Immutable; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/Value.h"

struct URLStorage {
    std::string absolute;  // absoluteString
    std::string relative;  // relativeString: the text as given
    std::string base;      // absoluteString of the base URL, or empty
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;  // nullopt without an authority
    std::optional<int> port;
    std::string rawPath;                  // percent-encoded, as in the text
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"
};

namespace NSURL {

Value URLWithString(std::string_view text);  // nil when not a URL
Value URLWithStringRelativeToURL(std::string_view text, const Value& base);
// "file://" URL of an absolute path (a relative one is taken from the working
// directory); a directory that exists gets a trailing "/".
Value fileURLWithPath(std::string_view path);
Value fileURLWithPathIsDirectory(std::string_view path, bool isDirectory);

// Parts of a URL Value; nullopt / "" when absent or when `url` is not a URL.
std::optional<std::string> scheme(const Value& url);
std::optional<std::string> host(const Value& url);
std::optional<int> port(const Value& url);
std::optional<std::string> user(const Value& url);
std::optional<std::string> password(const Value& url);
std::optional<std::string> query(const Value& url);
std::optional<std::string> fragment(const Value& url);
std::string absoluteString(const Value& url);
std::string relativeString(const Value& url);
// Everything after "scheme:".
std::string resourceSpecifier(const Value& url);
// Decoded path, trailing "/" removed (except the root itself).
std::string path(const Value& url);
std::string lastPathComponent(const Value& url);
std::string pathExtension(const Value& url);
bool isFileURL(const Value& url);
// New URLs; query and fragment are kept. The component is escaped for a path.
Value URLByAppendingPathComponent(const Value& url, std::string_view component);
Value URLByDeletingLastPathComponent(const Value& url);

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view path);

}  // namespace NSURL
