// The sub-account choice against the fake: the list with its marker, an
// empty list, adding by name (the 8-character rule), choosing with the login
// log (accepted, frozen, unreachable), one request at a time, and the dead
// ends that send the player back to the login panes.
#include "channel/screens/ZQSubView.h"

#include <gtest/gtest.h>

#include "channel/core/ShareVale.h"
#include "channel/screens/ScreensTestSupport.h"
#include "channel/screens/ZQSubViewCell.h"
#include "channel/views/UIView+Extension.h"
#include "platform/ui/UIAlertController.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

using sandbox::channel::SubAccount;
using screens_test::ScreensTest;

// Each test starts with account u100 signed in and the view on the game window, but with no list
// requested yet: a test calls loadRows or loadData itself.
class ZQSubViewTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        server->addAccount("u100", "123456");
        // The two flags closing each entry are "used last" and "frozen", so row 0 is plain, row 1
        // carries the marker and row 2 is refused when chosen.
        server->setSubAccounts("u100", {{11, "战士", "u100_1", "sign-11", "1700000001", false, false},
                                        {12, "法师", "u100_2", "sign-12", "1700000002", true, false},
                                        {13, "冻结号", "u100_3", "sign-13", "1700000003", false, true}});
        // Set before any load, because the list request and the name label both take the user from
        // here.
        ShareVale::sharedInstance()->setUserName(Value("u100"));
        view = std::static_pointer_cast<ZQSubView>(UIView_Extension::ViewFromXib(NSClassFromString("ZQSubView")));
        ASSERT_TRUE(view);
        view->setMyVC(gameWindow->rootViewController());
        // The blocks only record, so a test tells from chosen and deadEnds which way the view
        // ended.
        view->setLoginBlock([this](const std::shared_ptr<ZQSubViewModel>& model) { chosen.push_back(model); });
        view->setDeadEndBlock([this] { ++deadEnds; });
        view->setCenter(CGPointMake(422, 195));
        gameWindow->addSubview(view);
        updateScreen();
    }
    void TearDown() override {
        // Runs out pending timers and main-thread work while the fixture still stands, since the
        // view's blocks capture it.
        advance(3);
        drainMainRunLoop();
        ScreensTest::TearDown();
    }

    // Waits for the exact row count, so it shows that a reload happened only when the count
    // differs from the one before.
    void loadRows(size_t count) {
        view->loadData();
        waitFor([&] { return view->dataSource().size() == count; }, "the rows");
        updateScreen();
    }
    // Null when the table gives no cell for the row or one of another class, so ask only for rows
    // already loaded and laid out.
    std::shared_ptr<ZQSubViewCell> cellAt(int64_t row) {
        return std::dynamic_pointer_cast<ZQSubViewCell>(
            view->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
    // Null while nothing is presented, or when what is presented is not an alert.
    std::shared_ptr<UIAlertController> shownAlert() {
        return std::dynamic_pointer_cast<UIAlertController>(
            gameWindow->rootViewController()->presentedViewController());
    }
    // Types the name into the add dialog and confirms it.
    void addByName(const std::string& name) {
        // A failed ASSERT leaves only this helper; the calling test carries on after it.
        ASSERT_TRUE(tapTitle("添加小号"));
        advance(0.5);
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->textFields().size(), 1u);
        EXPECT_EQ(alert->textFields()[0]->placeholder().str(), "名称不能超过8个字符");
        // For an empty name the field is left untouched, so the dialog is confirmed with no text
        // at all.
        if (!name.empty()) {
            ASSERT_TRUE(typeInto(alert->textFields()[0], name));
        }
        // Confirmed with the keyboard up, as the player does: the dialog
        // rises above it.
        EXPECT_TRUE(UIKeyboardManager::isShown());
        {
            auto t = tapTitle("确认");
            ASSERT_TRUE(t) << t.reason;
        }
        advance(0.5);
    }

    std::shared_ptr<ZQSubView> view;
    std::vector<std::shared_ptr<ZQSubViewModel>> chosen;
    int deadEnds = 0;
};

TEST_F(ZQSubViewTest, ItListsTheSubAccountsWithTheLastUsedMarked) {
    loadRows(3);
    EXPECT_EQ(view->nameL()->text().str(), "u100");
    auto request = server->requestsTo("loginxiao/xiaohao").at(0);
    // The whole map is compared, so an additional parameter fails the test just as a missing one
    // does.
    EXPECT_EQ(request.params, (std::map<std::string, std::string>{
                                  {"z", "u100"}, {"c", "77"}, {"e", "9"}, {"f", "1001"}, {"t", "ios"}}));
    EXPECT_EQ(cellAt(0)->nameL()->text().str(), "战士");
    EXPECT_TRUE(cellAt(0)->lastL()->isHidden());
    EXPECT_FALSE(cellAt(1)->lastL()->isHidden());
    EXPECT_EQ(view->dataSource()[1]->xiaohao_id().description(), "12");
    EXPECT_DOUBLE_EQ(view->tableView()->rowHeight(), 55);
    EXPECT_EQ(view->dataSource()[1]->sign().str(), "sign-12");
    // A sub-account's sign must stay out of the log even though the view's model holds it.
    EXPECT_FALSE(log().contains("sign-12")) << "no sub-account's sign in the log";
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ZQSubViewTest, AnEmptyListToastsTheServersMessageAndKeepsTheRows) {
    loadRows(3);
    // Emptied only after three rows are shown, so the count below proves that an empty reply does
    // not clear them.
    server->setSubAccounts("u100", {});
    view->loadData();
    waitForToast("暂无小号");
    EXPECT_EQ(view->dataSource().size(), 3u);
    EXPECT_EQ(view->iconView()->image(), UIImage_ZQColor::sdkImageNamed("zq_noPic.png"));
    EXPECT_EQ(deadEnds, 0);
}

TEST_F(ZQSubViewTest, AListThatCannotBeHadSendsThePlayerBackToTheLoginPanes) {
    server->setFault("loginxiao/xiaohao", sandbox::channel::Fault::Garbage);
    view->loadData();
    waitFor([&] { return deadEnds == 1; }, "the dead end");
    // The test's block only counts, so it is the view that takes itself off the window.
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_TRUE(toastShown("服务器错误"));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(ZQSubViewTest, ANameOfOneToEightCharactersIsAddedAndTheListReplaced) {
    loadRows(3);
    // The limit counts characters, not bytes: the refused name has nine characters, while the
    // eight-character one accepted below is already 24 bytes in UTF-8.
    for (const std::string refused : {"", "九个字的小号名字啊"}) {
        addByName(refused);
        EXPECT_TRUE(toastShown("请输入有效字符")) << refused;
        // Lets the toast go, so the next round's check cannot be met by the one before.
        advance(3);
    }
    // Both names were turned down on the device, before any request was made.
    EXPECT_TRUE(server->requestsTo("loginxiao/addxiaohao").empty());
    addByName("八个字的小号名字");
    // The three rows loaded first plus the added one make 4; the new one comes last, at index 3.
    waitFor([&] { return view->dataSource().size() == 4; }, "the new list");
    auto request = server->requestsTo("loginxiao/addxiaohao").at(0);
    EXPECT_EQ(request.params.at("x"), "八个字的小号名字");
    EXPECT_EQ(request.params.at("t"), "ios");
    EXPECT_EQ(view->dataSource()[3]->nickname().str(), "八个字的小号名字");
    waitForNoHUD(view);
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ZQSubViewTest, AnAcceptedChoiceIsHandedToTheLoginController) {
    loadRows(3);
    // Noted before the tap, so that the HUD raised by the choice can be told from those already
    // there.
    auto before = hudsOver(view);
    ASSERT_TRUE(tapTitle("法师"));
    waitForHUD(view, before);
    waitFor([&] { return chosen.size() == 1; }, "the login block");
    EXPECT_EQ(chosen[0]->username().str(), "u100_2");
    EXPECT_EQ(ShareVale::sharedInstance()->xiaohao_nickName().str(), "法师");
    // This local hides the fixture's log() for the rest of the test.
    auto log = server->requestsTo("Index/adddllog").at(0);
    EXPECT_EQ(log.params.at("username"), "u100");
    EXPECT_EQ(log.params.at("xh"), "u100_2");
    EXPECT_EQ(log.params.at("version"), "8");
    EXPECT_EQ(log.params.at("gid"), "77");
    EXPECT_EQ(log.params.at("cpsId"), "9");
    // Five parameters are checked by value above; the count catches any other being added or
    // dropped.
    EXPECT_EQ(log.params.size(), 7u);
    waitForNoHUD(view);
    EXPECT_EQ(deadEnds, 0);
}

TEST_F(ZQSubViewTest, ARefusedChoiceAlertsThenGoesBackToTheLoginPanes) {
    loadRows(3);
    ASSERT_TRUE(tapTitle("冻结号"));
    waitFor([&] { return shownAlert() != nullptr; }, "the refusal alert");
    EXPECT_EQ(shownAlert()->message().str(), "该小号已被冻结");
    EXPECT_EQ(ShareVale::sharedInstance()->xiaohao_nickName().str(), "冻结号") << "set even when refused";
    // Gives the alert time to finish appearing before its button is tapped.
    advance(0.5);
    ASSERT_TRUE(tapTitle("确定"));
    advance(0.5);
    EXPECT_EQ(deadEnds, 1);
    EXPECT_EQ(view->superview(), nullptr);
    // A refused choice drops the rows, unlike an empty list reply or a refused add, which keep
    // them.
    EXPECT_TRUE(view->dataSource().empty());
    EXPECT_TRUE(chosen.empty());
}

TEST_F(ZQSubViewTest, AnUnreachableLogToastsAndAnotherChoiceMayFollowOneAtATime) {
    loadRows(3);
    // The closing 1 limits the fault to one request, so the second choice below is answered
    // normally.
    server->setFault("Index/adddllog", sandbox::channel::Fault::Status500, 1);
    ASSERT_TRUE(tapTitle("战士"));
    waitForToast("服务器错误");
    waitForNoHUD(view);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(deadEnds, 0);

    auto slow = sandbox::channel::ChannelReply::plain(*sandbox::channel::parseJson(R"({"a":1,"b":"ok"})", true));
    // The delay keeps this request outstanding while the second selection is made, which is the
    // state under test.
    slow.delay = std::chrono::milliseconds(400);
    server->enqueue("Index/adddllog", slow);
    // Forgets the failed attempt, so the count at the end covers only the requests made from here
    // on.
    server->clearRecords();
    advance(1);  // the HUD fades out
    {
        auto t = tapTitle("战士");
        ASSERT_TRUE(t) << t.reason;
    }
    // The HUD covers the rows meanwhile; a selection that gets through anyway is ignored.
    view->tableViewDidSelectRowAtIndexPath(*view->tableView(), NSIndexPath::indexPathForRowInSection(1, 0));
    waitFor([&] { return chosen.size() == 1; }, "the login block");
    // Row 0 was tapped and row 1 selected during the wait: getting row 0's name, with a single
    // request sent, shows that the second selection had no effect.
    EXPECT_EQ(chosen[0]->nickname().str(), "战士");
    EXPECT_EQ(server->requestsTo("Index/adddllog").size(), 1u);
}

// An add the server refuses shows its "msg" (or the server error when it
// says nothing) and keeps the rows; one that cannot reach the server only
// takes the HUD away.
TEST_F(ZQSubViewTest, AnAddRefusedSaysWhyAndKeepsTheRows) {
    loadRows(3);
    // A code of 0 is a refusal, and its "msg" is what the toast must show.
    server->enqueue("loginxiao/addxiaohao", sandbox::channel::ChannelReply::coded(*sandbox::channel::parseJson(
                                                R"({"code":0,"msg":"小号数量已达上限"})", true)));
    addByName("新小号");
    waitForToast("小号数量已达上限");
    EXPECT_EQ(view->dataSource().size(), 3u);
    waitForNoHUD(view);
    // Waits the toast out before the dialog is opened again.
    advance(3);

    // The same refusal without a "msg" must fall back to the general server error.
    server->enqueue("loginxiao/addxiaohao",
                    sandbox::channel::ChannelReply::coded(*sandbox::channel::parseJson(R"({"code":0})", true)));
    addByName("新小号");
    waitForToast("服务器错误");
    EXPECT_EQ(view->dataSource().size(), 3u);
    waitForNoHUD(view);
    // This toast has the very text that must be absent at the end, so it has to be gone before the
    // last add.
    advance(3);

    server->setFault("loginxiao/addxiaohao", sandbox::channel::Fault::Status500);
    addByName("新小号");
    // Three counts the two refused adds above and this one.
    waitForRequests("loginxiao/addxiaohao", 3);
    // The absence of a toast means something only once the failed reply has been delivered to the
    // view.
    waitForCallsDelivered();
    waitForNoHUD(view);
    EXPECT_FALSE(toastShown("服务器错误"));
    EXPECT_EQ(view->dataSource().size(), 3u);
}

}  // namespace
