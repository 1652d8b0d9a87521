/*
 * Checks the path rules as plain text in, text out, mostly from tables of an input and its
 * expected result. The tests touch no disk and share no state, so they may run in any order.
 * Between them they cover which URLs get an entry and where it lies, the separation of hosts, the
 * skip domain, download names and the escaping of download URLs.
 */
#include "shell/TQAssetCachePaths.h"

#include <gtest/gtest.h>

namespace {

using namespace TQAssetCachePaths;

// A new rule is best added as a row here. Rows that are refused use "" as their entry, which no
// cacheable URL can give, because an entry holds at least a host, a slash and a name.
TEST(AssetCachePaths, WhatIsCachedAndWhere) {
    const struct {
        const char* url;
        const char* entry;  // "" when never cached
    } cases[] = {
        {"http://host/img/a.png", "host/img/a.png"},
        {"http://HOST/res/img/a.png", "host/res/img/a.png"},
        {"http://host:8080/img/a.png", "host:8080/img/a.png"},
        {"https://host/img/a.png", "host/img/a.png"},
        {"http://host/a.png", "host/a.png"},
        {"http://host//img/./a.png", "host/img/a.png"},
        {"http://host/img/a%20b.png", "host/img/a b.png"},
        {"http://host/img/A.PNG#frag", "host/img/A.PNG"},
        // code, pages and data go to the network, whatever their letter case
        {"http://host/main.js", ""},
        {"http://host/MAIN.JS", ""},
        {"http://host/mod.mjs", ""},
        {"http://host/app.wasm", ""},
        {"http://host/style.css", ""},
        {"http://host/data.json", ""},
        {"http://host/readme.txt", ""},
        {"http://host/index.html", ""},
        {"http://host/index.htm", ""},
        {"http://host/Index.HTML", ""},
        {"http://host/index.html?v=2", ""},
        {"http://host/img/a.png?v=2", ""},
        {"http://host/readme", ""},
        {"http://host", ""},
        {"http://host/", ""},
        {"http://host/img.d/readme", ""},
        {"ftp://host/a.png", ""},
        {"host/a.png", ""},
        // hostile paths never leave the cache folder
        {"http://host/../etc/passwd.png", ""},
        {"http://host/img/../../a.png", ""},
        {"http://host/img/%2e%2e/%2e%2e/a.png", ""},
        {"http://host/img/%2E%2E%2Fa.png", ""},
        {"http://host/img/..%2f..%2fa.png", ""},
        {"http://host/img\\..\\a.png", ""},
        {"http://host/img/%5c..%5ca.png", ""},
        {"http://host/img/a%00.png", ""},
        {"http://host/img/%zz.png", ""},
        {"http://host/img/%2.png", ""},
        {"http://../a.png", ""},
        {"http://./a.png", ""},
        {"http://.hidden/a.png", ""},
        {"http:///a.png", ""},
        {"http://user@host/a.png", ""},
        {"http://ho%2fst/a.png", ""},
        // an encoded separator names another file than the separator does
        {"http://host/k%2Fm.png", ""},
        {"http://host/img/k%2fm.png", ""},
        {"http://host/img%2F/m.png", ""},
    };
    for (const auto& c : cases) {
        // Names the URL in a failure message; without it a failing row could not be told from the
        // others.
        SCOPED_TRACE(c.url);
        auto entry = entryRelativePath(c.url);
        // Folds nullopt into "", so one comparison serves both the cached and the refused rows.
        EXPECT_EQ(entry.value_or(""), c.entry);
    }
}

// The folder stands for one cache shared by several hosts. The second check also shows that a
// closing slash on the folder is not doubled in the entry's path.
TEST(AssetCachePaths, HostsNeverShareAnEntry) {
    EXPECT_NE(entryPath("/cache/1001", "http://a.test/img/a.png"), entryPath("/cache/1001", "http://b.test/img/a.png"));
    EXPECT_EQ(entryPath("/cache/1001/", "http://a.test/img/a.png").value_or(""), "/cache/1001/a.test/img/a.png");
    EXPECT_FALSE(entryPath("", "http://a.test/img/a.png"));
}

// The domain is found as a part of the text, so a subdomain such as "cdn." matches as well. The
// last check passes the domain through entryRelativePath, which must refuse what isSkipped
// reports.
TEST(AssetCachePaths, TheSkipDomain) {
    EXPECT_TRUE(isSkipped("http://cdn.skip.test/a.png", "skip.test"));
    EXPECT_TRUE(isSkipped("http://CDN.SKIP.TEST/a.png", "skip.test"));
    EXPECT_FALSE(isSkipped("http://cdn.other.test/a.png", "skip.test"));
    EXPECT_FALSE(entryRelativePath("http://cdn.skip.test/a.png", "skip.test"));
}

TEST(AssetCachePaths, SuggestedNamesBecomeOnePlainName) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.png", "a.png"},   {"../../a.png", "a.png"},  {"dir\\a.png", "a.png"},
        {"..", "fallback"},   {".", "fallback"},         {"", "fallback"},
        {"img/", "fallback"}, {"/etc/passwd", "passwd"}, {"..\\..\\b.png", "b.png"},
    };
    for (auto [suggested, plain] : cases) EXPECT_EQ(plainFileName(suggested, "fallback"), plain) << suggested;
    // The length 7 keeps the NUL inside the string; built from the bare literal, it would be "a"
    // and the removal would go untested.
    EXPECT_EQ(plainFileName(std::string("a\0b.png", 7), "f"), "ab.png");
}

// The rows with "%zz" and "%4" hold broken escapes: only their "%" is escaped, and the characters
// after it are kept.
TEST(AssetCachePaths, DownloadURLsKeepValidEscapes) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/a%20b.png", "http://h/a%20b.png"},
        {"http://h/a b.png", "http://h/a%20b.png"},
        {"http://h/100%.png", "http://h/100%25.png"},
        {"http://h/%zz.png", "http://h/%25zz.png"},
        {"http://h/%4", "http://h/%254"},
        {"http://h/图.png", "http://h/%E5%9B%BE.png"},
        {"http://h/a.png?x=1&y=2", "http://h/a.png?x=1&y=2"},
        {"http://h/a\"<>.png", "http://h/a%22%3C%3E.png"},
    };
    for (auto [given, sent] : cases) EXPECT_EQ(downloadURLText(given), sent) << given;
}

}  // namespace
