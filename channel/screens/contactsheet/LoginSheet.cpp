// The login road: the card on each tab (landscape and portrait), a refused
// check, the SMS count-down, the real-name form forced and optional, the
// notice page, the in-card web page and the box-app pane.
#include "channel/core/ShareVale.h"
#include "channel/screens/ZQLoginRzView.h"
#include "channel/screens/ZQLoginVC.h"
#include "channel/screens/ZQLoginWebView.h"
#include "channel/screens/ZQNoticeVC.h"
#include "channel/screens/ZQPhoneLoginView.h"
#include "channel/screens/ZQPwdLoginView.h"
#include "channel/screens/ZQQuickLoginView.h"
#include "channel/screens/ZQRandomLoginView.h"
#include "channel/screens/contactsheet/ScreensContactSheet.h"
#include "platform/ui/UIStoryboard.h"

namespace {

// Closes the card before, then opens a new one with no result callbacks. The login style and the
// orientation are set before the card loads, so that it comes up with both. The result is null if
// no card is up after the wait.
std::shared_ptr<ZQLoginVC> openCard(ScreensContactSheet& s, bool portrait = false) {
    ZQLoginVC::closeForTesting();
    ShareVale::sharedInstance()->setLoginStyle(2);  // no signing the last account back in
    s.freshScreen();
    if (portrait) s.portrait();
    ZQLoginVC::loadAlterLoginVCResultSuccessFailed(nullptr, nullptr);
    s.wait(1);
    return ZQLoginVC::current();
}

void addCards(ScreensContactSheet& s) {
    auto login = openCard(s);
    if (!login) return;
    s.addScreen("ZQLoginVC: SMS login tab");
    // The tab buttons are found by tag: 11 opens the account tab and 12 the one-tap registration.
    // The handler is called directly, without a touch.
    login->doTypeBtnClick(std::dynamic_pointer_cast<UIButton>(login->btnsView()->viewWithTag(11)));
    login->pwdView()->nameF()->setText(Value("player01"));
    login->pwdView()->pwdF()->setText(Value("secret01"));
    s.addScreen("ZQLoginVC: account tab, filled");
    login->doTypeBtnClick(std::dynamic_pointer_cast<UIButton>(login->btnsView()->viewWithTag(12)));
    login->randomView()->pwdF()->setText(Value("newpass1"));
    s.addScreen("ZQLoginVC: one-tap registration tab");

    login = openCard(s);
    // The tick is taken off before the login handler runs, so the handler stops at the agreement
    // and shows its toast.
    login->phoneView()->protocolBtn()->setSelected(false);
    login->phoneView()->loginBtnClick(nullptr);
    s.addScreen("ZQLoginVC: agreement not ticked (toast)");

    if (!s.drawsPortrait()) return;
    login = openCard(s, true);
    if (login) s.addScreen("ZQLoginVC, portrait");
}

void addCountDown(ScreensContactSheet& s) {
    auto login = openCard(s);
    if (!login) return;
    auto pane = login->phoneView();
    pane->phoneF()->setText(Value("13800138000"));
    pane->getCode(pane->codeBtn());
    // The count-down follows the server's answer, so the wait is for the request to end first;
    // three more seconds let the count move on from its start.
    s.waitFor([&] { return !pane->isAskingForCode(); }, "the SMS code");
    s.wait(3);
    s.addView("ZQPhoneLoginView: counting down", *pane);
}

// Called once for each kind of form. Only the optional run goes on to the rules page, so that page
// is drawn once.
void addRealName(ScreensContactSheet& s, bool forced) {
    auto login = openCard(s);
    if (!login) return;
    auto data = make<LoginResult>();
    data->setIsMustRZ(forced);
    auto form = login->rzView();
    // The form gets its data before it goes on the card, as the forced flag decides whether it
    // offers a close button.
    form->setLoginData(data);
    login->loginView()->addSubview(form);
    s.addScreen(forced ? "ZQLoginRzView: forced (no close)" : "ZQLoginRzView: optional");
    if (forced) return;
    login->goToDetailWebVc();
    s.wait(1);
    // Passed as a function because the in-card web page may not exist yet; it gives null until
    // then.
    s.waitForWebPicture([&] { return login->webView() ? login->webView()->webView() : nullptr; });
    s.addScreen("ZQLoginWebView: anti-addiction rules");
}

void addNotice(ScreensContactSheet& s) {
    auto login = openCard(s);
    if (!login) return;
    auto storyboard = UIStoryboard::storyboardWithNameBundle("ZQUserShow", NSBundle::bundleWithPath(s.sdkBundle()));
    auto page =
        storyboard
            ? std::dynamic_pointer_cast<ZQNoticeVC>(storyboard->instantiateViewControllerWithIdentifier("ZQNoticeVC"))
            : nullptr;
    if (!page) return;
    // Hidden rather than removed: the card stays in the page, and only the notice shows over it.
    login->loginView()->setHidden(true);
    // Asking for the view loads it from the storyboard, which is what fills textView; the text
    // below can be set only after this.
    page->view()->setFrame(login->view()->bounds());
    login->view()->addSubview(page->view());
    page->textView()->setText(
        Value("亲爱的玩家：\n本周六凌晨2点至6点进行停机维护，届时将无法登录游戏。"
              "维护完成后将发放补偿，感谢您的理解与支持。"));
    // The login page now holds the notice page, which would otherwise go when this function
    // returns, leaving its view without a controller.
    login->addChildViewController(page);
    s.addScreen("ZQNoticeVC at login");
}

void addQuickPane(ScreensContactSheet& s) {
    auto login = openCard(s);
    if (!login) return;
    // Made on demand but never placed by the card: shown here in the panes' place.
    auto pane = login->quickView();
    login->scrollView()->addSubview(pane);
    // The SMS pane has the same place and would show behind this one.
    login->phoneView()->setHidden(true);
    s.addScreen("ZQQuickLoginView in the panes' place");
}

}  // namespace

// Each part opens its own card and closes the one before, so only the last card is left to close
// here.
void addLoginScreens(ScreensContactSheet& s) {
    addCards(s);
    addCountDown(s);
    addRealName(s, true);
    addRealName(s, false);
    addNotice(s);
    addQuickPane(s);
    ZQLoginVC::closeForTesting();
}
