// ZQWelfareVC: the welfare tab's first page ("福利"), the scene "ZQWelfareVC"
// of the storyboard "ZQSuTabBarVC": three cards filled by one request
// ("Sdkdetail/fuli"): the rebate text with a button to the customer-service
// tab, the VIP table (a header row "等级" / "充值" over the game's levels, 44
// a row, starting expanded, collapsible to four rows when it has four or
// more) and the welfare text (collapsible to three lines when longer).
//
// A refusal shows the server's "b" and a failure "服务器错误" on the page; the
// cards then stay as laid out. A "c" of the wrong kind counts as no data, a
// "vipList" of the wrong kind as no levels; rows that are no dictionaries
// are skipped. The cards take the page's width and scroll as far as the
// last one reaches; the welfare text is measured at its label's width there.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "uikit/widgets/ZQShowLabel.h"

class ZQWelfareVC : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
    RT_CLASS_DECLARED(ZQWelfareVC, UIViewController)
    RT_PROPERTY_WEAK(UIView, fanliView, setFanliView)
    RT_PROPERTY_WEAK(UILabel, fanliL, setFanliL)
    RT_PROPERTY_WEAK(UIButton, fanliBtn, setFanliBtn)
    RT_PROPERTY_WEAK(UIView, vipView, setVipView)
    RT_PROPERTY_WEAK(UITableView, tableView, setTableView)
    RT_PROPERTY_WEAK(NSLayoutConstraint, tableViewH, setTableViewH)
    RT_PROPERTY_WEAK(NSLayoutConstraint, tableViewBottom, setTableViewBottom)
    RT_PROPERTY_WEAK(UIButton, vipBtn, setVipBtn)
    RT_PROPERTY_WEAK(UIView, fuliView, setFuliView)
    RT_PROPERTY_WEAK(ZQShowLabel, fuliL, setFuliL)
    RT_PROPERTY_WEAK(NSLayoutConstraint, fuliH, setFuliH)
    RT_PROPERTY_WEAK(NSLayoutConstraint, fuliBottom, setFuliBottom)
    RT_PROPERTY_WEAK(UIButton, fuliBtn, setFuliBtn)

public:
    static constexpr CGFloat kRowHeight = 44, kCollapsedTable = 176;
    // The space under the text while the expand control shows (the scene's).
    static constexpr CGFloat kFuliBottomWithButton = 44;

    void viewDidLoad() override;
    void initUI();
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void loadData();
    void doFanliBtnClick(const std::shared_ptr<UIButton>& sender);
    void showFuliOrClose(const std::shared_ptr<UIButton>& sender);
    void doVipBtnClick(const std::shared_ptr<UIButton>& sender);
    const std::vector<Value>& dataSource() const { return dataSource_; }
    // The welfare text's height for three lines.
    CGFloat threeLines() const;

    int64_t numberOfSectionsInTableView(UITableView&) override { return 1; }
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;

private:
    void show(const Value& data);
    // The welfare text's height, expand control and bottom space for the
    // label's width now; the expanded state is kept.
    void fitWelfareText();
    void fitContent();
    std::vector<Value> dataSource_;
    std::optional<CGFloat> measuredWidth_;  // the label's width the text was measured at
    std::string welfareText_;
};
