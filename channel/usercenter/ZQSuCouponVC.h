// ZQSuCouponVC: the coupon centre ("抵扣券领取"), the scene "ZQSuCouponVC" of
// the storyboard "ZQSuTabBarVC", pushed from the home page. It lists the
// game's coupons for the chosen sub-account ("Sdkdetailxiaov2/couponlists",
// one page, rows of ZQSuCouponCell 110 high; a claimed coupon keeps a hidden
// row 0 high), claims one on a row tap ("Sdkdetailxiaov2/getcoupon") or all
// from the scene's "一键领取" ("Sdkdetailxiaov2/getcouponall"), and reloads
// the list after a successful claim. The bar button "我的抵扣券" pushes the
// player's own coupons; the scene's banner opens the box page; "选小号领取"
// opens the sub-account picker (ZQSuCouponSubView) for all the game's
// coupons over the whole centre (its bars included), centred on the screen.
//
// A claim ignores taps on its row (or on "一键领取") while its request is in
// flight; a refused claim says the server's "b" and leaves the rows. A list
// whose data is no list counts as no coupons (logged); a refused list says
// "b" and keeps the rows; a failed one ends the load quietly.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "channel/usercenter/ZQRefreshViewController.h"
#include "channel/usercenter/ZQSuCouponModel.h"
#include "channel/usercenter/ZQSuCouponSubView.h"
#include "platform/ui/UIButton.h"

class ZQSuCouponVC : public ZQRefreshViewController {
    RT_CLASS_DECLARED(ZQSuCouponVC, ZQRefreshViewController)
    RT_PROPERTY_WEAK(UIView, headView, setHeadView)
    RT_PROPERTY_WEAK(UIView, footView, setFootView)
    RT_PROPERTY_WEAK(UIButton, allBtn, setAllBtn)

public:
    static constexpr CGFloat kRowHeight = 110;

    void viewDidLoad() override;
    void initUI();
    void viewWillLayoutSubviews() override;
    // 80 x 25, "我的抵扣券", made on first use.
    std::shared_ptr<UIButton> navBtn();
    void goToMyCouponVC();
    void getAllCoupons();
    void goToBox();
    // The picker for all the game's coupons, over the centre.
    void showSubPicker();
    // The picker shown (null when none).
    std::shared_ptr<ZQSuCouponSubView> subPicker() const;

    void tableViewDidTriggerHeaderRefresh() override;
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;

    std::shared_ptr<ZQSuCouponModel> modelAt(size_t row);
    // True while a claim of the coupon (cid text), or of all, is in flight.
    bool isClaiming(const std::string& cid) const { return claiming_.count(cid) > 0; }
    bool isClaimingAll() const { return claimingAll_; }

private:
    // `cid` nullopt: the claim of all (a coupon's cid may be "", when its row has none).
    void claim(const char* route, const Value& parameters, const std::optional<std::string>& cid);
    std::shared_ptr<UIButton> navBtn_;
    std::shared_ptr<ZQSuCouponSubView> picker_;
    std::set<std::string> claiming_;
    bool claimingAll_ = false;
};
