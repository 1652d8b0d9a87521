/*
 * Parses, resolves and edits URLs held as immutable-style values. A text is checked for legal
 * characters, split into parts, resolved against a base if there is one, and stored both as parts
 * and as one rejoined string. The readers return nothing or an empty string for a value that is
 * not a URL. The editing functions split the stored string again, replace its path and build a new
 * value. Paths are kept percent-encoded in storage and decoded only when read.
 */
#include "platform/runtime/NSURL.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cctype>

#include "platform/runtime/ValueStorage.h"

namespace {

// The cast matters: the <cctype> functions are undefined for negative values, which a plain char
// may hold for bytes above 127.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isLegal(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return c != 0 && std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Accepts a percent sign only with two hex digits behind it: "%41" passes, "%4" and "%zz" fail. A
// space or a non-ASCII byte fails too, so such text has to be escaped by the caller.
bool legalText(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
        } else if (!isLegal(s[i])) {
            return false;
        }
    }
    return true;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

std::string percentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // An incomplete or malformed escape is copied as it stands. A good one becomes a single
        // byte: "%41" gives "A".
        if (s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Works on bytes, so a multi-byte character becomes several escapes. A percent sign is escaped as
// well ("50%" gives "50%25"), so the input must be a plain path and not an encoded one. Slashes
// stay, while "?" and "#" are escaped and cannot start a query or fragment.
std::string escapePath(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) ||
            std::string_view("-._~!$&'()*+,=:@/").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The five parts of RFC 3986 appendix B, authority split further.
struct Parts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

Parts split(std::string_view s) {
    Parts p;
    // The fragment is cut off first and the query next, because a "?" after "#" belongs to the
    // fragment, and slashes or colons in either must not be taken for path or scheme.
    if (size_t hash = s.find('#'); hash != std::string_view::npos) {
        p.fragment = std::string(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    if (size_t q = s.find('?'); q != std::string_view::npos) {
        p.query = std::string(s.substr(q + 1));
        s = s.substr(0, q);
    }
    size_t colon = s.find(':');
    size_t slash = s.find('/');
    // A colon ends a scheme only if it comes before the first slash and the text before it is a
    // valid scheme name. In "a/b:c" it is part of the path.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash) &&
        validScheme(s.substr(0, colon))) {
        p.scheme = std::string(s.substr(0, colon));
        s = s.substr(colon + 1);
    }
    if (s.substr(0, 2) == "//") {
        s.remove_prefix(2);
        size_t end = s.find('/');
        p.authority = std::string(s.substr(0, end));
        s = end == std::string_view::npos ? std::string_view() : s.substr(end);
    }
    p.path = std::string(s);
    return p;
}

std::string join(const Parts& p) {
    std::string out;
    if (p.scheme) out += *p.scheme + ":";
    if (p.authority) out += "//" + *p.authority;
    out += p.path;
    if (p.query) out += "?" + *p.query;
    if (p.fragment) out += "#" + *p.fragment;
    return out;
}

// Fills the storage from the resolved parts; false when the authority is bad.
bool fill(URLStorage& u, const Parts& p) {
    u.scheme = p.scheme;
    u.rawPath = p.path;
    u.query = p.query;
    u.fragment = p.fragment;
    if (p.authority) {
        std::string_view a = *p.authority;
        // The last "@" separates the user information from the host, and the first ":" inside that
        // information separates user from password. Without a colon the password stays absent.
        if (size_t at = a.rfind('@'); at != std::string_view::npos) {
            std::string_view info = a.substr(0, at);
            a = a.substr(at + 1);
            size_t c = info.find(':');
            u.user = std::string(info.substr(0, c));
            if (c != std::string_view::npos) u.password = std::string(info.substr(c + 1));
        }
        std::string_view hostPart = a;
        std::string_view portPart;
        bool hasPort = false;
        // A bracketed host holds colons of its own, so the port is looked for only after the
        // bracket: "[::1]:80" gives host "[::1]" and port 80.
        if (!a.empty() && a[0] == '[') {
            size_t close = a.find(']');
            if (close == std::string_view::npos) return false;
            hostPart = a.substr(0, close + 1);
            std::string_view rest = a.substr(close + 1);
            if (!rest.empty()) {
                if (rest[0] != ':') return false;
                hasPort = true;
                portPart = rest.substr(1);
            }
        } else if (size_t c = a.rfind(':'); c != std::string_view::npos) {
            hostPart = a.substr(0, c);
            portPart = a.substr(c + 1);
            hasPort = true;
        }
        // A colon with nothing behind it is accepted and leaves the port absent. The limit of five
        // digits keeps the sum below from overflowing before the range check.
        if (hasPort && !portPart.empty()) {
            if (portPart.size() > 5) return false;
            int v = 0;
            for (char ch : portPart) {
                if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
                v = v * 10 + (ch - '0');
            }
            if (v > 65535) return false;
            u.port = v;
        }
        u.host = std::string(hostPart);
    }
    u.absolute = join(p);
    return true;
}

// The storage travels as an untyped pointer, so the URL kind set here is what tells storageOf()
// that casting it back is right.
Value makeURL(std::shared_ptr<URLStorage> s) {
    return ValueAccess::make(Value::Kind::URL, std::static_pointer_cast<void>(std::move(s)));
}

const URLStorage* storageOf(const Value& v) { return v.isURL() ? ValueAccess::storage<URLStorage>(v) : nullptr; }

// Puts the reference in place of everything after the last slash of the base: "/a/b" and "c" give
// "/a/c". A base with an authority but no path counts as having the path "/".
std::string mergePaths(const Parts& base, const std::string& ref) {
    if (base.authority && base.path.empty()) return "/" + ref;
    size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return ref;
    return base.path.substr(0, slash + 1) + ref;
}

// Takes parts from the reference as soon as it has them and fills the rest from the base. An empty
// path keeps the base's path, and its query too unless the reference brings one. The fragment
// comes from the reference alone, so the base's is dropped.
Parts resolve(const Parts& base, const Parts& r) {
    Parts t;
    if (r.scheme) {
        t = r;
        t.path = NSURL::removeDotSegments(r.path);
        return t;
    }
    t.scheme = base.scheme;
    if (r.authority) {
        t.authority = r.authority;
        t.path = NSURL::removeDotSegments(r.path);
        t.query = r.query;
    } else {
        t.authority = base.authority;
        if (r.path.empty()) {
            t.path = base.path;
            t.query = r.query ? r.query : base.query;
        } else {
            t.path = r.path[0] == '/' ? NSURL::removeDotSegments(r.path)
                                      : NSURL::removeDotSegments(mergePaths(base, r.path));
            t.query = r.query;
        }
    }
    t.fragment = r.fragment;
    return t;
}

// Query and fragment survive the change of path. The result stands alone: its relative string
// equals the absolute one, and it has no base.
Value withPath(const URLStorage& u, const std::string& rawPath) {
    Parts p = split(u.absolute);
    p.path = rawPath;
    auto s = std::make_shared<URLStorage>();
    if (!fill(*s, p)) return {};
    s->relative = s->absolute;
    return makeURL(std::move(s));
}

}  // namespace

namespace NSURL {

// Moves one segment at a time from `input` to `out`, and ".." takes the last one back. For
// "/a/b/../c", `out` grows to "/a/b", shrinks to "/a" and ends as "/a/c". A ".." with nothing left
// to remove is dropped, so "/../a" gives "/a".
std::string removeDotSegments(std::string_view in) {
    std::string input(in);
    std::string out;
    while (!input.empty()) {
        if (input.rfind("../", 0) == 0) input.erase(0, 3);
        else if (input.rfind("./", 0) == 0) input.erase(0, 2);
        else if (input.rfind("/./", 0) == 0) input.replace(0, 3, "/");
        else if (input == "/.") input = "/";
        else if (input.rfind("/../", 0) == 0 || input == "/..") {
            input = input == "/.." ? "/" : input.substr(3);
            size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (input == "." || input == "..") input.clear();
        else {
            size_t start = input[0] == '/' ? 1 : 0;
            size_t next = input.find('/', start);
            out += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return out;
}

Value URLWithString(std::string_view text) { return URLWithStringRelativeToURL(text, Value()); }

Value URLWithStringRelativeToURL(std::string_view text, const Value& base) {
    if (!legalText(text)) return {};
    const URLStorage* b = storageOf(base);
    // An empty text is valid only as a reference, where it stands for the base without its
    // fragment.
    if (text.empty() && !b) return {};
    Parts r = split(text);
    Parts resolved = r;
    if (b) resolved = resolve(split(b->absolute), r);
    auto s = std::make_shared<URLStorage>();
    if (!fill(*s, resolved)) return {};
    s->relative = std::string(text);
    if (b) s->base = b->absolute;
    return makeURL(std::move(s));
}

Value fileURLWithPathIsDirectory(std::string_view path, bool isDirectory) {
    std::string p(path);
    if (p.empty() || p[0] != '/') {
        char cwd[4096];
        // A relative path is placed under the current directory, or under the root if that cannot
        // be read.
        std::string dir = getcwd(cwd, sizeof cwd) ? cwd : "/";
        p = dir + (dir.back() == '/' ? "" : "/") + p;
    }
    if (isDirectory && p.back() != '/') p += '/';
    auto s = std::make_shared<URLStorage>();
    Parts parts;
    parts.scheme = "file";
    parts.authority = "";
    parts.path = escapePath(p);
    // The result can be ignored, as an empty authority has no bracket or port that could fail.
    fill(*s, parts);
    s->relative = s->absolute;
    return makeURL(std::move(s));
}

Value fileURLWithPath(std::string_view path) {
    std::string p(path);
    struct stat st {};
    // Looks at the disk: an existing directory gets a trailing slash, while a missing path counts
    // as a plain file.
    bool dir = !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return fileURLWithPathIsDirectory(path, dir);
}

std::optional<std::string> scheme(const Value& url) {
    auto* u = storageOf(url);
    return u ? u->scheme : std::nullopt;
}
std::optional<std::string> host(const Value& url) {
    auto* u = storageOf(url);
    if (!u || !u->host) return std::nullopt;
    std::string h = percentDecode(*u->host);
    // Brackets belong to the written form only: "[::1]" reads as "::1".
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return h;
}
std::optional<int> port(const Value& url) {
    auto* u = storageOf(url);
    return u ? u->port : std::nullopt;
}
std::optional<std::string> user(const Value& url) {
    auto* u = storageOf(url);
    if (!u || !u->user) return std::nullopt;
    return percentDecode(*u->user);
}
std::optional<std::string> password(const Value& url) {
    auto* u = storageOf(url);
    if (!u || !u->password) return std::nullopt;
    return percentDecode(*u->password);
}
// Returned still encoded, unlike user and password: once decoded, an escaped "&" could not be told
// from a separator.
std::optional<std::string> query(const Value& url) {
    auto* u = storageOf(url);
    return u ? u->query : std::nullopt;
}
std::optional<std::string> fragment(const Value& url) {
    auto* u = storageOf(url);
    return u ? u->fragment : std::nullopt;
}
std::string absoluteString(const Value& url) {
    auto* u = storageOf(url);
    return u ? u->absolute : std::string();
}
std::string relativeString(const Value& url) {
    auto* u = storageOf(url);
    return u ? u->relative : std::string();
}
std::string resourceSpecifier(const Value& url) {
    auto* u = storageOf(url);
    if (!u) return {};
    if (!u->scheme) return u->absolute;
    return u->absolute.substr(u->scheme->size() + 1);
}

std::string path(const Value& url) {
    auto* u = storageOf(url);
    if (!u) return {};
    std::string p = percentDecode(u->rawPath);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string lastPathComponent(const Value& url) {
    std::string p = path(url);
    if (p.empty() || p == "/") return p;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string pathExtension(const Value& url) {
    std::string last = lastPathComponent(url);
    size_t dot = last.rfind('.');
    // A leading dot marks a hidden name and a final dot has nothing behind it, so ".profile" and
    // "a." have no extension, while "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

bool isFileURL(const Value& url) {
    auto s = scheme(url);
    if (!s || s->size() != 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>((*s)[i])) != "file"[i]) return false;
    return true;
}

Value URLByAppendingPathComponent(const Value& url, std::string_view component) {
    auto* u = storageOf(url);
    if (!u) return {};
    std::string raw = u->rawPath;
    // Makes sure one slash joins the two, as leading slashes of the component are stripped below:
    // "/a" and "/b c" give "/a/b%20c".
    if (raw.empty() || raw.back() != '/') raw += '/';
    std::string comp = escapePath(component);
    while (!comp.empty() && comp.front() == '/') comp.erase(0, 1);
    return withPath(*u, raw + comp);
}

// Trailing slashes are ignored when finding the last component, and the slash before it is kept:
// "/a/b/" gives "/a/", and "/" stays "/".
Value URLByDeletingLastPathComponent(const Value& url) {
    auto* u = storageOf(url);
    if (!u) return {};
    std::string raw = u->rawPath;
    while (raw.size() > 1 && raw.back() == '/') raw.pop_back();
    size_t slash = raw.rfind('/');
    if (slash == std::string::npos) raw = u->host ? "/" : "";
    else raw = raw.substr(0, slash + 1);
    return withPath(*u, raw);
}

}  // namespace NSURL

// --- Value's URL members ---------------------------------------------------------

Value Value::url(const std::string& text) { return NSURL::URLWithString(text); }

Value Value::fileURL(const std::string& path) { return NSURL::fileURLWithPath(path); }

// Null for a value that is not a URL, so callers must check it.
const URLStorage* Value::urlStorage() const { return storageOf(*this); }

std::string Value::absoluteString() const { return NSURL::absoluteString(*this); }
