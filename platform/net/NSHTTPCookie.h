// NSHTTPCookie and NSHTTPCookieStorage: cookies as objects, their request
// header form, and a jar that matches them to URLs.
//
// A cookie is made from properties (the platform's keys: "Name", "Value",
// "Domain", "Path", "Expires", "Max-Age", "Secure", "OriginURL", ...) or from
// a response's Set-Cookie fields. Two cookies are equal when name, domain
// (ignoring case) and path are. Expiry is judged on the platform clock.
//
// The jar replaces an equal cookie when one is set, drops expired cookies
// when asked for a URL's cookies, and answers those whose domain and path
// match the URL (secure ones for https only), longest path first.
//
// Thread safety: cookies are immutable; the jar is locked and may be used from
// any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

inline constexpr const char* NSHTTPCookieName = "Name";
inline constexpr const char* NSHTTPCookieValue = "Value";
inline constexpr const char* NSHTTPCookieDomain = "Domain";
inline constexpr const char* NSHTTPCookiePath = "Path";
inline constexpr const char* NSHTTPCookieExpires = "Expires";
inline constexpr const char* NSHTTPCookieMaximumAge = "Max-Age";
inline constexpr const char* NSHTTPCookieSecure = "Secure";
inline constexpr const char* NSHTTPCookieOriginURL = "OriginURL";
inline constexpr const char* NSHTTPCookieVersion = "Version";
inline constexpr const char* NSHTTPCookieDiscard = "Discard";
inline constexpr const char* NSHTTPCookieHTTPOnly = "HttpOnly";

class NSHTTPCookie : public NSObject {
    RT_CLASS_DECLARED(NSHTTPCookie, NSObject)

    // nullptr when the name, the value or the domain (directly or from the
    // origin URL) is missing, or the name is not a cookie name.
    static std::shared_ptr<NSHTTPCookie> cookieWithProperties(const Value& properties);
    // The cookies of every Set-Cookie field of `headerFields` (a dictionary),
    // defaulting domain and path from `url`.
    static std::vector<std::shared_ptr<NSHTTPCookie>> cookiesWithResponseHeaderFieldsForURL(const Value& headerFields,
                                                                                            const Value& url);
    // {"Cookie": "a=1; b=2"}; an empty dictionary for no cookies.
    static Value requestHeaderFieldsWithCookies(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies);

    std::string name() const { return name_; }
    std::string value() const { return value_; }
    std::string domain() const { return domain_; }
    std::string path() const { return path_; }
    Value expiresDate() const { return expires_; }  // a date, or nil for a session cookie
    bool isSecure() const { return secure_; }
    bool isHTTPOnly() const { return httpOnly_; }
    bool isSessionOnly() const { return expires_.isNil(); }
    Value properties() const;
    // "name=value", the cookie's part of a Cookie header.
    std::string requestHeaderField() const { return name_ + "=" + value_; }
    bool isExpired() const;
    // Whether this cookie goes with a request for `url`.
    bool matchesURL(const Value& url) const;

    bool isEqual(const NSObject* other) const override;
    size_t hash() const override;

    NSHTTPCookie() = default;

private:
    std::string name_, value_, domain_, path_ = "/";
    Value expires_;
    bool secure_ = false;
    bool httpOnly_ = false;
};

enum NSHTTPCookieAcceptPolicy : int {
    NSHTTPCookieAcceptPolicyAlways = 0,
    NSHTTPCookieAcceptPolicyNever = 1,
    NSHTTPCookieAcceptPolicyOnlyFromMainDocumentDomain = 2,
};

class NSHTTPCookieStorage : public NSObject {
    RT_CLASS_DECLARED(NSHTTPCookieStorage, NSObject)

    static std::shared_ptr<NSHTTPCookieStorage> sharedHTTPCookieStorage();

    std::vector<std::shared_ptr<NSHTTPCookie>> cookies() const;
    void setCookie(const std::shared_ptr<NSHTTPCookie>& cookie);
    void deleteCookie(const std::shared_ptr<NSHTTPCookie>& cookie);
    void removeAllCookies();
    std::vector<std::shared_ptr<NSHTTPCookie>> cookiesForURL(const Value& url);
    void setCookiesForURLMainDocumentURL(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies, const Value& url,
                                         const Value& mainDocumentURL);
    int cookieAcceptPolicy() const;
    void setCookieAcceptPolicy(int policy);

    NSHTTPCookieStorage() = default;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<NSHTTPCookie>> cookies_;
    int policy_ = NSHTTPCookieAcceptPolicyAlways;
};
