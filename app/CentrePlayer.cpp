#include "app/CentrePlayer.h"

#include <algorithm>

#include "app/PlayerTouch.h"
#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ZQLoginVC.h"
#include "channel/screens/ZQWebPayVC.h"
#include "channel/usercenter/ZQSuBillVC.h"
#include "channel/usercenter/ZQSuTabBarVC.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "channel/usercenter/ZQSuWalletVC.h"
#include "channel/usercenter/ZQUserMsgVC.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "platform/webkit/UIWebView.h"

namespace {

using PlayerTouch::centreScript;
using PlayerTouch::driver;
using PlayerTouch::findIdentified;
using PlayerTouch::urlOf;

// Pages slide in (and out) before they take touches and show their picture.
constexpr double kSlide = 0.8;

std::string textOf(const std::shared_ptr<UILabel>& label) {
    return label && label->text().isString() ? label->text().str().str() : "";
}

// The page's picture as last drawn (null before the first).
std::shared_ptr<const void> pictureOf(const std::shared_ptr<UIWebView>& web) {
    return web && web->contentView() ? web->contentView()->layer()->contents() : nullptr;
}

}  // namespace

const std::vector<CentrePlayer::Step>& CentrePlayer::steps() {
    static const std::vector<Step> list{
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
        {"reopen", &CentrePlayer::reopenForLogout},
        {"logout", &CentrePlayer::logOut},
        {"loginCard", &CentrePlayer::loginCard},
        {"noAutoLogin", &CentrePlayer::noAutomaticLogin},
    };
    return list;
}

std::vector<std::string> CentrePlayer::stepKeys() {
    std::vector<std::string> keys;
    for (const Step& step : steps()) keys.push_back(std::string("centre.") + step.key);
    return keys;
}

CentrePlayer::CentrePlayer(Options options, Report report, Screenshot screenshot)
    : options_(std::move(options)), report_(std::move(report)), screenshot_(std::move(screenshot)) {}

CentrePlayer::Go CentrePlayer::on(std::string text) {
    said_ = std::move(text) + aside_;
    aside_.clear();
    return Go::On;
}

CentrePlayer::Go CentrePlayer::stop(const std::string& why) {
    failed_ = true;
    failure_ = why;
    report_("centreFailed", "the scripted player stopped in the user centre: " + why);
    return Go::Wait;
}

void CentrePlayer::advance() {
    if (done() || failed_) return;
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - since_).count();
    const Step& step = steps()[current_];
    if (waited > options_.stepTimeLimit) {
        stop(std::string("the step \"") + step.key + "\" took longer than " +
             std::to_string(static_cast<int>(options_.stepTimeLimit)) + " s");
        return;
    }
    if ((this->*step.run)(waited) != Go::On || failed_) return;
    report_(std::string("centre.") + step.key, said_);
    ++current_;
    since_ = std::chrono::steady_clock::now();
}

std::shared_ptr<ZQSuTabBarVC> CentrePlayer::centre() const {
    auto helper = DUVHelperBtn::shared();
    auto window = helper ? helper->keyWindow() : nullptr;
    if (!window || !window->rootViewController()) return nullptr;
    return std::dynamic_pointer_cast<ZQSuTabBarVC>(window->rootViewController()->presentedViewController());
}

std::shared_ptr<UIViewController> CentrePlayer::top(size_t tab) const {
    auto tabBar = centre();
    if (!tabBar || tab >= tabBar->viewControllers().size()) return nullptr;
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabBar->viewControllers()[tab]);
    return navigation ? navigation->topViewController() : nullptr;
}

std::shared_ptr<ZQSuUserVC> CentrePlayer::home() const {
    auto tabBar = centre();
    if (!tabBar || tabBar->viewControllers().empty()) return nullptr;
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabBar->viewControllers()[0]);
    if (!navigation || navigation->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<ZQSuUserVC>(navigation->viewControllers().front());
}

bool CentrePlayer::tap(const std::shared_ptr<UIView>& view) {
    if (!view) return false;
    auto r = driver().tap(view);
    if (r) return true;
    // The centre's pages are laid out for a portrait screen; in the landscape
    // game a control can lie below the screen with nothing to scroll it into
    // sight. Such a control is pressed through its action, and the line says so.
    auto control = std::dynamic_pointer_cast<UIControl>(view);
    if (control && r.reason.find("outside the visible part") != std::string::npos) {
        control->sendActionsForControlEvents(UIControlEventTouchUpInside);
        const std::string name = control->shownTexts().empty() ? control->accessibilityIdentifier().description()
                                                               : control->shownTexts().front();
        aside_ += " (\"" + name + "\" lies below the landscape screen: pressed through its action)";
        return true;
    }
    stop(r.reason);
    return false;
}

bool CentrePlayer::tapHelperButton() {
    auto helper = DUVHelperBtn::shared();
    if (!helper || helper->isHidden() || !helper->window()) return false;
    const CGRect shown = CGRectIntersection(helper->frame(), UIScreen::mainScreen()->bounds());
    if (auto r = driver().tapAt(CGPointMake(CGRectGetMidX(shown), CGRectGetMidY(shown))); !r) {
        stop(r.reason);
        return false;
    }
    return true;
}

bool CentrePlayer::tapOnHome(const std::string& identifier) {
    auto page = home();
    auto target = page ? findIdentified(page->view(), identifier) : nullptr;
    if (!target) {
        stop("the home page has no " + identifier);
        return false;
    }
    // The home page scrolls: the control is brought into its middle first.
    if (auto scroll = page->scrollView()) {
        const CGRect frame = target->convertRectToView(target->bounds(), scroll.get());
        const CGFloat most = std::max<CGFloat>(0, scroll->contentSize().height - scroll->bounds().size.height);
        scroll->setContentOffset(
            CGPointMake(0, std::clamp<CGFloat>(CGRectGetMidY(frame) - scroll->bounds().size.height / 2, 0, most)));
        scroll->layoutIfNeeded();
    }
    return tap(target);
}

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
    if (!page || textOf(page->nameL()).empty() || waited < 1.2) return Go::Wait;
    screenshot_("centre-home.png");
    return on("the user centre opened on 我的 with the fake's summary: " + textOf(page->nickL()) + ", " +
              textOf(page->nameL()) + ", 平台币 " + textOf(page->ptbL()) + ", 钱包 " + textOf(page->walletL()) +
              ", unread messages " + textOf(page->msgNumL()));
}

CentrePlayer::Go CentrePlayer::walletShown(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuWalletVC>(top(0));
    if (!page) {
        // The player opens it once the summary is drawn.
        if (waited < 0.3 || !tapOnHome("uc_wallet")) return Go::Wait;
        since_ = std::chrono::steady_clock::now();
        return Go::Wait;
    }
    if (waited < kSlide) return Go::Wait;
    if (!tap(findIdentified(page->view(), "wallet_wx"))) return failed_ ? Go::Wait : stop("the wallet has no 微信支付");
    return on("player opened 钱包充值 and chose 微信支付 for " + page->money().description() + " 元");
}

CentrePlayer::Go CentrePlayer::walletPay(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuWalletVC>(top(0));
    if (!page) return stop("the wallet closed");
    if (waited < 0.3) return Go::Wait;
    screenshot_("centre-wallet.png");
    if (!tap(findIdentified(page->view(), "wallet_pay")))
        return failed_ ? Go::Wait : stop("the wallet has no pay button");
    return on("player pressed 立即充值");
}

CentrePlayer::Go CentrePlayer::wechatPage(double waited) {
    auto page = std::dynamic_pointer_cast<ZQWebPayVC>(top(0));
    if (!page) return Go::Wait;
    auto web = page->webView();
    if (web->isLoading() || urlOf(web).find("/wxpay?") == std::string::npos) return Go::Wait;
    if (waited < kSlide || !pictureOf(web)) return Go::Wait;
    const std::string where = web->stringByEvaluatingJavaScriptFromString(centreScript("pay"));
    const auto comma = where.find(',');
    if (comma == std::string::npos) return Go::Wait;  // not drawn yet
    screenshot_("centre-wechat-page.png");
    picture_ = pictureOf(web);
    const CGPoint inPage =
        CGPointMake(std::atof(where.substr(0, comma).c_str()), std::atof(where.substr(comma + 1).c_str()));
    if (auto r = driver().tapAt(web->convertPointToView(inPage, nullptr)); !r) return stop(r.reason);
    return on("the wallet's WeChat pay page opened (" + urlOf(web) + "); player pressed its \"确认支付\"");
}

CentrePlayer::Go CentrePlayer::wechatPaid(double) {
    auto page = std::dynamic_pointer_cast<ZQWebPayVC>(top(0));
    if (!page) return stop("the WeChat pay page closed before it was paid");
    auto web = page->webView();
    if (web->isLoading() || urlOf(web).find("/wxpay/pay?") == std::string::npos) return Go::Wait;
    if (!pictureOf(web) || pictureOf(web) == picture_) return Go::Wait;  // not drawn yet
    screenshot_("centre-wechat-paid.png");
    // The player leaves for the wallet and comes back to the game.
    auto app = UIApplication::sharedApplication();
    app->moveToBackground();
    app->moveToForeground();
    return on("the pay page says it is paid; the app went to the background and came back");
}

CentrePlayer::Go CentrePlayer::walletBack(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuWalletVC>(top(0));
    if (!page || waited < kSlide) return Go::Wait;
    if (!tapBack(page)) return Go::Wait;
    return on("the pay page closed itself on the way back; player went back from the wallet to 我的");
}

CentrePlayer::Go CentrePlayer::openBills(double waited) {
    if (top(0) != home() || waited < kSlide) return Go::Wait;
    if (!tapOnHome("uc_bills")) return Go::Wait;
    return on("player opened the bills");
}

CentrePlayer::Go CentrePlayer::billsShown(double waited) {
    auto page = std::dynamic_pointer_cast<ZQSuBillVC>(top(0));
    if (!page || page->dataSource().empty() || waited < kSlide) return Go::Wait;
    screenshot_("centre-bills.png");
    const size_t rows = page->dataSource().size();
    if (!tapBack(page)) return Go::Wait;
    return on("the bills list " + std::to_string(rows) + " records from the fake; player went back");
}

CentrePlayer::Go CentrePlayer::openMessages(double waited) {
    if (top(0) != home() || waited < kSlide) return Go::Wait;
    if (!tapOnHome("uc_messages")) return Go::Wait;
    return on("player opened the messages");
}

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

CentrePlayer::Go CentrePlayer::inGame(double waited) {
    auto helper = DUVHelperBtn::shared();
    if (centre() || waited < kSlide || !helper || helper->isHidden()) return Go::Wait;
    screenshot_("centre-left.png");
    return on("the user centre closed: back in the game with the helper button");
}

CentrePlayer::Go CentrePlayer::reopenForLogout(double waited) {
    auto page = home();
    if (!page) {
        if (waited < 1.0 || !tapHelperButton()) return Go::Wait;
        since_ = std::chrono::steady_clock::now();
        return Go::Wait;
    }
    if (textOf(page->nameL()).empty() || waited < 1.2) return Go::Wait;
    return on("player opened the user centre again by the helper button: 我的");
}

CentrePlayer::Go CentrePlayer::logOut(double) {
    screenshot_("centre-logout.png");
    if (!tapOnHome("uc_logout")) return Go::Wait;
    return on("player pressed the home page's logout");
}

CentrePlayer::Go CentrePlayer::loginCard(double waited) {
    auto login = ZQLoginVC::current();
    if (!login || !login->loginView() || centre() || waited < 1.5) return Go::Wait;
    return on("the user centre closed and the game asked for a login: the login card is up");
}

CentrePlayer::Go CentrePlayer::noAutomaticLogin(double waited) {
    auto login = ZQLoginVC::current();
    if (!login) return stop("the login card closed by itself");
    if (login->loginData() || login->isBusy()) return stop("the login card signed in by itself");
    // Well past when a stored login would have signed in.
    if (waited < 3) return Go::Wait;
    screenshot_("logout-login.png");
    return on("the login card waits for the player: no automatic login");
}
