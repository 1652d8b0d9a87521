/*
 * Shows one of three ledgers as a paged list with an income and a spending tab. _initUI takes the
 * texts, the income route and the filter options from ledgerOf and starts the first load. Later a
 * tab tap, a filter choice or the footer leads to load, which reads the route from url and the
 * filter number from flag, so both must be set before it runs. Replies are handed to the list
 * base, and the cells then read dataSource and take their sign from nowBtn.
 */
#include "channel/usercenter/ZQSuBillVC.h"

#include <algorithm>

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQSuBillCell.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/views/DUVMessage.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UINib.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

constexpr const char* kBillCellID = "ZQSuBillCell";
// Between the navigation bar and the card.
constexpr CGFloat kCardGap = 10;

// The order of the options matters: an option's index plus one is what the server receives as
// "screen". An empty list means that the tab has no filter.
struct Ledger {
    const char* name;
    const char* title;
    const char* incomeRoute;
    const char* spendingRoute;
    std::vector<std::string> incomeOptions, spendingOptions;
};

// isPtb wins if both flags are set; with neither set the result is the vouchers. The ledgers are
// built once and never destroyed, so the returned reference stays valid.
const Ledger& ledgerOf(bool isPtb, bool isStars) {
    static const NeverDestroyed<Ledger> coins(
        Ledger{"平台币", "平台币明细", "Userexpand/getptblog", "Userexpand/payptblog", {}, {}});
    static const NeverDestroyed<Ledger> stars(
        Ledger{"星币", "星币明细", "Sdkhome/getstarcoinlog", "Sdkhome/paystarcoinlog", {"后台发放", "金币兑换"}, {}});
    static const NeverDestroyed<Ledger> vouchers(Ledger{"代金券",
                                                        "代金券明细",
                                                        "Sdkhome/getdjqlog",
                                                        "Sdkhome/paydjqlog",
                                                        {"后台代充", "金币兑换", "渠道代充"},
                                                        {"游戏充值", "代理撤回"}});
    return isPtb ? *coins : isStars ? *stars : *vouchers;
}

}  // namespace

void ZQSuBillVC::viewDidLoad() {
    ZQRefreshViewController::viewDidLoad();
    _initUI();
}

// The route, the options and the chosen tab have to be in place before the load at the end. The
// flag is not touched here, so the first request is unfiltered although the menu already shows its
// first option as title.
void ZQSuBillVC::_initUI() {
    view()->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(250 / 255.0, 250 / 255.0, 250 / 255.0, 1));
    const Ledger& ledger = ledgerOf(isPtb(), isStars());
    if (auto label = showL()) label->setText(Value(ledger.name));
    navTitleL()->setText(Value(ledger.title));
    navTitleL()->sizeToFit();
    setUrl(Value(ledger.incomeRoute));
    menuArr_ = ledger.incomeOptions;
    setNowBtn(oneBtn());
    // menu() creates the menu when called, so it is called only for a ledger with income options.
    // Elsewhere menu_ is tested instead, which keeps the platform coins without a menu.
    if (!menuArr_.empty()) {
        menu()->setTitle(Value(menuArr_.front()));
        if (auto card = bgView()) card->addSubview(menu());
    }
    tableView()->setBackgroundColor(UIColor::clearColor());
    // Must come before the first row is asked for: dequeuing by index path needs a registered
    // identifier.
    tableView()->registerNibForCellReuseIdentifier(
        UINib::nibWithNibNameBundle(kBillCellID, NSString_URLEncode::getSdkBundle()), kBillCellID);
    tableView()->setRowHeight(kRowHeight);
    tableViewDidTriggerHeaderRefresh();
}

std::shared_ptr<QDMDropdownMenu> ZQSuBillVC::menu() {
    if (!menu_) {
        // At the card's right, level with the tabs.
        const CGFloat width = bgView() ? bgView()->bounds().size.width : view()->bounds().size.width;
        // The menu is 100 wide and ends 10 short of the card's right edge: in a card 343 wide it
        // starts at 233. The flexible left margin keeps that gap when the card's width changes.
        menu_ = makeView<QDMDropdownMenu>(CGRectMake(width - 100 - 10, 49, 100, 30));
        menu_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
        auto me = self();
        // Points at the interface part of the page while sharing the page's ownership count; the
        // page must therefore already be held by a shared_ptr.
        menu_->setDataSource(
            std::shared_ptr<QDMDropdownMenuDataSource>(me, static_cast<QDMDropdownMenuDataSource*>(me.get())));
        menu_->setDelegate(
            std::shared_ptr<QDMDropdownMenuDelegate>(me, static_cast<QDMDropdownMenuDelegate*>(me.get())));
        menu_->setBackgroundColor(UIColor::clearColor());
        // A first title only; _initUI and doTypeBtnClick overwrite it with the first option of the
        // current list.
        menu_->setTitle(Value("后台代充"));
        menu_->setTitleFont(UIFont::boldSystemFontOfSize(12));
        menu_->setTitleColor(UIColor::darkGrayColor());
        menu_->setTitleAlignment(NSTextAlignmentLeft);
        menu_->setTitleEdgeInsets({0, 15, 0, 0});
        menu_->setRotateIcon(UIImage_ZQColor::sdkImageNamed("zq_tab_autoArrow.png"));
        menu_->setRotateIconSize(CGSizeMake(15, 15));
        menu_->setOptionFont(UIFont::systemFontOfSize(12));
        menu_->setOptionTextColor(UIColor::darkGrayColor());
        menu_->setOptionBgColor(UIColor::whiteColor());
        menu_->setOptionLineColor(UIColor::colorWithRedGreenBlueAlpha(240 / 255.0, 240 / 255.0, 240 / 255.0, 1));
        menu_->setOptionTextAlignment(NSTextAlignmentCenter);
        menu_->setOptionIconSize(CGSizeMake(1, 1));
    }
    return menu_;
}

void ZQSuBillVC::viewWillLayoutSubviews() {
    ZQRefreshViewController::viewWillLayoutSubviews();
    // Under the chosen tab (the income tab until another is chosen), so that
    // a layout pass never moves the bar away from the tab shown.
    auto tab = nowBtn() ? nowBtn() : oneBtn();
    if (auto bar = indicator(); bar && tab) bar->setCenter(CGPointMake(tab->center().x, bar->center().y));
    // The card under the navigation bar, the list under it down to the tab bar.
    const CGRect room = ZQSuPages::roomUnderBars(*this);
    // For a room from 88 to 700 and a card 100 high, the card starts at 98 and ends at 198, and
    // the list runs from 203 to 700. Without a card the list starts at 88.
    CGFloat top = CGRectGetMinY(room);
    if (auto card = bgView()) {
        const CGRect frame = card->frame();
        card->setFrame(CGRectMake(frame.origin.x, top + kCardGap, frame.size.width, frame.size.height));
        top = CGRectGetMaxY(card->frame()) + 5;
    }
    const CGRect bounds = view()->bounds();
    // The clamp keeps the height from going negative when the card reaches below the room.
    tableView()->setFrame(CGRectMake(16, top, bounds.size.width - 32, std::max<CGFloat>(0, CGRectGetMaxY(room) - top)));
}

void ZQSuBillVC::doTypeBtnClick(const Value& sender) {
    auto button = sender.as<UIButton>();
    // A tap on the tab already chosen sends no request and leaves the filter as it is.
    if (!button || button == nowBtn()) return;
    if (auto bar = indicator()) bar->setCenter(CGPointMake(button->center().x, bar->center().y));
    // Set before the load, because both the layout pass and the sign of the rows go by nowBtn.
    setNowBtn(button);
    const Ledger& ledger = ledgerOf(isPtb(), isStars());
    const bool income = button == oneBtn();
    setUrl(Value(income ? ledger.incomeRoute : ledger.spendingRoute));
    // The platform coins never filter; the star coins only their income.
    const bool filtered = !isPtb() && (income || !isStars());
    if (menu_) menu_->setHidden(!filtered);
    // For the star coins' spending the income options stay in menuArr_ behind the hidden menu.
    if (filtered) menuArr_ = income ? ledger.incomeOptions : ledger.spendingOptions;
    if (menu_ && !menuArr_.empty()) menu_->setTitle(Value(menuArr_.front()));
    // Goes with the title just set: index 0 plus 1. It is sent for tabs without a filter too.
    setFlag(1);
    tableViewDidTriggerHeaderRefresh();
}

void ZQSuBillVC::tableViewDidTriggerHeaderRefresh() { load(true); }

void ZQSuBillVC::tableViewDidTriggerFooterRefresh() { load(false); }

void ZQSuBillVC::load(bool isHeader) {
    auto share = ShareVale::sharedInstance();
    // The returned load holds the page number asked for and whether it is a first page. Both
    // handlers get a copy, so each answer is matched to its own request.
    const ListLoad load = beginListLoad(isHeader);
    const Value parameters = Value::dictionary({{"username", share->userName()},
                                                {"appid", share->appID()},
                                                {"type", "ios"},
                                                {"screen", Value(flag())},
                                                {"pagecode", Value(int64_t{load.asked})}});
    const std::string route = NSString_URLEncode::textString(url());
    // Weak, so that a pending request does not keep a closed page alive.
    std::weak_ptr<ZQSuBillVC> weak = self();
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        route, parameters,
        [weak, load](const Value& reply) {
            auto me = weak.lock();
            // Without this check a slow income reply could fill the list after the spending tab
            // was chosen.
            if (!me || me->isSuperseded(load)) return;
            if (!reply.isDictionary() || reply["a"].integerValue() != 1) {
                // Only a refused first page is announced; a refused next page ends without a
                // toast.
                if (load.isHeader) {
                    const std::string said = reply.isDictionary() ? NSString_URLEncode::textString(reply["b"]) : "";
                    DUVMessage::showMessageWithSuperView(Value(said.empty() ? "服务器错误" : said), me->view());
                }
                me->failListLoad(load);
                return;
            }
            // An accepted reply whose "c" is no dictionary counts as an empty page, not as a
            // failure, so a first page of that kind clears the rows.
            me->takeListReply(reply["c"].isDictionary() ? reply["c"] : Value::dictionary(), load);
        },
        [weak, load](const Value&) {
            if (auto me = weak.lock()) me->failListLoad(load);
        });
}

int64_t ZQSuBillVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource().size());
}

std::shared_ptr<UITableViewCell> ZQSuBillVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                            const NSIndexPathRef& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kBillCellID, indexPath);
    if (auto row = std::dynamic_pointer_cast<ZQSuBillCell>(cell)) {
        const size_t index = static_cast<size_t>(indexPath->row());
        // An index past the end gives an empty record instead of reading outside the list.
        row->setDic(index < dataSource().size() ? dataSource()[index] : Value());
        // The first test matters when both buttons are gone: two null pointers are equal and would
        // pass for income.
        row->setIsGet(nowBtn() && nowBtn() == oneBtn());
    }
    return cell;
}

uint64_t ZQSuBillVC::numberOfOptionsInDropdownMenu(QDMDropdownMenu&) { return menuArr_.size(); }

double ZQSuBillVC::dropdownMenuHeightForOptionAtIndex(QDMDropdownMenu&, uint64_t) { return 30; }

Value ZQSuBillVC::dropdownMenuTitleForOptionAtIndex(QDMDropdownMenu&, uint64_t index) {
    return index < menuArr_.size() ? Value(menuArr_[index]) : Value("");
}

void ZQSuBillVC::dropdownMenuDidSelectOptionAtIndexOptionTitle(QDMDropdownMenu&, uint64_t index, const Value&) {
    // The third voucher source has index 2 and is sent as 3. The route stays that of the current
    // tab.
    setFlag(static_cast<int64_t>(index) + 1);
    tableViewDidTriggerHeaderRefresh();
}

// These strings are the names by which the methods are called at run time; a renamed method needs
// its string kept in step with the callers.
RT_REGISTER(ZQSuBillVC, RT_OP("doTypeBtnClick:", &ZQSuBillVC::doTypeBtnClick), RT_OP("_initUI", &ZQSuBillVC::_initUI));
RT_CLASS_DEFINED(ZQSuBillVC)
