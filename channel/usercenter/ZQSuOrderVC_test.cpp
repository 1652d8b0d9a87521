// The reservations opened from the home page against the fake: the
// requests as the fake decoded them, the rows (tags, badge, the reused
// cell), the bar button to "我的预约" and its list to "已全部加载完毕", a tap
// opening the box page, and a refusal, a server error, a time-out and wrong
// shapes.
#include "channel/usercenter/ZQSuOrderVC.h"

#include <gtest/gtest.h>

#include "channel/core/NSString+URLEncode.h"
#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuMyOrderVC.h"
#include "channel/usercenter/ZQSuOrderCell.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIApplicationURLRouter.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshAutoNormalFooter.h"

namespace ZQSuOrderVC_test {

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using usercenter_test::UserCenterTest;
using Params = std::map<std::string, std::string>;

// The parsed result is dereferenced directly, so the text has to be valid JSON.
ChannelReply plainJson(const char* text) { return ChannelReply::plain(*sandbox::channel::parseJson(text, true)); }

// Gives the tests an account on the fake server, a router that records opened addresses, and the
// way from the home page to the list.
class ZQSuOrderVCTest : public UserCenterTest {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
        // Small enough for the 13 games asserted below to need three pages: 5, 5 and 3.
        server->setLedgerPageSize(5);
        router = std::make_shared<UIRecordingURLRouter>();
        app()->setURLRouter(router);
    }
    // Opens the centre, then the reservations by the home's shortcut.
    std::shared_ptr<ZQSuOrderVC> openReservations(bool waitForFirst = true) {
        auto tabBar = openCentre();
        if (!tabBar) return nullptr;
        home = tabRoot<ZQSuUserVC>(tabBar, 0);
        if (!home) return nullptr;
        waitForRequests("sdkhomexiaov2/index");
        waitForCallsDelivered();
        auto button = std::dynamic_pointer_cast<UIButton>(home->btnsView()->viewWithTag(13));
        // A missing button or a failed tap gives null, which the calling tests turn into a failure
        // with ASSERT_TRUE.
        if (!button || !driver().tap(button)) return nullptr;
        // Lets the push run, so that the new page is the navigation controller's top one.
        advance(1);
        updateScreen();
        auto page = std::dynamic_pointer_cast<ZQSuOrderVC>(home->navigationController()->topViewController());
        if (page && waitForFirst) waitForLoad("Sdkhome/bookinglist", 1);
        return page;
    }
    // Waits until the route has been asked count times, the replies are delivered and the screen
    // is updated. The count is a running total: after the first page, the second load is awaited
    // with 2, not 1.
    void waitForLoad(const std::string& route, size_t count) {
        waitForRequests(route, count);
        waitForCallsDelivered();
        advance(0.5);
        drainMainRunLoop();
        updateScreen();
    }
    // Null when the cell is of another class or the table has none for the row; as in UIKit, cells
    // exist for visible rows.
    static std::shared_ptr<ZQSuOrderCell> cellAt(const std::shared_ptr<ZQSuOrderVC>& page, int64_t row) {
        return std::dynamic_pointer_cast<ZQSuOrderCell>(
            page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
    // The texts of the visible tag labels, in label order. Hidden ones are left out, so stale text
    // in a hidden label has to be checked separately.
    static std::vector<std::string> shownTags(const std::shared_ptr<ZQSuOrderCell>& cell) {
        std::vector<std::string> tags;
        for (int i = 0; i < 3; ++i)
            if (auto label = cell->tagLabel(i); label && !label->isHidden()) tags.push_back(label->text().str());
        return tags;
    }
    // The page number is a string here, although the page sends an integer, because the fake keeps
    // decoded parameters as text. The whole map is compared, so an additional or missing parameter
    // fails a test as well.
    static Params listParams(const std::string& page) {
        return {{"username", "u100"}, {"type", "ios"}, {"cpsId", "9"}, {"pagecode", page}};
    }
    std::shared_ptr<ZQSuUserVC> home;
    std::shared_ptr<UIRecordingURLRouter> router;
};

TEST_F(ZQSuOrderVCTest, TheFirstPageShowsTheGamesWithTheirTagsAndBadges) {
    auto page = openReservations();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->navTitleL()->text().str(), "游戏预约");
    EXPECT_EQ(server->requestsTo("Sdkhome/bookinglist").at(0).params, listParams("1"));
    ASSERT_EQ(page->dataSource().size(), 5u);
    EXPECT_EQ(page->totalPage(), 3);
    EXPECT_EQ(page->tableView()->rowHeight(), 90);
    auto first = cellAt(page, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nameL()->text().str(), "预约游戏1");
    EXPECT_EQ(first->showL()->text().str(), "上线送648 100M 1000人在玩");
    EXPECT_EQ(shownTags(first), std::vector<std::string>{" 首充送VIP "});
    EXPECT_FALSE(first->tagL()->isHidden());
    EXPECT_EQ(first->tagL()->text().str(), "  0.2折  ");
    auto fifth = cellAt(page, 4);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(shownTags(fifth), (std::vector<std::string>{" 首充送VIP ", " 每日礼包 ", " 月卡返利 "}))
        << "the first three of five";
    auto third = cellAt(page, 2);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->tagL()->isHidden()) << "no discount";

    // Any game opens the box page in the browser.
    ShareVale::sharedInstance()->setIosWapBoxUrl(Value(server->boxPageURL() + "?ag=9"));
    // Calls the delegate method directly. The address is read at the moment of the tap, so it is
    // set just before; row 3 stands for any row, as the index path is ignored.
    page->tableViewDidSelectRowAtIndexPath(*page->tableView(), NSIndexPath::indexPathForRowInSection(3, 0));
    ASSERT_EQ(router->opened().size(), 1u);
    EXPECT_EQ(router->opened()[0].description(), server->boxPageURL() + "?ag=9");
    EXPECT_TRUE(server->checkFailures().empty());
}

// Fills one cell twice without a table, the second time with a game that has none of the first
// one's extras, so whatever the first left behind would show.
TEST_F(ZQSuOrderVCTest, AReusedCellShowsNothingOfItsPreviousGame) {
    auto nib = UINib::nibWithNibNameBundle("ZQSuOrderCell", NSString_URLEncode::getSdkBundle());
    ASSERT_TRUE(nib);
    const Value objects = nib->instantiateWithOwnerOptions(Value(), Value());
    ASSERT_TRUE(objects.isArray() && objects.count() > 0);
    auto cell = objects[0].as<ZQSuOrderCell>();
    ASSERT_TRUE(cell);
    cell->setModel(ZQSuOrderModel::withRow(Value::dictionary(
        {{"gamename", "甲"}, {"box_discount", "0.5折"}, {"fuli", Value::array({Value("礼包"), Value("返利")})}})));
    EXPECT_FALSE(cell->tagL()->isHidden());
    EXPECT_EQ(shownTags(cell).size(), 2u);
    // An empty discount and null for both "fuli" and "welfare" are the inputs that must clear the
    // badge and the tags.
    cell->setModel(ZQSuOrderModel::withRow(Value::dictionary(
        {{"gamename", "乙"}, {"box_discount", ""}, {"fuli", Value::null()}, {"welfare", Value::null()}})));
    EXPECT_TRUE(cell->tagL()->isHidden());
    EXPECT_EQ(cell->tagL()->text().str(), "");
    EXPECT_TRUE(shownTags(cell).empty());
    // The text is checked besides the hidden flag, since shownTags skips hidden labels.
    EXPECT_EQ(cell->tagLabel(0)->text().str(), "");
    // "(null)" is what Foundation's formatting prints for a nil object.
    EXPECT_EQ(cell->showL()->text().str().find("(null)"), std::string::npos);
}

TEST_F(ZQSuOrderVCTest, TheBarButtonOpensMyReservationsWhichEndAfterTheirOnlyPage) {
    auto page = openReservations();
    ASSERT_TRUE(page);
    auto item = page->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->customView());
    // The bar item shows a holder view, and the button is its first subview.
    EXPECT_EQ(item->customView()->subviews().at(0), page->navBtn());
    EXPECT_EQ(page->navBtn()->titleForState(UIControlStateNormal).str(), "我的预约");
    EXPECT_EQ(page->navBtn()->bounds().size, CGSizeMake(80, 25));
    ASSERT_TRUE(driver().tap(page->navBtn()));
    advance(1);
    auto mine = std::dynamic_pointer_cast<ZQSuMyOrderVC>(page->navigationController()->topViewController());
    ASSERT_TRUE(mine);
    waitForLoad("Sdkhome/mybookinglist", 1);
    EXPECT_EQ(server->requestsTo("Sdkhome/mybookinglist").at(0).params, listParams("1"));
    EXPECT_EQ(mine->navTitleL()->text().str(), "我的预约");
    EXPECT_FALSE(mine->navigationItem()->rightBarButtonItem());
    // Five rows equal the page size, so the row count alone would not tell that the list has
    // ended; the footer's state below does.
    EXPECT_EQ(mine->dataSource().size(), 5u);
    auto footer =
        std::dynamic_pointer_cast<ZQRefreshAutoNormalFooter>(UIScrollView_ZQRefresh::ZQ_footer(*mine->tableView()));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
    EXPECT_EQ(footer->stateLabel()->text().str(), "已全部加载完毕");
}

TEST_F(ZQSuOrderVCTest, TheNextPagesAppendUntilTheLast) {
    auto page = openReservations();
    ASSERT_TRUE(page);
    // Page and request count run together: request 1 was the opening load, so page 2 is request 2
    // and page 3 is request 3.
    for (int next = 2; next <= 3; ++next) {
        page->tableViewDidTriggerFooterRefresh();
        waitForLoad("Sdkhome/bookinglist", static_cast<size_t>(next));
        EXPECT_EQ(server->requestsTo("Sdkhome/bookinglist").back().params, listParams(std::to_string(next)));
    }
    // 5 + 5 + 3, which also shows that later pages are appended rather than replacing the first.
    EXPECT_EQ(page->dataSource().size(), 13u);
    EXPECT_EQ(page->page(), 3);
    EXPECT_EQ(UIScrollView_ZQRefresh::ZQ_footer(*page->tableView())->state(), ZQRefreshStateNoMoreData);
}

// Both device profiles: the table starts under the bar, lower on a screen
// with a bottom inset, and reaches down to the home indicator's band.
struct ProfileCase {
    const char* name;
    double top, bottom;
    CGFloat tableTop;
};

class OrderProfileTest : public ZQSuOrderVCTest, public ::testing::WithParamInterface<ProfileCase> {
protected:
    // The base SetUp comes first; the insets are then in place before the test opens the page, so
    // that its first layout already uses them.
    void SetUp() override {
        ZQSuOrderVCTest::SetUp();
        const ProfileCase& c = GetParam();
        DeviceProfile::shared()->setValue(
            "safeAreaInsets", Value::dictionary({{"top", c.top}, {"left", 0.0}, {"bottom", c.bottom}, {"right", 0.0}}));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        portrait();
    }
};

TEST_P(OrderProfileTest, TheTableStartsUnderTheBar) {
    auto page = openReservations();
    ASSERT_TRUE(page);
    // Makes sure the profile took effect; without it the positions below would say nothing about
    // the insets.
    ASSERT_EQ(UIApplication::sharedApplication()->keyWindow()->safeAreaInsets().bottom, GetParam().bottom);
    EXPECT_EQ(page->tableView()->frame().origin.y, GetParam().tableTop);
    // With no bottom inset this is the full height, so the centre's tab bar must take no room on
    // the pushed page.
    EXPECT_EQ(CGRectGetMaxY(page->tableView()->frame()), page->view()->bounds().size.height - GetParam().bottom);
    EXPECT_EQ(page->dataSource().size(), 5u);
}

// Both tops are the inset plus a bar of 44: 20 + 44 = 64 and 47 + 44 = 91.
INSTANTIATE_TEST_SUITE_P(Profiles, OrderProfileTest,
                         ::testing::Values(ProfileCase{"NoInset", 20, 0, 64}, ProfileCase{"BottomInset", 47, 34, 91}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OrderBadCase {
    const char* name;
    // Prepares the fake for the second request; the first has been answered by then.
    std::function<void(sandbox::channel::ChannelServer&)> arrange;
    const char* toast;
    size_t rows;
};

class OrderBadReplyTest : public ZQSuOrderVCTest, public ::testing::WithParamInterface<OrderBadCase> {};

// A bad first page asked for while the list shows the fake's five games: a
// refusal or a failure keeps them, a good reply with no list empties it.
TEST_P(OrderBadReplyTest, TheListStaysSound) {
    auto page = openReservations();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->dataSource().size(), 5u);
    // Arranged after the good first load, so that the list has rows to keep or lose.
    GetParam().arrange(*server);
    page->tableViewDidTriggerHeaderRefresh();  // the page's first load, again
    waitForRequests("Sdkhome/bookinglist", 2);
    if (GetParam().toast) waitForToast(GetParam().toast);
    // In the slow case the failure comes with the time-out, so the rows are counted only after it.
    waitForCallsPastTheirTimeOut();
    drainMainRunLoop();
    advance(0.5);
    updateScreen();
    EXPECT_EQ(page->dataSource().size(), GetParam().rows);
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), static_cast<int64_t>(GetParam().rows));
    for (size_t i = 0; i < page->dataSource().size(); ++i) {
        auto row = cellAt(page, static_cast<int64_t>(i));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->showL()->text().str().find("(null)"), std::string::npos);
    }
}

// An object in place of the list counts as a good reply with no rows, so that case ends at 0 like
// the empty list.
INSTANTIATE_TEST_SUITE_P(
    Replies, OrderBadReplyTest,
    ::testing::Values(
        OrderBadCase{"Refused",
                     [](auto& s) { s.enqueue("Sdkhome/bookinglist", plainJson(R"({"a":0,"b":"暂无预约游戏"})")); },
                     "暂无预约游戏", 5},
        OrderBadCase{"ServerError", [](auto& s) { s.setFault("Sdkhome/bookinglist", Fault::Status500); }, nullptr, 5},
        OrderBadCase{"Closed", [](auto& s) { s.setFault("Sdkhome/bookinglist", Fault::Closed); }, nullptr, 5},
        OrderBadCase{"Slow", [](auto& s) { s.setFault("Sdkhome/bookinglist", Fault::Slow); }, nullptr, 5},
        OrderBadCase{
            "EmptyList",
            [](auto& s) { s.enqueue("Sdkhome/bookinglist", plainJson(R"({"a":1,"lists":[],"total_page":0})")); },
            nullptr, 0},
        OrderBadCase{"ListsAnObject",
                     [](auto& s) { s.enqueue("Sdkhome/bookinglist", plainJson(R"({"a":1,"lists":{"id":1}})")); },
                     nullptr, 0},
        OrderBadCase{"NullsAndStrayRows",
                     [](auto& s) {
                         // There is no "a", so the reply is accepted. The first row is a
                         // dictionary and stays, although its fields are null and its "fuli" is no
                         // array; "row" and 3 are no dictionaries and drop out, which leaves 1.
                         s.enqueue("Sdkhome/bookinglist",
                                   plainJson(R"({"lists":[{"id":null,"gamename":null,"fuli":"x","downloadnum":null},)"
                                             R"("row",3],"now_page":1,"total_page":1})"));
                     },
                     nullptr, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace ZQSuOrderVC_test
