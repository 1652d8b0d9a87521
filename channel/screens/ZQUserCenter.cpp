/*
 * Keeps the one installed user centre in a function-local slot and forwards the callers' requests
 * to it. Each entry checks the slot and its own controller argument first, and its bool tells the
 * caller whether anything was handed over.
 */
#include "channel/screens/ZQUserCenter.h"

#include "platform/foundation/Format.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {
std::shared_ptr<ZQUserCenter>& slot() {
    // Never destroyed, so code running during program exit can still read the slot.
    static NeverDestroyed<std::shared_ptr<ZQUserCenter>> userCenter;
    return *userCenter;
}
}  // namespace

std::shared_ptr<ZQUserCenter> ZQUserCenter::installed() { return slot(); }

void ZQUserCenter::install(std::shared_ptr<ZQUserCenter> userCenter) { slot() = std::move(userCenter); }

bool ZQUserCenter::openTabBar(const std::shared_ptr<UIViewController>& presenter, Block logoutBlock, Block backBlock) {
    // The local copy keeps the user centre alive through the call, even if install replaces it
    // meanwhile.
    auto userCenter = installed();
    // A null presenter ends here too, under the same message, and neither block is ever run.
    if (!userCenter || !presenter) {
        NSLog("ZQUserCenter: no user centre in this build; nothing opened");
        return false;
    }
    userCenter->presentTabBarVC(presenter, std::move(logoutBlock), std::move(backBlock));
    return true;
}

bool ZQUserCenter::openWebPage(const std::shared_ptr<UINavigationController>& navigation, const Value& name,
                               const Value& url, bool isShowSuperVc) {
    auto userCenter = installed();
    if (!userCenter || !navigation) {
        // The page's address may carry a user name and a sign: never logged.
        NSLog("ZQUserCenter: no user centre in this build; the page %@ is not opened", name);
        return false;
    }
    userCenter->pushWebVC(navigation, name, url, isShowSuperVc);
    return true;
}
