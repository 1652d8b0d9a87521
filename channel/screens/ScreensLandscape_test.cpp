// The login and pay roads on the landscape screen, as the player holds the
// game, on a phone without insets and on one with a notch and a home
// indicator: each screen and dialog opened by the player's road, every
// control reached by taps and drags with the keyboard up wherever a field
// takes focus, nothing under a bar, behind the keyboard or in the side
// strips, and the lists showing whole rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "channel/core/ShareVale.h"
#include "channel/core/ZQSdkInitUtil.h"
#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ScreensTestSupport.h"
#include "channel/screens/ZQCouponsVC.h"
#include "channel/screens/ZQGameOverView.h"
#include "channel/screens/ZQLoginRzView.h"
#include "channel/screens/ZQLoginVC.h"
#include "channel/screens/ZQLoginWebView.h"
#include "channel/screens/ZQNoticeVC.h"
#include "channel/screens/ZQPayNoticeView.h"
#include "channel/screens/ZQPayVC.h"
#include "channel/screens/ZQPhoneLoginView.h"
#include "channel/screens/ZQPwdLoginView.h"
#include "channel/screens/ZQRandomLoginView.h"
#include "channel/screens/ZQSuForgetView.h"
#include "channel/screens/ZQSuPtbVC.h"
#include "channel/screens/ZQSubView.h"
#include "channel/screens/ZQUpdateView.h"
#include "channel/screens/ZQWebPayVC.h"
#include "channel/views/ZQSdkInitUtil+View.h"
#include "platform/ui/LandscapeTestSupport.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIStoryboard.h"

namespace screens_landscape_test {

using landscape_test::LandscapeChecks;
using landscape_test::Profile;
using sandbox::channel::ChannelReply;
using sandbox::channel::ChannelRequest;
using sandbox::channel::Json;
using sandbox::channel::RealName;
using sandbox::channel::SubAccount;
using Views = std::vector<std::shared_ptr<UIView>>;

// A screen as the table looks at it, once its case has opened it.
struct ShownScreen {
    // What must lie on the screen clear of the bars and the notch's strips:
    // cards and panels.
    Views panels;
    // What the player must reach (with the keyboard up when a field takes focus).
    Views controls;
    // The field a tap focuses before the controls are reached.
    std::shared_ptr<UIView> focus;
    // A list with its room down to `below` (else the bar below it, else the
    // screen's bottom) and its rows, each reached in turn.
    std::shared_ptr<UIScrollView> list;
    std::shared_ptr<UIView> below;
    // Left unset where touching the row itself is enough. Only the coupon list fills it in.
    LandscapeChecks::ControlsOf rowControls;  // the controls of a row, each reached too
    // Content that must lie inside its page (first inside second).
    std::vector<std::pair<std::shared_ptr<UIView>, std::shared_ptr<UIView>>> inside;
};

// Declared ahead because the two types need each other: a Case's road takes the fixture by
// reference, and the fixture takes a Case as part of its test parameter.
class ScreensLandscapeTest;
// One row of the table. The road in open walks to the screen and describes it. A road that stops
// returns a ShownScreen without controls, and the test takes that as "did not open".
struct Case {
    const char* name;
    std::function<ShownScreen(ScreensLandscapeTest&)> open;
};

// A step of a case's road: false (and the test failed, with the reason) when
// it did not go.
bool went(bool ok, const std::string& what) {
    // ADD_FAILURE records the failure without leaving the function, so a road can still return a
    // value. The caller has to stop by itself when this gives false.
    if (!ok) ADD_FAILURE() << "the road to the screen stopped at " << what;
    return ok;
}
// Lets the driver's results and plain conditions stand in the same || chain. The driver's reason
// is added only on failure, so a good step carries no stray text.
bool went(const TouchDriver::Result& result, const std::string& what) {
    return went(result.ok, what + (result ? "" : ": " + result.reason));
}

// Fills only the parts that nearly all cases share. The list, what lies below it, the row controls
// and the inside pairs stay empty, and a case that has them sets them afterwards.
ShownScreen shownWith(Views panels, Views controls, std::shared_ptr<UIView> focus = nullptr) {
    ShownScreen shown;
    shown.panels = std::move(panels);
    shown.controls = std::move(controls);
    shown.focus = std::move(focus);
    return shown;
}

// The button of `view`'s subtree showing `title`.
std::shared_ptr<UIView> titled(const std::shared_ptr<UIView>& view, const std::string& title) {
    // Searches depth first, the view before its subviews, so the first match in subview order
    // wins. A null view gives null, which lets a case pass on something it did not find.
    if (!view) return nullptr;
    // isString() comes before str() because a button without a title has no string to compare. The
    // match is on the whole title as shown, so a change of wording on the screen must be repeated
    // in the cases.
    if (auto button = std::dynamic_pointer_cast<UIButton>(view);
        button && button->currentTitle().isString() && button->currentTitle().str() == title)
        return button;
    for (auto& sub : view->subviews())
        if (auto found = titled(sub, title)) return found;
    return nullptr;
}

// The control of `view`'s subtree whose tap sends `action` to `target`
// (image buttons have no title to find them by).
std::shared_ptr<UIView> wiredTo(const std::shared_ptr<UIView>& view, const std::string& action,
                                const std::shared_ptr<NSObject>& target) {
    // The same depth-first search as titled(), but by wiring. The action name must match exactly,
    // with its colon: "doCancel:" and "doCancel" are different actions.
    if (!view) return nullptr;
    if (auto control = std::dynamic_pointer_cast<UIControl>(view)) {
        // Asking for one target keeps out a control that sends an action of the same name to
        // another object.
        const auto actions = control->actionsForTargetForControlEvent(target, UIControlEventTouchUpInside);
        if (std::find(actions.begin(), actions.end(), action) != actions.end()) return view;
    }
    for (auto& sub : view->subviews())
        if (auto found = wiredTo(sub, action, target)) return found;
    return nullptr;
}
// ... to the view at the top (the nib's owner of its actions).
std::shared_ptr<UIView> wiredTo(const std::shared_ptr<UIView>& view, const std::string& action) {
    // The view is both where the search starts and the target it looks for. When a view controller
    // owns the actions, as on the coupon list and the coin page, this form finds nothing and the
    // one with a target is needed.
    return wiredTo(view, action, view);
}

// Each test gets one pair of a case and a phone profile. The case functions stand outside the
// class, so the base's protected helpers are made public below with using declarations.
class ScreensLandscapeTest : public screens_test::ScreensTest,
                             public ::testing::WithParamInterface<std::tuple<Case, Profile>> {
protected:
    // The phone is turned to landscape before any screen exists, so each screen is laid out for
    // that profile from its first moment rather than rotated into it.
    void SetUp() override {
        ScreensTest::SetUp();
        landscape_test::holdInLandscape(std::get<1>(GetParam()));
        server->addAccount("player01", "secret01");
        // The refusal case taps the third row, the only one with its last flag set.
        // atTheSubAccounts() waits for exactly three rows, so adding or removing one here means
        // changing that number too.
        server->setSubAccounts("player01", {{11, "战士", "player01_1", "sign-11", "1700000001", false, false},
                                            {12, "法师", "player01_2", "sign-12", "1700000002", true, false},
                                            {13, "冻结号", "player01_3", "sign-13", "1700000003", false, true}});
        ShareVale::sharedInstance()->setIsHideSuspend(true);
        ZQScreensForwarder::plugLoginSteps();  // the real sub-account choice, as the application plugs it
    }
    // The login screen, its plugged steps and the list of open pay screens are class-wide and
    // would outlive the test. They are cleared here, then time and the main queue run on so that
    // pending work ends before the base is torn down.
    void TearDown() override {
        ZQLoginVC::closeForTesting();
        ZQLoginVC::setSubAccountChoice(nullptr);
        ZQLoginVC::setHelperHandOver(nullptr);
        for (auto& pay : ZQPayVC::openScreens()) pay->popAction();
        advance(1);
        drainMainRunLoop();
        ScreensTest::TearDown();
    }

public:
    using ScreensTest::advance;
    using ScreensTest::driver;
    using ScreensTest::gameWindow;
    using ScreensTest::outlet;
    using ScreensTest::sdkBundlePath;
    using ScreensTest::server;
    using ScreensTest::updateScreen;
    using ScreensTest::waitFor;

    // Initialised while the fixture is being constructed, before SetUp(), so driver() must already
    // be usable at that point.
    LandscapeChecks checks{driver()};

    // Every check, in the player's order: the panels and the list as the
    // screen opens (keyboard down), then the controls, with the keyboard up
    // when a field takes focus.
    void check(const ShownScreen& shown) {
        // EXPECT rather than ASSERT throughout, so one panel out of place does not hide what is
        // wrong with the rest of the screen.
        for (const auto& panel : shown.panels) EXPECT_TRUE(checks.clear(panel));
        for (const auto& [content, page] : shown.inside) EXPECT_TRUE(checks.inside(content, page));
        if (shown.list) {
            // Measured before anything is dragged, on the list as it opened.
            EXPECT_TRUE(checks.hasRoom(shown.list, shown.below));
        }
        if (shown.focus) {
            // From here on the keyboard is up, so any check that needs the whole screen has to
            // stand above this line.
            EXPECT_TRUE(checks.keyboardUpFor(shown.focus));
        }
        for (const auto& control : shown.controls) {
            // With a field focused the keyboard stays up all the way.
            if (shown.focus) {
                EXPECT_TRUE(checks.reachableWithKeyboard(control));
            } else {
                EXPECT_TRUE(checks.reachable(control));
            }
        }
        if (shown.list) {
            // The rows come last because reaching them moves the list. No case has both a list and
            // a focused field, so the rows are reached with the keyboard down.
            EXPECT_TRUE(checks.everyRowReachable(shown.list, 60, shown.rowControls));
        }
    }

    // --- the login road ---------------------------------------------------------------
    std::shared_ptr<ZQLoginVC> openLogin() {
        // The road needs no answer from the two callbacks, so both are null; the screen is fetched
        // through current() instead. A null result has already been reported, and callers must
        // check for it before going on.
        ZQLoginVC::loadAlterLoginVCResultSuccessFailed(nullptr, nullptr);
        updateScreen();
        advance(1);
        auto login = ZQLoginVC::current();
        went(login != nullptr, "the login screen");
        return login;
    }
    std::vector<std::shared_ptr<UIView>> tabs(const std::shared_ptr<ZQLoginVC>& login) {
        // The tabs carry the tags 10, 11 and 12 inside the buttons' view. They are collected by
        // tag and not by title, so the lookup does not depend on their wording.
        return {login->btnsView()->viewWithTag(10), login->btnsView()->viewWithTag(11),
                login->btnsView()->viewWithTag(12)};
    }
    void showTab(const std::string& title) {
        // A tab that cannot be tapped fails the test but does not stop the case, which goes on
        // with whichever pane is showing.
        went(driver().tapTitle(title), "the tab " + title);
        advance(1);
    }
    // A pane's agreement row: the box and the two links.
    static std::vector<std::shared_ptr<UIView>> agreement(const std::shared_ptr<UIView>& pane) {
        return {outlet(pane, "protocolBtn"), titled(pane, "《用户协议》"), titled(pane, "《隐私协议》")};
    }
    static void append(std::vector<std::shared_ptr<UIView>>& to, const std::vector<std::shared_ptr<UIView>>& more) {
        to.insert(to.end(), more.begin(), more.end());
    }
    // Signs in on the password pane by typing and tapping, as the player does.
    std::shared_ptr<ZQLoginVC> signedIn() {
        // The common start of every road beyond the login card. It returns null as soon as a step
        // fails. Any server setting that changes what follows the sign-in, such as the real-name
        // mode, must be made before this is called.
        auto login = openLogin();
        if (!login) return nullptr;
        showTab("账号登录");
        auto pane = login->pwdView();
        // Emptied first, so that the field ends up holding just "player01" even if the pane had
        // filled in a name.
        pane->nameF()->setText(Value());
        // The || chain stops at the first step that fails, so the report names that step and
        // nothing is tapped after it. The button is dragged into sight before the tap because
        // typing has brought up the keyboard, which can cover it on a screen this low.
        if (!went(typeInto(pane->nameF(), "player01"), "the user name") ||
            !went(typeInto(pane->pwdF(), "secret01"), "the password") ||
            !went(driver().dragIntoSight(outlet(pane, "loginBtn")), "the drag to the login button") ||
            !went(driver().tap(outlet(pane, "loginBtn")), "the login button"))
            return nullptr;
        // The login data appears once the answer has been handled. The extra second and a half
        // lets the next screen come up and settle before anyone looks for it.
        waitFor([&] { return login->loginData() != nullptr; }, "the login answer");
        advance(1.5);
        return login;
    }
    std::shared_ptr<ZQNoticeVC> noticeOf(const std::shared_ptr<ZQLoginVC>& login) {
        // The notice is a child of the login controller, not a presented screen, so it is sought
        // among the children. Null means it is not there yet, which atTheNotice() uses as its
        // polling condition.
        for (auto& child : login->childViewControllers())
            if (auto notice = std::dynamic_pointer_cast<ZQNoticeVC>(child)) return notice;
        return nullptr;
    }
    std::shared_ptr<ZQLoginVC> atTheNotice() {
        auto login = signedIn();
        if (!login) return nullptr;
        // Meant for cases that leave the server's real-name mode alone, where the notice is the
        // next thing after the sign-in.
        waitFor([&] { return noticeOf(login) != nullptr; }, "the notice");
        advance(1);
        return login;
    }
    std::shared_ptr<ZQSubView> atTheSubAccounts() {
        auto login = atTheNotice();
        // Closing the notice is what moves the login on to the sub-accounts, so the view is
        // fetched only after this tap.
        if (!login || !went(driver().tapTitle("我知道了"), "the notice's close")) return nullptr;
        // The cast succeeds only for the real sub-account view, which is why SetUp() plugs the
        // login steps.
        auto sub = std::dynamic_pointer_cast<ZQSubView>(login->subNameView());
        if (!went(sub != nullptr, "the sub-account view")) return nullptr;
        // The view can be there before its rows are. Three is the number of sub-accounts given to
        // the server in SetUp().
        waitFor([&] { return sub->dataSource().size() == 3; }, "the sub-accounts");
        advance(1);
        return sub;
    }
    std::shared_ptr<UIAlertController> shownAlert() {
        auto login = ZQLoginVC::current();
        // Walks from the login's navigation controller along the chain of presented controllers
        // and returns the first alert, or null without a login or an alert. The cast gives vc the
        // base type; otherwise auto would make it a navigation controller pointer, which could not
        // take the next presented controller.
        for (auto vc = login ? std::static_pointer_cast<UIViewController>(login->navigationController()) : nullptr; vc;
             vc = vc->presentedViewController())
            if (auto alert = std::dynamic_pointer_cast<UIAlertController>(vc)) return alert;
        return nullptr;
    }

    // --- the pay road ---------------------------------------------------------------------
    void replyWays(bool subsidy) {
        // Builds one pay way. Its z is the number payStyle() reports once that row is chosen, for
        // example 6 for WeChat.
        auto way = [](int z, const char* name, int c) {
            return Json::object({{"z", Json::number(z)}, {"b", Json::string(name)}, {"c", Json::number(c)}});
        };
        // The order of the ways is the order of the rows, and paidByWechat() relies on it: z runs
        // 1, 4, 5, 6, 8, 10, so WeChat is at index 3. The "billion" flag decides whether the
        // subsidy bar is open or collapsed.
        Json reply =
            Json::object({{"code", Json::number(1)},
                          {"msg", Json::string("ok")},
                          {"data", Json::array({way(1, "平台币", 1), way(4, "代金券", 0), way(5, "Ambrepay", 1),
                                                way(6, "微信支付", 1), way(8, "钱包", 0), way(10, "星币", 0)})},
                          {"ttb", Json::string("60")},
                          {"djq", Json::string("6")},
                          {"starcoin", Json::string("12.5")},
                          {"wallet", Json::string("3.25")},
                          {"discount", Json::string("0.88")},
                          {"billion", Json::boolean_(subsidy)},
                          {"b_discount", Json::string("0.5")},
                          {"coupon", Json::boolean_(true)}});
        // The reply is captured by value because the handler runs when the pay screen asks, after
        // this function has returned.
        server->handle("PayBillionv2/getPayWayios",
                       [reply](const ChannelRequest&) { return ChannelReply::coded(reply); });
    }
    std::shared_ptr<ZQPayVC> openPay(bool subsidy) {
        ShareVale::sharedInstance()->setUserName(Value("player01"));
        ShareVale::sharedInstance()->setSubUserName(Value("player01_1"));
        // The reply must be in place before the screen opens, since the screen asks for its pay
        // ways on opening.
        replyWays(subsidy);
        ZQPayVC::loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
            Value("role7"), Value("s1"), Value("6"), Value("ext"), Value("60钻石"), Value("钻石礼包"), nullptr,
            nullptr);
        auto screens = ZQPayVC::openScreens();
        // Nothing is reported here. The null travels back as an empty ShownScreen, and the test
        // fails on its missing controls.
        if (screens.empty()) return nullptr;
        auto pay = screens.back();
        // Two waits in order: first the request has gone out, then payStyle() has left 0, which
        // shows that the answer was handled and a way is selected. The steps after that let the
        // table lay out its rows before they are measured.
        waitForRequests("PayBillionv2/getPayWayios");
        waitFor([&] { return pay->payStyle() != 0; }, "the pay ways");
        drainMainRunLoop();
        advance(1);
        updateScreen();
        return pay;
    }
    // A bar item is not a view and cannot be touched itself. Its custom view is what the finger
    // meets, so that is returned, or null when there is no item.
    static std::shared_ptr<UIView> backItemOf(const std::shared_ptr<UIViewController>& page) {
        auto item = page->navigationItem()->leftBarButtonItem();
        return item ? item->customView() : nullptr;
    }
    // The flag must match the one given to openPay(). The cards are found as the superviews of the
    // product name and of the table. A null pay screen gives an empty ShownScreen.
    ShownScreen payScreen(const std::shared_ptr<ZQPayVC>& pay, bool subsidy) {
        ShownScreen shown;
        if (!pay) return shown;
        shown.panels = {pay->productNameL()->superview(), pay->tableView()->superview()};
        shown.controls = {backItemOf(pay), pay->couponBtn(), pay->payBtn()};
        // Asked for only when the bar is open; with the bar collapsed, payWithoutSubsidy() checks
        // the opposite.
        if (subsidy) shown.controls.push_back(pay->billionBtn());
        shown.list = pay->tableView();
        return shown;
    }
};

// --- the cases ---------------------------------------------------------------------------

ShownScreen phonePane(ScreensLandscapeTest& t) {
    // No tab is tapped, because the card opens on this pane. The phone field is both the focus and
    // a control: it is tapped to raise the keyboard and must still be reachable afterwards.
    auto login = t.openLogin();
    if (!login) return {};
    auto pane = login->phoneView();
    ShownScreen shown = shownWith({login->loginView()}, t.tabs(login), pane->phoneF());
    ScreensLandscapeTest::append(shown.controls, {pane->phoneF(), pane->codeF(), pane->codeBtn(),
                                                  ScreensLandscapeTest::outlet(pane, "loginBtn")});
    ScreensLandscapeTest::append(shown.controls, ScreensLandscapeTest::agreement(pane));
    return shown;
}

ShownScreen passwordPane(ScreensLandscapeTest& t) {
    auto login = t.openLogin();
    if (!login) return {};
    t.showTab("账号登录");
    auto pane = login->pwdView();
    ShownScreen shown = shownWith({login->loginView()}, t.tabs(login), pane->nameF());
    // The forgotten-password link is found by its action, the same way forgottenPassword() finds
    // it to tap it.
    ScreensLandscapeTest::append(shown.controls, {pane->nameF(), pane->pwdF(), wiredTo(pane, "forgetPwd"),
                                                  ScreensLandscapeTest::outlet(pane, "loginBtn")});
    ScreensLandscapeTest::append(shown.controls, ScreensLandscapeTest::agreement(pane));
    return shown;
}

ShownScreen registrationPane(ScreensLandscapeTest& t) {
    auto login = t.openLogin();
    if (!login) return {};
    t.showTab("一键注册");
    auto pane = login->randomView();
    // The keyboard is raised from the password field here, not from the name field above it, so
    // the name must be reachable while the lower field is being edited.
    ShownScreen shown = shownWith({login->loginView()}, t.tabs(login), pane->pwdF());
    ScreensLandscapeTest::append(
        shown.controls, {pane->nameF(), pane->pwdF(), wiredTo(pane, "showOrHidePwd:"), titled(pane, "注册并登录")});
    ScreensLandscapeTest::append(shown.controls, ScreensLandscapeTest::agreement(pane));
    return shown;
}

ShownScreen forgottenPassword(ScreensLandscapeTest& t) {
    auto login = t.openLogin();
    if (!login) return {};
    t.showTab("账号登录");
    if (!went(t.driver().tap(wiredTo(login->pwdView(), "forgetPwd")), "the forgotten-password link")) return {};
    t.advance(1);
    // Fetched only after the tap on the link and a second's wait, as the tap is what brings the
    // form up. The card stays among the panels because the form lies on it.
    auto form = login->pwdView()->forgetView();
    if (!went(form != nullptr, "the forgotten-password form")) return {};
    return shownWith({login->loginView(), form},
                     {ScreensLandscapeTest::outlet(form, "numF"), ScreensLandscapeTest::outlet(form, "pwdF"),
                      ScreensLandscapeTest::outlet(form, "codeF"), wiredTo(form, "doSendCode:"),
                      wiredTo(form, "doCommit"), wiredTo(form, "doClose"), wiredTo(form, "showPwdOrHide:")},
                     ScreensLandscapeTest::outlet(form, "numF"));
}

ShownScreen realNameForm(ScreensLandscapeTest& t, RealName mode) {
    // Set before signing in, because the mode decides whether the form follows the login.
    t.server->setRealName("player01", mode);
    auto login = t.signedIn();
    if (!login) return {};
    auto form = login->rzView();
    // Having the form object does not mean it is shown, so the road checks that it really lies on
    // the login card.
    if (!went(form->superview() == login->loginView(), "the real-name form")) return {};
    ShownScreen shown = shownWith({login->loginView(), form},
                                  {form->nameF(), form->codeF(), titled(form, "防沉迷系统详情"),
                                   titled(form, "实名奖励领取"), titled(form, "提交认证")},
                                  form->nameF());
    // Only the optional form is expected to offer a way out. For the forced one the close button
    // is left off the list.
    if (mode == RealName::Optional) shown.controls.push_back(form->closeBtn());
    return shown;
}

ShownScreen rulesPage(ScreensLandscapeTest& t) {
    // The rules are reached through a link on the real-name form, so the account needs a mode that
    // shows the form.
    t.server->setRealName("player01", RealName::Optional);
    auto login = t.signedIn();
    if (!login || !went(t.driver().tapTitle("防沉迷系统详情"), "the rules link")) return {};
    t.advance(1);
    auto page = login->webView();
    return shownWith({login->loginView(), page}, {wiredTo(page, "goBack")});
}

ShownScreen noticePage(ScreensLandscapeTest& t) {
    auto login = t.atTheNotice();
    // A null login is passed on as a null notice, so both ways of failing end at the check below.
    auto notice = login ? t.noticeOf(login) : nullptr;
    if (!went(notice != nullptr, "the notice")) return {};
    auto close = t.driver().findTitle("我知道了");
    return shownWith({notice->textView()->superview()}, {close});
}

ShownScreen subAccounts(ScreensLandscapeTest& t) {
    auto sub = t.atTheSubAccounts();
    if (!sub) return {};
    ShownScreen shown = shownWith({ZQLoginVC::current()->loginView(), sub}, {titled(sub, "添加小号")});
    shown.list = sub->tableView();
    // The add button is also the lower edge of the list: the rows must have their room above it,
    // and the button itself must be reachable.
    shown.below = titled(sub, "添加小号");
    return shown;
}

ShownScreen addDialog(ScreensLandscapeTest& t) {
    auto sub = t.atTheSubAccounts();
    if (!sub || !went(t.driver().tapTitle("添加小号"), "the add button")) return {};
    t.advance(1);
    auto alert = t.shownAlert();
    if (!went(alert != nullptr, "the alert")) return {};
    // The text field takes the focus, so both actions are reached with the keyboard up and the
    // card has to leave them clear of it.
    return shownWith({alert->cardView()},
                     {alert->viewForAction(alert->actions()[0].get()), alert->viewForAction(alert->actions()[1].get())},
                     alert->textFields()[0]);
}

ShownScreen refusalAlert(ScreensLandscapeTest& t) {
    auto sub = t.atTheSubAccounts();
    // The row is found by the name given to the third sub-account in SetUp(). The refusal comes as
    // an alert with no field in focus, so its button is checked with the keyboard down.
    if (!sub || !went(t.driver().tapTitle("冻结号"), "the frozen row")) return {};
    t.waitFor([&] { return t.shownAlert() != nullptr; }, "the refusal");
    t.advance(1);
    auto alert = t.shownAlert();
    if (!went(alert != nullptr, "the alert")) return {};
    return shownWith({alert->cardView()}, {alert->viewForAction(alert->actions()[0].get())});
}

ShownScreen updateView(ScreensLandscapeTest& t) {
    // Needs neither a login nor an order: the view is shown directly from its class.
    auto view = ZQSdkInitUtil_View::showAlterView(ZQUpdateView::staticClass());
    t.advance(1);
    if (!went(view != nullptr, "the update view")) return {};
    return shownWith({view}, {wiredTo(view, "goToUrl")});
}

ShownScreen payWithSubsidy(ScreensLandscapeTest& t) { return t.payScreen(t.openPay(true), true); }

ShownScreen payWithoutSubsidy(ScreensLandscapeTest& t) {
    auto pay = t.openPay(false);
    auto shown = t.payScreen(pay, false);
    // The collapsed subsidy bar shows and takes nothing.
    if (pay) {
        // The button is still in the view tree when the bar is collapsed, so finding it proves
        // nothing. The test is that the driver cannot reach it.
        EXPECT_FALSE(t.driver().reach(pay->billionBtn())) << "the subsidy switch of a bar of height 0";
    }
    return shown;
}

ShownScreen couponList(ScreensLandscapeTest& t) {
    // Four coupons, c1 to c4, whose coupon_money runs from 1 to 4. The wait for the list below
    // expects the same count.
    t.server->handle("payxiao/getcoupons", [](const ChannelRequest&) {
        std::vector<Json> coupons;
        for (int i = 1; i <= 4; ++i)
            coupons.push_back(Json::object({{"cid", Json::string("c" + std::to_string(i))},
                                            {"coupon_name", Json::string("满减券")},
                                            {"pay_money", Json::string("5")},
                                            {"coupon_money", Json::string(std::to_string(i))},
                                            {"av_time", Json::string("2027-01-01")},
                                            {"av", Json::string("1")},
                                            {"gid", Json::string("0")},
                                            {"gamename", Json::string("游戏")}}));
        return ChannelReply::coded(Json::object({{"code", Json::number(1)}, {"data", Json::array(coupons)}}));
    });
    auto pay = t.openPay(false);
    if (!pay || !went(t.driver().tap(pay->couponBtn()), "the coupon button")) return {};
    t.advance(1);
    // The list is presented over the pay screen and not pushed, so it is read from
    // presentedViewController() and not from the navigation stack.
    auto list = std::dynamic_pointer_cast<ZQCouponsVC>(pay->presentedViewController());
    if (!went(list != nullptr, "the coupon list")) return {};
    t.waitFor([&] { return list->dataSource().size() == 4; }, "the coupons");
    t.advance(1);
    t.updateScreen();
    auto panel = list->couponsView()->superview();
    ShownScreen shown = shownWith({panel}, {wiredTo(panel, "doCancel:", list), wiredTo(panel, "goToGameBox", list)});
    shown.list = list->tableView();
    // The same button is a control to reach and the edge that the rows must stay above.
    shown.below = wiredTo(panel, "goToGameBox", list);
    // Given as a function because a table has cells only for the rows near the screen, so a row's
    // button can be looked up only once that row is there. The action goes to the row itself, so
    // the short form of wiredTo() is enough.
    shown.rowControls = [](const std::shared_ptr<UIView>& row) { return Views{wiredTo(row, "btnClick")}; };
    return shown;
}

// The WeChat H5 row chosen by a tap and paid.
std::shared_ptr<ZQPayVC> paidByWechat(ScreensLandscapeTest& t) {
    auto pay = t.openPay(false);
    if (!pay) return nullptr;
    // Row 3 is the fourth way of replyWays(). The check that payStyle() is 6 before paying catches
    // a change in that order; without it another way could be paid unnoticed.
    auto row = pay->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(3, 0));
    if (!went(row != nullptr, "the WeChat row") || !went(t.driver().dragIntoSight(row), "the drag to the WeChat row") ||
        !went(t.driver().tap(row), "the WeChat row") || !went(pay->payStyle() == 6, "the WeChat way") ||
        !went(t.driver().tap(pay->payBtn()), "the pay button"))
        return nullptr;
    return pay;
}

ShownScreen payResult(ScreensLandscapeTest& t) {
    // A free order: the server asks for no payment and the result shows at once.
    t.server->enqueue("Wxh5Billion/h5pay",
                      ChannelReply::coded(Json::object({{"code", Json::number(11)}, {"msg", Json::string("免单")}})));
    auto pay = paidByWechat(t);
    if (!pay) return {};
    // Being in a window is what shows that the result is on the screen; the view's existence alone
    // would not.
    t.waitFor([&] { return pay->noticeView()->window() != nullptr; }, "the pay result");
    t.advance(1);
    auto notice = pay->noticeView();
    return shownWith({notice}, {wiredTo(notice, "doCancel:"), wiredTo(notice, "doGo:")});
}

ShownScreen h5PayPage(ScreensLandscapeTest& t) {
    auto pay = paidByWechat(t);
    if (!pay) return {};
    std::shared_ptr<ZQWebPayVC> page;
    t.waitFor(
        [&] {
            // The pay screen is on top until the web page is pushed, and the cast gives null for
            // it. Assigning inside the condition keeps the very page that ended the wait.
            page = std::dynamic_pointer_cast<ZQWebPayVC>(pay->navigationController()->topViewController());
            return page != nullptr;
        },
        "the pay page");
    if (!page) return {};
    t.advance(1);
    t.updateScreen();
    // The web page within its page and between the notch's strips.
    ShownScreen shown = shownWith({page->webView()}, {ScreensLandscapeTest::backItemOf(page)});
    shown.inside = {{page->webView(), page->view()}};
    // The title the pay screen gave it, read on its bar.
    auto title = t.driver().findTitle("微信支付");
    // The web page is still returned when the title is missing, so the rest of the screen is
    // checked although the test has already failed.
    if (!went(title != nullptr, "the page's title 微信支付")) return shown;
    shown.panels.push_back(title);
    // The title is held to two rules: as a panel it must be clear of the notch's strips, and here
    // it must lie within the navigation bar.
    shown.inside.push_back({title, pay->navigationController()->navigationBar()});
    return shown;
}

ShownScreen coinPage(ScreensLandscapeTest& t) {
    // Set here because this case builds its page from the storyboard instead of going through
    // openPay(), which would have set it.
    ShareVale::sharedInstance()->setUserName(Value("player01"));
    auto storyboard = UIStoryboard::storyboardWithNameBundle("ZQPayVC", NSBundle::bundleWithPath(t.sdkBundlePath()));
    auto page = std::dynamic_pointer_cast<ZQSuPtbVC>(storyboard->instantiateViewControllerWithIdentifier("ZQSuPtbVC"));
    if (!went(page != nullptr, "the coin page")) return {};
    // Given before the page is presented, so the data is there when its view loads.
    page->setDataDic(Value::dictionary({{"avatar", Value("")}, {"money", Value("60")}}));
    auto navigation = make<UINavigationController>();
    navigation->initWithRootViewController(page);
    navigation->setModalPresentationStyle(UIModalPresentationFullScreen);
    t.gameWindow->rootViewController()->presentViewControllerAnimatedCompletion(navigation, false, nullptr);
    t.advance(1);
    t.updateScreen();
    ShownScreen shown;
    auto prices = page->priceView();
    shown.panels = {page->moneyView(), prices, page->ambView(), page->wxView(), page->priceF()};
    // The six price buttons carry the tags 10 to 15, both ends included.
    for (int tag = 10; tag <= 15; ++tag) shown.controls.push_back(prices->viewWithTag(tag));
    // The pay button's action belongs to the page, a view controller, so the page is named as the
    // target while the search starts at its view.
    ScreensLandscapeTest::append(shown.controls,
                                 {page->priceF(), page->ambrepayBtn(), wiredTo(page->view(), "doPay", page)});
    shown.focus = page->priceF();
    return shown;
}

// A new screen joins the suite by a row here. The name becomes part of the test's name, so it must
// be unique and made of letters, digits and underscores, as googletest requires.
const Case kCases[] = {
    {"PhonePane", phonePane},
    {"PasswordPane", passwordPane},
    {"RegistrationPane", registrationPane},
    {"ForgottenPasswordOnTheCard", forgottenPassword},
    {"ForcedRealName", [](ScreensLandscapeTest& t) { return realNameForm(t, RealName::Forced); }},
    {"OptionalRealName", [](ScreensLandscapeTest& t) { return realNameForm(t, RealName::Optional); }},
    {"RulesPageOnTheForm", rulesPage},
    {"NoticePage", noticePage},
    {"SubAccounts", subAccounts},
    {"AddSubAccountDialog", addDialog},
    {"RefusalAlert", refusalAlert},
    {"UpdateView", updateView},
    {"PayWithSubsidy", payWithSubsidy},
    {"PayWithoutSubsidy", payWithoutSubsidy},
    {"CouponList", couponList},
    {"PayResult", payResult},
    {"H5PayPage", h5PayPage},
    {"PlatformCoinPage", coinPage},
};

TEST_P(ScreensLandscapeTest, FitsTheScreenAndEveryControlIsReached) {
    const ShownScreen shown = std::get<0>(GetParam()).open(*this);
    // An ASSERT that fails in a helper only leaves that helper. This line is what stops the test
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    // Where a stopped road ends. A control that was not found is still an entry in the list,
    // though null, so it passes this line and goes on to check().
    ASSERT_FALSE(shown.controls.empty()) << "the screen did not open";
    check(shown);
}

// Runs every case on every profile. The test's name is the case's name followed directly by the
// profile's, so a failure tells both the screen and the phone.
INSTANTIATE_TEST_SUITE_P(Screens, ScreensLandscapeTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(landscape_test::kProfiles)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    landscape_test::nameOf(std::get<1>(info.param));
                         });

}  // namespace screens_landscape_test
