/*
 * Follows the identifier from a first launch through restarts, reinstalls, damaged stores and
 * concurrent callers. The tests write the local record, the shared slots, the keychain item or the
 * file themselves, ask for the value, and then read back what each store holds. Stores are
 * prepared before the first request of a process, because later ones are answered from memory;
 * restart, reinstall and forgetProcess make the next request a first one again. The KDIDMain tests
 * call that class directly, which shows its legacy sources apart from the slots.
 */
#include "KDIDLib/KDDevice.h"

#include <filesystem>
#include <set>
#include <thread>

#include "KDIDLib/KDIDHelper.h"
#include "KDIDLib/KDIDTestSupport.h"
#include "KDIDLib/TKBase64.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

// A genuine identifier: 24 Base64 characters of an 18-byte record with 03 00 at bytes 8-9.
void expectGenuine(const std::string& id) {
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(id.size(), 24u) << id;
    auto record = Base64::decode(id);
    ASSERT_TRUE(record) << id;
    // 24 characters of 6 bits without padding make 144 bits, which is 18 bytes.
    ASSERT_EQ(record->size(), 18u);
    EXPECT_EQ((*record)[8], 0x03);
    EXPECT_EQ((*record)[9], 0x00);
    EXPECT_TRUE(KDIDFreeUDID::isAdoptable(Value(id))) << id;
    EXPECT_FALSE(KDDevice::isSentinel(id));
}

Value localRecord() { return NSUserDefaults::standardUserDefaults()->objectForKey("KDID"); }

class KDDeviceTest : public KDIDTest {};

TEST_F(KDDeviceTest, AFirstLaunchMakesOneIdentifierAndKeepsItEverywhere) {
    const std::string id = KDDevice::kdid();
    expectGenuine(id);
    EXPECT_EQ(KDDevice::kdid(), id);  // the same text for every later call

    Value record = localRecord();
    ASSERT_TRUE(record.isDictionary());
    EXPECT_EQ(record["KDID"], Value(id));
    EXPECT_TRUE(record["KDID_appUID"].isString());
    EXPECT_TRUE(record["KDID_createdTS"].isDate());
    EXPECT_EQ(record["KDID_slot"], Value("com.KDID.0"));
    EXPECT_EQ(readSlot(0), record);  // the app's slot holds the same record
    // Passing false looks for the second slot without making it, so the check does not create what
    // it expects to be absent.
    EXPECT_FALSE(UIPasteboard::pasteboardWithNameCreate(slot(1), false));
    // The packed record is in the keychain and the file.
    Value packed = keychainConfig()["c"];
    EXPECT_EQ(packed.bytes().size(), 32u);
    EXPECT_EQ(PlistFile::read(configFile())["c"], packed);
    // Unpacking gives the 18 bytes behind the text, which ties the keychain and file copies to the
    // identifier returned.
    EXPECT_EQ(make<KDIDHelper>()->dePack(packed), Value::data(*Base64::decode(id)));
}

TEST_F(KDDeviceTest, TheIdentifierSurvivesRestartsReinstallsAndTheLossOfEitherStore) {
    const std::string id = KDDevice::kdid();
    restart();
    EXPECT_EQ(KDDevice::kdid(), id);
    reinstall();  // app home gone; keychain and slots stay
    EXPECT_EQ(KDDevice::kdid(), id);

    // Keychain only: no home, no slots.
    reinstall();
    for (int n = 0; n < 3; ++n) UIPasteboard::removePasteboardWithName(slot(n));
    EXPECT_EQ(KDDevice::kdid(), id);

    // File only: no keychain item, no slots, no local record.
    restart();
    // Removed after the restart, so that no value kept in memory can stand in for the lost stores.
    deleteKeychainConfig();
    for (int n = 0; n < 3; ++n) UIPasteboard::removePasteboardWithName(slot(n));
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("KDID");
    EXPECT_EQ(KDDevice::kdid(), id);
    EXPECT_TRUE(keychainConfig()["c"].isData());  // the keychain copy is back
}

// The 40-digit value sits in the local record and also in a slot under another app's name. The
// repair has to clear both, as a slot left behind could offer the old value again.
TEST_F(KDDeviceTest, AValueOfAnotherFormatIsRepairedOnTheFirstCall) {
    const std::string hex40 = KDIDFreeUDID::generateFreshFreeUDID();
    ASSERT_EQ(hex40.size(), 40u);
    NSUserDefaults::standardUserDefaults()->setObjectForKey(D({{"KDID", hex40}}), "KDID");
    writeSlot(0, D({{"KDID", hex40}, {"KDID_appUID", "another-app"}}));
    const std::string id = KDDevice::kdid();
    expectGenuine(id);
    EXPECT_EQ(localRecord()["KDID"], Value(id));
    EXPECT_EQ(readSlot(0)["KDID"], Value(id));  // the old slots went with the repair
    EXPECT_EQ(KDDevice::kdid(), id);
}

TEST_F(KDDeviceTest, TheMostFrequentValueAmongTheSlotsIsReused) {
    const std::string a = genuineIdentifier(), b = genuineIdentifier();
    writeSlot(0, D({{"KDID", b}, {"KDID_appUID", "app-b"}}));
    // The value a has three slots against one for b, so the count decides although b comes first.
    // With slots 0 to 3 taken, slot 4 is the first free one.
    for (int n = 1; n <= 3; ++n) writeSlot(n, D({{"KDID", a}, {"KDID_appUID", "app-a" + std::to_string(n)}}));
    EXPECT_EQ(KDDevice::kdid(), a);
    EXPECT_EQ(readSlot(4)["KDID"], Value(a));  // this app's record went into the first free slot
    EXPECT_EQ(localRecord()["KDID_slot"], Value(slot(4)));
}

// Each slot fails in its own way: bytes that are no archive, an array in place of a dictionary, a
// text that fails the hash check, a number, and a failure text. The fake is written twice so that
// it would win the count if it were admitted.
TEST_F(KDDeviceTest, HostileSlotsAreNeitherBelievedNorAFault) {
    const std::string fake = "AAAAAAAAAAAAAwAAAAAAAAAA";  // 03 00 in place, no valid check hash
    writeSlotBytes(0, Value::data("not an archive", 14));
    writeSlot(1, A({"an", "array"}));
    writeSlot(2, D({{"KDID", fake}, {"KDID_appUID", "x"}}));
    writeSlot(3, D({{"KDID", fake}, {"KDID_appUID", "y"}}));
    writeSlot(4, D({{"KDID", 42}}));
    writeSlot(5, D({{"KDID", KDIDMain::kNoValue}}));
    const std::string id = KDDevice::kdid();
    expectGenuine(id);
    EXPECT_NE(id, fake);
    EXPECT_EQ(readSlot(0)["KDID"], Value(id));  // the unreadable slot counted as free
}

TEST_F(KDDeviceTest, AnOptedOutRecordGivesZerosThatTheFirstCallRepairs) {
    NSUserDefaults::standardUserDefaults()->setObjectForKey(D({{"KDID_optOutTS", Value::date(1e9)}}), "KDID");
    Value error;
    EXPECT_EQ(KDIDFreeUDID::valueWithError(&error), std::string(40, '0'));
    EXPECT_EQ(error.domain(), "com.KDID");
    EXPECT_EQ(error.code(), 1);
    EXPECT_NE(error.userInfo()["description"].str().find("is opted-out from FreeUDID as of"), std::string::npos);
    // Makes the kdid call below the first of a process again. The 40 zeros would decode as Base64,
    // but their length fails the check and brings on the reset.
    forgetProcess();
    expectGenuine(KDDevice::kdid());

    // Asked after the repair, the value comes from memory: code 0 and the cache description take
    // the place of the opt-out error.
    Value first;
    KDIDFreeUDID::valueWithError(&first);
    EXPECT_EQ(first.code(), 0);
    EXPECT_EQ(first.userInfo()["description"], Value("FreeUDID in cache from first call"));
}

TEST_F(KDDeviceTest, FailureTextsAreNeverKept) {
    for (const char* sentinel : {KDIDMain::kNoValue, KDIDMain::kException, KDIDMain::kUnpackFailed})
        EXPECT_TRUE(KDDevice::isSentinel(sentinel)) << sentinel;
    EXPECT_FALSE(KDDevice::isSentinel(genuineIdentifier()));
    // A failure text an older build left in the local record is replaced.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(D({{"KDID", KDIDMain::kNoValue}}), "KDID");
    // The stored text is itself 24 characters of valid Base64, so the once-per-process check would
    // accept it; it has to be turned down before that point.
    const std::string id = KDDevice::kdid();
    expectGenuine(id);
    EXPECT_EQ(localRecord()["KDID"], Value(id));
    // Goes through every slot, since a failure text left in one could be offered to other apps.
    // Slots without a text value have nothing to check.
    for (int n = 0; n < KDIDFreeUDID::kSlotCount; ++n) {
        Value v = readSlot(n)["KDID"];
        if (v.isString()) {
            EXPECT_FALSE(KDDevice::isSentinel(v.str())) << n;
        }
    }
}

TEST_F(KDDeviceTest, ConcurrentFirstCallsAgreeOnOneIdentifier) {
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start and each thread writes only its own
    // element, so no lock is needed; the results are read after the joins.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = KDDevice::kdid(); });
    for (auto& t : threads) t.join();
    expectGenuine(seen[0]);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(KDDeviceTest, ItIsFoundByNameWithItsOperation) {
    Class cls = NSClassFromString("KDDevice");
    ASSERT_TRUE(cls);
    // Goes through the registered selector and not the C++ function, so it fails if the
    // registration is lost.
    Value id = cls->performClassSelector("kdid");
    ASSERT_TRUE(id.isString());
    expectGenuine(id.str());
}

TEST_F(KDDeviceTest, BundleSeedIDIsTheFirstPartOfTheAccessGroup) {
    SecKeychainSetDefaultAccessGroup("ABCDE12345.com.test.app");
    EXPECT_EQ(KDDevice::bundleSeedID(), Value("ABCDE12345"));
    // Puts the default group back to empty so that it does not carry over into other tests.
    SecKeychainSetDefaultAccessGroup("");
}

class KDIDMainTest : public KDIDTest {
protected:
    // Each call packs a newly generated record, so two results in one test stand for different
    // identifiers.
    Value packedFresh() { return make<KDIDHelper>()->pack(KDIDMain::generateKdid()); }
};

// Both legacy places give a usable identifier, but only the one from the pasteboard is written to
// the keychain configuration. The second half first removes the value in memory, the keychain
// item, the file and the pasteboard, so that the old default is the only source left.
TEST_F(KDIDMainTest, ALegacyPasteboardValueIsCopiedIntoTheConfigurationButNotTheLegacyDefault) {
    Value legacy = packedFresh();
    auto board = UIPasteboard::pasteboardWithNameCreate("D_518825059", true);
    board->setPersistent(true);
    board->setDataForPasteboardType(legacy, "K_1427156438");
    Value id = make<KDIDMain>()->value();
    EXPECT_EQ(id, KDIDTypeConvert::NSData2Base64(make<KDIDHelper>()->dePack(legacy)));
    EXPECT_EQ(keychainConfig()["c"], legacy);

    restart();
    KDIDMain::forgetCachedValue();
    deleteKeychainConfig();
    std::filesystem::remove(configFile());
    UIPasteboard::removePasteboardWithName("D_518825059");
    Value old = packedFresh();
    NSUserDefaults::standardUserDefaults()->setObjectForKey(old, "PK_455469921");
    EXPECT_EQ(make<KDIDMain>()->value(), KDIDTypeConvert::NSData2Base64(make<KDIDHelper>()->dePack(old)));
    EXPECT_TRUE(keychainConfig()["c"].isNil());
}

// The record is packed before the machine name is changed, which makes it a well-formed record of
// another model and not a damaged one. Packing it after the change would leave nothing to replace.
TEST_F(KDIDMainTest, AValueOfAnotherModelIsReplacedAndTheSecondCallTouchesNoStore) {
    Value foreign = packedFresh();
    DeviceProfile::shared()->setValue("machine", Value("iPad8,1"));
    auto conf = KDIDPersistentConf::initWithIdentifier("Zandu");
    conf->setObjectForKey(foreign, Value("c"));
    conf->commit();
    Value id = make<KDIDMain>()->value();
    expectGenuine(id.str());
    EXPECT_NE(keychainConfig()["c"], foreign);
    // The process keeps the text: the stores are not read again.
    deleteKeychainConfig();
    std::filesystem::remove(configFile());
    EXPECT_EQ(make<KDIDMain>()->value(), id);
}

// Three outcomes are told apart: nil when the old default is absent, kLegacyUnpackFailed when its
// data does not unpack, and kUnpackFailed when NSData2Str is given such data directly. A packed
// record gives the Base64 of its unpacked bytes.
TEST_F(KDIDMainTest, TheLegacyReadersAnswerSentinelsForWhatDoesNotUnpack) {
    auto main = make<KDIDMain>();
    EXPECT_TRUE(main->getKDIDFromOldNSUserDefaults().isNil());
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value::data("garbage", 7), "PK_455469921");
    EXPECT_EQ(main->getKDIDFromOldNSUserDefaults(), Value(KDIDMain::kLegacyUnpackFailed));
    EXPECT_EQ(main->NSData2Str(Value::data("garbage", 7)), KDIDMain::kUnpackFailed);
    Value packed = packedFresh();
    EXPECT_EQ(main->NSData2Str(packed), KDIDTypeConvert::NSData2Base64(make<KDIDHelper>()->dePack(packed)).str());
}

}  // namespace
