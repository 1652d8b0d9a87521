// ZQSuMyCouponVC: the player's own coupons ("我的抵扣券"), pushed from the
// coupon centre, built in code on the paged list base: three tabs ("可用",
// "已使用", "不可用", buttons tagged 10 to 12, sending status "1", "2" and
// "0") over a table of ZQSuMyCouponCell (100 high) that "Sdkhomexiao/mycoupon"
// fills page by page for the chosen sub-account. A first page loads on
// opening and on each tab switch; the footer loads the next pages. Rows do
// nothing when tapped.
//
// The reply is read at its top level ("lists", "now_page", "total_page");
// a reply of another kind ends the load without rows (logged), a failed one
// ends it quietly.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "channel/usercenter/ZQRefreshViewController.h"
#include "channel/usercenter/ZQSuCouponModel.h"
#include "platform/ui/UIButton.h"

class ZQSuMyCouponVC : public ZQRefreshViewController {
    RT_CLASS_DECLARED(ZQSuMyCouponVC, ZQRefreshViewController)
    RT_PROPERTY_WEAK(UIView, indicator, setIndicator)
    RT_PROPERTY_WEAK(UIButton, nowBtn, setNowBtn)

public:
    static constexpr CGFloat kRowHeight = 100, kTabHeight = 45;

    void viewDidLoad() override;
    void initUI();
    void viewWillLayoutSubviews() override;
    // The tab bar, made on first use.
    std::shared_ptr<UIView> topView();
    void btnClick(const std::shared_ptr<UIButton>& sender);
    const std::string& status() const { return status_; }
    const std::vector<std::string>& statusArr() const { return statusArr_; }

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPathRef&) override {}

    std::shared_ptr<ZQSuCouponModel> modelAt(size_t row);

private:
    void load(bool isHeader);
    std::shared_ptr<UIView> topView_;
    std::string status_ = "1";
    std::vector<std::string> statusArr_;
};
