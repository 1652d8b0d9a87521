// ZQPingTwoVC: the replies of one comment, pushed by the comment list with
// the list's own record as headModel. The comment stands at the top as the
// table's header (ZQPingTwoHead, built on the first appearance with the
// model's headH), the replies follow in pages of the paged list base (page
// 1 when the page is built, the next ones through the footer; no pull-down
// refresh), and the comment bar at the bottom posts a reply ("pid" the
// comment's id). The list is not reloaded after a post.
//
// A refused first page shows the server's "b" and leaves the list as it
// was; a failed load shows nothing. A reply whose "c" is no dictionary, or
// whose "lists" is no array, gives no rows and is logged. A failed next
// page keeps `page`, so the footer asks for the same page again. Posting
// shows the server's "b" whatever its status, or "服务器错误".
//
// Main thread only; replies arrive on the main queue.
#pragma once

#include <memory>
#include <string>

#include "channel/usercenter/ZQRefreshViewController.h"
#include "channel/usercenter/community/ZQInputView.h"
#include "channel/usercenter/community/ZQPingModel.h"
#include "channel/usercenter/community/ZQPingTwoHead.h"

class ZQPingTwoVC : public ZQRefreshViewController, public ZQInputViewDelegate {
    RT_CLASS_DECLARED(ZQPingTwoVC, ZQRefreshViewController)
    RT_PROPERTY(std::shared_ptr<ZQPingModel>, headModel, setHeadModel)

public:
    static constexpr const char* kCellID = "ZQPingTwoCell";

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    std::shared_ptr<ZQPingTwoHead> headView();
    std::shared_ptr<ZQInputView> inputView();
    std::shared_ptr<ZQPingModel> modelAt(size_t row);

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;

    void inputViewDidClickSendButton(ZQInputView& bar) override;
    void doCommitWithText(const std::string& text);

private:
    void initUI();
    void load(bool isHeader);
    // 34 below the bar and 88 above the table on a screen with a bottom
    // safe area (from system 11), else 0 and 64.
    static bool hasBottomInset();
    std::shared_ptr<ZQPingTwoVC> self();

    std::shared_ptr<ZQPingTwoHead> headView_;
    std::shared_ptr<ZQInputView> inputView_;
};
