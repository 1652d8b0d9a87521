#include "channel/usercenter/ZQSuUserVC.h"

#include "channel/core/ZQRouteTable.h"
#include "platform/ui/UINavigationController.h"

void ZQSuUserVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (auto label = versionL()) label->setText(Value(ZQRouteTable::version()));
}

void ZQSuUserVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true);
}

void ZQSuUserVC::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false);
}

void ZQSuUserVC::goBack() {
    if (backBlock_) {
        auto block = backBlock_;
        block();
    }
}

void ZQSuUserVC::doLogout() {
    if (logoutBlock_) {
        auto block = logoutBlock_;
        block();
    }
}

RT_REGISTER(ZQSuUserVC, RT_OP("goBack", &ZQSuUserVC::goBack), RT_OP("doLogout", &ZQSuUserVC::doLogout));
