/*
 * Builds contact sheets from real views and screens, then reads pixels back from the rendered
 * sheet to show that each picture landed where tileImageRect says. The first test covers the kinds
 * of picture a sheet accepts and the empty sheet. The second drives one scene after another,
 * taking each picture while its scene is up and noting points and colours to check; all checks run
 * after the last picture. Its scenes share two windows, so each is hidden or emptied before the
 * next picture that would show it.
 */
#include "platform/ui/UIContactSheet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/ViewRendering.h"

namespace {

using UIContactSheetTest = UITest;

// A card laid out by constraints from a nib: a red header over a blue body.
const char* kCardNib = R"({
  "objects": [{
    "class": "UIView", "id": "card", "frame": [0, 0, 300, 200], "properties": {"backgroundColor": "white"},
    "subviews": [
      {"class": "UIView", "id": "header", "properties": {"backgroundColor": "#FF0000",
                                                         "translatesAutoresizingMaskIntoConstraints": false}},
      {"class": "UIView", "id": "body", "properties": {"backgroundColor": "#0000FF",
                                                       "translatesAutoresizingMaskIntoConstraints": false}}],
    "constraints": [
      {"format": "H:|[h]|", "views": {"h": "header"}},
      {"format": "H:|-20-[b]-20-|", "views": {"b": "body"}},
      {"format": "V:|[h(60)]-10-[b]-10-|", "views": {"h": "header", "b": "body"}}]
  }]})";

TEST_F(UIContactSheetTest, ScreensGoOnOneSheetWithTheirColoursWhereTheyWere) {
    auto nib = UINib::nibWithJSON(NSJSONSerialization::JSONObjectWithBytes(kCardNib), bundlePath(), "Card");
    ASSERT_TRUE(nib);
    // This card is never put in a window, so the header and body colours checked below depend on
    // its constraints being solved without one.
    auto card = nib->instantiateWithOwnerOptions(Value(), Value()).firstObject().as<UIView>();
    ASSERT_TRUE(card);

    auto window = makeShownWindow();
    window->setBackgroundColor(UIColor::greenColor());
    // A second instance goes on the screen, which leaves the first one detached for addView.
    auto copy = nib->instantiateWithOwnerOptions(Value(), Value()).firstObject().as<UIView>();
    copy->setFrame(CGRectMake(20, 100, 300, 200));
    window->addSubview(copy);

    UIContactSheet sheet(2, 200);
    sheet.addView("card (constraints from a nib)", *card);
    sheet.addScreen("the screen");
    sheet.addImage("a plain image", UIImage::imageWithColorSize(UIColor::yellowColor(), CGSizeMake(40, 20)));
    sheet.addImage("a missing picture", nullptr);
    ASSERT_EQ(sheet.count(), 4u);

    auto context = sheet.render();
    ASSERT_TRUE(context);
    // Takes fractions of a tile instead of points, so the checks hold whatever size the picture
    // was scaled to.
    auto at = [&](size_t tile, double fx, double fy) {
        const CGRect r = sheet.tileImageRect(tile);
        return pixelAt(context, r.origin.x + fx * r.size.width, r.origin.y + fy * r.size.height);
    };
    // The card: header red across the top, body blue inside white margins.
    EXPECT_TRUE(near(at(0, 0.5, 0.1), 0xFF0000FF)) << std::hex << at(0, 0.5, 0.1);
    // 0.6 of the card's 200 points is y 120. The body starts at 60 + 10 = 70 and ends at 190, so
    // the point is well inside it.
    EXPECT_TRUE(near(at(0, 0.5, 0.6), 0x0000FFFF)) << std::hex << at(0, 0.5, 0.6);
    // 0.02 of 300 is x 6, within the 20 point margin that the body's horizontal constraint leaves,
    // so the card's own white shows.
    EXPECT_TRUE(near(at(0, 0.02, 0.6), 0xFFFFFFFF)) << std::hex << at(0, 0.02, 0.6);
    // The screen: green around the card.
    EXPECT_TRUE(near(at(1, 0.5, 0.02), 0x00FF00FF)) << std::hex << at(1, 0.5, 0.02);
    EXPECT_TRUE(near(at(2, 0.5, 0.5), 0xFFFF00FF)) << std::hex << at(2, 0.5, 0.5);
    // A null image is drawn as a block of red 0.6, and 0.6 * 255 = 153 = 0x99.
    EXPECT_TRUE(near(at(3, 0.5, 0.5), 0x990000FF, 2)) << std::hex << at(3, 0.5, 0.5);

    ASSERT_TRUE(sheet.writePNG(temporaryRoot() + "/basics.png"));
    // A sample also renders alone at scale 2.
    const std::string alone = temporaryRoot() + "/card.png";
    ASSERT_TRUE(renderViewToPNG(*card, alone, 2));
    auto image = UIImage::imageWithContentsOfFile(alone);
    ASSERT_TRUE(image);
    // Size times scale is the pixel width, so the check does not depend on the scale the loader
    // gives the file: 300 points drawn at scale 2 make 600 pixels.
    EXPECT_EQ(image->size().width * image->scale(), 600);

    // With no tiles render returns null, so writePNG fails before it touches the path.
    EXPECT_FALSE(UIContactSheet().writePNG(temporaryRoot() + "/empty.png"));
}

// Five rows, the second selected.
class FiveRows : public UITableViewDataSource {
public:
    int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t) override { return 5; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table,
                                                                    const NSIndexPathRef& path) override {
        // Relies on the test having registered a cell class under "Row" before the table asks for
        // cells.
        auto cell = table.dequeueReusableCellWithIdentifierForIndexPath("Row", path);
        cell->textLabel<UILabel>()->setText(Value("第 " + std::to_string(path->row() + 1) + " 行"));
        return cell;
    }
};

// The plain background matters to the checks: the bars picture is sampled at the centre of the
// screen, where only the page shows.
std::shared_ptr<UIViewController> page(const std::string& title, const std::shared_ptr<UIColor>& color) {
    auto c = make<UIViewController>();
    c->init();
    c->setTitle(Value(title));
    c->view()->setBackgroundColor(color);
    return c;
}

// The sheet a person reviews: controls, a table, the bars, an alert, the
// keyboard and a frame in the middle of an animation, with colours checked
// where each should show.
TEST_F(UIContactSheetTest, TheSheetShowsControlsTableBarsAlertKeyboardAndAnAnimation) {
    const CGSize screen = UIScreen::mainScreen()->bounds().size;
    UIContactSheet sheet(3, 320);
    // Points are in each picture's own coordinates, before scaling to the tile. The index must
    // match the order in which pictures are added to the sheet.
    std::vector<std::pair<CGPoint, uint32_t>> checks[6];  // per tile: (point in the picture, colour)
    auto stage = makeShownWindow();
    stage->setBackgroundColor(UIColor::whiteColor());

    // 0: controls.
    auto controls = makeView<UIView>(CGRectMake(0, 0, 320, 220));
    controls->setBackgroundColor(UIColor::whiteColor());
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(20, 20, 130, 44));
    button->setTitleForState(Value("确定"), UIControlStateNormal);
    button->setBackgroundColor(UIColor::redColor());
    controls->addSubview(button);
    auto system = UIButton::buttonWithType(UIButtonTypeSystem);
    system->setFrame(CGRectMake(170, 20, 130, 44));
    system->setTitleForState(Value("Cancel"), UIControlStateNormal);
    controls->addSubview(system);
    auto label = makeView<UILabel>(CGRectMake(20, 76, 280, 24));
    label->setText(Value("A label"));
    controls->addSubview(label);
    auto field = makeView<UITextField>(CGRectMake(20, 108, 280, 32));
    field->setBorderStyle(UITextBorderStyleRoundedRect);
    field->setPlaceholder(Value("Placeholder"));
    controls->addSubview(field);
    auto progress = makeView<UIProgressView>(CGRectMake(20, 154, 280, 4));
    progress->setProgress(0.5);
    controls->addSubview(progress);
    auto spinner = make<UIActivityIndicatorView>();
    spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
    spinner->setCenter(CGPointMake(40, 190));
    spinner->startAnimating();
    controls->addSubview(spinner);
    auto dots = makeView<UIPageControl>(CGRectMake(100, 175, 200, 30));
    dots->setNumberOfPages(4);
    dots->setCurrentPage(1);
    dots->setPageIndicatorTintColor(UIColor::grayColor());
    controls->addSubview(dots);
    stage->addSubview(controls);
    updateScreen();
    sheet.addView("controls", *controls);
    // (24, 24) is 4 points inside the red button's corner, clear of its centred title. (300, 90)
    // is far to the right of the short label text, on the white ground.
    checks[0] = {{{24, 24}, 0xFF0000FF}, {{300, 90}, 0xFFFFFFFF}};
    // Clears the stage for the table; the picture was already taken by addView and does not need
    // the view any more.
    controls->removeFromSuperview();

    // 1: a table with a selected row.
    auto rows = std::make_shared<FiveRows>();
    auto table = makeView<UITableView>(CGRectMake(0, 0, 320, 260));
    table->setRowHeight(44);
    table->registerClassForCellReuseIdentifier(UITableViewCell::staticClass(), "Row");
    table->setDataSource(rows);
    stage->addSubview(table);
    updateScreen();
    // Index 1 is the second row. Selecting without animation means the selected colour need not be
    // waited for.
    table->selectRowAtIndexPathAnimatedScrollPosition(NSIndexPath::indexPathForRowInSection(1, 0), false,
                                                      UITableViewScrollPositionNone);
    updateScreen();
    sheet.addView("a table", *table);
    const CGFloat rowHeight = table->rowHeight();
    // With rows of 44 the points are at y 22, in the first row, and y 66, in the middle of the
    // selected row that spans 44 to 88. x 300 keeps clear of the row's text.
    checks[1] = {{{300, rowHeight / 2}, 0xFFFFFFFF}, {{300, rowHeight * 1.5}, 0xD9D9D9FF}};
    table->removeFromSuperview();
    // addScreen draws every shown window, so the stage must be hidden before the whole-screen
    // pictures.
    stage->setHidden(true);

    // 2: navigation and tab bars.
    auto window = makeShownWindow();
    auto nav = make<UINavigationController>();
    nav->initWithRootViewController(page("首页", UIColor::whiteColor()));
    // An opaque bar shows its tint unmixed, so an exact colour can be expected; the tab bar below
    // is made opaque for the same reason.
    nav->navigationBar()->setTranslucent(false);
    nav->navigationBar()->setBarTintColor(UIColor::colorWithRedGreenBlueAlpha(0, 0.6, 0.3, 1));
    auto done = make<UIBarButtonItem>();
    done->initWithTitleStyleTargetAction(Value("完成"), UIBarButtonItemStyleDone, nullptr, "");
    nav->topViewController()->navigationItem()->setRightBarButtonItem(done);
    auto tabs = make<UITabBarController>();
    tabs->init();
    // The tab bar takes its items from the child controllers, so the item belongs on the
    // navigation controller, not on the page inside it.
    nav->setTabBarItem([] {
        auto item = make<UITabBarItem>();
        item->setTitle(Value("首页"));
        return item;
    }());
    auto second = page("我的", UIColor::whiteColor());
    tabs->setViewControllers({nav, second});
    tabs->tabBar()->setTranslucent(false);
    tabs->tabBar()->setBarTintColor(UIColor::colorWithRedGreenBlueAlpha(0.4, 0.2, 0.6, 1));
    window->setRootViewController(tabs);
    updateScreen();
    advance(1);
    sheet.addScreen("navigation and tab bars");
    // Converting to a null view gives window coordinates, which are also the coordinates of a
    // picture of the whole screen.
    const CGRect navBar = nav->navigationBar()->convertRectToView(nav->navigationBar()->bounds(), nullptr);
    const CGRect tabBar = tabs->tabBar()->convertRectToView(tabs->tabBar()->bounds(), nullptr);
    // The tints become bytes by multiplying by 255: 0, 0.6 and 0.3 give 0x00, 0x99 and 0x4D; 0.4,
    // 0.2 and 0.6 give 0x66, 0x33 and 0x99. Sampling 3 points from the left edge avoids titles and
    // buttons.
    checks[2] = {{{3, CGRectGetMidY(navBar)}, 0x00994DFF},
                 {{3, tabBar.origin.y + 4}, 0x663399FF},
                 {{screen.width / 2, screen.height / 2}, 0xFFFFFFFF}};

    // 3: an alert over them.
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
        Value("温馨提示"), Value("请前往设置查看网络是否授权"), UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Value("确定"), UIAlertActionStyleDefault, nullptr));
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Value("取消"), UIAlertActionStyleCancel, nullptr));
    tabs->presentViewControllerAnimatedCompletion(alert, true, nullptr);
    // The alert is presented with animation, so time has to pass before its card and the dimming
    // behind it reach their final look.
    advance(1);
    sheet.addScreen("an alert");
    const CGRect card = alert->cardView()->convertRectToView(alert->cardView()->bounds(), nullptr);
    // The first point is near the card's left edge, away from its centred text. The second is on
    // the white page between the navigation bar and the card, where 0.6 * 255 = 153 = 0x99.
    checks[3] = {{{card.origin.x + 8, card.origin.y + 16}, 0xF7F7F7FF},
                 {{screen.width / 2, CGRectGetMaxY(navBar) + 40}, 0x999999FF}};  // white dimmed by 40% black
    // Closes the alert through its own button, so that the page below can be tapped for the
    // keyboard picture.
    ASSERT_TRUE(driver().tapTitle("确定")) << driver().lastFailure();
    advance(1);

    // 4: the keyboard, typing into a field.
    auto typed = makeView<UITextField>(CGRectMake(20, 20, 280, 36));
    typed->setBorderStyle(UITextBorderStyleRoundedRect);
    nav->topViewController()->view()->addSubview(typed);
    updateScreen();
    // The tap gives the field the focus, which typing needs and which brings up the keyboard.
    ASSERT_TRUE(driver().tap(typed)) << driver().lastFailure();
    ASSERT_TRUE(driver().type("你好 hello"));
    advance(1);
    ASSERT_TRUE(UIKeyboardManager::isShown());
    sheet.addScreen("the keyboard");
    const CGRect keyboard = UIKeyboardManager::frame();
    // One point from the edge shows the grey between keys and screen edge. A twentieth of the
    // width is the middle of the first of ten equal columns, where a white key is expected.
    checks[4] = {{{1, keyboard.origin.y + 3}, 0xD1D4D9FF}, {{screen.width / 20, keyboard.origin.y + 20}, 0xFFFFFFFF}};
    typed->resignFirstResponder();
    advance(1);
    // Hides the bars and pages before the stage is shown again for the last scene.
    window->setHidden(true);

    // 5: half way through a move from red on the left to blue on the right.
    stage->setHidden(false);
    auto track = makeView<UIView>(CGRectMake(0, 0, 200, 100));
    track->setBackgroundColor(UIColor::whiteColor());
    auto square = makeView<UIView>(CGRectMake(0, 25, 50, 50));
    square->setBackgroundColor(UIColor::redColor());
    track->addSubview(square);
    stage->addSubview(track);
    updateScreen();
    UIView::animateWithDurationAnimations(1, [&] {
        square->setFrame(CGRectMake(150, 25, 50, 50));
        square->setBackgroundColor(UIColor::blueColor());
    });
    // Stops half way through the one second animation. The square's frame already holds its final
    // value, so the picture has to come from the values in flight.
    advance(0.5);
    sheet.addView("mid-animation", *track);
    // Half way from x 0 to x 150 is 75, so the square covers 75 to 125 and (100, 50) is its
    // centre, with red and blue mixed to 0x80 each. The other two points are the centres of its
    // start and end places, which must be empty.
    checks[5] = {{{100, 50}, 0x800080FF}, {{25, 50}, 0xFFFFFFFF}, {{175, 50}, 0xFFFFFFFF}};

    ASSERT_EQ(sheet.count(), 6u);
    auto context = sheet.render();
    ASSERT_TRUE(context);
    // In the order the pictures were added. A wrong size here would shift every sampled point of
    // that tile.
    const CGSize pictureSizes[6] = {CGSizeMake(320, 220), CGSizeMake(320, 260), screen, screen, screen,
                                    CGSizeMake(200, 100)};
    for (size_t tile = 0; tile < 6; ++tile)
        for (auto& [point, colour] : checks[tile]) {
            const CGRect r = sheet.tileImageRect(tile);
            // Scales from picture to tile: the 200 by 100 track becomes 320 by 160, so its point
            // (100, 50) is read 160 across and 80 down from the tile's corner.
            const uint32_t seen = pixelAt(context, r.origin.x + point.x / pictureSizes[tile].width * r.size.width,
                                          r.origin.y + point.y / pictureSizes[tile].height * r.size.height);
            EXPECT_TRUE(near(seen, colour, 12))
                << "tile " << tile << " at (" << point.x << ", " << point.y << "): " << std::hex << seen;
        }

    // Written to the working directory, not the temporary root used by the first test, and its
    // path is printed so a person can open it.
    const std::string path = (std::filesystem::current_path() / "ui-contact-sheet.png").string();
    ASSERT_TRUE(sheet.writePNG(path));
    std::printf("contact sheet: %s\n", path.c_str());
}

}  // namespace
