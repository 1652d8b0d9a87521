// The strategy tab, the game comments, their rules page, a comment's
// replies and the emoji keyboard in the game's landscape window, on both
// device profiles, reached as the player reaches them (taps and drags):
// every control reachable and clear of the bars, the keyboard and the
// notch's strips; the comment list with most of the room above the comment
// bar and a whole comment showing; the replies right under the navigation
// bar; the comment bar above the keyboard, system or emoji.
#include <gtest/gtest.h>

#include "channel/usercenter/LandscapeTestSupport.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/community/PPQueuingScrollView.h"
#include "channel/usercenter/community/ZQInputView.h"
#include "channel/usercenter/community/ZQPingTwoVC.h"
#include "channel/usercenter/community/ZQPingVC.h"
#include "channel/usercenter/community/ZQStickerKeyboard.h"
#include "channel/usercenter/community/ZQStickerPageView.h"
#include "channel/usercenter/community/ZQStrategyVC.h"
#include "channel/usercenter/community/ZQSuStrategyVC.h"

namespace community_landscape_test {

using usercenter_test::as;
using usercenter_test::backOf;
using usercenter_test::LandscapeCase;
using usercenter_test::LandscapeTest;
using usercenter_test::ListOnPage;
using usercenter_test::Views;

// The strategy tab, on its comments when asked (the segment tapped).
std::shared_ptr<UIViewController> strategyTab(LandscapeTest& test, bool comments) {
    ZQSuStrategyVC::installAsStrategyTab();  // as the application's start-up does
    auto tab = std::dynamic_pointer_cast<ZQSuStrategyVC>(test.tab(3));
    if (!tab || !comments) return tab;
    if (!test.tapReached(tab->topView()->viewWithTag(11))) return nullptr;
    test.shown(tab);
    auto page = std::dynamic_pointer_cast<ZQPingVC>(tab->childViewControllers()[1]);
    return page && page->view()->window() ? page : nullptr;
}
// The page pushed over the tab after a tap on `view`.
std::shared_ptr<UIViewController> pushedBy(LandscapeTest& test, const std::shared_ptr<UIViewController>& from,
                                           const std::shared_ptr<UIView>& view) {
    if (!from || !test.tapReached(view)) return nullptr;
    return test.shown(from->navigationController()->topViewController());
}
std::shared_ptr<UIViewController> comments(LandscapeTest& test) { return strategyTab(test, true); }
std::shared_ptr<UIViewController> replies(LandscapeTest& test) {
    auto list = std::dynamic_pointer_cast<ZQPingVC>(comments(test));
    if (!list || list->dataSource().empty()) return nullptr;
    return pushedBy(test, list, list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
}

// The bar itself (wholly above the keyboard when it is up) and its controls.
Views barControls(ZQInputView& bar) {
    return {std::static_pointer_cast<UIView>(bar.shared_from_this()), bar.textView(), bar.emojiBtn(), bar.sendBtn()};
}
template <class Page>
Views barOf(UIViewController& page) {
    return barControls(*as<Page>(page).inputView());
}

const LandscapeCase kPages[] = {
    {"StrategyTab", [](LandscapeTest& test) { return strategyTab(test, false); },
     [](UIViewController& page) {
         auto& tab = as<ZQSuStrategyVC>(page);
         return Views{backOf(page), tab.topView()->viewWithTag(10), tab.topView()->viewWithTag(11)};
     },
     [](UIViewController& page) {
         auto guides = std::dynamic_pointer_cast<ZQStrategyVC>(page.childViewControllers().front());
         return std::vector<ListOnPage>{{guides ? guides->tableView() : nullptr, nullptr, true}};
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuStrategyVC>(page).scrollView(); }, 0},
    {"Guide",
     [](LandscapeTest& test) -> std::shared_ptr<UIViewController> {
         auto tab = strategyTab(test, false);
         auto guides = tab ? std::dynamic_pointer_cast<ZQStrategyVC>(tab->childViewControllers().front()) : nullptr;
         if (!guides || guides->tableView()->numberOfRowsInSection(0) == 0) return nullptr;
         return pushedBy(test, tab,
                         guides->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
     },
     [](UIViewController& page) { return Views{backOf(page)}; }, nullptr,
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuWebVC>(page).webView(); }, 0},
    // The comments sit in the tab's pager, under its segments, above their bar.
    {"Comments", comments,
     [](UIViewController& page) {
         auto& list = as<ZQPingVC>(page);
         Views views{list.picView(), list.menu()};
         for (const auto& control : barOf<ZQPingVC>(page)) views.push_back(control);
         return views;
     },
     [](UIViewController& page) {
         auto& list = as<ZQPingVC>(page);
         return std::vector<ListOnPage>{{list.tableView(), list.inputView(), true}};
     },
     nullptr, 0,
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQPingVC>(page).inputView()->textView(); },
     barOf<ZQPingVC>, nullptr,
     // The comment bar sits on the tab bar, with no band under it.
     [](LandscapeTest& test, UIViewController& page) {
         EXPECT_EQ(test.checks().bandOverBottom(as<ZQPingVC>(page).inputView()), 0);
     }},
    {"CommentRules",
     [](LandscapeTest& test) {
         auto list = std::dynamic_pointer_cast<ZQPingVC>(comments(test));
         return pushedBy(test, list, list ? list->picView() : nullptr);
     },
     [](UIViewController& page) { return Views{backOf(page)}; }, nullptr,
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuWebVC>(page).webView(); }, 0},
    // The emoji key brings the emoji keyboard up; the bar stays above it.
    {"EmojiKeyboard", comments, [](UIViewController& page) { return barOf<ZQPingVC>(page); }, nullptr, nullptr, 0,
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQPingVC>(page).inputView()->emojiBtn(); },
     [](UIViewController& page) {
         auto keyboard = as<ZQPingVC>(page).inputView()->stickerKeyboard();
         auto shownPage = std::dynamic_pointer_cast<ZQStickerPageView>(keyboard->queuingScrollView()->centerView());
         Views views = barOf<ZQPingVC>(page);
         views.push_back(keyboard->sendButton());
         views.push_back(shownPage ? std::static_pointer_cast<UIView>(shownPage) : nullptr);
         return views;
     }},
    {"Replies", replies,
     [](UIViewController& page) {
         auto views = barOf<ZQPingTwoVC>(page);
         views.push_back(backOf(page));
         return views;
     },
     [](UIViewController& page) {
         auto& list = as<ZQPingTwoVC>(page);
         return std::vector<ListOnPage>{{list.tableView(), list.inputView(), false}};
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQPingTwoVC>(page).tableView(); }, 0,
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQPingTwoVC>(page).inputView()->textView(); },
     barOf<ZQPingTwoVC>, nullptr,
     // The reply bar sits on what lies below the page, with no band under it.
     [](LandscapeTest& test, UIViewController& page) {
         EXPECT_EQ(test.checks().bandOverBottom(as<ZQPingTwoVC>(page).inputView()), 0);
     }},
};

class CommunityLandscapeTest : public LandscapeTest {};

TEST_P(CommunityLandscapeTest, ThePageFitsTheLandscapeScreen) { checkPage(); }

INSTANTIATE_TEST_SUITE_P(Pages, CommunityLandscapeTest,
                         ::testing::Combine(::testing::ValuesIn(kPages),
                                            ::testing::ValuesIn(landscape_test::kProfiles)),
                         usercenter_test::landscapeCaseName);

}  // namespace community_landscape_test
