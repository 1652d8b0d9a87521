// ZQSuWelfareVC: the user centre's welfare tab ("福利"), found by the tab bar
// by its class name: four segments over four paged children, the rebate and
// VIP page (scene "ZQWelfareVC"), the activities (ZQActivityVC, in code), the
// gift packs (scene "ZQGiftVC") and the server openings (scene
// "ZQServerVC"). It makes no request itself; each child loads when its page
// is first shown. The bar runs from x 32 to 32 short of the right edge.
//
// Main thread only.
#pragma once

#include "channel/usercenter/ZQSegmentPagerVC.h"

class ZQSuWelfareVC : public ZQSegmentPagerVC {
    RT_CLASS_DECLARED(ZQSuWelfareVC, ZQSegmentPagerVC)

public:
    std::string pageTitle() const override { return "福利"; }
    std::vector<std::string> segmentTitles() const override { return {"福利", "活动", "礼包", "开服"}; }
    void addVcs() override;
};
