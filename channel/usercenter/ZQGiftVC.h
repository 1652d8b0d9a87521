// ZQGiftVC: the welfare tab's gift packs ("礼包"), the scene "ZQGiftVC" of the
// storyboard "ZQSuTabBarVC": filter buttons (tags 10, 11, ...: "lx" is the
// tag less 10) over a table as tall as its rows (120 each) of ZQGiftCell,
// on a card that the page's scroll view carries (its content follows the
// card's height, so every pack can be scrolled to).
// The list of "Sdkdetail1/card" for the chosen sub-account loads when the
// view loads, on each filter change and after each pack received.
//
// The reply is a bare array of packs: a reply of another kind counts as no
// packs (logged), rows that are no dictionaries are skipped. A failed load
// says "服务器错误" on the page and keeps the rows.
//
// Main thread only.
#pragma once

#include <vector>

#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class ZQGiftVC : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
    RT_CLASS_DECLARED(ZQGiftVC, UIViewController)
    RT_PROPERTY_WEAK(UIView, giftView, setGiftView)
    RT_PROPERTY_WEAK(UIView, btnsView, setBtnsView)
    RT_PROPERTY_WEAK(UIButton, oneBtn, setOneBtn)
    RT_PROPERTY_WEAK(UIButton, nowBtn, setNowBtn)
    RT_PROPERTY_WEAK(UITableView, tableView, setTableView)
    RT_PROPERTY_WEAK(NSLayoutConstraint, tableViewH, setTableViewH)

public:
    static constexpr CGFloat kRowHeight = 120;
    static constexpr CGFloat kCardMargin = 8;  // under the card, as above it

    void viewDidLoad() override;
    void initUI();
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void doBtnClick(const std::shared_ptr<UIButton>& sender);
    void loadData();
    const std::vector<Value>& dataSource() const { return dataSource_; }

    int64_t numberOfSectionsInTableView(UITableView&) override { return 1; }
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;

private:
    std::vector<Value> dataSource_;
};
