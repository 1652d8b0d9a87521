// ZQSuSubNameVC: the sub-account page ("小号管理", scene "ZQSuSubNameVC" of the
// storyboard "ZQSuTabBarVC"), pushed from the home page with the avatar and
// the home's logout: the account's sub-accounts for this game
// ("Sdkhome/myxiaohao"), rows that expand to role, level and server, adding
// one ("loginxiao/addxiaohao") and renaming one by a tap on its row
// ("Sdkhome/editxiaohao", keyed by the sub-account's user name). A name is
// 1 to 8 text units (a character outside the basic plane counts 2), sent as
// typed; others are refused with "请输入有效字符" before any request. Adding
// and renaming reload the list; a good list reply replaces it whole (every
// row folded again).
//
// Main thread only; replies arrive on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "channel/usercenter/ZQSuSubNameModel.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class ZQSuSubNameVC : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
    RT_CLASS_DECLARED(ZQSuSubNameVC, UIViewController)
    RT_PROPERTY_COPY(iconUrl, setIconUrl, rt::objectTypeCode("NSString"))
    RT_PROPERTY_WEAK(UIImageView, iconView, setIconView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UITableView, tableView, setTableView)
    RT_PROPERTY_WEAK(UIView, headView, setHeadView)
    RT_PROPERTY_WEAK(UIView, logoutBtn, setLogoutBtn)

public:
    static constexpr CGFloat kFoldedHeight = 66, kExpandedHeight = 96;
    static constexpr size_t kMaxNameLength = 8;

    void setLogoutBlock(std::function<void()> block) { logoutBlock_ = std::move(block); }
    const std::vector<std::shared_ptr<ZQSuSubNameModel>>& dataSource() const { return dataSource_; }

    void viewDidLoad() override;
    // The head under the navigation bar, the logout button above the tab
    // bar, the list filling what lies between.
    void viewWillLayoutSubviews() override;
    void loadData();
    void doLogout();
    void addSubName();
    void addSubNameWithName(const Value& name);
    void showEditSubnameAlterWithModel(const std::shared_ptr<ZQSuSubNameModel>& model);
    void doEditSubNameWithModelNickname(const std::shared_ptr<ZQSuSubNameModel>& model, const Value& name);

    // A name's length in text units (UTF-16), as the limit counts it.
    static size_t nameLength(const Value& name);

    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;

private:
    std::shared_ptr<ZQSuSubNameVC> self() { return std::static_pointer_cast<ZQSuSubNameVC>(shared_from_this()); }
    // An alert titled `title` asking for a name; a valid one goes to `use`.
    void askForName(const char* title, std::function<void(ZQSuSubNameVC&, const Value&)> use);
    void toast(const Value& message);

    std::function<void()> logoutBlock_;
    std::vector<std::shared_ptr<ZQSuSubNameModel>> dataSource_;
};
