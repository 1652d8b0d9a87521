// The message centre opened from the home page against the fake: the pages
// as requested, the unread dots, opening a message (its page, the read mark
// and the home badge only after the server's yes, down to hidden), the next
// page by a drag to the end and a refused one, and first pages asked again
// that are refused, fail, time out, come back empty or of the wrong shape.
#include "channel/usercenter/ZQUserMsgVC.h"

#include <gtest/gtest.h>

#include "channel/core/DUVSdpNetTool.h"
#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/ZQUserMsgCell.h"
#include "platform/ui/UINavigationController.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshFooter.h"

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using usercenter_test::UserCenterTest;

class ZQUserMsgVCTest : public UserCenterTest {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
    }
    void waitForCalls() {
        waitForCallsDelivered();
        for (int i = 0; i < 20; ++i) advance(0.1);
        drainMainRunLoop();
        updateScreen();
    }
    // Opens the centre, then the messages from the home's shortcut.
    std::shared_ptr<ZQUserMsgVC> openMessages() {
        auto tabBar = openCentre();
        if (!tabBar) return nullptr;
        home = tabRoot<ZQSuUserVC>(tabBar, 0);
        waitForRequests("sdkhomexiaov2/index");
        waitForCalls();
        auto button = std::dynamic_pointer_cast<UIButton>(home->view()->viewWithTag(11));
        if (!button || !driver().tap(button)) return nullptr;
        advance(1);
        updateScreen();
        auto messages = std::dynamic_pointer_cast<ZQUserMsgVC>(home->navigationController()->topViewController());
        if (!messages) return nullptr;
        waitForRequests("Mynews/listnews");
        waitFor([&] { return messages->showRefreshFooter(); }, "the first page");
        waitForCalls();
        return messages;
    }
    // Until the plain client has no request in flight.
    void waitForPlainCalls() { waitForCalls(); }
    std::shared_ptr<ZQUserMsgCell> cellAt(const std::shared_ptr<ZQUserMsgVC>& list, int64_t row) {
        return std::dynamic_pointer_cast<ZQUserMsgCell>(
            list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
    // Drags the list up until its footer has asked for the next page (at
    // most a few drags: the rows may take more than one screen).
    void dragToTheEnd(const std::shared_ptr<ZQUserMsgVC>& list, size_t requestsBefore) {
        auto asked = [&] {
            return list->isFooterRefreshing() || server->requestsTo("Mynews/listnews").size() > requestsBefore;
        };
        for (int drag = 0; drag < 6 && !asked(); ++drag) {
            const CGRect shown = list->tableView()->bounds();  // scrolled: its origin is the offset
            auto dragged = driver().drag(
                list->tableView(), {CGPointMake(200, CGRectGetMaxY(shown) - 10), CGPointMake(200, shown.origin.y + 10)},
                0.4);
            ASSERT_TRUE(dragged) << dragged.reason;
            advance(1);
            updateScreen();
            drainMainRunLoop();
        }
    }
    std::shared_ptr<ZQSuUserVC> home;
};

TEST_F(ZQUserMsgVCTest, TheFirstPageShowsTheMessagesWithTheirDots) {
    auto list = openMessages();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->navTitleL()->text().str(), "消息中心");
    const auto request = server->requestsTo("Mynews/listnews").at(0);
    EXPECT_EQ(request.params,
              (std::map<std::string, std::string>{{"username", "u100"}, {"channel", "9"}, {"pagecode", "1"}}));
    ASSERT_EQ(list->dataSource().size(), 10u);
    EXPECT_EQ(list->page(), 1);
    EXPECT_EQ(list->totalPage(), 2);
    auto first = cellAt(list, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nameL()->text().str(), "消息1");
    EXPECT_FALSE(first->pointView()->isHidden()) << "unread";
    auto third = cellAt(list, 2);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->pointView()->isHidden()) << "read";
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ZQUserMsgVCTest, OpeningAnUnreadMessageMarksItReadAndLowersTheBadgeAfterTheServersYes) {
    auto list = openMessages();
    ASSERT_TRUE(list);
    ASSERT_EQ(home->msgNumL()->text().str(), "2");
    list->tableViewDidSelectRowAtIndexPath(*list->tableView(), NSIndexPath::indexPathForRowInSection(0, 0));
    auto page = std::dynamic_pointer_cast<ZQSuWebVC>(list->navigationController()->topViewController());
    ASSERT_TRUE(page) << "the page is pushed at once";
    EXPECT_EQ(page->name().str(), "消息1");
    EXPECT_TRUE(page->isShowSuperVc());
    waitFor([&] { return list->modelAt(0)->isRead(); }, "the read mark");
    waitForCalls();
    EXPECT_EQ(server->requestsTo("Mynews/news")[0].params,
              (std::map<std::string, std::string>{{"id", "1"}, {"username", "u100"}}));
    EXPECT_TRUE(list->modelAt(0)->isRead());
    EXPECT_EQ(home->msgNumL()->text().str(), "1");
    EXPECT_FALSE(home->msgNumL()->isHidden());

    // A read message sends nothing.
    list->tableViewDidSelectRowAtIndexPath(*list->tableView(), NSIndexPath::indexPathForRowInSection(3, 0));
    waitForPlainCalls();
    EXPECT_EQ(server->requestsTo("Mynews/news").size(), 1u);
    EXPECT_EQ(home->msgNumL()->text().str(), "1");
}

TEST_F(ZQUserMsgVCTest, ARefusedMarkLeavesTheMessageUnread) {
    auto list = openMessages();
    ASSERT_TRUE(list);
    server->setFault("Mynews/news", Fault::Status500);
    list->tableViewDidSelectRowAtIndexPath(*list->tableView(), NSIndexPath::indexPathForRowInSection(1, 0));
    waitForRequests("Mynews/news");
    waitForPlainCalls();
    EXPECT_FALSE(list->modelAt(1)->isRead());
    EXPECT_EQ(home->msgNumL()->text().str(), "2");
}

TEST_F(ZQUserMsgVCTest, TheNextPageAppendsTheRest) {
    auto list = openMessages();
    ASSERT_TRUE(list);
    list->tableViewDidTriggerFooterRefresh();
    waitFor([&] { return list->page() == 2; }, "the second page");
    waitForCalls();
    EXPECT_EQ(server->requestsTo("Mynews/listnews")[1].params.at("pagecode"), "2");
    EXPECT_EQ(list->dataSource().size(), 12u);
    EXPECT_EQ(list->page(), 2);
}

TEST_F(ZQUserMsgVCTest, TheBadgeGoesFromOneToHiddenWithTheLastUnreadMessage) {
    auto list = openMessages();
    ASSERT_TRUE(list);
    ASSERT_EQ(home->msgNumL()->text().str(), "2");
    for (int64_t row : {0, 1}) {
        list->tableViewDidSelectRowAtIndexPath(*list->tableView(), NSIndexPath::indexPathForRowInSection(row, 0));
        waitFor([&] { return list->modelAt(row)->isRead(); }, "the read mark");
        waitForCalls();
        if (row == 0) {
            EXPECT_EQ(home->msgNumL()->text().str(), "1");
            EXPECT_FALSE(home->msgNumL()->isHidden()) << "one unread message left";
        }
    }
    EXPECT_TRUE(home->msgNumL()->isHidden()) << "no unread message left";
    EXPECT_EQ(server->requestsTo("Mynews/news").size(), 2u);
}

// The next page is asked for as the player drags the list to its end; the
// footer then says everything is loaded.
TEST_F(ZQUserMsgVCTest, ADragToTheEndLoadsTheNextPage) {
    auto list = openMessages();
    ASSERT_TRUE(list);
    ASSERT_NO_FATAL_FAILURE(dragToTheEnd(list, 1));
    waitFor([&] { return list->page() == 2; }, "the second page");
    waitForCalls();
    EXPECT_EQ(server->requestsTo("Mynews/listnews").at(1).params.at("pagecode"), "2");
    EXPECT_EQ(list->dataSource().size(), 12u);
    auto footer = UIScrollView_ZQRefresh::ZQ_footer(*list->tableView());
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
}

// A refused next page appends nothing, shows nothing, and the next drag to
// the end asks for the same page again.
TEST_F(ZQUserMsgVCTest, ARefusedNextPageIsAskedForAgain) {
    auto list = openMessages();
    ASSERT_TRUE(list);
    server->enqueue("Mynews/listnews",
                    ChannelReply::plain(*sandbox::channel::parseJson(R"({"a":0,"b":"稍后再试"})", true)));
    ASSERT_NO_FATAL_FAILURE(dragToTheEnd(list, 1));
    waitForRequests("Mynews/listnews", 2);
    waitForCalls();
    EXPECT_EQ(list->dataSource().size(), 10u);
    EXPECT_EQ(list->page(), 1);
    EXPECT_FALSE(toastShown("稍后再试")) << "a next page's refusal is not shown";
    list->tableView()->setContentOffset(CGPointZero);
    ASSERT_NO_FATAL_FAILURE(dragToTheEnd(list, 2));
    waitFor([&] { return list->page() == 2; }, "the second page");
    waitForCalls();
    EXPECT_EQ(server->requestsTo("Mynews/listnews").at(2).params.at("pagecode"), "2");
    EXPECT_EQ(list->dataSource().size(), 12u);
}

// The first page asked again while the list shows its ten messages: a
// refusal says the server's word (or the server error) and keeps them, as
// does a failure (said by nobody); a good answer with no list of messages
// empties the list, and so does an empty one, whose footer has nothing
// more to load.
struct MessageFirstPageCase {
    const char* name;
    std::function<void(sandbox::channel::ChannelServer&)> arrange;
    const char* toast;  // nullptr: none
    size_t rows;
};

class MessageFirstPageTest : public ZQUserMsgVCTest, public testing::WithParamInterface<MessageFirstPageCase> {};

TEST_P(MessageFirstPageTest, TheListStaysSound) {
    auto list = openMessages();
    ASSERT_TRUE(list);
    GetParam().arrange(*server);
    list->tableViewDidTriggerHeaderRefresh();
    waitForRequests("Mynews/listnews", 2);
    if (GetParam().toast) {
        waitFor(
            [&] {
                advance(0.1);
                return toastShown(GetParam().toast);
            },
            std::string("the toast ") + GetParam().toast);
    }
    waitForCallsPastTheirTimeOut();
    waitForCalls();
    EXPECT_EQ(list->dataSource().size(), GetParam().rows);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), static_cast<int64_t>(GetParam().rows));
    if (GetParam().rows == 0) {
        auto footer = UIScrollView_ZQRefresh::ZQ_footer(*list->tableView());
        ASSERT_TRUE(footer);
        EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
    }
}

ChannelReply messagesJson(const char* text) { return ChannelReply::plain(*sandbox::channel::parseJson(text, true)); }

INSTANTIATE_TEST_SUITE_P(
    Replies, MessageFirstPageTest,
    testing::Values(
        MessageFirstPageCase{"Refused",
                             [](auto& s) { s.enqueue("Mynews/listnews", messagesJson(R"({"a":0,"b":"暂无消息"})")); },
                             "暂无消息", 10},
        MessageFirstPageCase{"RefusedWithoutAWord",
                             [](auto& s) { s.enqueue("Mynews/listnews", messagesJson(R"({"a":0})")); }, "服务器错误",
                             10},
        MessageFirstPageCase{"ServerError", [](auto& s) { s.setFault("Mynews/listnews", Fault::Status500); }, nullptr,
                             10},
        MessageFirstPageCase{"TimeOut", [](auto& s) { s.setFault("Mynews/listnews", Fault::Slow); }, nullptr, 10},
        MessageFirstPageCase{"Empty",
                             [](auto& s) {
                                 s.enqueue("Mynews/listnews",
                                           messagesJson(R"({"a":1,"b":"","c":[],"nowpage":1,"allnum":0})"));
                             },
                             nullptr, 0},
        MessageFirstPageCase{"MessagesAText",
                             [](auto& s) {
                                 s.enqueue("Mynews/listnews",
                                           messagesJson(R"({"a":1,"b":"","c":"x","nowpage":1,"allnum":1})"));
                             },
                             nullptr, 0},
        MessageFirstPageCase{"TheReplyAnArray", [](auto& s) { s.enqueue("Mynews/listnews", messagesJson("[1,2]")); },
                             "服务器错误", 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZQUserMsgVCTest, ARefusedFirstPageShowsTheServersWord) {
    server->enqueue("Mynews/listnews",
                    ChannelReply::plain(*sandbox::channel::parseJson(R"({"a":0,"b":"暂无消息"})", true)));
    auto tabBar = openCentre();
    ASSERT_TRUE(tabBar);
    auto home = tabRoot<ZQSuUserVC>(tabBar, 0);
    auto list = make<ZQUserMsgVC>();
    list->init();
    home->navigationController()->pushViewControllerAnimated(list, true);
    advance(1);
    updateScreen();
    waitForToast("暂无消息");
    waitForPlainCalls();
    EXPECT_TRUE(list->dataSource().empty());
    EXPECT_FALSE(list->showRefreshFooter());
}

}  // namespace
