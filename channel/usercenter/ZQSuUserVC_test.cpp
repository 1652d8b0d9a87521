// The home tab: the summary request as the fake decoded it and the page for
// a good reply, a refusal, a server error, a time-out and wrong shapes; the
// wallet balance table; reloading on reappearing; the switches and copy;
// the badges, the card shadows, the pushes and the account cards.
#include "channel/usercenter/ZQSuUserVC.h"

#include <gtest/gtest.h>

#include "channel/screens/ZQLoginRzView.h"
#include "channel/screens/ZQLoginWebView.h"
#include "channel/screens/ZQSuBangView.h"
#include "channel/screens/ZQSuForgetView.h"
#include "channel/screens/ZQSuJieView.h"
#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "imagekit/web/ZQWebImageManager.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIPasteboard.h"

namespace ZQSuUserVC_test {

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using usercenter_test::UserCenterTest;

TEST(ZQSuUserVCWalletTest, TheBalanceIsTheDecimalValueWithTwoPlaces) {
    // The two large amounts catch a balance that passes through a 32-bit float. Near 131072
    // neighbouring floats are 1/64 apart, so 131072.01 would become 131072.015625 and show as
    // "131072.02"; 16777217 lies above 2^24 and has no float of its own. "0.005" and "99.995" fix
    // the rounding of a half upwards, the second with a carry through all digits.
    const std::pair<Value, const char*> cases[] = {
        {Value("12.3"), "12.30"},
        {Value("131072.01"), "131072.01"},
        {Value("25"), "25.00"},
        {Value("0.005"), "0.01"},
        {Value("99.995"), "100.00"},
        {Value(131072.01), "131072.01"},
        {Value(7), "7.00"},
        {Value(), "0.00"},
        {Value::null(), "0.00"},
        {Value("abc"), "0.00"},
        {Value("."), "0.00"},
        {Value::array(), "0.00"},
        {Value("16777217.25"), "16777217.25"},
    };
    // The description in the failure message tells which row broke, since one loop runs the whole
    // table.
    for (const auto& [wallet, shown] : cases) EXPECT_EQ(ZQSuUserVC::walletText(wallet), shown) << wallet.description();
}

// Fixture for the page's tests: one account with a bound phone, a way to open the centre on its
// home tab, and helpers that scroll to a control and tap it.
class ZQSuUserVCTest : public UserCenterTest {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
        // Bound is the default state here, and the page shows this number as "138****5678". A test
        // that needs an unbound account clears it with an empty phone before opening the page.
        server->bindPhone("u100", "13812345678");
    }
    // Opens the centre and waits for the summary's first reply.
    std::shared_ptr<ZQSuUserVC> openHome() {
        // Counted before the centre opens, so that a second openHome() in the same test waits for
        // its own request and is not satisfied by an earlier one.
        const size_t before = server->requestsTo("sdkhomexiaov2/index").size();
        auto tabBar = openCentre();
        // Callers check the result with ASSERT_TRUE, so a centre that did not open ends the test
        // there and not in a null dereference.
        if (!tabBar) return nullptr;
        auto home = tabRoot<ZQSuUserVC>(tabBar, 0);
        waitForRequests("sdkhomexiaov2/index", before + 1);
        // The task leaves the session's list before its reply is decoded and
        // handed to the main queue: wait for the page itself (every good
        // reply writes the account line).
        if (home) waitFor([&] { return !textOf(home->nameL()).empty(); }, "the summary on the page");
        drainMainRunLoop();
        return home;
    }
    // The page's view with the accessibility identifier, scrolled into sight.
    std::shared_ptr<UIView> reveal(const std::shared_ptr<ZQSuUserVC>& home, const std::string& identifier) {
        // Depth-first search that tests a view before its subviews; the first match wins, so an
        // identifier should be unique on the page. It is a std::function because the lambda has to
        // call itself.
        std::function<std::shared_ptr<UIView>(const std::shared_ptr<UIView>&)> find =
            [&](const std::shared_ptr<UIView>& view) -> std::shared_ptr<UIView> {
            // The kind is checked before str() because a view need not have an identifier.
            if (view->accessibilityIdentifier().isString() && view->accessibilityIdentifier().str() == identifier)
                return view;
            for (const auto& sub : view->subviews())
                if (auto found = find(sub)) return found;
            return nullptr;
        };
        auto target = find(home->view());
        auto scroll = home->scrollView();
        if (!target || !scroll) return target;
        // A scroll view's own coordinates are those of its content, so this frame does not depend
        // on how far the page is scrolled at the moment.
        const CGRect frame = target->convertRectToView(target->bounds(), scroll.get());
        // Content shorter than the visible height would give a negative limit, and std::clamp
        // requires its upper bound not to be below the lower one.
        const CGFloat most = std::max<CGFloat>(0, scroll->contentSize().height - scroll->bounds().size.height);
        // Puts the control's middle at the middle of the visible part, as far as the content
        // allows. With 600 points visible, 1000 of content and a control centred at 900, the wish
        // is 900 - 300 = 600 but the limit is 400, so the offset becomes 400.
        const CGFloat y = std::clamp<CGFloat>(CGRectGetMidY(frame) - scroll->bounds().size.height / 2, 0, most);
        scroll->setContentOffset(CGPointMake(0, y));
        updateScreen();
        return target;
    }
    TouchDriver::Result tapOn(const std::shared_ptr<ZQSuUserVC>& home, const std::string& identifier) {
        auto target = reveal(home, identifier);
        // A missing control comes back as a failed tap that names the identifier, so the caller's
        // assertion can report it.
        if (!target) return TouchDriver::Result::failure("no view " + identifier);
        return driver().tap(target);
    }
    // Until the page's pictures have come from the fake.
    void waitForPictures(const std::shared_ptr<ZQSuUserVC>& home) {
        // A hidden VIP badge counts as ready, since no picture is expected for it. The idle
        // network count covers the page's other downloads, which would otherwise still be running
        // when the test goes on.
        waitFor(
            [&] {
                return home->payPic()->image() != nullptr &&
                       (home->vipPic()->isHidden() || home->vipPic()->image() != nullptr) &&
                       ZQWebImageManager::currentNetworkActivityCount() == 0;
            },
            "the badges");
        drainMainRunLoop();
    }
    static std::shared_ptr<UIViewController> topPage(const std::shared_ptr<ZQSuUserVC>& home) {
        return home->navigationController() ? home->navigationController()->topViewController() : nullptr;
    }
    // A missing label and an empty one stay distinct: a label that is not connected gives "<no
    // label>", so a comparison with "" fails for it, while nil text reads as "".
    static std::string textOf(const std::shared_ptr<UILabel>& label) {
        if (!label) return "<no label>";
        return label->text().isNil() ? "" : label->text().description();
    }
};

TEST_F(ZQSuUserVCTest, AGoodReplyFillsThePage) {
    // Set before the page is opened, because the page takes the sub-account's name from this
    // shared object and not from the summary's reply.
    ShareVale::sharedInstance()->setXiaohao_nickName(Value("小号一"));
    auto home = openHome();
    ASSERT_TRUE(home);
    const auto request = server->requestsTo("sdkhomexiaov2/index").back();
    // The whole map is compared, so an extra parameter fails the test just as a missing one does.
    EXPECT_EQ(request.params, (std::map<std::string, std::string>{
                                  {"username", "u100"}, {"appid", "1001"}, {"gid", "77"}, {"cpsId", "9"}}))
        << "no xiaohao_id before a sub-account is chosen";
    EXPECT_EQ(textOf(home->nickL()), "u100");
    EXPECT_EQ(textOf(home->nameL()), "账号：u100");
    EXPECT_EQ(textOf(home->ptbL()), "100");
    EXPECT_EQ(textOf(home->djqL()), "5");
    EXPECT_EQ(textOf(home->xinL()), "12");
    EXPECT_EQ(textOf(home->walletL()), "25.50");
    EXPECT_EQ(textOf(home->couponMoneyL()), "￥30");
    EXPECT_EQ(textOf(home->couponNumL()), "共2张");
    EXPECT_FALSE(home->msgNumL()->isHidden());
    // The badge is checked for both its visibility and its text, as a hidden label could still
    // hold the right number.
    EXPECT_EQ(textOf(home->msgNumL()), "2");
    EXPECT_TRUE(home->isBang());
    EXPECT_EQ(textOf(home->mobileTitleL()), "更换手机号");
    EXPECT_EQ(textOf(home->mobileL()), "138****5678");
    EXPECT_FALSE(home->isRz());
    EXPECT_EQ(textOf(home->rzL()), "未认证");
    EXPECT_EQ(textOf(home->xiaohao_nickL()), "小号名：小号一");
    EXPECT_EQ(textOf(home->versionL()), "8");
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ZQSuUserVCTest, TheChosenSubAccountIsSentAsANumber) {
    // Stored as an integer, it must arrive as the plain digits "42". The shared value has to be
    // there before the page opens, since the first request already carries it.
    ShareVale::sharedInstance()->setXiaohao_id(Value(int64_t{42}));
    auto home = openHome();
    ASSERT_TRUE(home);
    const auto request = server->requestsTo("sdkhomexiaov2/index").back();
    EXPECT_EQ(request.params.at("xiaohao_id"), "42");
    EXPECT_TRUE(server->checkFailures().empty());
}

// What the page shows for replies that are no good summary when it loads
// again (it reappears): the fields stay as the last good summary filled
// them, a toast says why.
struct BadCase {
    const char* name;
    // Runs after the first good summary is on the page, so the prepared reply or fault meets only
    // the reload.
    std::function<void(sandbox::channel::ChannelServer&)> arrange;
    const char* toast;  // nullptr: none
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class BadReplyTest : public ZQSuUserVCTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadReplyTest, TheFieldsStayAndTheToastSaysWhy) {
    auto home = openHome();
    ASSERT_TRUE(home);
    ASSERT_EQ(textOf(home->nickL()), "u100");
    GetParam().arrange(*server);
    // Taken after the first load and before the reload, so that the wait below can only end with
    // the reload's request.
    const size_t before = server->requestsTo("sdkhomexiaov2/index").size();
    home->viewWillAppear(false);  // back from a page: it loads again
    waitForRequests("sdkhomexiaov2/index", before + 1);
    if (GetParam().toast) {
        waitFor(
            [&] {
                // The condition moves the clock itself: each time it is polled, another half
                // second passes for the client.
                advance(0.5);  // a slow reply runs into the client's time-out on the clock
                return toastShown(GetParam().toast);
            },
            std::string("the toast ") + GetParam().toast);
    }
    // The fields are compared only once the call has ended; an earlier look would pass even if the
    // bad reply were about to overwrite them.
    waitForCallsDelivered("the call to end");
    EXPECT_EQ(textOf(home->nickL()), "u100");
    EXPECT_EQ(textOf(home->ptbL()), "100");
    EXPECT_EQ(textOf(home->walletL()), "25.50");
    EXPECT_EQ(textOf(home->mobileL()), "138****5678");
}

// The parse result is dereferenced at once, so the text passed in must be valid JSON.
ChannelReply codedJson(const char* text) { return ChannelReply::coded(*sandbox::channel::parseJson(text, true)); }

// The cases part in what decides the toast: "a" of 0 shows the server's "b", or the general text
// when "b" is absent, and the three faults show the general text too. With "a" of 1 and a string
// as "c" the reply is no refusal, so no toast is expected, yet the fields must stay. The last
// lambda names the cases, and gtest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Replies, BadReplyTest,
    ::testing::Values(
        BadCase{"Refused", [](auto& s) { s.enqueue("sdkhomexiaov2/index", codedJson(R"({"a":0,"b":"账号异常"})")); },
                "账号异常"},
        BadCase{"RefusedWithoutAWord", [](auto& s) { s.enqueue("sdkhomexiaov2/index", codedJson(R"({"a":0})")); },
                "服务器错误"},
        BadCase{"ServerError", [](auto& s) { s.setFault("sdkhomexiaov2/index", Fault::Status500); }, "服务器错误"},
        BadCase{"Garbage", [](auto& s) { s.setFault("sdkhomexiaov2/index", Fault::Garbage); }, "服务器错误"},
        BadCase{"Closed", [](auto& s) { s.setFault("sdkhomexiaov2/index", Fault::Closed); }, "服务器错误"},
        BadCase{"DataOfTheWrongKind",
                [](auto& s) { s.enqueue("sdkhomexiaov2/index", codedJson(R"({"a":1,"c":"text"})")); }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZQSuUserVCTest, ASummaryHeldPastTenSecondsEndsInTheServerError) {
    // openHome() cannot be used with this fault: it waits for the account line, which a held reply
    // never fills.
    server->setFault("sdkhomexiaov2/index", Fault::Slow);  // held until the server stops
    auto tabBar = openCentre();                            // one second on the clock
    ASSERT_TRUE(tabBar);
    auto home = tabRoot<ZQSuUserVC>(tabBar, 0);
    ASSERT_TRUE(home);
    waitForRequests("sdkhomexiaov2/index");
    // With the second spent in opening, the clock stands at 9 s, just short of the limit of ten.
    advance(8);
    drainMainRunLoop();
    EXPECT_FALSE(toastShown("服务器错误")) << "still waiting at 9 s";
    // 9 + 1.5 = 10.5 s, which is past the limit, so the toast must come now.
    advance(1.5);
    waitForToast("服务器错误");
    waitForCallsDelivered();
    // No summary has been shown before, so the line is still empty and lacks even its "账号："
    // prefix.
    EXPECT_EQ(textOf(home->nameL()), "");
}

TEST_F(ZQSuUserVCTest, NullsAndMissingValuesShowNoNullText) {
    // Queued before the page opens, so the very first summary is the poor one and no earlier
    // values can hide a field that was left unwritten.
    server->enqueue("sdkhomexiaov2/index",
                    codedJson(R"({"a":1,"c":{"uinfo":{"nicename":null,"money":null,"wallet":null},"coupon":[]}})"));
    auto home = openHome();
    ASSERT_TRUE(home);
    // Each field has its own fallback: the nickname a caption, the wallet "0.00", and texts with
    // fixed parts keep those parts around nothing, as in "共张" for a missing count.
    EXPECT_EQ(textOf(home->nickL()), "昵称");
    EXPECT_EQ(textOf(home->nameL()), "账号：");
    EXPECT_EQ(textOf(home->ptbL()), "");
    EXPECT_EQ(textOf(home->walletL()), "0.00");
    EXPECT_EQ(textOf(home->couponNumL()), "共张");
    EXPECT_TRUE(home->msgNumL()->isHidden());
    EXPECT_EQ(textOf(home->mobileL()), "去绑定");
}

TEST_F(ZQSuUserVCTest, ItLoadsAgainWhenItReappears) {
    auto home = openHome();
    ASSERT_TRUE(home);
    const size_t before = server->requestsTo("sdkhomexiaov2/index").size();
    home->viewWillAppear(false);
    waitForRequests("sdkhomexiaov2/index", before + 1);
}

TEST_F(ZQSuUserVCTest, TheAutoLoginSwitchIsKeptAndCopyPutsTheAccountOnThePasteboard) {
    ShareVale::sharedInstance()->setXiaohao_nickName(Value("小号一"));
    auto home = openHome();
    ASSERT_TRUE(home);
    // The button and the stored flag are opposites: selected means automatic login is on, while
    // the shared value records that it is off. The first tap therefore clears the selection and
    // sets the flag.
    EXPECT_TRUE(home->autoLoginBtn()->isSelected());
    // Scrolling once is enough for both taps, as nothing in between moves the page.
    reveal(home, "uc_autologin");
    ASSERT_TRUE(driver().tap(home->autoLoginBtn())) << driver().lastFailure();
    EXPECT_FALSE(home->autoLoginBtn()->isSelected());
    EXPECT_TRUE(ShareVale::sharedInstance()->isNotAutoLogin());
    ASSERT_TRUE(driver().tap(home->autoLoginBtn())) << driver().lastFailure();
    EXPECT_FALSE(ShareVale::sharedInstance()->isNotAutoLogin());

    home->doCopy();
    // The copy holds the account line as shown, with its prefix, then the bare sub-account name
    // without the "小号名：" of its label.
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string().description(), "账号：u100\n小号一");
    advance(0.1);
    waitForToast("账号复制成功");
}

// The VIP badge shows only with a picture; the title badge sits 5 points
// after the nickname's start without it, 60 with it (beside the VIP badge),
// and the nickname stays where it is.
TEST_F(ZQSuUserVCTest, TheVipBadgeMovesTheTitleBadge) {
    // Level 0 has to come first. The server's request list grows through the test, so a request
    // for vip2.png made at level 2 would still be in it and break the check that level 0 asks for
    // none.
    for (const int level : {0, 2}) {
        SCOPED_TRACE(level);
        server->setVipLevel("u100", level);
        auto home = openHome();
        ASSERT_TRUE(home);
        // The positions are compared only after the pictures have arrived, since the VIP badge
        // shows only with one.
        waitForPictures(home);
        updateScreen();
        EXPECT_EQ(home->vipPic()->isHidden(), level == 0);
        EXPECT_EQ(home->payPicLeft()->constant(), level == 0 ? 5 : 60);
        // The constant above proves only that the constraint was set; this proves that the layout
        // followed it, measured from the nickname's left edge.
        EXPECT_EQ(home->payPic()->frame().origin.x, home->nickL()->frame().origin.x + (level == 0 ? 5 : 60));
        // The badge moves, the nickname keeps its place right of the avatar.
        EXPECT_EQ(home->nickL()->frame().origin.x, CGRectGetMaxX(home->iconView()->frame()) + 10);
        if (level) {
            // Shows that 60 points are enough for the title badge to clear the VIP badge without
            // overlapping it.
            EXPECT_GE(home->payPic()->frame().origin.x, CGRectGetMaxX(home->vipPic()->frame()));
        }
        // The title picture exists for level 0 too, so it is requested in both rounds, unlike the
        // VIP picture.
        EXPECT_FALSE(server->requestsTo("headimage/title" + std::to_string(level) + ".png").empty());
        EXPECT_EQ(server->requestsTo("headimage/vip2.png").empty(), level == 0);
        // Leaves the centre so that the next round opens a new page, which loads the changed level
        // from the start.
        home->goBack();
        waitForCallsDelivered();
    }
}

TEST_F(ZQSuUserVCTest, TheCardsHaveTheirShadowsAndTheShortcutsTheirAction) {
    auto home = openHome();
    ASSERT_TRUE(home);
    auto user = home->userView()->layer();
    EXPECT_EQ(user->cornerRadius(), 10);
    EXPECT_EQ(user->shadowRadius(), 3);
    EXPECT_EQ(user->shadowOffset().height, 2);
    // The four lower cards share the corner radius of the account card but have a shadow without
    // vertical offset, where the account card's falls 2 points down.
    for (const auto& card : {home->couponView(), home->btnsView(), home->infoView(), home->setView()}) {
        EXPECT_EQ(card->layer()->cornerRadius(), 10);
        EXPECT_EQ(card->layer()->shadowOffset().height, 0);
    }
    // The tags are what goToOtherVC() chooses the page by; 13 has no case of its own and falls to
    // the reservations.
    for (int64_t tag = 10; tag <= 13; ++tag) {
        auto button = std::dynamic_pointer_cast<UIButton>(home->btnsView()->viewWithTag(tag));
        ASSERT_TRUE(button) << tag;
        // Exactly one action: a button wired twice would push its page twice for one tap.
        EXPECT_EQ(button->actionsForTargetForControlEvent(home, UIControlEventTouchUpInside).size(), 1u) << tag;
        // The picture above the caption.
        button->layoutIfNeeded();
        // The one point of slack allows for rounding in the layout: a caption starting at 40
        // accepts a picture that ends anywhere below 41.
        EXPECT_LT(CGRectGetMaxY(button->imageView()->frame()), button->titleLabel()->frame().origin.y + 1) << tag;
    }
}

// Each control pushes its page on the tab's navigation controller; the
// home loads again when the page is closed.
struct PushCase {
    // The accessibility identifier of the control. Its part after "uc_" also becomes the case's
    // name, so it must be unique in the table.
    const char* control;
    const char* page;       // the class pushed (a placeholder is a plain UIViewController)
    const char* name;       // a web page's name
    const char* urlSuffix;  // a web page's address ends so
};

class PushTest : public ZQSuUserVCTest, public ::testing::WithParamInterface<PushCase> {};

TEST_P(PushTest, ItPushesThePageAndReloadsOnReturn) {
    const PushCase& c = GetParam();
    auto home = openHome();
    ASSERT_TRUE(home);
    // Pictures that arrive late could still change the layout, so the tap waits until they are in.
    waitForPictures(home);
    {
        auto tapped = tapOn(home, c.control);
        ASSERT_TRUE(tapped) << tapped.reason;
    }
    // Gives the push animation time to finish on the test clock before the top page is read.
    advance(1);
    auto page = topPage(home);
    ASSERT_TRUE(page);
    // The home page still on top means that the tap pushed nothing.
    ASSERT_NE(page, home);
    EXPECT_EQ(page->className(), c.page);
    // Name and address are compared for web pages only; in the other rows these two entries are
    // empty and go unused.
    if (auto web = std::dynamic_pointer_cast<ZQSuWebVC>(page)) {
        EXPECT_EQ(web->name().str(), c.name);
        const std::string url = web->url().str();
        // Guards the subtraction below: the sizes are unsigned, so an address shorter than the
        // suffix would wrap to a huge start and substr would throw.
        ASSERT_GE(url.size(), std::string(c.urlSuffix).size());
        EXPECT_EQ(url.substr(url.size() - std::string(c.urlSuffix).size()), c.urlSuffix);
        EXPECT_TRUE(web->isShowSuperVc());
    }
    // Counted while the pushed page is on top, so only a request caused by the return can satisfy
    // the wait.
    const size_t before = server->requestsTo("sdkhomexiaov2/index").size();
    home->navigationController()->popViewControllerAnimated(false);
    advance(1);
    waitForRequests("sdkhomexiaov2/index", before + 1);
    waitForCallsDelivered();
}

// One line per pair of controls (kept as it is, so that each page's line changes alone).
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Controls, PushTest,
    ::testing::Values(
        PushCase{"uc_wallet", "ZQSuWalletVC", "", ""}, PushCase{"uc_coupons", "ZQSuCouponVC", "", ""},
        PushCase{"uc_ptb", "ZQSuBillVC", "", ""}, PushCase{"uc_stars", "ZQSuBillVC", "", ""},
        PushCase{"uc_bills", "ZQSuBillVC", "", ""}, PushCase{"uc_subaccounts", "ZQSuSubNameVC", "", ""},
        PushCase{"uc_reserve", "ZQSuOrderVC", "", ""}, PushCase{"uc_messages", "ZQUserMsgVC", "", ""},
        PushCase{"uc_service", "ZQSuWebVC", "智能客服", "/webchatbot/h5chat.html?sysNum=1000&sourceId=1&lang=zh_CN"},
        PushCase{"uc_title", "ZQSuWebVC", "用户头衔等级说明", "/sdkapicoupon2/Agreement/tx"}),
    [](const auto& info) { return std::string(info.param.control).substr(3); });
// clang-format on

TEST_F(ZQSuUserVCTest, TurningTheFloatingButtonOffAsksFirst) {
    auto home = openHome();
    ASSERT_TRUE(home);
    // Asks the page anew at each call, so the same lambda shows both that the alert came and that
    // it went; anything presented that is no alert gives null.
    auto shownAlert = [&] { return std::dynamic_pointer_cast<UIAlertController>(home->presentedViewController()); };
    auto button = home->suspendStatusBtn();
    ASSERT_TRUE(button->isSelected()) << "on as the scene has it";

    ASSERT_TRUE(tapOn(home, "uc_suspend"));
    advance(0.5);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title().str(), "温馨提示");
    EXPECT_EQ(alert->message().str(), "确定关闭悬浮窗？关闭后需要重新启动游戏才能显示悬浮窗");
    ASSERT_TRUE(tapTitle("取消"));
    advance(0.5);
    EXPECT_FALSE(shownAlert());
    // Cancelling must leave both sides as they were, the button's look and the shared flag that
    // hides the helper.
    EXPECT_TRUE(button->isSelected());
    EXPECT_FALSE(ShareVale::sharedInstance()->isHideSuspend());

    ASSERT_TRUE(tapOn(home, "uc_suspend"));
    advance(0.5);
    ASSERT_TRUE(shownAlert());
    ASSERT_TRUE(tapTitle("确定"));
    advance(0.5);
    // Only the confirmation changes the state, and it changes the button and the shared flag
    // together.
    EXPECT_FALSE(button->isSelected());
    EXPECT_TRUE(ShareVale::sharedInstance()->isHideSuspend());

    // On again: only the switch changes; the helper stays hidden until a restart.
    ASSERT_TRUE(tapOn(home, "uc_suspend"));
    advance(0.5);
    EXPECT_FALSE(shownAlert());
    EXPECT_TRUE(button->isSelected());
    EXPECT_TRUE(ShareVale::sharedInstance()->isHideSuspend());
}

TEST_F(ZQSuUserVCTest, TheAccountRowsOpenTheirCardsOnTheCover) {
    auto home = openHome();
    ASSERT_TRUE(home);
    // Both links are checked, the card on the cover and the cover on the page, because a card on a
    // detached cover would not be visible.
    auto onCover = [&](const std::shared_ptr<UIView>& card) {
        return card && card->superview() == home->coverView() && home->coverView()->superview() == home->view();
    };
    // Bound phone: the unbind card, centred on the dimming cover.
    ASSERT_TRUE(tapOn(home, "uc_phone"));
    EXPECT_TRUE(onCover(home->jieView()));
    EXPECT_EQ(home->jieView()->center().x, home->view()->bounds().size.width / 2);
    EXPECT_EQ(home->jieView()->center().y, home->view()->bounds().size.height / 2);
    EXPECT_EQ(home->coverView()->backgroundColor()->alpha(), CGFloat(0.2));
    // Closing the card has to take the cover away as well; a cover left behind would lie over the
    // page.
    home->jieView()->doClose();
    EXPECT_EQ(home->coverView()->superview(), nullptr);

    ASSERT_TRUE(tapOn(home, "uc_password"));
    EXPECT_TRUE(onCover(home->forgetView()));
    EXPECT_TRUE(home->forgetView()->isShowCover());
    home->forgetView()->doClose();
    EXPECT_EQ(home->coverView()->superview(), nullptr);

    ASSERT_TRUE(tapOn(home, "uc_realname"));
    EXPECT_TRUE(onCover(home->rzView()));
    EXPECT_TRUE(home->rzView()->isShowCover());
    home->goToDetailWebVc();
    // The detail page goes on the real-name card and not on the cover, so going back from it
    // returns to the card, which is then closed by itself.
    EXPECT_EQ(home->webView()->superview(), home->rzView());
    EXPECT_EQ(home->webView()->name().str(), "防沉迷系统详情");
    EXPECT_FALSE(home->webView()->isShowMore());
    home->webView()->goBack();
    home->rzView()->doClose();
    EXPECT_EQ(home->coverView()->superview(), nullptr);

    // Passed: the real-name row opens nothing.
    home->setIsRz(true);
    // The tap itself must still succeed, which shows that the row was reached and chose to do
    // nothing.
    ASSERT_TRUE(tapOn(home, "uc_realname"));
    EXPECT_EQ(home->coverView()->superview(), nullptr);
}

TEST_F(ZQSuUserVCTest, BindingAndUnbindingChangeThePhoneRowWithoutAReload) {
    // Undoes the fixture's binding, so the phone row starts at "去绑定" and leads to the bind card.
    server->bindPhone("u100", "");
    auto home = openHome();
    ASSERT_TRUE(home);
    EXPECT_EQ(textOf(home->mobileL()), "去绑定");
    ASSERT_TRUE(tapOn(home, "uc_password"));
    // The password card needs a bound phone; without one the row answers with a toast and the
    // cover stays away.
    waitForToast("请先绑定手机号");
    EXPECT_EQ(home->coverView()->superview(), nullptr);

    // Taken before both the binding and the unbinding, so the comparison at the end covers the two
    // changes together.
    const size_t summaries = server->requestsTo("sdkhomexiaov2/index").size();
    ASSERT_TRUE(tapOn(home, "uc_phone"));
    auto bind = home->bangView();
    ASSERT_TRUE(bind && bind->superview());
    ASSERT_TRUE(typeInto(bind->numF(), "13800138000"));
    ASSERT_TRUE(tapTitle("获取验证码"));
    // The server keeps codes by phone and kind: "4" is read for binding and "7" for unbinding, so
    // the one cannot pass for the other.
    waitFor([&] { return !server->smsCodeFor("13800138000", "4").empty(); }, "the bind code");
    waitForCallsDelivered();
    ASSERT_TRUE(typeInto(bind->codeF(), server->smsCodeFor("13800138000", "4")));
    // Ends the editing first, because the card is raised while the keyboard is up and would
    // otherwise be tapped in that position.
    bind->codeF()->resignFirstResponder();
    ASSERT_TRUE(tapTitle("立即绑定"));
    waitForToast("绑定成功");
    waitForCallsDelivered();
    EXPECT_TRUE(home->isBang());
    EXPECT_EQ(textOf(home->mobileTitleL()), "更换手机号");
    // The row is masked like the server's own value, with the first three and last four digits
    // kept: 13800138000 becomes "138****8000".
    EXPECT_EQ(textOf(home->mobileL()), "138****8000");
    EXPECT_EQ(home->coverView()->superview(), nullptr);

    // The same row now opens the other card, as the page chooses between binding and unbinding by
    // isBang().
    ASSERT_TRUE(tapOn(home, "uc_phone"));
    auto unbind = home->jieView();
    ASSERT_TRUE(unbind && unbind->superview());
    // No number is typed here: the code goes to the phone that was bound just above.
    ASSERT_TRUE(tapTitle("获取验证码"));
    waitFor([&] { return !server->smsCodeFor("13800138000", "7").empty(); }, "the unbind code");
    waitForCallsDelivered();
    ASSERT_TRUE(typeInto(unbind->codeF(), server->smsCodeFor("13800138000", "7")));
    unbind->codeF()->resignFirstResponder();
    ASSERT_TRUE(tapTitle("立即解绑"));
    waitForToast("解绑成功");
    waitForCallsDelivered();
    EXPECT_FALSE(home->isBang());
    EXPECT_EQ(textOf(home->mobileL()), "去绑定");
    // An unchanged count proves that the new row texts came from the cards' hooks and not from a
    // fresh summary.
    EXPECT_EQ(server->requestsTo("sdkhomexiaov2/index").size(), summaries) << "no reload";
    EXPECT_TRUE(server->checkFailures().empty());
}

}  // namespace

}  // namespace ZQSuUserVC_test
