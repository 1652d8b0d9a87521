/*
 * Drives a dropdown menu through simulated taps and a clock the tests move by hand, and checks
 * where its parts sit and what its delegate hears. The fixture puts the menu inside a holder in a
 * shown window, with a data source and a delegate that the tests can edit and read. Opening moves
 * the floating part onto a cover in the window and grows the list under the button; closing
 * reverses this, and both finish only when the animation time has passed. Tests therefore tap,
 * advance the clock beyond 0.25 seconds, then look at frames and events.
 */
#include "uikit/widgets/QDMDropdownMenu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "uikit/widgets/KitTestSupport.h"

namespace {

// The count comes from titles alone while heights is indexed without a check, so the two vectors
// must keep the same length. The default heights add up to 120, the list height expected after
// opening.
struct Options : QDMDropdownMenuDataSource {
    std::vector<std::string> titles{"Newest", "Hottest", "Oldest"};
    std::vector<double> heights{30, 40, 50};
    uint64_t numberOfOptionsInDropdownMenu(QDMDropdownMenu&) override { return titles.size(); }
    double dropdownMenuHeightForOptionAtIndex(QDMDropdownMenu&, uint64_t i) override { return heights[i]; }
    Value dropdownMenuTitleForOptionAtIndex(QDMDropdownMenu&, uint64_t i) override { return Value(titles[i]); }
};

// Hands out the same image whatever the index, so a test can compare a row's image by pointer.
struct OptionsWithIcons : Options {
    std::shared_ptr<UIImage> icon = UIImage::imageWithColorSize(UIColor::redColor(), CGSizeMake(10, 10), 1);
    std::shared_ptr<UIImage> dropdownMenuIconForOptionAtIndex(QDMDropdownMenu&, uint64_t) override { return icon; }
};

// Puts the callbacks into one list in order of arrival, so a test can compare a whole sequence at
// once and also see that a later callback has not come yet.
struct Recorder : QDMDropdownMenuDelegate {
    std::vector<std::string> events;
    void dropdownMenuWillShow(QDMDropdownMenu&) override { events.push_back("willShow"); }
    void dropdownMenuDidShow(QDMDropdownMenu&) override { events.push_back("didShow"); }
    void dropdownMenuWillHidden(QDMDropdownMenu&) override { events.push_back("willHide"); }
    void dropdownMenuDidHidden(QDMDropdownMenu&) override { events.push_back("didHide"); }
    void dropdownMenuDidSelectOptionAtIndexOptionTitle(QDMDropdownMenu& menu, uint64_t index,
                                                       const Value& title) override {
        // Reads the menu's own title during the callback, so the entry shows whether the title had
        // already changed when the delegate was told.
        events.push_back("select " + std::to_string(index) + " " + title.str() + " (title now " + menu.title().str() +
                         ")");
    }
};

// The expected window positions rest on this geometry: the holder is at (20, 100) in the window
// and the menu at (10, 10) in the holder, which puts the menu at (30, 110) in the window.
class QDMDropdownMenuTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        window = makeShownWindow();
        holder = makeView<UIView>(CGRectMake(20, 100, 300, 300));
        window->addSubview(holder);
        menu = makeView<QDMDropdownMenu>(CGRectMake(10, 10, 200, 40));
        holder->addSubview(menu);
        menu->setDataSource(options);
        menu->setDelegate(recorder);
        updateScreen();
    }
    // Lets go of the views, from the menu outwards, before the base class tears down.
    void TearDown() override {
        menu.reset();
        holder.reset();
        window.reset();
        KitTest::TearDown();
    }
    // Waits 0.3 seconds, just over the 0.25 second animation, so the menu has settled on return. A
    // failing ASSERT_TRUE leaves only this helper, so the calling test would still run on.
    void open() {
        ASSERT_TRUE(driver().tap(menu->mainBtn()));
        advance(0.3);
        updateScreen();
    }
    std::shared_ptr<UITableViewCell> row(int64_t i) {
        return menu->optionsList()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(i, 0));
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> holder;
    std::shared_ptr<QDMDropdownMenu> menu;
    // Kept here so a test can change the options or read the events after the menu was given them.
    // Google Test builds a new fixture for each test, so edits such as clearing the titles do not
    // carry over.
    std::shared_ptr<Options> options = std::make_shared<Options>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// The menu reports defaults that its button does not show: the title reads "Please Select" while
// the button has none, and the left inset is 10 on the menu but 15 on the button. The second half
// calls the setters and finds the same values on the parts.
TEST_F(QDMDropdownMenuTest, DefaultsAreStoredButReachTheButtonOnlyThroughTheSetters) {
    EXPECT_EQ(menu->title().str(), "Please Select");
    EXPECT_TRUE(menu->titleBgColor()->isEqual(
        UIColor::colorWithRedGreenBlueAlpha(0.250980406999588, 0.5921568870544434, 1.0, 1.0).get()));
    EXPECT_EQ(menu->titleEdgeInsets(), UIEdgeInsetsMake(0, 10, 0, 10));
    EXPECT_EQ(menu->animateTime(), 0.25);
    EXPECT_EQ(menu->optionTextAlignment(), 1);
    EXPECT_TRUE(menu->mainBtn()->titleForState(UIControlStateNormal).isNil());
    EXPECT_EQ(menu->mainBtn()->backgroundColor(), nullptr);
    EXPECT_EQ(menu->mainBtn()->titleEdgeInsets(), UIEdgeInsetsMake(0, 15, 0, 0));
    EXPECT_EQ(menu->mainBtn()->contentHorizontalAlignment(), UIControlContentHorizontalAlignmentLeft);

    menu->setTitle(Value("Sort"));
    menu->setTitleBgColor(UIColor::greenColor());
    menu->setTitleColor(UIColor::blackColor());
    menu->setTitleEdgeInsets(UIEdgeInsetsMake(1, 2, 3, 4));
    auto icon = UIImage::imageWithColorSize(UIColor::blueColor(), CGSizeMake(8, 8), 1);
    menu->setRotateIcon(icon);
    EXPECT_EQ(menu->mainBtn()->titleForState(UIControlStateNormal).str(), "Sort");
    EXPECT_TRUE(menu->mainBtn()->backgroundColor()->isEqual(UIColor::greenColor().get()));
    // The one background colour goes to the arrow as well as the button, so the two look like a
    // single strip.
    EXPECT_TRUE(menu->arrowMark()->backgroundColor()->isEqual(UIColor::greenColor().get()));
    EXPECT_TRUE(menu->mainBtn()->titleColorForState(UIControlStateNormal)->isEqual(UIColor::blackColor().get()));
    EXPECT_EQ(menu->mainBtn()->titleEdgeInsets(), UIEdgeInsetsMake(1, 2, 3, 4));
    EXPECT_EQ(menu->arrowMark()->image(), icon);
}

// A value without a mapping is still returned by the getter, but the button keeps the alignment it
// had.
TEST_F(QDMDropdownMenuTest, TitleAlignmentMapsThreeValuesAndOnlyStoresOthers) {
    struct Case {
        int64_t value;
        UIControlContentHorizontalAlignment alignment;
    };
    // The order of the rows matters, because one menu runs through them all. The rows for 3 and -1
    // expect left only because 0 was set just before; placed after 2 they would have to expect
    // right.
    const Case cases[] = {{1, UIControlContentHorizontalAlignmentCenter},
                          {2, UIControlContentHorizontalAlignmentRight},
                          {0, UIControlContentHorizontalAlignmentLeft},
                          {3, UIControlContentHorizontalAlignmentLeft},  // unchanged from the previous
                          {-1, UIControlContentHorizontalAlignmentLeft}};
    for (const auto& c : cases) {
        menu->setTitleAlignment(c.value);
        EXPECT_EQ(menu->titleAlignment(), c.value);
        EXPECT_EQ(menu->mainBtn()->contentHorizontalAlignment(), c.alignment) << c.value;
    }
}

TEST_F(QDMDropdownMenuTest, TheArrowSitsAtItsDistanceFromTheRightEdge) {
    struct Case {
        CGFloat right;
        CGSize size;
        CGRect frame;
    };
    // The arrow's x is the menu width less the right distance less the icon width, and a distance
    // of 0 stands for 7.5. So 200 - 7.5 - 15 gives 177.5, and the 10 wide icon shows that the 7.5
    // does not follow the icon's size. Vertically it is centred: (40 - 15) / 2 is 12.5.
    const Case cases[] = {{0, CGSizeMake(15, 15), CGRectMake(200 - 7.5 - 15, 12.5, 15, 15)},
                          {20, CGSizeMake(15, 15), CGRectMake(200 - 20 - 15, 12.5, 15, 15)},
                          {0, CGSizeMake(10, 20), CGRectMake(200 - 7.5 - 10, 10, 10, 20)}};
    for (const auto& c : cases) {
        menu->setRotateIconRight(c.right);
        menu->setRotateIconSize(c.size);
        EXPECT_EQ(menu->arrowMark()->frame(), c.frame) << c.right;
        // Sets the frame the menu already has, to show that layout arrives at the same place as
        // the setters did.
        menu->setFrame(CGRectMake(10, 10, 200, 40));
        EXPECT_EQ(menu->arrowMark()->frame(), c.frame) << c.right;
    }
    // A new frame lays out the parts.
    menu->setRotateIconRight(0);
    menu->setRotateIconSize(CGSizeMake(15, 15));
    // Both dimensions change, so the arrow moves to 100 - 7.5 - 15 = 77.5 and (60 - 15) / 2 =
    // 22.5, and the list starts below the taller button at 60.
    menu->setFrame(CGRectMake(10, 10, 100, 60));
    EXPECT_EQ(menu->floatView()->frame(), CGRectMake(0, 0, 100, 60));
    EXPECT_EQ(menu->mainBtn()->frame(), CGRectMake(0, 0, 100, 60));
    EXPECT_EQ(menu->arrowMark()->frame(), CGRectMake(77.5, 22.5, 15, 15));
    EXPECT_EQ(menu->optionsList()->frame().origin, CGPointMake(0, 60));
}

TEST_F(QDMDropdownMenuTest, OpeningLiftsTheListOverTheWindowAndClosingPutsItBack) {
    // Set before the tap, since the floating part is expected to show the menu's corner radius as
    // soon as it opens.
    menu->layer()->setCornerRadius(4);
    ASSERT_TRUE(driver().tap(menu->mainBtn()));
    EXPECT_TRUE(menu->isOpened());
    EXPECT_TRUE(menu->mainBtn()->isSelected());
    ASSERT_NE(menu->coverView(), nullptr);
    EXPECT_EQ(menu->coverView()->superview(), window);
    EXPECT_EQ(menu->coverView()->frame(), window->bounds());
    EXPECT_EQ(menu->floatView()->superview(), menu->coverView());
    EXPECT_EQ(menu->floatView()->frame().origin, CGPointMake(30, 110)) << "the menu's place in the window";
    EXPECT_EQ(menu->floatView()->layer()->cornerRadius(), 4);
    // No time has passed since the tap, so only the first callback is in; the second needs the
    // animation to end.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"willShow"});
    // The sum of the option heights, 30 + 40 + 50, known before the list has finished growing.
    EXPECT_EQ(menu->listHeight(), 120);
    advance(0.26);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"willShow", "didShow"}));
    // The height is the 40 of the button plus the 120 of the list.
    EXPECT_EQ(menu->floatView()->frame(), CGRectMake(30, 110, 200, 160));
    EXPECT_EQ(menu->optionsList()->frame(), CGRectMake(0, 40, 200, 120));
    // For a rotation, a holds the cosine and b the sine, so atan2 gives back the angle: half a
    // turn.
    const CGAffineTransform turned = menu->arrowMark()->transform();
    EXPECT_NEAR(std::atan2(turned.b, turned.a), M_PI, 1e-9);

    // A second tap on the button closes.
    recorder->events.clear();
    ASSERT_TRUE(driver().tap(menu->mainBtn()));
    EXPECT_FALSE(menu->mainBtn()->isSelected());
    EXPECT_EQ(recorder->events, std::vector<std::string>{"willHide"});
    EXPECT_TRUE(menu->isOpened()) << "until the animation ends";
    advance(0.26);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"willHide", "didHide"}));
    EXPECT_FALSE(menu->isOpened());
    EXPECT_EQ(menu->coverView(), nullptr);
    EXPECT_EQ(menu->floatView()->superview(), menu);
    EXPECT_EQ(menu->floatView()->frame(), CGRectMake(0, 0, 200, 40));
    EXPECT_EQ(menu->optionsList()->frame().size, CGSizeMake(200, 0));
    EXPECT_TRUE(CGAffineTransformIsIdentity(menu->arrowMark()->transform()));
    EXPECT_EQ(window->subviews(), std::vector<std::shared_ptr<UIView>>{holder}) << "no cover left behind";
}

// A menu in a shown window above the key one (a page in a window of its
// own) opens its list in that window, where its rows can be reached.
TEST_F(QDMDropdownMenuTest, AMenuInAWindowAboveTheKeyOneOpensThere) {
    // Has the same bounds as the first window, so the menu's position in it stays (30, 110).
    auto upper = makeView<UIWindow>(window->bounds());
    upper->setWindowLevel(UIWindowLevelStatusBar + 1);
    upper->setHidden(false);
    // A view has one superview, so this also takes the holder, with the menu in it, out of the
    // first window.
    upper->addSubview(holder);
    updateScreen();
    // The test means something only while the other window is not the key one, so this is checked
    // before opening.
    ASSERT_NE(UIApplication::sharedApplication()->keyWindow(), upper);
    open();
    ASSERT_TRUE(menu->isOpened());
    EXPECT_EQ(menu->coverView()->superview(), upper);
    EXPECT_EQ(menu->floatView()->frame().origin, CGPointMake(30, 110));
    auto tapped = driver().tap(row(1));
    EXPECT_TRUE(tapped) << tapped.reason;
    advance(0.3);
    EXPECT_FALSE(menu->isOpened());
    // Takes the extra window off the screen, as the fixture's teardown knows only its own.
    upper->setHidden(true);
}

TEST_F(QDMDropdownMenuTest, RowsShowTheOptionsAtTheirHeights) {
    auto withIcons = std::make_shared<OptionsWithIcons>();
    for (bool icons : {false, true}) {
        menu->setDataSource(icons ? std::static_pointer_cast<Options>(withIcons) : options);
        // A zero icon size gives the label the icon's width back: 200 - 15 - 0 - 15 is 170,
        // against 160 with a 10 point icon.
        menu->setOptionIconSize(icons ? CGSizeMake(10, 10) : CGSizeMake(0, 0));
        open();
        for (int64_t i = 0; i < 3; ++i) {
            auto cell = row(i);
            ASSERT_NE(cell, nullptr) << i;
            EXPECT_EQ(cell->reuseIdentifier().str(), "MenuOptionListCell");
            auto label = std::dynamic_pointer_cast<UILabel>(cell->viewWithTag(999));
            auto image = std::dynamic_pointer_cast<UIImageView>(cell->viewWithTag(888));
            ASSERT_TRUE(label && image);
            // Read from the plain options in both passes. This works because the source with icons
            // starts from the same default titles and heights.
            const CGFloat h = options->heights[size_t(i)];
            const CGFloat iw = icons ? 10 : 0;
            EXPECT_EQ(label->text().str(), options->titles[size_t(i)]);
            EXPECT_EQ(label->frame(), CGRectMake(15, 0, 200 - 15 - iw - 15, h));
            EXPECT_EQ(label->textAlignment(), NSTextAlignmentCenter);
            // With a 10 point icon in the 30 high row this is x 182.5 and y 10. Without icons the
            // image view is still there, with no size.
            EXPECT_EQ(image->frame(), CGRectMake(200 - 7.5 - iw, (h - iw) * 0.5, iw, iw));
            EXPECT_EQ(image->image(), icons ? withIcons->icon : nullptr) << "no icon unless the source gives one";
            EXPECT_EQ(cell->frame().size.height, h);
        }
        // The next pass taps the button again, and that tap opens the menu only if this close has
        // finished.
        menu->hideDropDown();
        advance(0.3);
    }
}

TEST_F(QDMDropdownMenuTest, ChoosingAnOptionSetsTheTitleBeforeTheDelegateHearsAndCloses) {
    // The cover's tap recogniser lets touches on the rows through to the list.
    open();
    recorder->events.clear();
    ASSERT_TRUE(driver().tap(row(1)));
    EXPECT_EQ(menu->mainBtn()->titleForState(UIControlStateNormal).str(), "Hottest");
    // Nothing advances the clock between the tap and this check, so the closing callback that
    // follows the animation is not yet in the list.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"select 1 Hottest (title now Hottest)", "willHide"}));
    advance(0.3);
    EXPECT_FALSE(menu->isOpened());
}

TEST_F(QDMDropdownMenuTest, ATapOnTheCoverOutsideTheRowsCloses) {
    open();
    recorder->events.clear();
    // The open list covers x 30 to 230 and y 110 to 270, so this point lies on the cover alone.
    // The title must then stay as it was.
    ASSERT_TRUE(driver().tapAt(CGPointMake(300, 600)));
    EXPECT_EQ(recorder->events, std::vector<std::string>{"willHide"});
    advance(0.3);
    EXPECT_FALSE(menu->isOpened());
    EXPECT_EQ(menu->title().str(), "Please Select");
}

TEST_F(QDMDropdownMenuTest, NoOptionsOpenToTheButtonAlone) {
    // Both vectors are emptied to keep them the same length. The menu still opens, with a list of
    // height 0 under the 40 high button.
    options->titles.clear();
    options->heights.clear();
    open();
    EXPECT_EQ(menu->listHeight(), 0);
    EXPECT_EQ(menu->floatView()->frame().size, CGSizeMake(200, 40));
    EXPECT_EQ(menu->optionsList()->frame().size.height, 0);
}

// When closed, layout puts the floating part at the menu's own origin. While it is on the cover a
// layout pass must leave it alone, or the open list would jump and collapse.
TEST_F(QDMDropdownMenuTest, ALayoutPassWhileOpenChangesNothing) {
    open();
    const CGRect floating = menu->floatView()->frame();
    const CGRect list = menu->optionsList()->frame();
    menu->setNeedsLayout();
    menu->layoutIfNeeded();
    EXPECT_EQ(menu->floatView()->frame(), floating);
    EXPECT_EQ(menu->optionsList()->frame(), list);
    EXPECT_EQ(menu->floatView()->superview(), menu->coverView());
}

}  // namespace
