// ZQServerVC: the welfare tab's server openings ("开服"), the scene
// "ZQServerVC" of the storyboard "ZQSuTabBarVC", on the paged list base
// without a pull-down header: "Server/lists2" page by page (rows of
// ZQServerCell, 44 high) loaded once when the view loads, further pages by
// the footer. When the first page says "auto", a two-line explanation of
// dynamic openings heads the list. A failed first page leaves the list empty
// with no footer.
//
// Main thread only.
#pragma once

#include "channel/usercenter/ZQRefreshViewController.h"

class ZQServerVC : public ZQRefreshViewController {
    RT_CLASS_DECLARED(ZQServerVC, ZQRefreshViewController)

public:
    static constexpr CGFloat kRowHeight = 44;

    void viewDidLoad() override;
    void initUI();
    void viewWillLayoutSubviews() override;
    std::shared_ptr<UIView> headView();

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;

private:
    void load(bool isHeader);
    std::shared_ptr<UIView> headView_;
};
