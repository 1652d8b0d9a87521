// ZQSuOrderVC: the games open for reservation ("游戏预约",
// "Sdkhome/bookinglist"), pushed from the home page, on the paged list base;
// its bar button "我的预约" pushes the player's own reservations
// (ZQSuMyOrderVC, the same list on its own route). Tapping any game opens
// the platform's box page in the system browser. No pull-down: the first
// page loads on opening, the footer loads the next ones.
//
// A reply's "lists", "now_page" and "total_page" are read at its top level
// (or under "c" when it holds them there). A refused first page ("a" other
// than 1) shows the server's "b"; a failed call ends the load quietly.
//
// Main thread only.
#pragma once

#include <memory>

#include "channel/usercenter/ZQRefreshViewController.h"
#include "channel/usercenter/ZQSuOrderModel.h"
#include "platform/ui/UIButton.h"

class ZQSuOrderVC : public ZQRefreshViewController {
    RT_CLASS_DECLARED(ZQSuOrderVC, ZQRefreshViewController)

public:
    static constexpr CGFloat kRowHeight = 90;

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    // 80 x 25, "我的预约", made on first use.
    std::shared_ptr<UIButton> navBtn();
    void goToMyOrderVc();

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;

    std::shared_ptr<ZQSuOrderModel> modelAt(size_t row);

protected:
    virtual const char* route() const { return "Sdkhome/bookinglist"; }
    virtual const char* pageTitle() const { return "游戏预约"; }
    virtual bool hasBarButton() const { return true; }

private:
    void load(bool isHeader);
    std::shared_ptr<UIButton> navBtn_;
};
