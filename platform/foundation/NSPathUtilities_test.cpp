/*
 * Checks the path text helpers with tables of inputs and exact expected outputs, then the folder
 * functions against a temporary device. The PathComponents tests need no setup, because those
 * helpers only turn text into text. The SearchPaths tests first build a TemporaryDevice and keep
 * it in scope, since the app home they expect lies below that device's path. Results are compared
 * as whole texts, so one slash too many or too few fails a row.
 */
#include "platform/foundation/NSPathUtilities.h"

#include <gtest/gtest.h>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/TemporaryDevice.h"

namespace {

using Unary = std::string (*)(std::string_view);

// The function pointer lets helpers of the same signature share one table and one loop. A pointer
// says little in a failure message, so the name goes with it.
struct UnaryCase {
    const char* name;
    Unary fn;
    const char* input;
    const char* expected;
};

TEST(PathComponents, FollowThePlatformRules) {
    // A trailing slash is dropped before the last component is sought: "/tmp/" shortens to "/",
    // and "ZQSDK.bundle/" still has the extension "bundle". "/a.b/c" has none, because its dot
    // belongs to an earlier component. In "/a/./b/../c/" the "." vanishes and ".." takes "b" away,
    // which leaves "/a/c"; at the root ".." has nothing to remove, so "/../x" is "/x".
    const UnaryCase cases[] = {
        {"last", NSString::lastPathComponent, "/tmp/scratch.tiff", "scratch.tiff"},
        {"last", NSString::lastPathComponent, "/tmp/scratch", "scratch"},
        {"last", NSString::lastPathComponent, "/tmp/", "tmp"},
        {"last", NSString::lastPathComponent, "scratch///", "scratch"},
        {"last", NSString::lastPathComponent, "/", "/"},
        {"last", NSString::lastPathComponent, "", ""},
        {"ext", NSString::pathExtension, "/tmp/scratch.tiff", "tiff"},
        {"ext", NSString::pathExtension, ".scratch.tiff", "tiff"},
        {"ext", NSString::pathExtension, "/tmp/.hidden", ""},
        {"ext", NSString::pathExtension, "/tmp/", ""},
        {"ext", NSString::pathExtension, "/a.b/c", ""},
        {"ext", NSString::pathExtension, "ZQSDK.bundle/", "bundle"},
        {"dropLast", NSString::stringByDeletingLastPathComponent, "/tmp/scratch.tiff", "/tmp"},
        {"dropLast", NSString::stringByDeletingLastPathComponent, "/tmp/lock/", "/tmp"},
        {"dropLast", NSString::stringByDeletingLastPathComponent, "/tmp/", "/"},
        {"dropLast", NSString::stringByDeletingLastPathComponent, "/tmp", "/"},
        {"dropLast", NSString::stringByDeletingLastPathComponent, "/", "/"},
        {"dropLast", NSString::stringByDeletingLastPathComponent, "scratch.tiff", ""},
        {"dropExt", NSString::stringByDeletingPathExtension, "/tmp/scratch.tiff", "/tmp/scratch"},
        {"dropExt", NSString::stringByDeletingPathExtension, "/tmp/", "/tmp"},
        {"dropExt", NSString::stringByDeletingPathExtension, "scratch.bundle/", "scratch"},
        {"dropExt", NSString::stringByDeletingPathExtension, "scratch..tiff", "scratch."},
        {"dropExt", NSString::stringByDeletingPathExtension, ".tiff", ".tiff"},
        {"dropExt", NSString::stringByDeletingPathExtension, "/", "/"},
        {"standard", NSString::stringByStandardizingPath, "/a/./b/../c/", "/a/c"},
        {"standard", NSString::stringByStandardizingPath, "/../x", "/x"},
        {"standard", NSString::stringByStandardizingPath, "a//b", "a/b"},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.input), c.expected) << c.name << "(\"" << c.input << "\")";
}

// An empty path must not gain a leading slash, which would turn a relative path into an absolute
// one, and an empty component must not leave a trailing one.
TEST(PathComponents, AppendingJoinsWithOneSlash) {
    struct Case {
        const char* path;
        const char* component;
        const char* expected;
    } cases[] = {
        {"/tmp", "scratch.tiff", "/tmp/scratch.tiff"},
        {"/tmp/", "scratch.tiff", "/tmp/scratch.tiff"},
        {"/tmp", "/scratch.tiff", "/tmp/scratch.tiff"},
        {"/", "scratch.tiff", "/scratch.tiff"},
        {"", "scratch.tiff", "scratch.tiff"},
        {"/tmp", "", "/tmp"},
        {"a", "b/c/", "a/b/c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSString::stringByAppendingPathComponent(c.path, c.component), c.expected)
            << c.path << " + " << c.component;

    // An extension already there is kept, so "scratch.old" becomes "scratch.old.tiff". The
    // trailing slash goes before the dot is added: "/tmp/" gives "/tmp.tiff", not "/tmp/.tiff".
    struct ExtCase {
        const char* path;
        const char* ext;
        const char* expected;
    } exts[] = {
        {"/tmp/scratch.old", "tiff", "/tmp/scratch.old.tiff"},
        {"/tmp/scratch.", "tiff", "/tmp/scratch..tiff"},
        {"/tmp/", "tiff", "/tmp.tiff"},
        {"scratch", "tiff", "scratch.tiff"},
        {"scratch", "", "scratch"},
        {"/", "tiff", "/"},
    };
    for (const auto& c : exts)
        EXPECT_EQ(NSString::stringByAppendingPathExtension(c.path, c.ext), c.expected) << c.path << " . " << c.ext;
}

// Unlike in the other helpers, a trailing slash leaves a trace here, as a last component "/". The
// empty path gives an empty list, not a list with one empty text.
TEST(PathComponents, SplitsIntoComponents) {
    EXPECT_EQ(NSString::pathComponents("/tmp/scratch"), (std::vector<std::string>{"/", "tmp", "scratch"}));
    EXPECT_EQ(NSString::pathComponents("tmp/scratch/"), (std::vector<std::string>{"tmp", "scratch", "/"}));
    EXPECT_TRUE(NSString::pathComponents("").empty());
}

TEST(SearchPaths, PointInsideTheAppHome) {
    // Comes before the first folder call, as the home is compared with a path under this device.
    TemporaryDevice device;
    const std::string home = NSHomeDirectory();
    EXPECT_EQ(home, device.device + "/apps/com.test.app");

    struct Case {
        NSSearchPathDirectory directory;
        const char* relative;
    } cases[] = {
        {NSDocumentDirectory, "Documents"},
        {NSLibraryDirectory, "Library"},
        {NSCachesDirectory, "Library/Caches"},
        {NSApplicationSupportDirectory, "Library/Application Support"},
    };
    // Asks for each folder in both forms and ties them together: "~/Library/Caches" must expand to
    // the same text as the full form.
    for (const auto& c : cases) {
        auto expanded = NSSearchPathForDirectoriesInDomains(c.directory, NSUserDomainMask, true);
        // ASSERT, because the next line reads the first entry, which an empty list does not have.
        ASSERT_EQ(expanded.size(), 1u) << c.relative;
        EXPECT_EQ(expanded[0], home + "/" + c.relative);
        auto tilde = NSSearchPathForDirectoriesInDomains(c.directory, NSUserDomainMask, false);
        ASSERT_EQ(tilde.size(), 1u);
        EXPECT_EQ(tilde[0], std::string("~/") + c.relative);
        EXPECT_EQ(NSString::stringByExpandingTildeInPath(tilde[0]), expanded[0]);
    }
    // A domain without folders gives an empty list, so callers must check before they take the
    // first entry.
    EXPECT_TRUE(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSSystemDomainMask, true).empty());

    // The home's standard folders exist from the first use.
    bool isDir = false;
    // "Library/Preferences" and "tmp" are not among the folders asked for above, so this shows
    // that the standard folders are made together and not one by one on request. isDir tells a
    // folder from a plain file of that name.
    for (const char* sub : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
        EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPathIsDirectory(home + "/" + sub, &isDir)) << sub;
        EXPECT_TRUE(isDir) << sub;
    }
    // Here the trailing slash is part of the result, unlike in NSHomeDirectory, so a file name can
    // be appended directly.
    EXPECT_EQ(NSTemporaryDirectory(), home + "/tmp/");
}

// A tilde counts when it starts the path and stands alone or before a slash. "~root/x" names a
// user and stays as it is, and a "~" in the middle of a path is an ordinary folder name.
TEST(SearchPaths, TildeIsTheAppHomeOnly) {
    TemporaryDevice device;
    EXPECT_EQ(NSString::stringByExpandingTildeInPath("~"), NSHomeDirectory());
    EXPECT_EQ(NSString::stringByExpandingTildeInPath("~/Documents/a.txt"), NSHomeDirectory() + "/Documents/a.txt");
    EXPECT_EQ(NSString::stringByExpandingTildeInPath("~root/x"), "~root/x");
    EXPECT_EQ(NSString::stringByExpandingTildeInPath("/abs/~/x"), "/abs/~/x");
}

}  // namespace
