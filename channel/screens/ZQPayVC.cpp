/*
 * Runs one purchase from the game's request to its callback, on a full-screen window of its own.
 * The opener checks the amount, fills the order and presents the screen; viewDidLoad then requests
 * the pay ways. Each choice of way, subsidy or coupon recomputes realMoney as couponMoney times
 * finalDiscount_. doPay branches by way: balance ways report to the game directly, while app and
 * web payments lead to a notice whose buttons report. Network, timer and notice callbacks hold the
 * screen weakly, and closed_ lets popAction do its work only once.
 */
#include "channel/screens/ZQPayVC.h"

#include <algorithm>

#include "channel/core/NSObject+ZQPayAPI.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQCouponsModel.h"
#include "channel/core/ZQPayPlug.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ZQBaseNav.h"
#include "channel/screens/ZQCouponsVC.h"
#include "channel/screens/ZQOpenURL.h"
#include "channel/screens/ZQPayCell.h"
#include "channel/screens/ZQPayMoney.h"
#include "channel/screens/ZQPayNoticeView.h"
#include "channel/screens/ZQWebPayVC.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIView+Extension.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "uikit/hud/ZQProgressHUD.h"
#include "uikit/widgets/DUVWindowManager.h"
#include "uikit/widgets/UIColor+XTExtention.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

// Used both as the nib's name and as the reuse identifier, so registering and dequeuing must keep
// using the same text.
constexpr const char* kPayCellID = "ZQPayCell";
// Also compared with the coupon button's title to detect the unusable state, so the title must be
// set from this constant.
constexpr const char* kNotUsable = "不可使用";
constexpr const char* kChooseCoupon = "选择抵扣券";
constexpr const char* kServerError = "服务器错误";
constexpr const char* kNotNotified = "无法通知服务器";
constexpr const char* kPaid = "支付成功";
constexpr const char* kPayFailed = "支付失败";

// Entries are weak, so the list does not keep a closed screen alive; openScreens removes the
// expired ones.
std::vector<std::weak_ptr<ZQPayVC>>& openList() {
    static NeverDestroyed<std::vector<std::weak_ptr<ZQPayVC>>> list;
    return *list;
}

std::shared_ptr<UIStoryboard> payStoryboard() {
    return UIStoryboard::storyboardWithNameBundle("ZQPayVC", NSString_URLEncode::getSdkBundle());
}

// An absent value is not 1, so a reply without "code" reads as failed and a row without "c" as
// having no subsidy.
bool isOneValue(const Value& value) { return value && value.integerValue() == 1; }
// A missing row gives way 0, for which doPay has no case and therefore does nothing.
int64_t payWayOf(const Value& row) { return row.isDictionary() ? row["z"].integerValue() : 0; }
double balance(const Value& value) { return value ? value.doubleValue() : 0; }

}  // namespace

// --- opening ---------------------------------------------------------------------------

void ZQPayVC::loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
    const Value& roleId, const Value& serviceId, const Value& money, const Value& cpExtend, const Value& productName,
    const Value& productDesc, ZQScreens::PaySuccess success, ZQScreens::PayFailed faild) {
    // The amount is checked before anything is kept.
    auto amount = ZQPayMoney::amount(money);
    if (!amount) {
        DUVMessage::showMessage(Value("金额格式异常"));
        return;
    }
    auto storyboard = payStoryboard();
    // The cast gives null both for a missing scene and for one of another class, so the check
    // below covers both.
    auto pay = storyboard
                   ? std::dynamic_pointer_cast<ZQPayVC>(storyboard->instantiateViewControllerWithIdentifier("ZQPayVC"))
                   : nullptr;
    if (!pay) {
        NSLog("ZQPayVC: the pay scene could not be loaded");
        return;
    }
    // The order is a shared object of its own, because a payment result can arrive after the
    // screen has gone.
    auto& order = *pay->order_;
    order.roleid = roleId;
    order.ServiceID = serviceId;
    order.ambrePayMoney = NSString_URLEncode::textValue(money);
    // Both working amounts start at the full price. couponMoney is the price after a coupon and
    // realMoney also has the factor applied: 6 yuan without a coupon at 0.88 keeps couponMoney 6
    // and gets realMoney 5.28.
    order.realMoney = order.couponMoney = order.ambrePayMoney.str().str();
    order.cpExtend = cpExtend;
    order.productName = productName;
    order.productDesc = productDesc;
    order.success = std::move(success);
    order.failed = std::move(faild);
    openList().push_back(pay);

    DUVHelperBtn::hide();
    auto navigation = make<ZQBaseNav>();
    navigation->initWithRootViewController(pay);
    navigation->setModalPresentationStyle(UIModalPresentationFullScreen);

    auto window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
    // The screen holds its window, and the window holds the screen through its root and the
    // navigation it presents. destoryWindow breaks this ring; without it neither would be freed.
    pay->keyWindow_ = window;
    window->setBackgroundColor(UIColor::whiteColor());
    // An empty root gives the window something to present the navigation from, so popAction can
    // close it with a dismissal.
    auto root = make<UIViewController>();
    root->init();
    window->setRootViewController(root);
    window->setHidden(false);
    // One level above the status bar puts the screen over windows of normal level.
    window->setWindowLevel(UIWindowLevelStatusBar + 1);
    root->presentViewControllerAnimatedCompletion(navigation, false, nullptr);
}

std::vector<std::shared_ptr<ZQPayVC>> ZQPayVC::openScreens() {
    std::vector<std::shared_ptr<ZQPayVC>> open;
    auto& list = openList();
    std::erase_if(list, [](const std::weak_ptr<ZQPayVC>& weak) { return weak.expired(); });
    // A closing screen is still listed until its fade ends, because keyWindow_ is reset in the
    // animation's completion.
    for (auto& weak : list)
        if (auto pay = weak.lock(); pay && pay->keyWindow_) open.push_back(pay);
    return open;
}

ZQPayVC::~ZQPayVC() {
    if (timer_) dispatch_source_cancel(timer_);
    NSLog("支付被销毁了");
}

// Needs a shared_ptr that already owns the screen; shared_from_this throws without one, so this
// cannot be called from the destructor.
std::shared_ptr<ZQPayVC> ZQPayVC::self() { return std::static_pointer_cast<ZQPayVC>(shared_from_this()); }

// Parsed anew from the order's text, which stays the one source of the full price; coupons and
// factors never change it.
NSDecimalNumber ZQPayVC::amount() const { return ZQPayMoney::decimal(order_->ambrePayMoney.description()); }

// --- loading -----------------------------------------------------------------------------

void ZQPayVC::viewDidLoad() {
    ZQBaseVC::viewDidLoad();
    // The table may ask for its rows before the reply arrives, so it starts with an empty array.
    dataSource_ = Value::array();
    SetBarTitleViewWithTitleImage(Value("充值中心"), UIImage_ZQColor::sdkImageNamed("quo_pay_titleIcon"));
    view()->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(250 / 255.0, 250 / 255.0, 250 / 255.0, 1));
    if (auto table = tableView()) {
        table->registerNibForCellReuseIdentifier(
            UINib::nibWithNibNameBundle(kPayCellID, NSString_URLEncode::getSdkBundle()), kPayCellID);
        table->setRowHeight(kRowHeight);
        auto me = self();
        // The screen implements several interfaces; the cast picks the right base and the aliasing
        // pointer shares the screen's ownership count.
        table->setDataSource(std::shared_ptr<UITableViewDataSource>(me, static_cast<UITableViewDataSource*>(me.get())));
        table->setDelegate(std::shared_ptr<UITableViewDelegate>(me, static_cast<UITableViewDelegate*>(me.get())));
    }
    // The subsidy bar stays collapsed until a reply switches it on.
    if (auto height = billionViewH()) height->setConstant(0);
    // Must come before initUI, which multiplies by discount_: with factors of 1 the full price
    // shows while the pay ways load.
    discount_ = billionDiscount_ = finalDiscount_ = NSDecimalNumber::one();
    initUI();
    loadData();
}

// The order's panel and the pay ways' panel side by side in the room that the
// navigation bar and the screen's rounded corners and home indicator leave;
// what they hold follows their width and height.
void ZQPayVC::viewWillLayoutSubviews() {
    ZQBaseVC::viewWillLayoutSubviews();
    layoutPanels();
}

void ZQPayVC::layoutPanels() {
    constexpr CGFloat kSide = 20, kEnd = 12, kGap = 20, kOrderShare = 380.0 / 784, kOrderLeast = 320;
    auto info = productNameL() ? productNameL()->superview() : nullptr;
    auto ways = tableView() ? tableView()->superview() : nullptr;
    // The frames below are in this view's coordinates, so both panels must be its direct children.
    if (!info || !ways || info->superview() != view() || ways->superview() != view()) return;
    const CGRect b = view()->bounds();
    const UIEdgeInsets safe = view()->safeAreaInsets();
    CGFloat top = safe.top;
    if (auto nav = navigationController(); nav && !nav->isNavigationBarHidden()) {
        auto bar = nav->navigationBar();
        // The bar's lower edge is converted to this view's coordinates and compared with the safe
        // area rather than added to it, so a safe area that already includes the bar is not
        // counted twice.
        top = std::max(top, CGRectGetMaxY(view()->convertRectFromView(bar->bounds(), bar.get())));
    }
    top += kEnd;
    const CGFloat bottom = b.size.height - std::max(kEnd, safe.bottom);
    const CGFloat left = std::max(kSide, safe.left), right = b.size.width - std::max(kSide, safe.right);
    const CGFloat width = right - left - kGap;
    // With a width of 844 and side insets of 47, left is 47, right 797 and width 730; 730 × 380 /
    // 784 = 353.8 gives 354 here and 376 for the pay ways. At a width of 600 the share would be
    // 291, so the least width of 320 applies.
    const CGFloat infoWidth = std::round(std::max(kOrderLeast, width * kOrderShare));
    const CGFloat height = std::max<CGFloat>(0, bottom - top);
    info->setFrame(CGRectMake(left, top, infoWidth, height));
    ways->setFrame(CGRectMake(left + infoWidth + kGap, top, right - left - infoWidth - kGap, height));
    // The list keeps inside its panel (it scrolls when the rows need more).
    auto listHeight = tableViewH();
    // Without rows the list height is left as it is.
    if (!listHeight || dataSource_.count() == 0) return;
    const CGFloat bar = billionViewH() ? billionViewH()->constant() : 0;
    // The list is as tall as its rows, but at most the panel's height without the subsidy bar, and
    // never negative.
    const CGFloat fits =
        std::min(static_cast<CGFloat>(dataSource_.count()) * kRowHeight, std::max<CGFloat>(0, height - bar));
    // Changing a constraint during layout asks for another pass, so it is written only when it
    // differs; otherwise layout could go on repeating.
    if (listHeight->constant() != fits) listHeight->setConstant(fits);
}

void ZQPayVC::initUI() {
    if (auto label = productNameL()) label->setText(order_->productName);
    if (auto label = moneyL()) label->setText(NSStringWithFormat("%@元", order_->ambrePayMoney));
    // Uses discount_, not finalDiscount_, so this is the price without the subsidy;
    // setPayViewWithPayStyleIsSupprotBillion replaces it once a way is selected.
    order_->realMoney = ZQPayMoney::times(ZQPayMoney::decimal(order_->couponMoney), discount_);
    if (auto label = realMoneyL()) label->setText(NSStringWithFormat("%@元", Value(order_->realMoney)));
    // The label counts in tenths of the price: a factor of 0.88 shows as 8.8 and 0.9 as 9.0.
    if (auto label = discountL())
        label->setText(NSStringWithFormat(
            "（%@折）", Value(ZQPayMoney::fixed(discount_.decimalNumberByMultiplyingByPowerOf10(1), 1))));
}

void ZQPayVC::loadData() {
    ZQProgressHUD::showHUDAddedToAnimated(view(), true);
    auto vale = ShareVale::sharedInstance();
    Value params = Value::dictionary(
        {{"zz", vale->userName()}, {"z", vale->appID()}, {"b", vale->gameID()}, {"bb", vale->chanelid()}});
    // The player may close the screen while the request runs; both callbacks then find it gone and
    // do nothing.
    std::weak_ptr<ZQPayVC> weak = self();
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        ZQRouteTable::entry(ZQRouteTable::kPayWays), params,
        [weak](const Value& reply) {
            if (auto me = weak.lock()) me->applyReply(reply);
        },
        [weak](const Value&) {
            auto me = weak.lock();
            if (!me) return;
            ZQProgressHUD::hideHUDForViewAnimated(me->view(), true);
            DUVMessage::showMessageWithSuperView(kServerError, me->view());
        });
}

void ZQPayVC::applyReply(const Value& reply) {
    ZQProgressHUD::hideHUDForViewAnimated(view(), true);
    // Nothing is stored until both the code and the data array have been checked, so a bad reply
    // leaves the earlier state as it was.
    if (!reply.isDictionary() || !isOneValue(reply["code"])) {
        DUVMessage::showMessageWithSuperView(reply.isDictionary() ? reply["msg"] : kServerError, view());
        return;
    }
    const Value data = reply["data"];
    if (!data.isArray()) {
        DUVMessage::showMessageWithSuperView(Value("数据格式错误"), view());
        return;
    }
    dataSource_ = data;
    // The balances are kept for the cells, which show them for ways 4, 1, 10 and 8 in the order
    // set here. An absent one shows as 0.
    setDjq(balance(reply["djq"]));
    setPtb(balance(reply["ttb"]));
    setXin(balance(reply["starcoin"]));
    setWallet(balance(reply["wallet"]));
    // An unusable factor becomes 1, so a reply without a discount charges the full price.
    discount_ = ZQPayMoney::factor(reply["discount"], "discount");
    const bool billion = reply["billion"].boolValue();
    if (auto height = billionViewH()) height->setConstant(billion ? kBillionBarHeight : 0);
    billionDiscount_ = ZQPayMoney::factor(reply["b_discount"], "b_discount");
    setIsBillionSupportCoupon(reply["coupon"].boolValue());
    if (auto label = billionShowL()) {
        // The subsidy is shown as a percentage off: a factor of 0.85 gives 1 − 0.85 = 0.15, times
        // 100 is 15. A missing factor counts as 1 and shows 0.
        auto off = NSDecimalNumber::one()
                       .decimalNumberBySubtracting(billionDiscount_)
                       .decimalNumberByMultiplyingByPowerOf10(2);
        label->setText(NSStringWithFormat("优惠%@%%", Value(ZQPayMoney::fixed(off, 0))));
    }
    if (auto table = tableView()) table->reloadData();
    if (auto height = tableViewH()) {
        // Every row's height, or what the panel has room for (the list then scrolls).
        CGFloat rows = static_cast<CGFloat>(data.count()) * kRowHeight;
        // Same limit as in layoutPanels, repeated because the row count has just changed. Without
        // a panel to measure, the full height of the rows is used.
        auto table = tableView();
        if (auto panel = table ? table->superview() : nullptr)
            rows =
                std::min(rows, std::max<CGFloat>(0, panel->bounds().size.height - (billion ? kBillionBarHeight : 0)));
        height->setConstant(rows);
    }
    // Puts the new general discount in force and redraws the prices with it, before any row is
    // selected.
    finalDiscount_ = discount_;
    initUI();
    std::weak_ptr<ZQPayVC> weak = self();
    // The first row is selected in a later turn of the main queue, after this reload rather than
    // within it.
    dispatch_async(dispatch_get_main_queue(), [weak, billion] {
        auto me = weak.lock();
        if (!me || me->dataSource_.count() == 0) return;  // an empty list: nothing to select, no subsidy step
        // Selecting a row from code does not call the table's delegate, so the index, the table's
        // mark and the prices are each set here.
        me->setSelectedIndex(0);
        if (auto table = me->tableView())
            table->selectRowAtIndexPathAnimatedScrollPosition(NSIndexPath::indexPathForRowInSection(0, 0), true,
                                                              UITableViewScrollPositionNone);
        const Value first = me->dataSource_[0];
        me->setPayViewWithPayStyleIsSupprotBillion(static_cast<uint64_t>(payWayOf(first)), isOneValue(first["c"]));
        // Presses the subsidy button once for the player, so the subsidy starts switched on if the
        // first way has "c" 1. Otherwise the click shows its message and changes nothing.
        if (billion) me->doBillionBtnClick(Value());
    });
}

// --- the pay ways --------------------------------------------------------------------------

Value ZQPayVC::selectedRow() const {
    const int64_t index = selectedIndex();
    // Covers a negative index, a list that is still empty and an index left over from a longer
    // list.
    if (index < 0 || static_cast<size_t>(index) >= dataSource_.count()) return Value();
    return dataSource_[static_cast<size_t>(index)];
}

// The button's selected state is the only record of whether the subsidy is on; a missing button
// reads as off.
bool ZQPayVC::billionOn() const {
    auto button = billionBtn();
    return button && button->isSelected();
}

void ZQPayVC::doBillionBtnClick(const Value&) {
    const Value row = selectedRow();
    if (!isOneValue(row.isDictionary() ? row["c"] : Value())) {
        DUVMessage::showMessageWithSuperView(Value("当前支付不支持百亿补贴"), view());
        return;
    }
    // The toggle comes first, because the recalculation below reads the button through billionOn.
    if (auto button = billionBtn()) button->setSelected(!button->isSelected());
    setPayViewWithPayStyleIsSupprotBillion(static_cast<uint64_t>(payWayOf(row)), true);
}

// Brings all prices in line with the chosen way. The order matters: the subsidy state decides the
// factor and whether a coupon may stay, those two give realMoney, and only then are the labels
// written.
void ZQPayVC::setPayViewWithPayStyleIsSupprotBillion(uint64_t style, bool isSupportBillion) {
    setPayStyle(style);
    auto button = billionBtn();
    // A way without the subsidy switches it off before the branch below reads billionOn again. The
    // button is not null here, since billionOn is true only when there is one.
    if (!isSupportBillion && billionOn()) {
        DUVMessage::showMessageWithSuperView(Value("该支付不支持百亿补贴"), view());
        button->setSelected(false);
    }
    auto coupon = couponBtn();
    if (billionOn() && isSupportBillion) {
        // The subsidy factor replaces the general discount; the two are never multiplied together.
        finalDiscount_ = billionDiscount_;
        if (isBillionSupportCoupon()) {
            setIsShowCoupon(true);
        } else {
            setIsShowCoupon(false);
            if (coupon) {
                coupon->setTitleForState(Value(kNotUsable), UIControlStateNormal);
                coupon->setTitleColorForState(UIColor_XTExtention::colorWithHexString("#969696"), UIControlStateNormal);
            }
            // The chosen coupon is dropped together with its effect on the price: for 100 yuan
            // less a coupon of 20, couponMoney goes from 80 back to 100. Clearing only the id
            // would leave a reduced price that no coupon explains.
            order_->cid = Value();
            order_->couponMoney = order_->ambrePayMoney.description();
        }
    } else {
        setIsShowCoupon(true);
        finalDiscount_ = discount_;
    }
    // Only the unusable text is replaced by the invitation to choose; the title of a coupon that
    // is still chosen stays.
    if (!order_->cid && isShowCoupon() && coupon &&
        coupon->titleForState(UIControlStateNormal).description() == kNotUsable) {
        coupon->setTitleForState(Value(kChooseCoupon), UIControlStateNormal);
        coupon->setTitleColorForState(UIColor_XTExtention::colorWithHexString("#6137E7"), UIControlStateNormal);
    }
    // The coupon comes off before the factor: 100 − 20 = 80, and 80 × 0.9 = 72.
    order_->realMoney = ZQPayMoney::times(ZQPayMoney::decimal(order_->couponMoney), finalDiscount_);
    // Way 1 shows the struck-through full price in coins, ten to the yuan, so 6.5 yuan reads 65.
    // The other ways show yuan.
    if (style == 1)
        setLinePrice(NSStringWithFormat(
            "%@平台币", Value(ZQPayMoney::fixed(amount().decimalNumberByMultiplyingByPowerOf10(1), 0))));
    else setLinePrice(NSStringWithFormat("%@元", order_->ambrePayMoney));
    showRealMoney();
    // A factor of 1 clears the label, so no discount is announced for the full price.
    if (auto label = discountL()) {
        label->setText(finalDiscount_ == NSDecimalNumber::one()
                           ? Value("")
                           : NSStringWithFormat(
                                 "（%@折）",
                                 Value(ZQPayMoney::fixed(finalDiscount_.decimalNumberByMultiplyingByPowerOf10(1), 1))));
    }
}

// A realMoney of 5.28 reads as 53 coins for way 1, 6 yuan for way 4 and 5.28 yuan otherwise.
// goToPtbPay and goToDjqPay send the amount through the same helpers, so a change in rounding here
// has to be made there too, or the player sees another sum than the one sent.
void ZQPayVC::showRealMoney() {
    auto label = realMoneyL();
    if (!label) return;
    const uint64_t style = payStyle();
    if (style == 1)
        label->setText(NSStringWithFormat("%@平台币", Value(ZQPayMoney::coinsRoundedUp(order_->realMoney))));
    else if (style == 4)
        label->setText(NSStringWithFormat("%@元", Value(ZQPayMoney::yuanRoundedUp(order_->realMoney))));
    else label->setText(NSStringWithFormat("%@元", Value(order_->realMoney)));
}

void ZQPayVC::setLinePrice(const Value& text) {
    auto label = moneyL();
    if (!label) return;
    auto struck = make<NSMutableAttributedString>(text.description());
    // The strike covers the text's whole length; the value 1 is the single-line style.
    struck->addAttributeValueRange(NSStrikethroughStyleAttributeName, Value(int64_t(1)), NSRange{0, struck->length()});
    label->setAttributedText(struck);
}

int64_t ZQPayVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource_.count());
}

std::shared_ptr<UITableViewCell> ZQPayVC::tableViewCellForRowAtIndexPath(UITableView& table,
                                                                         const NSIndexPathRef& indexPath) {
    auto cell = std::dynamic_pointer_cast<ZQPayCell>(
        table.dequeueReusableCellWithIdentifierForIndexPath(kPayCellID, indexPath));
    if (!cell) return table.dequeueReusableCellWithIdentifierForIndexPath(kPayCellID, indexPath);
    const auto row = static_cast<size_t>(indexPath->row());
    // A row past the end of the data yields an absent value, with which setDic clears the cell.
    const Value dic = row < dataSource_.count() ? dataSource_[row] : Value();
    cell->setDic(dic);
    if (auto money = cell->moneyL()) {
        // Only these four ways get a balance text. For the others setDic has hidden the label, so
        // text left from the cell's earlier use is not seen. The first two formats round to whole
        // units, the last two keep two decimals.
        switch (payWayOf(dic)) {
            case 1: money->setText(NSStringWithFormat("（余额:%.f平台币）", Value(ptb()))); break;
            case 4: money->setText(NSStringWithFormat("（余额:%.f元）", Value(djq()))); break;
            case 8: money->setText(NSStringWithFormat("（余额:%.2f元）", Value(wallet()))); break;
            case 10: money->setText(NSStringWithFormat("（余额:%.2f元）", Value(xin()))); break;
            default: break;
        }
    }
    // Set both ways on each pass, since a reused cell may have been the last row before.
    if (auto line = cell->line()) line->setHidden(row + 1 == dataSource_.count());
    return cell;
}

void ZQPayVC::tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPathRef& indexPath) {
    // Must come first, because selectedRow reads the index stored here.
    setSelectedIndex(indexPath->row());
    const Value row = selectedRow();
    setPayViewWithPayStyleIsSupprotBillion(static_cast<uint64_t>(payWayOf(row)),
                                           isOneValue(row.isDictionary() ? row["c"] : Value()));
}

// --- closing -------------------------------------------------------------------------------

void ZQPayVC::popAction() {
    // The button, a closed notice and a finished balance payment all lead here, so a second call
    // must find nothing left to do.
    if (closed_) return;
    closed_ = true;
    // A cashier of this screen's payment goes with it (its result still
    // comes, and is reported at once): none is left on a hidden window.
    if (handOver_) ZQPayPlug::sharedInstance()->leaveHandOver(handOver_);
    // Stopping the timer is not enough, as a poll's reply may still be on its way; with wxPending_
    // cleared, pollAnswered ignores it.
    pause();
    wxPending_ = false;
    hiddenLeftBtn();
    ZQProgressHUD::hideHUDForViewAnimated(view(), true);
    // Only the derived amounts and the coupon are cleared. ambrePayMoney and the callbacks stay,
    // because noticeClosed reports to the game after this and a payment result may come later
    // still.
    order_->realMoney.clear();
    order_->couponMoney.clear();
    order_->cid = Value();
    if (coverView_) coverView_->removeFromSuperview();
    // Only starts the fade; the window stays until the animation completes, so the steps below
    // still have their navigation.
    destoryWindow();
    if (!ShareVale::sharedInstance()->isHideSuspend()) DUVHelperBtn::show();
    auto navigation = navigationController();
    if (!navigation) return;
    // The title view sits in the navigation bar, not in this screen's view, so it has to be
    // removed by its tag.
    if (auto bar = navigation->navigationBar())
        if (auto title = bar->viewWithTag(kBarTitleViewTag)) title->removeFromSuperview();
    // With other screens below it this one is popped; as the root of its navigation it can only go
    // by dismissing the navigation.
    if (navigation->viewControllers().size() > 1) navigation->popViewControllerAnimated(false);
    else navigation->dismissViewControllerAnimatedCompletion(true, nullptr);
}

void ZQPayVC::destoryWindow() {
    std::weak_ptr<ZQPayVC> weak = self();
    // The animation holds the window weakly; keyWindow_ keeps it alive until the completion resets
    // it.
    std::weak_ptr<UIWindow> window = keyWindow_;
    UIView::animateWithDurationAnimationsCompletion(
        0.3,
        [window] {
            if (auto shown = window.lock()) shown->setBackgroundColor(UIColor::clearColor());
        },
        [weak, window](bool) {
            if (auto shown = window.lock()) {
                if (auto root = shown->rootViewController()) root->removeFromParentViewController();
                // Without its root the window no longer holds the navigation, which is one half of
                // breaking the ownership ring; resetting keyWindow_ below is the other.
                shown->setRootViewController(nullptr);
                shown->setHidden(true);
            }
            if (auto me = weak.lock()) me->keyWindow_.reset();
        });
}

// --- paying ---------------------------------------------------------------------------------

Value ZQPayVC::discountText() const { return Value(ZQPayMoney::fixed(finalDiscount_, 2)); }
// Sent with each order except the wallet's, whose call has no place for it.
Value ZQPayVC::subsidyFlag() const { return Value(billionOn() ? "1" : "0"); }

// Two guards work together: paying_ makes doPay return, and the disabled button shows the player
// that a call is running. App and web payments drop paying_ once the order exists but leave the
// button disabled until later.
void ZQPayVC::startCall() {
    paying_ = true;
    if (auto button = payBtn()) button->setEnabled(false);
}

void ZQPayVC::endCall() {
    paying_ = false;
    if (auto button = payBtn()) button->setEnabled(true);
}

void ZQPayVC::doPay() {
    if (paying_ || closed_) return;
    // Ways 5 and 31, and 6 and 32, run the same code with different request addresses. A code
    // without a case does nothing, and no call is started.
    switch (payStyle()) {
        case 1: goToPtbPay(); break;
        case 4: goToDjqPay(); break;
        case 5: goToAmbrepayAppPayWithUrl(ZQRouteTable::entry(ZQRouteTable::kAmbrepayAppPay)); break;
        case 31: goToAmbrepayAppPayWithUrl(ZQRouteTable::entry(ZQRouteTable::kAmbrepayAppOtherPay)); break;
        case 6: goToGFWxPayWithUrl(ZQRouteTable::entry(ZQRouteTable::kWxH5Pay)); break;
        case 32: goToGFWxPayWithUrl(ZQRouteTable::entry(ZQRouteTable::kWxH5OtherPay)); break;
        case 8: doWalletPay(); break;
        case 10: goToXinPay(); break;
        default: break;
    }
}

// Here the game hears of the success before the screen closes, unlike noticeClosed, which closes
// first. The button is not enabled again since the screen goes away.
void ZQPayVC::balancePaySucceeded(const Value& message) {
    paying_ = false;
    // A copy of the pointer keeps the order, and the callback being run, alive if the game drops
    // the screen from within it.
    auto order = order_;
    if (order->success) order->success(message, order->ambrePayMoney);
    popAction();
}

// The screen stays open with its button enabled, so the player can try again or pick another way;
// the game is told of every failed attempt.
void ZQPayVC::balancePayFailed(const Value& message, const Value& code) {
    DUVMessage::showMessageWithSuperView(message, view());
    endCall();
    auto order = order_;
    if (order->failed) order->failed(message, code, order->ambrePayMoney);
}

// This way works in coins. For 6 yuan at 0.88, realMoney is 5.28, so the full price goes out as
// "60.00" and the charge as "53".
void ZQPayVC::goToPtbPay() {
    startCall();
    const auto& o = *order_;
    std::weak_ptr<ZQPayVC> weak = self();
    NSObject_ZQPayAPI::
        doPtbPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
            Value(ZQPayMoney::fixed(amount().decimalNumberByMultiplyingByPowerOf10(1), 2)),
            Value(ZQPayMoney::coinsRoundedUp(o.realMoney)), o.cid, subsidyFlag(),
            Value(NSString_URLEncode::getOrderNumber()), discountText(), o.roleid, o.ServiceID, o.productName,
            o.productDesc, o.cpExtend,
            [weak](const std::shared_ptr<PtbPay>& result) {
                // A missing result object still counts as paid; only its message is absent.
                if (auto me = weak.lock()) me->balancePaySucceeded(result ? result->mesage() : Value());
            },
            [weak](const Value& message, const Value& code) {
                if (auto me = weak.lock()) me->balancePayFailed(message, code);
            });
}

// The charge is rounded up to whole yuan, so 5.28 is sent as 6, while the full price goes out as
// the order's own text.
void ZQPayVC::goToDjqPay() {
    startCall();
    const auto& o = *order_;
    std::weak_ptr<ZQPayVC> weak = self();
    NSObject_ZQPayAPI::doDjqPayWithMoneyRealMoneyCidSbDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
        o.ambrePayMoney, Value(ZQPayMoney::yuanRoundedUp(o.realMoney)), o.cid, subsidyFlag(), discountText(), o.roleid,
        o.ServiceID, o.productName, o.productDesc, o.cpExtend,
        [weak](const std::shared_ptr<DiscountPayWay>& result) {
            if (auto me = weak.lock()) me->balancePaySucceeded(result ? result->mesage() : Value());
        },
        [weak](const Value& message, const Value& code) {
            if (auto me = weak.lock()) me->balancePayFailed(message, code);
        });
}

// Sends realMoney unrounded, as showRealMoney shows it for this way.
void ZQPayVC::goToXinPay() {
    startCall();
    const auto& o = *order_;
    std::weak_ptr<ZQPayVC> weak = self();
    NSObject_ZQPayAPI::
        doStarsPayWithMoneyRealMoneyCidSbDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
            o.ambrePayMoney, Value(o.realMoney), o.cid, subsidyFlag(), discountText(), o.roleid, o.ServiceID,
            o.productName, o.productDesc, o.cpExtend,
            [weak](const std::shared_ptr<DiscountPayWay>& result) {
                if (auto me = weak.lock()) me->balancePaySucceeded(result ? result->mesage() : Value());
            },
            [weak](const Value& message, const Value& code) {
                if (auto me = weak.lock()) me->balancePayFailed(message, code);
            });
}

// Unlike the other balance calls, this one passes no subsidy flag, and its failure brings no code,
// so "3" is supplied for the game.
void ZQPayVC::doWalletPay() {
    startCall();
    const auto& o = *order_;
    std::weak_ptr<ZQPayVC> weak = self();
    NSObject_ZQPayAPI::
        doWalletPayWithMoneyRealMoneyCidOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
            o.ambrePayMoney, Value(o.realMoney), o.cid, Value(NSString_URLEncode::getOrderNumber()), discountText(),
            o.roleid, o.ServiceID, o.productName, o.productDesc, o.cpExtend,
            [weak](const std::shared_ptr<DiscountPayWay>& result) {
                if (auto me = weak.lock()) me->balancePaySucceeded(result ? result->mesage() : Value());
            },
            [weak](const Value& message) {
                if (auto me = weak.lock()) me->balancePayFailed(message, Value("3"));
            });
}

// Serves both app and web payments when the order could not be made. The player sees the server's
// text, while the game gets the fixed kNotNotified text with code "3".
void ZQPayVC::handOverFailed(const Value& text) {
    endCall();
    // The text "11" is not treated as a failure: it goes to payWithFree, which shows the success
    // notice without opening any payment.
    if (text.description() == "11") {
        payWithFree();
        return;
    }
    DUVMessage::showMessageWithSuperView(text, view());
    auto order = order_;
    if (order->failed) order->failed(kNotNotified, Value("3"), order->ambrePayMoney);
}

void ZQPayVC::goToAmbrepayAppPayWithUrl(const std::string& url) {
    startCall();
    const auto& o = *order_;
    std::weak_ptr<ZQPayVC> weak = self();
    NSObject_ZQPayAPI::
        doAmbrepayAppPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendUrlSuccessFailed(
            o.ambrePayMoney, Value(o.realMoney), o.cid, subsidyFlag(), Value(NSString_URLEncode::getOrderNumber()),
            discountText(), o.roleid, o.ServiceID, o.productName, o.productDesc, o.cpExtend, Value(url),
            [weak](const std::shared_ptr<AmbrepayInfo>& info) {
                auto me = weak.lock();
                // The player closed the screen while the order was being made:
                // nothing is paid, and no payment page opens over the game.
                if (!me || me->closed_) return;
                me->paying_ = false;  // the button stays disabled until the result
                // Busy while the payment runs (in the wallet or in the SDK's
                // cashier above this screen), until its result comes.
                ZQProgressHUD::showHUDAddedToAnimated(me->view(), true);
                auto plug = ZQPayPlug::sharedInstance();
                // The order's details must be in the shared plug before doPay starts the payment.
                plug->setAmbrepayInfo(info);
                plug->setPayWay(0);
                // The result callback holds the order strongly but the screen weakly, so the game
                // can be told even after the screen is freed.
                std::shared_ptr<Order> order = me->order_;
                // The returned handle lets popAction leave a payment that is still open; 0 stands
                // for none.
                me->handOver_ = plug->doPay([weak, order](uint64_t, const Value& message, const Value& error) {
                    auto screen = weak.lock();
                    if (screen && !screen->closed_) {
                        screen->ambrepayResult(message, error);
                        return;
                    }
                    // The screen closed before the result came: the game still hears of it.
                    report(*order, error, message);
                });
            },
            [weak](const Value& text) {
                if (auto me = weak.lock()) me->handOverFailed(text);
            });
}

void ZQPayVC::ambrepayResult(const Value& message, const Value& error) {
    // Cleared first, so closing the notice does not make popAction leave a payment that has
    // already ended.
    handOver_ = 0;
    ZQProgressHUD::hideHUDForViewAnimated(view(), true);
    // An absent error means success, and the notice's buttons pass it on to the game in that form.
    showNoticeWithStatus(error, message, message);
}

void ZQPayVC::goToGFWxPayWithUrl(const std::string& url) {
    startCall();
    const auto& o = *order_;
    std::weak_ptr<ZQPayVC> weak = self();
    NSObject_ZQPayAPI::
        doWxPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendUrlSuccessFailed(
            o.ambrePayMoney, Value(o.realMoney), o.cid, subsidyFlag(), Value(NSString_URLEncode::getOrderNumber()),
            discountText(), o.roleid, o.ServiceID, o.productName, o.productDesc, o.cpExtend, Value(url),
            [weak](const std::shared_ptr<NotifyServer>& notify) {
                auto me = weak.lock();
                if (!me || me->closed_) return;
                me->paying_ = false;
                auto page = make<ZQWebPayVC>();
                page->init();
                // Without a result object the page is still opened, with an absent address.
                page->setUrl(notify ? notify->url() : Value());
                page->setIsGFWXH5(true);
                page->setTitle(Value("微信支付"));
                // Kept weakly and compared in the callback, so only the page of the current
                // payment can start the poll.
                me->wxPage_ = page;
                // loadTimer refuses to run unless this is set, so it has to be true before the
                // page can be left.
                me->wxPending_ = true;
                page->setWebViewCallBack([weak](const std::shared_ptr<ZQWebPayVC>& shown) {
                    auto screen = weak.lock();
                    if (!screen || screen->closed_ || screen->wxPage_.lock() != shown) return;  // once per hand-over
                    screen->wxPage_.reset();
                    screen->wxPageLeft();
                });
                if (auto navigation = me->navigationController()) navigation->pushViewControllerAnimated(page, true);
            },
            [weak](const Value& text) {
                if (auto me = weak.lock()) me->handOverFailed(text);
            });
}

// Leaving the page says nothing about whether the payment went through, so the notice opens in an
// unconfirmed state and the poll then asks the server.
void ZQPayVC::wxPageLeft() {
    endCall();
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
    // The player reads that payment is in progress, but the notice carries an error: closing it
    // before the server confirms reports a failure to the game. pollAnswered swaps the error for
    // an absent one.
    showNoticeWithStatus(Value::error(kPayFailed, 1, Value()), kPayFailed, Value("支付中..."));
    // Comes after the notice, because a confirming reply updates the notice that exists by then.
    loadTimer();
}

// The absent error makes the notice report success.
void ZQPayVC::payWithFree() { showNoticeWithStatus(Value(), kPaid, kPaid); }

// Takes two texts: status is what the game receives when the notice closes, shown is what the
// player reads meanwhile.
void ZQPayVC::showNoticeWithStatus(const Value& error, const Value& status, const Value& shown) {
    auto notice = noticeView();
    notice->setPayError(error);
    notice->setPayStatus(status);
    if (auto label = notice->statusL()) label->setText(shown);
    auto cover = coverView();
    cover->addSubview(notice);
    // On this screen's own window: with a second pay screen open above it,
    // the notice of this one's order stays with it.
    auto host = keyWindow_ && !keyWindow_->isHidden() ? keyWindow_ : DUVWindowManager::topWindow();
    if (host) host->addSubview(cover);
}

// Built once and reused, so later results only change its error, status and label. The screen owns
// the notice, so the blocks hold the screen weakly to avoid a ring.
std::shared_ptr<ZQPayNoticeView> ZQPayVC::noticeView() {
    if (noticeView_) return noticeView_;
    noticeView_ =
        std::dynamic_pointer_cast<ZQPayNoticeView>(UIView_Extension::ViewFromXib(ZQPayNoticeView::staticClass()));
    // The bare notice keeps the result from being null, on which showNoticeWithStatus relies. It
    // has no status label from a nib, hence the check there.
    if (!noticeView_) {
        noticeView_ = makeView<ZQPayNoticeView>(CGRectMake(0, 0, 280, 160));
        NSLog("ZQPayVC: the notice's nib could not be loaded");
    }
    const CGRect bounds = view()->bounds();
    noticeView_->setCenter(CGPointMake(bounds.size.width / 2, bounds.size.height / 2));
    std::weak_ptr<ZQPayVC> weak = self();
    noticeView_->setGoToGameBlock([weak](const Value& error, const Value& status) {
        if (auto me = weak.lock()) me->noticeClosed(error, status, false);
    });
    noticeView_->setGoToApplyBlock([weak](const Value& error, const Value& status) {
        if (auto me = weak.lock()) me->noticeClosed(error, status, true);
    });
    return noticeView_;
}

std::shared_ptr<UIView> ZQPayVC::coverView() {
    if (coverView_) return coverView_;
    coverView_ = makeView<UIView>(view()->frame());
    coverView_->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.2));
    return coverView_;
}

// Works on the order alone, so it can run when the screen no longer exists. Any error goes to the
// failed callback with code "1", an absent one to the success callback.
void ZQPayVC::report(Order& order, const Value& error, const Value& status) {
    if (error) {
        if (order.failed) order.failed(status, Value("1"), order.ambrePayMoney);
    } else if (order.success) {
        order.success(status, order.ambrePayMoney);
    }
}

void ZQPayVC::noticeClosed(const Value& error, const Value& status, bool apply) {
    if (closed_) return;
    // Closing may release the last owners of the screen, so the screen and its order are both held
    // before popAction runs, and the report follows afterwards.
    auto keep = self();
    auto order = order_;
    if (coverView_) coverView_->removeFromSuperview();
    popAction();
    report(*order, error, status);
    if (!apply) return;
    const std::string box =
        ZQRouteTable::entry(ZQRouteTable::kBoxScheme) + ZQRouteTable::entry(ZQRouteTable::kFanliURL);
    // The box app is tried first. If it is not available, or will not open, the box page is opened
    // on the web with the channel id in its query.
    if (UIApplication::sharedApplication()->canOpenURL(Value(box)) && ZQOpenURL::openInSystem(Value(box), "ZQPayVC"))
        return;
    ZQOpenURL::openInSystem(NSStringWithFormat("%@?ag=%@", Value(ZQRouteTable::entry(ZQRouteTable::kBoxPage)),
                                               ShareVale::sharedInstance()->chanelid()),
                            "ZQPayVC");
}

// --- the WeChat H5 poll --------------------------------------------------------------------

void ZQPayVC::loadTimer() {
    // A timer from an earlier payment is cancelled first, so two never poll side by side.
    pause();
    if (closed_ || !wxPending_) return;
    pollsLeft_ = kPollCount;
    // The new number makes replies and events belonging to an earlier timer recognizable, and they
    // are dropped.
    const uint64_t generation = ++pollGeneration_;
    auto timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
    timer_ = timer;
    // The start time is now, so the first poll goes out at once and the next ones follow at
    // kPollInterval seconds.
    dispatch_source_set_timer(timer, dispatch_time(DISPATCH_TIME_NOW, 0),
                              static_cast<uint64_t>(kPollInterval * NSEC_PER_SEC), 0);
    std::weak_ptr<ZQPayVC> weak = self();
    dispatch_source_set_event_handler(timer, [weak, generation] {
        auto me = weak.lock();
        // An event already queued when the timer was cancelled can still run; the number and the
        // empty timer_ stop it here.
        if (!me || me->pollGeneration_ != generation || !me->timer_) return;
        me->pollOnce();
    });
    // A dispatch source is created suspended and delivers nothing until it is resumed.
    dispatch_resume(timer);
}

void ZQPayVC::pollOnce() {
    if (closed_ || !wxPending_) {
        pause();
        return;
    }
    // The count is checked before it is lowered, so with a start value of 2 polls go out at 2, 1
    // and 0, and the fourth tick stops the timer.
    if (pollsLeft_ < 0) {
        // No more polls; the last one's reply may still be on its way and
        // still confirms the payment.
        pause();
        return;
    }
    std::weak_ptr<ZQPayVC> weak = self();
    const uint64_t generation = pollGeneration_;
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        ZQRouteTable::entry(ZQRouteTable::kPayResult),
        Value::dictionary({{"z", ShareVale::sharedInstance()->userName()}}),
        [weak, generation](const Value& reply) {
            if (auto me = weak.lock()) me->pollAnswered(reply, generation);
        },
        [](const Value& error) { NSLog("error = %@", error); });
    // Lowered when the request is sent, not when it is answered, so lost or failed replies use up
    // polls too.
    --pollsLeft_;
}

void ZQPayVC::pollAnswered(const Value& reply, uint64_t generation) {
    if (closed_ || !wxPending_ || generation != pollGeneration_) return;
    // Any other answer means not confirmed yet and is ignored; the timer goes on asking.
    if (!reply.isDictionary() || !isOneValue(reply["z"])) return;
    // Cleared at once, so replies to other polls still under way cannot confirm a second time.
    wxPending_ = false;
    pause();
    if (!noticeView_) return;
    // Replaces the error set by wxPageLeft, so whichever button is tapped from now on reports
    // success.
    noticeView_->setPayError(Value());
    noticeView_->setPayStatus(kPaid);
    if (auto label = noticeView_->statusL()) label->setText(kPaid);
}

// Does nothing without a timer. It leaves pollGeneration_ and wxPending_ alone, so a reply still
// under way is accepted unless the caller clears those.
void ZQPayVC::pause() {
    if (!timer_) return;
    dispatch_source_cancel(timer_);
    timer_.reset();
}

// --- coupons -------------------------------------------------------------------------------

void ZQPayVC::goToCoupons(const Value&) {
    if (!isShowCoupon()) {
        DUVMessage::showMessageWithSuperView(Value("百亿补贴不支持抵扣券"), view());
        return;
    }
    const Value row = selectedRow();
    // Set again before the list opens, because chooseCoupon multiplies by this factor without
    // working it out itself.
    finalDiscount_ = billionOn() && isOneValue(row.isDictionary() ? row["c"] : Value()) ? billionDiscount_ : discount_;
    auto storyboard = payStoryboard();
    auto list =
        storyboard
            ? std::dynamic_pointer_cast<ZQCouponsVC>(storyboard->instantiateViewControllerWithIdentifier("ZQCouponsVC"))
            : nullptr;
    if (!list) {
        NSLog("ZQPayVC: the coupon scene could not be loaded");
        return;
    }
    // The list gets the full price, not the discounted one.
    list->setMoney(order_->ambrePayMoney);
    std::weak_ptr<ZQPayVC> weak = self();
    list->setCouponsBlock([weak](const std::shared_ptr<ZQCouponsModel>& coupon) {
        if (auto me = weak.lock()) me->chooseCoupon(coupon);
    });
    list->setModalPresentationStyle(UIModalPresentationCustom);
    list->setModalTransitionStyle(UIModalTransitionStyleCrossDissolve);
    presentViewControllerAnimatedCompletion(list, true, nullptr);
}

void ZQPayVC::chooseCoupon(const std::shared_ptr<ZQCouponsModel>& coupon) {
    if (!coupon) return;
    auto off = ZQPayMoney::amount(coupon->coupon_money());
    if (!off) return;  // the list never offers such a coupon
    // Without its id the server could not take the coupon off: the amount
    // shown would not be the amount charged.
    if (NSString_URLEncode::textString(coupon->cid()).empty()) return;
    // Stored only after both checks above, so the order never carries a coupon whose value is not
    // in the price.
    order_->cid = coupon->cid();
    if (auto button = couponBtn())
        button->setTitleForState(NSStringWithFormat("满%@减%@", coupon->pay_money(), coupon->coupon_money()),
                                 UIControlStateNormal);
    // Starts from the full price each time, so a second choice replaces the first: for 100 yuan, a
    // coupon of 20 gives 80 and a later one of 30 gives 70, not 50. The factor then applies to
    // what is left.
    order_->couponMoney = ZQPayMoney::minus(amount(), *off);
    order_->realMoney = ZQPayMoney::times(ZQPayMoney::decimal(order_->couponMoney), finalDiscount_);
    showRealMoney();
}

RT_REGISTER(ZQPayVC, RT_OP("doPay", &ZQPayVC::doPay), RT_OP("goToCoupons:", &ZQPayVC::goToCoupons),
            RT_OP("doBillionBtnClick:", &ZQPayVC::doBillionBtnClick), RT_OP("popAction", &ZQPayVC::popAction));
RT_CLASS_DEFINED(ZQPayVC)
