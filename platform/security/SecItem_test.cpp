/*
 * Exercises the keychain's item and control calls against real database files. Cases come either
 * as tables walked in order, with a trace naming the failing entry, or as short sequences that
 * store items and read them back. Small helpers build the dictionaries, so that a test spells out
 * only what matters to it. The keychain and its settings outlive a single test, which is why the
 * fixture puts the settings back afterwards. The checks on dates need a clock that moves only when
 * a test advances it.
 */
#include "platform/security/SecItem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/testing/PlatformTest.h"

namespace {

Value blob(std::string_view text) { return Value::data(Bytes(text.begin(), text.end())); }

// Names no accessibility class, so an item built here gets "ak" and is out of reach while the
// device is locked. Nor does it name a group, which leaves room for the default one.
Value item(std::string service, std::string account, std::string secret) {
    return D({{kSecClass, kSecClassGenericPassword},
              {kSecAttrService, service},
              {kSecAttrAccount, account},
              {kSecValueData, blob(secret)}});
}

// Starts from the class, without which a query is refused. An empty list therefore gives a query
// that matches every item. The result is mutable, and a key given in extra replaces one already
// set.
Value query(std::initializer_list<std::pair<Value, Value>> extra) {
    Value q = Value::mutableDictionary({{kSecClass, kSecClassGenericPassword}});
    for (const auto& [k, v] : extra) q.set(k, v);
    return q;
}

// The marker for other kinds makes a comparison fail with a readable message and keeps a nil
// result from passing as empty data.
std::string text(const Value& v) { return v.isData() ? std::string(v.bytes().begin(), v.bytes().end()) : "<not data>"; }

class SecItemTest : public PlatformTest {
protected:
    // The shared keychain lives as long as the process, so a lock or forced status left on would
    // break the tests that follow. Setting the path also closes the connection, before the base
    // class does its own teardown.
    void TearDown() override {
        SecKeychainSetDeviceLocked(false);
        SecKeychainSetForcedStatus(errSecSuccess);
        SecKeychainSetDefaultAccessGroup("");
        SecKeychainSetDatabasePath("");
        PlatformTest::TearDown();
    }
};

// The steps build on one another: each runs on what the earlier ones left behind, so their order
// is part of the test. The first one needs an empty keychain.
TEST_F(SecItemTest, StatusCodesOfALifecycle) {
    struct Step {
        const char* name;
        std::function<OSStatus()> call;
        OSStatus expected;
    };
    const Step steps[] = {
        {"copy before anything", [] { return SecItemCopyMatching(query({}), nullptr); }, errSecItemNotFound},
        {"add", [] { return SecItemAdd(item("svc", "alice", "one"), nullptr); }, errSecSuccess},
        {"add same service and account", [] { return SecItemAdd(item("svc", "alice", "two"), nullptr); },
         errSecDuplicateItem},
        {"add other account", [] { return SecItemAdd(item("svc", "bob", "b"), nullptr); }, errSecSuccess},
        {"copy existing",
         [] {
             return SecItemCopyMatching(query({{kSecAttrAccount, "alice"}}), nullptr);
         },
         errSecSuccess},
        {"update existing",
         [] {
             // Addresses alice by account alone; a query need not name the whole identity. The
             // change carries only data, so her service and account stay as they are.
             return SecItemUpdate(query({{kSecAttrAccount, "alice"}}), D({{kSecValueData, blob("uno")}}));
         },
         errSecSuccess},
        {"update missing",
         [] {
             return SecItemUpdate(query({{kSecAttrAccount, "carol"}}), D({{kSecValueData, blob("x")}}));
         },
         errSecItemNotFound},
        {"update into another item's identity",
         [] {
             // Bob would become ("svc", "alice") while that item exists. The refusal has to leave
             // him as he was, because a later step still counts on finding him.
             return SecItemUpdate(query({{kSecAttrAccount, "bob"}}), D({{kSecAttrAccount, "alice"}}));
         },
         errSecDuplicateItem},
        {"delete one",
         [] {
             return SecItemDelete(query({{kSecAttrAccount, "alice"}}));
         },
         errSecSuccess},
        {"delete it again",
         [] {
             return SecItemDelete(query({{kSecAttrAccount, "alice"}}));
         },
         errSecItemNotFound},
        {"delete by service",
         [] {
             // Alice is gone by now, so this succeeds only because bob is still there under the
             // same service.
             return SecItemDelete(query({{kSecAttrService, "svc"}}));
         },
         errSecSuccess},
        {"copy after all deleted", [] { return SecItemCopyMatching(query({}), nullptr); }, errSecItemNotFound},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.call(), s.expected);
    }
}

// Sends each malformed dictionary to search, delete and update, which share one parser, and then
// tries requests whose keys are known but do not fit the call.
TEST_F(SecItemTest, MalformedRequestsAreParamErrors) {
    struct Case {
        const char* name;
        Value dict;
    };
    const Case cases[] = {
        {"no class", D({{kSecAttrService, "s"}})},
        {"internet password class", D({{kSecClass, "inet"}, {kSecAttrService, "s"}})},
        {"unknown key", query({{"nonsense", "x"}})},
        {"service as a number", query({{kSecAttrService, 5}})},
        {"data as a string", query({{kSecValueData, "secret"}})},
        {"unknown accessibility", query({{kSecAttrAccessible, "zz"}})},
        {"date as text", query({{kSecAttrCreationDate, "yesterday"}})},
        {"limit of zero", query({{kSecMatchLimit, 0}})},
        {"not a dictionary", A({kSecClass, kSecClassGenericPassword})},
        {"nil", Value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result starts with a value so that the nil check proves something: a refused search
        // must clear it and not leave an old answer behind.
        Value out = "untouched";
        EXPECT_EQ(SecItemCopyMatching(c.dict, &out), errSecParam);
        EXPECT_TRUE(out.isNil());
        EXPECT_EQ(SecItemDelete(c.dict), errSecParam);
        // The change itself is valid, so the error can only come from the query.
        EXPECT_EQ(SecItemUpdate(c.dict, D({{kSecValueData, blob("x")}})), errSecParam);
    }
    // Puts one item in place for the refused updates and the refused delete to match, had they
    // been let through. The search at the end shows it unharmed.
    ASSERT_EQ(SecItemAdd(item("s", "a", "x"), nullptr), errSecSuccess);
    EXPECT_EQ(SecItemAdd(query({{kSecMatchLimit, kSecMatchLimitAll}}), nullptr), errSecParam);
    // An update with an empty change is refused even though its query is valid, and the next line
    // does the same with a return key among the changes.
    EXPECT_EQ(SecItemUpdate(query({}), D({})), errSecParam);
    EXPECT_EQ(SecItemUpdate(query({}), D({{kSecReturnData, true}})), errSecParam);
    // A delete accepts no limit but m_LimitAll, since it removes everything that matches.
    EXPECT_EQ(SecItemDelete(query({{kSecMatchLimit, kSecMatchLimitOne}})), errSecParam);
    // Nothing was changed by the refused calls.
    Value out;
    EXPECT_EQ(SecItemCopyMatching(query({{kSecReturnData, true}}), &out), errSecSuccess);
    EXPECT_EQ(text(out), "x");
}

// Walks through the combinations of return keys and limits over the same three items. They are
// added in the order a1, a2, a3, and the expected positions rest on results coming in that order.
TEST_F(SecItemTest, ResultShapesFollowTheReturnKeysAndLimit) {
    for (auto account : {"a1", "a2", "a3"}) {
        ASSERT_EQ(SecItemAdd(item("shapes", account, std::string("secret-") + account), nullptr), errSecSuccess);
    }
    Value out;
    // Data only, limit one (the default): the first item's data.
    ASSERT_EQ(SecItemCopyMatching(query({{kSecAttrService, "shapes"}, {kSecReturnData, true}}), &out), errSecSuccess);
    // Three items match, but without a limit key the search stops at one. Rows are sorted by
    // rowid, so that one is a1, and it comes as bare data and not inside an array.
    EXPECT_EQ(text(out), "secret-a1");

    // Attributes, limit all: an array of dictionaries, in the order added.
    ASSERT_EQ(
        SecItemCopyMatching(
            query({{kSecAttrService, "shapes"}, {kSecReturnAttributes, true}, {kSecMatchLimit, kSecMatchLimitAll}}),
            &out),
        errSecSuccess);
    ASSERT_TRUE(out.isArray());
    ASSERT_EQ(out.count(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The index starts at 0 and the accounts at 1, so out[0] must be "a1" and out[2] must be
        // "a3".
        EXPECT_EQ(out[i][kSecAttrAccount].str(), "a" + std::to_string(i + 1));
        EXPECT_TRUE(out[i][kSecValueData].isNil());  // data was not asked for
    }

    // Both, limit two.
    ASSERT_EQ(
        SecItemCopyMatching(query({{kSecReturnAttributes, true}, {kSecReturnData, true}, {kSecMatchLimit, 2}}), &out),
        errSecSuccess);
    // The numeric limit 2 gives an array that leaves a3 out, although all three items match the
    // query. Its second entry holds both the attributes and the data.
    ASSERT_EQ(out.count(), 2u);
    EXPECT_EQ(text(out[1][kSecValueData]), "secret-a2");

    // Data of all: an array of data.
    ASSERT_EQ(SecItemCopyMatching(query({{kSecReturnData, true}, {kSecMatchLimit, kSecMatchLimitAll}}), &out),
              errSecSuccess);
    ASSERT_EQ(out.count(), 3u);
    EXPECT_EQ(text(out[2]), "secret-a3");

    // No return key: success and nothing returned.
    out = "untouched";
    // This is how a caller can ask whether an item exists: the status answers, and the preset
    // value must have been cleared.
    EXPECT_EQ(SecItemCopyMatching(query({{kSecAttrService, "shapes"}}), &out), errSecSuccess);
    EXPECT_TRUE(out.isNil());
}

// Fills each attribute once and checks that text comes back as text and data as data. The service
// is given as data, although most callers here use text, and must not be turned into a string on
// the way.
TEST_F(SecItemTest, AttributesAreStoredAndReturnedInTheirKinds) {
    // The creation date is later compared with this reading, so the clock must not move between
    // here and the add.
    const double start = PlatformClock::now();
    const Value plist = blob("<?xml version=\"1.0\"?><plist><dict/></plist>");
    ASSERT_EQ(SecItemAdd(D({{kSecClass, kSecClassGenericPassword},
                            {kSecAttrService, plist},  // data, not text
                            {kSecAttrAccount, ""},
                            {kSecAttrGeneric, "Zandu"},
                            {kSecAttrLabel, "label"},
                            {kSecAttrDescription, "about"},
                            {kSecAttrAccessGroup, "TEAM.group"},
                            {kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlock},
                            {kSecValueData, blob("")}}),
                         nullptr),
              errSecSuccess);
    Value attrs;
    ASSERT_EQ(SecItemCopyMatching(query({{kSecAttrGeneric, "Zandu"}, {kSecReturnAttributes, true}}), &attrs),
              errSecSuccess);
    ASSERT_TRUE(attrs.isDictionary());
    EXPECT_EQ(attrs[kSecClass].str(), kSecClassGenericPassword);
    EXPECT_TRUE(attrs[kSecAttrService].isData());
    // Comparing the bytes as well as the kind shows that the markup and quotes pass through the
    // database unchanged.
    EXPECT_EQ(attrs[kSecAttrService].bytes(), plist.bytes());
    EXPECT_EQ(attrs[kSecAttrAccount].str(), "");
    EXPECT_EQ(attrs[kSecAttrGeneric].str(), "Zandu");
    EXPECT_EQ(attrs[kSecAttrLabel].str(), "label");
    EXPECT_EQ(attrs[kSecAttrDescription].str(), "about");
    EXPECT_EQ(attrs[kSecAttrAccessGroup].str(), "TEAM.group");
    EXPECT_EQ(attrs[kSecAttrAccessible].str(), kSecAttrAccessibleAfterFirstUnlock);
    EXPECT_TRUE(attrs[kSecAttrCreationDate].isDate());
    EXPECT_DOUBLE_EQ(attrs[kSecAttrCreationDate].timeIntervalSince1970(), start);

    // Without an accessibility class an item is "when unlocked".
    ASSERT_EQ(SecItemAdd(item("plain", "p", "x"), nullptr), errSecSuccess);
    Value plain;
    ASSERT_EQ(SecItemCopyMatching(query({{kSecAttrService, "plain"}, {kSecReturnAttributes, true}}), &plain),
              errSecSuccess);
    EXPECT_EQ(plain[kSecAttrAccessible].str(), kSecAttrAccessibleWhenUnlocked);
    // An attribute that was not given is stored as NULL and left out of the dictionary, so looking
    // it up gives nil and not an empty string.
    EXPECT_TRUE(plain[kSecAttrGeneric].isNil());
}

// Adds an item, moves the clock by 90 seconds and updates it. The creation date must stay at the
// first time while the modification date becomes that time plus 90.
TEST_F(SecItemTest, UpdateChangesModificationDateOnly) {
    ASSERT_EQ(SecItemAdd(item("dates", "d", "v1"), nullptr), errSecSuccess);
    const double created = PlatformClock::now();
    advance(90);
    ASSERT_EQ(SecItemUpdate(query({{kSecAttrService, "dates"}}),
                            D({{kSecValueData, blob("v2")}, {kSecAttrLabel, "relabelled"}})),
              errSecSuccess);
    Value attrs;
    ASSERT_EQ(SecItemCopyMatching(
                  query({{kSecAttrService, "dates"}, {kSecReturnAttributes, true}, {kSecReturnData, true}}), &attrs),
              errSecSuccess);
    EXPECT_DOUBLE_EQ(attrs[kSecAttrCreationDate].timeIntervalSince1970(), created);
    EXPECT_DOUBLE_EQ(attrs[kSecAttrModificationDate].timeIntervalSince1970(), created + 90);
    EXPECT_EQ(text(attrs[kSecValueData]), "v2");
    EXPECT_EQ(attrs[kSecAttrLabel].str(), "relabelled");
}

// Two items with the same service and account but different groups can exist side by side. The
// table then checks which attributes tell them apart and which match both.
TEST_F(SecItemTest, MatchingByEachAttribute) {
    ASSERT_EQ(SecItemAdd(D({{kSecClass, kSecClassGenericPassword},
                            {kSecAttrService, "m"},
                            {kSecAttrAccount, "x"},
                            {kSecAttrGeneric, blob("gen-1")},
                            {kSecAttrAccessGroup, "G1"}}),
                         nullptr),
              errSecSuccess);
    ASSERT_EQ(SecItemAdd(D({{kSecClass, kSecClassGenericPassword},
                            {kSecAttrService, "m"},
                            {kSecAttrAccount, "x"},  // same service and account, other group
                            {kSecAttrAccessGroup, "G2"},
                            {kSecAttrAccessible, kSecAttrAccessibleAlways}}),
                         nullptr),
              errSecSuccess);
    struct Case {
        const char* name;
        Value q;
        size_t expected;
    };
    // Text and data match by their bytes in both directions: a data query finds the text "m", and
    // a text query finds the data "gen-1". The percent sign and the quotes are plain characters of
    // the value, so neither matches anything.
    const Case cases[] = {
        {"class only", query({}), 2},
        {"service", query({{kSecAttrService, "m"}}), 2},
        {"service as data matches the text's bytes", query({{kSecAttrService, blob("m")}}), 2},
        {"generic as text matches data", query({{kSecAttrGeneric, "gen-1"}}), 1},
        {"group G2", query({{kSecAttrAccessGroup, "G2"}}), 1},
        {"group G3", query({{kSecAttrAccessGroup, "G3"}}), 0},
        {"accessibility", query({{kSecAttrAccessible, kSecAttrAccessibleAlways}}), 1},
        {"other account", query({{kSecAttrAccount, "y"}}), 0},
        {"prefix is not a match", query({{kSecAttrService, "m%"}}), 0},
        {"quote in value", query({{kSecAttrService, "m' OR '1'='1"}}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const, so each query is copied before the limit and the return key are
        // added. Asking for all matches makes the count meaningful: with the default limit, two
        // matches would look like one.
        Value q = c.q.mutableCopy();
        q.set(kSecMatchLimit, kSecMatchLimitAll);
        q.set(kSecReturnAttributes, true);
        Value out;
        OSStatus st = SecItemCopyMatching(q, &out);
        EXPECT_EQ(st, c.expected ? errSecSuccess : errSecItemNotFound);
        // When nothing matches, out is still nil, and its count of 0 is what the table expects.
        EXPECT_EQ(out.count(), c.expected);
    }
}

// The item names no group, so it is stored under the default one and shows it among its
// attributes. The second add gets the same default and therefore collides, although its data
// differs.
TEST_F(SecItemTest, DefaultAccessGroupIsGivenAndMatched) {
    SecKeychainSetDefaultAccessGroup("ABCDE12345.com.test.app");
    ASSERT_EQ(SecItemAdd(item("", "bundleSeedID", "x"), nullptr), errSecSuccess);
    Value attrs;
    ASSERT_EQ(
        SecItemCopyMatching(
            query({{kSecAttrAccount, "bundleSeedID"}, {kSecAttrService, ""}, {kSecReturnAttributes, true}}), &attrs),
        errSecSuccess);
    EXPECT_EQ(attrs[kSecAttrAccessGroup].str(), "ABCDE12345.com.test.app");
    EXPECT_EQ(SecItemAdd(item("", "bundleSeedID", "y"), nullptr), errSecDuplicateItem);
}

// Sets both return keys on the add itself. The result is one dictionary with the attributes and
// the data, as a search for the new item would give.
TEST_F(SecItemTest, AddCanReturnTheNewItem) {
    Value q = item("ret", "r", "payload").mutableCopy();
    q.set(kSecReturnAttributes, true);
    q.set(kSecReturnData, true);
    Value out;
    ASSERT_EQ(SecItemAdd(q, &out), errSecSuccess);
    EXPECT_EQ(out[kSecAttrService].str(), "ret");
    EXPECT_EQ(text(out[kSecValueData]), "payload");
}

// Leaves kSecValueData out, so the data column is NULL. Asking for the data must still succeed and
// give an empty data value; a nil would be hard to tell from a search without return keys.
TEST_F(SecItemTest, ItemWithoutDataGivesEmptyData) {
    ASSERT_EQ(SecItemAdd(D({{kSecClass, kSecClassGenericPassword},
                            {kSecAttrService, "com.morvelnet.deviceid"},
                            {kSecAttrAccount, "com.morvelnet.deviceid"}}),
                         nullptr),
              errSecSuccess);
    Value out;
    ASSERT_EQ(SecItemCopyMatching(query({{kSecAttrService, "com.morvelnet.deviceid"},
                                         {kSecReturnData, true},
                                         {kSecMatchLimit, kSecMatchLimitOne}}),
                                  &out),
              errSecSuccess);
    ASSERT_TRUE(out.isData());
    EXPECT_TRUE(out.bytes().empty());
}

// The round trip of a wrapper that reads an item's attributes, then its data
// with those attributes as the query, then updates the item matched by them.
TEST_F(SecItemTest, AttributesFoundServeAsTheNextQuery) {
    ASSERT_EQ(SecItemAdd(D({{kSecClass, kSecClassGenericPassword},
                            {kSecAttrGeneric, "Zandu"},
                            {kSecAttrAccount, ""},
                            {kSecAttrService, blob("<plist-1/>")},
                            {kSecValueData, blob("")}}),
                         nullptr),
              errSecSuccess);
    Value found;
    ASSERT_EQ(
        SecItemCopyMatching(
            query({{kSecAttrGeneric, "Zandu"}, {kSecMatchLimit, kSecMatchLimitOne}, {kSecReturnAttributes, true}}),
            &found),
        errSecSuccess);
    // The found attributes include both dates, which become conditions in the next search. It
    // succeeds only if they survive the round trip exactly. The copy has no kSecReturnAttributes,
    // so the answer is bare data.
    Value dataQuery = found.mutableCopy();
    dataQuery.set(kSecReturnData, true);
    dataQuery.set(kSecClass, kSecClassGenericPassword);
    Value itemData;
    ASSERT_EQ(SecItemCopyMatching(dataQuery, &itemData), errSecSuccess);
    EXPECT_TRUE(itemData.isData());

    Value updateQuery = found.mutableCopy();
    // The change still carries the creation and modification dates from the search. An update
    // accepts them and ignores them, so they do not have to be removed first.
    Value change = found.mutableCopy();
    change.removeKey(kSecClass);
    change.set(kSecAttrService, blob("<plist-2/>"));
    change.set(kSecValueData, blob(""));
    advance(5);
    // The query names the old service and the change a new one, so the item stops matching its own
    // query once written. An update refuses limit and return keys, and the found dictionary
    // contains neither.
    ASSERT_EQ(SecItemUpdate(updateQuery, change), errSecSuccess);

    Value all;
    ASSERT_EQ(
        SecItemCopyMatching(
            query({{kSecAttrGeneric, "Zandu"}, {kSecMatchLimit, kSecMatchLimitAll}, {kSecReturnAttributes, true}}),
            &all),
        errSecSuccess);
    // A count of 1 shows that the item was changed in place and not stored a second time under its
    // new service.
    ASSERT_EQ(all.count(), 1u);
    EXPECT_EQ(all.objectAtIndex(0)[kSecAttrService].bytes(), blob("<plist-2/>").bytes());
}

// Both rows are rewritten before the collision is noticed, so this test relies on the transaction
// to undo changes already made, not just on a check made beforehand.
TEST_F(SecItemTest, FailedUpdateChangesNothing) {
    ASSERT_EQ(SecItemAdd(item("u", "one", "1"), nullptr), errSecSuccess);
    ASSERT_EQ(SecItemAdd(item("u", "two", "2"), nullptr), errSecSuccess);
    // Both items would become ("u", "same"): refused as a whole.
    EXPECT_EQ(
        SecItemUpdate(query({{kSecAttrService, "u"}}), D({{kSecAttrAccount, "same"}, {kSecValueData, blob("z")}})),
        errSecDuplicateItem);
    // Finding the item by its old account shows that the account was restored, and reading "1"
    // shows the same for the data.
    Value out;
    ASSERT_EQ(SecItemCopyMatching(query({{kSecAttrAccount, "one"}, {kSecReturnData, true}}), &out), errSecSuccess);
    EXPECT_EQ(text(out), "1");
}

// Stores one item that needs an unlocked device and one that does not, then tries both while
// locked. The second half sets forced statuses and checks that each item call returns them.
TEST_F(SecItemTest, LockedDeviceAndForcedFailures) {
    ASSERT_EQ(SecItemAdd(item("locked", "when-unlocked", "a"), nullptr), errSecSuccess);
    Value afterFirst = item("locked", "after-first", "b").mutableCopy();
    afterFirst.set(kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlock);
    ASSERT_EQ(SecItemAdd(afterFirst, nullptr), errSecSuccess);

    SecKeychainSetDeviceLocked(true);
    Value out;
    EXPECT_EQ(SecItemCopyMatching(query({{kSecAttrAccount, "when-unlocked"}, {kSecReturnData, true}}), &out),
              errSecInteractionNotAllowed);
    EXPECT_EQ(SecItemCopyMatching(query({{kSecAttrAccount, "after-first"}, {kSecReturnData, true}}), &out),
              errSecSuccess);
    EXPECT_EQ(text(out), "b");
    // The new item names no class and so falls into "ak", which cannot be written while locked.
    EXPECT_EQ(SecItemAdd(item("locked", "new", "c"), nullptr), errSecInteractionNotAllowed);
    EXPECT_EQ(SecItemDelete(query({{kSecAttrAccount, "when-unlocked"}})), errSecInteractionNotAllowed);
    SecKeychainSetDeviceLocked(false);
    // Unlocking is enough to reach the item again, which also shows that the refused delete did
    // not remove it.
    EXPECT_EQ(SecItemCopyMatching(query({{kSecAttrAccount, "when-unlocked"}}), nullptr), errSecSuccess);

    // The requests in this loop are well formed on purpose: a malformed one would give
    // errSecParam, because parsing comes before the forced status.
    for (OSStatus forced : {errSecNotAvailable, errSecMissingEntitlement, errSecAuthFailed}) {
        SCOPED_TRACE(forced);
        SecKeychainSetForcedStatus(forced);
        EXPECT_EQ(SecItemAdd(item("f", "f", "f"), nullptr), forced);
        EXPECT_EQ(SecItemCopyMatching(query({}), nullptr), forced);
        EXPECT_EQ(SecItemUpdate(query({}), D({{kSecAttrLabel, "l"}})), forced);
        EXPECT_EQ(SecItemDelete(query({})), forced);
    }
    SecKeychainSetForcedStatus(errSecSuccess);
    // Not finding "f" shows that the forced failures happened before anything was written.
    EXPECT_EQ(SecItemCopyMatching(query({{kSecAttrService, "f"}}), nullptr), errSecItemNotFound);
}

// Checks where the file lies, who may read it and how long it lasts. The item must still be there
// after a reinstall, a restart and a fresh connection.
TEST_F(SecItemTest, ItemsLiveInThePrivateDeviceFolderFileAndSurviveReinstallAndRestart) {
    ASSERT_EQ(SecItemAdd(item("otw.ncbys.tseg.kscb", "otw.ncbys.tseg.kscb", "device-id"), nullptr), errSecSuccess);
    const std::string path = DeviceFolder::keychainPath();
    EXPECT_EQ(SecKeychainDatabasePath(), path);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps the nine permission bits. 0600 lets the
    // owner read and write and gives nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    reinstallApp();
    restartApp();
    SecKeychainClose();  // the next call opens the file anew, as a new process would
    Value out;
    ASSERT_EQ(SecItemCopyMatching(query({{kSecAttrService, "otw.ncbys.tseg.kscb"}, {kSecReturnData, true}}), &out),
              errSecSuccess);
    EXPECT_EQ(text(out), "device-id");
}

// Neither folder in the path is created by the test, so the first add has to create them along
// with the file. The mode must be the same as in the default place.
TEST_F(SecItemTest, ExplicitPathIsCreatedWithItsFolders) {
    const std::string path = temporaryRoot() + "/elsewhere/deeper/keychain.db";
    SecKeychainSetDatabasePath(path);
    EXPECT_EQ(SecItemAdd(item("e", "e", "e"), nullptr), errSecSuccess);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Back on the device folder's keychain, the item is not there.
    SecKeychainSetDatabasePath("");
    // The two paths are separate databases. The default one is opened and searched, so the answer
    // is that the item is not found, not that the keychain is unavailable.
    EXPECT_EQ(SecItemCopyMatching(query({{kSecAttrService, "e"}}), nullptr), errSecItemNotFound);
}

// Tries two paths that cannot serve as a database: a file of 4096 letters x, which lacks SQLite's
// header, and a folder. Both must give a status and not a crash.
TEST_F(SecItemTest, UnusableDatabaseIsNotAvailable) {
    const std::string notADatabase = temporaryRoot() + "/garbage.db";
    std::ofstream(notADatabase) << std::string(4096, 'x');
    const std::string aFolder = temporaryRoot() + "/a-folder";
    mkdir(aFolder.c_str(), 0700);
    for (const std::string& path : {notADatabase, aFolder}) {
        SCOPED_TRACE(path);
        SecKeychainSetDatabasePath(path);
        // The search that follows tries to open the path again, as a failed open leaves no
        // connection behind. It must fail in the same way and not report an empty keychain.
        EXPECT_EQ(SecItemAdd(item("n", "n", "n"), nullptr), errSecNotAvailable);
        EXPECT_EQ(SecItemCopyMatching(query({}), nullptr), errSecNotAvailable);
    }
}

// Six threads each add 20 items and read every one back at once. This checks that a caller gets
// its own result while the others use the same connection.
TEST_F(SecItemTest, ConcurrentCallersEachGetTheirOwnItem) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 20; ++i) {
                // Thread and loop numbers make each account unique, such as "t3-17", so no add can
                // fail as a duplicate. The account is also the data, which exposes an answer meant
                // for another thread.
                const std::string account = "t" + std::to_string(t) + "-" + std::to_string(i);
                // Failures are counted in an atomic and checked on the main thread after the join,
                // so the threads make no assertions of their own.
                if (SecItemAdd(item("threads", account, account), nullptr) != errSecSuccess) ++failures;
                Value out;
                if (SecItemCopyMatching(query({{kSecAttrAccount, account}, {kSecReturnData, true}}), &out) !=
                        errSecSuccess ||
                    text(out) != account) {
                    ++failures;
                }
            }
        });
    }
    // Joining comes before the count is read, and it also keeps failures alive for as long as the
    // threads refer to it.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    Value all;
    ASSERT_EQ(
        SecItemCopyMatching(
            query({{kSecAttrService, "threads"}, {kSecMatchLimit, kSecMatchLimitAll}, {kSecReturnAttributes, true}}),
            &all),
        errSecSuccess);
    // 6 threads times 20 items gives 120, so a lost or doubled item shows up even if each thread
    // was content.
    EXPECT_EQ(all.count(), 120u);
}

}  // namespace
