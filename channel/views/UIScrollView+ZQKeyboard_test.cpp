// A card taller than the room a landscape keyboard leaves, in a scroll view
// that makes room for it: the field that takes the keyboard shows above it,
// a drag brings the rest up, and the keyboard's going gives the inset back.
#include "channel/views/UIScrollView+ZQKeyboard.h"

#include <gtest/gtest.h>

#include "channel/views/ViewTestSupport.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextField.h"

namespace {

class KeyboardRoomTest : public ChannelViewTest {
protected:
    void SetUp() override {
        ChannelViewTest::SetUp();
        DeviceProfile::shared()->setValue("screenWidth", Value(390.0));
        DeviceProfile::shared()->setValue("screenHeight", Value(844.0));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        UIScreen::mainScreen()->setInterfaceOrientation(UIInterfaceOrientationLandscapeRight);
        UIKeyboardManager::install();
        window = showWindow();
        room = makeView<UIScrollView>(window->bounds());
        room->setBounces(false);
        room->setContentSize(window->bounds().size);
        room->setContentInset(UIEdgeInsets{0, 0, 10, 0});
        card = makeView<UIView>(CGRectMake(272, 30, 300, 330));
        field = makeView<UITextField>(CGRectMake(20, 200, 260, 40));
        button = UIButton::buttonWithType(UIButtonTypeSystem);
        button->setFrame(CGRectMake(20, 270, 260, 42));
        card->addSubview(field);
        card->addSubview(button);
        room->addSubview(card);
        window->rootViewController()->view()->addSubview(room);
        UIScrollView_ZQKeyboard::avoidKeyboard(room);
        UIUpdateCycle::runPass();
    }
    static CGRect onScreen(const std::shared_ptr<UIView>& view) {
        return view->convertRectToView(view->bounds(), nullptr);
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIScrollView> room;
    std::shared_ptr<UIView> card;
    std::shared_ptr<UITextField> field;
    std::shared_ptr<UIButton> button;
};

TEST_F(KeyboardRoomTest, TheFocusedFieldShowsAboveTheKeyboardAndADragReachesTheRest) {
    ASSERT_TRUE(driver().tap(field));
    advance(1);
    ASSERT_TRUE(UIKeyboardManager::isShown());
    const CGFloat keyboardTop = UIKeyboardManager::frame().origin.y;
    const CGFloat covered = window->bounds().size.height - keyboardTop;
    EXPECT_EQ(UIScrollView_ZQKeyboard::keyboardOverlap(*room), covered);
    EXPECT_EQ(room->contentInset().bottom, 10 + covered);
    EXPECT_LE(CGRectGetMaxY(onScreen(field)), keyboardTop);
    EXPECT_GE(onScreen(field).origin.y, 0);
    EXPECT_FALSE(driver().reach(button)) << "the button lies behind the keyboard until a drag";

    // The player drags the card up: the button comes above the keyboard.
    ASSERT_TRUE(driver().dragAt({{422, 150}, {422, 120}, {422, 90}, {422, 60}, {422, 60}, {422, 60}}, 0.6));
    advance(1);
    EXPECT_LE(CGRectGetMaxY(onScreen(button)), keyboardTop);
    EXPECT_TRUE(driver().reach(button));

    // The keyboard goes: the inset is as it was, the offset inside the content.
    ASSERT_TRUE(field->resignFirstResponder());
    advance(1);
    EXPECT_EQ(room->contentInset().bottom, 10);
    EXPECT_EQ(UIScrollView_ZQKeyboard::keyboardOverlap(*room), 0);
    EXPECT_LE(room->contentOffset().y, room->maximumContentOffset().y);
}

}  // namespace
