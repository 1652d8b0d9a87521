// The community pages' contact sheet (a program, not a test: nothing here
// checks pixels): the strategy tab with its guides, a guide's page, the
// comments with emoji in colour (their banner and sort bar scrolling with
// them), the comment rules page, the comment bar at one and at four lines
// above the keyboard, both pages of the emoji keyboard and a comment's
// replies with the keyboard down and up, on the game's landscape screen as
// the player holds it, on both device profiles (the notch with the home
// indicator, none), each tile labelled, drawn into one PNG for a person to
// look at. Pages are reached by taps and scrolled by drags. It runs on the
// user centre's test fixture (the assembled SDK bundle, the fake channel
// API, the virtual clock).
//
// Usage: community_contact_sheet <out.png>. Exit status 0 when the sheet was
// written. Main thread only.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/community/ZQPingTwoVC.h"
#include "channel/usercenter/community/ZQPingVC.h"
#include "channel/usercenter/community/ZQStrategyVC.h"
#include "channel/usercenter/community/ZQSuStrategyVC.h"
#include "imagekit/web/WebImageTestSupport.h"
#include "imagekit/web/ZQWebImageManager.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/LandscapeTestSupport.h"
#include "platform/ui/UIContactSheet.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/ViewRendering.h"
#include "platform/webkit/UIWebView.h"

namespace {

const char* gOutput = "";  // argv[1], alive for the whole run

// The tiles in the order drawn: the notched phone's first.
struct Tile {
    bool notch;
    std::string caption;
    std::shared_ptr<UIImage> image;
};
NeverDestroyed<std::vector<Tile>> gTiles;

using landscape_test::Profile;

class CommunityContactSheet : public usercenter_test::UserCenterTest, public testing::WithParamInterface<Profile> {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
        landscape_test::holdInLandscape(GetParam());
    }
    bool notch() const { return GetParam() == Profile::Notched; }
    // The replies in, the pictures drawn (the guides' covers, the avatars),
    // the short animations over.
    void settle() {
        waitForCallsDelivered();
        drainMainRunLoop();
        updateScreen();  // the rows laid out ask for their pictures
        waitFor([] { return webtest::picturesDelivered(); }, "the pictures");
        for (int i = 0; i < 10; ++i) advance(0.1);
        drainMainRunLoop();
        updateScreen();
    }
    void addScreen(const std::string& caption) {
        settle();
        gTiles->push_back({notch(), caption + (notch() ? " (notch)" : " (no notch)"), renderScreenImage(2)});
    }
    // Drags the view into sight and taps it.
    void tap(const std::shared_ptr<UIView>& view) {
        auto dragged = driver().dragIntoSight(view);
        ASSERT_TRUE(dragged) << dragged.reason;
        auto tapped = driver().tap(view);
        ASSERT_TRUE(tapped) << tapped.reason;
    }
    // Until the web page has loaded and its picture is drawn.
    void waitForWebPicture(const std::shared_ptr<ZQSuWebVC>& page) {
        waitFor(
            [&] {
                auto web = page->webView();
                if (!web || web->isLoading() || web->scrollView()->subviews().empty()) return false;
                return web->scrollView()->subviews().front()->layer()->contents() != nullptr;
            },
            "the web page's picture");
        settle();
    }
    // The page pushed over the tab, once it has slid in.
    template <class Page>
    std::shared_ptr<Page> pushed(const std::shared_ptr<UIViewController>& from) {
        advance(1);
        settle();
        return std::dynamic_pointer_cast<Page>(from->navigationController()->topViewController());
    }
    void back(const std::shared_ptr<UIViewController>& page) {
        auto item = page->navigationItem()->leftBarButtonItem();
        ASSERT_TRUE(item && item->customView());
        tap(item->customView());
        advance(1);
        settle();
    }
    std::shared_ptr<UITableViewCell> row(const std::shared_ptr<UITableView>& table, int64_t index) {
        auto dragged = driver().dragRectIntoSight(
            table, table->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(index, 0)));
        EXPECT_TRUE(dragged) << dragged.reason;
        return table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(index, 0));
    }
};

TEST_P(CommunityContactSheet, Draw) {
    ZQSuStrategyVC::installAsStrategyTab();  // as the application's start-up does
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    tap(tabBar->tabBar()->viewForItem(tabBar->tabBar()->items().at(3).get()));
    auto tab = tabRoot<ZQSuStrategyVC>(tabBar, 3);
    ASSERT_TRUE(tab);
    waitForRequests("Sdkdetail/gonglue");
    addScreen("ZQSuStrategyVC: the guides (攻略), segments in the bar");

    auto guides = std::dynamic_pointer_cast<ZQStrategyVC>(tab->childViewControllers().front());
    ASSERT_TRUE(guides);
    if (notch()) {
        ASSERT_NO_FATAL_FAILURE(tap(row(guides->tableView(), 0)));
        auto guide = pushed<ZQSuWebVC>(tab);
        ASSERT_TRUE(guide);
        waitForWebPicture(guide);
        addScreen("ZQSuWebVC: a guide's page");
        ASSERT_NO_FATAL_FAILURE(back(guide));
    }

    // Two comments with emoji, the newest first.
    auto comments = std::dynamic_pointer_cast<ZQPingVC>(tab->childViewControllers()[1]);
    ASSERT_TRUE(comments);
    ASSERT_NO_FATAL_FAILURE(tap(tab->topView()->viewWithTag(11)));
    settle();  // the page turns, then the comments load
    waitForRequests("Sdkcomments/get");
    settle();
    comments->doCommitWithText("第一次玩就停不下来\U0001F60A\U0001F44D");
    waitForToast("评论成功");
    comments->doCommitWithText("画面很棒\U0001F603，就是有点难\U0001F622");
    waitForRequests("Sdkcomments/commit", 2);
    for (int i = 0; i < 5; ++i) advance(1);  // the toasts go
    ASSERT_NO_FATAL_FAILURE(tap(comments->menu()));
    advance(0.5);
    ASSERT_TRUE(driver().tapTitle("按时间"));
    waitFor([&] { return comments->modelAt(0) && comments->modelAt(0)->content().str().find("画面") == 0; },
            "the new comments on top");
    addScreen("ZQPingVC: comments by time, emoji in colour");
    row(comments->tableView(), 1);
    addScreen("ZQPingVC: dragged on, the banner and sort bar gone");

    if (notch()) {
        ASSERT_NO_FATAL_FAILURE(tap(comments->picView()));
        auto rules = pushed<ZQSuWebVC>(tab);
        ASSERT_TRUE(rules);
        waitForWebPicture(rules);
        addScreen("ZQSuWebVC: the comment rules");
        ASSERT_NO_FATAL_FAILURE(back(rules));
    }

    auto bar = comments->inputView();
    ASSERT_NO_FATAL_FAILURE(tap(bar->textView()));
    ASSERT_TRUE(driver().type("好玩"));
    addScreen("ZQInputView: one line, on the keyboard");
    ASSERT_TRUE(
        driver().type("，推荐给朋友们，剧情和画面都很用心，每天上线领奖励也很方便，期待后续更新更多的玩法和活动"));
    addScreen("ZQInputView: a long text (four lines at most)");
    ASSERT_NO_FATAL_FAILURE(tap(bar->emojiBtn()));
    addScreen("ZQStickerKeyboard: first emoji page");
    auto keyboard = bar->stickerKeyboard();
    const CGRect pager = landscape_test::onScreen(keyboard->queuingScrollView());
    const CGFloat y = CGRectGetMidY(pager);
    ASSERT_TRUE(driver().dragAt({CGPointMake(CGRectGetMaxX(pager) - 40, y), CGPointMake(CGRectGetMidX(pager), y),
                                 CGPointMake(CGRectGetMinX(pager) + 40, y)},
                                0.2));
    advance(2);
    addScreen("ZQStickerKeyboard: second emoji page");
    bar->clearText();
    settle();

    // The newest comment's replies, one of them with emoji.
    auto head = comments->modelAt(0);
    ASSERT_TRUE(head);
    auto answer = make<ZQPingTwoVC>();
    answer->init();
    answer->setHeadModel(head);
    answer->doCommitWithText("同感\U0001F44D\U0001F389");
    waitForRequests("Sdkcomments/commit", 3);
    waitForCallsDelivered();
    for (int i = 0; i < 5; ++i) advance(1);  // the toast goes
    ASSERT_NO_FATAL_FAILURE(tap(row(comments->tableView(), 0)));
    auto replies = pushed<ZQPingTwoVC>(tab);
    ASSERT_TRUE(replies);
    waitFor([&] { return !replies->dataSource().empty(); }, "the replies");
    addScreen("ZQPingTwoVC: a comment's replies");
    ASSERT_NO_FATAL_FAILURE(tap(replies->inputView()->textView()));
    ASSERT_TRUE(driver().type("同感"));
    addScreen("ZQPingTwoVC: a reply typed, on the keyboard");
}

INSTANTIATE_TEST_SUITE_P(Profiles, CommunityContactSheet, testing::ValuesIn(landscape_test::kProfiles),
                         [](const auto& info) { return landscape_test::nameOf(info.param); });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        return 2;
    }
    gOutput = argv[1];
    if (RUN_ALL_TESTS() != 0) return 1;
    std::stable_sort(gTiles->begin(), gTiles->end(), [](const Tile& a, const Tile& b) { return a.notch > b.notch; });
    UIContactSheet sheet{3, 420};
    for (const auto& tile : *gTiles) sheet.addImage(tile.caption, tile.image);
    if (!sheet.writePNG(gOutput)) {
        std::fprintf(stderr, "could not write %s\n", gOutput);
        return 1;
    }
    return 0;
}
