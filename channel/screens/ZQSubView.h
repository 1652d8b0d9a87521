// ZQSubView: the sub-account choice, the last step of every login, on the
// login card. It lists the main account's sub-accounts ("loginxiao/xiaohao"),
// lets the player add one by name (1 to 8 characters, "loginxiao/addxiaohao",
// the server answering with the whole list), records the login of the chosen
// one in the server's login log ("Index/adddllog", with the route table's
// version) and then hands the chosen record to the login controller through
// loginBlock. Loaded from the nib "ZQSubView" of the SDK bundle
// (UIView_Extension::ViewFromXib); the login controller makes it once, sets
// myVC, loginBlock and deadEndBlock, and calls loadData before putting it on
// the card.
//
// Dead ends: when the list cannot be had (a transport failure) or the login
// log refuses the chosen sub-account (after its alert), the view takes
// itself off the card, toasts why on the top window and calls deadEndBlock:
// the login controller shows its login panes again (HUD hidden, its login
// answer dropped). No entry block is called on either road.
//
// A request in flight makes its control ignore taps: no second add while
// one runs, no other choice while the login log of one is pending.
//
// Main thread only; the API clients answer on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "channel/core/ZQSubViewModel.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class ZQSubView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
    RT_CLASS_DECLARED(ZQSubView, UIView)
    RT_PROPERTY_WEAK(UIViewController, myVC, setMyVC)
    RT_PROPERTY_WEAK(UITableView, tableView, setTableView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UIImageView, iconView, setIconView)

public:
    using LoginBlock = std::function<void(const std::shared_ptr<ZQSubViewModel>& model)>;
    static constexpr CGFloat kRowHeight = 55;
    static constexpr size_t kMaxNameLength = 8;  // UTF-16 units

    void setLoginBlock(LoginBlock block) { loginBlock_ = std::move(block); }
    void setDeadEndBlock(std::function<void()> block) { deadEndBlock_ = std::move(block); }
    // The rows, in the server's order (empty until a list arrives).
    const std::vector<std::shared_ptr<ZQSubViewModel>>& dataSource() const { return dataSource_; }

    void awakeFromNib() override;
    void _initUI();
    // Shows the main account's name and asks for its sub-accounts.
    void loadData();
    // The add button: a dialog asking for the new name.
    void addSub(const Value& sender);
    void addSubNameWithName(const Value& name);
    void checkLoginDataWithModel(const std::shared_ptr<ZQSubViewModel>& model);
    // The refusal alert; its "确定" ends on doLogout and the dead end.
    void showAlterWithTitle(const Value& message);
    // Empties the list and takes the view off the card.
    void doLogout();

    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;

private:
    std::shared_ptr<ZQSubView> self();
    void setRows(const Value& list);
    void deadEnd(const Value& message);

    LoginBlock loginBlock_;
    std::function<void()> deadEndBlock_;
    std::vector<std::shared_ptr<ZQSubViewModel>> dataSource_;
    bool adding_ = false, choosing_ = false;
};
