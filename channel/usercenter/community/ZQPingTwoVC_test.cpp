// A comment's replies against the fake channel API: opened from the comment
// list with the list's own record, the head and the first page, paging to
// the end, a comment without replies, posting a reply with an emoji from
// the emoji keyboard (the "content" and "pid" as the fake decoded them), an
// empty and a long reply, a refused, failed and timed-out post, a refused
// first page, wrong shapes and failed loads, a failed next page, a like on
// the head (one request for a double tap, shown in the list), the badges
// and rows as tall as their text; the layout with and without a bottom
// safe area.
#include "channel/usercenter/community/ZQPingTwoVC.h"

#include <gtest/gtest.h>

#include "channel/core/NSString+URLEncode.h"
#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/community/ZQPingCell.h"
#include "channel/usercenter/community/ZQPingTwoCell.h"
#include "channel/usercenter/community/ZQPingVC.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINib.h"
#include "sandbox/channel/CommentBoard.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshFooter.h"

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::CommentBoard;
using sandbox::channel::Fault;
using usercenter_test::UserCenterTest;

// A plain reply made from JSON text. The parse result is dereferenced unchecked, so the text must
// be valid JSON.
ChannelReply json(const std::string& text) { return ChannelReply::plain(*sandbox::channel::parseJson(text, true)); }

// Fixture for one page against the fake server. A test builds a record with comment(), arranges
// what the server will answer, and then calls open(), because the first request leaves as soon as
// the page's view loads. The page, its navigation controller and the window stay reachable through
// the fixture; a test that opens a second page pops the first one before.
class ZQPingTwoVCTest : public UserCenterTest {
protected:
    // A comment record as the list maps it.
    static std::shared_ptr<ZQPingModel> comment(const std::string& fields) {
        // modelsOfList maps a whole list, so the fields are wrapped into an array of one record
        // and the first model is taken. The result is null when the mapping gives no model.
        const std::string text = "[{" + fields + "}]";
        auto models = ZQPingModel::modelsOfList(
            NSJSONSerialization::JSONObjectWithDataOptionsError(Value::data(text.data(), text.size())));
        return models.empty() ? nullptr : models.front();
    }
    // The replies of `model` pushed on a navigation controller of their own
    // (the list pushes them the same way), shown, once the first page's
    // reply was handled.
    std::shared_ptr<ZQPingTwoVC> open(const std::shared_ptr<ZQPingModel>& model) {
        // A plain controller takes the place of the comment list at the root, so that the page is
        // pushed onto something and can be popped again.
        auto list = make<UIViewController>();
        list->init();
        navigation = make<UINavigationController>();
        navigation->initWithRootViewController(list);
        window = makeShownWindow();
        window->setRootViewController(navigation);
        updateScreen();
        page = make<ZQPingTwoVC>();
        page->init();
        // This must come before the push: loading the view sends the request with this record's id
        // as "comments_id", and the head is later built from the same record.
        page->setValueForKey(Value::object(model), "headModel");
        navigation->pushViewControllerAnimated(page, false);
        updateScreen();
        waitForRequests("Sdkcomments/listscomments", requestsBefore() + 1);
        settle();
        return page;
    }
    // Returns the count noted by the previous call, 0 at first, and notes the present one for the
    // next call.
    size_t requestsBefore() {
        const size_t n = listRequests_;
        listRequests_ = server->requestsTo("Sdkcomments/listscomments").size();
        return n;
    }
    std::shared_ptr<ZQPingTwoCell> cellAt(int64_t row) {
        // The layout pass comes first so that the table has made its cells for the rows on screen.
        // A row without a cell of this type gives null, which callers assert on.
        page->tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<ZQPingTwoCell>(
            page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
    // The text of each loaded reply in the order of the rows, read from the models, so rows
    // outside the screen count too.
    std::vector<std::string> contents() {
        std::vector<std::string> out;
        for (size_t i = 0; i < page->dataSource().size(); ++i) out.push_back(page->modelAt(i)->content().str());
        return out;
    }
    std::map<std::string, std::string> lastParams(const std::string& route) {
        // The parameters of the newest request to the route as the fake decoded them, or an empty
        // map when none has arrived.
        auto requests = server->requestsTo(route);
        return requests.empty() ? std::map<std::string, std::string>{} : requests.back().params;
    }
    // A slow reply stays unanswered however long a loaded machine takes to
    // reach the client's virtual 60 s (the server's stop ends it).
    void configureServer(sandbox::channel::ChannelServerOptions& options) override {
        options.slowReply = std::chrono::minutes(5);
    }
    // Null when the table has no footer of this type, so tests assert on it before they read its
    // state.
    std::shared_ptr<ZQRefreshFooter> footer() {
        return std::dynamic_pointer_cast<ZQRefreshFooter>(UIScrollView_ZQRefresh::ZQ_footer(*page->tableView()));
    }

    // Held by the fixture so that the shown window and its controllers outlive open() and last
    // through the test.
    std::shared_ptr<ZQPingTwoVC> page;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<UIWindow> window;
    size_t listRequests_ = 0;
};

// Walks the way a user takes: list, tap on a comment, first page of replies, next page, back. The
// newest comment has 12 replies in pages of 10, so the first page brings 10 rows and the second
// the last 2, after which the footer must report that nothing is left.
TEST_F(ZQPingTwoVCTest, OpensFromTheCommentListAndPagesItsRepliesToTheEnd) {
    auto list = make<ZQPingVC>();
    list->init();
    navigation = make<UINavigationController>();
    navigation->initWithRootViewController(list);
    window = makeShownWindow();
    window->setRootViewController(navigation);
    updateScreen();
    list->dropdownMenuDidSelectOptionAtIndexOptionTitle(*list->menu(), 0, Value("按时间"));
    // The list is empty until its reply arrives, so the record is tested for null before its id is
    // read. Sorted by time, the newest seeded comment stands first; its id is the 23 expected in
    // the request below.
    waitFor([&] { return list->modelAt(0) && list->modelAt(0)->Id().integerValue() == CommentBoard::kSeeded; },
            "the newest comment first");
    settle();
    auto row = list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0));
    ASSERT_TRUE(row);
    ASSERT_TRUE(driver().tap(row));
    updateScreen();
    page = std::dynamic_pointer_cast<ZQPingTwoVC>(navigation->topViewController());
    ASSERT_TRUE(page) << "a tap on a comment opens its replies";
    // The pointers are compared, not the contents: a like on the head reaches the list only
    // because both hold the same object.
    EXPECT_EQ(page->headModel(), list->modelAt(0)) << "the list's own record";
    waitFor([&] { return page->dataSource().size() == 10; }, "the first page of replies");
    settle();

    // The whole map is compared, so a missing parameter fails the test just as an unexpected one
    // does.
    EXPECT_EQ(lastParams("Sdkcomments/listscomments"), (std::map<std::string, std::string>{{"appid", "1001"},
                                                                                           {"gid", "77"},
                                                                                           {"username", "u100"},
                                                                                           {"cpsId", "9"},
                                                                                           {"comments_id", "23"},
                                                                                           {"pagecode", "1"}}));
    EXPECT_EQ(page->navTitleL()->text().str(), "评论");
    EXPECT_FALSE(page->showRefreshHeader());
    auto head = page->headView();
    ASSERT_TRUE(head);
    EXPECT_EQ(page->tableView()->tableHeaderView(), head);
    // Equal only if the head got its frame from the model; the size stored in the nib would not
    // follow the text.
    EXPECT_EQ(head->frame().size.height, page->headModel()->headH());
    EXPECT_EQ(head->frame().size.width, page->view()->bounds().size.width);
    EXPECT_EQ(head->showL()->text().str(), page->headModel()->content().str());
    EXPECT_EQ(head->nameL()->text().str(), "玩家23");
    ASSERT_FALSE(contents().empty());
    EXPECT_EQ(contents().front(), "回复1");

    page->tableViewDidTriggerFooterRefresh();
    // The page number moves on only once the reply has been taken, so waiting for 2 also waits for
    // the new rows.
    waitFor([&] { return page->page() == 2; }, "the second page");
    settle();
    EXPECT_EQ(lastParams("Sdkcomments/listscomments")["pagecode"], "2");
    EXPECT_EQ(page->dataSource().size(), static_cast<size_t>(CommentBoard::kManyReplies));
    ASSERT_FALSE(contents().empty());
    // The last text shows that the second page was appended behind the first and did not replace
    // it.
    EXPECT_EQ(contents().back(), "回复12");
    ASSERT_TRUE(footer());
    EXPECT_EQ(footer()->state(), ZQRefreshStateNoMoreData);
    EXPECT_TRUE(server->checkFailures().empty());

    navigation->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(navigation->topViewController(), list);
}

// An empty first page is still a success: the load ends, the head keeps its text and like count,
// and the footer goes straight to its final state and offers no further page.
TEST_F(ZQPingTwoVCTest, ACommentWithoutRepliesShowsItsHeadAndNoRows) {
    ASSERT_TRUE(open(comment(R"("id":5,"full_name":"玩家5","content":"没人回复","good":2,"isgood":0)")));
    EXPECT_TRUE(page->dataSource().empty());
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 0);
    ASSERT_TRUE(page->headView());
    EXPECT_EQ(page->headView()->showL()->text().str(), "没人回复");
    EXPECT_EQ(page->headView()->goodL()->text().str(), "2");
    ASSERT_TRUE(footer());
    EXPECT_EQ(footer()->state(), ZQRefreshStateNoMoreData) << "everything is loaded";
}

// Types two characters, adds one emoji from the sticker keyboard and sends with that keyboard's
// own button. The text must reach the server as one string with the emoji as U+1F603, and no
// placeholder for its picture may be left in it.
TEST_F(ZQPingTwoVCTest, PostsAReplyWithAnEmojiFromTheEmojiKeyboard) {
    ASSERT_TRUE(open(comment(R"("id":22,"full_name":"玩家22","content":"第22条评论")")));
    ASSERT_EQ(page->dataSource().size(), 2u);
    auto bar = page->inputView();
    ASSERT_TRUE(driver().tap(bar->textView()));
    ASSERT_TRUE(driver().type("同意"));
    bar->toggleKeyboardDidClick();  // the emoji key (tapped in the bar's own tests)
    settle();
    auto emojiPage =
        std::dynamic_pointer_cast<ZQStickerPageView>(bar->stickerKeyboard()->queuingScrollView()->centerView());
    ASSERT_TRUE(emojiPage && emojiPage->window());
    // The index depends on the order of the emoji on the keyboard's page: the expected content
    // below holds only while entry 16 is U+1F603.
    ASSERT_TRUE(driver().tap(emojiPage->emojiButtons()[16]));  // 😃
    ASSERT_TRUE(driver().tap(bar->stickerKeyboard()->sendButton()));
    // Checked before any wait: the text is taken out of the bar when the button is tapped, not
    // when the server answers.
    EXPECT_EQ(bar->plainText(), "") << "the bar empties at once";
    waitForToast("回复成功");
    settle();
    EXPECT_EQ(lastParams("Sdkcomments/commit"), (std::map<std::string, std::string>{{"gid", "77"},
                                                                                    {"username", "u100"},
                                                                                    {"appid", "1001"},
                                                                                    {"content", "同意\U0001F603"},
                                                                                    {"pid", "22"},
                                                                                    {"cpsId", "9"}}));
    // The open page keeps its 2 rows and its single list request, although the server now holds 3
    // replies. Only the page opened next shows the third.
    EXPECT_EQ(server->requestsTo("Sdkcomments/listscomments").size(), 1u) << "no reload after a post";
    EXPECT_EQ(page->dataSource().size(), 2u);

    // The next page opened for the comment shows it first.
    navigation->popViewControllerAnimated(false);
    settle();
    ASSERT_TRUE(open(comment(R"("id":22,"content":"第22条评论")")));
    ASSERT_EQ(page->dataSource().size(), 3u);
    ASSERT_TRUE(cellAt(0));
    // The new reply comes first and bears the name of the user who posted it, so the server lists
    // the newest reply at the top.
    EXPECT_EQ(cellAt(0)->showL()->text().str(), "同意\U0001F603");
    EXPECT_EQ(cellAt(0)->nameL()->text().str(), "u100");
    EXPECT_TRUE(server->checkFailures().empty());
}

// Neither the bar nor the page holds back an empty text: the request is sent with an empty
// "content", and the fake accepts it.
TEST_F(ZQPingTwoVCTest, AnEmptyBarPostsAnEmptyReplyToTheComment) {
    ASSERT_TRUE(open(comment(R"("id":21,"content":"第21条评论")")));
    page->inputView()->doSendBtnClick();
    waitForToast("回复成功");
    settle();
    EXPECT_EQ(lastParams("Sdkcomments/commit")["content"], "");
    EXPECT_EQ(lastParams("Sdkcomments/commit")["pid"], "21");
}

TEST_F(ZQPingTwoVCTest, ALongReplyPostsWhole) {
    ASSERT_TRUE(open(comment(R"("id":21,"content":"第21条评论")")));
    std::string text;
    // Every fortieth step adds a family emoji of five code points joined by U+200D, the others one
    // Chinese character. That makes 3900 characters of 3 bytes and 100 emoji of 18 bytes, 13500
    // bytes of UTF-8 in all. A cut or a split anywhere on the way would change the text compared
    // below.
    for (int i = 0; i < 4000; ++i) text += i % 40 == 39 ? "\U0001F468\u200D\U0001F469\u200D\U0001F467" : "回";
    page->doCommitWithText(text);
    waitForToast("回复成功");
    settle();
    EXPECT_EQ(lastParams("Sdkcomments/commit")["content"], text);
    EXPECT_TRUE(server->checkFailures().empty());
}

// Each case arranges one answer to the post and names the toast it must lead to. The server's own
// message is shown for a refusal, while a failed transport or an unreadable body gives the general
// error text. The page stays open through all cases, so each must leave no fault and no toast
// behind.
TEST_F(ZQPingTwoVCTest, APostShowsTheServersAnswerOrTheServerError) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* toast;
    };
    const Case cases[] = {
        {"refused", [&] { server->enqueue("Sdkcomments/commit", json(R"({"a":0,"b":"回复太频繁"})")); }, "回复太频繁"},
        {"no such comment", [] {}, "评论不存在"},
        {"status 500", [&] { server->setFault("Sdkcomments/commit", Fault::Status500, 1); }, "服务器错误"},
        {"garbage", [&] { server->setFault("Sdkcomments/commit", Fault::Garbage, 1); }, "服务器错误"},
        // Held closed: the transport tries a closed connection once more.
        {"closed", [&] { server->setFault("Sdkcomments/commit", Fault::Closed); }, "服务器错误"},
    };
    ASSERT_TRUE(open(comment(R"("id":21,"content":"第21条评论")")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The second case arranges nothing on the server; it is refused because of this unknown
        // id. The other cases set the id back to 21.
        page->headModel()->setId(Value(int64_t{std::string(c.name) == "no such comment" ? 999999 : 21}));
        // Three cases expect the same text, so a toast left from the case before would let the
        // wait below succeed at once.
        ASSERT_FALSE(toastShown(c.toast));
        // Counted afresh for each case, since a closed connection can add two requests for one
        // post.
        const size_t before = server->requestsTo("Sdkcomments/commit").size();
        page->doCommitWithText("好");
        waitForRequests("Sdkcomments/commit", before + 1);
        waitForToast(c.toast);
        settle();
        server->clearFault("Sdkcomments/commit");
        // Moves the virtual clock one second at a time, at most ten, until the toast has gone.
        for (int i = 0; i < 10 && toastShown(c.toast); ++i) advance(1);
        ASSERT_FALSE(toastShown(c.toast)) << "the toast went";
        updateScreen();
    }
    // Comment 21 starts with 2 replies; neither a refused nor a failed post adds or removes a row.
    EXPECT_EQ(page->dataSource().size(), 2u) << "the list stays";
}

// Brackets the client's limit of 60 seconds on the virtual clock: after 59 nothing may be shown
// yet, and 1.5 more make 60.5, when the request has to fail.
TEST_F(ZQPingTwoVCTest, APostHeldPastTheTimeOutEndsInTheServerError) {
    ASSERT_TRUE(open(comment(R"("id":21,"content":"第21条评论")")));
    server->setFault("Sdkcomments/commit", Fault::Slow);  // held until the server stops
    page->doCommitWithText("好");
    waitForRequests("Sdkcomments/commit");
    advance(59);
    drainMainRunLoop();
    EXPECT_FALSE(toastShown("服务器错误")) << "still waiting at 59 s";
    advance(1.5);
    waitForToast("服务器错误");
    // Lets the outstanding calls be delivered before the test ends, so that none of them runs into
    // the teardown.
    waitForCallsDelivered();
}

// The server knows no comment 999999 and refuses the first page. The head does not depend on that
// reply: it is filled from the record handed over, so it stands above an empty table.
TEST_F(ZQPingTwoVCTest, ARefusedFirstPageShowsItsMessageUnderTheHead) {
    ASSERT_TRUE(open(comment(R"("id":999999,"full_name":"已删除","content":"这条评论已删除")")));
    waitForToast("评论不存在");
    EXPECT_TRUE(page->dataSource().empty());
    EXPECT_FALSE(page->isHeaderRefreshing());
    EXPECT_EQ(page->tableView()->tableHeaderView(), page->headView());
    EXPECT_EQ(page->headView()->showL()->text().str(), "这条评论已删除");
}

// Opens a new page for each kind of bad or empty answer. All must end the refresh with no rows and
// without the error toast; a reply of the wrong shape must also leave its message in the log where
// the case names one. An entry of "lists" that is no dictionary is passed over, so that case
// expects no particular message.
TEST_F(ZQPingTwoVCTest, WrongShapesAndFailedLoadsGiveNoRows) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // A part of the message the log must contain, or null where the log is not examined.
        const char* logged;
    };
    const Case cases[] = {
        {"\"c\" is a text", [&] { server->enqueue("Sdkcomments/listscomments", json(R"({"a":1,"b":"","c":"x"})")); },
         "\"c\" is no dictionary"},
        {"\"lists\" is a number",
         [&] {
             server->enqueue("Sdkcomments/listscomments",
                             json(R"({"a":1,"b":"","c":{"lists":3,"now_page":1,"total_page":1}})"));
         },
         "no list"},
        {"\"lists\" holds no dictionaries",
         [&] {
             server->enqueue("Sdkcomments/listscomments",
                             json(R"({"a":1,"b":"","c":{"lists":[1,"x",[]],"now_page":1,"total_page":1}})"));
         },
         nullptr},
        {"the reply is an array", [&] { server->enqueue("Sdkcomments/listscomments", json(R"([1,2])")); },
         "no dictionary"},
        {"empty lists",
         [&] {
             server->enqueue("Sdkcomments/listscomments",
                             json(R"({"a":1,"b":"","c":{"lists":[],"now_page":1,"total_page":1}})"));
         },
         nullptr},
        {"status 500", [&] { server->setFault("Sdkcomments/listscomments", Fault::Status500); }, nullptr},
        {"garbage", [&] { server->setFault("Sdkcomments/listscomments", Fault::Garbage); }, nullptr},
        {"empty 200", [&] { server->setFault("Sdkcomments/listscomments", Fault::Empty200); }, nullptr},
        {"closed", [&] { server->setFault("Sdkcomments/listscomments", Fault::Closed); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer has to be in place before open(), which sends the request. The log is cleared
        // here as well, so a message from the case before cannot satisfy this one.
        c.arrange();
        log().clear();
        // Comment 23 has 10 replies on its first page, so an empty list here can only come from
        // the arranged answer.
        ASSERT_TRUE(open(comment(R"("id":23,"content":"第23条评论")")));
        EXPECT_TRUE(page->dataSource().empty());
        EXPECT_FALSE(page->isHeaderRefreshing());
        EXPECT_FALSE(toastShown("服务器错误")) << "a failed load shows nothing";
        if (c.logged) {
            EXPECT_TRUE(log().contains(c.logged));
        }
        // A fault set without a count stays in force for later requests, so it is lifted before
        // the next case.
        server->clearFault("Sdkcomments/listscomments");
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(ZQPingTwoVCTest, AFirstPageHeldPastTheTimeOutGivesNoRowsAndNoMessage) {
    server->setFault("Sdkcomments/listscomments", Fault::Slow);  // held until the server stops
    auto model = comment(R"("id":23,"content":"第23条评论")");
    // The steps of open() are written out here, because open() returns once the reply was handled
    // and this reply is held back.
    auto list = make<UIViewController>();
    list->init();
    navigation = make<UINavigationController>();
    navigation->initWithRootViewController(list);
    window = makeShownWindow();
    window->setRootViewController(navigation);
    page = make<ZQPingTwoVC>();
    page->init();
    page->setHeadModel(model);
    navigation->pushViewControllerAnimated(page, false);
    updateScreen();
    waitForRequests("Sdkcomments/listscomments");
    // Past the client's limit of 60 seconds. The calls and the main queue are then drained, so the
    // failure has reached the page before its rows are checked.
    advance(60.5);
    waitForCallsDelivered();
    drainMainRunLoop();
    EXPECT_TRUE(page->dataSource().empty());
    EXPECT_FALSE(toastShown("服务器错误"));
    EXPECT_EQ(page->tableView()->tableHeaderView(), page->headView());
}

// The fault is set after the first page has loaded and with a count of 1, so it hits only the
// first footer request. The page number stays at 1 and the 10 rows stay; the second trigger asks
// for page 2 again and brings the list to 12.
TEST_F(ZQPingTwoVCTest, AFailedNextPageIsAskedForAgain) {
    ASSERT_TRUE(open(comment(R"("id":23,"content":"第23条评论")")));
    ASSERT_EQ(page->dataSource().size(), 10u);
    server->setFault("Sdkcomments/listscomments", Fault::Status500, 1);
    page->tableViewDidTriggerFooterRefresh();
    // Two requests in all: the first page and the failed next one.
    waitForRequests("Sdkcomments/listscomments", 2);
    settle();
    EXPECT_EQ(page->page(), 1);
    EXPECT_EQ(page->dataSource().size(), 10u);
    EXPECT_FALSE(page->isFooterRefreshing());
    page->tableViewDidTriggerFooterRefresh();
    waitFor([&] { return page->page() == 2; }, "the second page");
    settle();
    EXPECT_EQ(lastParams("Sdkcomments/listscomments")["pagecode"], "2");
    EXPECT_EQ(page->dataSource().size(), static_cast<size_t>(CommentBoard::kManyReplies));
}

// The first tap disables the button before any reply, so the second cannot send another request.
// The success then raises the record's own count from 4 to 5, and a list row filled from the same
// record shows it without asking the server.
TEST_F(ZQPingTwoVCTest, ADoubleTapOnTheHeadsLikeSendsOneRequestAndTheListSeesIt) {
    auto model = comment(R"("id":21,"content":"第21条评论","good":4,"isgood":0)");
    ASSERT_TRUE(open(model));
    auto head = page->headView();
    ASSERT_TRUE(head);
    ASSERT_TRUE(head->goodBtn()->isEnabled());
    ASSERT_TRUE(driver().tap(head->goodBtn()));
    ASSERT_TRUE(driver().tap(head->goodBtn()));  // finds the button disabled
    EXPECT_FALSE(head->goodBtn()->isEnabled());
    // Waits on the record and not on the label, because the shared record is what the list will
    // read.
    waitFor([&] { return model->isgood().boolValue(); }, "the like");
    settle();
    EXPECT_EQ(server->requestsTo("Sdkcomments/good").size(), 1u);
    EXPECT_EQ(lastParams("Sdkcomments/good"),
              (std::map<std::string, std::string>{{"username", "u100"}, {"appid", "1001"}, {"comments_id", "21"}}));
    EXPECT_EQ(model->good().integerValue(), 5);
    EXPECT_EQ(head->goodL()->text().str(), "5");
    EXPECT_FALSE(head->goodBtn()->isEnabled());

    // The same record fills a comment row as liked.
    auto row = std::dynamic_pointer_cast<ZQPingCell>(
        UINib::nibWithNibNameBundle("ZQPingCell", NSString_URLEncode::getSdkBundle())
            ->instantiateWithOwnerOptions(Value(), Value())[0]
            .obj());
    ASSERT_TRUE(row);
    row->setModel(model);
    EXPECT_EQ(row->numberL()->text().str(), "5");
    EXPECT_FALSE(row->goodBtn()->isEnabled());

    // A refused like (already liked on the server) changes nothing and
    // leaves the button enabled.
    auto again = comment(R"("id":21,"content":"第21条评论","good":5,"isgood":0)");
    // This record still says "not liked", while the server has stored the like from above, so the
    // button starts enabled and the request goes out. The refusal must enable the button again and
    // leave the count at 5.
    navigation->popViewControllerAnimated(false);
    settle();
    ASSERT_TRUE(open(again));
    page->headView()->doGoodBtnClick();
    // The count covers the whole test: one request from the double tap and one from this call.
    waitForRequests("Sdkcomments/good", 2);
    settle();
    EXPECT_TRUE(page->headView()->goodBtn()->isEnabled());
    EXPECT_EQ(again->good().integerValue(), 5);
}

// Covers the four combinations of the two badges on the rows, then the head, then the way from
// either payer badge to the help page. The payer badge moves to 60 when the VIP badge stands
// before it and to 5 when it stands alone.
TEST_F(ZQPingTwoVCTest, BadgesAndTheTitleHelpPage) {
    // Replies 1 (VIP and payer), 4 (payer only), 5 (VIP only) and 2 (none).
    ASSERT_TRUE(
        open(comment(R"("id":23,"content":"第23条评论","level":3,"goldcoin":30,"vippic":"","paypic":{"pic":"p"})")));
    struct Case {
        int64_t row;
        bool vip, pay;
        double payLeft;
    };
    for (const Case c :
         {Case{0, true, true, 60}, Case{3, false, true, 5}, Case{4, true, false, 0}, Case{1, false, false, 0}}) {
        SCOPED_TRACE(c.row);
        auto cell = cellAt(c.row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->vipPic()->isHidden(), !c.vip);
        EXPECT_EQ(cell->payPic()->isHidden(), !c.pay);
        // The constraint matters only while the payer badge is shown, so the 0 in the other two
        // cases is never compared.
        if (c.pay) {
            EXPECT_EQ(cell->payPicLeft()->constant(), c.payLeft);
        }
    }
    auto head = page->headView();
    // The record has an empty "vippic" and a filled "paypic", so the head shows the payer badge
    // alone, at the offset of 5.
    EXPECT_TRUE(head->vipPic()->isHidden());
    EXPECT_FALSE(head->payPic()->isHidden());
    EXPECT_EQ(head->payPicLeft()->constant(), 5);
    EXPECT_FALSE(head->goldView()->isHidden());
    EXPECT_EQ(head->goldL()->text().str(), "奖励30金币");

    // The cell and the head reach the navigation controller through the page they were given as
    // myVC; without it the tap would have nowhere to push the help page.
    ASSERT_TRUE(driver().tap(cellAt(0)->payPic()));
    settle();
    auto web = std::dynamic_pointer_cast<ZQSuWebVC>(navigation->topViewController());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->name().str(), "用户头衔等级说明");
    EXPECT_EQ(web->url().str(), server->apiBase() + "Agreement/tx");
    navigation->popViewControllerAnimated(false);
    settle();
    ASSERT_TRUE(driver().tap(head->payPic()));
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ZQSuWebVC>(navigation->topViewController()));
}

// Sends one reply of a single character and one of 182, made of runs of 40, 60 and 80 letters with
// two spaces between them. Heights are compared only by lower bounds and with each other, so a
// small change of font does not break the test.
TEST_F(ZQPingTwoVCTest, ARowIsAsTallAsItsTextAndTheHeadAsItsModelSays) {
    const std::string longText = std::string(40, 'x') + " " + std::string(60, 'y') + " " + std::string(80, 'z');
    // The text is spliced into the JSON without escaping, which works because it holds nothing but
    // letters and spaces.
    server->enqueue("Sdkcomments/listscomments",
                    json(R"({"a":1,"b":"","c":{"lists":[{"id":1,"content":"短"},{"id":2,"content":")" + longText +
                         R"("}],"now_page":1,"total_page":1}})"));
    auto model = comment(R"("id":23,"content":")" + longText + R"(")");
    ASSERT_TRUE(open(model));
    ASSERT_EQ(page->dataSource().size(), 2u);
    const CGFloat shortRow =
        page->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)).size.height;
    const CGFloat longRow =
        page->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0)).size.height;
    EXPECT_GT(shortRow, 60);
    EXPECT_GT(longRow, shortRow + 20);
    // The head is measured once: a later change of the text keeps its height.
    const double measured = model->headH();
    EXPECT_GT(measured, 147.5 + 30);
    EXPECT_EQ(page->headView()->frame().size.height, measured);
    model->setContent(Value("短"));
    EXPECT_EQ(model->headH(), measured);
    // Its text ends above the "全部回复" strip.
    auto head = page->headView();
    // The frames of the labels are only final after a layout pass, so it is forced before they are
    // measured.
    head->layoutIfNeeded();
    EXPECT_LE(CGRectGetMaxY(head->timeL()->frame()), head->frame().size.height - 38);
}

// true: the device has a bottom safe-area inset (34 points).
class ZQPingTwoVCLayoutTest : public ZQPingTwoVCTest, public testing::WithParamInterface<bool> {
protected:
    // The profile is changed first and the screen reloaded after it, so that the window made later
    // by open() takes over the new insets. With the parameter true the profile keeps its own
    // insets.
    void SetUp() override {
        ZQPingTwoVCTest::SetUp();
        if (!GetParam())
            DeviceProfile::shared()->setValue(
                "safeAreaInsets", Value::dictionary({{"top", 20.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}}));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        portrait();
    }
};

// Runs once for each kind of device. The bar must end exactly at the inset, and the table must
// fill the room between the navigation bar and the bar without a gap or an overlap.
TEST_P(ZQPingTwoVCLayoutTest, TheBarSitsAtTheBottomAndTheTableBelowTheNavigationBar) {
    ASSERT_TRUE(open(comment(R"("id":22,"content":"第22条评论")")));
    const CGRect b = page->view()->bounds();
    // Under the navigation bar (a status bar of 47 or 20 points, and 44).
    const CGFloat inset = GetParam() ? 34 : 0, top = GetParam() ? 91 : 64;
    EXPECT_EQ(page->inputView()->frame().size.height, 44);
    EXPECT_EQ(CGRectGetMaxY(page->inputView()->frame()), b.size.height - inset);
    EXPECT_EQ(page->tableView()->frame().origin.y, top);
    EXPECT_EQ(CGRectGetMaxY(page->tableView()->frame()), page->inputView()->frame().origin.y);
    EXPECT_EQ(page->tableView()->frame().size.width, b.size.width);
}

// testing::Bool() runs the test with false and with true; the lambda gives the two runs readable
// names in the report.
INSTANTIATE_TEST_SUITE_P(Devices, ZQPingTwoVCLayoutTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "BottomInset" : "NoInset"; });

// The gold reward is shown as the server sent it: a fraction stays.
TEST_F(ZQPingTwoVCTest, TheGoldRewardKeepsItsFraction) {
    // 12.5 has an exact binary form, so the expected text needs no rounding; cutting it to a whole
    // number would show 12 instead.
    ASSERT_TRUE(open(comment(R"("id":24,"content":"第24条评论","level":1,"goldcoin":12.5,"vippic":"")")));
    auto head = page->headView();
    EXPECT_FALSE(head->goldView()->isHidden());
    EXPECT_EQ(head->goldL()->text().str(), "奖励12.5金币");
}

}  // namespace
