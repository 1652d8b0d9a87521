// ZQPingVC: the game comments, the second page of the strategy tab: a banner
// that opens the comment rules, a title with the sort menu ("按时间" sends
// "px" 0, "按热度" 1, the order the page starts with), the comments in pages
// of the paged list base, and the comment bar with its emoji keyboard,
// through which the user posts. Tapping a comment opens its replies (the
// page "ZQPingTwoVC", found by its class name).
//
// A reply whose "c" is no dictionary, or whose "lists" is no array, gives
// no rows and is logged; a refused first page shows the server's "b",
// keeps the rows and ends the header's refreshing. Posting shows the
// server's "b" (or "服务器错误"); the list is not reloaded after a post.
//
// Held in landscape the page is short, so the banner and the sort bar are
// the list's table header: they keep their look and places (banner 44 high,
// the bar 10 under it) but scroll away with the comments, which get the
// whole room down to the comment bar.
//
// Main thread only; replies arrive on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/usercenter/ZQRefreshViewController.h"
#include "channel/usercenter/community/ZQInputView.h"
#include "channel/usercenter/community/ZQPingModel.h"
#include "platform/ui/UIImageView.h"
#include "uikit/widgets/QDMDropdownMenu.h"

class ZQPingVC : public ZQRefreshViewController,
                 public ZQInputViewDelegate,
                 public QDMDropdownMenuDataSource,
                 public QDMDropdownMenuDelegate {
    RT_CLASS_DECLARED(ZQPingVC, ZQRefreshViewController)
    RT_PROPERTY(int64_t, flag, setFlag)

public:
    static constexpr const char* kCellID = "ZQPingCell";

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

    std::shared_ptr<ZQInputView> inputView();
    std::shared_ptr<UIView> topView();
    std::shared_ptr<QDMDropdownMenu> menu();
    std::shared_ptr<UIImageView> picView();
    // The table header holding the banner and the sort bar.
    std::shared_ptr<UIView> headView();
    const std::vector<std::string>& menuArr() const { return menuArr_; }
    std::shared_ptr<ZQPingModel> modelAt(size_t row);

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;

    uint64_t numberOfOptionsInDropdownMenu(QDMDropdownMenu& menu) override;
    double dropdownMenuHeightForOptionAtIndex(QDMDropdownMenu& menu, uint64_t index) override;
    Value dropdownMenuTitleForOptionAtIndex(QDMDropdownMenu& menu, uint64_t index) override;
    void dropdownMenuDidSelectOptionAtIndexOptionTitle(QDMDropdownMenu& menu, uint64_t index,
                                                       const Value& title) override;

    void inputViewDidClickSendButton(ZQInputView& bar) override;
    void doCommitWithText(const std::string& text);
    void goToRoleVC();

private:
    // The list filling the view down to the input bar, the banner and the
    // sort bar in its header.
    void layoutPage();
    std::optional<CGSize> laidOutSize_;

    void load(bool isHeader);
    std::shared_ptr<ZQPingVC> self();

    std::shared_ptr<ZQInputView> inputView_;
    std::shared_ptr<UIView> topView_;
    std::shared_ptr<UIView> headView_;
    std::shared_ptr<QDMDropdownMenu> menu_;
    std::shared_ptr<UIImageView> picView_;
    std::vector<std::string> menuArr_;
};
