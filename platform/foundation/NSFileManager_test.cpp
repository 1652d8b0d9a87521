/*
 * Exercises the file manager and the data and string file forms against a real folder, mostly by
 * writing with one call and reading back with another. The tests use the root of a temporary
 * device member, and GoogleTest builds a new fixture for each test, so no test may count on files
 * another one made. Inside a test the steps do depend on each other: folders come before the files
 * in them, and later checks read what earlier writes left. Failures are judged by error code,
 * successes by the resulting bytes, names or attributes.
 */
#include "platform/foundation/NSFileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/TemporaryDevice.h"

namespace {

class FileManagerTest : public ::testing::Test {
protected:
    std::string path(const std::string& relative) const { return dev.root + "/" + relative; }
    // Returns the outcome instead of asserting, so the calling test can stop at its own line. It
    // creates no folders: a nested path needs its parent made first.
    bool write(const std::string& relative, const std::string& text) {
        return NSData_File::writeToFileAtomically(Bytes(text.begin(), text.end()), path(relative), true);
    }
    std::string read(const std::string& relative) {
        Value data = NSData_File::dataWithContentsOfFile(path(relative));
        return std::string(data.bytes().begin(), data.bytes().end());
    }
    std::vector<std::string> strings(const Value& array) {
        std::vector<std::string> out;
        for (auto& item : array.items()) out.push_back(item.str());
        return out;
    }

    TemporaryDevice dev;
    std::shared_ptr<NSFileManager> fm = NSFileManager::defaultManager();
};

// Each case is a call that must fail, paired with its code. Lookups return a Value, which
// `bool(...)` turns into the same yes/no as the other calls: nil counts as failure.
TEST_F(FileManagerTest, ErrorsCarryThePlatformCodes) {
    ASSERT_TRUE(write("exists.txt", "x"));
    ASSERT_TRUE(write("other.txt", "y"));
    struct Case {
        const char* what;
        std::function<bool(Value*)> call;
        int64_t code;
    } cases[] = {
        {"remove missing", [&](Value* e) { return fm->removeItemAtPathError(path("nope"), e); }, 4},
        {"move missing", [&](Value* e) { return fm->moveItemAtPathToPathError(path("nope"), path("n2"), e); }, 4},
        {"move onto existing",
         [&](Value* e) { return fm->moveItemAtPathToPathError(path("exists.txt"), path("other.txt"), e); }, 516},
        {"copy onto existing",
         [&](Value* e) { return fm->copyItemAtPathToPathError(path("exists.txt"), path("other.txt"), e); }, 516},
        {"mkdir without parents",
         [&](Value* e) {
             // Neither "a" nor "a/b" exists and intermediates are off, so the missing parent is
             // reported (4), not an existing item (516).
             return fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(path("a/b/c"), false, {}, e);
         },
         4},
        {"mkdir over a file",
         [&](Value* e) {
             // Intermediates excuse an existing folder, not an existing file: the path is taken by
             // "exists.txt", hence 516 even with the flag on.
             return fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(path("exists.txt"), true, {},
                                                                                        e);
         },
         516},
        {"read missing", [&](Value* e) { return bool(NSData_File::dataWithContentsOfFile(path("nope"), e)); }, 260},
        {"attributes missing", [&](Value* e) { return bool(fm->attributesOfItemAtPathError(path("nope"), e)); }, 260},
        {"list a file", [&](Value* e) { return bool(fm->contentsOfDirectoryAtPathError(path("exists.txt"), e)); }, 260},
        {"write into a missing folder",
         [&](Value* e) { return NSData_File::writeToFileAtomically({1}, path("no/such/file"), true, e); }, 4},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a code left by the case before cannot make this one pass.
        Value error;
        EXPECT_FALSE(c.call(&error)) << c.what;
        // Stops the test here, since domain and code mean nothing unless the call filled in an
        // error.
        ASSERT_TRUE(error.isError()) << c.what;
        EXPECT_EQ(error.domain(), "NSFoundationErrorDomain") << c.what;
        EXPECT_EQ(error.code(), c.code) << c.what;
    }
    // Nothing was changed by the refused move and copy.
    EXPECT_EQ(read("exists.txt"), "x");
    EXPECT_EQ(read("other.txt"), "y");
}

TEST_F(FileManagerTest, RemoveIfPresentCountsMissingAsRemoved) {
    Value error;
    EXPECT_TRUE(fm->removeItemAtPathIfPresent(path("never-there"), &error));
    EXPECT_FALSE(error);
    ASSERT_TRUE(fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(path("dir/inner"), true));
    ASSERT_TRUE(write("dir/inner/f.txt", "x"));
    // The folder still holds "inner/f.txt", so this also shows that removal takes a whole tree and
    // not just an empty folder.
    EXPECT_TRUE(fm->removeItemAtPathIfPresent(path("dir")));
    EXPECT_FALSE(fm->fileExistsAtPath(path("dir")));
}

TEST_F(FileManagerTest, AtomicWriteReplacesWholeAndLeavesNoTemporaryFiles) {
    ASSERT_TRUE(write("save.dat", "first version, long"));
    ASSERT_TRUE(write("save.dat", "second"));
    EXPECT_EQ(read("save.dat"), "second");
    Value names = fm->contentsOfDirectoryAtPathError(dev.root);
    // Recognises leftovers only by ".tmp." in the name. If the atomic write names its temporary
    // files differently, this loop passes without checking anything, so change both together.
    for (auto& n : names.items()) EXPECT_EQ(n.str().find(".tmp."), std::string::npos) << n.str();

    // Non-atomic writes truncate too.
    ASSERT_TRUE(NSData_File::writeToFileAtomically(Bytes{'a', 'b'}, path("save.dat"), false));
    // The file held "second" before; overwriting without truncation would leave "abcond".
    EXPECT_EQ(read("save.dat"), "ab");
}

TEST_F(FileManagerTest, ListingsAreSortedAndRecursive) {
    for (const char* f : {"tree/b.txt", "tree/a.txt", "tree/c/z.txt", "tree/c/d/y.txt", "tree/B.txt"}) {
        std::string p = path(f);
        // Cuts the file name off, so ".../tree/c/d/y.txt" gives ".../tree/c/d". Several files
        // share a folder, which works because an existing one is accepted with intermediates on.
        fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(p.substr(0, p.rfind('/')), true);
        ASSERT_TRUE(write(f, f));
    }
    EXPECT_EQ(strings(fm->contentsOfDirectoryAtPathError(path("tree"))),
              (std::vector<std::string>{"B.txt", "a.txt", "b.txt", "c"}));
    // Byte order puts "B.txt" (0x42) before "a.txt" (0x61). A folder comes just before its
    // contents, and "c/d" with everything in it precedes "c/z.txt".
    const std::vector<std::string> all = {"B.txt", "a.txt", "b.txt", "c", "c/d", "c/d/y.txt", "c/z.txt"};
    EXPECT_EQ(strings(fm->subpathsAtPath(path("tree"))), all);
    auto e = fm->enumeratorAtPath(path("tree"));
    ASSERT_TRUE(e);
    std::vector<std::string> walked;
    while (Value next = e->nextObject()) walked.push_back(next.str());
    EXPECT_EQ(walked, all);
    EXPECT_FALSE(fm->subpathsAtPath(path("missing")));
    EXPECT_EQ(fm->enumeratorAtPath(path("missing")), nullptr);
}

TEST_F(FileManagerTest, MoveAndCopyWholeTrees) {
    fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(path("src/inner"), true);
    ASSERT_TRUE(write("src/inner/f.txt", "hello"));
    // The copy has to come before the move, which takes "src" away.
    ASSERT_TRUE(fm->copyItemAtPathToPathError(path("src"), path("copy")));
    EXPECT_EQ(read("copy/inner/f.txt"), "hello");
    ASSERT_TRUE(fm->moveItemAtPathToPathError(path("src"), path("moved")));
    EXPECT_FALSE(fm->fileExistsAtPath(path("src")));
    EXPECT_EQ(read("moved/inner/f.txt"), "hello");
}

TEST_F(FileManagerTest, AttributesDescribeTheItem) {
    ASSERT_TRUE(write("a.bin", "12345"));
    Value attrs = fm->attributesOfItemAtPathError(path("a.bin"));
    ASSERT_TRUE(attrs.isDictionary());
    EXPECT_EQ(attrs[NSFileSize].unsignedValue(), 5u);
    EXPECT_EQ(attrs[NSFileType].str(), NSFileTypeRegular);
    EXPECT_TRUE(attrs[NSFileModificationDate].isDate());
    EXPECT_TRUE(attrs[NSFileCreationDate].isDate());
    // Allows the creation date to be up to one second later than the modification date.
    EXPECT_LE(attrs[NSFileCreationDate].timeIntervalSince1970(),
              attrs[NSFileModificationDate].timeIntervalSince1970() + 1);
    EXPECT_EQ(fm->attributesOfItemAtPathError(dev.root)[NSFileType].str(), NSFileTypeDirectory);

    // Setting the modification date and permissions.
    ASSERT_TRUE(fm->setAttributesOfItemAtPathError(
        D({{NSFileModificationDate, Value::date(1600000000.5)}, {NSFilePosixPermissions, 0600}}), path("a.bin")));
    // Fetched again because the dictionary above was read before the change.
    attrs = fm->attributesOfItemAtPathError(path("a.bin"));
    // The half second matters: a date cut to whole seconds would be off by 0.5 and fail the 0.001
    // tolerance.
    EXPECT_NEAR(attrs[NSFileModificationDate].timeIntervalSince1970(), 1600000000.5, 1e-3);
    // Octal, 384 in decimal. The exact match also requires that the value carries no file-type
    // bits.
    EXPECT_EQ(attrs[NSFilePosixPermissions].integerValue(), 0600);

    Value fsAttrs = fm->attributesOfFileSystemForPathError(dev.root);
    EXPECT_GT(fsAttrs[NSFileSystemSize].unsignedValue(), 0u);
    EXPECT_LE(fsAttrs[NSFileSystemFreeSize].unsignedValue(), fsAttrs[NSFileSystemSize].unsignedValue());
    Value error;
    EXPECT_FALSE(fm->attributesOfFileSystemForPathError(path("missing/x"), &error));
    EXPECT_TRUE(error.isError());
}

TEST_F(FileManagerTest, CreateFileAndExistenceChecks) {
    EXPECT_TRUE(fm->createFileAtPathContentsAttributes(path("f"), Value::data(Bytes{'o', 'k'}),
                                                       D({{NSFilePosixPermissions, 0640}})));
    // Starts as true so that the false checked below must have been written by the call.
    bool isDir = true;
    EXPECT_TRUE(fm->fileExistsAtPathIsDirectory(path("f"), &isDir));
    EXPECT_FALSE(isDir);
    EXPECT_TRUE(fm->isReadableFileAtPath(path("f")));
    EXPECT_TRUE(fm->isDeletableFileAtPath(path("f")));
    EXPECT_EQ(fm->contentsAtPath(path("f")).bytes(), (Bytes{'o', 'k'}));
    EXPECT_FALSE(fm->contentsAtPath(path("nothing")));
    EXPECT_FALSE(fm->fileExistsAtPath(""));
    EXPECT_FALSE(fm->contentsAtPath(dev.root));  // a folder has no contents
    // Nil contents still create a file; the size of 0 read next tells that apart from a missing
    // one, which would give no attributes.
    EXPECT_TRUE(fm->createFileAtPathContentsAttributes(path("empty"), Value()));
    EXPECT_EQ(fm->attributesOfItemAtPathError(path("empty"))[NSFileSize].unsignedValue(), 0u);
}

TEST_F(FileManagerTest, StringsReadAndWriteInTheirEncodings) {
    const std::string text = "你好, world";
    struct Case {
        unsigned long encoding;
    } cases[] = {{4}, {10}};
    // Both rounds use the same path, so the UTF-16 round also replaces the UTF-8 file. The two
    // Chinese characters take three bytes each in UTF-8 but one 16-bit unit each in UTF-16.
    for (const auto& c : cases) {
        ASSERT_TRUE(NSString_File::writeToFileAtomicallyEncoding(text, path("s.txt"), true, c.encoding));
        EXPECT_EQ(NSString_File::stringWithContentsOfFile(path("s.txt"), c.encoding).str(), text) << c.encoding;
    }
    // UTF-16 little-endian with a byte-order mark.
    Bytes le = {0xFF, 0xFE, 'h', 0, 'i', 0};
    ASSERT_TRUE(NSData_File::writeToFileAtomically(le, path("le.txt"), true));
    // The mark FF FE selects little-endian. Under the big-endian default, the bytes 68 00 would
    // read as U+6800 instead of "h".
    EXPECT_EQ(NSString_File::stringWithContentsOfFile(path("le.txt"), 10).str(), "hi");
    // Invalid UTF-8 is refused, not patched.
    ASSERT_TRUE(NSData_File::writeToFileAtomically(Bytes{0xC3, 0x28}, path("bad.txt"), true));
    Value error;
    // C3 opens a two-byte sequence, but 28 is outside the continuation range 80 to BF.
    EXPECT_FALSE(NSString_File::stringWithContentsOfFile(path("bad.txt"), 4, &error));
    EXPECT_EQ(error.code(), NSFileReadInapplicableStringEncodingError);
    // ASCII has no "é", so the write must report failure rather than drop or replace the
    // character.
    EXPECT_FALSE(NSString_File::writeToFileAtomicallyEncoding("é", path("a.txt"), true, 1));
}

}  // namespace
