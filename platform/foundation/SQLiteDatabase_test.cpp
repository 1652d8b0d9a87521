/*
 * Exercises the SQLite wrapper against real database files below a temporary device folder. The
 * fixture opens one database and creates the table t for each of its tests, which bind values into
 * statements, step them and compare what the column readers and result codes answer. Other tests
 * open a second connection to meet a held lock, or look at file modes on disk. The symbolic-link
 * test stands apart from the fixture because it needs a path where no database has been opened
 * yet.
 */
#include "platform/foundation/SQLiteDatabase.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/TemporaryDevice.h"

namespace SQLiteDatabase_test {

namespace {

// Permission bits of a file. A failed stat answers 07777, which the 0777 mask can never produce,
// so a missing file fails a comparison with any real mode.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 07777;
    return st.st_mode & 0777;
}

class SQLiteDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The "store" folder does not exist yet, so open() has to make it; FilesArePrivate checks
        // its mode later.
        path = device.root + "/store/one.db";
        db = SQLiteDatabase::open(path);
        ASSERT_TRUE(db);
        // Column v has no declared type, so SQLite applies no conversion and stores the kind that
        // was bound; a TEXT column would turn the integer 7 into "7". The UNIQUE name gives the
        // rollback test a row to be refused.
        ASSERT_TRUE(db->executeOK("CREATE TABLE t(id INTEGER PRIMARY KEY, v, name TEXT UNIQUE)"));
    }

    // Answers -1 when the query fails, so a lost table is not mistaken for an empty one.
    int64_t count() {
        auto s = db->prepare("SELECT count(*) FROM t");
        return s.next() ? s.integerAt(0) : -1;
    }

    // Members are destroyed in reverse order: db closes its connection before device deletes the
    // folder holding the file.
    TemporaryDevice device;
    std::string path;
    std::unique_ptr<SQLiteDatabase> db;
};

// Each kind goes in and comes out as itself, NULL, empty text and an empty
// blob included.
TEST_F(SQLiteDatabaseTest, EveryKindRoundTrips) {
    // One binding to try, with the SQLite type and the value that must come back. The two differ
    // in kind for some inputs: a null value reads back as nil, and a boolean as the integer 1.
    struct Case {
        const char* what;
        std::function<void(SQLiteStatement&)> bind;
        int type;
        Value expected;
    };
    // The integer is -(2^53 + 1), which a double cannot hold, so a detour through floating point
    // would show as a changed last digit. The text with a NUL passes its length of 3, since a
    // plain literal would end after "a".
    const Case cases[] = {
        {"integer", [](auto& s) { s.integer(-9007199254740993LL); }, SQLITE_INTEGER,
         Value::integer(-9007199254740993LL)},
        {"real", [](auto& s) { s.real(2.5); }, SQLITE_FLOAT, Value::real(2.5)},
        {"text", [](auto& s) { s.text("h\xC3\xA9llo"); }, SQLITE_TEXT, Value::string("h\xC3\xA9llo")},
        {"text with NUL", [](auto& s) { s.text(std::string_view("a\0b", 3)); }, SQLITE_TEXT,
         Value::string(std::string("a\0b", 3))},
        {"blob",
         [](auto& s) {
             s.blob(Bytes{0, 1, 255});
         },
         SQLITE_BLOB, Value::data(Bytes{0, 1, 255})},
        {"NULL", [](auto& s) { s.null(); }, SQLITE_NULL, Value()},
        {"empty text", [](auto& s) { s.text(""); }, SQLITE_TEXT, Value::string("")},
        {"empty blob", [](auto& s) { s.blob(Bytes{}); }, SQLITE_BLOB, Value::data(Bytes{})},
        {"value string", [](auto& s) { s.value(Value::string("")); }, SQLITE_TEXT, Value::string("")},
        {"value data", [](auto& s) { s.value(Value::data(Bytes{})); }, SQLITE_BLOB, Value::data(Bytes{})},
        {"value nil", [](auto& s) { s.value(Value()); }, SQLITE_NULL, Value()},
        {"value null", [](auto& s) { s.value(Value::null()); }, SQLITE_NULL, Value()},
        {"value bool", [](auto& s) { s.value(Value::boolean(true)); }, SQLITE_INTEGER, Value::integer(1)},
        {"value double", [](auto& s) { s.value(Value::real(-0.25)); }, SQLITE_FLOAT, Value::real(-0.25)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves the new row as the only one, which the check for the end of the rows below relies
        // on.
        ASSERT_TRUE(db->executeOK("DELETE FROM t"));
        auto insert = db->prepare("INSERT INTO t(v) VALUES(?)");
        c.bind(insert);
        ASSERT_TRUE(insert.run()) << db->errorMessage();
        auto select = db->prepare("SELECT v, typeof(v) FROM t");
        ASSERT_TRUE(select.next());
        EXPECT_EQ(select.columnType(0), c.type);
        EXPECT_EQ(select.isNull(0), c.type == SQLITE_NULL);
        EXPECT_EQ(select.valueAt(0), c.expected);
        EXPECT_FALSE(select.next());
        // next() is false for an error as well as at the end; the result code tells the two apart.
        EXPECT_EQ(select.result(), SQLITE_DONE);
    }
}

TEST_F(SQLiteDatabaseTest, BindsByPositionAndByName) {
    auto insert = db->prepare("INSERT INTO t(v, name) VALUES(:value, :name)");
    // Bound in the reverse of the parameters' order: ":name" is parameter 2 and ":value" is
    // parameter 1, so at() has to move backwards too.
    insert.at(":name").text("by name").at(":value").integer(7);
    ASSERT_TRUE(insert.run());
    // The numbers cross over: v takes parameter 2 (8) and name takes parameter 1.
    auto byIndex = db->prepare("INSERT INTO t(v, name) VALUES(?2, ?1)");
    byIndex.at(1).text("by index").at(2).integer(8);
    ASSERT_TRUE(byIndex.run());

    auto select = db->prepare("SELECT v FROM t WHERE name = ?");
    for (auto [name, v] : {std::pair{"by name", 7}, std::pair{"by index", 8}}) {
        // Without the reset the second name would go to parameter 2, which this statement lacks,
        // and SQLite refuses to bind while a statement is in the middle of its rows.
        select.reset();
        select.text(name);
        ASSERT_TRUE(select.next()) << name;
        EXPECT_EQ(select.integerAt(0), v);
    }

    // A misspelt name fails the statement rather than binding nothing.
    auto wrong = db->prepare("INSERT INTO t(v, name) VALUES(:value, :name)");
    // The valid binding after the misspelt one must not clear the failure.
    wrong.at(":nmae").text("x").at(":value").integer(1);
    EXPECT_FALSE(wrong.run());
    EXPECT_EQ(count(), 2);
}

// Text shaped like SQL stays a value: it is stored and found as itself.
TEST_F(SQLiteDatabaseTest, InjectionShapedTextStaysData) {
    // Pasted into the INSERT, this text would close the value and then drop the table.
    const std::string hostile = "x'); DROP TABLE t; --";
    ASSERT_TRUE(db->prepare("INSERT INTO t(name) VALUES(?)").text(hostile).run());
    auto select = db->prepare("SELECT name FROM t WHERE name = ?");
    select.text(hostile);
    ASSERT_TRUE(select.next());
    EXPECT_EQ(select.textAt(0), hostile);
    auto quote = db->prepare("SELECT count(*) FROM t WHERE name = ?");
    // Pasted in, this would make the condition true for the stored row and count 1; as a bound
    // value it matches no name, so the count is 0.
    quote.text("' OR '1'='1");
    ASSERT_TRUE(quote.next());
    EXPECT_EQ(quote.integerAt(0), 0);
    EXPECT_EQ(count(), 1);
}

TEST_F(SQLiteDatabaseTest, TransactionRollsBackUnlessCommitted) {
    {
        // The inner block ends the transaction's life before the rows are counted.
        SQLiteTransaction tx(*db);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(db->prepare("INSERT INTO t(name) VALUES('a')").run());
        ASSERT_TRUE(db->prepare("INSERT INTO t(name) VALUES('b')").run());
        // The unique name refuses the third row; the caller returns early.
        auto failing = db->prepare("INSERT INTO t(name) VALUES('a')");
        EXPECT_FALSE(failing.run());
        // step() gives extended codes, whose low byte is the primary one: a unique violation is
        // 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
        EXPECT_EQ(failing.result() & 0xff, SQLITE_CONSTRAINT);
    }
    // A constraint error undoes only its own statement, so 'a' and 'b' were still pending; their
    // absence shows the destructor's rollback.
    EXPECT_EQ(count(), 0);
    {
        SQLiteTransaction tx(*db);
        ASSERT_TRUE(db->prepare("INSERT INTO t(name) VALUES('c')").run());
        EXPECT_TRUE(tx.commit());
    }
    EXPECT_EQ(count(), 1);
}

TEST_F(SQLiteDatabaseTest, BusyTimeOutWaitsThenReportsBusy) {
    SQLiteDatabase::Options options;
    // With no waiting time the refused lock is reported at once, and the test does not sit out the
    // default 5 s.
    options.busyTimeoutMs = 0;
    auto other = SQLiteDatabase::open(path, options);
    ASSERT_TRUE(other);
    SQLiteTransaction holding(*db);
    ASSERT_TRUE(holding.ok());
    // BEGIN IMMEDIATE asks for the write lock that the first connection already holds, so the
    // refusal comes here and not at a later write.
    SQLiteTransaction second(*other);
    EXPECT_FALSE(second.ok());
    EXPECT_FALSE(second.commit());
}

TEST_F(SQLiteDatabaseTest, StatementsThatDoNotCompileFailCleanly) {
    auto bad = db->prepare("SELEC nothing");
    EXPECT_FALSE(bad.ok());
    // Binders on a statement that did not compile must do nothing and still allow chaining.
    bad.text("ignored").integer(1);
    EXPECT_EQ(bad.step(), SQLITE_ERROR);
    EXPECT_FALSE(bad.next());
    EXPECT_TRUE(bad.valueAt(0).isNil());
}

// The file and its side files are 0600 from the start, after writes, and
// when an existing file was looser.
TEST_F(SQLiteDatabaseTest, FilesArePrivate) {
    // WAL mode makes SQLite keep "-wal" and "-shm" files beside the database while it is in use,
    // so their modes can be read before the connection closes.
    ASSERT_TRUE(db->executeOK("PRAGMA journal_mode=WAL"));
    ASSERT_TRUE(db->prepare("INSERT INTO t(name) VALUES(?)").text("row").run());
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(path + "-wal"), 0600u);
    EXPECT_EQ(modeOf(path + "-shm"), 0600u);
    EXPECT_EQ(modeOf(device.root + "/store"), 0700u);
    // Closes the connection, so the next open() meets files whose modes were loosened in between.
    db.reset();

    ::chmod(path.c_str(), 0644);
    const std::string wal = path + "-wal";
    // Closing the last connection normally removes the "-wal" file, so one is put back by hand;
    // append mode would keep the contents of one that stayed.
    std::ofstream(wal, std::ios::app).flush();
    ::chmod(wal.c_str(), 0666);
    db = SQLiteDatabase::open(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(modeOf(path), 0600u);
    // SQLite may delete a leftover "-wal" file on opening, so its mode counts only if it is still
    // there.
    if (std::filesystem::exists(wal)) {
        EXPECT_EQ(modeOf(wal), 0600u);
    }
    EXPECT_EQ(count(), 1);

    // Not asked to create: a missing file is an error, and nothing is made.
    SQLiteDatabase::Options existing;
    existing.create = false;
    std::string error;
    EXPECT_FALSE(SQLiteDatabase::open(device.root + "/missing.db", existing, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(device.root + "/missing.db"));
}

TEST(SQLiteDatabase, RefusesASymbolicLinkInPlaceOfTheFile) {
    TemporaryDevice device;
    const std::string target = device.root + "/elsewhere.db";
    // An empty file is a valid new database to SQLite, so the refusal below must come from the
    // link and not from the contents.
    std::ofstream(target).flush();
    ::chmod(target.c_str(), 0644);
    const std::string link = device.root + "/link.db";
    std::filesystem::create_symlink(target, link);
    EXPECT_FALSE(SQLiteDatabase::open(link));
    // The target keeps its mode: open() must not reach through the link to set 0600.
    EXPECT_EQ(modeOf(target), 0644u);
}

}  // namespace

}  // namespace SQLiteDatabase_test
