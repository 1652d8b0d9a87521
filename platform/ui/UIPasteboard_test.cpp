/*
 * Checks the pasteboard class through its public calls and through the files it leaves in the
 * device folder. Open pasteboards are state shared by the whole process, so the tests imitate the
 * end of a process with discardOpenPasteboards() and then look the board up again: what comes back
 * must have come from disk. Boards that are not persistent must vanish at that point, persistent
 * ones must return with their last item. The later tests cover removal and the mapping of names
 * and types to file names, which folderOf() also uses to find a board's folder.
 */
#include "platform/ui/UIPasteboard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/testing/PlatformTest.h"

namespace {

Value bytesOf(const std::string& s) { return Value::data(s.data(), s.size()); }

// Gives the permission bits alone, without the file type. A path that cannot be read gives 0, so a
// missing file fails a comparison with 0700 or 0600.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class UIPasteboardTest : public PlatformTest {
protected:
    // Boards left open would be found by the next test in the same process, so they are dropped
    // before the base class tears down.
    void TearDown() override {
        UIPasteboard::discardOpenPasteboards();
        PlatformTest::TearDown();
    }
    // The name goes through the same escaping as the class uses, so the path is right for names
    // such as "../../escape" too.
    std::string folderOf(const std::string& name) const {
        return deviceFolder() + "/pasteboards/" + UIPasteboard::fileNameForText(name);
    }
};

TEST_F(UIPasteboardTest, GeneralTextIsSharedByTheDevicesApps) {
    auto general = UIPasteboard::generalPasteboard();
    EXPECT_TRUE(general->string().isNil());
    general->setString(Value("礼包码 ABC-123"));
    EXPECT_EQ(general->string(), Value("礼包码 ABC-123"));
    EXPECT_TRUE(general->isPersistent());

    // Another app on the same device (a new process) reads it from the device folder.
    UIPasteboard::discardOpenPasteboards();
    writeBundlePlist("Info.plist", D({{"CFBundleIdentifier", "com.other.app"}}));
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string(), Value("礼包码 ABC-123"));

    // A nil value clears the text, here the text read back from disk a moment ago.
    UIPasteboard::generalPasteboard()->setString(Value());
    EXPECT_TRUE(UIPasteboard::generalPasteboard()->string().isNil());
}

TEST_F(UIPasteboardTest, ANamedPasteboardIsMadeOnlyWhenAskedTo) {
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate("com.KDID.0", false), nullptr);
    // An empty name gives no board, even when creation is asked for.
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate("", true), nullptr);
    auto board = UIPasteboard::pasteboardWithNameCreate("com.KDID.0", true);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->name(), "com.KDID.0");
    EXPECT_FALSE(board->isPersistent());
    // Found again, the same object, without creating.
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate("com.KDID.0", false), board);
}

TEST_F(UIPasteboardTest, OneNotPersistentStaysInTheProcess) {
    auto board = UIPasteboard::pasteboardWithNameCreate("session", true);
    board->setDataForPasteboardType(bytesOf("abc"), "com.KDID");
    EXPECT_EQ(board->dataForPasteboardType("com.KDID"), bytesOf("abc"));
    // A new board starts out not persistent, so storing an item must leave no folder behind.
    EXPECT_FALSE(std::filesystem::exists(folderOf("session")));

    UIPasteboard::discardOpenPasteboards();  // the process ends
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate("session", false), nullptr);
}

TEST_F(UIPasteboardTest, APersistentOneSurvivesTheProcessInPrivateFiles) {
    auto board = UIPasteboard::pasteboardWithNameCreate("com.KDID.7", true);
    board->setDataForPasteboardType(bytesOf("before"), "com.KDID");
    board->setPersistent(true);  // the item moves to the device folder
    EXPECT_TRUE(board->isPersistent());
    const std::string file = folderOf("com.KDID.7") + "/com.KDID";
    EXPECT_EQ(modeOf(folderOf("com.KDID.7")), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    // This write comes after the switch, so it shows that later items reach the disk too and not
    // just the one that was moved.
    board->setDataForPasteboardType(bytesOf("after"), "com.KDID");

    UIPasteboard::discardOpenPasteboards();
    auto again = UIPasteboard::pasteboardWithNameCreate("com.KDID.7", false);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isPersistent());
    EXPECT_EQ(again->dataForPasteboardType("com.KDID"), bytesOf("after"));

    // Back into memory: off the disk, the item kept for this process.
    again->setPersistent(false);
    EXPECT_FALSE(std::filesystem::exists(folderOf("com.KDID.7")));
    EXPECT_EQ(again->dataForPasteboardType("com.KDID"), bytesOf("after"));
}

TEST_F(UIPasteboardTest, AnItemOfAnotherTypeReplacesTheFirst) {
    // The same steps run for a board in memory and for one on disk, since replacing and clearing
    // must behave alike in both. The names differ so that the second pass does not find the first
    // pass's board.
    for (bool persistent : {false, true}) {
        auto board = UIPasteboard::pasteboardWithNameCreate(persistent ? "p" : "m", true);
        board->setPersistent(persistent);
        board->setDataForPasteboardType(bytesOf("one"), "type.one");
        board->setDataForPasteboardType(bytesOf("two"), "type.two");
        EXPECT_TRUE(board->dataForPasteboardType("type.one").isNil()) << persistent;
        EXPECT_EQ(board->dataForPasteboardType("type.two"), bytesOf("two")) << persistent;
        board->setDataForPasteboardType(Value("not data"), "type.two");  // clears
        EXPECT_TRUE(board->dataForPasteboardType("type.two").isNil()) << persistent;
    }
    // The last item is cleared but the board's folder stays. is_empty throws for a path that does
    // not exist, so this line checks both.
    EXPECT_TRUE(std::filesystem::is_empty(folderOf("p")));
}

TEST_F(UIPasteboardTest, RemovingDropsItEverywhere) {
    auto board = UIPasteboard::pasteboardWithNameCreate("D_518825059", true);
    board->setPersistent(true);
    // An item is stored first so that removal has a file to delete as well as a folder.
    board->setDataForPasteboardType(bytesOf("x"), "K_1427156438");
    UIPasteboard::removePasteboardWithName("D_518825059");
    EXPECT_FALSE(std::filesystem::exists(folderOf("D_518825059")));
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate("D_518825059", false), nullptr);
    // The object still held reads empty and writes nowhere.
    EXPECT_TRUE(board->dataForPasteboardType("K_1427156438").isNil());
    board->setDataForPasteboardType(bytesOf("y"), "K_1427156438");
    EXPECT_FALSE(std::filesystem::exists(folderOf("D_518825059")));
    UIPasteboard::removePasteboardWithName("never-made");  // nothing to do
}

TEST_F(UIPasteboardTest, NamesAndTypesBecomeSafeFileNames) {
    // A dot is escaped only at the start: "../up" becomes "%2E.%2Fup", with the second dot kept.
    // The percent sign is itself escaped, so plain text cannot pass for an escape. Escapes work
    // byte by byte, which turns "é" into its two UTF-8 bytes, and the explicit length 3 keeps the
    // zero byte inside the string.
    struct Case {
        std::string text, file;
    } cases[] = {
        {"com.KDID.42", "com.KDID.42"},
        {"a-b_c", "a-b_c"},
        {".hidden", "%2Ehidden"},
        {"../up", "%2E.%2Fup"},
        {"a b/c", "a%20b%2Fc"},
        {"%general", "%25general"},
        {"é", "%C3%A9"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& c : cases) EXPECT_EQ(UIPasteboard::fileNameForText(c.text), c.file) << c.text;

    // longA and longB share their first 299 characters, so merely cutting them would give both the
    // same file name.
    const std::string longA(300, 'a'), longB = std::string(299, 'a') + "b", longEscapes(100, '/');
    for (const auto& text : {longA, longB, longEscapes}) {
        std::string file = UIPasteboard::fileNameForText(text);
        EXPECT_LE(file.size(), UIPasteboard::kMaxFileNameLength) << text;
        // A shortened name ends in a tilde and 16 more characters, which puts the tilde 17th from
        // the end.
        EXPECT_EQ(file[file.size() - 17], '~') << file;
    }
    EXPECT_NE(UIPasteboard::fileNameForText(longA), UIPasteboard::fileNameForText(longB));
    // A cut never leaves half an escape behind.
    std::string cut = UIPasteboard::fileNameForText(longEscapes);
    // Each slash becomes the three characters "%2F", so the part before the tilde must have a
    // length divisible by 3.
    EXPECT_EQ(cut.substr(0, cut.size() - 17).size() % 3, 0u) << cut;
}

TEST_F(UIPasteboardTest, HostileNamesAndTypesStayInsideThePasteboardsFolder) {
    auto board = UIPasteboard::pasteboardWithNameCreate("../../escape", true);
    board->setPersistent(true);
    board->setDataForPasteboardType(bytesOf("data"), "../../../type");
    EXPECT_EQ(board->dataForPasteboardType("../../../type"), bytesOf("data"));
    // The only file written is the escaped type inside the escaped name's folder.
    const std::string expected = folderOf("../../escape") + "/" + UIPasteboard::fileNameForText("../../../type");
    // The count must end at exactly 1, so a walk that finds no file fails as well.
    size_t files = 0;
    for (auto& entry : std::filesystem::recursive_directory_iterator(temporaryRoot())) {
        if (!entry.is_regular_file() || entry.path().string().find("/pasteboards/") == std::string::npos) continue;
        ++files;
        EXPECT_EQ(entry.path().string(), expected);
    }
    EXPECT_EQ(files, 1u);
}

}  // namespace
