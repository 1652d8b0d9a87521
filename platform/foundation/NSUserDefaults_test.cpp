/*
 * Checks the settings store against real files in a temporary device folder: reading across types,
 * the order of the two domains, refusal of unsuitable values, and what reaches the disk and when.
 * A restart is imitated by resetting or discarding the shared object, after which the next request
 * builds a new one that reads the file again. Several tests also read the file or its mode
 * directly, so that memory cannot stand in for the disk.
 */
#include "platform/foundation/NSUserDefaults.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/PlistFile.h"
#include "platform/foundation/TemporaryDevice.h"
#include "platform/runtime/Log.h"

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    // Asks for the shared object on every call, so after a reset or discard it returns the new
    // one, while a pointer kept in a test still refers to the old.
    std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }
    TemporaryDevice dev;
};

TEST_F(UserDefaultsTest, NeverWrittenKeysGiveThePlatformDefaults) {
    auto d = defaults();
    EXPECT_FALSE(d->objectForKey("missing"));
    EXPECT_FALSE(d->stringForKey("missing"));
    EXPECT_FALSE(d->arrayForKey("missing"));
    EXPECT_FALSE(d->dictionaryForKey("missing"));
    EXPECT_FALSE(d->dataForKey("missing"));
    EXPECT_FALSE(d->stringArrayForKey("missing"));
    EXPECT_EQ(d->integerForKey("missing"), 0);
    EXPECT_FALSE(d->boolForKey("missing"));
    EXPECT_EQ(d->doubleForKey("missing"), 0.0);
    EXPECT_EQ(d->floatForKey("missing"), 0.0f);
}

// Each stored value is read through every scalar getter. "YES" is true as a boolean but 0 as a
// number, "2.5" loses its fraction as an integer, and containers and data give zero, false and nil
// instead of being converted.
TEST_F(UserDefaultsTest, TypedGettersReadAcrossKinds) {
    auto d = defaults();
    d->setObjectForKey("12", "text12");
    d->setObjectForKey("YES", "textYes");
    d->setObjectForKey("no", "textNo");
    d->setObjectForKey("2.5", "text2.5");
    d->setIntegerForKey(42, "int");
    d->setBoolForKey(true, "bool");
    d->setDoubleForKey(1.25, "double");
    d->setObjectForKey(A({"a", "b"}), "strings");
    // One number among the strings is enough for stringArrayForKey to give nil below.
    d->setObjectForKey(A({"a", 1}), "mixed");
    d->setObjectForKey(D({{"k", "v"}}), "dict");
    d->setObjectForKey(Value::data(Bytes{1, 2}), "data");

    struct Case {
        const char* key;
        int64_t integer;
        bool boolean;
        double real;
        const char* string;  // nullptr: stringForKey gives nil
    } cases[] = {
        {"text12", 12, true, 12.0, "12"},  {"textYes", 0, true, 0.0, "YES"},    {"textNo", 0, false, 0.0, "no"},
        {"text2.5", 2, true, 2.5, "2.5"},  {"int", 42, true, 42.0, "42"},       {"bool", 1, true, 1.0, "1"},
        {"double", 1, true, 1.25, "1.25"}, {"strings", 0, false, 0.0, nullptr}, {"dict", 0, false, 0.0, nullptr},
        {"data", 0, false, 0.0, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(d->integerForKey(c.key), c.integer) << c.key;
        EXPECT_EQ(d->boolForKey(c.key), c.boolean) << c.key;
        EXPECT_DOUBLE_EQ(d->doubleForKey(c.key), c.real) << c.key;
        Value s = d->stringForKey(c.key);
        if (c.string) {
            EXPECT_EQ(s.str(), c.string) << c.key;
        } else {
            EXPECT_FALSE(s) << c.key;
        }
    }
    EXPECT_TRUE(d->stringArrayForKey("strings"));
    EXPECT_FALSE(d->stringArrayForKey("mixed"));
    EXPECT_FALSE(d->arrayForKey("dict"));
    EXPECT_TRUE(d->dictionaryForKey("dict"));
    EXPECT_EQ(d->dataForKey("data").bytes(), (Bytes{1, 2}));
}

// Follows one key through both domains: registered, hidden by a stored value, then visible again
// once that is removed. Registering a key again replaces the earlier registration.
TEST_F(UserDefaultsTest, RegistrationDomainIsConsultedAfterThePersistentOneAndNeverWritten) {
    auto d = defaults();
    d->registerDefaults(D({{"UserAgent", "Mozilla/5.0 marked"}, {"shared", "registered"}}));
    EXPECT_EQ(d->stringForKey("UserAgent").str(), "Mozilla/5.0 marked");
    d->setObjectForKey("stored", "shared");
    EXPECT_EQ(d->stringForKey("shared").str(), "stored");
    d->removeObjectForKey("shared");
    EXPECT_EQ(d->stringForKey("shared").str(), "registered");
    d->registerDefaults(D({{"UserAgent", "Mozilla/5.0"}}));  // later registration wins
    EXPECT_EQ(d->stringForKey("UserAgent").str(), "Mozilla/5.0");

    Value all = d->dictionaryRepresentation();
    EXPECT_EQ(all["UserAgent"].str(), "Mozilla/5.0");

    d->setObjectForKey("x", "persisted");
    ASSERT_TRUE(d->synchronize());
    // Reading the file directly shows what was really written; the getters would also find the
    // registered value.
    Value file = PlistFile::read(d->filePath());
    EXPECT_EQ(file["persisted"].str(), "x");
    EXPECT_FALSE(file["UserAgent"]);

    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_FALSE(defaults()->objectForKey("UserAgent"));  // registrations die with the process
}

TEST_F(UserDefaultsTest, NonPropertyListValuesAreRefusedWithALogLine) {
    LogCapture log;
    auto d = defaults();
    d->setObjectForKey("kept", "key");
    // The rule holds at every depth: a null inside an array and a dictionary with an integer key
    // are refused just like a bare null, an error or a set.
    const Value refused[] = {Value::null(), A({Value::null()}), D({{1, "int key"}}), Value::error("d", 1),
                             Value::set({Value("x")})};
    for (const auto& v : refused) {
        // Emptied for each value, so the line found below belongs to this one and not to an
        // earlier refusal.
        log.clear();
        d->setObjectForKey(v, "key");
        EXPECT_EQ(d->stringForKey("key").str(), "kept") << v.description();
        EXPECT_TRUE(log.contains("attempt to insert non-property list object")) << v.description();
    }
    d->setObjectForKey(Value(), "key");  // nil removes
    EXPECT_FALSE(d->objectForKey("key"));
}

TEST_F(UserDefaultsTest, StoredContainersAreCopies) {
    auto d = defaults();
    Value list = Value::mutableArray({Value("a")});
    d->setObjectForKey(list, "list");
    // Changes the caller's list after it was stored; the stored one must still have one element
    // and be immutable.
    list.add(Value("b"));
    EXPECT_EQ(d->arrayForKey("list").count(), 1u);
    EXPECT_FALSE(d->arrayForKey("list").isMutable());
}

// Covers both ways to the disk: an explicit synchronize, and the write made when the object is
// dropped with a change still pending.
TEST_F(UserDefaultsTest, ValuesSurviveARestart) {
    auto d = defaults();
    d->setObjectForKey("alice", "ZQ_username");
    d->setIntegerForKey(2, "loginStyle");
    d->setObjectForKey(D({{"userId", "u1"}, {"tokens", A({"t1", "t2"})}}), "userinfo");
    d->setObjectForKey(Value::date(1700000000.25), "when");
    ASSERT_TRUE(d->synchronize());
    d->setObjectForKey("written-at-exit", "late");  // not synchronised: written when dropped
    // Leaves the shared pointer as the last strong reference, so the reset below writes the late
    // value and frees the object. What is read afterwards comes from the file.
    d.reset();

    NSUserDefaults::resetStandardUserDefaults();
    auto again = defaults();
    EXPECT_EQ(again->stringForKey("ZQ_username").str(), "alice");
    EXPECT_EQ(again->integerForKey("loginStyle"), 2);
    EXPECT_EQ(again->dictionaryForKey("userinfo")["tokens"].objectAtIndex(1).str(), "t2");
    EXPECT_NEAR(again->objectForKey("when").timeIntervalSince1970(), 1700000000.25, 1e-3);
    EXPECT_EQ(again->stringForKey("late").str(), "written-at-exit");
    EXPECT_EQ(again->filePath(), dev.device + "/apps/com.test.app/Library/Preferences/com.test.app.plist");
}

// Gives only the permission bits. If the file cannot be examined the result is 07777, which no
// masked mode can equal, so a missing file fails the comparison instead of passing by chance.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 07777;
}

// Defaults are private state: the file is 0600 when first written, and again
// after a restart rewrites one that had been loosened.
TEST_F(UserDefaultsTest, TheFileIsPrivateAfterEveryWrite) {
    auto d = defaults();
    d->setObjectForKey("secret-token", "token");
    ASSERT_TRUE(d->synchronize());
    const std::string file = d->filePath();
    EXPECT_EQ(modeOf(file), 0600u);
    d.reset();

    ::chmod(file.c_str(), 0644);
    NSUserDefaults::resetStandardUserDefaults();
    // The change is needed: synchronize on an object without changes returns true and writes
    // nothing, which would leave the loosened mode in place.
    defaults()->setObjectForKey("another", "token");
    ASSERT_TRUE(defaults()->synchronize());
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(dev.device), 0700u);
    EXPECT_EQ(modeOf(dev.device + "/apps/com.test.app"), 0700u);

    // A file the app itself writes keeps the platform's default mode.
    const std::string own = dev.device + "/apps/com.test.app/Documents/save.dat";
    // The counterpart to the private mode above: an ordinary write through NSData_File is readable
    // by others.
    ASSERT_TRUE(NSData_File::writeToFileAtomically(Bytes{1}, own, true));
    EXPECT_EQ(modeOf(own), 0644u);
}

TEST_F(UserDefaultsTest, AFailedWriteSaysWhatTheSystemSaid) {
    auto d = defaults();
    d->setObjectForKey("1", "k");
    const std::string folder = d->filePath().substr(0, d->filePath().rfind('/'));
    // Puts a plain file where the parent folder belongs. The folder can then neither be created
    // nor entered, and the system answers ENOTDIR, which must show up in the log as text and
    // number.
    std::filesystem::remove_all(folder);
    TemporaryDevice::writeFile(folder, "a file where the folder was");
    LogCapture log;
    EXPECT_FALSE(d->synchronize());
    EXPECT_TRUE(log.contains("could not write " + d->filePath() + ": " + std::strerror(ENOTDIR) + " (errno " +
                             std::to_string(ENOTDIR) + ")"))
        << ::testing::PrintToString(log.lines());
    // The change is still pending after the failure. With the blocking file gone, a later write
    // can create the folder again.
    std::filesystem::remove(folder);
}

// Shows two things: values that were written vanish with the app's folder, and a discarded object
// takes its unwritten changes with it.
TEST_F(UserDefaultsTest, ReinstallForgetsAndDiscardDropsPendingChanges) {
    auto d = defaults();
    d->setObjectForKey("v", "k");
    ASSERT_TRUE(d->synchronize());
    d.reset();
    // The shared object goes before the folder is deleted; otherwise the check below would be
    // answered from its memory rather than from the disk.
    NSUserDefaults::discardStandardUserDefaults();
    DeviceFolder::deleteAppHome("com.test.app");
    EXPECT_FALSE(defaults()->objectForKey("k"));

    defaults()->setObjectForKey("pending", "p");
    NSUserDefaults::discardStandardUserDefaults();
    EXPECT_FALSE(defaults()->objectForKey("p"));
}

// A value stored in a suite must not appear in the app's own defaults.
TEST_F(UserDefaultsTest, SuitesKeepTheirOwnFile) {
    auto suite = NSUserDefaults::initWithSuiteName("group.shared");
    ASSERT_TRUE(suite);
    suite->setObjectForKey("in suite", "k");
    ASSERT_TRUE(suite->synchronize());
    EXPECT_FALSE(defaults()->objectForKey("k"));
    EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(
        dev.device + "/apps/com.test.app/Library/Preferences/group.shared.plist"));
    // A second object for the same suite while the first still lives: it has its own memory, so
    // finding the value proves that it came from the file.
    auto reopened = NSUserDefaults::initWithSuiteName("group.shared");
    EXPECT_EQ(reopened->stringForKey("k").str(), "in suite");
    EXPECT_FALSE(NSUserDefaults::initWithSuiteName(""));
    EXPECT_FALSE(NSUserDefaults::initWithSuiteName("NSGlobalDomain"));
}

// The path is taken from an object that has not read anything yet, since reading waits for the
// first lookup. After the file is spoiled, a new object must start empty and its next write must
// replace the bad content with a readable list.
TEST_F(UserDefaultsTest, ACorruptFileReadsAsEmpty) {
    auto path = defaults()->filePath();
    NSUserDefaults::discardStandardUserDefaults();
    TemporaryDevice::writeFile(path, "not a property list");
    auto d = defaults();
    EXPECT_FALSE(d->objectForKey("anything"));
    d->setObjectForKey("fresh", "k");
    EXPECT_TRUE(d->synchronize());
    EXPECT_EQ(PlistFile::read(path)["k"].str(), "fresh");
}

// Each thread writes its own key, reads its neighbour's, and saves at steps 0, 50, 100 and 150, so
// setters, getters and file writes overlap on one object. As each key has a single writer, its
// final value must be that thread's last, 199; a lost update would show here.
TEST_F(UserDefaultsTest, ConcurrentWritersAndReadersAreSafe) {
    auto d = defaults();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([d, t] {
            for (int i = 0; i < 200; ++i) {
                d->setIntegerForKey(i, "k" + std::to_string(t));
                (void)d->integerForKey("k" + std::to_string((t + 1) % 4));
                if (i % 50 == 0) d->synchronize();
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(d->integerForKey("k" + std::to_string(t)), 199);
}

}  // namespace
