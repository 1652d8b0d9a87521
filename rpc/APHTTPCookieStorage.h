// APHTTPCookieStorage: the RPC client's own cookie jar, from which every
// request takes its "Cookie" header. Nothing in the system adds cookies, so
// the header is normally empty; the jar's rule picks, among cookies of one
// name set for a domain and its sub-domains, the most specific one.
//
// One shared jar; every operation holds its recursive lock, which callers
// may also take to group steps (lock/unlock). Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/NSHTTPCookie.h"

class APHTTPCookieStorage : public NSObject {
    RT_CLASS_DECLARED(APHTTPCookieStorage, NSObject)
public:
    static std::shared_ptr<APHTTPCookieStorage> sharedHTTPCookieStorage();

    std::vector<std::shared_ptr<NSHTTPCookie>> cookies() const;
    // Replaces the stored cookie equal to it (name, domain, path), or appends it.
    void setCookie(const std::shared_ptr<NSHTTPCookie>& cookie);
    // The URLs are not read.
    void setCookiesForURLMainDocumentURL(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies, const Value& url,
                                         const Value& mainDocumentURL);
    void deleteCookie(const std::shared_ptr<NSHTTPCookie>& cookie);
    void deleteAllCookies();
    // Always none: the jar answers only through its header text.
    std::vector<std::shared_ptr<NSHTTPCookie>> cookiesForURL(const Value& url) const;
    // "name=value;" for each cookie chosen for the URL's host; nil for no URL.
    Value httpCookieHeaderStrForUrl(const Value& url) const;

    void lock() const { mutex_.lock(); }
    void unlock() const { mutex_.unlock(); }

    APHTTPCookieStorage() { cookies_.reserve(10); }

private:
    mutable std::recursive_mutex mutex_;
    std::vector<std::shared_ptr<NSHTTPCookie>> cookies_;
};
