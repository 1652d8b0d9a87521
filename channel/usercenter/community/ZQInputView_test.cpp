// The comment bar on a screen with and without a bottom safe area: the
// emoji key, sending (button, emoji send key, return key), deleting whole
// characters, marked text, the four-line cap, following the keyboard in a
// full-height and a shorter superview, and a tap outside while editing.
#include "channel/usercenter/community/ZQInputView.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device/DeviceProfile.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITestSupport.h"
#include "sandbox/ProgramPath.h"

namespace {

// Counts the bar's delegate calls and keeps the text as it stood at each send, so a test can check
// what a page would have posted even if the bar's text changes afterwards.
class BarRecorder : public NSObject, public ZQInputViewDelegate {
public:
    int sends = 0, changes = 0, ends = 0;
    std::vector<std::string> sentTexts;
    std::weak_ptr<ZQInputView> bar;
    void inputViewDidClickSendButton(ZQInputView& view) override {
        ++sends;
        sentTexts.push_back(view.plainText());
    }
    void inputViewDidChange(ZQInputView&) override { ++changes; }
    void inputViewDidEndEditing(ZQInputView&) override { ++ends; }
};

// true: the device has a bottom safe-area inset (34 points).
class ZQInputViewTest : public UITest, public testing::WithParamInterface<bool> {
protected:
    // The order matters: the profile is edited before the screen reloads from it, and the window
    // and page are built after that, so their safe area comes from the edited profile. With the
    // parameter true the profile is left as it is; with false the bottom inset becomes 0 and the
    // top one 20.
    void SetUp() override {
        UITest::SetUp();
        std::filesystem::copy(pathFromProgram(SDK_BUNDLE_DIR), bundlePath() + "/ZQSDK.bundle",
                              std::filesystem::copy_options::recursive);
        if (!GetParam())
            DeviceProfile::shared()->setValue(
                "safeAreaInsets", Value::dictionary({{"top", 20.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}}));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        UIKeyboardManager::install();
        window = makeShownWindow();
        host(window->bounds().size.height);
    }
    // A page view of that height holding a collapsed bar at its bottom.
    void host(CGFloat height) {
        // A test may call this again to change the height. The old page goes with its bar, and the
        // new bar gets a new recorder whose counts start at 0.
        if (page) page->removeFromSuperview();
        page = makeView<UIView>(CGRectMake(0, 0, window->bounds().size.width, height));
        window->addSubview(page);
        bar = make<ZQInputView>();
        bar->init();
        recorder = make<BarRecorder>();
        bar->setDelegate(recorder);
        // Read only once the page is in the window, since a view's safe area depends on where it
        // sits there. For a page 800 high with a 34-point inset the bar starts at 800 - 44 - 34 =
        // 722.
        const CGFloat safe = page->safeAreaInsets().bottom;
        bar->setFrame(CGRectMake(0, height - 44 - safe, page->bounds().size.width, 44));
        page->addSubview(bar);
        updateScreen();
    }
    // Lets time pass before the screen is refreshed, so that frames are compared at rest and not
    // during a keyboard change.
    void settle() {
        advance(1);
        updateScreen();
    }
    // A failed ASSERT here returns from this helper only, and the calling test runs on unless it
    // wraps the call in ASSERT_NO_FATAL_FAILURE.
    void startEditing() {
        ASSERT_TRUE(driver().tap(bar->textView()));
        settle();
        ASSERT_TRUE(bar->isFirstResponder());
    }
    // Sets the text with the caret at `caret` (or selects `selected`).
    void setText(const std::string& text, NSRange selected) {
        // The text goes in before the selection, because the range counts UTF-16 units of the new
        // text and could lie past the end of the old one.
        bar->textView()->setText(Value(text));
        bar->textView()->setSelectedRange(selected);
    }
    // Calls the bar's handler directly, so the emoji keyboard needn't be on screen for a deletion.
    void pressDelete() { bar->stickerKeyboardDidClickDeleteButton(*bar->stickerKeyboard()); }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> page;
    std::shared_ptr<ZQInputView> bar;
    std::shared_ptr<BarRecorder> recorder;
};

// Walks the bar through its three keyboard states: none to emoji, emoji to system, and back to
// none. keepsPreModeTextViewWillEdited is true at both collapsed ends and false during editing.
TEST_P(ZQInputViewTest, TheEmojiKeySwitchesKeyboardsAndEditingStartsOnTheSystemOne) {
    EXPECT_TRUE(bar->keepsPreModeTextViewWillEdited());
    EXPECT_EQ(bar->heightThatFits(), 44);
    ASSERT_TRUE(driver().tap(bar->emojiBtn()));
    settle();
    EXPECT_TRUE(bar->isFirstResponder()) << "the key starts editing";
    EXPECT_FALSE(bar->keepsPreModeTextViewWillEdited());
    EXPECT_EQ(bar->keyboardType(), ZQInputView::kEmoji);
    // The text view's inputView decides which keyboard shows: the sticker keyboard here, and null
    // below for the system one.
    EXPECT_EQ(bar->textView()->inputView(), bar->stickerKeyboard());
    EXPECT_TRUE(bar->stickerKeyboard()->window()) << "the emoji keyboard is on screen";

    ASSERT_TRUE(driver().tap(bar->emojiBtn()));
    settle();
    EXPECT_EQ(bar->keyboardType(), ZQInputView::kSystem);
    EXPECT_EQ(bar->textView()->inputView(), nullptr);

    EXPECT_TRUE(bar->resignFirstResponder());
    settle();
    EXPECT_EQ(bar->keyboardType(), ZQInputView::kNone);
    EXPECT_TRUE(bar->keepsPreModeTextViewWillEdited());
    EXPECT_EQ(bar->frame().size.height, 44);
}

// Sends by the return key, the bar's button and the emoji keyboard's send key, in that order.
// Sending leaves the text in the bar, which is why "hi" is recorded twice; the third send shows
// that an empty text reaches the delegate too.
TEST_P(ZQInputViewTest, EverySendKeySendsEvenEmptyAndReturnInsertsNothing) {
    startEditing();
    ASSERT_TRUE(driver().type("hi"));
    ASSERT_TRUE(driver().pressReturn());
    EXPECT_EQ(bar->textView()->text().str(), "hi") << "no line break is inserted";
    ASSERT_TRUE(driver().tap(bar->sendBtn()));
    bar->setDelegate(recorder);
    bar->textView()->setText(Value(""));
    bar->stickerKeyboardDidClickSendButton(*bar->stickerKeyboard());
    EXPECT_EQ(recorder->sends, 3);
    EXPECT_EQ(recorder->sentTexts, (std::vector<std::string>{"hi", "hi", ""}));
}

// Each case sets a text and a selection, presses delete once and compares the view's text, the
// plain text and the text seen by a send. All three must agree, or a half-deleted character could
// be posted.
TEST_P(ZQInputViewTest, DeleteRemovesWholeCharactersInTheViewAndThePostedText) {
    struct Case {
        const char* name;
        std::string text;
        NSRange selected;
        std::string left;
        bool changed;
    };
    // Carets below count UTF-16 units. The flag and the thumb are two code points of two units
    // each, so after "a" the caret is at 1 + 4 = 5; the heart is 1 + 1 units, giving 3.
    const std::string flag = "\U0001F1E8\U0001F1F3", thumb = "\U0001F44D\U0001F3FD", heart = "\u2764\uFE0F";
    // Three people of two units each and two joiners of one make 8 units, so the caret after "a"
    // is at 9. One press has to remove all of them.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // The selection case covers units 1 to 6 of a 7-unit text ("abc" and a 4-unit flag), so only
    // "a" is left. The last case has nothing before the caret: the text stays and no change is
    // reported.
    const Case cases[] = {
        {"a flag", "a" + flag, NSMakeRange(5, 0), "a", true},
        {"a skin tone", "a" + thumb, NSMakeRange(5, 0), "a", true},
        {"U+FE0F", "a" + heart, NSMakeRange(3, 0), "a", true},
        {"a joined family", "a" + family, NSMakeRange(9, 0), "a", true},
        {"U+1F60A", "a\U0001F60A", NSMakeRange(3, 0), "a", true},
        {"a CJK Extension B character", "a\U00020000", NSMakeRange(3, 0), "a", true},
        {"a letter", "ab", NSMakeRange(2, 0), "a", true},
        {"a flag before the caret, text after", flag + "z", NSMakeRange(4, 0), "z", true},
        {"a selection", "abc" + flag, NSMakeRange(1, 6), "a", true},
        {"the caret at 0", "ab", NSMakeRange(0, 0), "ab", false},
    };
    startEditing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setText(c.text, c.selected);
        // Reset after setText, so the counts belong to the delete press alone and not to preparing
        // the text.
        recorder->changes = 0;
        recorder->sends = 0;
        recorder->sentTexts.clear();
        pressDelete();
        EXPECT_EQ(bar->textView()->text().str(), c.left);
        EXPECT_EQ(bar->plainText(), c.left);
        EXPECT_EQ(recorder->changes, c.changed ? 1 : 0);
        // Comparing the whole list with one entry also proves that the press itself sent nothing.
        bar->doSendBtnClick();
        EXPECT_EQ(recorder->sentTexts, std::vector<std::string>{c.left}) << "the posted text";
    }
}

// Uses the real emoji buttons, so the keyboard must be up and its centre page found before
// anything is tapped.
TEST_P(ZQInputViewTest, AnEmojiFromTheKeyboardGoesInAtTheCaretAndIsPostedAsItsCharacters) {
    ASSERT_TRUE(driver().tap(bar->emojiBtn()));
    settle();
    ASSERT_TRUE(bar->stickerKeyboard()->window());
    auto pageView =
        std::dynamic_pointer_cast<ZQStickerPageView>(bar->stickerKeyboard()->queuingScrollView()->centerView());
    ASSERT_TRUE(pageView);
    ASSERT_TRUE(driver().tap(pageView->emojiButtons()[20 - 20]));  // 😠
    // Moving the caret to the start tells insertion at the caret apart from appending: the second
    // emoji must land before the first.
    bar->textView()->setSelectedRange(NSMakeRange(0, 0));
    ASSERT_TRUE(driver().tap(pageView->emojiButtons()[3]));  // 😞 before it
    EXPECT_EQ(bar->plainText(), "\U0001F61E\U0001F620");
    // The inserted emoji takes two UTF-16 units, so the caret stands at 2, between the two emoji.
    // The delete key then removes the one on its left and leaves the other.
    EXPECT_EQ(bar->textView()->selectedRange(), NSMakeRange(2, 0));
    ASSERT_TRUE(driver().tap(pageView->deleteButton()));
    EXPECT_EQ(bar->plainText(), "\U0001F620");
}

// Text being composed by an input method belongs to that method until it is confirmed. Restyling
// it or moving the caret could break the composition, so refreshTextUI has to leave both as they
// were.
TEST_P(ZQInputViewTest, MarkedTextIsNeitherRestyledNorMoved) {
    startEditing();
    ASSERT_TRUE(driver().type("ab"));
    ASSERT_TRUE(driver().setMarkedText("zhong"));
    const auto before = bar->textView()->attributedText();
    const NSRange caret = bar->textView()->selectedRange();
    bar->refreshTextUI();
    EXPECT_TRUE(bar->textView()->markedTextRange());
    EXPECT_TRUE(bar->textView()->attributedText()->isEqualToAttributedString(*before))
        << "the composing text is left as it is";
    EXPECT_EQ(bar->textView()->selectedRange(), caret);
    // Committing the character replaces the marked "zhong" and keeps the typed "ab" before it.
    ASSERT_TRUE(driver().type("\u4E2D"));
    EXPECT_EQ(bar->plainText(), "ab\u4E2D");
}

// One line needs its own height plus 25 points. At the cap the bar needs four lines, 15 points
// more and the same 25: with a line of 20 that is 80 + 15 + 25 = 120.
TEST_P(ZQInputViewTest, TheBarGrowsToFourLinesAndNoFurther) {
    startEditing();
    const CGFloat one = bar->heightWithLine(1);
    EXPECT_EQ(bar->heightThatFits(), one + 25);
    // An unbroken run of wide letters needs more than four lines, so the cap and not the text sets
    // the height.
    ASSERT_TRUE(driver().type(std::string(150, 'w')));
    settle();
    const CGFloat line = one;
    EXPECT_DOUBLE_EQ(bar->heightThatFits(), 4 * line + 15 + 25);
    EXPECT_DOUBLE_EQ(bar->frame().size.height, 4 * line + 15 + 25);
    // The bar kept its bottom edge and grew upwards, above the keyboard.
    EXPECT_NEAR(CGRectGetMaxY(bar->frame()), UIKeyboardManager::frame().origin.y, 0.5);
}

// As the text wraps to two, three, four and five lines the bar grows (up
// to four) and the text view shows its text from the first line, with no
// blank line below the last; past four lines the caret's line is the last
// one shown.
TEST_P(ZQInputViewTest, AGrowingBarShowsItsTextFromTheFirstLine) {
    // Stops the test if editing didn't start; otherwise the typing loop would run against a bar
    // without a keyboard.
    ASSERT_NO_FATAL_FAILURE(startEditing());
    auto text = bar->textView();
    for (int lines = 2; lines <= 5; ++lines) {
        SCOPED_TRACE(std::to_string(lines) + " lines");
        // Types one letter at a time until the laid-out text reaches the height of the wanted line
        // count, with half a point allowed for rounding. The limit of 400 letters turns a text
        // that never wraps into a failure instead of an endless loop.
        for (int typed = 0; text->usedRectForTextContainer().size.height < bar->heightWithLine(lines) - 0.5; ++typed) {
            ASSERT_LT(typed, 400) << "the text never wrapped";
            ASSERT_TRUE(driver().type("w"));
        }
        settle();
        // Five lines are held to the height of four, while two to four get their own height.
        EXPECT_DOUBLE_EQ(bar->frame().size.height, bar->heightWithLine(std::min(lines, 4)) + 25);
        // The text's height rounds to a fraction of a point above the view's.
        const CGFloat room = std::max<CGFloat>(0, text->contentSize().height - text->bounds().size.height);
        EXPECT_LE(text->contentOffset().y, room + 0.5) << "no blank line below the last";
        if (lines <= 4) {
            EXPECT_LT(text->contentOffset().y, 1) << "the first line is in sight";
        } else {
            // With five lines in a four-line view more than one line's height is out of sight, as
            // the gap between lines counts as well.
            EXPECT_GT(room, bar->heightWithLine(1));
            EXPECT_NEAR(text->contentOffset().y, room, 0.5) << "the caret's line last";
        }
    }
}

// The bar's position is given in its superview, while the keyboard is measured against the screen,
// so a page shorter than the screen needs a correction. Each case builds a new page, opens the
// keyboard and closes it again.
TEST_P(ZQInputViewTest, TheBarFollowsTheKeyboardInBothSuperviewHeights) {
    const CGFloat screen = window->bounds().size.height;
    struct Case {
        const char* name;
        CGFloat height, extra;
    };
    // The correction depends on the bottom inset: 83 is 49 plus the inset of 34. On a screen 800
    // high without an inset, with a keyboard of 300 and a bar of 45, the shorter page expects 700
    // - 300 - 45 + 49 = 404.
    const Case cases[] = {{"as tall as the screen", screen, 0},
                          {"shorter than the screen", screen - 100, GetParam() ? 83.0 : 49.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host(c.height);
        startEditing();
        // Read after editing has started, when the keyboard has its shown frame.
        const CGFloat keyboard = UIKeyboardManager::frame().size.height;
        const CGFloat h = bar->heightThatFits();
        EXPECT_DOUBLE_EQ(bar->frame().origin.y, c.height - keyboard - h + c.extra);
        // The strip is a sibling of the bar in the page, so the two frames share coordinates and
        // can be compared directly. It must begin where the bar ends and leave the page once the
        // bar collapses.
        EXPECT_EQ(bar->bottomBGView()->superview(), page) << "the white strip under the bar";
        EXPECT_EQ(bar->bottomBGView()->frame().origin.y, CGRectGetMaxY(bar->frame()));

        bar->resignFirstResponder();
        settle();
        EXPECT_EQ(bar->frame().origin.y, c.height - 44 - page->safeAreaInsets().bottom);
        EXPECT_EQ(bar->bottomBGView()->superview(), nullptr);
    }
}

// While editing, the bar has to claim touches outside its own frame; once collapsed it must let
// them through. The same point is tapped in both states to show the difference.
TEST_P(ZQInputViewTest, ATapOutsideWhileEditingClosesTheKeyboard) {
    auto behind = makeView<UIButton>(CGRectMake(0, 100, page->bounds().size.width, 100));
    int behindTaps = 0;
    behind->addActionForControlEvents([&](UIControl&, UIEvent*) { ++behindTaps; }, UIControlEventTouchUpInside);
    // The button covers y 100 to 200, so it contains the tap at (50, 150). It sits below the bar
    // in the view order, which gives the bar the first chance at the touch.
    page->insertSubviewBelowSubview(behind, bar);
    startEditing();
    ASSERT_TRUE(driver().type("x"));
    ASSERT_TRUE(driver().tapAt(CGPointMake(50, 150)));
    settle();
    EXPECT_EQ(behindTaps, 0) << "the tap went to the bar, not behind it";
    EXPECT_FALSE(bar->isFirstResponder());
    EXPECT_TRUE(bar->keepsPreModeTextViewWillEdited());
    // Back to the collapsed height although a letter was typed.
    EXPECT_EQ(bar->frame().size.height, 44);
    EXPECT_EQ(recorder->ends, 1);
    ASSERT_TRUE(driver().tapAt(CGPointMake(50, 150)));
    EXPECT_EQ(behindTaps, 1) << "once collapsed, taps reach the views behind";
}

// Runs each test with and without the bottom inset; the suffix names the device in the test's
// output.
INSTANTIATE_TEST_SUITE_P(Devices, ZQInputViewTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "WithBottomInset" : "WithoutBottomInset";
});

}  // namespace
