// The game-over view: a dim cover with a centred card for any screen, its
// texts, and that it keeps the game from being touched.
#include "channel/screens/ZQGameOverView.h"

#include <gtest/gtest.h>

#include "channel/screens/ScreensTestSupport.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/ViewRendering.h"
#include "uikit/widgets/DUVWindowManager.h"

namespace {

using screens_test::ScreensTest;

class ZQGameOverViewTest : public ScreensTest {};

TEST_F(ZQGameOverViewTest, TheCardIsCentredForAnyScreenSize) {
    const CGSize sizes[] = {{844, 390}, {390, 844}, {320, 480}, {1024, 768}, {300, 300}};
    for (CGSize size : sizes) {
        auto view = makeView<ZQGameOverView>(CGRectMake(0, 0, size.width, size.height));
        auto card = view->card();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->frame().size, CGSizeMake(300, 300));
        EXPECT_EQ(card->center(), CGPointMake(size.width / 2, size.height / 2)) << size.width << "x" << size.height;
        EXPECT_EQ(card->layer()->cornerRadius(), 8);
        EXPECT_TRUE(card->clipsToBounds());
    }
    // Resized later (the screen turned), the card follows.
    auto view = makeView<ZQGameOverView>(CGRectMake(0, 0, 844, 390));
    view->setFrame(CGRectMake(0, 0, 390, 844));
    EXPECT_EQ(view->card()->center(), CGPointMake(195, 422));
}

TEST_F(ZQGameOverViewTest, TitleAndMessageAsSpecifiedAndTheMessageWrapsWithinItsWidth) {
    auto view = makeView<ZQGameOverView>(UIScreen::mainScreen()->bounds());
    auto title = view->titleLabel();
    auto message = view->messageLabel();
    EXPECT_EQ(title->text().str(), "防沉迷提示");
    EXPECT_EQ(title->font()->pointSize(), 18);
    EXPECT_EQ(title->center().x, 150);
    EXPECT_EQ(title->frame().origin.y, 15);
    EXPECT_GT(title->frame().size.width, 0);
    EXPECT_EQ(message->frame(), CGRectMake(25, 100, 250, 100));
    EXPECT_EQ(message->numberOfLines(), 0);
    EXPECT_EQ(message->textAlignment(), NSTextAlignmentCenter);
    EXPECT_EQ(message->font()->pointSize(), 16);
    EXPECT_EQ(message->text().str(), ZQGameOverView::kMessage);
    // The message takes more than one line at 250 points and fits the label.
    const CGSize fitted = message->sizeThatFits(CGSizeMake(250, 1000));
    EXPECT_LE(fitted.width, 250);
    EXPECT_GT(fitted.height, message->font()->lineHeight() * 1.5);
    EXPECT_LE(fitted.height, 100);
}

TEST_F(ZQGameOverViewTest, OnTheTopWindowItCoversTheGameAndStays) {
    auto play = UIButton::buttonWithType(UIButtonTypeSystem);
    play->setFrame(CGRectMake(20, 20, 100, 40));
    play->setTitleForState(Value("开始游戏"), UIControlStateNormal);
    gameWindow->addSubview(play);
    updateScreen();
    ASSERT_TRUE(driver().tap(play));

    auto cover = makeView<ZQGameOverView>(UIScreen::mainScreen()->bounds());
    DUVWindowManager::topWindow()->addSubview(cover);
    updateScreen();
    EXPECT_EQ(cover->window(), gameWindow);
    EXPECT_FALSE(driver().tap(play)) << "the game beneath takes no touches";
    EXPECT_NE(driver().findTitle("防沉迷提示"), nullptr);
    // Taps on the card or the cover change nothing: nothing closes it.
    ASSERT_TRUE(driver().tap(cover->card()));
    ASSERT_TRUE(driver().tapAt(CGPointMake(10, 380)));
    advance(5);
    EXPECT_EQ(cover->superview(), gameWindow);
    auto screen = renderScreenToContext(1);
    // The card is white in the middle of the screen; the cover dims the game.
    EXPECT_TRUE(near(pixelAt(screen, 285, 330), 0xFFFFFFFF)) << std::hex << pixelAt(screen, 285, 330);
    EXPECT_FALSE(near(pixelAt(screen, 5, 385), 0x29334DFF, 1)) << std::hex << pixelAt(screen, 5, 385);
}

}  // namespace
