/*
 * Checks cookie parsing, matching and storage, from single cookies up to whole sessions. The first
 * tests build cookies from property dictionaries and from Set-Cookie header text and look at the
 * resulting fields. The storage test fills one jar and queries it with different URLs, and its
 * later checks depend on the jar and the clock as the earlier steps left them. The last test runs
 * real requests against a local fake server, reading back the Cookie header the server recorded.
 */
#include "platform/net/NSHTTPCookie.h"

#include <gtest/gtest.h>

#include "platform/dispatch/Testing.h"
#include "platform/net/NSURLSession.h"
#include "sandbox/FakeServer.h"

namespace {

// The value is derived from the name, so cookie("b", "h") carries "v-b" and a header check can
// tell which cookie it came from.
std::shared_ptr<NSHTTPCookie> cookie(const std::string& name, const std::string& domain, const std::string& path = "/",
                                     bool secure = false) {
    return NSHTTPCookie::cookieWithProperties(D({{NSHTTPCookieName, name},
                                                 {NSHTTPCookieValue, "v-" + name},
                                                 {NSHTTPCookieDomain, domain},
                                                 {NSHTTPCookiePath, path},
                                                 {NSHTTPCookieSecure, secure ? "TRUE" : "FALSE"}}));
}

// Keeps the order of the list, so comparing names also checks how the cookies were sorted.
std::vector<std::string> names(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies) {
    std::vector<std::string> out;
    for (auto& c : cookies) out.push_back(c->name());
    return out;
}

}  // namespace

TEST(NSHTTPCookie, PropertiesMakeACookieOrNone) {
    auto c = NSHTTPCookie::cookieWithProperties(
        D({{NSHTTPCookieName, "sid"}, {NSHTTPCookieValue, "42"}, {NSHTTPCookieOriginURL, "http://Game.Example/a/b"}}));
    ASSERT_TRUE(c);
    // No domain was given, so it comes from the origin URL's host, in lower case.
    EXPECT_EQ(c->domain(), "game.example");
    // The default path is the origin URL's path up to its last slash: "/a/b" gives "/a".
    EXPECT_EQ(c->path(), "/a");
    EXPECT_TRUE(c->isSessionOnly());
    EXPECT_EQ(c->requestHeaderField(), "sid=42");
    EXPECT_EQ(c->properties()[NSHTTPCookieName].str(), "sid");

    // In order: no dictionary at all, no name, a name with a space in it, no value, and neither a
    // domain nor an origin URL to take one from.
    Value bad[] = {
        Value(),
        D({{NSHTTPCookieValue, "1"}, {NSHTTPCookieDomain, "h"}}),
        D({{NSHTTPCookieName, "a b"}, {NSHTTPCookieValue, "1"}, {NSHTTPCookieDomain, "h"}}),
        D({{NSHTTPCookieName, "a"}, {NSHTTPCookieDomain, "h"}}),
        D({{NSHTTPCookieName, "a"}, {NSHTTPCookieValue, "1"}}),
    };
    for (auto& p : bad) EXPECT_EQ(NSHTTPCookie::cookieWithProperties(p), nullptr) << p.description();
    EXPECT_EQ(NSHTTPCookie::requestHeaderFieldsWithCookies({c, cookie("b", "h")})["Cookie"].str(), "sid=42; b=v-b");
    // Without cookies there is no Cookie field at all, rather than an empty one.
    EXPECT_EQ(NSHTTPCookie::requestHeaderFieldsWithCookies({}).count(), 0u);
}

TEST(NSHTTPCookie, SetCookieFieldsSplitOutsideDatesAndStayInTheirDomain) {
    // One field holds five cookies joined by commas, and the comma after "Wed" belongs to a date
    // and must not split the first of them.
    Value headers = D({{"Set-Cookie",
                        "a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Path=/x, b=2; Domain=example.com; Secure, "
                        "c=3; Domain=other.org, d; HttpOnly, e=5; Max-Age=60"}});
    auto cookies =
        NSHTTPCookie::cookiesWithResponseHeaderFieldsForURL(headers, Value::url("https://www.example.com/p/q"));
    // "c" is dropped because example.com may not set cookies for other.org, and "d" because it has
    // no "=".
    ASSERT_EQ(names(cookies), (std::vector<std::string>{"a", "b", "e"}));
    EXPECT_EQ(cookies[0]->path(), "/x");
    // 4116219494 is 9 June 2100, 10:18:14 GMT, in seconds since 1970.
    EXPECT_NEAR(cookies[0]->expiresDate().timeIntervalSince1970(), 4116219494.0, 1.0);
    // A Domain attribute is stored with a leading dot, which makes the cookie cover subdomains
    // too.
    EXPECT_EQ(cookies[1]->domain(), ".example.com");
    EXPECT_TRUE(cookies[1]->isSecure());
    // "e" names no path, so it gets the directory of the request path: "/p/q" gives "/p".
    EXPECT_EQ(cookies[2]->path(), "/p");
    EXPECT_FALSE(cookies[2]->isSessionOnly());
}

TEST(NSHTTPCookieStorage, MatchesDomainPathSchemeAndExpiry) {
    VirtualClockScope clock;
    auto jar = make<NSHTTPCookieStorage>();
    jar->setCookie(cookie("host", "www.example.com"));
    jar->setCookie(cookie("wide", ".example.com"));
    jar->setCookie(cookie("deep", "www.example.com", "/shop"));
    jar->setCookie(cookie("safe", "www.example.com", "/", true));
    jar->setCookie(NSHTTPCookie::cookieWithProperties(D({{NSHTTPCookieName, "short"},
                                                         {NSHTTPCookieValue, "1"},
                                                         {NSHTTPCookieDomain, "www.example.com"},
                                                         {NSHTTPCookieMaximumAge, 10}})));
    // Longer paths come first, then the order in which cookies were set, so "deep" leads for
    // /shop/cart. "/shopping" does not match "/shop", since a path matches only at a segment
    // boundary. Only the domain with a leading dot reaches api.example.com, and the secure cookie
    // needs https.
    struct Case {
        const char* url;
        std::vector<std::string> expected;
    } cases[] = {
        {"http://www.example.com/", {"host", "wide", "short"}},
        {"https://www.example.com/shop/cart", {"deep", "host", "wide", "safe", "short"}},
        {"http://www.example.com/shopping", {"host", "wide", "short"}},
        {"http://api.example.com/", {"wide"}},
        {"http://example.org/", {}},
    };
    for (auto& c : cases) EXPECT_EQ(names(jar->cookiesForURL(Value::url(c.url))), c.expected) << c.url;

    // Eleven seconds take "short" past its maximum age of 10 without a real wait.
    clock.advance(11);
    EXPECT_EQ(names(jar->cookiesForURL(Value::url("http://www.example.com/"))),
              (std::vector<std::string>{"host", "wide"}));
    // An equal cookie replaces; an expired one deletes.
    jar->setCookie(cookie("host", "WWW.EXAMPLE.COM"));
    // Four remain: host, wide, deep and safe. The upper-case domain counts as the same one, so
    // "host" was replaced, and "short" has expired.
    EXPECT_EQ(jar->cookies().size(), 4u);
    jar->setCookie(NSHTTPCookie::cookieWithProperties(D({{NSHTTPCookieName, "host"},
                                                         {NSHTTPCookieValue, ""},
                                                         {NSHTTPCookieDomain, "www.example.com"},
                                                         {NSHTTPCookieMaximumAge, 0}})));
    // A maximum age of 0 is already expired, so setting it removes the stored "host".
    EXPECT_EQ(jar->cookies().size(), 3u);
    jar->setCookieAcceptPolicy(NSHTTPCookieAcceptPolicyNever);
    jar->setCookie(cookie("refused", "h"));
    // The policy turns away new cookies but leaves the three stored ones in place.
    EXPECT_EQ(jar->cookies().size(), 3u);
}

TEST(NSHTTPCookieStorage, SessionsSendBackWhatTheServerSet) {
    sandbox::FakeServer server;
    server.route("GET", "/login", [](const sandbox::RecordedRequest&) {
        auto r = sandbox::Reply::text(200, "in");
        r.headers.emplace_back("Set-Cookie", "token=abc; Path=/");
        // Without a Path, this one falls back to the directory of /login, which is "/", so it is
        // sent to /profile as well.
        r.headers.emplace_back("Set-Cookie", "lang=zh");
        return r;
    });
    server.route("GET", "/prefs", [](const sandbox::RecordedRequest&) {
        auto r = sandbox::Reply::text(200, "ok");
        r.headers.emplace_back("set-cookie", "theme=dark");
        return r;
    });
    server.route("GET", "/profile", sandbox::Reply::text(200, "me"));
    ASSERT_TRUE(server.start());
    auto config = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    auto session = NSURLSession::sessionWithConfiguration(config);
    // Starts a request and waits up to 10 seconds for it to finish, so the server has recorded it
    // before the next check.
    auto get = [&](NSURLSession& s, const std::string& path) {
        // Atomic, so that the completion handler may run on another thread than the polling loop.
        std::atomic<bool> done{false};
        s.dataTaskWithRequestCompletionHandler(NSURLRequest::requestWithURL(Value::url(server.url(path))),
                                               [&](const Value&, auto, const Value&) { done = true; })
            ->resume();
        ASSERT_TRUE(runUntil([&] { return done.load(); }, 10));
    };
    get(*session, "/login");
    get(*session, "/profile");
    EXPECT_EQ(server.lastRequest().header("Cookie"), "token=abc; lang=zh");
    // Another ephemeral session has a jar of its own.
    auto other = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration());
    get(*other, "/profile");
    EXPECT_EQ(server.lastRequest().header("Cookie"), "");
    // The field's name is matched in any case.
    get(*other, "/prefs");
    get(*other, "/profile");
    EXPECT_EQ(server.lastRequest().header("Cookie"), "theme=dark");
}
