// A fixture for the device identifier's tests: a fresh device (PlatformTest)
// whose identifier state of the process (caches, the once-per-process check,
// open pasteboards) is forgotten at the start, at a "restart" and at a
// "reinstall", and readers of the stores the identifier writes. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include "KDIDLib/KDDevice.h"
#include "KDIDLib/KDIDFreeUDID.h"
#include "KDIDLib/KDIDMain.h"
#include "KDIDLib/KDIDTypeConvert.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/PlistFile.h"
#include "platform/security/SecItem.h"
#include "platform/testing/PlatformTest.h"
#include "platform/ui/UIPasteboard.h"

class KDIDTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        forgetProcess();
    }
    void TearDown() override {
        SecKeychainSetForcedStatus(errSecSuccess);
        forgetProcess();
        PlatformTest::TearDown();
    }
    static void forgetProcess() {
        KDDevice::forgetProcessState();
        UIPasteboard::discardOpenPasteboards();
    }
    void restart() {
        restartApp();
        forgetProcess();
    }
    void reinstall() {
        reinstallApp();
        forgetProcess();
    }

    std::string configFile() const { return appHome() + "/Documents/.KDSystemConfig/Zandu"; }
    // The configuration as its keychain item holds it (nil without one).
    static Value keychainConfig(const std::string& identifier = "Zandu") {
        Value attributes;
        if (SecItemCopyMatching(
                D({{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, identifier}, {kSecReturnAttributes, true}}),
                &attributes) != errSecSuccess)
            return Value();
        return NSPropertyListSerialization::propertyListWithDataOptionsFormatError(attributes[kSecAttrService]);
    }
    static void deleteKeychainConfig(const std::string& identifier = "Zandu") {
        SecItemDelete(D({{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, identifier}}));
    }
    static std::string slot(int n) { return "com.KDID." + std::to_string(n); }
    static void writeSlot(int n, const Value& record) {
        auto board = UIPasteboard::pasteboardWithNameCreate(slot(n), true);
        board->setPersistent(true);
        board->setDataForPasteboardType(NSKeyedArchiver::archivedDataWithRootObject(record), "com.KDID");
    }
    static void writeSlotBytes(int n, const Value& data) {
        auto board = UIPasteboard::pasteboardWithNameCreate(slot(n), true);
        board->setPersistent(true);
        board->setDataForPasteboardType(data, "com.KDID");
    }
    static Value readSlot(int n) {
        auto board = UIPasteboard::pasteboardWithNameCreate(slot(n), false);
        return board ? KDIDFreeUDID::getDictFromPasteboard(board) : Value();
    }
    // The identifier text of a new genuine record.
    static std::string genuineIdentifier() { return KDIDTypeConvert::NSData2Base64(KDIDMain::generateKdid()).str(); }
};
