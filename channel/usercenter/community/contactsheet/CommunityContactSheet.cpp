// The community pages' contact sheet (a program, not a test: nothing here
// checks pixels): the strategy tab with its guides, the comments with emoji
// in colour, the comment bar at one and at four lines, both pages of the
// emoji keyboard and a comment's replies, each tile labelled, drawn into one
// PNG for a person to look at. It runs on the user centre's test fixture
// (portrait screen, the assembled SDK bundle, the fake channel API, the
// virtual clock).
//
// Usage: community_contact_sheet <out.png>. Exit status 0 when the sheet was
// written. Main thread only.
#include <cstdio>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/community/ZQPingTwoVC.h"
#include "channel/usercenter/community/ZQPingVC.h"
#include "channel/usercenter/community/ZQSuStrategyVC.h"
#include "platform/ui/UIContactSheet.h"
#include "platform/ui/UINavigationController.h"

namespace {

const char* gOutput = "";  // argv[1], alive for the whole run

class CommunityContactSheet : public usercenter_test::UserCenterTest {
protected:
    void settle() {
        waitForCallsDelivered();
        for (int i = 0; i < 10; ++i) advance(0.1);
        drainMainRunLoop();
        updateScreen();
    }
    void addScreen(const std::string& caption) {
        settle();
        sheet.addScreen(caption);
    }
    std::shared_ptr<UIButton> segment(const std::shared_ptr<ZQSuStrategyVC>& tab, int64_t index) {
        return std::dynamic_pointer_cast<UIButton>(tab->topView()->viewWithTag(10 + index));
    }

    UIContactSheet sheet{4, 300};
};

TEST_F(CommunityContactSheet, Draw) {
    ZQSuStrategyVC::installAsStrategyTab();  // as the application's start-up does
    server->addAccount("u100", "secret1");
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    tabBar->setSelectedIndex(3);
    updateScreen();
    auto tab = tabRoot<ZQSuStrategyVC>(tabBar, 3);
    ASSERT_TRUE(tab);
    waitForRequests("Sdkdetail/gonglue");
    addScreen("ZQSuStrategyVC: the guides (攻略)");

    // Two comments with emoji, the newest first.
    auto comments = std::dynamic_pointer_cast<ZQPingVC>(tab->childViewControllers()[1]);
    ASSERT_TRUE(comments);
    ASSERT_TRUE(driver().tap(segment(tab, 1)));
    settle();  // the page turns, then the comments load
    waitForRequests("Sdkcomments/get");
    settle();
    comments->doCommitWithText("第一次玩就停不下来\U0001F60A\U0001F44D");
    waitForToast("评论成功");
    comments->doCommitWithText("画面很棒\U0001F603，就是有点难\U0001F622");
    waitForRequests("Sdkcomments/commit", 2);
    for (int i = 0; i < 5; ++i) advance(1);  // the toasts go
    comments->dropdownMenuDidSelectOptionAtIndexOptionTitle(*comments->menu(), 0, Value("按时间"));
    waitFor([&] { return comments->modelAt(0) && comments->modelAt(0)->content().str().find("画面") == 0; },
            "the new comments on top");
    addScreen("ZQPingVC: comments by time, emoji in colour");

    auto bar = comments->inputView();
    ASSERT_TRUE(driver().tap(bar->textView()));
    ASSERT_TRUE(driver().type("好玩"));
    addScreen("ZQInputView: one line, system keyboard");
    ASSERT_TRUE(
        driver().type("，推荐给朋友们，剧情和画面都很用心，每天上线领奖励也很方便，期待后续更新更多的玩法和活动"));
    addScreen("ZQInputView: a long text (four lines at most)");
    bar->toggleKeyboardDidClick();
    addScreen("ZQStickerKeyboard: first emoji page");
    auto keyboard = bar->stickerKeyboard();
    const CGRect pager =
        keyboard->queuingScrollView()->convertRectToView(keyboard->queuingScrollView()->bounds(), nullptr);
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
    auto replies = make<ZQPingTwoVC>();
    replies->init();
    replies->setHeadModel(head);
    replies->doCommitWithText("同感\U0001F44D\U0001F389");
    waitForRequests("Sdkcomments/commit", 3);
    waitForCallsDelivered();
    replies = make<ZQPingTwoVC>();
    replies->init();
    replies->setHeadModel(head);
    tab->navigationController()->pushViewControllerAnimated(replies, false);
    waitFor([&] { return !replies->dataSource().empty(); }, "the replies");
    addScreen("ZQPingTwoVC: a comment's replies");

    ASSERT_TRUE(sheet.writePNG(gOutput)) << gOutput;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        return 2;
    }
    gOutput = argv[1];
    return RUN_ALL_TESTS();
}
