/*
 * Drives a tabbed, paged coupon list. A tab tap changes the current status and starts a first-page
 * load; load() sends that status with the page number, and the reply's rows become models in the
 * base class's data source, from which the cells are filled. Each request carries the token from
 * beginListLoad, so an answer that a newer load has overtaken can be told apart and dropped. The
 * status has to be set before a load starts, because the request and the cells both read it.
 */
#include "channel/usercenter/ZQSuMyCouponVC.h"

#include <algorithm>

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQSuMyCouponCell.h"
#include "channel/usercenter/ZQSuPages.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIWindow.h"
#include "uikit/widgets/UIColor+XTExtention.h"

namespace {
constexpr const char* kMyCouponCellID = "ZQSuMyCouponCell";
constexpr const char* kChosen = "#4958A7";
}  // namespace

void ZQSuMyCouponVC::viewDidLoad() {
    ZQRefreshViewController::viewDidLoad();
    initUI();
}

void ZQSuMyCouponVC::initUI() {
    navTitleL()->setText(Value("我的抵扣券"));
    navTitleL()->sizeToFit();
    // Set before the refresh at the end, which sends it as the first request's status.
    status_ = "1";
    view()->addSubview(topView());
    tableView()->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(245 / 255.0, 245 / 255.0, 245 / 255.0, 1));
    const CGRect bounds = view()->bounds();
    const CGFloat top = CGRectGetMaxY(topView()->frame());
    // A starting frame only: the bar is still at the view's top here, so the table begins at 45.
    // viewWillLayoutSubviews moves both once the room under the bars is known.
    tableView()->setFrame(CGRectMake(0, top, bounds.size.width, bounds.size.height - top));
    // Must precede any row: dequeuing by index path needs a nib registered under the same
    // identifier.
    tableView()->registerNibForCellReuseIdentifier(
        UINib::nibWithNibNameBundle(kMyCouponCellID, NSString_URLEncode::getSdkBundle()), kMyCouponCellID);
    tableView()->setRowHeight(kRowHeight);
    // Comes last, when the table, its cell nib and the status are all in place.
    tableViewDidTriggerHeaderRefresh();
}

void ZQSuMyCouponVC::viewWillLayoutSubviews() {
    ZQRefreshViewController::viewWillLayoutSubviews();
    // The bar and its tabs follow the view's width.
    const CGRect bounds = view()->bounds();
    auto bar = topView();
    const CGRect room = ZQSuPages::roomUnderBars(*this);
    // The bar starts where the navigation bar's area ends, so its y is not 0 once laid out.
    bar->setFrame(CGRectMake(0, CGRectGetMinY(room), bounds.size.width, kTabHeight));
    // Same split as in topView(), repeated because the buttons were sized for the width known at
    // creation.
    const CGFloat width = bounds.size.width / 3;
    for (int64_t i = 0; i < 3; ++i)
        if (auto button = bar->viewWithTag(10 + i))
            button->setFrame(CGRectMake(static_cast<CGFloat>(i) * width, 0, width, kTabHeight));
    // Runs after the buttons are resized, since their centres have just moved; only x follows the
    // chosen tab, y stays at the bar's bottom edge.
    if (auto line = indicator(); line && nowBtn()) line->setCenter(CGPointMake(nowBtn()->center().x, line->center().y));
    const CGFloat top = CGRectGetMaxY(bar->frame());
    // The height is what remains of the room below the bar, held at 0 or more so that a very low
    // view can't give a negative height.
    tableView()->setFrame(CGRectMake(0, top, bounds.size.width, std::max<CGFloat>(0, CGRectGetMaxY(room) - top)));
}

// Builds the bar once and returns the cached view afterwards, so layout passes can call it freely.
// topView_ owns the buttons and the line through its subviews; indicator and nowBtn are weak and
// stay valid only while those remain in the bar.
std::shared_ptr<UIView> ZQSuMyCouponVC::topView() {
    if (topView_) return topView_;
    const CGFloat width = view()->bounds().size.width;
    topView_ = makeView<UIView>(CGRectMake(0, 0, width, kTabHeight));
    topView_->setBackgroundColor(UIColor::whiteColor());
    // 45 - 3 puts the line at y 42, flush with the bar's bottom edge.
    auto line = makeView<UIView>(CGRectMake(0, kTabHeight - 3, 40, 3));
    line->setBackgroundColor(UIColor_XTExtention::colorWithHexString(kChosen));
    setIndicator(line);
    // Runs parallel to the titles below: position i holds the status sent by the button tagged 10
    // + i, so both lists must change together.
    statusArr_ = {"1", "2", "0"};
    const char* const titles[] = {"可用", "已使用", "不可用"};
    const CGFloat w = width / 3;
    for (int64_t i = 0; i < 3; ++i) {
        auto button = makeView<UIButton>(CGRectMake(static_cast<CGFloat>(i) * w, 0, w, kTabHeight));
        button->setTag(10 + i);
        button->setTitleForState(Value(titles[i]), UIControlStateNormal);
        button->setTitleColorForState(UIColor_XTExtention::colorWithHexString("#959697"), UIControlStateNormal);
        // The disabled state doubles as "chosen": disabling a tab gives it this colour and stops
        // further taps on it.
        button->setTitleColorForState(UIColor_XTExtention::colorWithHexString(kChosen), UIControlStateDisabled);
        button->titleLabel()->setFont(UIFont::systemFontOfSize(15));
        button->titleLabel()->sizeToFit();
        button->addTargetActionForControlEvents(shared_from_this(), "btnClick:", UIControlEventTouchUpInside);
        topView_->addSubview(button);
        if (i == 0) {
            button->setEnabled(false);
            button->titleLabel()->setFont(UIFont::systemFontOfSize(16));
            // The button already has its frame, so its centre is usable: on a bar 375 wide each
            // tab is 125 and the line centres at 62.5.
            line->setCenter(CGPointMake(button->center().x, line->center().y));
            setNowBtn(button);
        }
    }
    // Added after the buttons, which fill the bar's whole height, so that the line is drawn above
    // them.
    topView_->addSubview(line);
    return topView_;
}

// Switches tab: swaps the enabled states, animates fonts and line, then records the new tab and
// status and reloads. Nothing happens for a null sender or the tab already chosen.
void ZQSuMyCouponVC::btnClick(const std::shared_ptr<UIButton>& sender) {
    auto old = nowBtn();
    if (!sender || sender == old) return;
    // Tag 12 gives index 2, hence status "0"; a tag outside 10 to 12 is ignored before anything
    // has changed.
    const int64_t index = sender->tag() - 10;
    if (index < 0 || index >= static_cast<int64_t>(statusArr_.size())) return;
    sender->setEnabled(false);
    if (old) old->setEnabled(true);
    // The animation holds weak references, so it doesn't keep the bar's views alive after the page
    // is gone.
    std::weak_ptr<UIButton> tapped = sender, before = old;
    std::weak_ptr<UIView> line = indicator();
    UIView::animateWithDurationAnimations(0.25, [tapped, before, line] {
        auto now = tapped.lock();
        if (!now) return;
        now->titleLabel()->setFont(UIFont::systemFontOfSize(16));
        if (auto previous = before.lock()) previous->titleLabel()->setFont(UIFont::systemFontOfSize(15));
        if (auto bar = line.lock()) bar->setCenter(CGPointMake(now->center().x, bar->center().y));
    });
    setNowBtn(sender);
    // Has to come before the refresh, or the request would go out with the previous tab's status.
    status_ = statusArr_[static_cast<size_t>(index)];
    tableViewDidTriggerHeaderRefresh();
}

// Gives null for a row past the end, so a row number that no longer fits the data source does not
// index outside it.
std::shared_ptr<ZQSuCouponModel> ZQSuMyCouponVC::modelAt(size_t row) {
    if (row >= dataSource().size()) return nullptr;
    return dataSource()[row].as<ZQSuCouponModel>();
}

void ZQSuMyCouponVC::tableViewDidTriggerHeaderRefresh() { load(true); }

void ZQSuMyCouponVC::tableViewDidTriggerFooterRefresh() { load(false); }

// Requests one page: the first for a header refresh, the next for a footer one. The base class
// chooses the page number and keeps the paging state; this method supplies the parameters, the row
// conversion and the way each outcome ends the load.
void ZQSuMyCouponVC::load(bool isHeader) {
    auto share = ShareVale::sharedInstance();
    // Taken before the request is built: it holds the page number to ask for and identifies this
    // load when the answer arrives.
    const ListLoad load = beginListLoad(isHeader);
    std::vector<std::pair<Value, Value>> entries = {{Value("username"), share->userName()},
                                                    {Value("gid"), share->gameID()},
                                                    {Value("cpsId"), share->chanelid()},
                                                    {Value("appid"), share->appID()},
                                                    {Value("status"), Value(status_)}};
    // No sub-account chosen: the key is left out.
    if (const Value sub = share->xiaohao_id()) entries.emplace_back(Value("xiaohao_id"), sub);
    entries.emplace_back(Value("pagecode"), Value(int64_t{load.asked}));
    // The callbacks hold the page weakly, so a pending request doesn't keep a closed page alive.
    std::weak_ptr<ZQSuMyCouponVC> weak = std::static_pointer_cast<ZQSuMyCouponVC>(shared_from_this());
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        "Sdkhomexiao/mycoupon", Value::dictionaryFromEntries(std::move(entries)),
        [weak, load](const Value& reply) {
            auto self = weak.lock();
            // Checked before the reply is looked at: after a quick tab switch, the older tab's
            // answer must not put its rows under the new status.
            if (!self || self->isSuperseded(load)) return;
            if (!reply.isDictionary()) {
                NSLog("ZQSuMyCouponVC: the coupon list is no dictionary; no rows taken");
                // The load still has to be ended here; returning alone would leave it open.
                self->failListLoad(load);
                return;
            }
            // Turns one row into a model wrapped in a Value, or into an empty Value when no model
            // can be made from it.
            self->takeListReply(reply, load, [](const Value& row) {
                auto model = ZQSuCouponModel::withRow(row);
                return model ? Value::object(model) : Value();
            });
        },
        [weak, load](const Value&) {
            if (auto self = weak.lock()) self->failListLoad(load);
        });
}

int64_t ZQSuMyCouponVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource().size());
}

std::shared_ptr<UITableViewCell> ZQSuMyCouponVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                                const NSIndexPathRef& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kMyCouponCellID, indexPath);
    // Model and status are set on every dequeue, because a reused cell may still carry the ticket
    // of another tab.
    if (auto row = std::dynamic_pointer_cast<ZQSuMyCouponCell>(cell)) {
        row->setModel(modelAt(static_cast<size_t>(indexPath->row())));
        row->setStatus(Value(status_));
    }
    return cell;
}

// The name "btnClick:" must match the action string given to the tab buttons in topView(), as the
// tap is dispatched by that name.
RT_REGISTER(ZQSuMyCouponVC, RT_OP("btnClick:", &ZQSuMyCouponVC::btnClick), RT_OP("_initUI", &ZQSuMyCouponVC::initUI));
RT_CLASS_DEFINED(ZQSuMyCouponVC)
