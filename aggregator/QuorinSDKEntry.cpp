/*
 * Holds the one channel entry that the adapter drives, and supplies the behaviour used while none
 * is installed. installEntry and installed share a single slot guarded by one mutex; an empty slot
 * makes installed answer a common base object, so callers need no null check. The base operations
 * log their selector through logAbsent, and just the login also reports back to its caller.
 */
#include "aggregator/QuorinSDKEntry.h"

#include <mutex>

#include "platform/foundation/Format.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

// A function-local static is made on first use, so an install during static initialisation
// elsewhere already finds the mutex ready.
std::mutex& entryMutex() {
    static NeverDestroyed<std::mutex> m;
    return *m;
}

// Gives a reference to the slot itself, so the caller must hold entryMutex while using it. An
// empty pointer means that the base answers.
std::shared_ptr<QuorinSDKEntry>& installedEntry() {
    static NeverDestroyed<std::shared_ptr<QuorinSDKEntry>> e;
    return *e;
}

}  // namespace

void QuorinSDKEntry::logAbsent(const char* operation) const {
    NSLog("VTLog:no channel entry installed, +[QuorinSDK %s] does nothing", operation);
}

void QuorinSDKEntry::didFinishLaunching() { logAbsent("didFinishLaunching"); }

void QuorinSDKEntry::loadLoginViewResultSuccessFailed(LoginSuccess, LoginFailure failed) {
    logAbsent("loadLoginViewResultSuccess:failed:");
    if (failed) failed(-10, Value("no channel entry"));  // no card opens: nobody waits for one
}

void QuorinSDKEntry::LoginOut() { logAbsent("LoginOut"); }

void QuorinSDKEntry::SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(const Value&, const Value&,
                                                                                         const Value&, const Value&,
                                                                                         const Value&, const Value&,
                                                                                         RoleResult) {
    logAbsent("SetUserInfoDataWithRoleId:roleName:roleLevel:zoneId:zoneName:attach:block:");
}

void QuorinSDKEntry::loadToPayVCWithroleidMoneyServeridProductNameProductDescAttachSuccessFaild(
    const Value&, const Value&, const Value&, const Value&, const Value&, const Value&, PaySuccess, PayFailure) {
    logAbsent("loadToPayVCWithroleid:money:serverid:productName:productDesc:attach:success:faild:");
}

void QuorinSDKEntry::applicationHandleOpenURL(const Value&, const Value&) { logAbsent("application:handleOpenURL:"); }

void QuorinSDKEntry::applicationOpenURLOptions(const Value&, const Value&, const Value&) {
    logAbsent("application:openURL:options:");
}

void QuorinSDKEntry::applicationOpenURLSourceApplicationAnnotation(const Value&, const Value&, const Value&,
                                                                   const Value&) {
    logAbsent("application:openURL:sourceApplication:annotation:");
}

// The mask 24 is 8 + 16, the bits 1 << 3 and 1 << 4 of the two landscape orientations.
int64_t QuorinSDKEntry::applicationSupportedInterfaceOrientationsForWindow(const Value&, const Value&) {
    logAbsent("application:supportedInterfaceOrientationsForWindow:");
    return 24;
}

void QuorinSDKEntry::installEntry(std::shared_ptr<QuorinSDKEntry> entry) {
    std::lock_guard lock(entryMutex());
    installedEntry() = std::move(entry);
}

std::shared_ptr<QuorinSDKEntry> QuorinSDKEntry::installed() {
    // Allocated once and not deleted, so the base object stays usable while other statics are
    // destroyed at exit.
    static const std::shared_ptr<QuorinSDKEntry>& absent =
        *new std::shared_ptr<QuorinSDKEntry>(std::make_shared<QuorinSDKEntry>());
    std::lock_guard lock(entryMutex());
    // The returned pointer is a copy made under the lock, so a caller's entry stays alive even if
    // another one is installed during its call.
    return installedEntry() ? installedEntry() : absent;
}
