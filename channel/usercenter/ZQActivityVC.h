// ZQActivityVC: the welfare tab's activities ("活动"), made in code on the
// paged list base: "Sdkdetail/gameActivity" page by page with the pull-down
// header and the footer, rows of ZQActivityCell as tall as their text (the
// page measures each title at the table's width), and
// the picture and "此游戏暂无活动，敬请期待哦~" in the middle while there are
// none. A tap opens the activity's page in the general web page, only when
// its address is http(s); any other is dropped and logged without its query.
//
// A reply whose "lists" is no array adds nothing and is logged; rows that
// are no dictionaries are skipped.
//
// Main thread only.
#pragma once

#include <memory>

#include "channel/usercenter/ZQRefreshViewController.h"

class ZQActivityVC : public ZQRefreshViewController {
    RT_CLASS_DECLARED(ZQActivityVC, ZQRefreshViewController)

public:
    void viewDidLoad() override;
    void initUI();
    void viewWillLayoutSubviews() override;
    std::shared_ptr<UIView> tempView();

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;

    // True for an http(s) address the activity's page may open.
    static bool isWebAddress(const std::string& url);

private:
    void load(bool isHeader);
    std::shared_ptr<UIView> tempView_;
};
