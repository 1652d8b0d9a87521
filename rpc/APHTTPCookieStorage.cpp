/*
 * Keeps cookies in a vector in insertion order and builds a request's header text from them.
 * Storing and deleting match cookies by isEqual, while httpCookieHeaderStrForUrl matches by domain
 * against the URL's host and then thins out same-named cookies. Methods that touch the vector take
 * the jar's lock themselves, so callers need it only to group steps.
 */
#include "rpc/APHTTPCookieStorage.h"

#include <algorithm>

#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(APHTTPCookieStorage)
RT_CLASS_DEFINED(APHTTPCookieStorage)

namespace {

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool dotted(const std::string& domain) { return !domain.empty() && domain[0] == '.'; }

}  // namespace

std::shared_ptr<APHTTPCookieStorage> APHTTPCookieStorage::sharedHTTPCookieStorage() {
    static NeverDestroyed<std::shared_ptr<APHTTPCookieStorage>> jar(make<APHTTPCookieStorage>());
    return *jar;
}

std::vector<std::shared_ptr<NSHTTPCookie>> APHTTPCookieStorage::cookies() const {
    // The returned vector is a copy made under the lock, so later changes to the jar don't disturb
    // a caller's loop; the cookie objects themselves are shared.
    std::lock_guard lock(mutex_);
    return cookies_;
}

void APHTTPCookieStorage::setCookie(const std::shared_ptr<NSHTTPCookie>& cookie) {
    if (!cookie) return;
    std::lock_guard lock(mutex_);
    auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](auto& c) { return c->isEqual(cookie.get()); });
    // Replacing in place keeps the cookie's position, and so its order in the header.
    if (it != cookies_.end()) *it = cookie;
    else cookies_.push_back(cookie);
}

void APHTTPCookieStorage::setCookiesForURLMainDocumentURL(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies,
                                                          const Value&, const Value&) {
    std::lock_guard lock(mutex_);
    // setCookie locks again on this thread, which works only because the mutex is recursive; the
    // outer lock makes the batch appear as one change.
    for (const auto& c : cookies) setCookie(c);
}

void APHTTPCookieStorage::deleteCookie(const std::shared_ptr<NSHTTPCookie>& cookie) {
    if (!cookie) return;
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](auto& c) { return c->isEqual(cookie.get()); });
}

void APHTTPCookieStorage::deleteAllCookies() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

std::vector<std::shared_ptr<NSHTTPCookie>> APHTTPCookieStorage::cookiesForURL(const Value&) const { return {}; }

Value APHTTPCookieStorage::httpCookieHeaderStrForUrl(const Value& url) const {
    if (!url.isURL()) return Value();
    const std::string host = NSURL::host(url).value_or("");
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<NSHTTPCookie>> chosen;
    for (const auto& cookie : cookies_) {
        const std::string domain = cookie->domain();
        // With domain ".b.com", host "a.b.com" qualifies but "b.com" does not, being shorter than
        // the tail; a domain without the dot needs an exact match.
        bool qualifies = domain.empty() || (dotted(domain) && endsWith(host, domain)) || domain == host;
        if (!qualifies) continue;
        if (!dotted(domain)) {
            chosen.push_back(cookie);
            continue;
        }
        bool moreSpecificListed = false;
        std::erase_if(chosen, [&](const std::shared_ptr<NSHTTPCookie>& listed) {
            const std::string other = listed->domain();
            if (listed->name() != cookie->name() || !dotted(other)) return false;
            // A listed ".b.com" gives way to a new ".a.b.com"; on equal domains the later cookie
            // wins.
            if (other == domain || endsWith(domain, other)) return true;  // the new one is as or more specific
            if (endsWith(other, domain)) moreSpecificListed = true;
            return false;
        });
        // In the reverse order, ".a.b.com" is already listed and the new ".b.com" is dropped, so
        // the result doesn't depend on which was stored first.
        if (!moreSpecificListed) chosen.push_back(cookie);
    }
    std::string header;
    for (const auto& cookie : chosen) header += cookie->requestHeaderField() + ";";
    return Value(header);
}
