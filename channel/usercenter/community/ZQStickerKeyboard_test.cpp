// The emoji keyboard on a screen with and without a bottom safe area: its
// two pages and their ends, the emoji a tap delivers, the held delete key
// (tapped, held, slid off, cancelled, its page reused or gone), the send
// key and the keyboard's height and layout.
#include "channel/usercenter/community/ZQStickerKeyboard.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "channel/usercenter/community/ZQStickerDataManager.h"
#include "platform/device/DeviceProfile.h"
#include "platform/graphics/FontFamilies.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

namespace {

// Stands in for the comment bar and counts what the keyboard reports. The keyboard holds its
// delegate weakly, so the fixture has to keep the recorder alive in a member.
class Recorder : public NSObject, public ZQStickerKeyboardDelegate {
public:
    std::vector<std::shared_ptr<ZQEmoji>> emojis;
    int deletes = 0, sends = 0;
    void stickerKeyboardDidClickEmoji(ZQStickerKeyboard&, const std::shared_ptr<ZQEmoji>& emoji) override {
        emojis.push_back(emoji);
    }
    void stickerKeyboardDidClickDeleteButton(ZQStickerKeyboard&) override { ++deletes; }
    void stickerKeyboardDidClickSendButton(ZQStickerKeyboard&) override { ++sends; }
};

// true: the device has a bottom safe-area inset (34 points).
class ZQStickerKeyboardTest : public UITest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        UITest::SetUp();
        // Only the case without an inset overrides the profile; the other relies on the test
        // device's own 34 points. The override must come before the screen reloads and the window
        // is made, so that both are built from it.
        if (!GetParam())
            DeviceProfile::shared()->setValue(
                "safeAreaInsets", Value::dictionary({{"top", 20.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}}));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        window = makeShownWindow();
        keyboard = make<ZQStickerKeyboard>();
        keyboard->init();
        const CGRect screen = window->bounds();
        // Asked for after the window is shown, since the inset in the height is read from a
        // window.
        const CGFloat h = ZQStickerKeyboard::heightThatFits();
        keyboard->setFrame(CGRectMake(0, screen.size.height - h, screen.size.width, h));
        recorder = make<Recorder>();
        keyboard->setDelegate(recorder);
        window->addSubview(keyboard);
        updateScreen();
    }
    // Null if the pager's centre view is not an emoji page, so a caller that dereferences it
    // assumes a page is showing.
    std::shared_ptr<ZQStickerPageView> shownPage() {
        return std::dynamic_pointer_cast<ZQStickerPageView>(keyboard->queuingScrollView()->centerView());
    }
    // Drags horizontally through the middle of the pager, from one x to the other in 0.2 s, then
    // runs 2 s on so that paging has settled before anything is checked. A drag from right to left
    // asks for the next page.
    void swipe(CGFloat from, CGFloat to) {
        const CGFloat y = CGRectGetMidY(
            keyboard->queuingScrollView()->convertRectToView(keyboard->queuingScrollView()->bounds(), nullptr));
        ASSERT_TRUE(driver().dragAt({CGPointMake(from, y), CGPointMake((from + to) / 2, y), CGPointMake(to, y)}, 0.2));
        advance(2);
        updateScreen();
    }
    CGFloat width() const { return window->bounds().size.width; }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<ZQStickerKeyboard> keyboard;
    std::shared_ptr<Recorder> recorder;
};

TEST_P(ZQStickerKeyboardTest, ThirtySevenEmojiOnTwoPagesThatStopAtTheEnds) {
    ASSERT_EQ(ZQStickerDataManager::sharedInstance()->allEmojis().size(), 37u);
    EXPECT_EQ(keyboard->pageControl()->numberOfPages(), 2);
    EXPECT_EQ(keyboard->queuingScrollView()->location(), PPQueuingScrollView::kFirst);
    // Counts the buttons with a title, not the buttons: each page has 20 of them, and on the last
    // page only 17 are given an emoji.
    auto titles = [](const std::shared_ptr<ZQStickerPageView>& page) {
        int n = 0;
        for (const auto& button : page->emojiButtons()) n += button->normalTitle().isString();
        return n;
    };
    EXPECT_EQ(titles(shownPage()), 20);
    EXPECT_EQ(shownPage()->emojiButtons()[0]->normalTitle().str(), "\U0001F620");

    swipe(width() - 40, 40);
    ASSERT_EQ(shownPage()->pageIndex(), 1u);
    EXPECT_EQ(keyboard->pageControl()->currentPage(), 1);
    EXPECT_EQ(titles(shownPage()), 17);
    // The first key of page 1 is entry 20 of the list, counted from 0, so this also shows that no
    // emoji is skipped or repeated between the pages.
    EXPECT_EQ(shownPage()->emojiButtons()[0]->normalTitle().str(), "\U0001F60A");
    EXPECT_EQ(keyboard->queuingScrollView()->location(), PPQueuingScrollView::kLast);

    swipe(width() - 40, 40);  // nothing after the last page
    EXPECT_EQ(shownPage()->pageIndex(), 1u);

    // The three cells past the list are there but deliver nothing.
    auto emptyCell = shownPage()->emojiButtons()[18];
    // Tag 18 lies beyond the 17 entries of this page, so the page drops the tap before it reaches
    // the delegate.
    driver().tap(emptyCell);
    EXPECT_TRUE(recorder->emojis.empty());

    swipe(40, width() - 40);
    EXPECT_EQ(shownPage()->pageIndex(), 0u);
    EXPECT_EQ(keyboard->pageControl()->currentPage(), 0);
}

TEST_P(ZQStickerKeyboardTest, ATapDeliversTheEmojiWithItsEscapedForm) {
    ASSERT_TRUE(driver().tap(shownPage()->emojiButtons()[0]));
    // Key 19 is the last on page 0 and guards the upper end of the slice.
    ASSERT_TRUE(driver().tap(shownPage()->emojiButtons()[19]));
    ASSERT_EQ(recorder->emojis.size(), 2u);
    EXPECT_EQ(recorder->emojis[0]->image().str(), "\U0001F620");
    EXPECT_EQ(recorder->emojis[0]->text().str(), "\\uD83D\\uDE20");
    EXPECT_EQ(recorder->emojis[1]->image().str(), "\U0001F604");
    EXPECT_EQ(recorder->emojis[1]->text().str(), "\\uD83D\\uDE04");
}

// Each case presses the key, lets the timer run and ends the touch in its own way. Only a release
// inside adds a deletion of its own: the short tap gives 1 with no timer beat, and the long hold
// gives 10 beats plus that one, 11. In the other cases every deletion counted is a beat.
TEST_P(ZQStickerKeyboardTest, TheDeleteKeyRepeatsOnlyWhileTheFingerIsOnIt) {
    enum class End { Inside, SlideOffAndLift, Cancel, Reuse, LeaveWindow };
    struct Case {
        const char* name;
        double held;
        End end;
        int deletes;
    };
    // `held` is the time after the press, which itself takes the driver's
    // 0.05 s step; the times stay clear of the timer's 0.1 s beats.
    const Case cases[] = {
        {"a short tap", 0, End::Inside, 1},
        {"held about a second", 0.97, End::Inside, 11},
        {"slid off and lifted", 0.37, End::SlideOffAndLift, 4},
        {"cancelled", 0.27, End::Cancel, 3},
        {"its page reused", 0.37, End::Reuse, 3},
        {"the keyboard leaving its window", 0.37, End::LeaveWindow, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the keyboard back if an earlier case took it out of the window, since the press
        // needs a page on screen.
        if (!keyboard->window()) window->addSubview(keyboard);
        updateScreen();
        recorder->deletes = 0;
        auto page = shownPage();
        ASSERT_TRUE(driver().press(page->deleteButton()));
        advance(c.held);
        switch (c.end) {
            case End::Inside: ASSERT_TRUE(driver().releaseInside()); break;
            case End::SlideOffAndLift: ASSERT_TRUE(driver().releaseOutside()); break;
            case End::Cancel: ASSERT_TRUE(driver().cancel()); break;
            case End::Reuse:
                // The page has to stop its timer by itself here; the cancel that follows only ends
                // the driver's touch. The same holds when the keyboard leaves the window.
                page->prepareForReuse();
                ASSERT_TRUE(driver().cancel());
                break;
            case End::LeaveWindow:
                keyboard->removeFromSuperview();
                ASSERT_TRUE(driver().cancel());
                break;
        }
        EXPECT_FALSE(page->isDeleting());
        // A timer left running would add about ten deletions in this second and fail the count
        // below.
        advance(1);  // nothing more once the finger is gone
        EXPECT_EQ(recorder->deletes, c.deletes);
    }
}

TEST_P(ZQStickerKeyboardTest, TheSendKeySendsAndTheLayoutLeavesTheSafeArea) {
    // Has to exist before the tap, or the line logged by the send action would be missed.
    LogCapture log;
    ASSERT_TRUE(driver().tap(keyboard->sendButton()));
    EXPECT_EQ(recorder->sends, 1);
    EXPECT_TRUE(log.contains("发送点击"));

    const CGFloat inset = GetParam() ? 34 : 0;
    EXPECT_EQ(ZQStickerKeyboard::heightThatFits(), 211 + inset);
    const CGFloat w = width(), h = keyboard->frame().size.height;
    EXPECT_EQ(keyboard->queuingScrollView()->frame(), CGRectMake(0, 12, w, 132));
    // The dots' top is the pager's bottom plus 10: 12 + 132 + 10 = 154.
    EXPECT_EQ(keyboard->pageControl()->frame(), CGRectMake(0, 154, w, 7));
    EXPECT_EQ(keyboard->sendButton()->frame(), CGRectMake(w - 50, h - 44 - inset, 50, 44));
    EXPECT_EQ(keyboard->bottomBGView()->frame(), CGRectMake(0, h - 44 - inset, w, 44 + inset));
    // Seven columns with eight equal gaps; the delete key in the last cell of row 3.
    auto page = shownPage();
    // 224 is seven cells of 32 points. Key 8 falls in column 1 of row 1, so one cell and two gaps
    // lie to its left and one row pitch of 48 above it.
    const CGFloat gap = (page->bounds().size.width - 224) / 8;
    EXPECT_EQ(page->emojiButtons()[8]->frame(), CGRectMake(32 + 2 * gap, 48, 32, 32));
    EXPECT_EQ(page->deleteButton()->frame(), CGRectMake(page->bounds().size.width - gap - 32, 96, 32, 32));
}

// Needs no window or keyboard, because the slicing is a static function of a list and a page
// number.
TEST(ZQStickerPageViewSliceTest, PagesOfTwentyAndTheRest) {
    const auto& all = ZQStickerDataManager::sharedInstance()->allEmojis();
    struct Case {
        size_t count;
        uint64_t page;
        size_t expected;
    };
    // The pairs sit on the boundaries: 37 on page 1 leaves a short page of 17, 40 on page 1 is
    // still full, and 40 on page 2 starts exactly at the end of the list and must come out empty,
    // as must an empty list.
    const Case cases[] = {{37, 0, 20}, {37, 1, 17}, {37, 2, 0}, {40, 2, 0}, {40, 1, 20}, {0, 0, 0}};
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<ZQEmoji>> list;
        // Wraps round the 37 real entries to reach 40; only the number of entries matters here.
        for (size_t i = 0; i < c.count; ++i) list.push_back(all[i % all.size()]);
        EXPECT_EQ(ZQStickerPageView::emojisForEmojiAtPage(list, c.page).size(), c.expected)
            << c.count << " emoji, page " << c.page;
    }
}

// Every emoji key shows its emoji in colour on both pages (the colour emoji
// font beside the CJK one), not as black outlines or boxes.
TEST_P(ZQStickerKeyboardTest, TheEmojiKeysDrawInColourOnBothPages) {
    // A missing font is a broken machine, not a reason to pass: scripts/deps installs it.
    ASSERT_TRUE(FontFamilies::isInstalled(FontFamilies::kColorEmoji))
        << "the colour emoji font \"" << FontFamilies::kColorEmoji << "\" is not installed (scripts/deps installs it)";
    // Counts the strongly coloured pixels of a rectangle given in points, scaled to the image's
    // pixels and clipped to its far edges.
    auto colouredPixels = [&](const std::shared_ptr<UIImage>& image, CGRect rect) {
        const CGImageRef& cg = image->CGImage();
        const CGFloat scale = image->scale();
        size_t coloured = 0;
        for (size_t y = size_t(rect.origin.y * scale); y < size_t(CGRectGetMaxY(rect) * scale) && y < cg->height(); ++y)
            for (size_t x = size_t(rect.origin.x * scale); x < size_t(CGRectGetMaxX(rect) * scale) && x < cg->width();
                 ++x) {
                const uint32_t v = cg->argb32()[y * cg->width() + x];
                const int r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
                // Black, white and grey have nearly equal channels, so their spread is near 0 and
                // they do not count, which rules out outlines and empty boxes. An orange such as
                // 255, 160, 0 has a spread of 255 and does.
                if (std::max({r, g, b}) - std::min({r, g, b}) > 80) ++coloured;
            }
        return coloured;
    };
    for (size_t pageIndex = 0; pageIndex < 2; ++pageIndex) {
        SCOPED_TRACE(pageIndex);
        if (pageIndex == 1) swipe(width() - 40, 40);
        auto page = shownPage();
        ASSERT_TRUE(page);
        ASSERT_EQ(page->pageIndex(), pageIndex);
        auto image = renderViewImage(*keyboard);
        ASSERT_TRUE(image);
        size_t keys = 0;
        for (const auto& button : page->emojiButtons()) {
            if (!button->normalTitle().isString()) continue;
            ++keys;
            // The image is of the whole keyboard, so the key's bounds are converted to the
            // keyboard's coordinates before sampling.
            const CGRect rect = button->convertRectToView(button->bounds(), keyboard.get());
            EXPECT_GT(colouredPixels(image, rect), 100u) << button->normalTitle().str();
        }
        // Without this count, a page whose keys had all lost their titles would skip every colour
        // check and still pass.
        EXPECT_EQ(keys, pageIndex == 0 ? 20u : 17u);
    }
}

// Runs each TEST_P once per device kind; the names returned become test name suffixes, so they
// must differ and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Devices, ZQStickerKeyboardTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "WithBottomInset" : "WithoutBottomInset";
});

}  // namespace
