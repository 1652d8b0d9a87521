// The sub-account picker against the fake, on both device profiles: opened
// by the coupon centre for all the game's coupons and hosted by hand for
// one coupon; the sub-accounts with their claim state, a claim without a
// choice, a claim answered on the top window above the user centre
// (closing and reloading the centre on success), a refused claim that
// keeps the choice, one request while a claim is in flight, and broken
// lists and claims.
#include "channel/usercenter/ZQSuCouponSubView.h"

#include <gtest/gtest.h>

#include "channel/core/NSString+URLEncode.h"
#include "channel/usercenter/CouponTestSupport.h"
#include "channel/usercenter/ZQSuCouponSubViewCol.h"
#include "platform/graphics/CGColor.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/ViewRendering.h"
#include "uikit/widgets/DUVWindowManager.h"
#include "uikit/widgets/UIColor+XTExtention.h"

namespace ZQSuCouponSubView_test {

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Fault;
using sandbox::channel::SubAccount;
using sandbox::channel::WelfareBoard;
using usercenter_test::CouponTest;
using usercenter_test::pickerCell;
using usercenter_test::pickerClaimButton;
using Params = std::map<std::string, std::string>;

// The tests below answer claims with coded replies and record lists with plain ones. The parse
// result is dereferenced at once, so the text must be valid JSON.
ChannelReply codedJson(const char* text) { return ChannelReply::coded(*sandbox::channel::parseJson(text, true)); }
ChannelReply plainJson(const char* text) { return ChannelReply::plain(*sandbox::channel::parseJson(text, true)); }

// The username follows from the id: sub(5, ...) becomes "g5", so different ids give different
// usernames.
SubAccount sub(long long id, const std::string& nickname) {
    SubAccount account;
    account.id = id;
    account.nickname = nickname;
    account.username = "g" + std::to_string(id);
    return account;
}

// Offers two ways to a picker: openPicker goes through the centre and its button, while hostFor
// builds the panel alone and lets the test choose the cid. Both wait for the list request and
// settle before returning, and give null when the page or panel could not be had, which the tests
// catch with ASSERT_TRUE.
class ZQSuCouponSubViewTest : public CouponTest {
protected:
    void SetUp() override {
        CouponTest::SetUp();
        // Sub-account 6 holds every coupon, 7 only the first.
        server->setSubAccounts("u100", {sub(5, "五号"), sub(6, "六号"), sub(7, "七号")});
        // Sub-account 5 holds nothing, so the three cover none, all and some of the coupons.
        server->withWelfare([](WelfareBoard& board) {
            for (long long cid : {1, 2, 3}) board.markClaimed("u100", "6", cid);
            board.markClaimed("u100", "7", 1);
        });
    }
    // The centre's picker for all coupons, after its list.
    std::shared_ptr<ZQSuCouponSubView> openPicker() {
        centre = openCoupons();
        if (!centre || !tapTitle("选小号领取")) return nullptr;
        // Seeing the request is not enough; settle gives the reply time to fill the grid before a
        // test looks at it.
        waitForRequests("Sdkdetailxiao/allRecord");
        settle();
        return centre->subPicker();
    }
    // A panel for one coupon, hosted by hand in a backdrop over the centre.
    std::shared_ptr<ZQSuCouponSubView> hostFor(const Value& cid) {
        // No didGetBlock is set on this panel, so a successful claim just closes it and the centre
        // hears nothing of it.
        centre = openCoupons();
        auto panel = ZQSuCouponSubView::fromNib();
        if (!centre || !panel) return nullptr;
        auto backdrop = makeView<UIView>(centre->view()->bounds());
        const CGSize size = panel->frame().size;
        // Centres the panel at its nib size: in a backdrop 400 wide, a panel of 300 starts at x =
        // 50.
        panel->setFrame(CGRectMake((backdrop->bounds().size.width - size.width) / 2,
                                   (backdrop->bounds().size.height - size.height) / 2, size.width, size.height));
        backdrop->addSubview(panel);
        centre->view()->addSubview(backdrop);
        // cid has to be in place before loadData, which reads it at once to pick the request and
        // its parameters.
        panel->setCid(cid);
        panel->loadData();
        // Waits on the name that loadData itself chose, as both ask isForAll.
        waitForRequests(panel->isForAll() ? "Sdkdetailxiao/allRecord" : "Sdkdetailxiao/record");
        settle();
        return panel;
    }
    // A label with the text under `view`.
    static std::shared_ptr<UILabel> labelIn(const std::shared_ptr<UIView>& view, const std::string& text) {
        // Looks depth first, starting with the view itself, and wants the whole text to match, not
        // a part. The view must not be null.
        if (auto label = std::dynamic_pointer_cast<UILabel>(view); label && label->text().description() == text)
            return label;
        for (auto& child : view->subviews())
            if (auto found = labelIn(child, text)) return found;
        return nullptr;
    }
    // Goes through the same hex helper as the cell's own colours, so both sides are rounded alike.
    static bool sameColour(const CGColorRef& colour, const char* hex) {
        return CGColorEqualToColor(colour, UIColor_XTExtention::colorWithHexString(hex)->CGColor());
    }
    // Set by openPicker and hostFor; held here so that the page lives through the test and can be
    // asked about its picker afterwards.
    std::shared_ptr<ZQSuCouponVC> centre;
};

TEST_P(ZQSuCouponSubViewTest, TheCentreOpensThePickerForAllCouponsOverItself) {
    auto panel = openPicker();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isForAll());
    // Comparing the whole map also proves that no cid is sent when none was set.
    EXPECT_EQ(server->requestsTo("Sdkdetailxiao/allRecord").at(0).params,
              (Params{{"username", "u100"}, {"gid", "77"}}));
    auto backdrop = panel->superview();
    ASSERT_TRUE(backdrop);
    // The backdrop lies over the navigation controller's whole view, so it covers more than the
    // centre's own page.
    EXPECT_EQ(backdrop->superview(), centre->navigationController()->view());
    EXPECT_EQ(backdrop->frame(), centre->navigationController()->view()->bounds());
    const CGRect shown = panel->frame();
    EXPECT_EQ(CGRectGetMidX(shown), CGRectGetMidX(backdrop->bounds()));

    auto layout =
        std::dynamic_pointer_cast<UICollectionViewFlowLayout>(panel->collectionView()->collectionViewLayout());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->itemSize(), CGSizeMake(125, 50));
    EXPECT_EQ(layout->minimumInteritemSpacing(), 20);
    EXPECT_EQ(layout->minimumLineSpacing(), 10);
    ASSERT_EQ(panel->dataSource().size(), 3u);
    // "七号" holds one coupon of three and still reads "未领": in the list for all coupons, a
    // sub-account counts as claimed when it has every one.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"五号", "未领"}, {"六号", "已领"}, {"七号", "未领"}};
    for (int64_t i = 0; i < 3; ++i) {
        auto item = pickerCell(panel, i);
        ASSERT_TRUE(item) << i;
        EXPECT_EQ(item->subL()->text().description(), expected[static_cast<size_t>(i)].first);
        EXPECT_EQ(item->statusL()->text().description(), expected[static_cast<size_t>(i)].second);
    }
    // Not yet claimed: no tint; claimed: tinted.
    EXPECT_TRUE(CGColorEqualToColor(pickerCell(panel, 0)->statusL()->backgroundColor()->CGColor(),
                                    UIColor::clearColor()->CGColor()));
    EXPECT_TRUE(sameColour(pickerCell(panel, 1)->statusL()->backgroundColor()->CGColor(), "#b5bcd5"));
    EXPECT_TRUE(sameColour(pickerCell(panel, 1)->statusL()->textColor()->CGColor(), "#4958A7"));
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_P(ZQSuCouponSubViewTest, AClaimForTheChosenSubAccountIsAnsweredOnTheTopWindowAndCloses) {
    auto panel = openPicker();
    ASSERT_TRUE(panel);
    // Nothing chosen: nothing sent.
    ASSERT_TRUE(driver().tap(pickerClaimButton(panel)));
    // Lets the message reach the panel before it is looked for.
    drainMainRunLoop();
    EXPECT_TRUE(labelIn(panel, "请选择要领取的小号")) << "said on the panel";
    EXPECT_TRUE(server->requestsTo("Sdkdetailxiaov2/getcouponall").empty());

    // Item 2 is "七号", whose id 7 must turn up in the choice and then in the claim.
    ASSERT_TRUE(driver().tap(pickerCell(panel, 2)));
    // Read as text, so the check holds whether the id came as a number or a string.
    EXPECT_EQ(NSString_URLEncode::textString(panel->selectDic()["id"]), "7");
    EXPECT_TRUE(pickerCell(panel, 2)->isSelected());
    EXPECT_TRUE(sameColour(pickerCell(panel, 2)->subL()->layer()->borderColor(), "#4958A7"));
    EXPECT_TRUE(sameColour(pickerCell(panel, 2)->subL()->textColor()->CGColor(), "#4958A7"));
    ASSERT_TRUE(driver().tap(pickerClaimButton(panel)));
    waitForRequests("Sdkdetailxiaov2/getcouponall");
    waitForToast("领取成功");
    const auto claim = server->requestsTo("Sdkdetailxiaov2/getcouponall").at(0);
    // The game goes along because the claim is for all coupons, and again no cid does.
    EXPECT_EQ(claim.params, (Params{{"username", "u100"}, {"xiaohao_id", "7"}, {"gid", "77"}}));

    // The server's word on the top window, drawn above the user centre.
    auto top = DUVWindowManager::topWindow();
    ASSERT_TRUE(top);
    // The last window in the list is the frontmost, so the toast cannot lie under the user centre.
    EXPECT_EQ(top, UIApplication::sharedApplication()->windows().back());
    auto word = labelIn(top, "领取成功");
    ASSERT_TRUE(word) << "the toast is on the top window";
    // The label's parent is the toast's box, whose background is what gets sampled below.
    auto box = word->superview();
    updateScreen();
    auto picture = renderScreenToContext(2);
    // With a null view the conversion gives window coordinates. The sample point lies 3 points
    // inside the box's corner, clear of the text in the middle.
    const CGRect frame = box->convertRectToView(box->bounds(), nullptr);
    const uint32_t pixel = pixelAt(picture, frame.origin.x + 3, frame.origin.y + 3);
    EXPECT_TRUE(near(pixel, 0x000000FF, 60)) << std::hex << pixel;

    // Closed and emptied; the centre reloads its list.
    waitForRequests("Sdkdetailxiaov2/couponlists", 2);
    // The first list request came from opening the centre, the second from the reload after the
    // claim.
    settle();
    EXPECT_FALSE(panel->superview());
    EXPECT_FALSE(centre->subPicker());
    EXPECT_TRUE(panel->dataSource().empty());
    EXPECT_TRUE(panel->selectDic().isNil());
    // Gathered inside the callback and checked after it. One claim must leave 7 with all three
    // coupons, though it already held the first.
    bool allClaimed = true;
    server->withWelfare([&](WelfareBoard& b) {
        for (long long cid : {1, 2, 3}) allClaimed = allClaimed && b.couponClaimed("u100", "7", cid);
    });
    EXPECT_TRUE(allClaimed);

    // Shown again: clean, and its list asked for anew.
    letToastsGo();
    ASSERT_TRUE(tapTitle("选小号领取"));
    waitForRequests("Sdkdetailxiao/allRecord", 2);
    settle();
    // The centre shows the same panel object again, so anything doClose left behind would be
    // visible here.
    ASSERT_EQ(centre->subPicker(), panel);
    ASSERT_EQ(panel->dataSource().size(), 3u);
    // With the last two coupons added, 7 now holds all three and its state has changed.
    EXPECT_EQ(pickerCell(panel, 2)->statusL()->text().description(), "已领");
    // The new list must not bring back the choice of the earlier round.
    EXPECT_TRUE(panel->selectDic().isNil());
}

TEST_P(ZQSuCouponSubViewTest, ARefusedClaimKeepsThePanelAndTheChoice) {
    // The delay of 500 ms keeps the claim in flight while the three taps below are made.
    auto held = codedJson(R"({"a":0,"b":"该小号已领取"})");
    held.delay = std::chrono::milliseconds(500);
    // Queued under the claim's path, so opening the picker and loading its list do not use it up.
    server->enqueue("Sdkdetailxiaov2/getcouponall", held);
    auto panel = openPicker();
    ASSERT_TRUE(panel);
    // Item 1 is "六号", which holds every coupon, in keeping with the scripted refusal.
    ASSERT_TRUE(driver().tap(pickerCell(panel, 1)));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(driver().tap(pickerClaimButton(panel)));
    // Has to be asked before the toast is awaited, since the answer that brings the toast also
    // clears the flag.
    EXPECT_TRUE(panel->isGetting());
    waitForToast("该小号已领取");
    settle();
    EXPECT_EQ(server->requestsTo("Sdkdetailxiaov2/getcouponall").size(), 1u) << "one request while in flight";
    EXPECT_TRUE(labelIn(DUVWindowManager::topWindow(), "该小号已领取"));
    EXPECT_TRUE(panel->superview());
    // A refusal returns from the claim callback before doClose, which is what would empty the
    // choice.
    EXPECT_EQ(NSString_URLEncode::textString(panel->selectDic()["id"]), "6");
    EXPECT_FALSE(panel->isGetting());
    // Still the one request from opening: a refusal does not run didGetBlock, so the centre does
    // not reload.
    EXPECT_EQ(server->requestsTo("Sdkdetailxiaov2/couponlists").size(), 1u);

    // A failed claim says so on the panel and keeps it too.
    letToastsGo();
    // A 500 goes to the failure callback, whose message appears on the panel and not on the top
    // window.
    server->setFault("Sdkdetailxiaov2/getcouponall", Fault::Status500, 1);
    // No cell is tapped again, so this claim goes out with the choice kept from before. That it
    // goes out at all shows the refusal cleared the in-flight flag.
    ASSERT_TRUE(driver().tap(pickerClaimButton(panel)));
    waitForRequests("Sdkdetailxiaov2/getcouponall", 2);
    settle();
    EXPECT_TRUE(labelIn(panel, "服务器错误"));
    EXPECT_TRUE(panel->superview());

    // Closing takes the backdrop away.
    auto backdrop = panel->superview();
    // The backdrop was fetched beforehand, as the panel has no superview to ask once it is closed.
    panel->doClose();
    EXPECT_FALSE(backdrop->superview());
    EXPECT_FALSE(panel->superview());
}

// Follows a cid other than 0 through the requests for a single coupon.
TEST_P(ZQSuCouponSubViewTest, OneCouponListsItsRecordAndClaimsItWithoutTheGame) {
    auto panel = hostFor(Value("2"));
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isForAll());
    // The list request carries the game even for one coupon; the claim further down does not.
    EXPECT_EQ(server->requestsTo("Sdkdetailxiao/record").at(0).params,
              (Params{{"username", "u100"}, {"cid", "2"}, {"gid", "77"}}));
    ASSERT_EQ(panel->dataSource().size(), 3u);
    EXPECT_EQ(pickerCell(panel, 2)->statusL()->text().description(), "未领") << "seven holds only the first";
    // Item 0 is "五号" with id 5, which holds no coupon yet, so the server can say yes.
    ASSERT_TRUE(driver().tap(pickerCell(panel, 0)));
    ASSERT_TRUE(driver().tap(pickerClaimButton(panel)));
    waitForRequests("Sdkdetailxiaov2/getcoupon");
    waitForToast("领取成功");
    settle();
    EXPECT_EQ(server->requestsTo("Sdkdetailxiaov2/getcoupon").at(0).params,
              (Params{{"cid", "2"}, {"username", "u100"}, {"xiaohao_id", "5"}}));
    // The panel closes by itself after a yes, without any didGetBlock.
    EXPECT_FALSE(panel->superview());
    EXPECT_TRUE(server->checkFailures().empty());
}

// The value "0" takes the path for all coupons but is still sent, unlike a cid that was never set.
TEST_P(ZQSuCouponSubViewTest, ACidOfZeroMeansAllCoupons) {
    auto panel = hostFor(Value("0"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isForAll());
    EXPECT_EQ(server->requestsTo("Sdkdetailxiao/allRecord").at(0).params,
              (Params{{"username", "u100"}, {"cid", "0"}, {"gid", "77"}}));
    ASSERT_TRUE(driver().tap(pickerCell(panel, 0)));
    ASSERT_TRUE(driver().tap(pickerClaimButton(panel)));
    waitForRequests("Sdkdetailxiaov2/getcouponall");
    settle();
    // All four keys are present: cid because it has a value, gid because isForAll is true.
    EXPECT_EQ(server->requestsTo("Sdkdetailxiaov2/getcouponall").at(0).params,
              (Params{{"cid", "0"}, {"username", "u100"}, {"xiaohao_id", "5"}, {"gid", "77"}}));
    EXPECT_TRUE(server->checkFailures().empty());
}

// Each case loads a good list first and the broken one over it, so the entry count tells whether
// the old list was kept or replaced.
TEST_P(ZQSuCouponSubViewTest, BrokenListsSayWhyOnThePanel) {
    struct Case {
        const char* name;
        std::function<void(sandbox::channel::ChannelServer&)> arrange;
        const char* said;  // on the panel; null: nothing
        size_t items;
    };
    // The first four cases expect 3, because a refused or failed load returns before the list is
    // cleared. The last two are accepted replies with "a" at 1: a dictionary for "c" leaves
    // nothing, and of the three stray entries the one dictionary stays.
    const std::vector<Case> cases = {
        {"refused", [](auto& s) { s.enqueue("Sdkdetailxiao/record", plainJson(R"({"a":0,"b":"抵扣券不存在"})")); },
         "抵扣券不存在", 3},
        {"500", [](auto& s) { s.setFault("Sdkdetailxiao/record", Fault::Status500, 1); }, "服务器错误", 3},
        {"garbage", [](auto& s) { s.setFault("Sdkdetailxiao/record", Fault::Garbage, 1); }, "服务器错误", 3},
        {"closed", [](auto& s) { s.setFault("Sdkdetailxiao/record", Fault::Closed); }, "服务器错误", 3},
        {"c no list", [](auto& s) { s.enqueue("Sdkdetailxiao/record", plainJson(R"({"a":1,"c":{"id":1}})")); }, nullptr,
         0},
        {"stray entries",
         [](auto& s) {
             s.enqueue("Sdkdetailxiao/record",
                       plainJson(R"({"a":1,"c":[1,null,{"id":9,"nickname":null,"status":null}]})"));
         },
         nullptr, 1},
    };
    auto panel = hostFor(Value("1"));
    ASSERT_TRUE(panel);
    for (const auto& c : cases) {
        // The server's count grows from case to case, so each wait is for one request more than
        // there were before the load.
        const size_t good = server->requestsTo("Sdkdetailxiao/record").size();
        panel->loadData();
        waitForRequests("Sdkdetailxiao/record", good + 1);
        settle();
        // Asserted, not expected: without three entries to start from, the count after the broken
        // reply would prove nothing.
        ASSERT_EQ(panel->dataSource().size(), 3u) << c.name;
        letToastsGo();
        // Counted anew, because the good load above has added a request of its own.
        const size_t before = server->requestsTo("Sdkdetailxiao/record").size();
        c.arrange(*server);
        panel->loadData();
        waitForRequests("Sdkdetailxiao/record", before + 1);
        settle();
        // Takes away a fault that may still stand, such as "closed", which is set without a count;
        // the next case begins with a load that must succeed.
        server->clearFault("Sdkdetailxiao/record");
        if (c.said) {
            EXPECT_TRUE(labelIn(panel, c.said)) << c.name;
        }
        EXPECT_EQ(panel->dataSource().size(), c.items) << c.name;
        // Matters for the entry whose nickname and status are null: its labels must not show the
        // word "null".
        for (int64_t i = 0; i < static_cast<int64_t>(panel->dataSource().size()); ++i) {
            auto item = pickerCell(panel, i);
            ASSERT_TRUE(item) << c.name;
            EXPECT_EQ(item->subL()->text().description().find("null"), std::string::npos) << c.name;
            EXPECT_EQ(item->statusL()->text().description().find("null"), std::string::npos) << c.name;
        }
        // Several cases in a row expect "服务器错误", and a message left over from one would satisfy
        // the next.
        letToastsGo();
    }
}

// Bool() yields false and true, so each test above runs twice, once per device profile.
INSTANTIATE_TEST_SUITE_P(Devices, ZQSuCouponSubViewTest, testing::Bool(), usercenter_test::couponDeviceName);

}  // namespace

}  // namespace ZQSuCouponSubView_test
