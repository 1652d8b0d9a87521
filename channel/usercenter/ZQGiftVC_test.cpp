// The gift page in the welfare tab against the fake, on both device
// profiles: the list for the chosen sub-account and its filter, receiving
// a pack (the server's word on the top window, above the centre, then the
// code), copying a code, a refused receive, one request for a double tap,
// broken and slow servers, and replies of the wrong shape.
#include "channel/usercenter/ZQGiftVC.h"

#include <gtest/gtest.h>

#include "channel/usercenter/WelfareTestSupport.h"
#include "channel/usercenter/ZQGiftCell.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/ViewRendering.h"
#include "uikit/widgets/DUVWindowManager.h"

namespace ZQGiftVC_test {

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using usercenter_test::WelfareTest;

// The parse result is dereferenced unchecked, so `text` has to be valid JSON. The tests queue this
// coded form for "Card1/receive" and the plain form below for the pack list.
ChannelReply codedJson(const char* text) { return ChannelReply::coded(*sandbox::channel::parseJson(text, true)); }
ChannelReply plainJson(const char* text) { return ChannelReply::plain(*sandbox::channel::parseJson(text, true)); }

class ZQGiftVCTest : public WelfareTest {
protected:
    // The list loads as the view loads, so a reply meant for that first load has to be queued
    // before this call, as the wrong-shape test does. One queued later meets the next load.
    std::shared_ptr<ZQGiftVC> openGifts() {
        tab = openTab();
        return showPage<ZQGiftVC>(tab, 2, "Sdkdetail1/card");
    }
    // Lays out the page and then the table first, so a changed height constraint and reloaded rows
    // are in place before the lookup. Gives null when the row has no cell or one of another class.
    // Tests call it again after a reload instead of keeping an earlier cell.
    std::shared_ptr<ZQGiftCell> cellAt(const std::shared_ptr<ZQGiftVC>& page, int64_t row) {
        page->view()->layoutIfNeeded();
        page->tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<ZQGiftCell>(
            page->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
    size_t requests(const std::string& route) { return server->requestsTo(route).size(); }
    // The dark box of the toast showing `text` in a window, or null.
    static std::shared_ptr<UIView> toastBox(const std::shared_ptr<UIWindow>& window, const std::string& text) {
        // Looks exactly two levels down: a label with the whole text has to be a direct subview of
        // one of the window's subviews. The parent is returned, since that is the box whose colour
        // and place are checked.
        for (auto& view : window->subviews())
            for (auto& sub : view->subviews())
                if (auto label = std::dynamic_pointer_cast<UILabel>(sub); label && label->text().description() == text)
                    return view;
        return nullptr;
    }
    std::shared_ptr<ZQSuWelfareVC> tab;
};

TEST_P(ZQGiftVCTest, ThePacksOfTheChosenSubAccountFillATableAsTallAsTheirRows) {
    auto page = openGifts();
    ASSERT_TRUE(page);
    EXPECT_EQ(server->requestsTo("Sdkdetail1/card")[0].params,
              (std::map<std::string, std::string>{
                  {"appid", "1001"}, {"gid", "77"}, {"username", "u100"}, {"xiaohao_id", "5"}, {"lx", "0"}}));
    ASSERT_EQ(page->dataSource().size(), 3u);
    // Three packs of 120 each make 360.
    EXPECT_EQ(page->tableViewH()->constant(), 360);
    page->view()->layoutIfNeeded();
    // The constant alone only shows that the constraint was set; the frame after layout shows that
    // the table really took that height.
    EXPECT_EQ(page->tableView()->frame().size.height, 360);
    auto cell = cellAt(page, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(textOf(cell->nameL()), "新手礼包");
    EXPECT_EQ(textOf(cell->showL()), "金币×1000、体力×50");
    EXPECT_EQ(textOf(cell->timeL()), "有效期至：2027-01-31");
    EXPECT_EQ(cell->btn()->titleForState(UIControlStateNormal).description(), "领取");
    EXPECT_EQ(page->nowBtn(), page->oneBtn());

    // The second filter: the received packs only ("lx" 1), none yet.
    auto received = std::dynamic_pointer_cast<UIButton>(page->btnsView()->viewWithTag(11));
    ASSERT_TRUE(received);
    ASSERT_TRUE(driver().tap(received));
    // The count includes the load made on opening, so the filter's own request is the second, at
    // index 1 below.
    waitForRequests("Sdkdetail1/card", 2);
    settle();
    EXPECT_EQ(server->requestsTo("Sdkdetail1/card")[1].params.at("lx"), "1");
    EXPECT_TRUE(received->isSelected());
    EXPECT_FALSE(page->oneBtn()->isSelected());
    EXPECT_TRUE(page->dataSource().empty());
    EXPECT_EQ(page->tableViewH()->constant(), 0);
    ASSERT_TRUE(driver().tap(received));  // already chosen: nothing
    // Settling gives an unwanted third request the time to go out, so the unchanged count means
    // something.
    settle();
    EXPECT_EQ(requests("Sdkdetail1/card"), 2u);
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_P(ZQGiftVCTest, AReceivedPackShowsItsCodeWhichCopiesToThePasteboard) {
    auto page = openGifts();
    ASSERT_TRUE(page);
    auto tapped = driver().tap(cellAt(page, 0)->btn());
    ASSERT_TRUE(tapped) << tapped.reason;
    waitForToast("领取成功");
    // The server's word is on the top window, drawn above the user centre.
    auto top = DUVWindowManager::topWindow();
    ASSERT_TRUE(top);
    auto box = toastBox(top, "领取成功");
    ASSERT_TRUE(box) << "the toast is on the top window";
    // The last window in the application's list is the front one.
    EXPECT_EQ(top, UIApplication::sharedApplication()->windows().back());
    updateScreen();
    auto picture = renderScreenToContext(2);
    // Converting to a null view gives window coordinates, which are then used to find the box in
    // the picture of the screen.
    const CGRect frame = box->convertRectToView(box->bounds(), nullptr);
    // Reads the drawn picture 3 points inside the box's corner. The window order alone would not
    // show that the box is visible; a dark pixel here does. The tolerance of 60 allows for a box
    // that is not fully black.
    const uint32_t pixel = pixelAt(picture, frame.origin.x + 3, frame.origin.y + 3);
    EXPECT_TRUE(near(pixel, 0x000000FF, 60)) << std::hex << pixel;

    waitForRequests("Sdkdetail1/card", 2);  // reloaded after the yes
    settle();
    const auto receive = server->requestsTo("Card1/receive").at(0);
    EXPECT_EQ(receive.params,
              (std::map<std::string, std::string>{{"cardid", "101"}, {"username", "u100"}, {"xiaohao_id", "5"}}));
    // `params` compares values as text, where a number 5 and a string "5" look alike; `numbers`
    // tells them apart.
    EXPECT_TRUE(receive.numbers.count("xiaohao_id")) << "the sub-account goes as the number it is";
    auto cell = cellAt(page, 0);
    EXPECT_EQ(cell->btn()->titleForState(UIControlStateNormal).description(), "复制");
    EXPECT_EQ(textOf(cell->showL()), "礼包码：GIFT101X5");
    EXPECT_EQ(textOf(cell->timeL()), "进入游戏后在设置-兑换码中使用");

    ASSERT_TRUE(driver().tap(cell->btn()));
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string().description(), "GIFT101X5");
    // Runs what is already due without moving the clock, so the toast must still be missing. Only
    // the 0.1 s step after it brings the toast.
    drainMainRunLoop();
    EXPECT_FALSE(toastShown("复制成功")) << "said 0.1 s later";
    advance(0.1);
    drainMainRunLoop();
    EXPECT_TRUE(toastShown("复制成功"));
    EXPECT_TRUE(toastBox(top, "复制成功"));
    EXPECT_EQ(requests("Card1/receive"), 1u) << "copying asks nothing";
}

TEST_P(ZQGiftVCTest, ARefusedReceiveSaysWhyAndLeavesTheRow) {
    // "a" 0 marks a refusal, and "b" carries the text that the toast has to show.
    server->enqueue("Card1/receive", codedJson(R"({"a":0,"b":"礼包已领完"})"));
    auto page = openGifts();
    ASSERT_TRUE(page);
    ASSERT_TRUE(driver().tap(cellAt(page, 1)->btn()));
    waitForToast("礼包已领完");
    settle();
    EXPECT_EQ(requests("Sdkdetail1/card"), 1u) << "no reload after a refusal";
    EXPECT_EQ(cellAt(page, 1)->btn()->titleForState(UIControlStateNormal).description(), "领取");
}

TEST_P(ZQGiftVCTest, TapsWhileTheReceiveIsInFlightSendNothing) {
    auto held = codedJson(R"({"a":1,"b":"领取成功"})");
    // Half a second keeps the first receive unanswered while all three taps are made.
    held.delay = std::chrono::milliseconds(500);
    server->enqueue("Card1/receive", held);
    auto page = openGifts();
    ASSERT_TRUE(page);
    auto button = cellAt(page, 2)->btn();
    ASSERT_TRUE(driver().tap(button));
    ASSERT_TRUE(driver().tap(button));
    ASSERT_TRUE(driver().tap(button));
    waitForToast("领取成功");
    settle();
    EXPECT_EQ(requests("Card1/receive"), 1u);
    // The mark is asked of the class by pack id, not of a cell, so it can be checked without
    // holding the cell that was tapped. It has to be gone once the answer is in, or the tap below
    // would send nothing.
    EXPECT_FALSE(ZQGiftCell::isReceiving("103"));
    // Once answered, the pack can be asked for again (the server now says no).
    ASSERT_TRUE(driver().tap(cellAt(page, 2)->btn()));
    waitForRequests("Card1/receive", 2);
    settle();
}

// One way for the list request to fail: `arrange` sets the fault on the server, and `name` tells
// in a failed check which case it was.
struct BrokenCase {
    const char* name;
    std::function<void(sandbox::channel::ChannelServer&)> arrange;
};

class ZQGiftVCBrokenTest : public ZQGiftVCTest {};

TEST_P(ZQGiftVCTest, BrokenServersSayServerErrorAndKeepTheRows) {
    const std::vector<BrokenCase> cases = {
        {"500", [](auto& s) { s.setFault("Sdkdetail1/card", Fault::Status500, 1); }},
        {"garbage", [](auto& s) { s.setFault("Sdkdetail1/card", Fault::Garbage, 1); }},
        {"empty 200", [](auto& s) { s.setFault("Sdkdetail1/card", Fault::Empty200, 1); }},
        // Every time: the client tries a dropped request once more.
        {"closed", [](auto& s) { s.setFault("Sdkdetail1/card", Fault::Closed); }},
    };
    auto page = openGifts();
    ASSERT_TRUE(page);
    // Starts at 1 for the load made on opening, so the cases wait for totals of 2, 3, 4 and 5. The
    // dropped connection comes last because its retry may add to the total, which no later case
    // then depends on.
    size_t asked = 1;
    for (const auto& c : cases) {
        c.arrange(*server);
        page->loadData();
        waitForRequests("Sdkdetail1/card", ++asked);
        waitForToast("服务器错误");
        settle();
        // Needed for the last case, whose fault has no count and would otherwise go on.
        server->clearFault("Sdkdetail1/card");
        EXPECT_EQ(page->dataSource().size(), 3u) << c.name;
        // Thirty steps of 0.1 s make 3 s. Every case waits for the same text, so a toast left over
        // from one would satisfy the wait of the next.
        for (int i = 0; i < 30; ++i) advance(0.1);  // the toast goes
        drainMainRunLoop();
    }
    // A failed receive says the same on the top window and leaves the row.
    server->setFault("Card1/receive", Fault::Status500, 1);
    ASSERT_TRUE(driver().tap(cellAt(page, 0)->btn()));
    waitForToast("服务器错误");
    settle();
    EXPECT_TRUE(toastBox(DUVWindowManager::topWindow(), "服务器错误"));
    EXPECT_EQ(cellAt(page, 0)->btn()->titleForState(UIControlStateNormal).description(), "领取");
}

// The plain client waits the platform's default minute.
TEST_P(ZQGiftVCTest, AListHeldPastItsTimeOutEndsInTheServerError) {
    auto page = openGifts();
    ASSERT_TRUE(page);
    server->setFault("Sdkdetail1/card", Fault::Slow);
    page->loadData();
    waitForRequests("Sdkdetail1/card", 2);
    // The clock stops at 59 s, short of the 60 s limit; the further 1.5 s brings it to 60.5 s,
    // just past it.
    advance(59);
    drainMainRunLoop();
    EXPECT_FALSE(toastShown("服务器错误")) << "still waiting at 59 s";
    advance(1.5);
    waitForToast("服务器错误");
    waitForCallsDelivered();
    EXPECT_EQ(page->dataSource().size(), 3u);
}

TEST_P(ZQGiftVCTest, RepliesOfTheWrongShapeShowNoPacksAndNoNullText) {
    server->enqueue("Sdkdetail1/card", plainJson(R"({"a":1,"c":[{"id":"1","name":"x"}]})"));
    auto page = openGifts();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->dataSource().empty()) << "a dictionary is no list";
    EXPECT_EQ(page->tableViewH()->constant(), 0);

    // Five entries: the number, the string and the null are dropped, and ids 9 and 8 stay, so the
    // height is 2 × 120 = 240.
    server->enqueue("Sdkdetail1/card", plainJson(R"([1,"text",null,{"id":"9"},{"id":"8","status":"1","code":null}])"));
    page->loadData();
    waitForRequests("Sdkdetail1/card", 2);
    settle();
    ASSERT_EQ(page->dataSource().size(), 2u) << "rows that are no dictionaries are skipped";
    EXPECT_EQ(page->tableViewH()->constant(), 240);
    for (int64_t row = 0; row < 2; ++row) {
        auto cell = cellAt(page, row);
        ASSERT_TRUE(cell);
        for (auto label : {cell->nameL(), cell->showL(), cell->timeL()})
            EXPECT_EQ(textOf(label).find("null"), std::string::npos) << textOf(label);
    }
    // Row 0 has no status and no date, so its label ends after the colon. Row 1 has status "1" and
    // so shows the code line, where the null code becomes empty text.
    EXPECT_EQ(textOf(cellAt(page, 0)->timeL()), "有效期至：");
    EXPECT_EQ(textOf(cellAt(page, 1)->showL()), "礼包码：");
}

// Runs each test of the suite twice, once for false and once for true, the two device profiles.
INSTANTIATE_TEST_SUITE_P(Devices, ZQGiftVCTest, testing::Bool(), usercenter_test::deviceName);

}  // namespace

}  // namespace ZQGiftVC_test
