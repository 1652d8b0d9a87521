/*
 * Shows the coupons a player may use and hands the chosen one to its owner. viewDidLoad places the
 * table in the panel, registers the cell nib, connects the table to this controller and then sends
 * the request. The reply passes through setCoupons, which keeps the coupons with numeric amounts
 * in dataSource_ and reloads the table, whose rows are read from that list. Choosing a row calls
 * couponsBlock_ and then dismisses the page.
 */
#include "channel/screens/ZQCouponsVC.h"

#include "channel/core/NSString+URLEncode.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/screens/ZQCouponsCell.h"
#include "channel/screens/ZQOpenURL.h"
#include "channel/screens/ZQPayMoney.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace {

constexpr const char* kCellID = "ZQCouponsCell";

// A coupon the list may offer: its value and least amount are numbers.
bool offerable(const std::shared_ptr<ZQCouponsModel>& coupon) {
    // The null check comes first, so the amounts are read only from a real coupon.
    return coupon && ZQPayMoney::amount(coupon->coupon_money()) && ZQPayMoney::amount(coupon->pay_money());
}

}  // namespace

std::shared_ptr<ZQCouponsVC> ZQCouponsVC::self() { return std::static_pointer_cast<ZQCouponsVC>(shared_from_this()); }

std::shared_ptr<UITableView> ZQCouponsVC::tableView() {
    // Built on first use, so viewDidLoad and setCoupons work on the same table whichever asks
    // first.
    if (!tableView_) {
        tableView_ = makeView<UITableView>(CGRectZero);
        tableView_->setBackgroundColor(UIColor::clearColor());
    }
    return tableView_;
}

CGFloat ZQCouponsVC::leftMargin() {
    const CGRect screen = UIScreen::mainScreen()->bounds();
    auto key = UIApplication::sharedApplication()->keyWindow();
    const bool inset = key && key->safeAreaInsets().bottom > 0;
    // The wide margin needs both a landscape screen and a bottom safe-area inset. A screen of 844
    // by 390 with a bottom inset of 21 gives 40; the same device upright gives 10.
    return screen.size.width > screen.size.height && inset ? 40 : 10;
}

void ZQCouponsVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto table = tableView();
    if (auto panel = couponsView()) {
        table->setFrame(panel->bounds());
        // The frame is only the panel's size at load time; the mask makes the table follow when
        // layout resizes the panel.
        table->setAutoresizingMask(
            static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
        panel->addSubview(table);
    }
    if (auto margin = left()) margin->setConstant(leftMargin());
    if (auto panel = couponsView()) {
        // A lower bound on the panel's leading edge. It starts at 0 because safe-area insets are
        // not settled while the view loads; viewWillLayoutSubviews supplies the real value.
        safeLeft_ = NSLayoutConstraint::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
            panel, NSLayoutAttributeLeading, NSLayoutRelationGreaterThanOrEqual, view(), NSLayoutAttributeLeading, 1,
            0);
        safeLeft_->setActive(true);
    }
    table->setRowHeight(kRowHeight);
    // The nib must be registered before any row is asked for, since dequeuing by index path
    // requires a known identifier.
    table->registerNibForCellReuseIdentifier(UINib::nibWithNibNameBundle(kCellID, NSString_URLEncode::getSdkBundle()),
                                             kCellID);
    UIEdgeInsets insets = table->contentInset();
    // Lets the last row scroll 50 points clear of the table's bottom edge.
    insets.bottom = 50;
    table->setContentInset(insets);
    auto me = self();
    // Each pointer shares this controller's ownership but points at a different base part, hence
    // the two separate casts.
    table->setDataSource(std::shared_ptr<UITableViewDataSource>(me, static_cast<UITableViewDataSource*>(me.get())));
    table->setDelegate(std::shared_ptr<UITableViewDelegate>(me, static_cast<UITableViewDelegate*>(me.get())));
    loadData();
}

void ZQCouponsVC::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    const CGFloat inset = view()->safeAreaInsets().left;
    // Changing a constant asks for another layout pass, so it is set only when the inset differs.
    if (safeLeft_ && safeLeft_->constant() != inset) safeLeft_->setConstant(inset);
}

void ZQCouponsVC::loadData() {
    auto vale = ShareVale::sharedInstance();
    const Value sub = vale->xiaohao_id();
    Value params = Value::dictionary({{"z", vale->userName()},
                                      {"b", vale->appID()},
                                      {"e", vale->gameID()},
                                      {"f", vale->chanelid()},
                                      {"mm", money()},
                                      {"xiaohao_id", Value(sub ? sub.description() : std::string())}});
    // The request may outlive the page. A weak pointer lets the page go, and a late reply then
    // finds nothing to update.
    std::weak_ptr<ZQCouponsVC> weak = self();
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        ZQRouteTable::entry(ZQRouteTable::kGetCoupons), params,
        [weak](const Value& reply) {
            auto me = weak.lock();
            // Any reply other than a dictionary whose code is 1 leaves the list as it was, as does
            // a failed request.
            if (!me || !reply.isDictionary() || !(reply["code"] && reply["code"].integerValue() == 1)) return;
            me->setCoupons(reply["data"]);
        },
        [](const Value&) {});
}

void ZQCouponsVC::setCoupons(const Value& list) {
    // A list that is not an array adds no rows, but the reload below still runs.
    for (size_t i = 0; list.isArray() && i < list.count(); ++i) {
        auto coupon = ZQCouponsModel::initWithDictionary(list[i]);
        if (offerable(coupon)) dataSource_.push_back(coupon);
        else NSLog("ZQCouponsVC: a coupon without a numeric value is not offered");
    }
    tableView()->reloadData();
}

void ZQCouponsVC::doCancel(const Value&) { dismissViewControllerAnimatedCompletion(true, nullptr); }

void ZQCouponsVC::goToGameBox() {
    ZQOpenURL::openInSystem(ShareVale::sharedInstance()->iosWapBoxUrl(), "ZQCouponsVC");
    dismissViewControllerAnimatedCompletion(true, nullptr);
}

int64_t ZQCouponsVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource_.size());
}

std::shared_ptr<UITableViewCell> ZQCouponsVC::tableViewCellForRowAtIndexPath(UITableView& table,
                                                                             const NSIndexPathRef& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifierForIndexPath(kCellID, indexPath);
    auto coupon = std::dynamic_pointer_cast<ZQCouponsCell>(cell);
    const auto row = static_cast<size_t>(indexPath->row());
    // The dequeued cell is returned unfilled when it is of another class or the row lies past the
    // data, because the table must be given a cell.
    if (!coupon || row >= dataSource_.size()) return cell;
    coupon->setModel(dataSource_[row]);
    // The table keeps its cells and the page keeps the table, so a strong capture would form a
    // cycle and the page would never be freed.
    std::weak_ptr<ZQCouponsVC> weak = self();
    coupon->setCouponsBlock([weak](const std::shared_ptr<ZQCouponsModel>& chosen) {
        auto me = weak.lock();
        if (!me || !me->couponsBlock_) return;
        // The call runs on a copy, so the function stays alive even if the owner replaces
        // couponsBlock_ from inside it.
        auto block = me->couponsBlock_;
        block(chosen);
        me->dismissViewControllerAnimatedCompletion(true, nullptr);
    });
    return coupon;
}

RT_REGISTER(ZQCouponsVC, RT_OP("doCancel:", &ZQCouponsVC::doCancel), RT_OP("goToGameBox", &ZQCouponsVC::goToGameBox));
RT_CLASS_DEFINED(ZQCouponsVC)
