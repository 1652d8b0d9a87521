/*
 * Keeps one user record for the process and carries it to and from the user defaults. The first
 * sharedUser call fills the slot, and later calls return the same object until a reset. save
 * archives the record as it stands at that moment through encodeWithCoder, and initWithCoder reads
 * it back by the same keys.
 */
#include "shell/TQUserInfo.h"

#include <mutex>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/runtime/SharedInstanceSlot.h"

namespace {
std::shared_ptr<TQUserInfo> sharedUserByName(rt::ReceivingClass) { return TQUserInfo::sharedUser(); }
}  // namespace

RT_REGISTER(TQUserInfo, RT_CLASS_OP("sharedUser", &sharedUserByName));
RT_CLASS_DEFINED(TQUserInfo)

namespace {

// The order must match the fields array in encodeWithCoder and the indexes in initWithCoder.
// Archives already stored use these names, so a renamed key would no longer find its value.
const char* const kFieldKeys[] = {"_userId",  "_mobile",   "_passWord",   "_token",
                                  "_msgcode", "_username", "_hotVersion", "_isFrist"};

std::mutex& userInfoLock() {
    static NeverDestroyed<std::mutex> m;
    return *m;
}

}  // namespace

std::shared_ptr<TQUserInfo> TQUserInfo::sharedUser() {
    // Held while loading too, so two first callers can't create two users. initWithCoder runs
    // under it and must not call sharedUser.
    std::lock_guard lock(userInfoLock());
    auto& slot = SharedInstanceSlot<TQUserInfo>::instance();
    if (slot) return slot;
    // The empty user goes in first and stays if the stored data is absent or yields no TQUserInfo.
    slot = make<TQUserInfo>();
    Value data = NSUserDefaults::standardUserDefaults()->objectForKey("userinfo");
    if (data.isData()) {
        Value stored = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError("TQUserInfo", data);
        if (auto user = std::dynamic_pointer_cast<TQUserInfo>(stored.obj())) slot = user;
    }
    return slot;
}

void TQUserInfo::resetSharedUserForTesting() {
    std::lock_guard lock(userInfoLock());
    SharedInstanceSlot<TQUserInfo>::instance().reset();
}

void TQUserInfo::save() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObjectForKey(NSKeyedArchiver::archivedDataWithRootObject(selfValue()), "userinfo");
    defaults->synchronize();
}

void TQUserInfo::encodeWithCoder(NSCoder& coder) {
    Value fields[] = {userId(), mobile(), passWord(), token(), msgcode(), username(), hotVersion(), isFrist()};
    for (size_t i = 0; i < 8; ++i) coder.encodeObjectForKey(fields[i], kFieldKeys[i]);
}

bool TQUserInfo::initWithCoder(NSCoder& coder) {
    auto text = [&](size_t i) { return coder.decodeObjectOfClassForKey("NSString", kFieldKeys[i]); };
    setUserId(text(0));
    setMobile(text(1));
    setPassWord(text(2));
    setToken(text(3));
    setMsgcode(text(4));
    setUsername(text(5));
    setHotVersion(text(6));
    setIsFrist(text(7));
    return true;
}
