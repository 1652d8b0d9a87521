/*
 * Builds cookies from property dictionaries or Set-Cookie fields, decides which requests they go
 * with, and keeps them in a locked jar. A response's fields are split into single cookies, parsed
 * into properties, checked against the responding host and then built by the same factory that
 * serves direct callers. That factory settles the lowercase domain, the path and the expiry date
 * on which matching, equality and expiry later rely. The jar erases the equal cookie before
 * storing a new one, and its public methods take the mutex themselves.
 */
#include "platform/net/NSHTTPCookie.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/net/HTTPHeaderValues.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(NSHTTPCookie, RT_OP("name", &NSHTTPCookie::name), RT_OP("value", &NSHTTPCookie::value),
            RT_OP("domain", &NSHTTPCookie::domain), RT_OP("path", &NSHTTPCookie::path));
RT_CLASS_DEFINED(NSHTTPCookie)
RT_REGISTER(NSHTTPCookieStorage, RT_OP("removeAllCookies", &NSHTTPCookieStorage::removeAllCookies));
RT_CLASS_DEFINED(NSHTTPCookieStorage)

namespace {

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which plain char gives for
    // non-ASCII bytes where it is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool validName(const std::string& name) {
    if (name.empty()) return false;
    // Rejects controls, space, DEL, separators and non-ASCII bytes; the latter are caught by one
    // bound or the other, whether char is signed or not.
    for (char c : name)
        if (c <= 32 || c >= 127 || std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos)
            return false;
    return true;
}

// nil when unreadable.
Value parseHTTPDate(const std::string& text) {
    const double seconds = HTTPHeaderValues::httpDate(text);
    return std::isnan(seconds) ? Value() : Value::date(seconds);
}

// Set-Cookie fields joined with ", " by the response: split them again, but
// not inside an Expires date ("Expires=Wed, 09 Jun 2021 ...").
std::vector<std::string> splitSetCookie(const std::string& joined) {
    // For "a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT, b=2" the first comma finds only "wed" after
    // "expires=", so the next piece is joined on. At the second comma the date is already long, so
    // "a=1..." is stored and " b=2" starts a new cookie.
    std::vector<std::string> out;
    std::string current;
    size_t pos = 0;
    while (pos <= joined.size()) {
        size_t comma = joined.find(',', pos);
        std::string piece = joined.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        std::string lowered = lower(current);
        auto attr = lowered.rfind("expires=");
        // The limit of 9 is the length of "wednesday", the longest weekday name. A ";" after the
        // attribute means the date is over, so a following comma separates cookies.
        bool insideDate = attr != std::string::npos && lowered.find(';', attr) == std::string::npos &&
                          trim(lowered.substr(attr + 8)).size() <= 9;  // just the weekday so far
        if (!current.empty() && insideDate) current += "," + piece;
        else {
            if (!trim(current).empty()) out.push_back(trim(current));
            current = piece;
        }
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    if (!trim(current).empty()) out.push_back(trim(current));
    return out;
}

std::string defaultPath(const Value& url) {
    std::string path = url.isURL() ? NSURL::path(url) : "";
    auto slash = path.rfind('/');
    // Everything up to the last slash, without it: "/a/b" gives "/a", while "/a", an empty path
    // and a non-URL give "/".
    if (path.empty() || path[0] != '/' || slash == 0 || slash == std::string::npos) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::shared_ptr<NSHTTPCookie> NSHTTPCookie::cookieWithProperties(const Value& p) {
    if (!p.isDictionary()) return nullptr;
    auto c = make<NSHTTPCookie>();
    c->name_ = p.stringForKey(NSHTTPCookieName);
    Value value = p[NSHTTPCookieValue];
    // The value has to be a string but may be empty; the name may not.
    if (!validName(c->name_) || !value.isString()) return nullptr;
    c->value_ = value.str();
    c->domain_ = p.stringForKey(NSHTTPCookieDomain);
    Value origin = p[NSHTTPCookieOriginURL];
    if (origin.isString()) origin = Value::url(origin.str());
    // A domain taken from the origin has no leading dot, which limits the cookie to exactly that
    // host in matchesURL.
    if (c->domain_.empty() && origin.isURL()) c->domain_ = NSURL::host(origin).value_or("");
    if (c->domain_.empty()) return nullptr;
    c->domain_ = lower(c->domain_);
    std::string path = p.stringForKey(NSHTTPCookiePath);
    c->path_ = path.empty() ? (origin.isURL() ? defaultPath(origin) : "/") : path;
    Value maxAge = p[NSHTTPCookieMaximumAge];
    Value expires = p[NSHTTPCookieExpires];
    // Max-Age wins over Expires when both are given. It becomes a fixed date here: 3600 means an
    // hour from now, and 0 means now, which isExpired already counts as past.
    if (!maxAge.isNil()) c->expires_ = Value::date(PlatformClock::now() + static_cast<double>(maxAge.integerValue()));
    else if (expires.isDate()) c->expires_ = expires;
    else if (expires.isString()) c->expires_ = parseHTTPDate(expires.str());
    Value secure = p[NSHTTPCookieSecure];
    if (secure.isString()) {
        std::string s = lower(secure.str());
        c->secure_ = s == "true" || s == "yes" || s == "1";
    } else {
        c->secure_ = secure.boolValue();
    }
    // Presence alone counts; the value is not looked at.
    c->httpOnly_ = !p[NSHTTPCookieHTTPOnly].isNil();
    return c;
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookie::cookiesWithResponseHeaderFieldsForURL(const Value& headers,
                                                                                               const Value& url) {
    std::vector<std::shared_ptr<NSHTTPCookie>> out;
    for (auto& [k, v] : headers.entries()) {
        if (!k.isString() || lower(k.str()) != "set-cookie" || !v.isString()) continue;
        for (auto& field : splitSetCookie(v.str())) {
            Value props = Value::mutableDictionary();
            size_t start = 0;
            bool first = true;
            while (start <= field.size()) {
                size_t semi = field.find(';', start);
                std::string part =
                    trim(field.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
                auto eq = part.find('=');
                std::string key = trim(part.substr(0, eq));
                std::string val = eq == std::string::npos ? "" : trim(part.substr(eq + 1));
                if (first) {
                    // A field whose first part has no "=" names no cookie. Leaving the loop with
                    // first still true makes the check below skip the whole field.
                    if (eq == std::string::npos) break;
                    props.set(NSHTTPCookieName, key);
                    props.set(NSHTTPCookieValue, val);
                    first = false;
                } else {
                    std::string lk = lower(key);
                    // The leading dot marks a domain that was given explicitly, so that subdomains
                    // match too; the default from the URL further down is set without one.
                    if (lk == "domain" && !val.empty()) props.set(NSHTTPCookieDomain, val[0] == '.' ? val : "." + val);
                    else if (lk == "path" && !val.empty() && val[0] == '/') props.set(NSHTTPCookiePath, val);
                    else if (lk == "expires") props.set(NSHTTPCookieExpires, val);
                    else if (lk == "max-age") props.set(NSHTTPCookieMaximumAge, val);
                    else if (lk == "secure") props.set(NSHTTPCookieSecure, "TRUE");
                    else if (lk == "httponly") props.set(NSHTTPCookieHTTPOnly, "TRUE");
                }
                if (semi == std::string::npos) break;
                start = semi + 1;
            }
            if (first) continue;
            if (props[NSHTTPCookieDomain].isNil() && url.isURL())
                props.set(NSHTTPCookieDomain, NSURL::host(url).value_or(""));
            if (props[NSHTTPCookiePath].isNil()) props.set(NSHTTPCookiePath, defaultPath(url));
            // A server may only set cookies for its own domain.
            std::string host = url.isURL() ? lower(NSURL::host(url).value_or("")) : "";
            std::string domain = lower(props.stringForKey(NSHTTPCookieDomain));
            std::string bare = !domain.empty() && domain[0] == '.' ? domain.substr(1) : domain;
            bool ownDomain = host == bare || (host.size() > bare.size() && host.ends_with("." + bare));
            if (!host.empty() && !ownDomain) continue;
            // The factory still returns null for a bad name or a missing domain, and such a cookie
            // is dropped without affecting the others.
            if (auto c = cookieWithProperties(props)) out.push_back(c);
        }
    }
    return out;
}

Value NSHTTPCookie::requestHeaderFieldsWithCookies(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies) {
    std::string header;
    for (auto& c : cookies) {
        if (!c) continue;
        if (!header.empty()) header += "; ";
        header += c->requestHeaderField();
    }
    if (header.empty()) return Value::dictionary();
    return D({{"Cookie", header}});
}

// The result can be passed back to cookieWithProperties. An original Max-Age reappears as the
// Expires date computed from it, so copying does not extend a cookie's life.
Value NSHTTPCookie::properties() const {
    Value d = Value::mutableDictionary();
    d.set(NSHTTPCookieName, name_);
    d.set(NSHTTPCookieValue, value_);
    d.set(NSHTTPCookieDomain, domain_);
    d.set(NSHTTPCookiePath, path_);
    if (!expires_.isNil()) d.set(NSHTTPCookieExpires, expires_);
    if (secure_) d.set(NSHTTPCookieSecure, "TRUE");
    if (httpOnly_) d.set(NSHTTPCookieHTTPOnly, "TRUE");
    return d.copy();
}

bool NSHTTPCookie::isExpired() const {
    return expires_.isDate() && expires_.timeIntervalSince1970() <= PlatformClock::now();
}

bool NSHTTPCookie::matchesURL(const Value& url) const {
    if (!url.isURL()) return false;
    std::string host = lower(NSURL::host(url).value_or(""));
    std::string scheme = lower(NSURL::scheme(url).value_or(""));
    const bool leadingDot = !domain_.empty() && domain_[0] == '.';
    std::string_view bare(domain_);
    if (leadingDot) bare.remove_prefix(1);
    bool domainOK = host == bare || (leadingDot && host.ends_with(domain_));
    if (!domainOK) return false;
    std::string path = NSURL::path(url);
    if (path.empty()) path.push_back('/');
    // The prefix must end at a path boundary: "/docs" covers "/docs" and "/docs/a" but not
    // "/docsy". The order matters, as the last index is in range only once the prefix has matched
    // and the sizes differ.
    bool pathOK = path.compare(0, path_.size(), path_) == 0 &&
                  (path.size() == path_.size() || path_.back() == '/' || path[path_.size()] == '/');
    if (!pathOK) return false;
    return !secure_ || scheme == "https";
}

bool NSHTTPCookie::isEqual(const NSObject* other) const {
    auto* o = dynamic_cast<const NSHTTPCookie*>(other);
    // The value is left out, so a cookie with a new value replaces the old one in the jar. Plain
    // comparison is enough for domains because they are lowercased on creation.
    return o && o->name_ == name_ && o->domain_ == domain_ && o->path_ == path_;
}

// Must use the same three fields as isEqual. The newline keeps them apart, so "ab" with "c" and
// "a" with "bc" do not run together.
size_t NSHTTPCookie::hash() const { return std::hash<std::string>()(name_ + "\n" + domain_ + "\n" + path_); }

std::shared_ptr<NSHTTPCookieStorage> NSHTTPCookieStorage::sharedHTTPCookieStorage() {
    static NeverDestroyed<std::shared_ptr<NSHTTPCookieStorage>> shared(make<NSHTTPCookieStorage>());
    return *shared;
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::cookies() const {
    std::lock_guard lock(mutex_);
    // Returns a copy of the list, so callers can go through it without the lock. Expired cookies
    // not yet purged may be in it.
    return cookies_;
}

void NSHTTPCookieStorage::setCookie(const std::shared_ptr<NSHTTPCookie>& cookie) {
    if (!cookie) return;
    std::lock_guard lock(mutex_);
    if (policy_ == NSHTTPCookieAcceptPolicyNever) return;
    // Erasing comes first in either case: a live cookie takes the old one's place at the end of
    // the list, and an expired one just leaves it removed.
    std::erase_if(cookies_, [&](auto& c) { return c->isEqual(cookie.get()); });
    // Setting an expired cookie is how a server deletes one.
    if (!cookie->isExpired()) cookies_.push_back(cookie);
}

void NSHTTPCookieStorage::deleteCookie(const std::shared_ptr<NSHTTPCookie>& cookie) {
    if (!cookie) return;
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](auto& c) { return c->isEqual(cookie.get()); });
}

void NSHTTPCookieStorage::removeAllCookies() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::cookiesForURL(const Value& url) {
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [](auto& c) { return c->isExpired(); });
    std::vector<std::shared_ptr<NSHTTPCookie>> out;
    for (auto& c : cookies_)
        if (c->matchesURL(url)) out.push_back(c);
    // Stable, so cookies with paths of equal length stay in the order they were set.
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->path().size() > b->path().size(); });
    return out;
}

void NSHTTPCookieStorage::setCookiesForURLMainDocumentURL(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies,
                                                          const Value& url, const Value& mainDocumentURL) {
    // Read through the locking getter, and no lock is held from here on: setCookie locks the same
    // non-recursive mutex for each cookie.
    int policy = cookieAcceptPolicy();
    if (policy == NSHTTPCookieAcceptPolicyNever) return;
    if (policy == NSHTTPCookieAcceptPolicyOnlyFromMainDocumentDomain && mainDocumentURL.isURL() && url.isURL()) {
        std::string main = lower(NSURL::host(mainDocumentURL).value_or(""));
        std::string host = lower(NSURL::host(url).value_or(""));
        // With main document "example.com", cookies from "example.com" and "img.example.com" are
        // taken and those from "example.org" are dropped as a group. The check is skipped when
        // either URL is not a URL.
        if (main != host && !host.ends_with("." + main)) return;
    }
    for (auto& c : cookies) setCookie(c);
}

int NSHTTPCookieStorage::cookieAcceptPolicy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

void NSHTTPCookieStorage::setCookieAcceptPolicy(int policy) {
    std::lock_guard lock(mutex_);
    // A number outside the three known policies falls back to accepting cookies.
    policy_ = (policy >= 0 && policy <= 2) ? policy : NSHTTPCookieAcceptPolicyAlways;
}
