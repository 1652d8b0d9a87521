#include "channel/usercenter/community/ZQSuStrategyVC.h"

#include "channel/usercenter/community/ZQPingVC.h"
#include "channel/usercenter/community/ZQStrategyVC.h"

void ZQSuStrategyVC::addVcs() {
    auto guides = make<ZQStrategyVC>();
    guides->init();
    addChildViewController(guides);
    auto comments = make<ZQPingVC>();
    comments->init();
    addChildViewController(comments);
}

RT_REGISTER(ZQSuStrategyVC);
