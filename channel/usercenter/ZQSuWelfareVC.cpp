/*
 * Adds the welfare tab's child pages in the order of segmentTitles; moving one here means moving
 * its title there as well.
 */
#include "channel/usercenter/ZQSuWelfareVC.h"

#include "channel/usercenter/ZQSuPages.h"

void ZQSuWelfareVC::addVcs() {
    addChildViewController(ZQSuPages::storyboardPage("ZQWelfareVC"));
    addChildViewController(ZQSuPages::pageNamed("ZQActivityVC"));
    addChildViewController(ZQSuPages::storyboardPage("ZQGiftVC"));
    addChildViewController(ZQSuPages::storyboardPage("ZQServerVC"));
}

RT_REGISTER(ZQSuWelfareVC);
RT_CLASS_DEFINED(ZQSuWelfareVC)
