// The strategy tab, the game comments and a comment's replies in the game's
// landscape window, on both device profiles: every key control can be
// reached, the segments start under the navigation bar, the comment list
// fills the room between the sort bar and the input bar, the replies the
// room between the navigation bar and the input bar.
#include <gtest/gtest.h>

#include "channel/usercenter/LandscapeTestSupport.h"
#include "channel/usercenter/community/ZQPingTwoVC.h"
#include "channel/usercenter/community/ZQPingVC.h"
#include "channel/usercenter/community/ZQStrategyVC.h"
#include "channel/usercenter/community/ZQSuStrategyVC.h"

namespace {

using usercenter_test::as;
using usercenter_test::backOf;
using usercenter_test::LandscapeCase;
using usercenter_test::LandscapeTest;
using Views = std::vector<std::shared_ptr<UIView>>;
using Pick = std::function<std::shared_ptr<UIView>(UIViewController&)>;

// The strategy tab, on its comments when asked.
std::shared_ptr<UIViewController> strategyTab(LandscapeTest& test, bool comments) {
    ZQSuStrategyVC::installAsStrategyTab();  // as the application's start-up does
    auto tab = std::dynamic_pointer_cast<ZQSuStrategyVC>(test.tab(3));
    if (!tab || !comments) return tab;
    tab->doBtnClick(std::dynamic_pointer_cast<UIButton>(tab->topView()->viewWithTag(11)));
    test.shown(tab);
    auto page = std::dynamic_pointer_cast<ZQPingVC>(tab->childViewControllers()[1]);
    return page && page->view()->window() ? page : nullptr;
}

const LandscapeCase kPages[] = {
    {"StrategyTab", [](LandscapeTest& test) { return strategyTab(test, false); },
     [](UIViewController& page) {
         auto& tab = as<ZQSuStrategyVC>(page);
         auto guides = std::dynamic_pointer_cast<ZQStrategyVC>(tab.childViewControllers().front());
         return Views{backOf(page), tab.topView()->viewWithTag(10), tab.topView()->viewWithTag(11),
                      guides ? guides->tableView() : nullptr};
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuStrategyVC>(page).topView(); },
     ZQSegmentPagerVC::kGap,
     [](UIViewController& page) -> std::shared_ptr<UIView> {
         auto guides = std::dynamic_pointer_cast<ZQStrategyVC>(page.childViewControllers().front());
         return guides ? guides->tableView() : nullptr;
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQSuStrategyVC>(page).topView(); }},
    // The comments sit in the tab's pager: no bar of their own above them.
    {"Comments", [](LandscapeTest& test) { return strategyTab(test, true); },
     [](UIViewController& page) {
         auto& comments = as<ZQPingVC>(page);
         return Views{comments.picView(), comments.menu(), comments.tableView(), comments.inputView()->textView(),
                      comments.inputView()->emojiBtn()};
     },
     Pick(), 0, [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQPingVC>(page).tableView(); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQPingVC>(page).topView(); },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQPingVC>(page).inputView(); }},
    {"Replies",
     [](LandscapeTest& test) -> std::shared_ptr<UIViewController> {
         auto comments = std::dynamic_pointer_cast<ZQPingVC>(strategyTab(test, true));
         if (!comments || comments->dataSource().empty()) return nullptr;
         comments->tableViewDidSelectRowAtIndexPath(*comments->tableView(),
                                                    NSIndexPath::indexPathForRowInSection(0, 0));
         return test.shown(comments->navigationController()->topViewController());
     },
     [](UIViewController& page) {
         auto& replies = as<ZQPingTwoVC>(page);
         return Views{backOf(page), replies.tableView(), replies.inputView()->textView(),
                      replies.inputView()->emojiBtn()};
     },
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQPingTwoVC>(page).tableView(); }, 0,
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQPingTwoVC>(page).tableView(); }, Pick(),
     [](UIViewController& page) -> std::shared_ptr<UIView> { return as<ZQPingTwoVC>(page).inputView(); }},
};

class CommunityLandscapeTest : public LandscapeTest {};

TEST_P(CommunityLandscapeTest, ThePageFitsTheLandscapeScreen) { checkPage(); }

INSTANTIATE_TEST_SUITE_P(Pages, CommunityLandscapeTest,
                         ::testing::Combine(::testing::ValuesIn(kPages), ::testing::Bool()),
                         usercenter_test::landscapeCaseName);

}  // namespace
