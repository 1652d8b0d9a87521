/*
 * Lists guides a page at a time and opens the chosen one. Header and footer refreshes both go
 * through load, which takes the page number from the base class, sends the request and hands the
 * reply back to the base class's loading. The table then reads its rows straight from dataSource,
 * one per guide, and a tap pushes a web page for that entry.
 */
#include "channel/usercenter/community/ZQStrategyVC.h"

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/community/ZQStrategyCell.h"
#include "platform/foundation/Format.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINib.h"
#include "uikit/widgets/UIImage+ZQColor.h"

void ZQStrategyVC::viewDidLoad() {
    ZQRefreshViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::clearColor());
    // The nib has to be registered before rows are asked for, since dequeuing by index path
    // requires a registered identifier.
    tableView()->registerNibForCellReuseIdentifier(
        UINib::nibWithNibNameBundle(kCellID, NSString_URLEncode::getSdkBundle()), kCellID);
    tableView()->setRowHeight(243);
    tableView()->setBackgroundColor(UIColor::clearColor());
    // The first page is requested by calling the refresh handler directly, so loading this view is
    // what starts the network traffic.
    tableViewDidTriggerHeaderRefresh();
}

void ZQStrategyVC::viewWillLayoutSubviews() {
    ZQRefreshViewController::viewWillLayoutSubviews();
    const CGRect b = view()->bounds();
    tableView()->setFrame(CGRectMake(0, 0, b.size.width, b.size.height));
    // Done after the table's frame is set, because the centre is taken from that frame.
    tempView()->setCenter(tableView()->center());
}

std::shared_ptr<UIView> ZQStrategyVC::tempView() {
    // Built once and kept, so the same view can be shown and removed as the list empties and
    // fills.
    if (!tempView_) tempView_ = makeEmptyView("此游戏暂无攻略，敬请期待哦~");
    return tempView_;
}

void ZQStrategyVC::tableViewDidTriggerHeaderRefresh() { load(true); }

void ZQStrategyVC::tableViewDidTriggerFooterRefresh() { load(false); }

void ZQStrategyVC::load(bool isHeader) {
    auto share = ShareVale::sharedInstance();
    // Begun before the parameters are built, because load.asked supplies "pagecode"; the same load
    // goes along with the request.
    const ListLoad load = beginListLoad(isHeader);
    const Value parameters = Value::dictionary({{"username", share->userName()},
                                                {"gid", share->gameID()},
                                                {"cpsId", share->chanelid()},
                                                {"type", "ios"},
                                                {"appid", share->appID()},
                                                {"pagecode", Value(int64_t{load.asked})}});
    loadBarePage("Sdkdetail/gonglue", parameters, load, tempView());
}

int64_t ZQStrategyVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource().size());
}

std::shared_ptr<UITableViewCell> ZQStrategyVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                              const NSIndexPathRef& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kCellID, indexPath);
    const auto row = static_cast<size_t>(indexPath->row());
    // A row beyond the data still has to return a cell, so it is returned without being filled.
    if (auto guide = std::dynamic_pointer_cast<ZQStrategyCell>(cell); guide && row < dataSource().size())
        guide->setDic(dataSource()[row]);
    return cell;
}

void ZQStrategyVC::tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPathRef& indexPath) {
    const auto row = static_cast<size_t>(indexPath->row());
    auto web = ZQSuWebVC::fromStoryboard();
    // A negative row turns into a huge size_t and fails the same bounds test. This stands before
    // the row is read and before the page is pushed.
    if (row >= dataSource().size() || !web || !navigationController()) return;
    web->setName(Value(""));
    web->setUrl(dataSource()[row]["openurl"]);
    web->setIsShowSuperVc(true);
    navigationController()->pushViewControllerAnimated(web, true);
}

RT_REGISTER(ZQStrategyVC);
RT_CLASS_DEFINED(ZQStrategyVC)
