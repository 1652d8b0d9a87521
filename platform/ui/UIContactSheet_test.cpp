#include "platform/ui/UIContactSheet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UITestSupport.h"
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
    auto card = nib->instantiateWithOwnerOptions(Value(), Value()).firstObject().as<UIView>();
    ASSERT_TRUE(card);

    auto window = makeShownWindow();
    window->setBackgroundColor(UIColor::greenColor());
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
    auto at = [&](size_t tile, double fx, double fy) {
        const CGRect r = sheet.tileImageRect(tile);
        return pixelAt(context, r.origin.x + fx * r.size.width, r.origin.y + fy * r.size.height);
    };
    // The card: header red across the top, body blue inside white margins.
    EXPECT_TRUE(near(at(0, 0.5, 0.1), 0xFF0000FF)) << std::hex << at(0, 0.5, 0.1);
    EXPECT_TRUE(near(at(0, 0.5, 0.6), 0x0000FFFF)) << std::hex << at(0, 0.5, 0.6);
    EXPECT_TRUE(near(at(0, 0.02, 0.6), 0xFFFFFFFF)) << std::hex << at(0, 0.02, 0.6);
    // The screen: green around the card.
    EXPECT_TRUE(near(at(1, 0.5, 0.02), 0x00FF00FF)) << std::hex << at(1, 0.5, 0.02);
    EXPECT_TRUE(near(at(2, 0.5, 0.5), 0xFFFF00FF)) << std::hex << at(2, 0.5, 0.5);
    EXPECT_TRUE(near(at(3, 0.5, 0.5), 0x990000FF, 2)) << std::hex << at(3, 0.5, 0.5);

    const std::string path = (std::filesystem::current_path() / "ui-contact-sheet.png").string();
    ASSERT_TRUE(sheet.writePNG(path));
    std::printf("contact sheet: %s\n", path.c_str());
    // A sample also renders alone at scale 2.
    const std::string alone = temporaryRoot() + "/card.png";
    ASSERT_TRUE(renderViewToPNG(*card, alone, 2));
    auto image = UIImage::imageWithContentsOfFile(alone);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width * image->scale(), 600);

    EXPECT_FALSE(UIContactSheet().writePNG(temporaryRoot() + "/empty.png"));
}

}  // namespace
