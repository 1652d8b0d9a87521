#include "platform/runtime/NSURL.h"

#include <gtest/gtest.h>

namespace {

TEST(NSURL, ParsesParts) {
    Value u = Value::url("HTTPS://user:p%40ss@Example.com:8443/a/b%20c/d.json?x=1&y=2#frag");
    ASSERT_TRUE(u.isURL());
    EXPECT_EQ(NSURL::scheme(u), "HTTPS");  // case kept
    EXPECT_EQ(NSURL::user(u), "user");
    EXPECT_EQ(NSURL::password(u), "p@ss");
    EXPECT_EQ(NSURL::host(u), "Example.com");
    EXPECT_EQ(NSURL::port(u), 8443);
    EXPECT_EQ(NSURL::path(u), "/a/b c/d.json");
    EXPECT_EQ(u.urlStorage()->rawPath, "/a/b%20c/d.json");
    EXPECT_EQ(NSURL::query(u), "x=1&y=2");
    EXPECT_EQ(NSURL::fragment(u), "frag");
    EXPECT_EQ(NSURL::lastPathComponent(u), "d.json");
    EXPECT_EQ(NSURL::pathExtension(u), "json");
    EXPECT_EQ(NSURL::resourceSpecifier(u), "//user:p%40ss@Example.com:8443/a/b%20c/d.json?x=1&y=2#frag");
    EXPECT_EQ(u.absoluteString(), "HTTPS://user:p%40ss@Example.com:8443/a/b%20c/d.json?x=1&y=2#frag");
    EXPECT_EQ(u.description(), u.absoluteString());

    Value bare = Value::url("http://h");
    EXPECT_EQ(NSURL::path(bare), "");
    EXPECT_EQ(NSURL::port(bare), std::nullopt);
    EXPECT_EQ(NSURL::query(bare), std::nullopt);
    EXPECT_EQ(NSURL::path(Value::url("http://h/dir/")), "/dir");
    EXPECT_EQ(NSURL::host(Value::url("http://[::1]:80/")), "::1");
    EXPECT_EQ(NSURL::scheme(Value::url("mailto:a@b.c")), "mailto");
    EXPECT_EQ(NSURL::resourceSpecifier(Value::url("mailto:a@b.c")), "a@b.c");
    EXPECT_EQ(NSURL::scheme(Value::url("relative/path")), std::nullopt);
}

TEST(NSURL, NilForTextsThatAreNotURLs) {
    const char* bad[] = {"",
                         "http://h/a b",
                         "http://h/\xE4\xB8\xAD",
                         "http://h/%",
                         "http://h/%zz",
                         "http://h/%4",
                         "http://h/\"q\"",
                         "http://h/<x>",
                         "http://h/a|b",
                         "http://h/{x}",
                         "http://h:port/",
                         "http://h:99999/",
                         "http://[::1/",
                         "http://h/\\"};
    for (const char* b : bad) EXPECT_TRUE(Value::url(b).isNil()) << b;
    const char* good[] = {"http://h/%E4%B8%AD", "http://h/a?b=[1]&c=d#e",        "h", "//h/p", "http://h:/",
                          "tel:+123",           "x-app://open?u=https%3A%2F%2Fa"};
    for (const char* g : good) EXPECT_TRUE(Value::url(g).isURL()) << g;
}

TEST(NSURL, ResolvesRelativeReferences) {
    Value base = Value::url("http://a/b/c/d;p?q");
    struct Case {
        const char* ref;
        const char* expected;
    } cases[] = {
        // Normal examples.
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // Abnormal examples.
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& c : cases) {
        Value u = NSURL::URLWithStringRelativeToURL(c.ref, base);
        ASSERT_TRUE(u.isURL()) << c.ref;
        EXPECT_EQ(u.absoluteString(), c.expected) << c.ref;
        EXPECT_EQ(NSURL::relativeString(u), c.ref);
    }
    EXPECT_EQ(NSURL::URLWithStringRelativeToURL("g", Value::url("http://a")).absoluteString(), "http://a/g");
    EXPECT_TRUE(NSURL::URLWithStringRelativeToURL("a b", base).isNil());
}

TEST(NSURL, PathOperationsAndFileURLs) {
    Value u = Value::url("http://h/a/b.txt?q=1");
    EXPECT_EQ(NSURL::URLByAppendingPathComponent(u, "c d").absoluteString(), "http://h/a/b.txt/c%20d?q=1");
    EXPECT_EQ(NSURL::URLByDeletingLastPathComponent(u).absoluteString(), "http://h/a/?q=1");
    EXPECT_EQ(NSURL::URLByDeletingLastPathComponent(Value::url("http://h/a/")).absoluteString(), "http://h/");
    EXPECT_EQ(NSURL::URLByAppendingPathComponent(Value::url("http://h"), "x").absoluteString(), "http://h/x");
    EXPECT_EQ(NSURL::lastPathComponent(Value::url("http://h/")), "/");
    EXPECT_EQ(NSURL::pathExtension(Value::url("http://h/.hidden")), "");
    EXPECT_EQ(NSURL::pathExtension(Value::url("http://h/a.tar.gz")), "gz");

    Value f = Value::fileURL("/tmp/a b/\xE4\xB8\xAD.png");
    EXPECT_TRUE(NSURL::isFileURL(f));
    EXPECT_EQ(f.absoluteString(), "file:///tmp/a%20b/%E4%B8%AD.png");
    EXPECT_EQ(NSURL::path(f), "/tmp/a b/\xE4\xB8\xAD.png");
    EXPECT_EQ(Value::fileURL("/").absoluteString(), "file:///");  // an existing directory keeps its "/"
    EXPECT_EQ(NSURL::fileURLWithPathIsDirectory("/x/y", true).absoluteString(), "file:///x/y/");
    EXPECT_FALSE(NSURL::isFileURL(u));
    // Non-URL values answer empty.
    EXPECT_EQ(NSURL::path(Value("http://h/a")), "");
    EXPECT_EQ(Value(3).absoluteString(), "");
    EXPECT_EQ(Value(3).urlStorage(), nullptr);
}

TEST(NSURL, EqualityByAbsoluteText) {
    EXPECT_TRUE(Value::url("http://h/a").isEqual(Value::url("http://h/a")));
    EXPECT_FALSE(Value::url("http://h/a").isEqual(Value::url("http://h/b")));
}

}  // namespace
