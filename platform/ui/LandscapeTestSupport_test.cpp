// The landscape table's checks on a page made for the purpose: each check
// passes where the page fits and names what stands in the way where it does
// not (a control under a bar, in the notch's strip or in the home
// indicator's band, a list that cannot be
// scrolled to its rows, a list without room for a row, a field behind the
// keyboard, a keyboard gone down on the way to a control, a control floating
// over rows).
#include "platform/ui/LandscapeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/UIButton.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UITextField.h"

namespace landscape_support_test {

using landscape_test::LandscapeChecks;
using landscape_test::Profile;

class Rows : public UITableViewDataSource, public UITableViewDelegate {
public:
    int64_t count = 30;
    int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t) override { return count; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table,
                                                                    const NSIndexPathRef& path) override {
        return table.dequeueReusableCellWithIdentifierForIndexPath("Row", path);
    }
};

// A bar at the top, a list under it, a tab bar at the bottom.
class LandscapeChecksTest : public UITest, public ::testing::WithParamInterface<Profile> {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = makeShownWindow();
        landscape_test::holdInLandscape(GetParam());
        const CGRect screen = UIScreen::mainScreen()->bounds();
        ASSERT_EQ(screen.size.width, 844);
        list = makeView<UITableView>(CGRectMake(0, 44, 844, 297));
        list->registerClassForCellReuseIdentifier(UITableViewCell::staticClass(), "Row");
        list->setRowHeight(60);
        list->setDataSource(rows);
        list->setDelegate(rows);
        window->addSubview(list);
        bar = makeView<UINavigationBar>(CGRectMake(0, 0, 844, 44));
        tabs = makeView<UITabBar>(CGRectMake(0, 341, 844, 49));
        window->addSubview(bar);
        window->addSubview(tabs);
        updateScreen();
    }
    std::shared_ptr<UIButton> button(CGRect frame, const std::shared_ptr<UIView>& in) {
        auto made = UIButton::buttonWithType(UIButtonTypeCustom);
        made->setFrame(frame);
        in->addSubview(made);
        window->bringSubviewToFront(bar);  // the bars stay in front
        window->bringSubviewToFront(tabs);
        return made;
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITableView> list;
    std::shared_ptr<UIView> bar, tabs;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    LandscapeChecks checks{driver()};
};

TEST_P(LandscapeChecksTest, AControlUnderABarOrInTheNotchsStripIsNamed) {
    auto clearOfAll = button(CGRectMake(100, 100, 80, 40), window);
    EXPECT_TRUE(checks.reachable(clearOfAll));
    auto underBar = button(CGRectMake(100, 20, 80, 40), window);  // its centre is clear, its top is not
    const auto under = checks.reachable(underBar);
    EXPECT_FALSE(under);
    EXPECT_NE(std::string(under.message()).find("lies under UINavigationBar"), std::string::npos) << under.message();
    auto inStrip = button(CGRectMake(10, 200, 80, 40), window);
    const auto strip = checks.reachable(inStrip);
    EXPECT_EQ(bool(strip), GetParam() == Profile::Plain) << strip.message();
    // The bar's own controls are not under it.
    auto back = button(CGRectMake(60, 2, 60, 40), bar);
    EXPECT_TRUE(checks.reachable(back));
}

// The home indicator's band (the bottom 21 points of the notched phone in
// landscape) is no place for a control, nor for a list's last row to end.
TEST_P(LandscapeChecksTest, AControlOrRowInTheHomeIndicatorsBandIsNamed) {
    tabs->setHidden(true);
    const bool notched = GetParam() == Profile::Notched;
    auto above = button(CGRectMake(300, 330, 120, 38), window);  // ends at 368, over the band
    EXPECT_TRUE(checks.reachable(above));
    auto inBand = button(CGRectMake(300, 350, 120, 30), window);  // its centre is over the band, its bottom is not
    const auto low = checks.reachable(inBand);
    EXPECT_EQ(bool(low), !notched) << low.message();
    if (notched) {
        EXPECT_NE(std::string(low.message()).find("lies under the home indicator's band"), std::string::npos)
            << low.message();
    }
    above->removeFromSuperview();
    inBand->removeFromSuperview();

    // A list down to the screen's bottom: its last row rests in the band
    // unless the content ends above it.
    list->setFrame(CGRectMake(0, 44, 844, 346));
    const auto last = checks.everyRowReachable(list);
    EXPECT_EQ(bool(last), !notched) << last.message();
    if (notched) {
        EXPECT_NE(std::string(last.message()).find("row 29 of section 0"), std::string::npos) << last.message();
    }
    list->setContentInset(UIEdgeInsetsMake(0, 0, UIScreen::mainScreen()->safeAreaInsets().bottom, 0));
    EXPECT_TRUE(checks.everyRowReachable(list));
}

TEST_P(LandscapeChecksTest, EveryRowIsDraggedIntoSightOrTheListIsNamed) {
    EXPECT_TRUE(checks.everyRowReachable(list));
    EXPECT_GT(list->contentOffset().y, 0);
    // As tall as its rows inside a card that does not scroll: the rows
    // below the screen cannot be reached.
    auto card = makeView<UIView>(CGRectMake(0, 44, 844, 297));
    window->insertSubviewBelowSubview(card, bar);
    auto tall = makeView<UITableView>(CGRectMake(0, 0, 844, 60 * 30));
    tall->registerClassForCellReuseIdentifier(UITableViewCell::staticClass(), "Row");
    tall->setRowHeight(60);
    tall->setDataSource(rows);
    card->addSubview(tall);
    const auto cut = checks.everyRowReachable(tall);
    EXPECT_FALSE(cut);
    EXPECT_NE(std::string(cut.message()).find("row 4 of section 0"), std::string::npos) << cut.message();
}

TEST_P(LandscapeChecksTest, AListGetsMostOfItsRoomAndWholeRows) {
    EXPECT_TRUE(checks.hasRoom(list));
    // 70 points between a header and an input bar: under half of the room.
    list->setFrame(CGRectMake(0, 200, 844, 70));
    auto input = makeView<UIView>(CGRectMake(0, 270, 844, 71));
    window->addSubview(input);
    const auto squeezed = checks.hasRoom(list, input);
    EXPECT_FALSE(squeezed);
    EXPECT_NE(std::string(squeezed.message()).find("shows 70 of the 226 points"), std::string::npos)
        << squeezed.message();
    // Most of the room, but rows of 150 where two are needed below 113.
    list->setFrame(CGRectMake(0, 44, 844, 150));
    rows->count = 3;
    list->setRowHeight(100);
    list->reloadData();
    const auto rows = checks.hasRoom(list, input);
    EXPECT_FALSE(rows);
    EXPECT_NE(std::string(rows.message()).find("less than two rows of 100"), std::string::npos) << rows.message();
}

TEST_P(LandscapeChecksTest, AFieldBehindTheKeyboardIsNamed) {
    auto high = makeView<UITextField>(CGRectMake(200, 60, 300, 40));
    window->addSubview(high);
    EXPECT_TRUE(checks.keyboardUpFor(high));
    high->resignFirstResponder();
    driver().wait(UIKeyboardManager::kAnimationDuration + 0.05);
    auto low = makeView<UITextField>(CGRectMake(200, 290, 300, 40));
    window->addSubview(low);
    const auto hidden = checks.keyboardUpFor(low);
    EXPECT_FALSE(hidden);
    EXPECT_NE(std::string(hidden.message()).find("lies under the keyboard"), std::string::npos) << hidden.message();
}

// A page that scrolls under the bar and ends editing on a touch of its own,
// as the login and pay pages do, with a field high on it and a button low.
TEST_P(LandscapeChecksTest, TheKeyboardStaysUpOnTheWayToAControl) {
    struct Page : UIView {
        void touchesBegan(const UITouchSet&, UIEvent*) override { endEditing(true); }
    };
    auto scroll = makeView<UIScrollView>(CGRectMake(0, 44, 844, 297));
    window->insertSubviewBelowSubview(scroll, bar);
    scroll->setContentSize({844, 1400});
    auto page = makeView<Page>(CGRectMake(0, 0, 844, 1400));
    scroll->addSubview(page);
    auto field = makeView<UITextField>(CGRectMake(200, 20, 300, 40));
    page->addSubview(field);
    auto low = button(CGRectMake(200, 820, 300, 44), page);
    ASSERT_TRUE(checks.keyboardUpFor(field));
    EXPECT_TRUE(checks.reachableWithKeyboard(low));
    EXPECT_TRUE(field->isFirstResponder());
    // Once the keyboard is down, the check says so.
    field->resignFirstResponder();
    const auto down = checks.reachableWithKeyboard(low);
    EXPECT_FALSE(down);
    EXPECT_NE(std::string(down.message()).find("the keyboard is down before"), std::string::npos) << down.message();
}

// A control that stays put over a scrolling page (not carried by its
// content) stands in the way of every row that can be scrolled under it,
// wherever the row lies now; the same control carried by the content, or
// one beside the rows, does not, nor does it stand in the way of a row the
// content's end keeps from it.
TEST_P(LandscapeChecksTest, AControlFloatingOverTheRowsIsNamed) {
    auto scroll = makeView<UIScrollView>(CGRectMake(0, 44, 844, 297));
    window->insertSubviewBelowSubview(scroll, bar);
    scroll->setContentSize({844, 900});
    auto high = button(CGRectMake(60, 100, 300, 44), scroll);
    auto low = button(CGRectMake(60, 500, 300, 44), scroll);
    auto back = button(CGRectMake(70, 50, 44, 44), window);  // over the page, not in it
    window->bringSubviewToFront(back);
    auto last = button(CGRectMake(60, 850, 300, 44), scroll);  // its top comes no higher than 247 down the page
    for (const auto& row : {high, low}) {
        const auto under = checks.reachable(row);
        EXPECT_FALSE(under);
        EXPECT_NE(std::string(under.message()).find("the floating UIButton"), std::string::npos) << under.message();
    }
    EXPECT_TRUE(checks.reachable(last));
    scroll->addSubview(back);  // carried by the content: it scrolls away with its place
    EXPECT_TRUE(checks.reachable(high));
    EXPECT_TRUE(checks.reachable(low));
    window->addSubview(back);
    back->setFrame(CGRectMake(400, 50, 44, 44));  // beside the rows
    EXPECT_TRUE(checks.reachable(high));
    EXPECT_TRUE(checks.reachable(low));
}

INSTANTIATE_TEST_SUITE_P(Profiles, LandscapeChecksTest, ::testing::ValuesIn(landscape_test::kProfiles),
                         [](const auto& info) { return landscape_test::nameOf(info.param); });

}  // namespace landscape_support_test
