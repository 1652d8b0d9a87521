// ZQSuBillVC: the bills page, one page for three ledgers (platform coins,
// star coins, vouchers; the opener sets isPtb or isStars, neither for
// vouchers), the scene "ZQSuBillVC" of the storyboard "ZQSuTabBarVC", on the
// paged list base. Two tabs, income and spending, each with its route; the
// star-coin and voucher ledgers filter their income (and the vouchers their
// spending) by source in a drop-down menu whose choice n is sent as
// "screen" n. The first load sends "screen" 0; a tab switch sends 1 until a
// filter is chosen. Each tab switch or filter choice loads page 1 again and
// replaces the rows; there is no pull-down, and the footer loads the next
// page once the first load succeeded.
//
// A refused first page shows the server's "b" and keeps the rows; a refused
// next page appends nothing (the list base's paging rules). A failed call
// ends the load quietly.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "channel/usercenter/ZQRefreshViewController.h"
#include "platform/ui/UIButton.h"
#include "uikit/widgets/QDMDropdownMenu.h"

class ZQSuBillVC : public ZQRefreshViewController, public QDMDropdownMenuDataSource, public QDMDropdownMenuDelegate {
    RT_CLASS_DECLARED(ZQSuBillVC, ZQRefreshViewController)
    RT_PROPERTY(bool, isStars, setIsStars)
    RT_PROPERTY(bool, isPtb, setIsPtb)
    RT_PROPERTY_WEAK(UIView, bgView, setBgView)
    RT_PROPERTY_WEAK(UIButton, oneBtn, setOneBtn)
    RT_PROPERTY_WEAK(UIView, indicator, setIndicator)
    RT_PROPERTY_WEAK(UIButton, nowBtn, setNowBtn)
    RT_PROPERTY_WEAK(UILabel, showL, setShowL)
    RT_PROPERTY_COPY(url, setUrl, rt::objectTypeCode("NSString"))
    RT_PROPERTY(int64_t, flag, setFlag)

public:
    static constexpr CGFloat kRowHeight = 45;

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void _initUI();
    void doTypeBtnClick(const Value& sender);

    // Made on first use (only for a ledger with a filter).
    std::shared_ptr<QDMDropdownMenu> menu();
    bool hasMenu() const { return menu_ != nullptr; }
    const std::vector<std::string>& menuArr() const { return menuArr_; }

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;

    uint64_t numberOfOptionsInDropdownMenu(QDMDropdownMenu& menu) override;
    double dropdownMenuHeightForOptionAtIndex(QDMDropdownMenu& menu, uint64_t index) override;
    Value dropdownMenuTitleForOptionAtIndex(QDMDropdownMenu& menu, uint64_t index) override;
    void dropdownMenuDidSelectOptionAtIndexOptionTitle(QDMDropdownMenu& menu, uint64_t index,
                                                       const Value& title) override;

private:
    std::shared_ptr<ZQSuBillVC> self() { return std::static_pointer_cast<ZQSuBillVC>(shared_from_this()); }
    void load(bool isHeader);
    std::shared_ptr<QDMDropdownMenu> menu_;
    std::vector<std::string> menuArr_;
};
