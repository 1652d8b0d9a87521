// ZQCouponsVC: the coupon list over the pay screen (storyboard "ZQPayVC",
// scene "ZQCouponsVC"). It asks "payxiao/getcoupons" for the coupons that
// fit the order's amount ("mm") and lists them; choosing one hands it to
// couponsBlock and dismisses the list. A refused or failed request leaves
// the list empty. A coupon whose value or least amount is not a number is
// not offered ("(null)" never reaches a label or the server).
//
// Main thread only; the request and the rows' blocks hold the list weakly.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "channel/core/ZQCouponsModel.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class ZQCouponsVC : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
    RT_CLASS_DECLARED(ZQCouponsVC, UIViewController)
    RT_PROPERTY_COPY(money, setMoney, rt::objectTypeCode("NSString"))
    RT_PROPERTY_WEAK(UIView, couponsView, setCouponsView)
    RT_PROPERTY_WEAK(NSLayoutConstraint, left, setLeft)

public:
    using Block = std::function<void(const std::shared_ptr<ZQCouponsModel>& coupon)>;
    static constexpr CGFloat kRowHeight = 100;

    void setCouponsBlock(Block block) { couponsBlock_ = std::move(block); }
    const std::vector<std::shared_ptr<ZQCouponsModel>>& dataSource() const { return dataSource_; }
    // Made on first use.
    std::shared_ptr<UITableView> tableView();

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    bool shouldAutorotate() const override { return false; }
    void loadData();
    void doCancel(const Value& sender);
    void goToGameBox();
    // The left margin for the screen: 40 in landscape with a bottom safe-area inset, else 10.
    static CGFloat leftMargin();

    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;

private:
    std::shared_ptr<ZQCouponsVC> self();
    void setCoupons(const Value& list);

    Block couponsBlock_;
    std::vector<std::shared_ptr<ZQCouponsModel>> dataSource_;
    // Keeps the panel out of the screen's rounded corner and notch, where
    // the left margin alone would reach into it.
    std::shared_ptr<NSLayoutConstraint> safeLeft_;
    std::shared_ptr<UITableView> tableView_;
};
