// The user centre's contact sheet (a program, not a test: nothing here
// checks pixels): the home page, the wallet top-up, the bills, the
// reservations, the messages, the sub-accounts, the web pages and the
// welfare tab's pages (rebates, activities, gifts with a received code,
// server openings) in their states, the pages whose layout follows the
// screen on both device profiles (a 34-point bottom inset, none), each tile
// labelled, drawn into one PNG for a person to look at. It runs on the user
// centre's test fixture (portrait screen, the assembled SDK bundle, the fake
// channel API, the virtual clock); each group is a test of its own, on a
// fresh fixture, and the sheet is written once they all passed.
//
// Usage: usercenter_contact_sheet <out.png>. Exit status 0 when the sheet
// was written. Main thread only.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "channel/screens/ZQLoginRzView.h"
#include "channel/screens/ZQSuBangView.h"
#include "channel/screens/ZQSuJieView.h"
#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQActivityVC.h"
#include "channel/usercenter/ZQGiftCell.h"
#include "channel/usercenter/ZQGiftVC.h"
#include "channel/usercenter/ZQServerVC.h"
#include "channel/usercenter/ZQSuBillVC.h"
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
#include "imagekit/web/ZQWebImageManager.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIContactSheet.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/ViewRendering.h"
#include "platform/webkit/UIWebView.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;

std::string gOutput;

// The tiles by group, so that the sheet reads in the groups' order whatever
// order the tests ran in.
enum Group { kHome, kWallet, kBills, kReservations, kMessages, kSubAccounts, kWebPage, kWelfare };
struct Tile {
    Group group;
    std::string caption;
    std::shared_ptr<UIImage> image;
};
std::vector<Tile> gTiles;

ChannelReply codedJson(const char* text) { return ChannelReply::coded(*sandbox::channel::parseJson(text, true)); }
ChannelReply plainJson(const char* text) { return ChannelReply::plain(*sandbox::channel::parseJson(text, true)); }

class UserCenterSheet : public usercenter_test::UserCenterTest {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
        server->bindPhone("u100", "13812345678");
        server->setVipLevel("u100", 2);
        server->setLedgerPageSize(8);
        ShareVale::sharedInstance()->setXiaohao_id(Value(int64_t{5}));
        ShareVale::sharedInstance()->setXiaohao_nickName(Value("小号一"));
    }
    // The screen with or without the bottom inset; before the centre opens.
    void useProfile(bool inset) {
        inset_ = inset;
        DeviceProfile::shared()->setValue(
            "safeAreaInsets",
            Value::dictionary(
                {{"top", inset ? 47.0 : 20.0}, {"left", 0.0}, {"bottom", inset ? 34.0 : 0.0}, {"right", 0.0}}));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        portrait();
    }
    std::string profile() const { return inset_ ? " (inset)" : " (no inset)"; }

    // The replies in, the pictures drawn, the short animations over.
    void settle() {
        waitForCallsDelivered();
        waitFor([] { return ZQWebImageManager::currentNetworkActivityCount() == 0; }, "the pictures");
        for (int i = 0; i < 10; ++i) advance(0.1);
        drainMainRunLoop();
        updateScreen();
    }
    void addScreen(const std::string& caption) {
        settle();
        addScreenNow(caption);
    }
    // A toast's moment: it is drawn while it fades.
    void addScreenNow(const std::string& caption) {
        updateScreen();
        gTiles.push_back({group_, caption, renderScreenImage(2)});
    }
    // Until the toasts have gone.
    void clearToasts() {
        for (int i = 0; i < 6; ++i) advance(1);
        drainMainRunLoop();
    }

    std::shared_ptr<ZQSuUserVC> openHome() {
        tabBar = openCentre();
        home = tabRoot<ZQSuUserVC>(tabBar, 0);
        if (!home) return nullptr;
        waitForRequests("sdkhomexiaov2/index");
        waitFor([&] { return home->nameL()->text().isString() && !home->nameL()->text().str().empty(); },
                "the summary");
        settle();
        return home;
    }
    template <class Page>
    std::shared_ptr<Page> top() {
        return std::dynamic_pointer_cast<Page>(home->navigationController()->topViewController());
    }
    void back() {
        home->navigationController()->popToRootViewControllerAnimated(false);
        advance(1);
        settle();
    }
    // Until the list page asked `count` times of the route has its rows.
    void waitForList(const std::string& route, size_t count = 1) {
        waitForRequests(route, count);
        settle();
    }
    void scrollHome(CGFloat fraction) {
        auto scroll = home->scrollView();
        const CGFloat most = std::max<CGFloat>(0, scroll->contentSize().height - scroll->bounds().size.height);
        scroll->setContentOffset(CGPointMake(0, most * fraction));
        updateScreen();
    }
    // Until the web page has loaded and its picture is in the web view.
    void waitForWebPicture(const std::shared_ptr<ZQSuWebVC>& page) {
        page->view();
        waitFor(
            [&] {
                auto web = page->webView();
                if (!web || web->isLoading() || web->scrollView()->subviews().empty()) return false;
                return web->scrollView()->subviews().front()->layer()->contents() != nullptr;
            },
            "the web page's picture");
        settle();
    }
    void waitForWebPage(const std::shared_ptr<ZQSuWebVC>& page, const std::string& route) {
        page->view();
        waitForRequests(route);
        waitForWebPicture(page);
    }

    bool inset_ = true;
    Group group_ = kHome;
    std::shared_ptr<ZQSuTabBarVC> tabBar;
    std::shared_ptr<ZQSuUserVC> home;
};

// --- the home tab and the frame -----------------------------------------------------------

TEST_F(UserCenterSheet, Home) {
    group_ = kHome;
    ASSERT_TRUE(openHome());
    addScreen("ZQSuUserVC: the summary, VIP 2, phone bound");
    scrollHome(1);
    addScreen("ZQSuUserVC: scrolled to the switches and logout");
    scrollHome(0);
    home->doCopy();
    advance(0.1);
    drainMainRunLoop();
    addScreenNow("ZQSuUserVC: the account copied (toast)");
    clearToasts();
    home->showBangView();
    addScreen("ZQSuUserVC: the unbind card on the cover");
    home->jieView()->doClose();
    home->goToRz();
    addScreen("ZQSuUserVC: the real-name card");
    home->rzView()->doClose();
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
    waitForWebPicture(service);
    addScreen("ZQSuTabBarVC: the customer-service tab");
}

TEST_F(UserCenterSheet, HomeStates) {
    group_ = kHome;
    server->bindPhone("u100", "");
    server->setVipLevel("u100", 0);
    ASSERT_TRUE(openHome());
    addScreen("ZQSuUserVC: no VIP, no phone bound");
    home->showBangView();
    addScreen("ZQSuUserVC: the bind card on the cover");
    home->bangView()->doClose();
    home->goBack();
    advance(1);
    settle();

    server->enqueue("sdkhomexiaov2/index", codedJson(R"({"a":0,"b":"账号异常"})"));
    tabBar = openCentre();
    home = tabRoot<ZQSuUserVC>(tabBar, 0);
    ASSERT_TRUE(home);
    waitForToast("账号异常");
    addScreenNow("ZQSuUserVC: a refused summary");
}

// --- the wallet ------------------------------------------------------------------------------

class WalletSheet : public UserCenterSheet, public testing::WithParamInterface<bool> {};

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
    ASSERT_TRUE(driver().tapTitle("微信支付"));
    addScreen("ZQSuWalletVC: 25 typed, WeChat" + profile());
    ASSERT_TRUE(driver().pressReturn());
    wallet->priceF()->setText(Value("12.35"));
    advance(1);
    auto paid = driver().tapTitle("立即充值");
    ASSERT_TRUE(paid) << paid.reason;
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
    ASSERT_TRUE(driver().tap(bills->menu()));
    advance(1);
    addScreen("ZQSuBillVC: the filter open" + profile());
    ASSERT_TRUE(driver().tapTitle("渠道代充"));
    waitForList("Sdkhome/getdjqlog", 2);
    addScreen("ZQSuBillVC: filtered, 渠道代充" + profile());
    ASSERT_TRUE(driver().tapTitle("支出"));
    waitForList("Sdkhome/paydjqlog");
    addScreen("ZQSuBillVC: vouchers, spending" + profile());
    for (int64_t asked = 2; bills->page() < bills->totalPage() && asked < 10; ++asked) {
        bills->tableViewDidTriggerFooterRefresh();
        waitForList("Sdkhome/paydjqlog", static_cast<size_t>(asked));
    }
    auto table = bills->tableView();
    table->setContentOffset(CGPointMake(
        0, std::max<CGFloat>(
               0, table->contentSize().height + table->contentInset().bottom - table->bounds().size.height)));
    addScreen("ZQSuBillVC: all pages loaded" + profile());
    back();

    home->goToStarsVc();
    advance(1);
    waitForList("Sdkhome/getstarcoinlog");
    addScreen("ZQSuBillVC: star coins, filter" + profile());
    back();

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
    ASSERT_TRUE(button && driver().tap(button));
    advance(1);
    auto orders = top<ZQSuOrderVC>();
    ASSERT_TRUE(orders);
    waitForList("Sdkhome/bookinglist");
    addScreen("ZQSuOrderVC: reservations, first page");
    ASSERT_TRUE(driver().tap(orders->navBtn()));
    advance(1);
    ASSERT_TRUE(top<ZQSuMyOrderVC>());
    waitForList("Sdkhome/mybookinglist");
    addScreen("ZQSuMyOrderVC: my reservations (all loaded)");
    back();

    server->enqueue("Sdkhome/bookinglist", plainJson(R"({"a":1,"c":{"lists":[],"now_page":1,"total_page":0}})"));
    ASSERT_TRUE(driver().tap(button));
    advance(1);
    waitForList("Sdkhome/bookinglist", 2);
    addScreen("ZQSuOrderVC: no reservations");
}

TEST_F(UserCenterSheet, Messages) {
    group_ = kMessages;
    ASSERT_TRUE(openHome());
    auto button = std::dynamic_pointer_cast<UIButton>(home->view()->viewWithTag(11));
    ASSERT_TRUE(button && driver().tap(button));
    advance(1);
    auto messages = top<ZQUserMsgVC>();
    ASSERT_TRUE(messages);
    waitForList("Mynews/listnews");
    addScreen("ZQUserMsgVC: the messages, two unread (dots)");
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
    ASSERT_TRUE(first && driver().tap(first->btn()));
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

// --- the welfare tab ------------------------------------------------------------------------------

TEST_F(UserCenterSheet, Welfare) {
    group_ = kWelfare;
    tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    tabBar->setSelectedIndex(1);
    updateScreen();
    auto tab = tabRoot<ZQSuWelfareVC>(tabBar, 1);
    ASSERT_TRUE(tab);
    settle();
    addScreen("ZQWelfareVC: the rebate page");
    auto show = [&](int64_t index, const std::string& route) {
        auto segment = std::dynamic_pointer_cast<UIButton>(tab->topView()->viewWithTag(10 + index));
        ASSERT_TRUE(segment && driver().tap(segment));
        advance(1);
        waitForList(route);
    };
    ASSERT_NO_FATAL_FAILURE(show(1, "Sdkdetail/gameActivity"));
    addScreen("ZQActivityVC: the activities");
    ASSERT_NO_FATAL_FAILURE(show(2, "Sdkdetail1/card"));
    auto gifts = std::dynamic_pointer_cast<ZQGiftVC>(tab->childViewControllers().at(2));
    ASSERT_TRUE(gifts);
    gifts->tableView()->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ZQGiftCell>(
        gifts->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
    ASSERT_TRUE(cell && driver().tap(cell->btn()));
    waitForToast("领取成功");
    addScreenNow("ZQGiftVC: a pack received (toast)");
    waitForRequests("Sdkdetail1/card", 2);
    clearToasts();
    addScreen("ZQGiftVC: the received pack's code");
    ASSERT_NO_FATAL_FAILURE(show(3, "Server/lists2"));
    addScreen("ZQServerVC: the server openings");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        return 2;
    }
    gOutput = argv[1];
    if (RUN_ALL_TESTS() != 0) return 1;
    std::stable_sort(gTiles.begin(), gTiles.end(), [](const Tile& a, const Tile& b) { return a.group < b.group; });
    UIContactSheet sheet{4, 300};
    for (const auto& tile : gTiles) sheet.addImage(tile.caption, tile.image);
    if (!sheet.writePNG(gOutput)) {
        std::fprintf(stderr, "could not write %s\n", gOutput.c_str());
        return 1;
    }
    return 0;
}
