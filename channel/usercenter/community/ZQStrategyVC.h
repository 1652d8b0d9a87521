// ZQStrategyVC: the strategy guides, the first page of the strategy tab: a
// paged list of "Sdkdetail/gonglue" (no pull-down; the footer once the first
// page came), an empty view when there are none, and a guide's web page on
// a tap (only an http(s) address is loaded, by the web page itself).
//
// A reply whose "lists" is no array adds nothing and is logged.
//
// Main thread only; replies arrive on the main queue.
#pragma once

#include <memory>

#include "channel/usercenter/ZQRefreshViewController.h"

class ZQStrategyVC : public ZQRefreshViewController {
    RT_CLASS_DECLARED(ZQStrategyVC, ZQRefreshViewController)

public:
    static constexpr const char* kCellID = "ZQStrategyCell";

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    // The picture and "此游戏暂无攻略，敬请期待哦~", shown while there are no guides.
    std::shared_ptr<UIView> tempView();

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;

private:
    void load(bool isHeader);
    std::shared_ptr<UIView> tempView_;
};
