// The message centre opened from the home page against the fake: the pages
// as requested, the unread dots, opening a message (its page, the read mark
// and the home badge only after the server's yes), a refused first page.
#include "channel/usercenter/ZQUserMsgVC.h"

#include <gtest/gtest.h>

#include "channel/core/DUVSdpNetTool.h"
#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/ZQUserMsgCell.h"
#include "platform/ui/UINavigationController.h"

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
