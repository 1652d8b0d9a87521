// The user centre's contact sheet (a program, not a test: nothing here
// checks pixels): the home page with its account cards (the keyboard up),
// the wallet top-up, the bills, the reservations, the messages, the
// sub-accounts, the web pages, the coupon centre, my coupons and the
// sub-account picker with their toasts, and the welfare tab's pages
// (rebates, activities, gifts with a received code, server openings) in
// their states, on the game's landscape screen as the player holds it, the
// pages whose layout follows the screen on both device profiles (the notch
// with the home indicator, none), each tile labelled, drawn into one PNG for
// a person to look at. Pages are scrolled by drags, as the player scrolls
// them. It runs on the user centre's test fixture (the assembled SDK
// bundle, the fake channel API, the virtual clock); each group is a test of
// its own, on a fresh fixture, and the sheet is written once they all passed.
//
// Usage: usercenter_contact_sheet <out.png>. Exit status 0 when the sheet
// was written. Main thread only.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "channel/screens/ZQLoginRzView.h"
#include "channel/screens/ZQSuBangView.h"
#include "channel/screens/ZQSuForgetView.h"
#include "channel/screens/ZQSuJieView.h"
#include "channel/usercenter/CouponTestSupport.h"
#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/WelfareTestSupport.h"
#include "channel/usercenter/ZQActivityCell.h"
#include "channel/usercenter/ZQActivityVC.h"
#include "channel/usercenter/ZQGiftCell.h"
#include "channel/usercenter/ZQGiftVC.h"
#include "channel/usercenter/ZQServerVC.h"
#include "channel/usercenter/ZQSuBillVC.h"
#include "channel/usercenter/ZQSuCouponCell.h"
#include "channel/usercenter/ZQSuCouponSubView.h"
#include "channel/usercenter/ZQSuCouponSubViewCol.h"
#include "channel/usercenter/ZQSuCouponVC.h"
#include "channel/usercenter/ZQSuMyCouponVC.h"
#include "channel/usercenter/ZQSuMyOrderVC.h"
#include "channel/usercenter/ZQSuOrderVC.h"
#include "channel/usercenter/ZQSuSuNameCell.h"
#include "channel/usercenter/ZQSuSubNameVC.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "channel/usercenter/ZQSuWalletVC.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/ZQSuWelfareVC.h"
#include "channel/usercenter/ZQUserMsgVC.h"
#include "channel/usercenter/ZQWelfareVC.h"
#include "imagekit/web/WebImageTestSupport.h"
#include "imagekit/web/ZQWebImageManager.h"
#include "platform/device/DeviceProfile.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/LandscapeTestSupport.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIContactSheet.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/ViewRendering.h"
#include "platform/webkit/UIWebView.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;

// Test bodies drive the user centre's pages against a fake server and push captioned screen images
// into gTiles, the one list the tests share; main runs them, sorts the list by group and writes
// the PNG. A body sets its group, opens the centre, then alternates a step on a page with a wait
// for the request or toast that step causes, and draws. addScreen settles the page first, while
// addScreenNow draws at once, for messages that would fade meanwhile. Canned replies and faults
// are queued before the step whose request should meet them. Request counts run over the whole
// test, so adding or dropping a step shifts the counts after it.
const char* gOutput = "";  // argv[1], alive for the whole run

// The tiles by group, so that the sheet reads in the groups' order whatever
// order the tests ran in.
enum Group {
    // The order here is the order on the sheet, because main sorts by the enum's value. A new
    // group belongs where its tiles should appear, not simply at the end. Several tests may share
    // one value, as Home and HomeStates do, and their tiles then keep the order in which they were
    // pushed.
    kHome,
    kWallet,
    kBills,
    kReservations,
    kMessages,
    kSubAccounts,
    kWebPage,
    kCoupons,
    kCouponToasts,
    kMyCoupons,
    kCouponPicker,
    kWelfare,
    kWelfareStates
};
struct Tile {
    Group group;
    std::string caption;
    std::shared_ptr<UIImage> image;
};
// Filled by addScreenNow during the tests and read by main after them, so it has to outlive each
// fixture.
NeverDestroyed<std::vector<Tile>> gTiles;

// The view under `view` with the accessibility identifier.
std::shared_ptr<UIView> identified(const std::shared_ptr<UIView>& view, const std::string& identifier) {
    // A depth-first search that tests a view before its children, so the first match from the top
    // wins. A null view gives null, and tapSeen turns that into false, so a control that is not
    // there fails the ASSERT around tapOnHome. The isString test comes before str() because a view
    // need not have an identifier.
    if (!view) return nullptr;
    if (view->accessibilityIdentifier().isString() && view->accessibilityIdentifier().str() == identifier) return view;
    for (const auto& sub : view->subviews())
        if (auto found = identified(sub, identifier)) return found;
    return nullptr;
}

// Both helpers dereference the parse result at once, so the text has to be valid JSON. The choice
// between them goes by route: here the summary, the coupon claims and the gift receive are
// answered coded, and the lists plain.
ChannelReply codedJson(const char* text) { return ChannelReply::coded(*sandbox::channel::parseJson(text, true)); }
ChannelReply plainJson(const char* text) { return ChannelReply::plain(*sandbox::channel::parseJson(text, true)); }

// The common fixture: waits, drags and captures that the groups build on. A test sets group_
// before its first capture, otherwise its tiles land in the home group. The parameterised suites
// call useProfile again before they open the centre, replacing the notched screen that SetUp
// chose.
class UserCenterSheet : public usercenter_test::UserCenterTest {
protected:
    void SetUp() override {
        // The base fixture goes first, since the lines below already use its server.
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
        server->bindPhone("u100", "13812345678");
        server->setVipLevel("u100", 2);
        // A small page makes the bills run to several pages, which the paging loop in the Bills
        // test then loads one by one.
        server->setLedgerPageSize(8);
        // ShareVale is a shared instance, so the chosen sub-account is set anew for each test,
        // whatever the one before left in it. CouponToasts, for one, blanks this id to bring up a
        // toast and sets it back to 5.
        ShareVale::sharedInstance()->setXiaohao_id(Value(int64_t{5}));
        ShareVale::sharedInstance()->setXiaohao_nickName(Value("小号一"));
        useProfile(true);
    }
    // The landscape screen with the notch and home indicator, or without;
    // before the centre opens.
    void useProfile(bool notch) {
        // Kept only so that profile() can label the tiles; the screen itself is set by the next
        // line. Both change here together, so a caption cannot disagree with the screen it was
        // drawn on.
        inset_ = notch;
        landscape_test::holdInLandscape(notch ? landscape_test::Profile::Notched : landscape_test::Profile::Plain);
    }
    std::string profile() const { return inset_ ? " (notch)" : " (no notch)"; }

    // The replies in, the pictures drawn, the short animations over.
    void settle() {
        // The order matters: the replies fill the models, the main loop lets the pages take them
        // in, and the layout creates the rows, which only then ask for pictures. Waiting for
        // pictures any earlier could succeed with none requested yet. The ten steps of 0.1 then
        // pass one virtual second for the animations, and the last layout shows their end state.
        waitForCallsDelivered();
        drainMainRunLoop();
        updateScreen();  // the rows laid out ask for their pictures
        waitFor([] { return webtest::picturesDelivered(); }, "the pictures");
        for (int i = 0; i < 10; ++i) advance(0.1);
        drainMainRunLoop();
        updateScreen();
    }
    void addScreen(const std::string& caption) {
        // Settling spends a virtual second, so a toast may have faded by the time the picture is
        // taken. Captures of toasts call addScreenNow after waitForToast instead.
        settle();
        addScreenNow(caption);
    }
    // A toast's moment: it is drawn while it fades.
    void addScreenNow(const std::string& caption) {
        updateScreen();
        // Waits for nothing, so the caller has to have brought the screen to the moment it wants.
        // The tile takes the group as it stands now, which lets one test fill two groups by
        // changing group_ halfway, as Coupons does.
        gTiles->push_back({group_, caption, renderScreenImage(2)});
    }
    // Until the toasts have gone.
    void clearToasts() {
        // Six virtual seconds in steps of one. Called after a toast's tile so that the message
        // does not reach into the next one.
        for (int i = 0; i < 6; ++i) advance(1);
        drainMainRunLoop();
    }

    std::shared_ptr<ZQSuUserVC> openHome() {
        tabBar = openCentre();
        home = tabRoot<ZQSuUserVC>(tabBar, 0);
        // Null when the first tab's root is of another class; callers assert on the result before
        // they use home.
        if (!home) return nullptr;
        waitForRequests("sdkhomexiaov2/index");
        // A request that was made is not yet a page that was filled, so this also waits for the
        // name label to hold text. isString is tested first, because the label need not hold a
        // string until the summary is in. A refused summary is therefore opened by hand in
        // HomeStates, not through here.
        waitFor([&] { return home->nameL()->text().isString() && !home->nameL()->text().str().empty(); },
                "the summary");
        settle();
        return home;
    }
    template <class Page>
    std::shared_ptr<Page> top() {
        // Needs home, so openHome has to have succeeded. The result is null when another kind of
        // page is on top, which makes the callers' ASSERT_TRUE a check that the step really led to
        // the expected page. Callers advance a second first, to let the push finish.
        return std::dynamic_pointer_cast<Page>(home->navigationController()->topViewController());
    }
    void back() {
        // Pops everything above the home page, however deep: one call in Reservations leaves both
        // the list and the player's own list pushed over it. Messages pops a single page itself,
        // because it wants the list underneath.
        home->navigationController()->popToRootViewControllerAnimated(false);
        advance(1);
        settle();
    }
    // Until the list page asked `count` times of the route has its rows.
    void waitForList(const std::string& route, size_t count = 1) {
        // The count is the total for the route since the test began, not the number of new
        // requests. With one visit already made, the default of 1 is met at once and waits for
        // nothing new, so a second load has to pass 2. The settling that follows gives the rows
        // time to appear.
        waitForRequests(route, count);
        settle();
    }
    // Drags the page until the view shows whole.
    void dragTo(const std::shared_ptr<UIView>& view) {
        auto dragged = driver().dragIntoSight(view);
        EXPECT_TRUE(dragged) << dragged.reason;
        updateScreen();
    }
    // Taps the view once dragged into sight, as the player does.
    bool tapSeen(const std::shared_ptr<UIView>& view) {
        // A null view gives false, so callers can pass the result of a lookup or a cast straight
        // in. A drag that fails is recorded by dragTo without stopping the test, and the tap is
        // still tried.
        if (!view) return false;
        dragTo(view);
        return bool(driver().tap(view));
    }
    // Taps the home's control (by accessibility identifier).
    bool tapOnHome(const std::string& identifier) { return tapSeen(identified(home->view(), identifier)); }
    // Drags the list to its end, where a player's drag to the end stops: the
    // last row and the footer in the bottom inset under it.
    void dragToEnd(const std::shared_ptr<UIScrollView>& scroll) {
        // The layout comes first so that the content size counts the rows just loaded. The target
        // is a strip 44 high that ends at the content's end plus the bottom inset: with content of
        // 600 and an inset of 21 the end is 621 and the strip runs from 577 to 621. For content
        // shorter than the strip, max keeps its top at 0 instead of a negative position.
        scroll->layoutIfNeeded();
        const CGFloat end = scroll->contentSize().height + scroll->adjustedContentInset().bottom;
        auto dragged = driver().dragRectIntoSight(scroll, CGRectMake(0, std::max<CGFloat>(0, end - 44), 1, 44));
        EXPECT_TRUE(dragged) << dragged.reason;
        updateScreen();
    }
    template <class Cell>
    static std::shared_ptr<Cell> cellAt(const std::shared_ptr<UITableView>& table, int64_t row) {
        // A table has cells only for the rows it has laid out on screen, so pending layout is done
        // first. The result is null for a row out of sight or a cell of another class. Reloading
        // may give a row a different cell, so it is better to ask again than to keep the pointer.
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<Cell>(
            table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
    // The home page, and from it the coupon centre with its list.
    std::shared_ptr<ZQSuCouponVC> openCoupons() {
        if (!openHome()) return nullptr;
        // The page is opened by calling the home page's method, not by a tap. Opening it makes the
        // first request for the coupon list, so tests that go on from here count from 2.
        home->goToCouponVc();
        advance(1);
        auto page = top<ZQSuCouponVC>();
        if (!page) return nullptr;
        waitForList("Sdkdetailxiaov2/couponlists");
        return page;
    }
    // Until the web page has loaded and its picture is in the web view.
    void waitForWebPicture(const std::shared_ptr<ZQSuWebVC>& page) {
        // Asking for the view makes the controller load it, as the page may not have been shown
        // yet.
        page->view();
        waitFor(
            [&] {
                auto web = page->webView();
                // The tests run from the outside in: there has to be a web view, it has to have
                // finished loading, and it needs a subview before front() may be called. Only
                // contents on that subview's layer mean the page is drawn, since loading can end
                // before the picture exists.
                if (!web || web->isLoading() || web->scrollView()->subviews().empty()) return false;
                return web->scrollView()->subviews().front()->layer()->contents() != nullptr;
            },
            "the web page's picture");
        settle();
    }
    void waitForWebPage(const std::shared_ptr<ZQSuWebVC>& page, const std::string& route) {
        page->view();
        // The request is awaited before the picture, so the tile is known to show a page that
        // asked for this route and not merely some page that finished loading.
        waitForRequests(route);
        waitForWebPicture(page);
    }

    bool inset_ = true;
    // The starting value is the home group, so a test that forgets to set its own raises no error;
    // its tiles just turn up among the home ones.
    Group group_ = kHome;
    std::shared_ptr<ZQSuTabBarVC> tabBar;
    std::shared_ptr<ZQSuUserVC> home;
};

// --- the home tab and the frame -----------------------------------------------------------

TEST_F(UserCenterSheet, Home) {
    group_ = kHome;
    ASSERT_TRUE(openHome());
    addScreen("ZQSuUserVC: the summary, VIP 2, phone bound");
    dragTo(identified(home->view(), "uc_logout"));
    addScreen("ZQSuUserVC: dragged to the switches and logout");
    dragTo(home->userView());
    home->doCopy();
    // Just enough time for the toast to appear; settling would use up a second of it.
    advance(0.1);
    drainMainRunLoop();
    addScreenNow("ZQSuUserVC: the account copied (toast)");
    clearToasts();
    // With the phone bound in SetUp this call brings up the unbind card, which is why jieView is
    // closed next. HomeStates unbinds the phone first and gets the bind card, bangView, instead.
    home->showBangView();
    addScreen("ZQSuUserVC: the unbind card on the cover");
    home->jieView()->doClose();
    home->goToRz();
    addScreen("ZQSuUserVC: the real-name card");
    home->rzView()->doClose();
    settle();
    ASSERT_TRUE(tapOnHome("uc_password"));
    ASSERT_TRUE(tapSeen(home->forgetView()->numF()));
    advance(0.5);
    addScreen("ZQSuUserVC: the password card, the keyboard up");
    // The keyboard is sent away and given half a second before the card closes, so that it is not
    // carried into the tab tiles that follow.
    home->forgetView()->numF()->resignFirstResponder();
    advance(0.5);
    home->forgetView()->doClose();
    settle();

    // The other tabs of the frame: the signed task page and customer service.
    tabBar->setSelectedIndex(2);
    updateScreen();
    auto task = tabRoot<ZQSuWebVC>(tabBar, 2);
    ASSERT_TRUE(task);
    waitForWebPage(task, "Agreement/rw");
    addScreen("ZQSuTabBarVC: the task tab (signed page)");
    tabBar->setSelectedIndex(4);
    updateScreen();
    auto service = tabRoot<ZQSuWebVC>(tabBar, 4);
    ASSERT_TRUE(service);
    // No route is named for this tab, so only the page's picture is awaited.
    waitForWebPicture(service);
    addScreen("ZQSuTabBarVC: the customer-service tab");
}

TEST_F(UserCenterSheet, HomeStates) {
    group_ = kHome;
    // These undo what SetUp gave the account. They have to come before openHome, because the page
    // shows the summary it fetched on opening.
    server->bindPhone("u100", "");
    server->setVipLevel("u100", 0);
    ASSERT_TRUE(openHome());
    addScreen("ZQSuUserVC: no VIP, no phone bound");
    ASSERT_TRUE(tapOnHome("uc_phone"));
    addScreen("ZQSuUserVC: the bind card on the cover");
    ASSERT_TRUE(tapSeen(home->bangView()->numF()));
    advance(0.5);
    addScreen("ZQSuUserVC: the bind card risen over the keyboard");
    home->bangView()->numF()->resignFirstResponder();
    advance(0.5);
    home->bangView()->doClose();
    home->goBack();
    advance(1);
    settle();

    // Queued before the centre opens again, so that the new home page's summary request meets it.
    // The refusal has "a" at 0 and its message in "b", which is the text of the toast. openHome is
    // not used: it waits for a name, then settles past the toast.
    server->enqueue("sdkhomexiaov2/index", codedJson(R"({"a":0,"b":"账号异常"})"));
    tabBar = openCentre();
    home = tabRoot<ZQSuUserVC>(tabBar, 0);
    ASSERT_TRUE(home);
    waitForToast("账号异常");
    addScreenNow("ZQSuUserVC: a refused summary");
}

// --- the wallet ------------------------------------------------------------------------------

class WalletSheet : public UserCenterSheet, public testing::WithParamInterface<bool> {};

// The parameter is true for the notched screen. The plain screen contributes only the first tile,
// as the later ones are about states and not layout; Bills and Picker return early in the same
// way.
TEST_P(WalletSheet, Wallet) {
    group_ = kWallet;
    useProfile(GetParam());
    ASSERT_TRUE(openHome());
    home->doShowWalletVC();
    advance(1);
    auto wallet = top<ZQSuWalletVC>();
    ASSERT_TRUE(wallet);
    addScreen("ZQSuWalletVC: 10, Ambrepay" + profile());
    if (!GetParam()) return;
    auto typed = typeIntoOutlet(wallet, "priceF", "25");
    ASSERT_TRUE(typed) << typed.reason;
    ASSERT_TRUE(tapSeen(identified(wallet->view(), "wallet_wx")));
    addScreen("ZQSuWalletVC: 25 typed, WeChat" + profile());
    ASSERT_TRUE(driver().pressReturn());
    // The amount is put into the field directly instead of typed, so the refusal comes from the
    // pay button and not from what the field does with key presses.
    wallet->priceF()->setText(Value("12.35"));
    advance(1);
    ASSERT_TRUE(tapSeen(identified(wallet->view(), "wallet_pay")));
    waitForToast("请输入有效金额");
    addScreenNow("ZQSuWalletVC: 12.35 refused" + profile());
}

INSTANTIATE_TEST_SUITE_P(Devices, WalletSheet, testing::Values(true, false));

// --- the bills ---------------------------------------------------------------------------------

class BillSheet : public UserCenterSheet, public testing::WithParamInterface<bool> {};

TEST_P(BillSheet, Bills) {
    group_ = kBills;
    useProfile(GetParam());
    ASSERT_TRUE(openHome());
    home->goToBillVc();
    advance(1);
    auto bills = top<ZQSuBillVC>();
    ASSERT_TRUE(bills);
    waitForList("Sdkhome/getdjqlog");
    addScreen("ZQSuBillVC: vouchers, income" + profile());
    if (!GetParam()) return;
    ASSERT_TRUE(tapSeen(bills->menu()));
    advance(1);
    addScreen("ZQSuBillVC: the filter open" + profile());
    ASSERT_TRUE(driver().tapTitle("渠道代充"));
    // The filter asks the same route again, hence 2. Spending, tapped next, has a route of its
    // own, so its count starts again at 1.
    waitForList("Sdkhome/getdjqlog", 2);
    addScreen("ZQSuBillVC: filtered, 渠道代充" + profile());
    ASSERT_TRUE(driver().tapTitle("支出"));
    waitForList("Sdkhome/paydjqlog");
    addScreen("ZQSuBillVC: vouchers, spending" + profile());
    // The first page was request 1, so the refreshes wait for 2, 3 and so on: with three pages in
    // all, asked takes the values 2 and 3 and the loop ends when page() reaches 3. The bound of 10
    // allows at most eight refreshes, so the loop ends even if page() stops moving.
    for (int64_t asked = 2; bills->page() < bills->totalPage() && asked < 10; ++asked) {
        bills->tableViewDidTriggerFooterRefresh();
        waitForList("Sdkhome/paydjqlog", static_cast<size_t>(asked));
    }
    dragToEnd(bills->tableView());
    addScreen("ZQSuBillVC: all pages loaded" + profile());
    back();

    home->goToStarsVc();
    advance(1);
    waitForList("Sdkhome/getstarcoinlog");
    addScreen("ZQSuBillVC: star coins, filter" + profile());
    back();

    // Queued before the page is opened, because the page asks for its list as it opens.
    server->enqueue("Userexpand/getptblog", plainJson(R"({"a":0,"b":"暂无记录"})"));
    home->goToPtbVc();
    advance(1);
    waitForToast("暂无记录");
    addScreenNow("ZQSuBillVC: platform coins refused" + profile());
}

INSTANTIATE_TEST_SUITE_P(Devices, BillSheet, testing::Values(true, false));

// --- reservations, messages, sub-accounts, web pages -------------------------------------------

TEST_F(UserCenterSheet, Reservations) {
    group_ = kReservations;
    ASSERT_TRUE(openHome());
    auto button = std::dynamic_pointer_cast<UIButton>(home->btnsView()->viewWithTag(13));
    ASSERT_TRUE(button && tapSeen(button));
    advance(1);
    auto orders = top<ZQSuOrderVC>();
    ASSERT_TRUE(orders);
    waitForList("Sdkhome/bookinglist");
    addScreen("ZQSuOrderVC: reservations, first page");
    ASSERT_TRUE(tapSeen(orders->navBtn()));
    advance(1);
    auto mine = top<ZQSuMyOrderVC>();
    ASSERT_TRUE(mine);
    waitForList("Sdkhome/mybookinglist");
    dragToEnd(mine->tableView());
    addScreen("ZQSuMyOrderVC: my reservations (all loaded)");
    back();

    // A successful reply with an empty list, which shows the empty state; a reply with "a" at 0
    // would be a refusal. It serves the second visit to the list, so the wait below is for request
    // 2. The button found at the start still works, since the home page stays at the bottom of the
    // stack.
    server->enqueue("Sdkhome/bookinglist", plainJson(R"({"a":1,"c":{"lists":[],"now_page":1,"total_page":0}})"));
    ASSERT_TRUE(tapSeen(button));
    advance(1);
    waitForList("Sdkhome/bookinglist", 2);
    addScreen("ZQSuOrderVC: no reservations");
}

TEST_F(UserCenterSheet, Messages) {
    group_ = kMessages;
    ASSERT_TRUE(openHome());
    auto button = std::dynamic_pointer_cast<UIButton>(home->view()->viewWithTag(11));
    ASSERT_TRUE(button && tapSeen(button));
    advance(1);
    auto messages = top<ZQUserMsgVC>();
    ASSERT_TRUE(messages);
    waitForList("Mynews/listnews");
    addScreen("ZQUserMsgVC: the messages, two unread (dots)");
    // The row is chosen by calling the table's delegate method instead of by a tap. The read mark
    // is awaited apart from the web page, because the last tile depends on it.
    messages->tableViewDidSelectRowAtIndexPath(*messages->tableView(), NSIndexPath::indexPathForRowInSection(0, 0));
    auto page = top<ZQSuWebVC>();
    ASSERT_TRUE(page);
    waitFor([&] { return messages->modelAt(0)->isRead(); }, "the read mark");
    waitForWebPicture(page);
    addScreen("ZQSuWebVC: a message opened");
    home->navigationController()->popViewControllerAnimated(false);
    advance(1);
    addScreen("ZQUserMsgVC: the first one read");
}

TEST_F(UserCenterSheet, SubAccounts) {
    group_ = kSubAccounts;
    // The values are given by position, so they have to follow the struct's field order. The first
    // account has its role fields filled and the second leaves them empty, giving the page both
    // kinds of row.
    sandbox::channel::SubAccount warrior{1, "战士", "u100_x1", "s1", "1700000000", false, false, "剑客", "30", "一区"};
    sandbox::channel::SubAccount mage{2, "法师", "u100_x2", "s2", "1700000001", true, false, "", "", ""};
    server->setSubAccounts("u100", {warrior, mage});
    ASSERT_TRUE(openHome());
    home->goToSubNameVC();
    advance(1);
    auto page = top<ZQSuSubNameVC>();
    ASSERT_TRUE(page);
    waitForList("Sdkhome/myxiaohao");
    addScreen("ZQSuSubNameVC: the last used marked");
    auto first = std::dynamic_pointer_cast<ZQSuSuNameCell>(
        page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
    ASSERT_TRUE(first && tapSeen(first->btn()));
    addScreen("ZQSuSubNameVC: a row expanded to its role");
    page->addSubName();
    advance(0.5);
    addScreen("ZQSuSubNameVC: the new-name dialog");
}

TEST_F(UserCenterSheet, WebPage) {
    group_ = kWebPage;
    ASSERT_TRUE(openHome());
    home->goToWebVc();
    advance(1);
    auto page = top<ZQSuWebVC>();
    ASSERT_TRUE(page);
    waitForWebPage(page, "Agreement/tx");
    addScreen("ZQSuWebVC: the title help page, pushed");
}

// --- the coupons ----------------------------------------------------------------------------------

class CouponSheet : public UserCenterSheet, public testing::WithParamInterface<bool> {};

// The centre's three coupons, one claimed, all claimed; then my coupons' three tabs.
TEST_P(CouponSheet, Coupons) {
    group_ = kCoupons;
    useProfile(GetParam());
    auto centre = openCoupons();
    ASSERT_TRUE(centre);
    addScreen("ZQSuCouponVC: three coupons" + profile());
    auto second = cellAt<ZQSuCouponCell>(centre->tableView(), 1);
    ASSERT_TRUE(second && tapSeen(second));
    waitForToast("领取成功");
    addScreenNow("ZQSuCouponVC: one claimed (toast)" + profile());
    // The page fetches its list again after a claim, which makes request 2, and once more after
    // claiming all, which makes 3. This wait comes after the toast's tile because it settles, and
    // that takes time from the toast.
    waitForList("Sdkdetailxiaov2/couponlists", 2);
    clearToasts();
    addScreen("ZQSuCouponVC: claimed, row folded" + profile());
    ASSERT_TRUE(tapSeen(centre->allBtn()));
    waitForRequests("Sdkdetailxiaov2/getcouponall");
    waitForList("Sdkdetailxiaov2/couponlists", 3);
    clearToasts();
    addScreen("ZQSuCouponVC: all claimed" + profile());

    // The group changes within the test because the second half needs the coupons claimed in the
    // first, and a new fixture would have none. Sorting then moves these tiles behind the toasts
    // group.
    group_ = kMyCoupons;
    ASSERT_TRUE(tapSeen(centre->navBtn()));
    advance(1);
    auto mine = top<ZQSuMyCouponVC>();
    ASSERT_TRUE(mine);
    waitForList("Sdkhomexiao/mycoupon");
    addScreen("ZQSuMyCouponVC: 可用, the three claimed" + profile());
    // The first entry is blank because tab 0 is already drawn above. For index 1 the loop taps the
    // view with tag 11 and waits for request 2; for index 2 it is tag 12 and request 3.
    const char* names[] = {"", "已使用", "不可用"};
    for (int64_t index : {1, 2}) {
        auto tab = std::dynamic_pointer_cast<UIButton>(mine->topView()->viewWithTag(10 + index));
        ASSERT_TRUE(tab && tapSeen(tab));
        waitForList("Sdkhomexiao/mycoupon", static_cast<size_t>(index) + 1);
        addScreen(std::string("ZQSuMyCouponVC: ") + names[index] + profile());
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, CouponSheet, testing::Values(true, false));

// The coupon centre's toasts: a refused claim, a failed one, no sub-account chosen, a refused list.
TEST_F(UserCenterSheet, CouponToasts) {
    group_ = kCouponToasts;
    server->enqueue("Sdkdetailxiaov2/getcoupon", codedJson(R"({"a":0,"b":"抵扣券已领完"})"));
    auto centre = openCoupons();
    ASSERT_TRUE(centre);
    auto claim = [&](const std::string& toast) {
        // The row is looked up again for each claim. An ASSERT inside a lambda leaves only the
        // lambda, so the calls are wrapped in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        auto first = cellAt<ZQSuCouponCell>(centre->tableView(), 0);
        ASSERT_TRUE(first && tapSeen(first));
        waitForToast(toast);
        addScreenNow("ZQSuCouponVC: " + toast + " (toast)");
        clearToasts();
    };
    ASSERT_NO_FATAL_FAILURE(claim("抵扣券已领完"));
    server->setFault("Sdkdetailxiaov2/getcoupon", Fault::Status500, 1);
    ASSERT_NO_FATAL_FAILURE(claim("服务器错误"));
    // With no sub-account chosen, the claim ends in a request to choose one. The id is put back
    // before the list is refreshed, so the last tile shows a refused list and nothing else.
    ShareVale::sharedInstance()->setXiaohao_id(Value());
    ASSERT_NO_FATAL_FAILURE(claim("请先选择小号"));
    ShareVale::sharedInstance()->setXiaohao_id(Value(int64_t{5}));
    server->enqueue("Sdkdetailxiaov2/couponlists", plainJson(R"({"a":0,"b":"暂无抵扣券"})"));
    centre->tableViewDidTriggerHeaderRefresh();
    waitForToast("暂无抵扣券");
    addScreenNow("ZQSuCouponVC: list refused, rows kept (toast)");
}

// --- the sub-account picker --------------------------------------------------------------------

class PickerSheet : public UserCenterSheet, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        UserCenterSheet::SetUp();
        // Sub-account 6 holds every coupon, 7 only the first.
        auto sub = [](long long id, const std::string& nickname) {
            sandbox::channel::SubAccount account;
            account.id = id;
            account.nickname = nickname;
            account.username = "g" + std::to_string(id);
            return account;
        };
        server->setSubAccounts("u100", {sub(5, "五号"), sub(6, "六号"), sub(7, "七号")});
        server->withWelfare([](sandbox::channel::WelfareBoard& board) {
            // The sub-account's id is passed as text here, though the account itself holds a
            // number. Sub-account 5 gets no coupons, so the picker has rows with all, some and
            // none claimed.
            for (long long cid : {1, 2, 3}) board.markClaimed("u100", "6", cid);
            board.markClaimed("u100", "7", 1);
        });
    }
    std::shared_ptr<ZQSuCouponSubView> openPicker(size_t times) {
        // Needs centre to be set. The count is the total number of record requests, so opening the
        // picker a second time passes 2. Null comes back when the button's title could not be
        // tapped.
        if (!driver().tapTitle("选小号领取")) return nullptr;
        waitForList("Sdkdetailxiao/allRecord", times);
        return centre->subPicker();
    }
    std::shared_ptr<ZQSuCouponVC> centre;
};

TEST_P(PickerSheet, Picker) {
    group_ = kCouponPicker;
    useProfile(GetParam());
    // The claims on this route are answered in turn: first by this reply, then by the status 500
    // set further down, and last by the fake channel itself, whose success closes the picker.
    // Changing the order of the taps changes which answer each tile shows.
    server->enqueue("Sdkdetailxiaov2/getcouponall", codedJson(R"({"a":0,"b":"该小号已领取"})"));
    centre = openCoupons();
    ASSERT_TRUE(centre);
    auto panel = openPicker(1);
    ASSERT_TRUE(panel);
    addScreen("ZQSuCouponSubView: 已领, 未领" + profile());
    if (!GetParam()) return;
    ASSERT_TRUE(tapSeen(usercenter_test::pickerClaimButton(panel)));
    // This message belongs to the panel and is not a toast, so there is no waitForToast; draining
    // the main loop is enough before drawing.
    drainMainRunLoop();
    addScreenNow("ZQSuCouponSubView: none chosen (panel)");
    clearToasts();
    ASSERT_TRUE(tapSeen(usercenter_test::pickerCell(panel, 1)));
    ASSERT_TRUE(tapSeen(usercenter_test::pickerClaimButton(panel)));
    waitForToast("该小号已领取");
    addScreenNow("ZQSuCouponSubView: refused (toast)");
    clearToasts();
    server->setFault("Sdkdetailxiaov2/getcouponall", Fault::Status500, 1);
    // The cell is not tapped again, so this retry relies on the panel keeping its choice after a
    // refusal.
    ASSERT_TRUE(tapSeen(usercenter_test::pickerClaimButton(panel)));
    waitForToast("服务器错误");
    addScreenNow("ZQSuCouponSubView: failed (panel)");
    clearToasts();
    ASSERT_TRUE(tapSeen(usercenter_test::pickerCell(panel, 2)));
    addScreen("ZQSuCouponSubView: 七号 chosen");
    ASSERT_TRUE(tapSeen(usercenter_test::pickerClaimButton(panel)));
    waitForToast("领取成功");
    addScreenNow("ZQSuCouponSubView: claimed, closed (toast)");
    waitForList("Sdkdetailxiaov2/couponlists", 2);
    clearToasts();
    ASSERT_TRUE(openPicker(2));
    addScreen("ZQSuCouponSubView: again, 七号 已领");
}

INSTANTIATE_TEST_SUITE_P(Devices, PickerSheet, testing::Values(true, false));

// --- the welfare tab ------------------------------------------------------------------------------

class WelfareSheet : public UserCenterSheet, public testing::WithParamInterface<bool> {
protected:
    std::shared_ptr<ZQSuWelfareVC> openTab() {
        tabBar = openCentre();
        if (!tabBar) return nullptr;
        tabBar->setSelectedIndex(1);
        updateScreen();
        tab = tabRoot<ZQSuWelfareVC>(tabBar, 1);
        if (!tab) return nullptr;
        waitForList("Sdkdetail/fuli");
        return tab;
    }
    // Taps the segment and waits for the page's first list.
    template <class Page>
    std::shared_ptr<Page> show(int64_t index, const std::string& route) {
        // Segment and page share one index: index 2 taps the view with tag 12 and returns child
        // controller 2. The wait is for the route's first request, so this suits a page's first
        // showing; on a later one it would be met before anything new arrived.
        auto segment = std::dynamic_pointer_cast<UIButton>(tab->topView()->viewWithTag(10 + index));
        if (!segment || !tapSeen(segment)) return nullptr;
        advance(1);
        waitForList(route);
        return std::dynamic_pointer_cast<Page>(tab->childViewControllers().at(static_cast<size_t>(index)));
    }
    // Until the activities on screen show their pictures (decoded off the main thread).
    void waitForPictures(const std::shared_ptr<ZQActivityVC>& page) {
        auto table = page->tableView();
        table->layoutIfNeeded();
        waitFor(
            [&] {
                // Only activity cells on screen are looked at, so the wait ends at once for a list
                // without any. It has to be repeated after a drag, which brings in rows whose
                // pictures have not been awaited.
                for (auto& cell : table->visibleCells())
                    if (auto row = std::dynamic_pointer_cast<ZQActivityCell>(cell); row && !row->picView()->image())
                        return false;
                return true;
            },
            "the activities' pictures");
    }
    std::shared_ptr<ZQSuWelfareVC> tab;
};

TEST_P(WelfareSheet, Welfare) {
    group_ = kWelfare;
    useProfile(GetParam());
    ASSERT_TRUE(openTab());
    auto rebate = std::dynamic_pointer_cast<ZQWelfareVC>(tab->childViewControllers().at(0));
    ASSERT_TRUE(rebate);
    addScreen("ZQWelfareVC: the rebate page, five levels" + profile());
    if (GetParam()) {
        ASSERT_TRUE(tapSeen(rebate->vipBtn()));
        addScreen("ZQWelfareVC: the VIP table folded");
        dragTo(rebate->fuliBtn());
        ASSERT_TRUE(tapSeen(rebate->fuliBtn()));
        // The text has just unfolded and the layout changed, so the button is dragged into sight
        // again before the tile is drawn.
        dragTo(rebate->fuliBtn());
        addScreen("ZQWelfareVC: the welfare text unfolded");
    }

    auto activities = show<ZQActivityVC>(1, "Sdkdetail/gameActivity");
    ASSERT_TRUE(activities);
    waitForPictures(activities);
    addScreen("ZQActivityVC: the activities" + profile());
    if (GetParam()) {
        activities->tableViewDidTriggerFooterRefresh();
        waitForList("Sdkdetail/gameActivity", 2);
        dragToEnd(activities->tableView());
        waitForPictures(activities);
        addScreen("ZQActivityVC: the second page, the end");
    }

    auto gifts = show<ZQGiftVC>(2, "Sdkdetail1/card");
    ASSERT_TRUE(gifts);
    addScreen("ZQGiftVC: the packs" + profile());
    auto cell = cellAt<ZQGiftCell>(gifts->tableView(), 0);
    ASSERT_TRUE(cell && tapSeen(cell->btn()));
    waitForToast("领取成功");
    addScreenNow("ZQGiftVC: a pack received (toast)" + profile());
    waitForList("Sdkdetail1/card", 2);
    clearToasts();
    addScreen("ZQGiftVC: the received pack's code" + profile());
    if (GetParam()) {
        // Receiving the pack loaded the list anew, so the cell is fetched again. The same button
        // now copies the code, where the first tap received the pack.
        cell = cellAt<ZQGiftCell>(gifts->tableView(), 0);
        ASSERT_TRUE(cell && tapSeen(cell->btn()));
        advance(0.1);
        drainMainRunLoop();
        waitForToast("复制成功");
        addScreenNow("ZQGiftVC: the code copied (toast)");
        clearToasts();
        ASSERT_TRUE(driver().tapTitle("已领取"));
        waitForList("Sdkdetail1/card", 3);
        addScreen("ZQGiftVC: 已领取, the received packs");
    }

    auto servers = show<ZQServerVC>(3, "Server/lists2");
    ASSERT_TRUE(servers);
    addScreen("ZQServerVC: first page" + profile());
    if (GetParam()) {
        servers->tableViewDidTriggerFooterRefresh();
        waitForList("Server/lists2", 2);
        dragToEnd(servers->tableView());
        addScreen("ZQServerVC: the second page, the end");
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, WelfareSheet, testing::Values(true, false));

// The pages' other states: refusals, failures, short and empty lists.
class WelfareStatesSheet : public WelfareSheet {};

// The fixture inherits a parameter it is never given, because this is a TEST_F. GetParam() has to
// stay out of the body, which keeps the notched screen from SetUp.
TEST_F(WelfareStatesSheet, States) {
    group_ = kWelfareStates;
    server->enqueue("Sdkdetail/fuli", plainJson(R"({"a":0,"b":"活动未开启"})"));
    server->withWelfare([](sandbox::channel::WelfareBoard& board) {
        board.activityCount = 0;
        board.serversAuto = false;
    });
    // The steps of openTab are written out because that method settles after the list arrives, by
    // which time the toast for the refusal might be gone.
    tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    tabBar->setSelectedIndex(1);
    updateScreen();
    tab = tabRoot<ZQSuWelfareVC>(tabBar, 1);
    ASSERT_TRUE(tab);
    waitForToast("活动未开启");
    addScreenNow("ZQWelfareVC: refused, cards kept (toast)");
    clearToasts();
    server->withWelfare([](sandbox::channel::WelfareBoard& board) {
        board.vipLevels = 2;
        // Three lines of text with a blank line before and after them. The tile shows that this
        // text gets no unfold button, so the blank ends do not make it count as longer.
        board.boxContent = "\n一\n二\n三\n\n";
    });
    auto rebate = std::dynamic_pointer_cast<ZQWelfareVC>(tab->childViewControllers().at(0));
    ASSERT_TRUE(rebate);
    rebate->loadData();
    waitForList("Sdkdetail/fuli", 2);
    addScreen("ZQWelfareVC: two levels, three lines: no buttons");

    ASSERT_TRUE(show<ZQActivityVC>(1, "Sdkdetail/gameActivity"));
    addScreen("ZQActivityVC: no activities (the notice)");

    server->enqueue("Card1/receive", codedJson(R"({"a":0,"b":"礼包已领完"})"));
    auto gifts = show<ZQGiftVC>(2, "Sdkdetail1/card");
    ASSERT_TRUE(gifts);
    auto cell = cellAt<ZQGiftCell>(gifts->tableView(), 1);
    ASSERT_TRUE(cell && tapSeen(cell->btn()));
    waitForToast("礼包已领完");
    addScreenNow("ZQGiftVC: a refused receive (toast)");
    clearToasts();
    // The fault is set for a single request and meets the reload on the next line, while the rows
    // of the earlier load are still there to be seen behind the toast.
    server->setFault("Sdkdetail1/card", Fault::Status500, 1);
    gifts->loadData();
    waitForToast("服务器错误");
    addScreenNow("ZQGiftVC: list failed, rows kept (toast)");
    clearToasts();

    // The explanation is absent because serversAuto was turned off at the start of the test,
    // before the tab was opened.
    ASSERT_TRUE(show<ZQServerVC>(3, "Server/lists2"));
    addScreen("ZQServerVC: no \"auto\": no explanation");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so the count covers only the
    // program's name and the output path. A filter flag can therefore still be given to draw just
    // some of the groups.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        return 2;
    }
    gOutput = argv[1];
    // Any failed test ends the run here, before the file is touched, so a sheet is never written
    // from tiles that may be wrong or lacking.
    if (RUN_ALL_TESTS() != 0) return 1;
    // The sort has to be stable, as tiles of one group compare equal and their sequence tells a
    // story: pushed as coupons A, my coupons B, coupons C, they come out as A, C, B.
    std::stable_sort(gTiles->begin(), gTiles->end(), [](const Tile& a, const Tile& b) { return a.group < b.group; });
    UIContactSheet sheet{3, 420};
    for (const auto& tile : *gTiles) sheet.addImage(tile.caption, tile.image);
    if (!sheet.writePNG(gOutput)) {
        std::fprintf(stderr, "could not write %s\n", gOutput);
        return 1;
    }
    return 0;
}
