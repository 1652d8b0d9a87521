// The sub-account page pushed from the home, on the landscape screen: the list
// as the fake keeps it, rows that expand, adding and renaming through the name
// dialog confirmed with the keyboard up (the name length table), refusals and
// failures, and the home's logout from it.
#include "channel/usercenter/ZQSuSubNameVC.h"

#include <gtest/gtest.h>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuSuNameCell.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "platform/ui/LandscapeTestSupport.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIKeyboard.h"
#include "uikit/hud/ZQProgressHUD.h"

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using sandbox::channel::SubAccount;
using usercenter_test::UserCenterTest;

class ZQSuSubNameVCTest : public UserCenterTest {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        // As the player holds the game: the name dialog's keyboard covers
        // the lower half of a landscape screen.
        landscape_test::holdInLandscape(landscape_test::Profile::Notched);
        server->addAccount("u100", "secret1");
        SubAccount warrior{1, "战士", "u100_x1", "s1", "1700000000", false};
        warrior.roleName = "剑客";
        warrior.roleLevel = "30";
        warrior.zoneName = "一区";
        SubAccount mage{2, "法师", "u100_x2", "s2", "1700000001", true};
        server->setSubAccounts("u100", {warrior, mage});
    }

    // The centre opened, its home's summary in, and the sub-account page
    // pushed with its first list shown.
    std::shared_ptr<ZQSuSubNameVC> openPage() {
        tabBar = openCentre();
        home = tabRoot<ZQSuUserVC>(tabBar, 0);
        if (!home) return nullptr;
        waitFor([&] { return !home->dic().isNil(); }, "the summary");
        const size_t before = server->requestsTo("Sdkhome/myxiaohao").size();
        home->goToSubNameVC();
        advance(1);
        auto page = std::dynamic_pointer_cast<ZQSuSubNameVC>(home->navigationController()->topViewController());
        if (!page) return nullptr;
        waitForList(page, before + 1);
        return page;
    }
    // Until the list asked for the `count`th time has been answered and handled.
    void waitForList(const std::shared_ptr<ZQSuSubNameVC>& page, size_t count) {
        waitForRequests("Sdkhome/myxiaohao", count);
        waitForCallsDelivered("the list");
        page->tableView()->layoutIfNeeded();
    }
    // The row's cell, dragged into sight first as the player does (the
    // landscape screen shows only a few rows); null when there is none.
    std::shared_ptr<ZQSuSuNameCell> cellAt(const std::shared_ptr<ZQSuSubNameVC>& page, int64_t row) {
        auto table = page->tableView();
        const auto path = NSIndexPath::indexPathForRowInSection(row, 0);
        if (row < table->numberOfRowsInSection(0))
            (void)driver().dragRectIntoSight(table, table->rectForRowAtIndexPath(path));
        return std::dynamic_pointer_cast<ZQSuSuNameCell>(table->cellForRowAtIndexPath(path));
    }
    std::shared_ptr<UIAlertController> shownAlert(const std::shared_ptr<ZQSuSubNameVC>& page) {
        return std::dynamic_pointer_cast<UIAlertController>(page->presentedViewController());
    }
    // Types `name` into the dialog shown and confirms it with the keyboard
    // still up, as the player does: the dialog rises above the keyboard on
    // the landscape screen, where the keyboard would cover its buttons.
    void confirmName(const std::shared_ptr<ZQSuSubNameVC>& page, const std::string& title, const std::string& name) {
        advance(0.5);
        auto alert = shownAlert(page);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title().str(), title);
        ASSERT_EQ(alert->textFields().size(), 1u);
        auto field = alert->textFields()[0];
        EXPECT_EQ(field->placeholder().str(), "名称不能超过8个字符");
        if (name.empty()) {
            ASSERT_TRUE(driver().tap(field));
        } else {
            ASSERT_TRUE(typeInto(field, name));
        }
        advance(0.5);
        ASSERT_TRUE(UIKeyboardManager::isShown()) << "the keyboard is up";
        auto confirmed = tapTitle("确认");
        ASSERT_TRUE(confirmed) << confirmed.reason;
        advance(0.5);
    }
    // Until neither the progress HUD nor a toast is over the page.
    void waitForNoOverlay(const std::shared_ptr<ZQSuSubNameVC>& page) {
        waitFor(
            [&] {
                advance(0.1);
                for (const auto& sub : page->view()->subviews())
                    if (std::dynamic_pointer_cast<ZQProgressHUD>(sub)) return false;
                return true;
            },
            "no HUD or toast over the page");
    }
    // A tap on the row's name (the row is selected through the table).
    TouchDriver::Result tapRow(const std::shared_ptr<ZQSuSubNameVC>& page, int64_t row) {
        auto cell = cellAt(page, row);
        if (!cell) return TouchDriver::Result::failure("no row");
        const CGRect name = cell->nameL()->frame();
        return driver().tapAt(cell->convertPointToView(CGPointMake(CGRectGetMidX(name), CGRectGetMidY(name)), nullptr));
    }
    static std::string textOf(const std::shared_ptr<UILabel>& label) {
        return label && label->text().isString() ? label->text().str().str() : "";
    }

    std::shared_ptr<ZQSuTabBarVC> tabBar;
    std::shared_ptr<ZQSuUserVC> home;
};

TEST_F(ZQSuSubNameVCTest, ItListsTheSubAccountsAndARowExpandsToTheRole) {
    auto page = openPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title().str(), "小号管理");
    EXPECT_EQ(textOf(page->nameL()), "u100");
    EXPECT_EQ(page->iconUrl().str(), home->dic()["uinfo"]["avatar"].str());
    EXPECT_EQ(
        server->requestsTo("Sdkhome/myxiaohao").back().params,
        (std::map<std::string, std::string>{{"username", "u100"}, {"gid", "77"}, {"cpsId", "9"}, {"appid", "1001"}}));
    ASSERT_EQ(page->tableView()->numberOfRowsInSection(0), 2);
    auto first = cellAt(page, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(textOf(first->nameL()), "战士");
    EXPECT_TRUE(first->lastL()->isHidden());
    EXPECT_FALSE(cellAt(page, 1)->lastL()->isHidden());
    EXPECT_TRUE(first->titlesView()->isHidden());
    EXPECT_EQ(first->frame().size.height, ZQSuSubNameVC::kFoldedHeight);

    ASSERT_TRUE(driver().tap(first->btn())) << driver().lastFailure();
    page->tableView()->layoutIfNeeded();
    first = cellAt(page, 0);
    EXPECT_EQ(first->frame().size.height, ZQSuSubNameVC::kExpandedHeight);
    EXPECT_FALSE(first->titlesView()->isHidden());
    EXPECT_TRUE(first->btn()->isSelected());
    EXPECT_EQ(first->btnBottom()->constant(), 40);
    EXPECT_EQ(textOf(first->roleL()), "角色名：剑客");
    EXPECT_EQ(textOf(first->levelL()), "等级：30");
    EXPECT_EQ(textOf(first->serverL()), "区服：一区");
    EXPECT_EQ(cellAt(page, 1)->frame().size.height, ZQSuSubNameVC::kFoldedHeight);
    EXPECT_TRUE(server->checkFailures().empty());
}

// Names as typed: 1 to 8 text units are sent as they stand, others refused
// before any request.
TEST_F(ZQSuSubNameVCTest, ANewNameIsOneToEightTextUnits) {
    auto page = openPage();
    ASSERT_TRUE(page);
    const std::pair<std::string, bool> cases[] = {
        {"八个字符的小号名", true},     // 8
        {"九个字符的小号名称", false},  // 9
        {"", false},
        {"\xF0\x9F\x98\x80六个字的名字", true},     // an astral character counts 2: 8
        {"\xF0\x9F\x98\x80七个字的小号名", false},  // 9
        {" a b ", true},
    };
    for (const auto& [name, sent] : cases) {
        SCOPED_TRACE(name);
        const size_t adds = server->requestsTo("loginxiao/addxiaohao").size();
        const size_t lists = server->requestsTo("Sdkhome/myxiaohao").size();
        {
            auto t = tapTitle("添加小号");
            ASSERT_TRUE(t) << t.reason;
        }
        ASSERT_NO_FATAL_FAILURE(confirmName(page, "添加新小号", name));
        if (!sent) {
            waitForToast("请输入有效字符");
            waitForNoOverlay(page);  // the toast goes
            EXPECT_EQ(server->requestsTo("loginxiao/addxiaohao").size(), adds);
            continue;
        }
        waitForList(page, lists + 1);
        ASSERT_EQ(server->requestsTo("loginxiao/addxiaohao").size(), adds + 1);
        EXPECT_EQ(
            server->requestsTo("loginxiao/addxiaohao").back().params,
            (std::map<std::string, std::string>{{"z", "u100"}, {"c", "77"}, {"e", "9"}, {"f", "1001"}, {"x", name}}));
        waitForNoOverlay(page);
        auto added = cellAt(page, page->tableView()->numberOfRowsInSection(0) - 1);
        ASSERT_TRUE(added);
        EXPECT_EQ(textOf(added->nameL()), name);
    }
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ZQSuSubNameVCTest, RenamingSendsTheSubAccountsUserNameAndFoldsTheRows) {
    auto page = openPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(driver().tap(cellAt(page, 0)->btn()));
    const size_t lists = server->requestsTo("Sdkhome/myxiaohao").size();
    ASSERT_TRUE(tapRow(page, 1));
    ASSERT_NO_FATAL_FAILURE(confirmName(page, "修改小号昵称", "新名字"));
    waitForList(page, lists + 1);
    EXPECT_EQ(
        server->requestsTo("Sdkhome/editxiaohao").back().params,
        (std::map<std::string, std::string>{
            {"username", "u100"}, {"gid", "77"}, {"appid", "1001"}, {"xiaohao", "u100_x2"}, {"nickname", "新名字"}}));
    EXPECT_EQ(textOf(cellAt(page, 1)->nameL()), "新名字");
    EXPECT_EQ(cellAt(page, 0)->frame().size.height, ZQSuSubNameVC::kFoldedHeight) << "a new list folds every row";

    // A name another sub-account has: the server's word, the list as it was.
    ASSERT_TRUE(tapRow(page, 1));
    ASSERT_NO_FATAL_FAILURE(confirmName(page, "修改小号昵称", "战士"));
    waitForToast("小号名称已存在");
    waitForCallsDelivered();
    waitForNoOverlay(page);
    EXPECT_EQ(server->requestsTo("Sdkhome/myxiaohao").size(), lists + 1);
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ZQSuSubNameVCTest, RefusalsAndFailuresLeaveTheListAsItWas) {
    auto page = openPage();
    ASSERT_TRUE(page);
    // Add refused: "小号" and the server's message.
    {
        auto t = tapTitle("添加小号");
        ASSERT_TRUE(t) << t.reason;
    }
    ASSERT_NO_FATAL_FAILURE(confirmName(page, "添加新小号", "战士"));
    waitForToast("小号小号名称已存在");
    waitForCallsDelivered();
    waitForNoOverlay(page);

    // Add failed: only the HUD goes.
    server->setFault("loginxiao/addxiaohao", Fault::Status500, 1);
    {
        auto t = tapTitle("添加小号");
        ASSERT_TRUE(t) << t.reason;
    }
    ASSERT_NO_FATAL_FAILURE(confirmName(page, "添加新小号", "弓手"));
    waitForCallsDelivered();
    waitForNoOverlay(page);
    EXPECT_FALSE(toastShown("服务器错误"));

    // Rename failed: the server error.
    server->setFault("Sdkhome/editxiaohao", Fault::Status500, 1);
    ASSERT_TRUE(tapRow(page, 0));
    ASSERT_NO_FATAL_FAILURE(confirmName(page, "修改小号昵称", "弓手"));
    waitForToast("服务器错误");
    waitForCallsDelivered();
    waitForNoOverlay(page);

    // The list refused: the rows stay; a list of the wrong kind: no rows; a failure: the server error.
    const std::pair<const char*, int64_t> replies[] = {{R"({"a":0,"b":"no"})", 2}, {R"({"a":1,"c":{"x":1}})", 0}};
    for (const auto& [json, rows] : replies) {
        server->enqueue("Sdkhome/myxiaohao", ChannelReply::coded(*sandbox::channel::parseJson(json, true)));
        const size_t lists = server->requestsTo("Sdkhome/myxiaohao").size();
        page->loadData();
        waitForList(page, lists + 1);
        EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), rows) << json;
    }
    server->setFault("Sdkhome/myxiaohao", Fault::Status500, 1);
    page->loadData();
    waitForToast("服务器错误");
    waitForCallsDelivered();
}

TEST_F(ZQSuSubNameVCTest, ItsLogoutIsTheHomesLogout) {
    std::vector<std::string> codes;
    DUVHelperBtn::shared()->setFailedBlock([&](const Value&, const Value& code) { codes.push_back(code.str()); });
    auto page = openPage();
    ASSERT_TRUE(page);
    std::shared_ptr<UIView> logout;
    for (const auto& sub : page->view()->subviews())
        if (sub->accessibilityIdentifier().isString() && sub->accessibilityIdentifier().str() == "sub_logout")
            logout = sub;
    ASSERT_TRUE(logout);
    ASSERT_TRUE(driver().tap(logout)) << driver().lastFailure();
    advance(1);
    EXPECT_EQ(codes, std::vector<std::string>{"-9"});
    EXPECT_EQ(ShareVale::sharedInstance()->loginStyle(), 2u);
    EXPECT_EQ(DUVHelperBtn::shared()->keyWindow(), nullptr);
}

}  // namespace
