// ZQSuStrategyVC: the user centre's strategy tab ("攻略"), which this
// library installs into the tab bar below it (installAsStrategyTab; the
// application does so at start-up): a two-button segmented bar, 240 points wide and
// centred, over a horizontally paging scroll view holding the guides
// (ZQStrategyVC) and the game comments (ZQPingVC), on the centre's segment
// pager (ZQSegmentPagerVC.h): a page's view, and so its first request, is
// made when the page is first shown; the selected segment follows every tap
// and every swipe that ends on a page. Back leaves the whole user centre.
//
// An offset whose page is no child (or a scroll view of no width) shows
// nothing and selects nothing.
//
// Main thread only.
#pragma once

#include "channel/usercenter/ZQSegmentPagerVC.h"
#include "platform/runtime/StartupSequence.h"

class ZQSuStrategyVC : public ZQSegmentPagerVC {
    RT_CLASS_DECLARED(ZQSuStrategyVC, ZQSegmentPagerVC)

public:
    static constexpr CGFloat kBarWidth = 240;

    std::string pageTitle() const override { return "攻略"; }
    std::vector<std::string> segmentTitles() const override { return {"攻略", "评论"}; }
    CGRect barFrame(CGFloat viewWidth, CGFloat y) const override {
        return CGRectMake((viewWidth - kBarWidth) / 2, y, kBarWidth, kBarHeight);
    }
    void addVcs() override;

    // Makes the tab bar's strategy tab a new ZQSuStrategyVC.
    static void installAsStrategyTab();
    // The start-up step "ZQSuStrategyVC": installAsStrategyTab.
    static void addStartupStep(StartupSequence& sequence);
};
