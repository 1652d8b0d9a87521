/*
 * Supplies the strategy tab's two child pages and registers a maker that builds a fresh tab
 * controller at each call, so registering creates no controller.
 */
#include "channel/usercenter/community/ZQSuStrategyVC.h"

#include "channel/usercenter/ZQSuTabBarVC.h"
#include "channel/usercenter/community/ZQPingVC.h"
#include "channel/usercenter/community/ZQStrategyVC.h"

void ZQSuStrategyVC::addVcs() {
    // The order of adding must match segmentTitles: guides are page 0, comments page 1.
    auto guides = make<ZQStrategyVC>();
    guides->init();
    addChildViewController(guides);
    auto comments = make<ZQPingVC>();
    comments->init();
    addChildViewController(comments);
}

void ZQSuStrategyVC::installAsStrategyTab() {
    ZQSuTabBarVC::setStrategyTabMaker([]() -> std::shared_ptr<UIViewController> {
        auto tab = make<ZQSuStrategyVC>();
        tab->init();
        return tab;
    });
}

void ZQSuStrategyVC::addStartupStep(StartupSequence& sequence) {
    sequence.addStep("ZQSuStrategyVC", installAsStrategyTab);
}

RT_REGISTER(ZQSuStrategyVC);
RT_CLASS_DEFINED(ZQSuStrategyVC)
