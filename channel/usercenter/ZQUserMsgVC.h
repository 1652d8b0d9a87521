// ZQUserMsgVC: the message centre ("消息中心"), pushed from the home page: the
// player's messages of "Mynews/listnews" page by page (on the paged list
// base), an unread dot per message. A tap opens the message's page in the
// general web page and, for an unread message, marks it read on the server
// ("Mynews/news"); only once the server confirmed does the dot go and
// refreshBlock lower the home page's badge.
//
// A refused first page shows the server's "b" and ends the load; a refused
// next page appends nothing.
//
// Main thread only.
#pragma once

#include <functional>

#include "channel/usercenter/ZQRefreshViewController.h"
#include "channel/usercenter/ZQUserMsgModel.h"

class ZQUserMsgVC : public ZQRefreshViewController {
    RT_CLASS_DECLARED(ZQUserMsgVC, ZQRefreshViewController)

public:
    static constexpr CGFloat kRowHeight = 82;

    void setRefreshBlock(std::function<void()> block) { refreshBlock_ = std::move(block); }

    void viewDidLoad() override;
    // The list fills the room between the bars.
    void viewWillLayoutSubviews() override;
    void initUI();
    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;
    void readNewsWithModelIndexPath(const std::shared_ptr<ZQUserMsgModel>& model, const NSIndexPathRef& indexPath);

    std::shared_ptr<ZQUserMsgModel> modelAt(size_t row);

private:
    void load(bool isHeader);
    std::function<void()> refreshBlock_;
};
