// The user centre's pages in the game's landscape window, on both device
// profiles: every key control can be reached (inside the screen, between the
// bars, after its scroll view scrolled to it), nothing leaves a band under
// the navigation bar, and each list fills the room under its bar.
#include <gtest/gtest.h>

#include "channel/usercenter/LandscapeTestSupport.h"
#include "channel/usercenter/ZQSuBillVC.h"
#include "channel/usercenter/ZQSuCouponVC.h"
#include "channel/usercenter/ZQSuMyCouponVC.h"
#include "channel/usercenter/ZQSuOrderVC.h"
#include "channel/usercenter/ZQSuSubNameVC.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "channel/usercenter/ZQSuWalletVC.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/ZQSuWelfareVC.h"
#include "channel/usercenter/ZQUserMsgVC.h"
#include "channel/usercenter/ZQWelfareVC.h"

namespace {

using usercenter_test::as;
using usercenter_test::backOf;
using usercenter_test::identified;
using usercenter_test::LandscapeCase;
using usercenter_test::LandscapeTest;
using Views = std::vector<std::shared_ptr<UIView>>;

Views byIdentifier(UIViewController& page, std::initializer_list<const char*> identifiers) {
    Views out;
    for (const char* identifier : identifiers) out.push_back(identified(page.view(), identifier));
    return out;
}

// A view showing `text` under `view` (a button's title).
std::shared_ptr<UIView> titled(const std::shared_ptr<UIView>& view, const std::string& text) {
    if (!view) return nullptr;
    if (std::dynamic_pointer_cast<UIButton>(view))
        for (const auto& shown : view->shownTexts())
            if (shown == text) return view;
    for (const auto& sub : view->subviews())
        if (auto found = titled(sub, text)) return found;
    return nullptr;
}

template <class Page>
std::function<std::shared_ptr<UIView>(UIViewController&)> tableOf() {
    return [](UIViewController& page) -> std::shared_ptr<UIView> { return as<Page>(page).tableView(); };
}

std::shared_ptr<UIViewController> homeTab(LandscapeTest& test) { return test.tab(0); }

const LandscapeCase kPages[] = {
    {"Home", homeTab,
     [](UIViewController& page) {
         return byIdentifier(
             page, {"uc_back", "uc_copy", "uc_ptb", "uc_wallet", "uc_coupons", "uc_messages", "uc_reserve", "uc_phone",
                    "uc_subaccounts", "uc_bills", "uc_suspend", "uc_autologin", "uc_logout"});
     },
     nullptr},
    {"Wallet", [](LandscapeTest& test) { return test.pushedFromHome([](ZQSuUserVC& home) { home.doShowWalletVC(); }); },
     [](UIViewController& page) {
         auto& wallet = as<ZQSuWalletVC>(page);
         auto views = byIdentifier(
             page, {"wallet_price_10", "wallet_price_1000", "wallet_amount", "wallet_amb", "wallet_wx", "wallet_pay"});
         views.push_back(backOf(wallet) ? backOf(wallet) : wallet.moneyView());
         return views;
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuWalletVC>(page).scrollView(); }, 0},
    {"Bills", [](LandscapeTest& test) { return test.pushedFromHome([](ZQSuUserVC& home) { home.goToBillVc(); }); },
     [](UIViewController& page) {
         auto& bills = as<ZQSuBillVC>(page);
         return Views{bills.oneBtn(), identified(page.view(), "bill_pay"), bills.menu(), bills.tableView()};
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuBillVC>(page).bgView(); }, 10,
     tableOf<ZQSuBillVC>(),
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuBillVC>(page).bgView(); }},
    {"Messages",
     [](LandscapeTest& test) {
         return test.pushedFromHome([](ZQSuUserVC& home) {
             home.goToOtherVC(std::dynamic_pointer_cast<UIButton>(identified(home.view(), "uc_messages")));
         });
     },
     [](UIViewController& page) {
         return Views{backOf(page), as<ZQUserMsgVC>(page).tableView()};
     },
     tableOf<ZQUserMsgVC>(), 0, tableOf<ZQUserMsgVC>()},
    {"SubAccounts",
     [](LandscapeTest& test) { return test.pushedFromHome([](ZQSuUserVC& home) { home.goToSubNameVC(); }); },
     [](UIViewController& page) {
         auto views = byIdentifier(page, {"sub_add", "sub_logout"});
         views.push_back(as<ZQSuSubNameVC>(page).tableView());
         return views;
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuSubNameVC>(page).headView(); }, 0,
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuSubNameVC>(page).tableView(); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuSubNameVC>(page).headView(); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuSubNameVC>(page).logoutBtn(); }},
    {"Reservations",
     [](LandscapeTest& test) {
         return test.pushedFromHome([](ZQSuUserVC& home) {
             home.goToOtherVC(std::dynamic_pointer_cast<UIButton>(identified(home.view(), "uc_reserve")));
         });
     },
     [](UIViewController& page) {
         auto& orders = as<ZQSuOrderVC>(page);
         return Views{backOf(page), orders.navBtn(), orders.tableView()};
     },
     tableOf<ZQSuOrderVC>(), 0, tableOf<ZQSuOrderVC>()},
    {"Coupons", [](LandscapeTest& test) { return test.pushedFromHome([](ZQSuUserVC& home) { home.goToCouponVc(); }); },
     [](UIViewController& page) {
         auto& coupons = as<ZQSuCouponVC>(page);
         return Views{coupons.navBtn(), titled(page.view(), "选小号领取"), titled(page.view(), "一键领取"),
                      titled(page.view(), "前往盒子"), coupons.tableView()};
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuCouponVC>(page).headView(); }, 0,
     tableOf<ZQSuCouponVC>(),
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuCouponVC>(page).headView(); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuCouponVC>(page).footView(); }},
    {"MyCoupons",
     [](LandscapeTest& test) -> std::shared_ptr<UIViewController> {
         auto coupons = test.pushedFromHome([](ZQSuUserVC& home) { home.goToCouponVc(); });
         if (!coupons) return nullptr;
         as<ZQSuCouponVC>(*coupons).navBtn()->sendActionsForControlEvents(UIControlEventTouchUpInside);
         return test.shown(coupons->navigationController()->topViewController());
     },
     [](UIViewController& page) {
         auto& mine = as<ZQSuMyCouponVC>(page);
         return Views{mine.topView()->viewWithTag(10), mine.topView()->viewWithTag(12), mine.tableView()};
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuMyCouponVC>(page).topView(); }, 0,
     tableOf<ZQSuMyCouponVC>(),
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuMyCouponVC>(page).topView(); }},
    {"WelfareTab", [](LandscapeTest& test) { return test.tab(1); },
     [](UIViewController& page) {
         auto& tab = as<ZQSuWelfareVC>(page);
         Views views{backOf(page)};
         for (int64_t i = 0; i < static_cast<int64_t>(tab.segmentTitles().size()); ++i)
             views.push_back(tab.topView()->viewWithTag(10 + i));
         if (auto rebate = std::dynamic_pointer_cast<ZQWelfareVC>(tab.childViewControllers().front()))
             for (const auto& button : {rebate->fanliBtn(), rebate->vipBtn(), rebate->fuliBtn()})
                 views.push_back(button);
         return views;
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuWelfareVC>(page).topView(); },
     ZQSegmentPagerVC::kGap,
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuWelfareVC>(page).scrollView(); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuWelfareVC>(page).topView(); }},
    {"WebPage", [](LandscapeTest& test) { return test.pushedFromHome([](ZQSuUserVC& home) { home.goToWebVc(); }); },
     [](UIViewController& page) {
         return Views{backOf(page), as<ZQSuWebVC>(page).webView()};
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuWebVC>(page).webView(); }, 0,
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuWebVC>(page).webView(); }},
};

class UserCenterLandscapeTest : public LandscapeTest {};

TEST_P(UserCenterLandscapeTest, ThePageFitsTheLandscapeScreen) { checkPage(); }

INSTANTIATE_TEST_SUITE_P(Pages, UserCenterLandscapeTest,
                         ::testing::Combine(::testing::ValuesIn(kPages), ::testing::Bool()),
                         usercenter_test::landscapeCaseName);

}  // namespace
