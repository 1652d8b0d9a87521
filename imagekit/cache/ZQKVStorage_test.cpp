/*
 * Exercises ZQKVStorage against real folders under a temporary root, checking both what the store
 * reports and what lies on disk. A store keeps its index in manifest.sqlite, values either in that
 * index or as files under data, and cleared files for a while under trash. The fixture opens
 * stores by folder name, so opening one name twice reopens the same data. Several tests change
 * these files behind the store's back, some while it is open and some between two openings, so the
 * order of closing, changing and reopening matters. Ages and retry waits are driven by advance()
 * rather than by real waiting.
 */
#include "imagekit/cache/ZQKVStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>

#include "imagekit/cache/ZQInitError.h"
#include "platform/dispatch/Testing.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/SQLiteDatabase.h"
#include "platform/security/CommonDigest.h"
#include "platform/testing/PlatformTest.h"

namespace ZQKVStorage_test {

namespace fs = std::filesystem;

namespace {

Value bytesOf(const std::string& text) { return Value::data(text.data(), text.size()); }
std::string textOf(const Value& v) { return std::string(v.bytes().begin(), v.bytes().end()); }

class ZQKVStorageTest : public PlatformTest {
protected:
    std::string folder(const std::string& name = "kv") { return temporaryRoot() + "/" + name; }
    std::shared_ptr<ZQKVStorage> open(unsigned type, const std::string& name = "kv") {
        return ZQKVStorage::initWithPathType(folder(name), type);
    }
    // Counts directory entries of whatever kind. A folder that cannot be opened sets ec and yields
    // 0, so a zero alone does not prove that the folder exists.
    static size_t filesIn(const std::string& dir) {
        size_t n = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    }
    // Rows as another connection sees them.
    int64_t rowCount(const std::string& name = "kv") {
        // A second connection reads the table directly, so the count does not pass through the
        // store's own reads, which can drop rows.
        auto db = SQLiteDatabase::open(folder(name) + "/manifest.sqlite");
        auto stmt = db->prepare("select count(*) from manifest;");
        return stmt.next() ? stmt.integerAt(0) : -1;
    }
};

}  // namespace

TEST_F(ZQKVStorageTest, CreationRefusesBadPathsAndTypes) {
    // A path of exactly `length` bytes, in components the file system accepts.
    auto longPath = [&](size_t length) {
        // Each round appends a slash and up to 200 letters, to stay below the usual 255-byte limit
        // on a component. With 450 bytes to go it adds 201, 201 and 48, the last being a slash and
        // 47 letters. A root already longer than the wanted length comes back unchanged.
        std::string path = temporaryRoot();
        while (path.size() < length) path += "/" + std::string(std::min<size_t>(200, length - path.size() - 1), 'a');
        return path;
    };
    struct Case {
        std::string path;
        unsigned type;
        bool made;
    } cases[] = {
        {"", ZQKVStorageTypeMixed, false},
        {longPath(480), ZQKVStorageTypeMixed, true},
        {longPath(961), ZQKVStorageTypeMixed, false},
        {folder("t0"), ZQKVStorageTypeFile, true},
        {folder("t1"), ZQKVStorageTypeSQLite, true},
        {folder("t3"), 3, false},
    };
    // The paths differ from case to case, so no store finds a folder left by an earlier one.
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.path.size()) + " / type " + std::to_string(c.type));
        auto s = ZQKVStorage::initWithPathType(c.path, c.type);
        EXPECT_EQ(s != nullptr, c.made);
        if (s) {
            // A successful creation must leave the whole layout on disk at once, before the first
            // save.
            EXPECT_TRUE(fs::is_regular_file(c.path + "/manifest.sqlite"));
            EXPECT_TRUE(fs::is_directory(c.path + "/data"));
            EXPECT_TRUE(fs::is_directory(c.path + "/trash"));
        }
    }
    EXPECT_TRUE(log().contains("ZQKVStorage init error: invalid type: 3."));
    // 960 bytes pass the length rule; SQLite's own limit on a database's path
    // (512 bytes) then refuses the manifest, so such a folder cannot hold a store here.
    log().clear();
    // The log was emptied just above, so the two checks below see messages of this attempt alone.
    // Together they show that the refusal comes from opening the database and not from the length
    // rule.
    EXPECT_FALSE(ZQKVStorage::initWithPathType(longPath(960), ZQKVStorageTypeMixed));
    EXPECT_FALSE(log().contains("invalid path"));
    EXPECT_TRUE(log().contains("fail to open sqlite db"));
    try {
        ZQKVStorage::init();
        // FAIL() returns from the test, so reaching it means that init() came back without
        // throwing.
        FAIL() << "plain init must throw";
    } catch (const ZQInitError& e) {
        EXPECT_EQ(e.name, "ZQKVStorage init error");
        EXPECT_EQ(e.reason, "Please use the designated initializer and pass the 'path' and 'type'.");
    }
}

TEST_F(ZQKVStorageTest, SavesInlineOrInFilesByType) {
    // The type decides where a value goes: the file type needs a filename, the SQLite type ignores
    // one, and the mixed type writes a file exactly when a name is given. A name must also be a
    // single path component of at most 255 bytes, which the last two rows test from both sides.
    struct Case {
        unsigned type;
        std::string filename;
        bool saved;
        bool inFile;
    } cases[] = {
        {ZQKVStorageTypeFile, "f", true, true},
        {ZQKVStorageTypeFile, "", false, false},
        {ZQKVStorageTypeSQLite, "f", true, false},
        {ZQKVStorageTypeSQLite, "", true, false},
        {ZQKVStorageTypeMixed, "f", true, true},
        {ZQKVStorageTypeMixed, "", true, false},
        {ZQKVStorageTypeMixed, "../f", false, false},
        {ZQKVStorageTypeMixed, "a/b", false, false},
        {ZQKVStorageTypeMixed, "..", false, false},
        {ZQKVStorageTypeMixed, std::string(256, 'x'), false, false},
        {ZQKVStorageTypeMixed, std::string(255, 'x'), true, true},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " name [" + c.filename + "]");
        // Each case gets its own folder, since they share the key "k" and a file left by one would
        // spoil the next one's count.
        std::string name = "s" + std::to_string(n++);
        auto s = open(c.type, name);
        ASSERT_TRUE(s);
        Value ext = bytesOf("ext");
        EXPECT_EQ(s->saveItemWithKeyValueFilenameExtendedData("k", bytesOf("value"), c.filename, ext), c.saved);
        // Checked for refused saves too: a rejected name must not leave a file behind.
        EXPECT_EQ(filesIn(folder(name) + "/data"), c.inFile ? 1u : 0u);
        auto item = s->getItemForKey("k");
        EXPECT_EQ(item.has_value(), c.saved);
        if (!item) continue;
        EXPECT_EQ(textOf(item->value), "value");
        EXPECT_EQ(textOf(item->extendedData), "ext");
        // The size is that of the value alone: "value" has 5 bytes, and the 3 bytes of extended
        // data are not added.
        EXPECT_EQ(item->size, 5);
        // For the SQLite type the given name "f" is not recorded, because a filename in the row
        // means that the value lives in a file.
        EXPECT_EQ(item->filename, c.inFile ? c.filename : "");
        // An exact second can be expected because the time comes from the fixture's virtual clock,
        // which this test does not advance.
        EXPECT_EQ(item->modTime, 1700000000);
        EXPECT_EQ(textOf(s->getItemValueForKey("k")), "value");
    }
    auto s = open(ZQKVStorageTypeMixed, "empty");
    // An empty value, an empty key and a nil value are each refused, and the count afterwards
    // shows that none of them left a row.
    EXPECT_FALSE(s->saveItemWithKeyValue("k", Value::data({})));
    EXPECT_FALSE(s->saveItemWithKeyValue("", bytesOf("v")));
    EXPECT_FALSE(s->saveItemWithKeyValue("k", Value()));
    EXPECT_EQ(s->getItemsCount(), 0);
}

TEST_F(ZQKVStorageTest, InlineSaveOverAFileDeletesTheFile) {
    // These are the two types that write files. The SQLite type has none to clean up.
    for (unsigned type : {unsigned(ZQKVStorageTypeFile), unsigned(ZQKVStorageTypeMixed)}) {
        std::string name = "over" + std::to_string(type);
        auto s = open(type, name);
        ASSERT_TRUE(s->saveItemWithKeyValueFilenameExtendedData("k", bytesOf("in a file"), "k.bin", Value()));
        ASSERT_TRUE(fs::exists(folder(name) + "/data/k.bin"));
        // Type file refuses an inline save, but mixed takes it and drops the old file.
        bool inlineSaved = s->saveItemWithKeyValue("k", bytesOf("inline"));
        EXPECT_EQ(inlineSaved, type == ZQKVStorageTypeMixed);
        // For the file type the refused save must leave the old value intact, so its file has to
        // survive.
        EXPECT_EQ(fs::exists(folder(name) + "/data/k.bin"), type == ZQKVStorageTypeFile);
        // A value that moves to another file name leaves no orphan.
        ASSERT_TRUE(s->saveItemWithKeyValueFilenameExtendedData("k", bytesOf("renamed"), "k2.bin", Value()));
        // For the mixed type k.bin went with the inline save, so it is the file type that tests
        // the cleanup here: its row still named k.bin when k2.bin was written.
        EXPECT_FALSE(fs::exists(folder(name) + "/data/k.bin"));
        EXPECT_EQ(textOf(s->getItemValueForKey("k")), "renamed");
    }
}

TEST_F(ZQKVStorageTest, AMissingOrDamagedFileHealsTheIndex) {
    // "file value" has 10 bytes, so the damage leaves no file, a file of 3 bytes or one of 14. The
    // size kept in the row exposes a file that is too long as well as one that is too short.
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> damage;
    } cases[] = {
        {"deleted", [](const std::string& f) { fs::remove(f); }},
        {"truncated", [](const std::string& f) { fs::resize_file(f, 3); }},
        {"grown", [](const std::string& f) { std::ofstream(f, std::ios::app) << "more"; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three readers are the single item, the single value and the batch read. Each needs a
        // fresh store, because the first failed read already removes the row that the next one
        // would have to find.
        for (int reader = 0; reader < 3; ++reader) {
            std::string name = std::string(c.name) + std::to_string(reader);
            auto s = open(ZQKVStorageTypeMixed, name);
            ASSERT_TRUE(s->saveItemWithKeyValueFilenameExtendedData("k", bytesOf("file value"), "k.bin", Value()));
            ASSERT_TRUE(s->saveItemWithKeyValue("other", bytesOf("inline")));
            c.damage(folder(name) + "/data/k.bin");
            if (reader == 0) {
                EXPECT_FALSE(s->getItemForKey("k"));
            }
            if (reader == 1) {
                EXPECT_TRUE(s->getItemValueForKey("k").isNil());
            }
            if (reader == 2) {
                // One damaged entry must not fail the batch: "other" is still returned.
                EXPECT_EQ(s->getItemForKeys({"k", "other"}).size(), 1u);
            }
            // The failed read has also deleted the row, so the index no longer promises a value
            // that cannot be read. The inline item is the one left.
            EXPECT_FALSE(s->itemExistsForKey("k"));
            EXPECT_EQ(s->getItemsCount(), 1);
        }
    }
}

TEST_F(ZQKVStorageTest, ARowNeverReachesOutsideTheDataFolder) {
    auto s = open(ZQKVStorageTypeMixed);
    ASSERT_TRUE(s->saveItemWithKeyValue("seed", bytesOf("x")));
    // "keep me" is 7 bytes long, the size given in the rows below, so the refused read cannot be
    // put down to a size mismatch.
    std::ofstream(folder() + "/victim") << "keep me";
    {
        // A hostile manifest names a file outside "data".
        auto db = SQLiteDatabase::open(folder() + "/manifest.sqlite");
        // One row for each way by which a stored filename reaches the file system: reading,
        // removal by key and removal by size.
        for (const char* key : {"read", "remove", "trim"}) {
            auto stmt = db->prepare(
                "insert into manifest (key, filename, size, modification_time, last_access_time) "
                "values (?, ?, ?, 0, 0);");
            ASSERT_TRUE(stmt.text(key).text("../victim").integer(7).run());
        }
    }
    EXPECT_FALSE(s->getItemForKey("read"));
    EXPECT_TRUE(s->removeItemForKey("remove"));
    // The seed is 1 byte long and so not larger than 1, while the planted row claims 7 and goes.
    EXPECT_TRUE(s->removeItemsLargerThanSize(1));
    EXPECT_EQ(s->getItemsCount(), 1);  // only the seed is left
    EXPECT_TRUE(fs::exists(folder() + "/victim"));
}

TEST_F(ZQKVStorageTest, SentinelsOfTheBulkRemovals) {
    // Two items on either side of the limits used below: 2 bytes inline and 100 bytes in a file.
    auto fill = [&](const std::string& name) {
        auto s = open(ZQKVStorageTypeMixed, name);
        s->saveItemWithKeyValue("small", bytesOf("ab"));
        s->saveItemWithKeyValueFilenameExtendedData("big", bytesOf(std::string(100, 'b')), "big", Value());
        return s;
    };
    // The extremes mean "nothing" or "everything", depending on the method. INT_MAX as a size or
    // count keeps both items, but as a time it lies after both and removes them. Zero works the
    // other way round, and a negative count empties the store as well. With a limit of 10 the
    // 100-byte item goes and the 2-byte one stays.
    struct Case {
        const char* name;
        std::function<bool(ZQKVStorage&)> remove;
        int64_t left;
    } cases[] = {
        {"larger than INT_MAX", [](ZQKVStorage& s) { return s.removeItemsLargerThanSize(INT_MAX); }, 2},
        {"larger than 10", [](ZQKVStorage& s) { return s.removeItemsLargerThanSize(10); }, 1},
        {"larger than 0", [](ZQKVStorage& s) { return s.removeItemsLargerThanSize(0); }, 0},
        {"earlier than 0", [](ZQKVStorage& s) { return s.removeItemsEarlierThanTime(0); }, 2},
        {"earlier than INT_MAX", [](ZQKVStorage& s) { return s.removeItemsEarlierThanTime(INT_MAX); }, 0},
        {"fit size INT_MAX", [](ZQKVStorage& s) { return s.removeItemsToFitSize(INT_MAX); }, 2},
        {"fit size 0", [](ZQKVStorage& s) { return s.removeItemsToFitSize(0); }, 0},
        {"fit count INT_MAX", [](ZQKVStorage& s) { return s.removeItemsToFitCount(INT_MAX); }, 2},
        {"fit count 0", [](ZQKVStorage& s) { return s.removeItemsToFitCount(-1); }, 0},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "sentinel" + std::to_string(n++);
        auto s = fill(name);
        EXPECT_TRUE(c.remove(*s));
        EXPECT_EQ(s->getItemsCount(), c.left);
        // An emptied index must take the file of "big" with it.
        if (c.left == 0) {
            EXPECT_EQ(filesIn(folder(name) + "/data"), 0u);
        }
    }
}

TEST_F(ZQKVStorageTest, FitsByAccessOrderAndAgesOnTheVirtualClock) {
    auto s = open(ZQKVStorageTypeMixed);
    for (int i = 0; i < 40; ++i) {
        std::string key = "k" + std::to_string(i);
        // Odd keys go to files and even ones inline, so the trims below have to handle both kinds
        // in one pass.
        if (i % 2) {
            ASSERT_TRUE(s->saveItemWithKeyValueFilenameExtendedData(key, bytesOf("0123456789"), key, Value()));
        } else ASSERT_TRUE(s->saveItemWithKeyValue(key, bytesOf("0123456789")));
        // The step of one second gives the items distinct access times. With equal times the order
        // of removal, and so the list expected below, would be left open.
        advance(1);
    }
    // Reading refreshes: k0..k4 become the most recently used.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(s->getItemForKey("k" + std::to_string(i)));
    EXPECT_EQ(s->getItemsSize(), 400);
    // Items of 10 bytes mean that 10 may stay. Removal starts at the oldest access, so k5 to k34
    // go: 30 items, 300 bytes.
    ASSERT_TRUE(s->removeItemsToFitSize(100));
    EXPECT_EQ(s->getItemsSize(), 100);
    std::vector<std::string> left;
    for (int i = 0; i < 40; ++i)
        if (s->itemExistsForKey("k" + std::to_string(i))) left.push_back("k" + std::to_string(i));
    EXPECT_EQ(left, (std::vector<std::string>{"k0", "k1", "k2", "k3", "k4", "k35", "k36", "k37", "k38", "k39"}));
    EXPECT_EQ(filesIn(folder() + "/data"), 5u);  // k1, k3, k35, k37, k39
    // k35 to k39 were last used 35 to 39 seconds after the start and k0 to k4 at 40 seconds, so
    // the lower-numbered keys are the ones that stay.
    ASSERT_TRUE(s->removeItemsToFitCount(5));
    EXPECT_EQ(s->getItemsCount(), 5);
    EXPECT_TRUE(s->itemExistsForKey("k4"));
    EXPECT_FALSE(s->itemExistsForKey("k35"));

    // Info reads leave the access time alone; value reads move it.
    int64_t before = s->getItemInfoForKey("k0")->accessTime;
    advance(100);
    EXPECT_EQ(s->getItemInfoForKey("k0")->accessTime, before);
    s->getItemValueForKey("k0");
    EXPECT_EQ(s->getItemInfoForKey("k0")->accessTime, before + 100);
    // k0 was read at before + 100, while k1 to k4 still stand at before. A limit halfway between
    // them separates the two groups.
    ASSERT_TRUE(s->removeItemsEarlierThanTime(before + 50));
    EXPECT_EQ(s->getItemsCount(), 1);
    EXPECT_TRUE(s->itemExistsForKey("k0"));
}

TEST_F(ZQKVStorageTest, KeyListsBeyondTheParameterLimitRunInBatches) {
    auto s = open(ZQKVStorageTypeSQLite);
    const int n = 33000;  // more keys than one statement may bind
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) {
        keys.push_back("key" + std::to_string(i));
        ASSERT_TRUE(s->saveItemWithKeyValue(keys.back(), bytesOf("v")));
    }
    // The full count shows that the results of the batches are merged and that no batch replaces
    // the one before it.
    EXPECT_EQ(s->getItemValueForKeys(keys).count(), size_t(n));
    EXPECT_EQ(s->getItemInfoForKeys(keys).size(), size_t(n));
    EXPECT_TRUE(s->removeItemForKeys(keys));
    EXPECT_EQ(s->getItemsCount(), 0);
    // When no key is found the result is nil, not an empty collection.
    EXPECT_TRUE(s->getItemValueForKeys(keys).isNil());
}

TEST_F(ZQKVStorageTest, RemoveAllWithProgress) {
    auto empty = open(ZQKVStorageTypeMixed, "empty");
    std::vector<std::string> calls;
    // With nothing to remove there is no progress report, but the end block still runs, so callers
    // can rely on it to finish.
    empty->removeAllItemsWithProgressBlockEndBlock(
        [&](int64_t removed, int64_t total) { calls.push_back(std::to_string(removed) + "/" + std::to_string(total)); },
        [&](bool error) { calls.push_back(error ? "end error" : "end"); });
    EXPECT_EQ(calls, (std::vector<std::string>{"end"}));

    auto s = open(ZQKVStorageTypeMixed);
    // Every third item, starting with f0, has a file, which makes 24 files and 46 inline values.
    for (int i = 0; i < 70; ++i)
        s->saveItemWithKeyValueFilenameExtendedData("k" + std::to_string(i), bytesOf("v"),
                                                    i % 3 ? "" : "f" + std::to_string(i), Value());
    calls.clear();
    s->removeAllItemsWithProgressBlockEndBlock(
        [&](int64_t removed, int64_t total) { calls.push_back(std::to_string(removed) + "/" + std::to_string(total)); },
        [&](bool error) { calls.push_back(error ? "end error" : "end"); });
    // Progress comes after each batch of 32 and once more for the last 6. The list is compared
    // right after the call, so the blocks must have run before the method returned.
    EXPECT_EQ(calls, (std::vector<std::string>{"32/70", "64/70", "70/70", "end"}));
    EXPECT_EQ(s->getItemsCount(), 0);
    EXPECT_EQ(filesIn(folder() + "/data"), 0u);
}

TEST_F(ZQKVStorageTest, RemoveAllMovesDataToTheTrashWhichEmpties) {
    auto s = open(ZQKVStorageTypeFile);
    for (int i = 0; i < 5; ++i)
        s->saveItemWithKeyValueFilenameExtendedData("k" + std::to_string(i), bytesOf("v"), "f" + std::to_string(i),
                                                    Value());
    ASSERT_TRUE(s->removeAllItems());
    EXPECT_EQ(s->getItemsCount(), 0);
    EXPECT_EQ(filesIn(folder() + "/data"), 0u);
    // The data folder is empty when removeAllItems returns, but the trash is emptied later in the
    // background, so this has to be waited for.
    EXPECT_TRUE(runUntil([&] { return filesIn(folder() + "/trash") == 0; }));
    // A new save to a file shows that a usable data folder is in place after the old contents were
    // moved away.
    ASSERT_TRUE(s->saveItemWithKeyValueFilenameExtendedData("again", bytesOf("v"), "again", Value()));
    EXPECT_EQ(textOf(s->getItemValueForKey("again")), "v");
}

TEST_F(ZQKVStorageTest, ACorruptManifestStartsOverEmpty) {
    {
        // The inner scope closes the store before its files are overwritten, since an open
        // connection could still write to them.
        auto s = open(ZQKVStorageTypeMixed);
        s->saveItemWithKeyValueFilenameExtendedData("k", bytesOf("v"), "k", Value());
    }
    // Without this, pages kept in the write-ahead log could bring the old contents back over the
    // damaged file. Removing a file that is not there is no error.
    for (const char* side : {"/manifest.sqlite-wal", "/manifest.sqlite-shm"}) fs::remove(folder() + side);
    std::ofstream(folder() + "/manifest.sqlite", std::ios::trunc) << std::string(4096, 'X');
    auto s = open(ZQKVStorageTypeMixed);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getItemsCount(), 0);
    // The file of "k" has no row in the new manifest, so it must go too, or it would take up space
    // that no trim counts.
    EXPECT_EQ(filesIn(folder() + "/data"), 0u);
    EXPECT_TRUE(s->saveItemWithKeyValue("fresh", bytesOf("v")));
    EXPECT_EQ(s->getItemsCount(), 1);
}

TEST_F(ZQKVStorageTest, CrashLeftoversAreReconciledAtCreation) {
    {
        auto s = open(ZQKVStorageTypeMixed);
        s->saveItemWithKeyValueFilenameExtendedData("kept", bytesOf("value"), "kept", Value());
        s->saveItemWithKeyValueFilenameExtendedData("replaced", bytesOf("value"), "replaced", Value());
        s->saveItemWithKeyValueFilenameExtendedData("lost", bytesOf("value"), "lost", Value());
        s->saveItemWithKeyValueFilenameExtendedData("restored", bytesOf("old value"), "restored", Value());
        s->saveItemWithKeyValue("inline", bytesOf("value"));
    }
    // A replacement cut short between the new file and its row: the old value waits aside.
    fs::rename(folder() + "/data/restored", folder() + "/data/.old." + Crypto::md5Hex("restored"));
    std::ofstream(folder() + "/data/restored") << "the newer value, no row yet";
    std::ofstream(folder() + "/data/.tmp.Ab12Cd") << "half a val";  // a write cut short
    std::ofstream(folder() + "/data/orphan") << "renamed in, row never written";
    // The row still says 5 bytes and no old copy waits aside, so neither value can be recovered,
    // and the row and the file are both dropped.
    std::ofstream(folder() + "/data/replaced", std::ios::trunc) << "a newer value, row not yet updated";
    fs::remove(folder() + "/data/lost");
    auto s = open(ZQKVStorageTypeMixed);
    std::vector<std::string> files;
    for (auto& e : fs::directory_iterator(folder() + "/data")) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"kept", "restored"}));
    // Counted before the first read through the store, because a read could drop a row itself and
    // hide that creation had not done so. "replaced" and "lost" are the two rows gone.
    EXPECT_EQ(rowCount(), 3);  // "kept", "restored" and "inline"
    EXPECT_EQ(textOf(s->getItemValueForKey("kept")), "value");
    // The copy set aside wins over the newer file because it is the one its row describes.
    EXPECT_EQ(textOf(s->getItemValueForKey("restored")), "old value");
    // The store uses these prefixes for its own working files, so callers may not choose them: the
    // clean-up at creation would take such a value for a leftover.
    EXPECT_FALSE(ZQKVStorage::isValidFilename(".old.x"));
    EXPECT_FALSE(ZQKVStorage::isValidFilename(".tmp.Ab12Cd"));
}

TEST_F(ZQKVStorageTest, FailedOpensRetryAfterTwoSecondsAndStopAfterEight) {
    auto s = open(ZQKVStorageTypeMixed);
    ASSERT_TRUE(s->saveItemWithKeyValue("k", bytesOf("v")));
    // The folder becomes a plain file: the database cannot be opened again.
    fs::rename(folder(), folder("moved"));
    std::ofstream(folder()) << "not a folder";
    // The plain file has to go first, because a directory cannot be renamed onto a file.
    auto restore = [&] {
        fs::remove(folder());
        fs::rename(folder("moved"), folder());
    };
    EXPECT_FALSE(s->removeAllItems());  // closes, then cannot reopen
    // -1 stands for "no database", which keeps a failure apart from an empty store's 0.
    EXPECT_EQ(s->getItemsCount(), -1);
    restore();
    advance(1.9);
    EXPECT_EQ(s->getItemsCount(), -1) << "no retry within 2 s";
    // 1.9 + 0.2 = 2.1 seconds since the failed open, just past the wait. The count of 1 also shows
    // that the failed removeAllItems lost nothing.
    advance(0.2);
    EXPECT_EQ(s->getItemsCount(), 1) << "retried after 2 s";

    fs::rename(folder(), folder("moved"));
    std::ofstream(folder()) << "not a folder";
    EXPECT_FALSE(s->removeAllItems());
    // The reopening inside removeAllItems is the first failure and these seven make eight. Each
    // step of 2.1 seconds outlasts the wait, so each count makes a real attempt.
    for (int i = 0; i < 7; ++i) {
        advance(2.1);
        EXPECT_EQ(s->getItemsCount(), -1);
    }
    restore();
    // The folder is whole again and the wait is over, so what keeps the store closed now is the
    // number of failures.
    advance(2.1);
    EXPECT_EQ(s->getItemsCount(), -1) << "8 failed opens: never again";
}

}  // namespace ZQKVStorage_test
