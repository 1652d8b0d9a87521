// The game comments against the fake channel API: the first page by
// popularity, the sort switch, paging to the end, posting with an emoji
// from the emoji keyboard (the "content" as the fake decoded it), a like
// (one request for a double tap), the banner's rules page, a refused first
// page, wrong shapes and a failed load, and rows as tall as their text.
#include "channel/usercenter/community/ZQPingVC.h"

#include <gtest/gtest.h>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/community/ZQPingCell.h"
#include "channel/usercenter/community/ZQSuStrategyVC.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UINavigationController.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshFooter.h"

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using usercenter_test::UserCenterTest;

class ZQPingVCTest : public UserCenterTest {
protected:
    // The comments in a navigation controller of their own, shown, after the
    // first page's reply was handled.
    std::shared_ptr<ZQPingVC> open(size_t expectRows = 10) {
        page = make<ZQPingVC>();
        page->init();
        navigation = make<UINavigationController>();
        navigation->initWithRootViewController(page);
        window = makeShownWindow();
        window->setRootViewController(navigation);
        updateScreen();
        settle();
        if (expectRows) waitFor([&] { return page->dataSource().size() == expectRows; }, "the first page's rows");
        settle();
        return page;
    }
    std::shared_ptr<ZQPingCell> cellAt(int64_t row) {
        page->tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<ZQPingCell>(
            page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
    std::vector<int64_t> ids() {
        std::vector<int64_t> out;
        for (size_t i = 0; i < page->dataSource().size(); ++i) out.push_back(page->modelAt(i)->Id().integerValue());
        return out;
    }
    // The player pulls the list down past its header and lets go: the
    // header starts refreshing, which asks for the first page.
    void pullDown() {
        auto dragged =
            driver().drag(page->tableView(), {CGPointMake(150, 40), CGPointMake(150, 120), CGPointMake(150, 240)}, 0.6);
        ASSERT_TRUE(dragged) << dragged.reason;
        advance(0.5);  // the header springs into its refreshing place, then asks
    }
    std::map<std::string, std::string> lastParams(const std::string& route) {
        auto requests = server->requestsTo(route);
        return requests.empty() ? std::map<std::string, std::string>{} : requests.back().params;
    }

    std::shared_ptr<ZQPingVC> page;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<UIWindow> window;
};

TEST_F(ZQPingVCTest, LoadsByPopularityThenByTimeAndPagesToTheEnd) {
    ASSERT_TRUE(open());
    EXPECT_EQ(
        lastParams("Sdkcomments/get"),
        (std::map<std::string, std::string>{
            {"appid", "1001"}, {"gid", "77"}, {"username", "u100"}, {"cpsId", "9"}, {"px", "1"}, {"pagecode", "1"}}));
    for (size_t i = 1; i < page->dataSource().size(); ++i)
        EXPECT_GE(page->modelAt(i - 1)->good().integerValue(), page->modelAt(i)->good().integerValue());
    EXPECT_EQ(page->menu()->title().str(), "按热度");

    page->dropdownMenuDidSelectOptionAtIndexOptionTitle(*page->menu(), 0, Value("按时间"));
    waitFor([&] { return !page->dataSource().empty() && page->modelAt(0)->Id().integerValue() == 23; }, "by time");
    settle();
    EXPECT_EQ(lastParams("Sdkcomments/get")["px"], "0");
    EXPECT_EQ(lastParams("Sdkcomments/get")["pagecode"], "1");

    for (int next = 2; next <= 3; ++next) {
        page->tableViewDidTriggerFooterRefresh();
        waitFor([&] { return page->page() == next; }, "page " + std::to_string(next));
        settle();
    }
    EXPECT_EQ(page->dataSource().size(), 23u);
    EXPECT_EQ(ids().back(), 1);
    auto footer = std::dynamic_pointer_cast<ZQRefreshFooter>(UIScrollView_ZQRefresh::ZQ_footer(*page->tableView()));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData) << "everything is loaded";
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ZQPingVCTest, PostsTheTypedTextWithAnEmojiFromTheEmojiKeyboard) {
    ASSERT_TRUE(open());
    auto bar = page->inputView();
    ASSERT_TRUE(driver().tap(bar->textView()));
    ASSERT_TRUE(driver().type("好玩"));
    bar->toggleKeyboardDidClick();  // the emoji key (tapped in the bar's own tests)
    settle();
    auto emojiPage =
        std::dynamic_pointer_cast<ZQStickerPageView>(bar->stickerKeyboard()->queuingScrollView()->centerView());
    ASSERT_TRUE(emojiPage && emojiPage->window());
    ASSERT_TRUE(driver().tap(emojiPage->emojiButtons()[16]));  // 😃
    ASSERT_TRUE(driver().tap(bar->stickerKeyboard()->sendButton()));
    EXPECT_FALSE(bar->isFirstResponder()) << "the bar empties and closes at once";
    EXPECT_EQ(bar->plainText(), "");
    waitForToast("评论成功");
    settle();
    EXPECT_EQ(
        lastParams("Sdkcomments/commit"),
        (std::map<std::string, std::string>{
            {"gid", "77"}, {"username", "u100"}, {"appid", "1001"}, {"content", "好玩\U0001F603"}, {"cpsId", "9"}}));
    // The list shows it after the next load, newest first.
    page->dropdownMenuDidSelectOptionAtIndexOptionTitle(*page->menu(), 0, Value("按时间"));
    waitFor([&] { return page->modelAt(0) && page->modelAt(0)->content().str() == "好玩\U0001F603"; }, "the new row");
    settle();
    ASSERT_TRUE(cellAt(0));
    EXPECT_EQ(cellAt(0)->showL()->text().str(), "好玩\U0001F603");
}

TEST_F(ZQPingVCTest, AnEmptyBarPostsAnEmptyComment) {
    ASSERT_TRUE(open());
    page->inputView()->doSendBtnClick();
    waitForToast("评论成功");
    settle();
    EXPECT_EQ(lastParams("Sdkcomments/commit")["content"], "");
}

TEST_F(ZQPingVCTest, ALongCommentPostsWhole) {
    ASSERT_TRUE(open());
    std::string text;
    for (int i = 0; i < 4000; ++i) text += i % 50 == 49 ? "\U0001F60A" : "评";  // about 36 KiB as a form
    page->doCommitWithText(text);
    waitForToast("评论成功");
    settle();
    EXPECT_EQ(lastParams("Sdkcomments/commit")["content"], text);
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ZQPingVCTest, ADoubleTapLikesOnceAndTheCountGrowsByOne) {
    ASSERT_TRUE(open());
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    auto model = cell->model();
    const int64_t before = model->good().integerValue();
    ASSERT_FALSE(model->isgood().boolValue());
    ASSERT_TRUE(cell->goodBtn()->isEnabled());
    cell->doGoodBtnClick();
    cell->doGoodBtnClick();  // the second tap finds the button disabled
    EXPECT_FALSE(cell->goodBtn()->isEnabled());
    waitFor([&] { return model->isgood().boolValue(); }, "the like");
    settle();
    EXPECT_EQ(server->requestsTo("Sdkcomments/good").size(), 1u);
    EXPECT_EQ(
        lastParams("Sdkcomments/good"),
        (std::map<std::string, std::string>{
            {"username", "u100"}, {"appid", "1001"}, {"comments_id", std::to_string(model->Id().integerValue())}}));
    EXPECT_EQ(model->good().integerValue(), before + 1);
    EXPECT_EQ(cell->numberL()->text().str(), std::to_string(before + 1));
    EXPECT_FALSE(cell->goodBtn()->isEnabled());

    // A failed like leaves the next comment likeable.
    server->setFault("Sdkcomments/good", Fault::Status500, 1);
    auto second = cellAt(1);
    ASSERT_TRUE(second);
    second->doGoodBtnClick();
    waitForRequests("Sdkcomments/good", 2);
    settle();
    EXPECT_TRUE(second->goodBtn()->isEnabled());
    EXPECT_FALSE(second->model()->isgood().boolValue());
}

TEST_F(ZQPingVCTest, TheBannerOpensTheRulesAndBackReturns) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(driver().tap(page->picView()));
    settle();
    auto web = std::dynamic_pointer_cast<ZQSuWebVC>(navigation->topViewController());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->name().str(), "评论规则");
    EXPECT_EQ(web->url().str(), server->apiBase() + "Agreement/yz");
    EXPECT_TRUE(web->isShowSuperVc());
    navigation->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(navigation->topViewController(), page);
}

TEST_F(ZQPingVCTest, ARefusedFirstPageShowsItsMessageAndKeepsTheRows) {
    ASSERT_TRUE(open());
    const auto shown = ids();
    auto refusal = ChannelReply::plain(*sandbox::channel::parseJson(R"({"a":0,"b":"评论维护中"})", true));
    refusal.delay = std::chrono::milliseconds(400);
    server->enqueue("Sdkcomments/get", refusal);
    ASSERT_NO_FATAL_FAILURE(pullDown());
    EXPECT_TRUE(page->isHeaderRefreshing()) << "the pull-down started the header";
    waitForToast("评论维护中");
    settle();
    EXPECT_EQ(server->requestsTo("Sdkcomments/get").size(), 2u);
    EXPECT_EQ(ids(), shown);
    EXPECT_FALSE(page->isHeaderRefreshing()) << "the refusal ended it";
}

TEST_F(ZQPingVCTest, WrongShapesAndFailuresGiveNoRows) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* logged;
    };
    const Case cases[] = {
        {"\"c\" is a text",
         [&] {
             server->enqueue("Sdkcomments/get",
                             ChannelReply::plain(*sandbox::channel::parseJson(R"({"a":1,"b":"","c":"x"})", true)));
         },
         "\"c\" is no dictionary"},
        {"\"lists\" is a number",
         [&] {
             server->enqueue("Sdkcomments/get",
                             ChannelReply::plain(*sandbox::channel::parseJson(
                                 R"({"a":1,"b":"","c":{"lists":3,"now_page":1,"total_page":1}})", true)));
         },
         "no list"},
        {"empty lists",
         [&] {
             server->enqueue("Sdkcomments/get",
                             ChannelReply::plain(*sandbox::channel::parseJson(
                                 R"({"a":1,"b":"","c":{"lists":[],"now_page":1,"total_page":1}})", true)));
         },
         nullptr},
        {"status 500", [&] { server->setFault("Sdkcomments/get", Fault::Status500); }, nullptr},
        {"garbage", [&] { server->setFault("Sdkcomments/get", Fault::Garbage); }, nullptr},
        {"closed", [&] { server->setFault("Sdkcomments/get", Fault::Closed); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        log().clear();
        ASSERT_TRUE(open(0));
        waitForRequests("Sdkcomments/get");
        settle();
        EXPECT_TRUE(page->dataSource().empty());
        // Pulled down for the same answer: the header ends, still no rows.
        c.arrange();
        ASSERT_NO_FATAL_FAILURE(pullDown());
        waitForRequests("Sdkcomments/get", 2);
        settle();
        EXPECT_TRUE(page->dataSource().empty());
        EXPECT_FALSE(page->isHeaderRefreshing());
        if (c.logged) {
            EXPECT_TRUE(log().contains(c.logged));
        }
        server->clearFault("Sdkcomments/get");
        server->clearRecords();
    }
}

TEST_F(ZQPingVCTest, ARowIsAsTallAsItsText) {
    server->enqueue("Sdkcomments/get",
                    ChannelReply::plain(*sandbox::channel::parseJson(
                        R"({"a":1,"b":"","c":{"lists":[{"id":1,"content":"短"},{"id":2,"content":")" +
                            std::string(40, 'x') + std::string(" ") + std::string(60, 'y') + " " +
                            std::string(80, 'z') + R"("}],"now_page":1,"total_page":1}})",
                        true)));
    ASSERT_TRUE(open(2));
    const CGFloat shortRow =
        page->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)).size.height;
    const CGFloat longRow =
        page->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0)).size.height;
    EXPECT_GT(shortRow, 100);
    EXPECT_GT(longRow, shortRow + 20);
}

// The comments as the player holds the game (landscape) on both device
// profiles, reached as the player reaches them (the helper button, the
// strategy tab, its "评论" segment): the rows under the sort bar, the list
// above the comment bar, the bar above the keyboard while typing, a comment posted by
// the send button, a like by its button, and the next page by a drag to the
// end of the list.
class ZQPingVCDeviceTest : public ZQPingVCTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ZQPingVCTest::SetUp();
        if (!GetParam())
            DeviceProfile::shared()->setValue(
                "safeAreaInsets", Value::dictionary({{"top", 20.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}}));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        UIScreen::mainScreen()->setInterfaceOrientation(UIInterfaceOrientationLandscapeRight);
        gameWindow->setFrame(UIScreen::mainScreen()->bounds());
        updateScreen();
        ZQSuStrategyVC::installAsStrategyTab();  // as the application's start-up does
        server->addAccount("u100", "secret1");
    }
    // The centre, its strategy tab, the comments' segment; after their first page.
    std::shared_ptr<ZQPingVC> openComments() {
        tabBar = openCentre();
        if (!tabBar) return nullptr;
        tabBar->setSelectedIndex(3);
        updateScreen();
        auto tab = tabRoot<ZQSuStrategyVC>(tabBar, 3);
        if (!tab) return nullptr;
        waitForRequests("Sdkdetail/gonglue");
        settle();
        auto segment = tab->topView()->viewWithTag(11);
        if (!segment || !driver().tap(segment)) return nullptr;
        settle();
        page = std::dynamic_pointer_cast<ZQPingVC>(tab->childViewControllers().at(1));
        if (!page) return nullptr;
        waitFor([&] { return page->dataSource().size() == 10; }, "the first page's rows");
        settle();
        return page;
    }
    static CGRect onScreen(const std::shared_ptr<UIView>& view) {
        return view->convertRectToView(view->bounds(), nullptr);
    }
    std::shared_ptr<ZQSuTabBarVC> tabBar;
};

TEST_P(ZQPingVCDeviceTest, TheCommentsReadPostAndLikeInLandscape) {
    ASSERT_TRUE(openComments());
    const CGRect screen = UIScreen::mainScreen()->bounds();
    ASSERT_GT(screen.size.width, screen.size.height) << "landscape";
    auto bar = page->inputView();
    const CGRect list = onScreen(page->tableView()), sort = onScreen(page->topView()), input = onScreen(bar);
    // The banner and sort bar are the list's header: the rows start under the bar.
    EXPECT_EQ(page->tableView()->tableHeaderView(), page->headView());
    auto first = page->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0));
    EXPECT_GE(CGRectGetMinY(page->tableView()->convertRectToView(first, nullptr)), CGRectGetMaxY(sort) - 0.5)
        << "the rows start under the sort bar";
    EXPECT_LE(CGRectGetMaxY(list), CGRectGetMinY(input) + 0.5) << "and ends above the comment bar";
    EXPECT_LE(CGRectGetMaxY(input), CGRectGetMinY(onScreen(tabBar->tabBar())) + 0.5) << "above the tab bar";
    EXPECT_TRUE(CGRectContainsRect(screen, input));

    // Typing: the keyboard up, the bar's text and send button in reach above it.
    ASSERT_TRUE(driver().tap(bar->textView()));
    settle();
    ASSERT_TRUE(bar->isFirstResponder());
    EXPECT_LE(CGRectGetMaxY(onScreen(bar->sendBtn())), UIKeyboardManager::frame().origin.y + 0.5);
    ASSERT_TRUE(driver().type("横屏也能评论"));
    settle();
    auto sent = driver().tap(bar->sendBtn());
    ASSERT_TRUE(sent) << sent.reason;
    waitForToast("评论成功");
    settle();
    EXPECT_EQ(lastParams("Sdkcomments/commit")["content"], "横屏也能评论");
    EXPECT_FALSE(bar->isFirstResponder());

    // A like by the row's button, dragged into sight first.
    auto row = cellAt(0);
    ASSERT_TRUE(row);
    auto seen = driver().dragIntoSight(row->goodBtn());
    ASSERT_TRUE(seen) << seen.reason;
    const int64_t before = page->modelAt(0)->good().integerValue();
    auto liked = driver().tap(row->goodBtn());
    ASSERT_TRUE(liked) << liked.reason;
    waitForRequests("Sdkcomments/good");
    settle();
    EXPECT_EQ(page->modelAt(0)->good().integerValue(), before + 1);

    // The next page by drags to the end of the list, as the player reads on;
    // the drags stop once the page was asked for (a drag at the end after
    // its answer would ask for the one after it).
    const size_t asked = server->requestsTo("Sdkcomments/get").size();
    for (int drag = 0; drag < 24 && server->requestsTo("Sdkcomments/get").size() == asked; ++drag) {
        const CGRect shown = page->tableView()->bounds();  // scrolled: its origin is the offset
        auto dragged =
            driver().drag(page->tableView(),
                          {CGPointMake(200, CGRectGetMaxY(shown) - 10), CGPointMake(200, shown.origin.y + 10)}, 0.4);
        ASSERT_TRUE(dragged) << dragged.reason;
        settle();
        // The list may ask as its scroll comes to rest, during the settling: that call too ends
        // before the next look at the fake, or a loaded machine sees no request yet and drags on.
        waitForCallsDelivered();
    }
    waitFor([&] { return page->page() == 2; }, "the second page");
    settle();
    EXPECT_EQ(lastParams("Sdkcomments/get")["pagecode"], "2");
    EXPECT_EQ(page->dataSource().size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Devices, ZQPingVCDeviceTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "WithBottomInset" : "WithoutBottomInset";
});

}  // namespace
