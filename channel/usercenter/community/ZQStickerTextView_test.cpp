// The sticker text view's placeholder and its cut and copy of sticker runs,
// the inset rectangle and the escape-coded emoji text.
#include "channel/usercenter/community/ZQStickerTextView.h"

#include <gtest/gtest.h>

#include "channel/usercenter/community/NSString+emoji.h"
#include "channel/usercenter/community/PPInsetRect.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UITestSupport.h"
#include "uikit/widgets/NSAttributedString+PPAddition.h"
#include "uikit/widgets/PPTextBackedString.h"

namespace {

using ZQStickerTextViewTest = UITest;

// Counts delegate calls, so the cut test can tell one report from none or several.
class ChangeCounter : public NSObject, public UITextViewDelegate {
public:
    int changes = 0;
    void textViewDidChange(const std::shared_ptr<UITextView>&) override { ++changes; }
};

// "a" + a sticker drawn as "😊" standing for "[smile]" + "b".
std::shared_ptr<NSMutableAttributedString> textWithSticker() {
    // Ranges count UTF-16 units: "a" is unit 0, the emoji is the surrogate pair at 1 and 2, and
    // "b" is unit 3. The sticker's range is therefore (1, 2), and a range of length 1 would split
    // the pair.
    auto text = std::make_shared<NSMutableAttributedString>("a\U0001F60Ab");
    NSMutableAttributedString_PPAddition::pp_setTextBackedStringRange(
        *text, Value(PPTextBackedString::stringWithString(Value("[smile]"))), NSMakeRange(1, 2));
    return text;
}

TEST_F(ZQStickerTextViewTest, ThePlaceholderShowsExactlyWhileTheTextIsEmpty) {
    auto view = makeView<ZQStickerTextView>(CGRectMake(0, 0, 200, 40));
    EXPECT_FALSE(view->shouldShowPlaceholder()) << "no placeholder set";
    view->setPlaceholder(Value("请输入评论内容"));
    // Setting the placeholder only asks for layout, so the pass is forced before the label's
    // visibility is read.
    view->layoutIfNeeded();
    EXPECT_FALSE(view->placeholderLabel()->isHidden());
    view->setText(Value("x"));
    EXPECT_TRUE(view->placeholderLabel()->isHidden()) << "text set in code hides it at once";
    view->setAttributedText(std::make_shared<NSAttributedString>(""));
    EXPECT_FALSE(view->placeholderLabel()->isHidden());
    view->setPlaceholder(Value(""));
    // Called directly for the same reason: without it or a layout pass the label would still show
    // the state left by the line that emptied the text.
    view->showPlaceholderIfNeeded();
    EXPECT_TRUE(view->placeholderLabel()->isHidden()) << "an empty placeholder is never shown";
}

TEST_F(ZQStickerTextViewTest, ThePlaceholderSitsAtTheCaretOrInTheMiddle) {
    auto view = makeView<ZQStickerTextView>(CGRectMake(0, 0, 200, 100));
    view->setPlaceholder(Value("hint"));
    const CGRect atCaret = view->placeholderFrame();
    EXPECT_EQ(atCaret.origin, view->caretRectForIndex(0).origin);
    EXPECT_GT(atCaret.size.height, 0);
    // The same view is switched over, so both ways of placing the label are checked with one text.
    // The one-line hint is far shorter than 100 points, so the lower limit of 0 plays no part in
    // the expected value.
    view->setVerticalCenter(true);
    const CGRect centred = view->placeholderFrame();
    EXPECT_DOUBLE_EQ(centred.origin.y, (100 - centred.size.height) / 2);
}

// Walks one text through copy, cut and an empty selection, and the order matters. Copying (0, 3)
// takes "a" and the whole sticker, giving "a[smile]". Cutting (1, 2) takes the sticker alone and
// leaves "ab" with an empty selection at 1, which the last part then uses to show that neither the
// pasteboard nor the change count moves.
TEST_F(ZQStickerTextViewTest, CutAndCopyGiveTheTextStickersStandFor) {
    auto view = makeView<ZQStickerTextView>(CGRectMake(0, 0, 200, 40));
    auto counter = make<ChangeCounter>();
    view->setDelegate(counter);
    auto pasteboard = UIPasteboard::generalPasteboard();

    view->setAttributedText(textWithSticker());
    view->setSelectedRange(NSMakeRange(0, 3));
    view->copy(Value());
    EXPECT_EQ(pasteboard->string().str(), "a[smile]");
    EXPECT_EQ(view->text().str(), "a\U0001F60Ab") << "copy leaves the text";

    view->setSelectedRange(NSMakeRange(1, 2));
    view->cut(Value());
    EXPECT_EQ(pasteboard->string().str(), "[smile]");
    EXPECT_EQ(view->text().str(), "ab");
    EXPECT_EQ(view->selectedRange(), NSMakeRange(1, 0)) << "the caret stays at the selection's start";
    EXPECT_EQ(counter->changes, 1);

    // An empty selection leaves the pasteboard as it was.
    pasteboard->setString(Value("kept"));
    view->cut(Value());
    view->copy(Value());
    EXPECT_EQ(pasteboard->string().str(), "kept");
    EXPECT_EQ(view->text().str(), "ab");
    EXPECT_EQ(counter->changes, 1);
}

// Insets are given as top, left, bottom, right. In the first case 10 - 16 is negative, so the size
// becomes 0 while the origin still moves to (8, 8). In the second, x is 5 + 4 = 9, y is 5 + 8 =
// 13, and the size is 100 - 8 by 50 - 16. Negative insets enlarge the rectangle: 10 + 6 wide and
// 10 + 4 high.
TEST(PPInsetRectTest, ShrinksByTheInsetsNeverBelowZero) {
    struct Case {
        CGRect rect;
        UIEdgeInsets insets;
        CGRect expected;
    };
    const Case cases[] = {
        {CGRectMake(0, 0, 10, 10), {8, 8, 8, 8}, CGRectMake(8, 8, 0, 0)},
        {CGRectMake(5, 5, 100, 50), {8, 4, 8, 4}, CGRectMake(9, 13, 92, 34)},
        {CGRectMake(0, 0, 10, 10), {-2, -3, -2, -3}, CGRectMake(-3, -2, 16, 14)},
        {CGRectMake(0, 0, 10, 10), {0, 0, 0, 0}, CGRectMake(0, 0, 10, 10)},
    };
    for (const auto& c : cases) EXPECT_EQ(PPInsetRect::inset(c.rect, c.insets), c.expected);
}

// The doubled backslashes make the input plain ASCII escapes, not characters. D83D and DE20 are
// the two halves of a surrogate pair and join into U+1F620; text without escapes passes through
// unchanged. The last line checks a round trip, so it does not depend on how emojiText spells its
// output.
TEST(NSStringEmojiTest, EscapeCodedTextDecodesToItsCharacters) {
    EXPECT_EQ(NSString_emoji::emojiImage("\\uD83D\\uDE20"), "\U0001F620");
    EXPECT_EQ(NSString_emoji::emojiImage("\\uD83D\\uDE0A"), "\U0001F60A");
    EXPECT_EQ(NSString_emoji::emojiImage("plain"), "plain");
    EXPECT_EQ(NSString_emoji::emojiImage("\\uD83D"), "\uFFFD") << "half a pair is no character";
    EXPECT_EQ(NSString_emoji::emojiImage(NSString_emoji::emojiText("\U0001F60A")), "\U0001F60A");
}

}  // namespace
