/*
 * At start-up this sets the shared URL cache and then requests the SDK information. The answer's
 * "url" is stored before anything tests it, because needsUpdate() reads the stored property and
 * not the answer. The update view is shown through whatever screens are installed, and without
 * them a log line takes its place.
 */
#include "channel/core/ZQSdkInitUtil.h"

#include "channel/core/NSObject+ZQPayAPI.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ZQScreens.h"
#include "platform/foundation/Format.h"
#include "platform/net/NSURLCache.h"
#include "platform/runtime/NeverDestroyed.h"

std::shared_ptr<ZQSdkInitUtil> ZQSdkInitUtil::sharedInstance() {
    static NeverDestroyed<std::shared_ptr<ZQSdkInitUtil>> shared(make<ZQSdkInitUtil>());
    return *shared;
}

void ZQSdkInitUtil::initDidFinishLaunchingWithOptions() {
    NSURLCache::setSharedURLCache(
        NSURLCache::cacheWithMemoryCapacityDiskCapacityDiskPath(4194304, 33554432, "nsurlcache"));
    // The answer block holds this strong pointer, so the object stays alive for as long as the
    // block does.
    auto self = std::static_pointer_cast<ZQSdkInitUtil>(shared_from_this());
    NSObject_ZQPayAPI::doGetSdkInfoFailed(
        [self](const Value& data) {
            self->setUpdateUrl(data["url"]);
            if (self->needsUpdate()) self->showAlterView();
        },
        [](const Value& message) { NSLog("errorStr = %@", message); });
}

void ZQSdkInitUtil::showAlterView() {
    if (auto screens = ZQScreens::installed()) screens->showUpdateView();
    else NSLog("ZQSdkInitUtil: no screens installed for the update view");
}

bool ZQSdkInitUtil::needsUpdate() const { return NSString_URLEncode::isUpdateURL(updateUrl()); }

RT_REGISTER(ZQSdkInitUtil, RT_CLASS_OP("sharedInstance", &ZQSdkInitUtil::sharedInstance));
RT_CLASS_DEFINED(ZQSdkInitUtil)
