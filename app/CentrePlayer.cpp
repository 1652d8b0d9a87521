/*
 * Plays a fixed script through the user centre by touching the views on the screen and reading
 * back what the pages show. advance() needs to be called repeatedly: a call runs the current step
 * once, and the step answers Wait until its page is ready, then acts, and on() hands over to the
 * next. Steps depend on their order, since one starts from the page the last one left, and some
 * leave values for later ones, such as the claimed coupon's id or the posted comment's text. A
 * failure goes through stop(), after which advance() does nothing more.
 */
#include "app/CentrePlayer.h"

#include <algorithm>

#include "app/PlayerTouch.h"
#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ZQLoginVC.h"
#include "channel/screens/ZQWebPayVC.h"
#include "channel/usercenter/ZQActivityVC.h"
#include "channel/usercenter/ZQGiftCell.h"
#include "channel/usercenter/ZQGiftVC.h"
#include "channel/usercenter/ZQSegmentPagerVC.h"
#include "channel/usercenter/ZQServerVC.h"
#include "channel/usercenter/ZQSuBillVC.h"
#include "channel/usercenter/ZQSuCouponSubView.h"
#include "channel/usercenter/ZQSuCouponVC.h"
#include "channel/usercenter/ZQSuMyCouponVC.h"
#include "channel/usercenter/ZQSuTabBarVC.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "channel/usercenter/ZQSuWalletVC.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/ZQSuWelfareVC.h"
#include "channel/usercenter/ZQUserMsgVC.h"
#include "channel/usercenter/ZQWelfareVC.h"
#include "channel/usercenter/community/ZQInputView.h"
#include "channel/usercenter/community/ZQPingCell.h"
#include "channel/usercenter/community/ZQPingModel.h"
#include "channel/usercenter/community/ZQPingTwoVC.h"
#include "channel/usercenter/community/ZQPingVC.h"
#include "channel/usercenter/community/ZQStickerKeyboard.h"
#include "channel/usercenter/community/ZQStickerPageView.h"
#include "channel/usercenter/community/ZQStrategyVC.h"
#include "channel/usercenter/community/ZQSuStrategyVC.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"
#include "platform/webkit/UIWebView.h"

namespace {

using PlayerTouch::centreScript;
using PlayerTouch::driver;
using PlayerTouch::findIdentified;
using PlayerTouch::urlOf;

// Pages slide in (and out) before they take touches and show their picture.
constexpr double kSlide = 0.8;

// The shown button under `view` whose title is `text` (null when none).
std::shared_ptr<UIView> buttonTitled(const std::shared_ptr<UIView>& view, const std::string& text) {
    // A hidden view ends the search for its whole subtree, so a button inside a hidden container
    // is not found even when its own flag says shown.
    if (!view || view->isHidden()) return nullptr;
    if (auto button = std::dynamic_pointer_cast<UIButton>(view))
        for (const auto& shown : button->shownTexts())
            if (shown == text) return button;
    for (const auto& sub : view->subviews())
        if (auto found = buttonTitled(sub, text)) return found;
    return nullptr;
}

// Gives an empty string for a null label and for a text that is not a string, so the steps can
// read "empty" as "not filled in yet".
std::string textOf(const std::shared_ptr<UILabel>& label) {
    return label && label->text().isString() ? label->text().str().str() : "";
}

// The page's picture as last drawn (null before the first).
std::shared_ptr<const void> pictureOf(const std::shared_ptr<UIWebView>& web) {
    // The picture is used for its identity as well as its presence: wechatPaid() compares it with
    // an earlier one to tell that the page was drawn again.
    return web && web->contentView() ? web->contentView()->layer()->contents() : nullptr;
}

}  // namespace

// The order of this table is the script. A key names the step in the reports and in the time-limit
// message, and a step moved elsewhere would wait for a page that nobody opened, until the limit
// stops the player.
const std::vector<CentrePlayer::Step>& CentrePlayer::steps() {
    static const NeverDestroyed<std::vector<Step>> list(std::vector<Step>{
        {"open", &CentrePlayer::tapHelper},
        {"home", &CentrePlayer::homeShown},
        {"wallet", &CentrePlayer::walletShown},
        {"walletPay", &CentrePlayer::walletPay},
        {"wechatPage", &CentrePlayer::wechatPage},
        {"wechatPaid", &CentrePlayer::wechatPaid},
        {"walletBack", &CentrePlayer::walletBack},
        {"billsOpened", &CentrePlayer::openBills},
        {"bills", &CentrePlayer::billsShown},
        {"messagesOpened", &CentrePlayer::openMessages},
        {"messages", &CentrePlayer::messagesShown},
        {"leave", &CentrePlayer::leave},
        {"game", &CentrePlayer::inGame},
        {"reopen", &CentrePlayer::reopen},
        {"couponsOpened", &CentrePlayer::openCoupons},
        {"coupons", &CentrePlayer::couponsShown},
        {"couponClaimed", &CentrePlayer::couponClaimed},
        {"couponPicker", &CentrePlayer::couponPicker},
        {"myCoupons", &CentrePlayer::myCoupons},
        {"couponsBack", &CentrePlayer::couponsBack},
        {"welfare", &CentrePlayer::welfareShown},
        {"activities", &CentrePlayer::activitiesShown},
        {"activity", &CentrePlayer::activityPage},
        {"gifts", &CentrePlayer::giftsShown},
        {"giftReceived", &CentrePlayer::giftReceived},
        {"giftCopied", &CentrePlayer::giftCopied},
        {"servers", &CentrePlayer::serversShown},
        {"serversPage2", &CentrePlayer::serversSecondPage},
        {"strategy", &CentrePlayer::strategyShown},
        {"guide", &CentrePlayer::guidePage},
        {"comments", &CentrePlayer::commentsShown},
        {"commentTyped", &CentrePlayer::commentTyped},
        {"commentEmoji", &CentrePlayer::commentEmoji},
        {"commentPosted", &CentrePlayer::commentPosted},
        {"commentsByTime", &CentrePlayer::commentsByTime},
        {"commentShown", &CentrePlayer::commentShown},
        {"commentLiked", &CentrePlayer::commentLiked},
        {"replies", &CentrePlayer::repliesShown},
        {"replyTyped", &CentrePlayer::replyTyped},
        {"replyEmoji", &CentrePlayer::replyEmoji},
        {"replyPosted", &CentrePlayer::replyPosted},
        {"replyShown", &CentrePlayer::replyShown},
        {"homeTab", &CentrePlayer::homeTab},
        {"logout", &CentrePlayer::logOut},
        {"loginCard", &CentrePlayer::loginCard},
        {"noAutoLogin", &CentrePlayer::noAutomaticLogin},
    });
    return *list;
}

// Uses the same "centre." prefix that advance() puts on its reports, so the list can be matched
// against them.
std::vector<std::string> CentrePlayer::stepKeys() {
    std::vector<std::string> keys;
    for (const Step& step : steps()) keys.push_back(std::string("centre.") + step.key);
    return keys;
}

CentrePlayer::CentrePlayer(Options options, Report report, Screenshot screenshot)
    : options_(std::move(options)), report_(std::move(report)), screenshot_(std::move(screenshot)) {}

// Keeps the sentence for advance() to report, and returns On so that a step can end with a single
// return.
CentrePlayer::Go CentrePlayer::on(std::string text) {
    said_ = std::move(text);
    return Go::On;
}

// Returns Wait so that a step can write "return stop(...)". The report goes out at once and a
// second call would report again and replace the first reason, which is why callers check failed_
// where a helper may have stopped already.
CentrePlayer::Go CentrePlayer::stop(const std::string& why) {
    failed_ = true;
    failure_ = why;
    report_("centreFailed", "the scripted player stopped in the user centre: " + why);
    return Go::Wait;
}

// Makes at most one attempt at one step per call. The clock starts with the first call rather than
// at construction, so time spent before the player is first driven does not count against the
// first step.
void CentrePlayer::advance() {
    if (done() || failed_) return;
    if (!since_) since_ = std::chrono::steady_clock::now();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - *since_).count();
    const Step& step = steps()[current_];
    // The limit runs from since_, which some steps set again after opening their page; such a step
    // gets the full limit once for the opening and once more for the rest.
    if (waited > options_.stepTimeLimit) {
        stop(std::string("the step \"") + step.key + "\" took longer than " +
             std::to_string(static_cast<int>(options_.stepTimeLimit)) + " s");
        return;
    }
    // A step that stopped the player must not count as done, so failed_ is checked even when the
    // step answered On.
    if ((this->*step.run)(waited) != Go::On || failed_) return;
    report_(std::string("centre.") + step.key, said_);
    ++current_;
    // From here "waited" means the time since the previous step finished, which is what the steps
    // use to let a page slide in or a reload settle.
    since_ = std::chrono::steady_clock::now();
}

// Finds the user centre as the controller presented over the root of the helper button's window.
// Null means that the centre is not open, and inGame() and loginCard() rely on that to see it
// closed.
std::shared_ptr<ZQSuTabBarVC> CentrePlayer::centre() const {
    auto helper = DUVHelperBtn::shared();
    auto window = helper ? helper->keyWindow() : nullptr;
    if (!window || !window->rootViewController()) return nullptr;
    return std::dynamic_pointer_cast<ZQSuTabBarVC>(window->rootViewController()->presentedViewController());
}

// Gives the page on top of a tab's navigation stack, whatever it is; steps cast it to the page
// they expect, and a null cast means that page is not there. An index past the last tab gives
// null.
std::shared_ptr<UIViewController> CentrePlayer::top(size_t tab) const {
    auto tabBar = centre();
    if (!tabBar || tab >= tabBar->viewControllers().size()) return nullptr;
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabBar->viewControllers()[tab]);
    return navigation ? navigation->topViewController() : nullptr;
}

// Takes the bottom of the first tab's stack, not its top, so it finds the home page even under a
// pushed page. Steps compare it with top(0): equal means that nothing lies over the home page.
// With the centre closed both are null and also equal, and tapOnHome() then stops the player.
std::shared_ptr<ZQSuUserVC> CentrePlayer::home() const {
    auto tabBar = centre();
    if (!tabBar || tabBar->viewControllers().empty()) return nullptr;
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabBar->viewControllers()[0]);
    if (!navigation || navigation->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<ZQSuUserVC>(navigation->viewControllers().front());
}

// Returns false for two different reasons: a null view leaves the player running, so the caller
// may try again, while a touch the driver refuses has already stopped it. Callers that treat a
// missing view as a failure look at failed_ to tell the two apart.
bool CentrePlayer::tap(const std::shared_ptr<UIView>& view) {
    if (!view) return false;
    // As a player drags a page or a list until the control shows whole.
    if (auto r = driver().dragIntoSight(view); !r) {
        stop(r.reason);
        return false;
    }
    if (auto r = driver().tap(view); !r) {
        stop(r.reason);
        return false;
    }
    return true;
}

// A missing or hidden button gives false without stopping, so the step tries again on the next
// call; only a refused touch stops the player.
bool CentrePlayer::tapHelperButton() {
    auto helper = DUVHelperBtn::shared();
    if (!helper || helper->isHidden() || !helper->window()) return false;
    // The button may stand partly past the screen's edge, so the touch goes to the middle of the
    // part that shows. With a frame from x = -20 and 50 wide, 0 to 30 shows and the touch lands at
    // 15, not at the frame's middle, 5.
    const CGRect shown = CGRectIntersection(helper->frame(), UIScreen::mainScreen()->bounds());
    if (auto r = driver().tapAt(CGPointMake(CGRectGetMidX(shown), CGRectGetMidY(shown))); !r) {
        stop(r.reason);
        return false;
    }
    return true;
}

// A missing control stops the player at once instead of waiting, so call this only when the home
// page is known to be up.
bool CentrePlayer::tapOnHome(const std::string& identifier) {
    auto page = home();
    auto target = page ? findIdentified(page->view(), identifier) : nullptr;
    if (!target) {
        stop("the home page has no " + identifier);
        return false;
    }
    return tap(target);
}

bool CentrePlayer::tapTab(size_t index) {
    auto tabBar = centre();
    auto bar = tabBar ? tabBar->tabBar() : nullptr;
    if (!bar || index >= bar->items().size()) {
        stop("the user centre has no tab " + std::to_string(index));
        return false;
    }
    // Asks the bar for the view it drew for the item, because the item itself is not a view and
    // cannot be touched.
    auto button = bar->viewForItem(bar->items()[index].get());
    if (!button) {
        stop("the tab bar shows no button for tab " + std::to_string(index));
        return false;
    }
    return tap(button);
}

// The segment buttons carry the tags 10, 11, 12 and so on, so segment 2 is the view with tag 12.
// The tab's own page must be on top; under a pushed page the cast fails and the player stops.
bool CentrePlayer::tapSegment(size_t tabIndex, int64_t index) {
    auto tab = std::dynamic_pointer_cast<ZQSegmentPagerVC>(top(tabIndex));
    auto bar = tab ? tab->topView() : nullptr;
    auto button = bar ? bar->viewWithTag(10 + index) : nullptr;
    if (!button) {
        stop("the tab has no segment " + std::to_string(index));
        return false;
    }
    return tap(button);
}

// Works on section 0 only. The row is brought into sight by its rectangle, since a row outside the
// visible part may have no cell yet to aim at.
bool CentrePlayer::tapRow(const std::shared_ptr<UITableView>& table, int64_t row) {
    auto path = NSIndexPath::indexPathForRowInSection(row, 0);
    // The list dragged until the row shows (its cell is made then).
    if (auto r = driver().dragRectIntoSight(table, table->rectForRowAtIndexPath(path)); !r) {
        stop(r.reason);
        return false;
    }
    auto cell = table->cellForRowAtIndexPath(path);
    if (!cell) {
        stop("no cell for row " + std::to_string(row));
        return false;
    }
    return tap(cell);
}

// Presses the custom view inside the page's left bar item; an item without a custom view counts as
// no back button and stops the player.
bool CentrePlayer::tapBack(const std::shared_ptr<UIViewController>& page) {
    auto item = page ? page->navigationItem()->leftBarButtonItem() : nullptr;
    auto button = item ? item->customView() : nullptr;
    if (!button) {
        stop("the page has no back button");
        return false;
    }
    return tap(button);
}

CentrePlayer::Go CentrePlayer::tapHelper(double waited) {
    // The game's page settles after the last screen left.
    if (waited < 1.0) return Go::Wait;
    if (!tapHelperButton()) return Go::Wait;
    return on("player tapped the helper button");
}

CentrePlayer::Go CentrePlayer::homeShown(double waited) {
    auto page = home();
    // The name label is empty until the summary has arrived, so its text is the sign that the page
    // is filled; the time lets the opening finish before the picture is taken.
    if (!page || textOf(page->nameL()).empty() || waited < 1.2) return Go::Wait;
    screenshot_("centre-home.png");
    return on("the user centre opened on 我的 with the fake's summary: " + textOf(page->nickL()) + ", " +
              textOf(page->nameL()) + ", 平台币 " + textOf(page->ptbL()) + ", 钱包 " + textOf(page->walletL()) +
              ", unread messages " + textOf(page->msgNumL()));
}

// Works in two phases over several calls. While the wallet is not on top it taps the wallet entry
// and restarts the clock; once the wallet is there, the wait for the slide counts from that tap
// and not from the step's start.
CentrePlayer::Go CentrePlayer::walletShown(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuWalletVC>(top(0));
    if (!page) {
        // The player opens it once the summary is drawn.
        if (waited < 0.3 || !tapOnHome("uc_wallet")) return Go::Wait;
        since_ = std::chrono::steady_clock::now();
        return Go::Wait;
    }
    if (waited < kSlide) return Go::Wait;
    // A null result from the search and a refused touch both come back as false; only the first
    // still needs its own reason, as the second has stopped the player already.
    if (!tap(findIdentified(page->view(), "wallet_wx"))) return failed_ ? Go::Wait : stop("the wallet has no 微信支付");
    return on("player opened 钱包充值 and chose 微信支付 for " + page->money().description() + " 元");
}

CentrePlayer::Go CentrePlayer::walletPay(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuWalletVC>(top(0));
    if (!page) return stop("the wallet closed");
    if (waited < 0.3) return Go::Wait;
    // The picture is taken in the step after the choice and before the press, so that it shows the
    // wallet with the payment method chosen.
    screenshot_("centre-wallet.png");
    if (!tap(findIdentified(page->view(), "wallet_pay")))
        return failed_ ? Go::Wait : stop("the wallet has no pay button");
    return on("player pressed 立即充值");
}

// Waits until the page has loaded, has the expected address and has been drawn, since a touch on a
// page not drawn yet would not be a player's touch.
CentrePlayer::Go CentrePlayer::wechatPage(double waited) {
    auto page = std::dynamic_pointer_cast<ZQWebPayVC>(top(0));
    if (!page) return Go::Wait;
    auto web = page->webView();
    if (web->isLoading() || urlOf(web).find("/wxpay?") == std::string::npos) return Go::Wait;
    if (waited < kSlide || !pictureOf(web)) return Go::Wait;
    // The script answers with the button's place as "x,y" in the page: "160,420" gives the point
    // (160, 420). An answer without a comma means there is no place yet, and the step tries again.
    const std::string where = web->stringByEvaluatingJavaScriptFromString(centreScript("pay"));
    const auto comma = where.find(',');
    if (comma == std::string::npos) return Go::Wait;  // not drawn yet
    screenshot_("centre-wechat-page.png");
    // Remembers the picture from before the press, so that the next step can tell the paid page's
    // drawing from this one.
    picture_ = pictureOf(web);
    const CGPoint inPage =
        CGPointMake(std::atof(where.substr(0, comma).c_str()), std::atof(where.substr(comma + 1).c_str()));
    // The point is in the web view's coordinates; converting it to a null view gives window
    // coordinates, which the driver's touch needs.
    if (auto r = driver().tapAt(web->convertPointToView(inPage, nullptr)); !r) return stop(r.reason);
    return on("the wallet's WeChat pay page opened (" + urlOf(web) + "); player pressed its \"确认支付\"");
}

CentrePlayer::Go CentrePlayer::wechatPaid(double) {
    auto page = std::dynamic_pointer_cast<ZQWebPayVC>(top(0));
    if (!page) return stop("the WeChat pay page closed before it was paid");
    auto web = page->webView();
    if (web->isLoading() || urlOf(web).find("/wxpay/pay?") == std::string::npos) return Go::Wait;
    // The address can change while the old page's picture is still on the view, so the step waits
    // for a picture different from the one kept before the press.
    if (!pictureOf(web) || pictureOf(web) == picture_) return Go::Wait;  // not drawn yet
    screenshot_("centre-wechat-paid.png");
    // The player leaves for the wallet and comes back to the game.
    auto app = UIApplication::sharedApplication();
    // This round trip is what the next step depends on: walletBack() touches nothing to close the
    // pay page and just waits for the wallet to be on top again.
    app->moveToBackground();
    app->moveToForeground();
    return on("the pay page says it is paid; the app went to the background and came back");
}

// A pay page that stayed open would keep the cast null, so the player would stop at the step's
// time limit.
CentrePlayer::Go CentrePlayer::walletBack(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuWalletVC>(top(0));
    if (!page || waited < kSlide) return Go::Wait;
    if (!tapBack(page)) return Go::Wait;
    return on("the pay page closed itself on the way back; player went back from the wallet to 我的");
}

CentrePlayer::Go CentrePlayer::openBills(double waited) {
    // The home page on top shows that the wallet has been popped; the wait lets it slide away
    // before the next touch.
    if (top(0) != home() || waited < kSlide) return Go::Wait;
    if (!tapOnHome("uc_bills")) return Go::Wait;
    return on("player opened the bills");
}

CentrePlayer::Go CentrePlayer::billsShown(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuBillVC>(top(0));
    if (!page || page->dataSource().empty() || waited < kSlide) return Go::Wait;
    screenshot_("centre-bills.png");
    // The count is read before the tap, while the page is still the one on show.
    const size_t rows = page->dataSource().size();
    if (!tapBack(page)) return Go::Wait;
    return on("the bills list " + std::to_string(rows) + " records from the fake; player went back");
}

CentrePlayer::Go CentrePlayer::openMessages(double waited) {
    if (top(0) != home() || waited < kSlide) return Go::Wait;
    if (!tapOnHome("uc_messages")) return Go::Wait;
    return on("player opened the messages");
}

// An empty list counts as not loaded yet, so a message centre that stays empty ends in the time
// limit and not in a report of 0 messages.
CentrePlayer::Go CentrePlayer::messagesShown(double waited) {
    auto page = std::dynamic_pointer_cast<ZQUserMsgVC>(top(0));
    if (!page || page->dataSource().empty() || waited < kSlide) return Go::Wait;
    screenshot_("centre-messages.png");
    const size_t rows = page->dataSource().size();
    if (!tapBack(page)) return Go::Wait;
    return on("the message centre lists " + std::to_string(rows) + " messages; player went back");
}

CentrePlayer::Go CentrePlayer::leave(double waited) {
    if (top(0) != home() || waited < kSlide) return Go::Wait;
    if (!tapOnHome("uc_back")) return Go::Wait;
    return on("player tapped 我的's back");
}

// Needs both signs, the centre gone and the helper button back, because the next step opens the
// centre again through that button.
CentrePlayer::Go CentrePlayer::inGame(double waited) {
    auto helper = DUVHelperBtn::shared();
    if (centre() || waited < kSlide || !helper || helper->isHidden()) return Go::Wait;
    screenshot_("centre-left.png");
    return on("the user centre closed: back in the game with the helper button");
}

// Two phases: with no home page it taps the helper button and restarts the clock, then it waits
// for the filled summary as homeShown() does. The second visit starts on a fresh home page.
CentrePlayer::Go CentrePlayer::reopen(double waited) {
    auto page = home();
    if (!page) {
        if (waited < 1.0 || !tapHelperButton()) return Go::Wait;
        since_ = std::chrono::steady_clock::now();
        return Go::Wait;
    }
    if (textOf(page->nameL()).empty() || waited < 1.2) return Go::Wait;
    return on("player opened the user centre again by the helper button: 我的");
}

// Does not wait, because reopen() has just seen the home page filled and settled.
CentrePlayer::Go CentrePlayer::openCoupons(double) {
    if (!tapOnHome("uc_coupons")) return Go::Wait;
    return on("player opened the coupon centre");
}

CentrePlayer::Go CentrePlayer::couponsShown(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuCouponVC>(top(0));
    if (!page || page->dataSource().empty() || waited < kSlide) return Go::Wait;
    screenshot_("centre-coupons.png");
    // Takes the first coupon not yet claimed: with is_get values 1, 0, 0 that is row 1. Its id
    // goes into coupon_, by which couponClaimed() and myCoupons() find it again, as its row may
    // change when the list reloads.
    for (size_t row = 0; row < page->dataSource().size(); ++row) {
        auto model = page->modelAt(row);
        if (!model || model->is_get().description() == "1") continue;
        coupon_ = model->cid().description();
        if (!tapRow(page->tableView(), static_cast<int64_t>(row))) return Go::Wait;
        return on("the coupon centre lists " + std::to_string(page->dataSource().size()) +
                  " coupons; player claimed the " + model->coupon_money().description() + " 元 coupon (" +
                  model->condition().description() + ")");
    }
    // Reached only when the loaded list has no claimable row; an empty list was already sent back
    // to wait above.
    return stop("the coupon centre has no coupon left to claim");
}

CentrePlayer::Go CentrePlayer::couponClaimed(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuCouponVC>(top(0));
    if (!page) return stop("the coupon centre closed");
    // While the claim is still running the list shows the old state, so it is not read yet.
    if (page->isClaiming(coupon_)) return Go::Wait;
    // The list is loaded again after a claim that went through.
    bool claimed = false;
    for (size_t row = 0; row < page->dataSource().size(); ++row)
        if (auto model = page->modelAt(row); model && model->cid().description() == coupon_)
            claimed = model->is_get().description() == "1";
    // A coupon missing from the list leaves claimed false, the same as one not marked yet, so the
    // step goes on waiting through the reload.
    if (!claimed || waited < 0.5) return Go::Wait;
    screenshot_("centre-coupon-claimed.png");
    auto pick = buttonTitled(page->headView(), "选小号领取");
    if (!pick) return stop("the coupon centre offers no 选小号领取");
    if (!tap(pick)) return Go::Wait;
    return on("the claim went through (the list folds the coupon away); player pressed 选小号领取");
}

CentrePlayer::Go CentrePlayer::couponPicker(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuCouponVC>(top(0));
    if (!page) return stop("the coupon centre closed");
    // The picker and its rows come separately, so a picker without rows still counts as loading.
    auto picker = page->subPicker();
    if (!picker || picker->dataSource().empty() || waited < 0.5) return Go::Wait;
    screenshot_("centre-coupon-picker.png");
    const size_t subs = picker->dataSource().size();
    if (!tap(buttonTitled(picker, "✕"))) return Go::Wait;
    // The picker has to be gone as soon as its ✕ was tapped: there is no waiting here, and one
    // that is still there stops the player. Only then is the button under it pressed.
    if (page->subPicker()) return stop("the sub-account picker stayed after ✕");
    if (!tap(page->navBtn())) return Go::Wait;
    return on("the sub-account picker lists " + std::to_string(subs) +
              " sub-accounts over the whole centre; player closed it (✕) and pressed 我的抵扣券");
}

CentrePlayer::Go CentrePlayer::myCoupons(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuMyCouponVC>(top(0));
    if (!page || page->dataSource().empty() || waited < kSlide) return Go::Wait;
    bool mine = false;
    for (size_t row = 0; row < page->dataSource().size(); ++row)
        if (auto model = page->modelAt(row); model && model->cid().description() == coupon_) mine = true;
    // The list has loaded by now, so a missing coupon is a failure and not something to wait for.
    if (!mine) return stop("my coupons do not list the coupon claimed");
    screenshot_("centre-my-coupons.png");
    const size_t rows = page->dataSource().size();
    if (!tapBack(page)) return Go::Wait;
    return on("my coupons list " + std::to_string(rows) + ", the claimed one among them; player went back");
}

// Goes back one page more, as my coupons lay over the coupon centre; welfareShown() needs the home
// page on top before it changes tabs.
CentrePlayer::Go CentrePlayer::couponsBack(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuCouponVC>(top(0));
    if (!page || waited < kSlide) return Go::Wait;
    if (!tapBack(page)) return Go::Wait;
    return on("player went back from the coupon centre to 我的");
}

CentrePlayer::Go CentrePlayer::welfareShown(double waited) {
    auto tab = std::dynamic_pointer_cast<ZQSuWelfareVC>(top(1));
    // The tab's controller can exist before the tab is chosen, so the selected index is checked
    // too. The second half is reached only with a tab found, which means centre() is not null
    // there.
    if (!tab || centre()->selectedIndex() != 1) {
        if (top(0) != home() || waited < kSlide || !tapTab(1)) return Go::Wait;
        since_ = std::chrono::steady_clock::now();
        return Go::Wait;
    }
    // The tab's children follow its segments: 0 the rebate page, 1 the activities, 2 the gift
    // packs, 3 the server openings. The later steps pick their page by the same numbers.
    auto rebate = tab->childViewControllers().empty()
                      ? nullptr
                      : std::dynamic_pointer_cast<ZQWelfareVC>(tab->childViewControllers().front());
    if (!rebate || textOf(rebate->fanliL()).empty() || waited < kSlide) return Go::Wait;
    screenshot_("centre-welfare.png");
    if (!tapSegment(1, 1)) return Go::Wait;
    return on("player opened the 福利 tab: the rebate page says \"" + textOf(rebate->fanliL()) +
              "\"; player chose 活动");
}

CentrePlayer::Go CentrePlayer::activitiesShown(double waited) {
    auto tab = std::dynamic_pointer_cast<ZQSuWelfareVC>(top(1));
    // The size is checked before child 1 is read; a tab with fewer children gives a null page and
    // the step waits.
    auto page = tab && tab->childViewControllers().size() > 1
                    ? std::dynamic_pointer_cast<ZQActivityVC>(tab->childViewControllers()[1])
                    : nullptr;
    if (!page || page->dataSource().empty() || waited < kSlide) return Go::Wait;
    screenshot_("centre-activities.png");
    const size_t rows = page->dataSource().size();
    if (!tapRow(page->tableView(), 0)) return Go::Wait;
    return on("the activities list " + std::to_string(rows) + "; player opened the first");
}

CentrePlayer::Go CentrePlayer::activityPage(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuWebVC>(top(1));
    if (!page) return Go::Wait;
    auto web = page->webView();
    // A web page needs more than the slide: it has to be loaded, have an address and be drawn. The
    // wait is 0.8 + 0.4 = 1.2 s, so the picture shows the page and not the push.
    if (!web || web->isLoading() || urlOf(web).empty() || !pictureOf(web) || waited < kSlide + 0.4) return Go::Wait;
    screenshot_("centre-activity.png");
    const std::string url = urlOf(web);
    if (!tapBack(page)) return Go::Wait;
    return on("the activity's page opened (" + url + "); player went back");
}

CentrePlayer::Go CentrePlayer::giftsShown(double waited) {
    auto tab = std::dynamic_pointer_cast<ZQSuWelfareVC>(top(1));
    if (!tab) return Go::Wait;
    auto page = tab->childViewControllers().size() > 2
                    ? std::dynamic_pointer_cast<ZQGiftVC>(tab->childViewControllers()[2])
                    : nullptr;
    // The child may be there before it was ever shown, so the step looks for its view in a window.
    // isViewLoaded() comes first so that asking does not itself load the view, as view() does in
    // UIKit.
    if (!page || !page->isViewLoaded() || !page->view()->window()) {
        if (waited < kSlide || !tapSegment(1, 2)) return Go::Wait;
        since_ = std::chrono::steady_clock::now();
        return Go::Wait;
    }
    if (page->dataSource().empty() || waited < kSlide) return Go::Wait;
    auto cell = std::dynamic_pointer_cast<ZQGiftCell>(
        page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
    if (!cell) return Go::Wait;
    screenshot_("centre-gifts.png");
    // The script needs a pack not received yet in the first row, for the next step waits to see
    // this same button change from 领取 to 复制.
    if (cell->btn()->titleForState(UIControlStateNormal).description() != "领取")
        return stop("the first gift pack cannot be received");
    const std::string name = textOf(cell->nameL());
    if (!tap(cell->btn())) return Go::Wait;
    return on("player chose 礼包: " + std::to_string(page->dataSource().size()) + " packs; player pressed 领取 on " +
              name);
}

CentrePlayer::Go CentrePlayer::giftReceived(double waited) {
    auto tab = std::dynamic_pointer_cast<ZQSuWelfareVC>(top(1));
    auto page = tab && tab->childViewControllers().size() > 2
                    ? std::dynamic_pointer_cast<ZQGiftVC>(tab->childViewControllers()[2])
                    : nullptr;
    if (!page) return stop("the gift packs went away");
    // Laid out first so that the row's cell exists after a reload; a cell still missing only means
    // another wait.
    page->tableView()->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ZQGiftCell>(
        page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
    // The list is loaded again after the pack was received: the row then offers its code.
    if (!cell || cell->btn()->titleForState(UIControlStateNormal).description() != "复制" || waited < 0.5)
        return Go::Wait;
    screenshot_("centre-gift-received.png");
    const std::string shown = textOf(cell->showL());
    // Keeps the whole shown text, caption included; giftCopied() compares only its end.
    giftCode_ = shown;
    if (!tap(cell->btn())) return Go::Wait;
    return on("the pack was received: the row shows \"" + shown + "\"; player pressed 复制");
}

CentrePlayer::Go CentrePlayer::giftCopied(double waited) {
    const std::string copied = UIPasteboard::generalPasteboard()->string().description();
    // The row shows the code after its caption.
    const bool theCode = !copied.empty() && giftCode_.size() >= copied.size() &&
                         giftCode_.compare(giftCode_.size() - copied.size(), copied.size(), copied) == 0;
    if (!theCode || waited < 0.3) return Go::Wait;
    screenshot_("centre-gift-copied.png");
    return on("the pack's code " + copied + " is on the pasteboard");
}

CentrePlayer::Go CentrePlayer::serversShown(double waited) {
    auto tab = std::dynamic_pointer_cast<ZQSuWelfareVC>(top(1));
    if (!tab) return Go::Wait;
    auto page = tab->childViewControllers().size() > 3
                    ? std::dynamic_pointer_cast<ZQServerVC>(tab->childViewControllers()[3])
                    : nullptr;
    // As with the gifts, the first calls choose the segment and restart the clock, and the later
    // ones read the list once it is in a window.
    if (!page || !page->isViewLoaded() || !page->view()->window()) {
        if (waited < 1.0 || !tapSegment(1, 3)) return Go::Wait;
        since_ = std::chrono::steady_clock::now();
        return Go::Wait;
    }
    if (page->dataSource().empty() || waited < kSlide) return Go::Wait;
    screenshot_("centre-servers.png");
    // The count before the swipe is what the next step measures growth against, so it has to be
    // taken before the drag.
    rows_ = page->dataSource().size();
    // The player swipes up to the end of the list: the footer asks for the next page.
    auto table = page->tableView();
    // The table may reach past the screen, so the swipe stays within the part that shows, in
    // window coordinates.
    const CGRect shown =
        CGRectIntersection(table->convertRectToView(table->bounds(), nullptr), UIScreen::mainScreen()->bounds());
    const CGFloat x = CGRectGetMidX(shown);
    // The finger goes from 10 points above the bottom to 10 below the top: for a part from 200 to
    // 600 that is 590 to 210, 380 points upward, which moves the list towards its end.
    if (auto r = driver().dragAt({CGPointMake(x, CGRectGetMaxY(shown) - 10), CGPointMake(x, CGRectGetMinY(shown) + 10)},
                                 0.4);
        !r)
        return stop(r.reason);
    return on("player chose 开服: " + std::to_string(rows_) + " openings; player swiped to the end of the list");
}

CentrePlayer::Go CentrePlayer::serversSecondPage(double waited) {
    auto tab = std::dynamic_pointer_cast<ZQSuWelfareVC>(top(1));
    auto page = tab && tab->childViewControllers().size() > 3
                    ? std::dynamic_pointer_cast<ZQServerVC>(tab->childViewControllers()[3])
                    : nullptr;
    if (!page) return stop("the server openings went away");
    // The second page is added to the same list, so more rows than before the swipe means that it
    // has arrived.
    if (page->dataSource().size() <= rows_ || waited < kSlide) return Go::Wait;
    auto table = page->tableView();
    // The last row's index is the count less one; bringing it into sight puts the newly loaded
    // rows in the picture.
    const auto last = NSIndexPath::indexPathForRowInSection(static_cast<int64_t>(page->dataSource().size()) - 1, 0);
    if (auto r = driver().dragRectIntoSight(table, table->rectForRowAtIndexPath(last)); !r) return stop(r.reason);
    screenshot_("centre-servers-2.png");
    return on("the second page came: " + std::to_string(page->dataSource().size()) + " openings");
}

namespace {

// Gives null when the tab has another page on top, such as a guide or the replies, because the top
// controller is then not the strategy tab itself.
std::shared_ptr<ZQPingVC> commentsOf(const std::shared_ptr<UIViewController>& root) {
    auto tab = std::dynamic_pointer_cast<ZQSuStrategyVC>(root);
    return tab && tab->childViewControllers().size() > 1
               ? std::dynamic_pointer_cast<ZQPingVC>(tab->childViewControllers()[1])
               : nullptr;
}

// Lays the table out first so that rows just reloaded have their cells; the result is still null
// for a row that is out of sight.
std::shared_ptr<ZQPingCell> commentCell(const std::shared_ptr<ZQPingVC>& page, int64_t row) {
    page->tableView()->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZQPingCell>(
        page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
}

// A label showing the text in a shown window (a toast: its alpha is
// already the faded one while it shows).
bool labelShown(const std::shared_ptr<UIView>& view, const std::string& text) {
    if (!view || view->isHidden()) return false;
    if (auto label = std::dynamic_pointer_cast<UILabel>(view); label && textOf(label) == text) return true;
    for (const auto& sub : view->subviews())
        if (labelShown(sub, text)) return true;
    return false;
}

// Searches the windows of the application and not only the page, since a toast need not be part of
// the page's own views. The text must match exactly.
bool toastShown(const std::string& text) {
    for (const auto& window : UIApplication::sharedApplication()->windows())
        if (labelShown(window, text)) return true;
    return false;
}

}  // namespace

// The text goes to whichever field has the focus, so the step before must have tapped the bar's
// text view. It ends by pressing the emoji key, which sendWithEmoji() needs to find the emoji
// keyboard up.
bool CentrePlayer::typeInBar(const std::shared_ptr<ZQInputView>& bar, const std::string& text) {
    if (auto r = driver().type(text); !r) {
        stop(r.reason);
        return false;
    }
    return tap(bar->emojiBtn());
}

// Only puts the emoji in; the caller presses the send key afterwards, once it has read the bar's
// text. An emoji keyboard that is not in a window yet, or a page with too few buttons, gives false
// without stopping, so the caller tries again.
bool CentrePlayer::sendWithEmoji(const std::shared_ptr<ZQInputView>& bar, size_t emoji, const std::string& picture) {
    auto keyboard = bar->stickerKeyboard();
    auto page =
        keyboard ? std::dynamic_pointer_cast<ZQStickerPageView>(keyboard->queuingScrollView()->centerView()) : nullptr;
    if (!page || !page->window() || emoji >= page->emojiButtons().size()) return false;
    screenshot_(picture);
    if (!tap(page->emojiButtons()[emoji])) return false;
    return true;
}

CentrePlayer::Go CentrePlayer::strategyShown(double waited) {
    auto tabBar = centre();
    if (!tabBar) return stop("the user centre closed");
    auto tab = std::dynamic_pointer_cast<ZQSuStrategyVC>(top(3));
    // Switches to the tab first, as welfareShown() does, and starts the clock again, so the guides
    // are read only after the tab has had time to settle.
    if (!tab || tabBar->selectedIndex() != 3) {
        if (waited < kSlide || !tapTab(3)) return Go::Wait;
        since_ = std::chrono::steady_clock::now();
        return Go::Wait;
    }
    auto guides = tab->childViewControllers().empty()
                      ? nullptr
                      : std::dynamic_pointer_cast<ZQStrategyVC>(tab->childViewControllers().front());
    if (!guides || guides->dataSource().empty() || waited < kSlide) return Go::Wait;
    screenshot_("centre-strategy.png");
    const size_t rows = guides->dataSource().size();
    if (!tapRow(guides->tableView(), 0)) return Go::Wait;
    return on("player opened the 攻略 tab: " + std::to_string(rows) + " guides; player opened the first");
}

CentrePlayer::Go CentrePlayer::guidePage(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuWebVC>(top(3));
    if (!page) return Go::Wait;
    auto web = page->webView();
    if (!web || web->isLoading() || urlOf(web).empty() || !pictureOf(web) || waited < kSlide + 0.4) return Go::Wait;
    screenshot_("centre-guide.png");
    const std::string url = urlOf(web);
    // Going back matters to the next step, which can find the comments only with the strategy tab
    // itself on top.
    if (!tapBack(page)) return Go::Wait;
    return on("the guide's page opened (" + url + "); player went back");
}

CentrePlayer::Go CentrePlayer::commentsShown(double waited) {
    auto root = top(3);
    // While the guide is still on top this is another controller, and tapping a segment would stop
    // the player; so the step waits here until the guide has gone.
    if (!std::dynamic_pointer_cast<ZQSuStrategyVC>(root)) return Go::Wait;
    auto page = commentsOf(root);
    if (!page || !page->isViewLoaded() || !page->view()->window()) {
        if (waited < kSlide || !tapSegment(3, 1)) return Go::Wait;
        since_ = std::chrono::steady_clock::now();
        return Go::Wait;
    }
    if (page->dataSource().empty() || waited < kSlide) return Go::Wait;
    screenshot_("centre-comments.png");
    // Gives the bar the focus, which the typing in the next step depends on.
    if (!tap(page->inputView()->textView())) return Go::Wait;
    return on("player chose 评论: " + std::to_string(page->dataSource().size()) + " comments by " +
              page->menu()->title().description() + "; player tapped the comment bar");
}

CentrePlayer::Go CentrePlayer::commentTyped(double waited) {
    auto page = commentsOf(top(3));
    if (!page) return stop("the comments went away");
    if (waited < 0.5) return Go::Wait;  // the keyboard comes up
    if (!typeInBar(page->inputView(), "这个攻略很实用")) return Go::Wait;
    return on("player typed \"这个攻略很实用\" and pressed the bar's emoji key");
}

CentrePlayer::Go CentrePlayer::commentEmoji(double waited) {
    auto page = commentsOf(top(3));
    if (!page) return stop("the comments went away");
    auto bar = page->inputView();
    // The index counts from 0, so 16 is the seventeenth button of the keyboard's centre page.
    if (waited < 0.5 || !sendWithEmoji(bar, 16, "centre-emoji-keyboard.png")) return Go::Wait;
    // Reads the bar's text before the send key is pressed. commentShown() and repliesShown()
    // recognise the comment by it, so it has to hold the emoji in its plain form too.
    comment_ = bar->plainText();
    screenshot_("centre-comment-typed.png");
    if (!tap(bar->stickerKeyboard()->sendButton())) return Go::Wait;
    return on("player chose an emoji on the emoji keyboard and pressed its send key: \"" + comment_ + "\"");
}

CentrePlayer::Go CentrePlayer::commentPosted(double waited) {
    auto page = commentsOf(top(3));
    if (!page) return stop("the comments went away");
    // The toast is the sign that the post was taken, and it has to be seen while it is on the
    // screen; if no call falls in that time, the step ends in the time limit.
    if (!toastShown("评论成功") || waited < 0.3) return Go::Wait;
    screenshot_("centre-comment-posted.png");
    if (!tap(page->menu())) return Go::Wait;
    return on("the fake took the comment (评论成功); player opened the sort menu");
}

CentrePlayer::Go CentrePlayer::commentsByTime(double waited) {
    // Looked up by title through the driver, since the menu's entry is not reached from the
    // comments page; null means the menu is not open yet.
    auto choice = driver().findTitle("按时间");
    if (!choice || waited < 0.4) return Go::Wait;
    if (!tap(choice)) return Go::Wait;
    return on("player chose 按时间");
}

CentrePlayer::Go CentrePlayer::commentShown(double waited) {
    auto page = commentsOf(top(3));
    if (!page) return stop("the comments went away");
    auto model = page->dataSource().empty() ? nullptr : page->modelAt(0);
    // Sorted by time, the new comment should be in row 0. Until the sorted list has arrived
    // another comment stands there, and the step waits instead of failing.
    if (!model || model->content().description() != comment_ || waited < kSlide) return Go::Wait;
    auto cell = commentCell(page, 0);
    if (!cell) return Go::Wait;
    screenshot_("centre-comment-listed.png");
    if (!tap(cell->goodBtn())) return Go::Wait;
    return on("the comment heads the list by time, by " + model->full_name().description() +
              "; player pressed its like");
}

CentrePlayer::Go CentrePlayer::commentLiked(double waited) {
    auto page = commentsOf(top(3));
    if (!page) return stop("the comments went away");
    auto model = page->dataSource().empty() ? nullptr : page->modelAt(0);
    // Reads the model again and not the button, so the like counts once the list's own data has
    // it; only then are the replies opened.
    if (!model || !model->isgood().boolValue() || waited < 0.5) return Go::Wait;
    screenshot_("centre-comment-liked.png");
    if (!tapRow(page->tableView(), 0)) return Go::Wait;
    return on("the like went through (" + model->good().description() + " likes); player opened its replies");
}

CentrePlayer::Go CentrePlayer::repliesShown(double waited) {
    auto page = std::dynamic_pointer_cast<ZQPingTwoVC>(top(3));
    if (!page || waited < kSlide + 0.4) return Go::Wait;
    // Checked after the page has settled, so a different comment on top means the wrong row was
    // opened, and waiting would not help.
    if (!page->headModel() || page->headModel()->content().description() != comment_)
        return stop("the replies opened for another comment");
    screenshot_("centre-replies.png");
    const size_t rows = page->dataSource().size();
    if (!tap(page->inputView()->textView())) return Go::Wait;
    return on("the replies page opened with the comment on top and " + std::to_string(rows) +
              " replies; player tapped its comment bar");
}

CentrePlayer::Go CentrePlayer::replyTyped(double waited) {
    auto page = std::dynamic_pointer_cast<ZQPingTwoVC>(top(3));
    if (!page) return stop("the replies went away");
    if (waited < 0.5) return Go::Wait;
    // The same bar and keyboard steps as for the comment, but on the replies page, whose text view
    // repliesShown() has tapped.
    if (!typeInBar(page->inputView(), "谢谢支持")) return Go::Wait;
    return on("player typed \"谢谢支持\" and pressed the bar's emoji key");
}

CentrePlayer::Go CentrePlayer::replyEmoji(double waited) {
    auto page = std::dynamic_pointer_cast<ZQPingTwoVC>(top(3));
    if (!page) return stop("the replies went away");
    auto bar = page->inputView();
    if (waited < 0.5 || !sendWithEmoji(bar, 10, "centre-reply-emoji-keyboard.png")) return Go::Wait;
    // Read before sending, as for the comment; replyShown() looks for exactly this text in the
    // first row.
    reply_ = bar->plainText();
    screenshot_("centre-reply-typed.png");
    if (!tap(bar->stickerKeyboard()->sendButton())) return Go::Wait;
    return on("player chose an emoji and pressed send: \"" + reply_ + "\"");
}

CentrePlayer::Go CentrePlayer::replyPosted(double waited) {
    auto page = std::dynamic_pointer_cast<ZQPingTwoVC>(top(3));
    if (!page) return stop("the replies went away");
    if (!toastShown("回复成功") || waited < 0.3) return Go::Wait;
    screenshot_("centre-reply-posted.png");
    // Leaves the page on purpose: the next step opens it again, so the reply is looked for in a
    // page opened afresh.
    if (!tapBack(page)) return Go::Wait;
    return on("the fake took the reply (回复成功); player went back to the comments");
}

CentrePlayer::Go CentrePlayer::replyShown(double waited) {
    auto page = std::dynamic_pointer_cast<ZQPingTwoVC>(top(3));
    // With the comments on top it opens row 0, still the player's comment, and restarts the clock;
    // later calls find the replies page and check its first row.
    if (!page) {
        auto comments = commentsOf(top(3));
        if (!comments || waited < kSlide || !tapRow(comments->tableView(), 0)) return Go::Wait;
        since_ = std::chrono::steady_clock::now();
        return Go::Wait;
    }
    auto first = page->dataSource().empty() ? nullptr : page->modelAt(0);
    // Another reply in the first row, or none, only means waiting, so a reply that never shows up
    // ends in the time limit.
    if (!first || first->content().description() != reply_ || waited < kSlide + 0.4) return Go::Wait;
    screenshot_("centre-replies-2.png");
    if (!tapBack(page)) return Go::Wait;
    return on("opened again, the replies start with the player's reply; player went back");
}

CentrePlayer::Go CentrePlayer::homeTab(double waited) {
    auto tabBar = centre();
    if (!tabBar) return stop("the user centre closed");
    if (tabBar->selectedIndex() != 0) {
        if (waited < kSlide || !tapTab(0)) return Go::Wait;
        since_ = std::chrono::steady_clock::now();
        return Go::Wait;
    }
    auto page = home();
    // The home page must be on top of its tab and filled in, for logOut() touches it at once
    // without any wait of its own.
    if (!page || top(0) != page || textOf(page->nameL()).empty() || waited < kSlide) return Go::Wait;
    return on("player went back to the 我的 tab");
}

CentrePlayer::Go CentrePlayer::logOut(double) {
    // Taken before the tap, as the home page may be gone straight after it.
    screenshot_("centre-logout.png");
    if (!tapOnHome("uc_logout")) return Go::Wait;
    return on("player pressed the home page's logout");
}

CentrePlayer::Go CentrePlayer::loginCard(double waited) {
    auto login = ZQLoginVC::current();
    // The card counts as up only with its view there and the centre gone, so the login is seen
    // over the game and not over a centre still closing.
    if (!login || !login->loginView() || centre() || waited < 1.5) return Go::Wait;
    return on("the user centre closed and the game asked for a login: the login card is up");
}

CentrePlayer::Go CentrePlayer::noAutomaticLogin(double waited) {
    auto login = ZQLoginVC::current();
    if (!login) return stop("the login card closed by itself");
    // Checked on every call before the time is looked at, so a login that starts at any call
    // within the 3 s stops the player. The step passes only when the card has stayed idle for the
    // whole wait.
    if (login->loginData() || login->isBusy()) return stop("the login card signed in by itself");
    // Well past when a stored login would have signed in.
    if (waited < 3) return Go::Wait;
    screenshot_("logout-login.png");
    return on("the login card waits for the player: no automatic login");
}
