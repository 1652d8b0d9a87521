// What the coupon pages' tests share (test code only): the user centre's
// fixture on both device profiles (with and without a bottom safe-area
// inset), a chosen sub-account, the recording URL router, the coupon
// centre opened from the home page, and the cells of its pages.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/WelfareTestSupport.h"
#include "channel/usercenter/ZQSuCouponCell.h"
#include "channel/usercenter/ZQSuCouponSubView.h"
#include "channel/usercenter/ZQSuCouponSubViewCol.h"
#include "channel/usercenter/ZQSuCouponVC.h"
#include "channel/usercenter/ZQSuMyCouponCell.h"
#include "channel/usercenter/ZQSuMyCouponVC.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/UIApplicationURLRouter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "sandbox/channel/WelfareBoard.h"

namespace usercenter_test {

class CouponTest : public WelfareTest {
protected:
    void SetUp() override {
        WelfareTest::SetUp();
        router = std::make_shared<UIRecordingURLRouter>();
        app()->setURLRouter(router);
    }
    bool hasBottomInset() const { return GetParam(); }
    // Opens the centre's home and from it the coupon centre, after its list.
    std::shared_ptr<ZQSuCouponVC> openCoupons() {
        auto tabBar = openCentre();
        if (!tabBar) return nullptr;
        home = tabRoot<ZQSuUserVC>(tabBar, 0);
        if (!home) return nullptr;
        waitForRequests("sdkhomexiaov2/index");
        waitForCallsDelivered();
        home->goToCouponVc();
        advance(1);
        auto page = std::dynamic_pointer_cast<ZQSuCouponVC>(home->navigationController()->topViewController());
        if (!page) return nullptr;
        waitForRequests("Sdkdetailxiaov2/couponlists");
        settle();
        return page;
    }
    // The player's own coupons by the centre's bar button, after the first page.
    std::shared_ptr<ZQSuMyCouponVC> openMine(const std::shared_ptr<ZQSuCouponVC>& centre) {
        const size_t before = server->requestsTo("Sdkhomexiao/mycoupon").size();
        if (!centre || !driver().tap(centre->navBtn())) return nullptr;
        advance(1);
        auto page = std::dynamic_pointer_cast<ZQSuMyCouponVC>(centre->navigationController()->topViewController());
        if (!page) return nullptr;
        waitForRequests("Sdkhomexiao/mycoupon", before + 1);
        settle();
        return page;
    }
    template <class Cell>
    static std::shared_ptr<Cell> cellAt(const std::shared_ptr<ZQRefreshViewController>& page, int64_t row) {
        page->view()->layoutIfNeeded();
        page->tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<Cell>(
            page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
    static CGFloat rowHeight(const std::shared_ptr<ZQRefreshViewController>& page, int64_t row) {
        return page->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)).size.height;
    }
    static std::string textOf(const std::shared_ptr<UILabel>& label) {
        return label ? label->text().description() : "<no label>";
    }
    size_t requests(const std::string& route) { return server->requestsTo(route).size(); }
    // Lets a toast run out on the clock, so that the next one can be told apart.
    void letToastsGo() {
        for (int i = 0; i < 30; ++i) advance(0.1);
        drainMainRunLoop();
    }

    std::shared_ptr<ZQSuUserVC> home;
    std::shared_ptr<UIRecordingURLRouter> router;
};

// The picker's cell of sub-account `item`, laid out.
inline std::shared_ptr<ZQSuCouponSubViewCol> pickerCell(const std::shared_ptr<ZQSuCouponSubView>& panel, int64_t item) {
    panel->collectionView()->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZQSuCouponSubViewCol>(
        panel->collectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(item, 0)));
}

// The picker's "领取" button.
inline std::shared_ptr<UIButton> pickerClaimButton(const std::shared_ptr<ZQSuCouponSubView>& panel) {
    for (auto& view : panel->subviews())
        if (auto button = std::dynamic_pointer_cast<UIButton>(view);
            button && button->titleForState(UIControlStateNormal).description() == "领取")
            return button;
    return nullptr;
}

inline std::string couponDeviceName(const testing::TestParamInfo<bool>& info) {
    return info.param ? "WithBottomInset" : "WithoutBottomInset";
}

}  // namespace usercenter_test
