/*
 * Runs the ShareVale singleton against a simulated device: user defaults, keychain, bundle files
 * and device profile. Tests write through vale(), then inspect the raw stores through stored() or
 * ZQKeyChain, or call relaunch() and read again, which separates what is persisted from what lives
 * in memory. The singleton is dropped around each test, since its lazily held values would
 * otherwise leak into the next one. Once found, an identifier from ZQ.plist is held, so tests that
 * change the file take care over which reads came first. ChannelIdTest reuses the fixture to walk
 * a table of sources for the channel id.
 */
#include "channel/core/ShareVale.h"

#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ZQKeyChain.h"
#include "platform/device/DeviceProfile.h"
#include "platform/device/UIDevice.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/security/SecItem.h"
#include "platform/testing/PlatformTest.h"

namespace {

class ShareValeTest : public PlatformTest {
protected:
    // ChannelIdTest fills this before ShareValeTest::SetUp() runs; the plain tests leave it unset.
    Value info;  // extra Info.plist entries

    // Adds to a mutable copy, so the dictionary supplied by the base is not altered. An entry in
    // info replaces a base entry with the same key.
    Value infoDictionary() const override {
        Value d = PlatformTest::infoDictionary().mutableCopy();
        for (const auto& [k, v] : info.entries()) d.set(k, v);
        return d;
    }
    void SetUp() override {
        PlatformTest::SetUp();
        ShareVale::distroyInstance();
    }
    void TearDown() override {
        // Goes before the base teardown, so the instance does not outlive the simulated platform
        // it reads from.
        ShareVale::distroyInstance();
        PlatformTest::TearDown();
    }
    // A new process on the same device: the defaults re-read, the lazy values gone.
    void relaunch() {
        // Both steps are needed: if the old instance stayed, its memory would answer and a test of
        // persistence would prove nothing.
        ShareVale::distroyInstance();
        restartApp();
    }
    // Fetched anew for each use, so no test keeps a pointer to an instance that relaunch() has
    // dropped.
    static std::shared_ptr<ShareVale> vale() { return ShareVale::sharedInstance(); }
    // The raw object in the defaults, past ShareVale's own conversions; used to check the stored
    // type, or that a key is gone.
    static Value stored(const char* key) { return NSUserDefaults::standardUserDefaults()->objectForKey(key); }
};

TEST_F(ShareValeTest, DefaultBackedPropertiesAreWrittenAtOnceAndReadEachTime) {
    // A number never written reads as 0, while a text never written reads as nil.
    EXPECT_EQ(vale()->loginStyle(), 0u);  // never written
    EXPECT_FALSE(vale()->userName());
    EXPECT_FALSE(vale()->sid());
    vale()->setUserName(Value("u1"));
    vale()->setLoginStyle(1);
    vale()->setSid(Value("s1"));
    vale()->setIsNotAutoLogin(true);
    vale()->setSuGiftCount(7);
    vale()->setLoginToken(Value("tk1"));
    // Each setter synchronised: nothing is lost when the process dies unsaved.
    NSUserDefaults::discardStandardUserDefaults();
    EXPECT_EQ(vale()->userName().str(), "u1");
    EXPECT_EQ(vale()->loginStyle(), 1u);
    EXPECT_EQ(vale()->sid().str(), "s1");
    EXPECT_TRUE(vale()->isNotAutoLogin());
    EXPECT_EQ(vale()->suGiftCount(), 7);
    EXPECT_EQ(vale()->loginToken().str(), "tk1");
    // Stored forms: numbers for the style, the switch and the counts.
    EXPECT_TRUE(stored("ZQ_LoginStyle").isNumber());
    EXPECT_TRUE(stored("ZQ_isNotAutoLogin").isNumber());
    EXPECT_TRUE(stored("ZQ_suGiftCount").isNumber());
    // Read on each get: a change behind the object's back shows at once.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("u2"), "ZQ_username");
    EXPECT_EQ(vale()->userName().str(), "u2");
    // A number under a text key reads as its decimal text; anything else as absent.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value(5), "ZQ_sid");
    EXPECT_EQ(vale()->sid().str(), "5");
    // The array holds a text, yet it is not unwrapped: the getter goes by the kind of the stored
    // object itself.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value::array({"s"}), "ZQ_sid");
    EXPECT_FALSE(vale()->sid());
    // Setting nil removes the entry instead of storing an empty text.
    vale()->setUserName(Value());
    EXPECT_FALSE(stored("ZQ_username"));
}

// Six values are set and one relaunch() follows: user name, password and login style come back,
// the other three start afresh.
TEST_F(ShareValeTest, PersistentValuesSurviveARestartAndMemoryOnesDoNot) {
    vale()->setUserName(Value("player"));
    vale()->setPassWord(Value("secret"));
    vale()->setLoginStyle(2);
    vale()->setIsHideSuspend(true);
    vale()->setIosWapBoxUrl(Value("http://box"));
    vale()->setXiaohao_id(Value(5));
    relaunch();
    EXPECT_EQ(vale()->userName().str(), "player");
    EXPECT_EQ(vale()->passWord().str(), "secret");
    EXPECT_EQ(vale()->loginStyle(), 2u);
    // A bool has no absent state, so the lost true shows as false; the two values after it show as
    // nil.
    EXPECT_FALSE(vale()->isHideSuspend());
    EXPECT_FALSE(vale()->iosWapBoxUrl());
    EXPECT_FALSE(vale()->xiaohao_id());
}

TEST_F(ShareValeTest, PasswordLivesInTheKeychainAndAPlainDefaultMovesThere) {
    vale()->setPassWord(Value("pw1"));
    EXPECT_FALSE(stored("ZQ_pwd"));
    // The item uses the same name as the old default, "ZQ_pwd", so only the store tells the two
    // apart.
    EXPECT_EQ(ZQKeyChain::loadString("ZQ_pwd").str(), "pw1");
    // An older build left the password in the clear: the first read moves it.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("legacy"), "ZQ_pwd");
    // Saved explicitly, because relaunch() re-reads the defaults and the planted value has to be
    // there afterwards.
    NSUserDefaults::standardUserDefaults()->synchronize();
    relaunch();
    // The keychain still holds "pw1" here, so this also shows that a plain default wins over the
    // item and overwrites it.
    EXPECT_EQ(vale()->passWord().str(), "legacy");
    // A second restart checks that the removal was saved: had it happened only in memory, the
    // plain copy would be back.
    relaunch();
    EXPECT_FALSE(stored("ZQ_pwd")) << "the plain copy must be gone from the file too";
    EXPECT_EQ(vale()->passWord().str(), "legacy");
    // A plain number moves as its digits; a plain default of another kind is
    // dropped, not moved.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value(123), "ZQ_pwd");
    EXPECT_EQ(vale()->passWord().str(), "123");
    EXPECT_FALSE(stored("ZQ_pwd"));
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value::dictionary({{"p", "x"}}), "ZQ_pwd");
    // The dictionary is discarded and the item from the step before, "123", stays as it was.
    EXPECT_EQ(vale()->passWord().str(), "123");
    EXPECT_FALSE(stored("ZQ_pwd"));
    // Clearing it removes the item.
    vale()->setPassWord(Value());
    EXPECT_FALSE(vale()->passWord());
    // Looks at the item itself as well, since the getter alone could not tell a removed item from
    // an empty one.
    EXPECT_FALSE(ZQKeyChain::load("ZQ_pwd"));
}

// Replies may carry numbers where texts are meant: every text property keeps
// a number as its decimal text, in the defaults, the keychain and memory.
TEST_F(ShareValeTest, NumbersAreKeptAsTheirDecimalText) {
    // Each row pairs a setter with its getter. The lambdas call vale() when they run, so they hold
    // no instance of their own.
    struct Case {
        const char* name;
        std::function<void(const Value&)> set;
        std::function<Value()> get;
    } cases[] = {
        {"userName", [](const Value& v) { vale()->setUserName(v); }, [] { return vale()->userName(); }},
        {"passWord", [](const Value& v) { vale()->setPassWord(v); }, [] { return vale()->passWord(); }},
        {"sid", [](const Value& v) { vale()->setSid(v); }, [] { return vale()->sid(); }},
        {"isRz", [](const Value& v) { vale()->setIsRz(v); }, [] { return vale()->isRz(); }},
        {"subUserName", [](const Value& v) { vale()->setSubUserName(v); }, [] { return vale()->subUserName(); }},
        {"noticeId", [](const Value& v) { vale()->setNoticeId(v); }, [] { return vale()->noticeId(); }},
        {"loginToken", [](const Value& v) { vale()->setLoginToken(v); }, [] { return vale()->loginToken(); }},
        {"iosWapBoxUrl", [](const Value& v) { vale()->setIosWapBoxUrl(v); }, [] { return vale()->iosWapBoxUrl(); }},
        {"xiaohao_nickName", [](const Value& v) { vale()->setXiaohao_nickName(v); },
         [] { return vale()->xiaohao_nickName(); }},
        {"userID", [](const Value& v) { vale()->setUserID(v); }, [] { return vale()->userID(); }},
        {"gameID", [](const Value& v) { vale()->setGameID(v); }, [] { return vale()->gameID(); }},
    };
    for (const auto& c : cases) {
        // A text goes in first, so the number has to replace a value already there and not just
        // fill an empty property.
        c.set(Value("before"));
        c.set(Value(123456));
        Value got = c.get();
        // The kind is checked besides the text, so a number handed back unconverted fails here.
        EXPECT_TRUE(got.isString()) << c.name;
        EXPECT_EQ(got.str(), "123456") << c.name;
        // A fraction keeps its decimals: 6.5 becomes "6.5", not "6" or "7".
        c.set(Value(6.5));
        EXPECT_EQ(c.get().str(), "6.5") << c.name;
    }
    // The password above all: a number never deletes the item, and the digits
    // survive a restart.
    vale()->setPassWord(Value(123456));
    EXPECT_EQ(ZQKeyChain::loadString("ZQ_pwd").str(), "123456");
    // load() returns the item as archived, which shows that the digits were already a text when
    // they were saved.
    EXPECT_TRUE(ZQKeyChain::load("ZQ_pwd").isString());
    relaunch();
    EXPECT_EQ(vale()->passWord().str(), "123456");
    // Through key-value coding too, as the screens may set them.
    vale()->setValueForKey(Value(42), "userName");
    EXPECT_EQ(vale()->userName().str(), "42");
    // Identifiers written as plist integers.
    writeBundlePlist(
        "ZQ.plist",
        Value::dictionary({{"QUORIN_APPID", Value(1001)}, {"QUORIN_GAMEID", Value(77)}, {"QUORIN_APPKEY", "k"}}));
    // Needed for gameID: the loop above left it set to "6.5", and a set value hides the one in the
    // plist until a new instance is made.
    relaunch();
    EXPECT_EQ(vale()->appID().str(), "1001");
    EXPECT_EQ(vale()->gameID().str(), "77");
}

TEST_F(ShareValeTest, RememberedAccountsMoveToTheKeychainToo) {
    // With nothing stored the getter gives an empty list.
    EXPECT_EQ(vale()->accounts().count(), 0u);
    Value plain = Value::array({Value::array({"a", "pa"}), Value::array({"b", "pb"})});
    NSUserDefaults::standardUserDefaults()->setObjectForKey(plain, "ZQ_accounts");
    Value list = vale()->accounts();
    // The first read returns the planted pairs unchanged, and that same read takes the plain copy
    // out of the defaults.
    EXPECT_TRUE(list.isEqual(plain));
    EXPECT_TRUE(list.isMutable());
    EXPECT_FALSE(stored("ZQ_accounts"));
    // After this neither memory nor the defaults can supply the list, so the next read has to come
    // from the keychain.
    relaunch();
    EXPECT_TRUE(vale()->accounts().isEqual(plain));
    vale()->setAccounts(Value::array({Value::array({"c", "pc"})}));
    // The setter replaces the whole list: the first field of the first pair is now "c", no longer
    // "a".
    EXPECT_EQ(vale()->accounts()[0][0].str(), "c");
}

TEST_F(ShareValeTest, AdvertisingIdFollowsTheTrackingSwitch) {
    auto profile = DeviceProfile::shared();
    profile->setAdvertisingTrackingEnabled(true);
    // With tracking on, the device's advertising identifier is passed through as it is.
    std::string idfa = vale()->idfaStr().str();
    EXPECT_EQ(idfa, profile->advertisingIdentifier());
    EXPECT_NE(idfa, "00000000-0000-0000-0000-000000000000");

    // Tracking off: the keychain UUID, the same over launches and a reinstall.
    profile->setAdvertisingTrackingEnabled(false);
    // A new instance makes sure that the next read follows the changed switch and not an id
    // already handed out.
    relaunch();
    std::string first = vale()->idfaStr().str();
    EXPECT_TRUE(NSUUID::initWithUUIDString(first).has_value()) << first;
    EXPECT_NE(first, idfa);
    // iOS reports the all-zero identifier when tracking is not allowed. Many devices share it, so
    // it must not stand in for an id.
    EXPECT_NE(first, "00000000-0000-0000-0000-000000000000");
    relaunch();
    EXPECT_EQ(vale()->idfaStr().str(), first);
    // The instance is dropped by hand because reinstallApp() is used here in place of relaunch().
    // Keychain items outlast the reinstall, which is why the id can stay the same.
    ShareVale::distroyInstance();
    reinstallApp();
    EXPECT_EQ(vale()->idfaStr().str(), first);
    // Despite its name, createUUID() hands back the stored id while there is a usable one.
    EXPECT_EQ(NSString_URLEncode::createUUID(), first);
}

TEST_F(ShareValeTest, KeychainUUIDIsRemadeWhenItsItemIsEmptyOrNotAText) {
    // Tracking has to be off, or idfaStr() would return the advertising identifier and never touch
    // the keychain item.
    DeviceProfile::shared()->setAdvertisingTrackingEnabled(false);
    ZQKeyChain::saveData("com.quorinsdk.app.game", Value(""));
    std::string made = vale()->idfaStr().str();
    EXPECT_TRUE(NSUUID::initWithUUIDString(made).has_value());
    // The new id is written back under the same name, so later reads find it.
    EXPECT_EQ(ZQKeyChain::loadString("com.quorinsdk.app.game").str(), made);

    // Not an archive at all: logged, and a new id replaces it.
    Value query = ZQKeyChain::getKeychainQuery("com.quorinsdk.app.game");
    // The old item goes first, since SecItemAdd refuses to add a duplicate.
    SecItemDelete(query);
    // The 14 is the length of the text in bytes, without the closing null. The bytes go in raw,
    // bypassing the archiving that saveData() would do.
    query.set(kSecValueData, Value::data("not an archive", 14));
    ASSERT_EQ(SecItemAdd(query, nullptr), errSecSuccess);
    // Cleared so that the message looked for below can only come from the next call.
    log().clear();
    // Calls createUUID() directly so that the keychain is consulted, and not the instance that has
    // already given out the first id.
    std::string again = NSString_URLEncode::createUUID();
    EXPECT_NE(again, made);
    EXPECT_TRUE(log().contains("Unarchive of com.quorinsdk.app.game failed"));
    // A second call returns the same id, so the replacement was stored over the broken item.
    EXPECT_EQ(NSString_URLEncode::createUUID(), again);

    // An archived non-text (a number) is not taken for the id either.
    ZQKeyChain::saveData("com.quorinsdk.app.game", Value(42));
    EXPECT_NE(NSString_URLEncode::createUUID(), again);
}

TEST_F(ShareValeTest, IdentifiersAreReadLazilyAndLookedUpAgainWhileMissing) {
    // These reads happen before the file exists. The same instance must find the values later, so
    // a miss may not be remembered.
    EXPECT_FALSE(vale()->getZQPlist());
    EXPECT_FALSE(vale()->appID());
    EXPECT_FALSE(vale()->chanelid());
    writeBundlePlist(
        "ZQ.plist",
        Value::dictionary(
            {{"QUORIN_APPID", "1001"}, {"QUORIN_GAMEID", "77"}, {"QUORIN_APPKEY", "k"}, {"QUORIN_AGENT", "9"}}));
    EXPECT_EQ(vale()->appID().str(), "1001");
    EXPECT_EQ(vale()->gameID().str(), "77");
    EXPECT_EQ(vale()->appKey().str(), "k");
    EXPECT_EQ(vale()->chanelid().str(), "9");
    // Held once found.
    writeBundlePlist("ZQ.plist", Value::dictionary({{"QUORIN_APPID", "2002"}}));
    EXPECT_EQ(vale()->appID().str(), "1001");
    // The rewritten file has no QUORIN_AGENT at all, yet "9" is still returned from the first
    // finding.
    EXPECT_EQ(vale()->chanelid().str(), "9");
    // Neither of these depends on the plist, which now holds nothing but QUORIN_APPID.
    EXPECT_EQ(vale()->phoneType().str(), "3");
    EXPECT_EQ(vale()->version().str(), UIDevice::currentDevice()->systemVersion());
    // A setter replaces the lazy reading.
    vale()->setGameID(Value("88"));
    // The same instance had already read "77" for this property, so the setter wins even over a
    // value that was found.
    EXPECT_EQ(vale()->gameID().str(), "88");
}

// One row of the channel id table: what each source offers, and the id that should win.
struct ChannelCase {
    const char* name;
    // The file names themselves are the candidates for the id; the files are created empty.
    std::vector<const char*> files;  // under ZQAppInfo/Channel
    const char* infoChannel;         // nullptr: no entry
    // A Value and not a text, because the plist may hold the agent as a number too.
    Value agent;                     // "QUORIN_AGENT"; nil: no entry
    // Nil where no source gives an id.
    Value expected;
};

class ChannelIdTest : public ShareValeTest, public ::testing::WithParamInterface<ChannelCase> {
protected:
    void SetUp() override {
        // Set before the base SetUp(), so the entry is in place by the time the simulated app is
        // prepared.
        if (GetParam().infoChannel) info = Value::dictionary({{"channel", GetParam().infoChannel}});
        ShareValeTest::SetUp();
    }
};

TEST_P(ChannelIdTest, Order) {
    for (const char* file : GetParam().files) writeBundleFile(std::string("ZQAppInfo/Channel/") + file, "");
    // The plist is written even when it is empty, so NothingAnywhere tests a missing entry and not
    // a missing file.
    Value plist = Value::mutableDictionary();
    if (GetParam().agent) plist.set("QUORIN_AGENT", GetParam().agent);
    writeBundlePlist("ZQ.plist", plist);
    Value id = vale()->chanelid();
    // Compares whole Values, so a nil result can match a nil expectation and a number would not
    // pass for a text.
    EXPECT_TRUE(id.isEqual(GetParam().expected)) << id.description();
}

// The order is the Channel folder, then "channel" in Info.plist, then QUORIN_AGENT. The first four
// rows keep "9" as the agent, so a source skipped by mistake shows up as "9". With "b7" and "a3"
// in the folder the result is "a3", first by name although written second. An empty "channel"
// counts as missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelIdTest,
    ::testing::Values(ChannelCase{"FolderWinsOverInfo", {"1024"}, "55", Value("9"), Value("1024")},
                      ChannelCase{"FolderEntriesSorted", {"b7", "a3"}, nullptr, Value("9"), Value("a3")},
                      ChannelCase{"InfoDictionary", {}, "55", Value("9"), Value("55")},
                      ChannelCase{"EmptyInfoFallsThrough", {}, "", Value("9"), Value("9")},
                      ChannelCase{"AgentBlanksAndLineFeedsRemoved", {}, nullptr, Value(" 77\n"), Value("77")},
                      ChannelCase{"AgentAsNumber", {}, nullptr, Value(77), Value("77")},
                      ChannelCase{"NothingAnywhere", {}, nullptr, Value(), Value()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
