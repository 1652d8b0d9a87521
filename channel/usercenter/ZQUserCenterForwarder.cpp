/*
 * Builds the user centre's screens for callers that know only the ZQUserCenter seam. Each
 * controller gets its blocks or properties before it is shown, because the web page reads its name
 * and address when its view loads.
 */
#include "channel/usercenter/ZQUserCenterForwarder.h"

#include "channel/usercenter/ZQSuTabBarVC.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "platform/foundation/Format.h"
#include "platform/ui/UINavigationController.h"

void ZQUserCenterForwarder::presentTabBarVC(const std::shared_ptr<UIViewController>& presenter, Block logoutBlock,
                                            Block backBlock) {
    auto tabBar = make<ZQSuTabBarVC>();
    tabBar->init();
    tabBar->setModalPresentationStyle(UIModalPresentationFullScreen);
    tabBar->setLogoutBlock(std::move(logoutBlock));
    tabBar->setBackBlock(std::move(backBlock));
    presenter->presentViewControllerAnimatedCompletion(tabBar, false, nullptr);
}

void ZQUserCenterForwarder::pushWebVC(const std::shared_ptr<UINavigationController>& navigation, const Value& name,
                                      const Value& url, bool isShowSuperVc) {
    auto page = ZQSuWebVC::fromStoryboard();
    // Without the page the call ends with a log line and the navigation stack stays as it was.
    if (!page) {
        NSLog("ZQUserCenterForwarder: the SDK bundle has no web page; %@ is not opened", name);
        return;
    }
    page->setName(name);
    page->setUrl(url);
    page->setIsShowSuperVc(isShowSuperVc);
    navigation->pushViewControllerAnimated(page, true);
}

void ZQUserCenterForwarder::addStartupStep(StartupSequence& sequence) {
    // The forwarder is made when the step runs, not when it is added.
    sequence.addStep("ZQUserCenter", [] { ZQUserCenter::install(std::make_shared<ZQUserCenterForwarder>()); });
}
