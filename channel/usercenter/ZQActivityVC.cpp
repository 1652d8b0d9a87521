/*
 * Shows the activities as a paged list on top of the refresh base class. Loading runs from
 * viewDidLoad or a pull through load(), which takes a ticket from beginListLoad and hands it on to
 * loadBarePage together with the empty notice. The table callbacks then read the rows from
 * dataSource(), each checking its index against the list's size. A tapped row's address must pass
 * isWebAddress before a web page is pushed.
 */
#include "channel/usercenter/ZQActivityVC.h"

#include <algorithm>
#include <cctype>

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQActivityCell.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINib.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {
constexpr const char* kActivityCellID = "ZQActivityCell";
}  // namespace

void ZQActivityVC::viewDidLoad() {
    ZQRefreshViewController::viewDidLoad();
    initUI();
}

void ZQActivityVC::initUI() {
    view()->setBackgroundColor(UIColor::clearColor());
    tableView()->setBackgroundColor(UIColor::clearColor());
    // The nib must be registered before the first dequeue, which asks for this same identifier.
    tableView()->registerNibForCellReuseIdentifier(
        UINib::nibWithNibNameBundle(kActivityCellID, NSString_URLEncode::getSdkBundle()), kActivityCellID);
    // The actual heights come from tableViewHeightForRowAtIndexPath, which measures each title.
    tableView()->setRowHeight(UITableViewAutomaticDimension);
    setShowRefreshHeader(true);
    // The first page is fetched by the same path as a pull on the header, so both ask for the list
    // from its start.
    tableViewDidTriggerHeaderRefresh();
}

void ZQActivityVC::viewWillLayoutSubviews() {
    ZQRefreshViewController::viewWillLayoutSubviews();
    const CGRect b = view()->bounds();
    tableView()->setFrame(CGRectMake(0, 0, b.size.width, b.size.height));
    // The notice is centred whether or not it is on screen, so it is already in place when it gets
    // shown. This call may also be the one that creates it.
    tempView()->setCenter(tableView()->center());
}

std::shared_ptr<UIView> ZQActivityVC::tempView() {
    if (!tempView_) tempView_ = makeEmptyView("此游戏暂无活动，敬请期待哦~");
    return tempView_;
}

void ZQActivityVC::tableViewDidTriggerHeaderRefresh() { load(true); }

void ZQActivityVC::tableViewDidTriggerFooterRefresh() { load(false); }

void ZQActivityVC::load(bool isHeader) {
    auto share = ShareVale::sharedInstance();
    // The ticket carries the page number to ask for (1 for a first header load, 2 for the footer
    // load after it). It must be taken before the parameters are built and passed on unchanged
    // with the request.
    const ListLoad load = beginListLoad(isHeader);
    const Value parameters = Value::dictionary({{"username", share->userName()},
                                                {"gid", share->gameID()},
                                                {"cpsId", share->chanelid()},
                                                {"appid", share->appID()},
                                                {"type", "ios"},
                                                {"pagecode", Value(int64_t{load.asked})}});
    loadBarePage("Sdkdetail/gameActivity", parameters, load, tempView());
}

int64_t ZQActivityVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource().size());
}

std::shared_ptr<UITableViewCell> ZQActivityVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                              const NSIndexPathRef& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kActivityCellID, indexPath);
    const auto row = static_cast<size_t>(indexPath->row());
    if (auto activity = std::dynamic_pointer_cast<ZQActivityCell>(cell); activity && row < dataSource().size())
        activity->setDic(dataSource()[row]);
    return cell;
}

CGFloat ZQActivityVC::tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) {
    const auto row = static_cast<size_t>(indexPath->row());
    // An index past the list's end is measured as an empty Value instead of reading outside the
    // list.
    return ZQActivityCell::heightForDic(row < dataSource().size() ? dataSource()[row] : Value(),
                                        tableView.bounds().size.width);
}

bool ZQActivityVC::isWebAddress(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    // The parameter is an unsigned char because tolower is undefined for negative values, which
    // bytes outside ASCII can be as plain char.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return (scheme == "http" || scheme == "https") && url.size() > colon + 3;
}

void ZQActivityVC::tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPathRef& indexPath) {
    const auto row = static_cast<size_t>(indexPath->row());
    if (row >= dataSource().size()) return;
    const std::string url = NSString_URLEncode::textString(dataSource()[row]["openurl"]);
    if (!isWebAddress(url)) {
        // Addresses carry user names and signs: the query stays out of the log.
        NSLog("ZQActivityVC: an activity address that is no web address was dropped: %@",
              url.substr(0, url.find_first_of("?#")));
        return;
    }
    auto web = ZQSuWebVC::fromStoryboard();
    // Without a storyboard page or a navigation controller the tap has no effect.
    if (!web || !navigationController()) return;
    web->setName(Value(""));
    web->setUrl(Value(url));
    web->setIsShowSuperVc(true);
    navigationController()->pushViewControllerAnimated(web, true);
}

// initUI is registered under the selector name "_initUI", so calls by name must use the
// underscore.
RT_REGISTER(ZQActivityVC, RT_OP("_initUI", &ZQActivityVC::initUI));
RT_CLASS_DEFINED(ZQActivityVC)
