// The login road as the player walks it, by taps and typing: the spinner
// while the card signs in, the sub-account view on the card, the add dialog
// with the keyboard up, the refusal of a frozen sub-account, the
// forgotten-password form on the card (keyboard down and up), and the
// one-tap registration's toast with the picture it saved.
#include <cstdio>

#include "channel/core/ShareVale.h"
#include "channel/screens/ZQLoginVC.h"
#include "channel/screens/ZQNoticeVC.h"
#include "channel/screens/ZQPwdLoginView.h"
#include "channel/screens/ZQRandomLoginView.h"
#include "channel/screens/ZQScreensForwarder.h"
#include "channel/screens/ZQSubView.h"
#include "channel/screens/contactsheet/ScreensContactSheet.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIPhotoAlbum.h"

namespace {

using sandbox::channel::SubAccount;

std::shared_ptr<ZQLoginVC> openRoadCard(ScreensContactSheet& s) {
    ZQLoginVC::closeForTesting();
    // As after a logout: the card does not sign the last account straight back in.
    ShareVale::sharedInstance()->setLoginStyle(2);
    s.freshScreen();
    ZQLoginVC::loadAlterLoginVCResultSuccessFailed(nullptr, nullptr);
    s.wait(1);
    return ZQLoginVC::current();
}

// A step of the road; one that did not go says why (the tiles after it are missing).
bool went(bool ok, const std::string& what) {
    if (!ok) std::fprintf(stderr, "the road stopped at %s\n", what.c_str());
    return ok;
}
bool went(const TouchDriver::Result& result, const std::string& what) {
    return went(result.ok, what + (result ? "" : ": " + result.reason));
}

bool tapped(ScreensContactSheet& s, const std::shared_ptr<UIView>& view, const std::string& what) {
    if (!went(view != nullptr, what)) return false;
    return went(s.driver().dragIntoSight(view), what) && went(s.driver().tap(view), what);
}

// The control of the subtree whose tap sends `action` to the subtree's top.
std::shared_ptr<UIView> wiredTo(const std::shared_ptr<UIView>& top, const std::shared_ptr<UIView>& view,
                                const std::string& action) {
    if (!view) return nullptr;
    if (auto control = std::dynamic_pointer_cast<UIControl>(view)) {
        const auto actions = control->actionsForTargetForControlEvent(top, UIControlEventTouchUpInside);
        if (std::find(actions.begin(), actions.end(), action) != actions.end()) return view;
    }
    for (auto& sub : view->subviews())
        if (auto found = wiredTo(top, sub, action)) return found;
    return nullptr;
}

std::shared_ptr<UIAlertController> shownAlert() {
    auto login = ZQLoginVC::current();
    for (auto vc = login ? std::static_pointer_cast<UIViewController>(login->navigationController()) : nullptr; vc;
         vc = vc->presentedViewController())
        if (auto alert = std::dynamic_pointer_cast<UIAlertController>(vc)) return alert;
    return nullptr;
}

// Signs in on the account tab; the spinner is drawn while the answer is on its way.
std::shared_ptr<ZQLoginVC> signIn(ScreensContactSheet& s) {
    auto login = openRoadCard(s);
    if (!went(login != nullptr, "the card") || !went(s.driver().tapTitle("账号登录"), "the account tab"))
        return nullptr;
    s.wait(1);
    auto pane = login->pwdView();
    pane->nameF()->setText(Value());
    if (!went(s.typeInto(pane->nameF(), "player01"), "the name") ||
        !went(s.typeInto(pane->pwdF(), "secret01"), "the password"))
        return nullptr;
    s.addScreen("ZQLoginVC: account tab typed, the keyboard up");
    if (!tapped(s, ScreensContactSheet::outlet(pane, "loginBtn"), "the login button")) return nullptr;
    // The spinner fades in while the answer is on its way.
    s.wait(0.25);
    s.addScreen("ZQLoginVC: signing in (HUD)");
    s.waitFor([&] { return login->loginData() != nullptr; }, "the login answer");
    s.wait(1.5);
    return login;
}

std::shared_ptr<ZQSubView> atTheSubAccounts(ScreensContactSheet& s) {
    auto login = signIn(s);
    if (!login) return nullptr;
    s.waitFor(
        [&] {
            for (auto& child : login->childViewControllers())
                if (std::dynamic_pointer_cast<ZQNoticeVC>(child)) return true;
            return false;
        },
        "the notice");
    s.wait(1);
    if (!went(s.driver().tapTitle("我知道了"), "the notice's close")) return nullptr;
    auto sub = std::dynamic_pointer_cast<ZQSubView>(login->subNameView());
    if (!went(sub != nullptr, "the sub-account view")) return nullptr;
    s.waitFor([&] { return sub->dataSource().size() == 3; }, "the sub-accounts");
    s.wait(1);
    return sub;
}

void addSubAccountRoad(ScreensContactSheet& s) {
    if (!atTheSubAccounts(s)) return;
    s.addScreen("ZQSubView on the card: three sub-accounts");
    if (!went(s.driver().tapTitle("添加小号"), "the add button")) return;
    s.wait(1);
    auto alert = shownAlert();
    if (!went(alert && !alert->textFields().empty(), "the add dialog")) return;
    if (!went(s.driver().tap(alert->textFields()[0]), "the name field") ||
        !went(s.driver().type("新的小号"), "the new name"))
        return;
    s.wait(1);
    s.addScreen("添加小号: the dialog risen over the keyboard");
    if (!tapped(s, alert->viewForAction(alert->actions()[0].get()), "the dialog's cancel")) return;
    s.wait(1);
    if (!went(s.driver().tapTitle("冻结号"), "the frozen row")) return;
    s.waitFor([&] { return shownAlert() != nullptr; }, "the refusal");
    s.wait(1);
    s.addScreen("ZQSubView: a frozen sub-account refused (alert)");
    if (auto refusal = shownAlert())
        tapped(s, refusal->viewForAction(refusal->actions()[0].get()), "the refusal's close");
    s.wait(1);
}

void addForgottenPassword(ScreensContactSheet& s) {
    auto login = openRoadCard(s);
    if (!went(login != nullptr, "the card") || !went(s.driver().tapTitle("账号登录"), "the account tab")) return;
    s.wait(1);
    if (!tapped(s, wiredTo(login->pwdView(), login->pwdView(), "forgetPwd"), "the forgotten-password link")) return;
    s.wait(1);
    auto form = login->pwdView()->forgetView();
    if (!went(form != nullptr, "the forgotten-password form")) return;
    s.addScreen("ZQSuForgetView on the card");
    auto number = ScreensContactSheet::outlet(form, "numF");
    if (!went(number && s.typeInto(number, "13800138000"), "the phone number")) return;
    s.wait(1);
    s.addScreen("ZQSuForgetView on the card, the keyboard up");
}

void addRegistration(ScreensContactSheet& s) {
    const std::string offered = "qr" + std::string(s.profile == landscape_test::Profile::Plain ? "123456" : "654321");
    s.server->setOneTapNames({offered});
    UIPhotoAlbum::setAuthorizationStatus(UIPhotoAlbumAuthorizationAuthorized);
    auto login = openRoadCard(s);
    if (!went(login != nullptr, "the card") || !went(s.driver().tapTitle("一键注册"), "the registration tab")) return;
    s.wait(1);
    auto pane = login->randomView();
    // The name comes from the server; a tap before it arrives is refused
    // ("用户名不少于6位") and nothing is registered.
    s.waitFor([&] { return pane->nameF()->text().description() == offered; }, "the offered name");
    if (s.HasFatalFailure()) return;
    if (!went(s.typeInto(pane->pwdF(), "newpass1"), "the new password")) return;
    // The keyboard's return key puts it away, so that the toast shows.
    s.driver().pressReturn();
    s.wait(0.5);
    const size_t saved = UIPhotoAlbum::savedPhotoPaths().size();
    if (!tapped(s, ScreensContactSheet::outlet(pane, "loginBtn"), "the registration button")) return;
    s.waitFor([&] { return UIPhotoAlbum::savedPhotoPaths().size() > saved; }, "the registration picture");
    if (s.HasFatalFailure()) return;
    s.wait(0.2);
    s.addScreen("ZQLoginVC: registered (toast)");
    if (auto picture = UIImage::imageWithContentsOfFile(UIPhotoAlbum::savedPhotoPaths().back()))
        s.sheet.addImage("The registration picture in the album" +
                             std::string(s.profile == landscape_test::Profile::Plain ? " (no notch)" : " (notch)"),
                         picture);
    s.wait(2);
}

}  // namespace

void addLoginRoad(ScreensContactSheet& s) {
    s.server->addAccount("player01", "secret01");
    s.server->setSubAccounts("player01", {{11, "战士", "player01_1", "sign-11", "1700000001", false, false},
                                          {12, "法师", "player01_2", "sign-12", "1700000002", true, false},
                                          {13, "冻结号", "player01_3", "sign-13", "1700000003", false, true}});
    ShareVale::sharedInstance()->setIsHideSuspend(true);
    ZQScreensForwarder::plugLoginSteps();
    addSubAccountRoad(s);
    addForgottenPassword(s);
    addRegistration(s);
    ZQLoginVC::closeForTesting();
    ZQLoginVC::setSubAccountChoice(nullptr);
    ZQLoginVC::setHelperHandOver(nullptr);
    s.wait(1);
}
