// The user centre's pages and dialogs in the game's landscape window, on
// both device profiles, reached as the player reaches them (taps and drags):
// every control reachable and clear of the bars, the keyboard and the
// notch's strips, no band under the navigation bar, each list with most of
// its room and whole rows, every row of the lists reached, and the controls
// of a form still reached with the keyboard up.
#include <gtest/gtest.h>

#include "channel/screens/ZQWebPayVC.h"
#include "channel/usercenter/LandscapeTestSupport.h"
#include "channel/usercenter/ZQActivityVC.h"
#include "channel/usercenter/ZQGiftCell.h"
#include "channel/usercenter/ZQGiftVC.h"
#include "channel/usercenter/ZQServerVC.h"
#include "channel/usercenter/ZQSuBillVC.h"
#include "channel/usercenter/ZQSuCouponSubView.h"
#include "channel/usercenter/ZQSuCouponVC.h"
#include "channel/usercenter/ZQSuMyCouponVC.h"
#include "channel/usercenter/ZQSuMyOrderVC.h"
#include "channel/usercenter/ZQSuOrderVC.h"
#include "channel/usercenter/ZQSuSubNameVC.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "channel/usercenter/ZQSuWalletVC.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/ZQSuWelfareVC.h"
#include "channel/usercenter/ZQUserMsgVC.h"
#include "channel/usercenter/ZQWelfareVC.h"
#include "platform/ui/UITextField.h"
#include "sandbox/channel/WelfareBoard.h"

namespace usercenter_landscape_test {

using usercenter_test::as;
using usercenter_test::backOf;
using usercenter_test::byIdentifier;
using usercenter_test::identified;
using usercenter_test::LandscapeCase;
using usercenter_test::LandscapeTest;
using usercenter_test::ListOnPage;
using usercenter_test::titled;
using usercenter_test::Views;

// Makes the one-entry list description that most cases with a table hand to checkPage, with `walk`
// set so that each row is dragged to as well as measured. `as` casts by reference, so a page of
// another class throws std::bad_cast here instead of giving an empty list. `below` is passed only
// where a view of the page, such as a footer, ends the table's room.
template <class Page>
std::vector<ListOnPage> tableOf(UIViewController& page, const std::shared_ptr<UIView>& below = nullptr) {
    return {{as<Page>(page).tableView(), below, true}};
}

// The page of a segment of a tab's pager, its segment tapped.
std::shared_ptr<UIViewController> segment(LandscapeTest& test, size_t tab, int64_t index) {
    // The tab is opened from scratch, login summary included. The cast gives null both when the
    // tab could not be reached and when its root is no pager, and checkPage then stops at its
    // first assertion.
    auto pager = std::dynamic_pointer_cast<ZQSegmentPagerVC>(test.tab(tab));
    if (!pager) return nullptr;
    // The segment buttons carry the tags 10, 11, 12 and so on, so index 2 taps tag 12. Index 0 is
    // not tapped: its page is taken to be the one already showing.
    if (index > 0 && !test.tapReached(pager->topView()->viewWithTag(10 + index))) return nullptr;
    // The tapped segment's page gets its answers and layout before the pager's children are read.
    test.shown(pager);
    const auto children = pager->childViewControllers();
    // The cast to an unsigned type makes a negative index huge, so it is refused here along with
    // one past the last page.
    if (size_t(index) >= children.size()) return nullptr;
    // The answer is the segment's own page, not the pager. The case's callbacks can then cast it
    // to its class, and pagesOf and pagerControls climb back to the pager through the parent.
    return test.shown(children[size_t(index)]);
}
// The pager's pages (the view right under the navigation bar).
std::shared_ptr<UIView> pagesOf(UIViewController& page) {
    // Null for a page outside a pager, which checkPage reports as a missing first view.
    auto pager = std::dynamic_pointer_cast<ZQSegmentPagerVC>(page.parentViewController());
    return pager ? pager->scrollView() : nullptr;
}
// The pager's back control and segments, for a page of it.
Views pagerControls(UIViewController& page) {
    auto pager = std::dynamic_pointer_cast<ZQSegmentPagerVC>(page.parentViewController());
    // One null view, not an empty list: the null is handed on to the reachability check as a
    // control.
    if (!pager) return {nullptr};
    Views views{backOf(*pager)};
    // One button for each child page, by the same tags that `segment` taps: four pages give tags
    // 10 to 13. The back control comes first, so in a failure message control 0 is the back and
    // control 1 the first segment.
    for (int64_t i = 0; i < int64_t(pager->childViewControllers().size()); ++i)
        views.push_back(pager->topView()->viewWithTag(10 + i));
    return views;
}
// Appends to its own copy and keeps the order, which matters because checkPage names a failing
// control by its position in the joined list.
Views plus(Views views, const Views& more) {
    views.insert(views.end(), more.begin(), more.end());
    return views;
}

// Serves as the Coupons case's opener and as the first step of MyCoupons and CouponPicker, which
// go on from the page it answers.
std::shared_ptr<UIViewController> couponCentre(LandscapeTest& test) { return test.tappedOnHome("uc_coupons"); }

// The shown controls under a view (its buttons and fields).
void collectControls(const std::shared_ptr<UIView>& view, Views& out) {
    // A hidden view drops its whole subtree, so controls inside a hidden container are not
    // demanded of the player. The null test also lets cardControls pass on a missing card, which
    // gives an empty list.
    if (!view || view->isHidden()) return;
    // The walk stops at a control: whatever is nested inside a button or field belongs to it and
    // is not listed apart.
    if (std::dynamic_pointer_cast<UIControl>(view)) {
        out.push_back(view);
        return;
    }
    for (const auto& sub : view->subviews()) collectControls(sub, out);
}
// The account card the home shows on its cover (null when none).
std::shared_ptr<UIView> cardOf(UIViewController& page) {
    // The home has a cover view even while no card shows, so being in the view tree is what counts
    // as shown. The card is the cover's last subview, the one drawn in front of the others.
    auto cover = as<ZQSuUserVC>(page).coverView();
    return cover->superview() && !cover->subviews().empty() ? cover->subviews().back() : nullptr;
}
// Collected anew at each call, so the list follows what the card shows at that moment. checkPage
// asks once for the controls and again after the keyboard came up.
Views cardControls(UIViewController& page) {
    Views out;
    collectControls(cardOf(page), out);
    return out;
}
// The first text field in subview order takes the focus. Hidden fields are already left out by
// collectControls, so the keyboard is not asked for on one the player cannot see.
std::shared_ptr<UIView> cardField(UIViewController& page) {
    for (const auto& control : cardControls(page))
        if (std::dynamic_pointer_cast<UITextField>(control)) return control;
    return nullptr;
}
// The home with the card its row opens (a tap on the row).
std::shared_ptr<UIViewController> homeCard(LandscapeTest& test, const char* row) {
    // The card lies on the home's cover and is not pushed on the navigation stack, so the home
    // itself is the page answered. tappedOnHome would answer the top of the stack and could not
    // tell whether a card came up.
    auto home = test.tab(0);
    if (!home || !test.tapReached(identified(home->view(), row))) return nullptr;
    // Looked up only after the screen settled. Without a card the case ends as not opened, instead
    // of running the checks on the bare home.
    return cardOf(*test.shown(home)) ? home : nullptr;
}

// Entries are filled by position, in the order of LandscapeCase's fields. A nullptr in the middle
// makes an empty std::function, whose check checkPage skips, and fields left off at the end keep
// their defaults. The name becomes part of the test's name, so it must be unique and hold only
// characters GoogleTest accepts there.
const LandscapeCase kPages[] = {
    {"Home", [](LandscapeTest& test) { return test.tab(0); },
     [](UIViewController& page) {
         // An identifier that is not found leaves a null in its place, so the positions hold:
         // "control 5" is uc_wallet and "control 18" is uc_logout. The home's back is a view of
         // the page with its own identifier, so backOf is not used here.
         return byIdentifier(
             page, {"uc_back", "uc_copy", "uc_title", "uc_ptb", "uc_stars", "uc_wallet", "uc_coupons", "uc_box",
                    "uc_messages", "uc_service", "uc_reserve", "uc_phone", "uc_realname", "uc_password",
                    "uc_subaccounts", "uc_bills", "uc_suspend", "uc_autologin", "uc_logout"});
     }},
    {"Wallet", [](LandscapeTest& test) { return test.tappedOnHome("uc_wallet"); },
     [](UIViewController& page) {
         // The bar's back is control 0, which shifts the rest by one: wallet_price_10 is control 1
         // and wallet_pay control 10.
         return plus({backOf(page)}, byIdentifier(page, {"wallet_price_10", "wallet_price_30", "wallet_price_50",
                                                         "wallet_price_100", "wallet_price_500", "wallet_price_1000",
                                                         "wallet_amount", "wallet_amb", "wallet_wx", "wallet_pay"}));
     },
     nullptr, [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuWalletVC>(page).scrollView(); }, 0,
     [](UIViewController& page) { return identified(page.view(), "wallet_amount"); },
     [](UIViewController& page) {
         // Once the amount is being typed, the player still has to choose how to pay and press pay
         // without first closing the keyboard.
         return byIdentifier(page, {"wallet_amb", "wallet_wx", "wallet_pay"});
     }},
    // The WeChat pay page the wallet pushes: the web page within its page
    // (the column between the notch's strips) and right under the bar.
    {"WalletPayPage",
     [](LandscapeTest& test) -> std::shared_ptr<UIViewController> {
         auto wallet = test.tappedOnHome("uc_wallet");
         // The order matters: the payment way is chosen before pay is tapped, and a failed tap
         // ends the chain so that pay is not pressed on another choice.
         if (!wallet || !test.tapReached(identified(wallet->view(), "wallet_wx")) ||
             !test.tapReached(identified(wallet->view(), "wallet_pay")))
             return nullptr;
         test.shown(wallet);  // the order's answer, then the push
         auto page = wallet->navigationController()->topViewController();
         // If nothing was pushed, the wallet is still on top. The cast turns that into a failed
         // opening, where the wallet would otherwise be checked in the pay page's place.
         return std::dynamic_pointer_cast<ZQWebPayVC>(page) ? test.shown(page) : nullptr;
     },
     [](UIViewController& page) { return Views{backOf(page)}; }, nullptr,
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQWebPayVC>(page).webView(); }, 0, nullptr,
     nullptr, nullptr,
     [](LandscapeTest& test, UIViewController& page) {
         auto web = as<ZQWebPayVC>(page).webView();
         EXPECT_TRUE(test.checks().inside(web, page.view()));
         EXPECT_TRUE(test.checks().clear(web));
     }},
    {"Bills", [](LandscapeTest& test) { return test.tappedOnHome("uc_bills"); },
     [](UIViewController& page) {
         // Bills and PlatformCoins are the same class opened from different home controls. This
         // one also has the bill_pay button and the menu to reach.
         auto& bills = as<ZQSuBillVC>(page);
         return Views{backOf(page), bills.oneBtn(), identified(page.view(), "bill_pay"), bills.menu()};
     },
     [](UIViewController& page) { return tableOf<ZQSuBillVC>(page); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuBillVC>(page).bgView(); }, 10},
    {"PlatformCoins", [](LandscapeTest& test) { return test.tappedOnHome("uc_ptb"); },
     [](UIViewController& page) {
         return Views{backOf(page), as<ZQSuBillVC>(page).oneBtn()};
     },
     [](UIViewController& page) { return tableOf<ZQSuBillVC>(page); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuBillVC>(page).bgView(); }, 10},
    {"Messages", [](LandscapeTest& test) { return test.tappedOnHome("uc_messages"); },
     [](UIViewController& page) { return Views{backOf(page)}; },
     [](UIViewController& page) { return tableOf<ZQUserMsgVC>(page); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQUserMsgVC>(page).tableView(); }, 0},
    {"SubAccounts", [](LandscapeTest& test) { return test.tappedOnHome("uc_subaccounts"); },
     [](UIViewController& page) {
         return plus({backOf(page)}, byIdentifier(page, {"sub_add", "sub_logout"}));
     },
     [](UIViewController& page) {
         // The table ends at the logout button, so its room is measured down to that button and
         // not to the bottom of the screen.
         auto& names = as<ZQSuSubNameVC>(page);
         return std::vector<ListOnPage>{{names.tableView(), names.logoutBtn(), true}};
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuSubNameVC>(page).headView(); }, 0},
    {"Reservations", [](LandscapeTest& test) { return test.tappedOnHome("uc_reserve"); },
     [](UIViewController& page) {
         return Views{backOf(page), as<ZQSuOrderVC>(page).navBtn()};
     },
     [](UIViewController& page) { return tableOf<ZQSuOrderVC>(page); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuOrderVC>(page).tableView(); }, 0},
    {"MyReservations",
     [](LandscapeTest& test) -> std::shared_ptr<UIViewController> {
         auto orders = test.tappedOnHome("uc_reserve");
         // The bar's button is tapped as a player would, so this case also fails when the way to
         // the page is blocked.
         if (!orders || !test.tapReached(as<ZQSuOrderVC>(*orders).navBtn())) return nullptr;
         return test.shown(orders->navigationController()->topViewController());
     },
     [](UIViewController& page) { return Views{backOf(page)}; },
     [](UIViewController& page) { return tableOf<ZQSuMyOrderVC>(page); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuMyOrderVC>(page).tableView(); }, 0},
    {"Coupons", couponCentre,
     [](UIViewController& page) {
         auto& coupons = as<ZQSuCouponVC>(page);
         // `titled` answers the first button with the text, depth first. Where several rows show
         // the same title, only one is tried here; the row walk of the table covers the others.
         return Views{backOf(page), coupons.navBtn(), titled(page.view(), "选小号领取"),
                      titled(page.view(), "一键领取"), titled(page.view(), "前往盒子")};
     },
     [](UIViewController& page) { return tableOf<ZQSuCouponVC>(page, as<ZQSuCouponVC>(page).footView()); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuCouponVC>(page).headView(); }, 0},
    {"MyCoupons",
     [](LandscapeTest& test) -> std::shared_ptr<UIViewController> {
         // The claims are made before any page opens, so the answers already hold them and the
         // list has rows to walk. Sub-account "5" has to match the id that the fixture's SetUp
         // chose; claims under another would not be this player's.
         test.fake().withWelfare([](auto& board) {
             for (long long cid : {1, 2, 3}) board.markClaimed("u100", "5", cid);
         });
         auto coupons = couponCentre(test);
         if (!coupons || !test.tapReached(as<ZQSuCouponVC>(*coupons).navBtn())) return nullptr;
         return test.shown(coupons->navigationController()->topViewController());
     },
     [](UIViewController& page) {
         auto& mine = as<ZQSuMyCouponVC>(page);
         return Views{backOf(page), mine.topView()->viewWithTag(10), mine.topView()->viewWithTag(11),
                      mine.topView()->viewWithTag(12)};
     },
     [](UIViewController& page) { return tableOf<ZQSuMyCouponVC>(page); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuMyCouponVC>(page).topView(); }, 0},
    // The picker over the coupon centre: its own controls and sub-accounts,
    // and nothing of the page behind it (the bar's back included).
    {"CouponPicker",
     [](LandscapeTest& test) -> std::shared_ptr<UIViewController> {
         auto coupons = couponCentre(test);
         if (!coupons || !test.tapReached(titled(coupons->view(), "选小号领取"))) return nullptr;
         // The picker lies over the coupon centre, so the centre is the page answered and the
         // callbacks get the picker through subPicker.
         return test.shown(coupons);
     },
     [](UIViewController& page) {
         auto picker = as<ZQSuCouponVC>(page).subPicker();
         return Views{titled(picker, "✕"), titled(picker, "领取")};
     },
     [](UIViewController& page) {
         // Without a picker the list is null; the controls above are null then too, as `titled`
         // accepts a null view.
         auto picker = as<ZQSuCouponVC>(page).subPicker();
         return std::vector<ListOnPage>{{picker ? picker->collectionView() : nullptr, nullptr, true}};
     },
     nullptr, 0, nullptr, nullptr,
     [](UIViewController& page) {
         // These are expected not to be reached. Both work on the plain Coupons page, so reaching
         // one here means the picker leaves the bar open to taps.
         return Views{backOf(page), as<ZQSuCouponVC>(page).navBtn()};
     }},
    {"Rebates", [](LandscapeTest& test) { return segment(test, 1, 0); },
     [](UIViewController& page) {
         auto& rebates = as<ZQWelfareVC>(page);
         return plus(pagerControls(page), {rebates.fanliBtn(), rebates.vipBtn(), rebates.fuliBtn()});
     },
     nullptr, pagesOf, 0, nullptr, nullptr, nullptr,
     // The cards span the page; the VIP rows' two columns share theirs.
     [](LandscapeTest&, UIViewController& page) {
         auto& rebates = as<ZQWelfareVC>(page);
         const CGFloat width = page.view()->bounds().size.width;
         // Each card is 24 points narrower than the page: on a page 700 wide it must be 676. A
         // card that kept a fixed portrait width fails here.
         for (const auto& card : {rebates.fanliView(), rebates.vipView(), rebates.fuliView()})
             EXPECT_EQ(card->frame().size.width, width - 24) << landscape_test::describe(card);
         // The second row of the first section. A table answers null for a row that is not on
         // screen, hence the assertion before its columns are read.
         auto row = rebates.tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0));
         ASSERT_TRUE(row);
         const CGFloat rowWidth = row->bounds().size.width;
         // The search starts at the row, so these tags do not clash with the segment buttons,
         // which use 10 and 11 as well.
         auto level = row->viewWithTag(10), money = row->viewWithTag(11);
         // The level column may be up to 4 points off half the row: for a row 676 wide, from 334
         // to 342. The top-up column is held by its right edge, to within half a point of the
         // row's end.
         EXPECT_NEAR(level->frame().size.width, rowWidth / 2, 4) << "the level column";
         EXPECT_NEAR(CGRectGetMaxX(money->frame()), rowWidth, 0.5) << "the top-up column";
     }},
    {"Activities", [](LandscapeTest& test) { return segment(test, 1, 1); }, pagerControls,
     [](UIViewController& page) { return tableOf<ZQActivityVC>(page); }},
    {"Gifts", [](LandscapeTest& test) { return segment(test, 1, 2); },
     [](UIViewController& page) {
         auto& gifts = as<ZQGiftVC>(page);
         return plus(pagerControls(page), {gifts.oneBtn(), titled(gifts.btnsView(), "已领取")});
     },
     [](UIViewController& page) { return tableOf<ZQGiftVC>(page); }, nullptr, 0, nullptr, nullptr, nullptr,
     // Each pack's button keeps to the right of its row, wherever the row ends.
     [](LandscapeTest&, UIViewController& page) {
         auto table = as<ZQGiftVC>(page).tableView();
         // Looks at the rows on screen after the row walk, wherever that left the table.
         for (const auto& cell : table->visibleCells()) {
             auto gift = std::dynamic_pointer_cast<ZQGiftCell>(cell);
             ASSERT_TRUE(gift);
             // The button's frame is relative to its direct parent, so it is converted to the
             // cell's coordinates before it is compared with the cell's width. In a cell 600 wide
             // the button has to end at 586, give or take half a point.
             const CGRect button = gift->btn()->convertRectToView(gift->btn()->bounds(), gift.get());
             EXPECT_NEAR(gift->bounds().size.width - CGRectGetMaxX(button), 14, 0.5) << "the pack's button";
         }
     }},
    {"Servers", [](LandscapeTest& test) { return segment(test, 1, 3); }, pagerControls,
     [](UIViewController& page) { return tableOf<ZQServerVC>(page); }},
    // The account cards on the home's cover, typed into with the keyboard up.
    {"BindCard", [](LandscapeTest& test) { return homeCard(test, "uc_phone"); }, cardControls, nullptr, nullptr, 0,
     cardField, cardControls},
    {"RealNameCard", [](LandscapeTest& test) { return homeCard(test, "uc_realname"); }, cardControls, nullptr, nullptr,
     0, cardField, cardControls},
    {"PasswordCard",
     [](LandscapeTest& test) {
         // Bound before homeCard opens the centre, so the home loads with the phone already on the
         // account.
         test.fake().bindPhone("u100", "13800138000");
         return homeCard(test, "uc_password");
     },
     cardControls, nullptr, nullptr, 0, cardField, cardControls},
    {"WebPage", [](LandscapeTest& test) { return test.tappedOnHome("uc_title"); },
     [](UIViewController& page) { return Views{backOf(page)}; },
     [](UIViewController& page) {
         // A web page has no rows to walk, so its scroll view is only checked for room.
         return std::vector<ListOnPage>{{as<ZQSuWebVC>(page).webView()->scrollView(), nullptr, false}};
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuWebVC>(page).webView(); }, 0},
};

// Adds nothing to the shared fixture; it gives this table a suite name of its own.
class UserCenterLandscapeTest : public LandscapeTest {};

// Each run gets a new fixture, so claims or a bound phone set by one case do not carry over to the
// next.
TEST_P(UserCenterLandscapeTest, ThePageFitsTheLandscapeScreen) { checkPage(); }

// Crosses the table with the profiles: 20 pages on two profiles make 40 tests, named like "HomeOn"
// plus the profile's name. A page added to kPages is run on both without a change here.
INSTANTIATE_TEST_SUITE_P(Pages, UserCenterLandscapeTest,
                         ::testing::Combine(::testing::ValuesIn(kPages),
                                            ::testing::ValuesIn(landscape_test::kProfiles)),
                         usercenter_test::landscapeCaseName);

}  // namespace usercenter_landscape_test
