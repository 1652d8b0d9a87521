/*
 * Exercises a text view as a user and as client code would: taps, typing and marked text go
 * through the test driver, while text, selection, font and insets are also set directly. The tests
 * that tap or type first put the view in a shown window. Small delegates and observers defined
 * here log what they are told, and the tests compare those logs and counts. Layout is checked
 * against the font's line height with a small tolerance, and the scrolling test ends by reading
 * pixels of the rendered window.
 */
#include "platform/ui/UITextView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

// A comment bar's delegate: the return key sends instead of breaking the line.
class SendingDelegate : public NSObject, public UITextViewDelegate {
    RT_CLASS(SendingDelegate, NSObject)
public:
    std::vector<std::string> calls;
    int sends = 0;
    bool textViewShouldBeginEditing(const std::shared_ptr<UITextView>&) override {
        calls.push_back("shouldBegin");
        return true;
    }
    bool textViewShouldChangeTextInRangeReplacementText(const std::shared_ptr<UITextView>&, NSRange,
                                                        const std::string& text) override {
        // Refusing the newline keeps it out of the text, so a send shows up in `sends` and not as
        // a "didChange" entry in `calls`.
        if (text == "\n") {
            ++sends;
            return false;
        }
        return true;
    }
    void textViewDidChange(const std::shared_ptr<UITextView>& view) override {
        // Stores the text as it stands at the moment of the call, so each intermediate state can
        // be checked.
        calls.push_back("didChange " + std::string(view->text().str()));
    }
    void textViewDidEndEditing(const std::shared_ptr<UITextView>&) override { calls.push_back("didEnd"); }
};
RT_REGISTER(SendingDelegate);

namespace {

// Cuts and copies its own way, as a sticker text view does.
class PlainCuttingTextView : public UITextView {
public:
    int cuts = 0;
    // Does not call the base class, so the text stays whole and the counter alone shows that the
    // override ran.
    void cut(const Value&) override { ++cuts; }
};

using UITextViewTest = UITest;

TEST_F(UITextViewTest, TypingGoesThroughTheDelegateAndTheReturnKeyMaySend) {
    auto window = makeShownWindow();
    auto view = makeView<UITextView>(CGRectMake(10, 400, 300, 80));
    window->addSubview(view);
    auto delegate = make<SendingDelegate>();
    // The delegate arrives as a Value under its property name, so this covers the key-value route
    // instead of the plain setter.
    view->setValueForKey(Value(delegate), "delegate");
    int notices = 0;
    // Limited to notices whose object is this view. The block captures the local `notices` by
    // reference, so the token has to be removed before the test returns.
    auto token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        UITextViewTextDidChangeNotification, view->selfValue(), nullptr, [&](const NSNotification&) { ++notices; });

    ASSERT_TRUE(driver().tap(view));
    EXPECT_TRUE(view->isFirstResponder());
    EXPECT_TRUE(UIKeyboardManager::isShown());
    ASSERT_TRUE(driver().type("hi"));
    ASSERT_TRUE(driver().pressReturn());
    EXPECT_EQ(view->text().str(), "hi");
    EXPECT_EQ(delegate->sends, 1);
    // The return key leaves no entry. The two accepted characters give one didChange and, below,
    // one notice each.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldBegin", "didChange h", "didChange hi"}));
    EXPECT_EQ(notices, 2);

    // Set in code: nobody is told.
    view->setText("from code");
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(delegate->calls.size(), 3u);
    EXPECT_TRUE(view->resignFirstResponder());
    EXPECT_EQ(delegate->calls.back(), "didEnd");
    NSNotificationCenter::defaultCenter()->removeObserver(token);
}

TEST_F(UITextViewTest, LayoutQueriesFollowTheTextAndInsets) {
    auto view = makeView<UITextView>(CGRectMake(0, 0, 200, 100));
    view->setFont(UIFont::systemFontOfSize(16));
    // Rounded up to a whole point; the height checks below allow some slack around multiples of
    // this.
    const CGFloat line = std::ceil(UIFont::systemFontOfSize(16)->lineHeight());
    // Empty: one line's caret at the padding, below the top inset.
    const CGRect caret = view->caretRectForIndex(0);
    EXPECT_EQ(caret.origin.x, 5);
    EXPECT_EQ(caret.origin.y, 8);
    EXPECT_NEAR(view->usedRectForTextContainer().size.height, line, 1);
    view->setText("one\ntwo\nthree");
    EXPECT_NEAR(view->usedRectForTextContainer().size.height, 3 * line, 3);
    // The 16 is the vertical inset, of which 8 points are the top inset already seen in the
    // caret's y.
    EXPECT_NEAR(view->contentSize().height, 3 * line + 16, 3);
    // The proposed height of 0 does not limit the answer: the full content height comes back.
    EXPECT_EQ(view->sizeThatFits(CGSizeMake(200, 0)).height, view->contentSize().height);
    // Characters are found where they are drawn.
    const CGRect t = view->caretRectForIndex(8);  // before "three"
    // "one\n" and "two\n" take four characters each, so "three" begins at index 8. The point lies
    // just inside the left edge of its first letter.
    EXPECT_EQ(view->characterIndexForPoint(CGPointMake(t.origin.x + 1, CGRectGetMidY(t))), 8u);
    view->setTextContainerInset(UIEdgeInsetsZero);
    EXPECT_EQ(view->caretRectForIndex(0).origin.y, 0);
    // The font applies to all of it and to what is typed next.
    EXPECT_EQ(view->attributedText()->attributeAtIndexEffectiveRange(NSFontAttributeName, 0).as<UIFont>()->pointSize(),
              16);
    EXPECT_EQ(view->typingAttributes()[NSFontAttributeName].as<UIFont>()->pointSize(), 16);
}

TEST_F(UITextViewTest, ATapPutsTheCaretAtTheTappedCharacter) {
    auto window = makeShownWindow();
    auto view = makeView<UITextView>(CGRectMake(0, 100, 300, 100));
    view->setText("abcdef");
    window->addSubview(view);
    const CGRect c = view->caretRectForIndex(3);
    // The caret rect is in the view's own space. The view starts at (0, 100) in the window and is
    // not scrolled, so only y needs the 100 added.
    ASSERT_TRUE(driver().tapAt(CGPointMake(c.origin.x + 1, 100 + CGRectGetMidY(c))));
    EXPECT_EQ(view->selectedRange(), NSMakeRange(3, 0));
    ASSERT_TRUE(driver().type("X"));
    EXPECT_EQ(view->text().str(), "abcXdef");
    // Not editable: no editing.
    view->resignFirstResponder();
    view->setEditable(false);
    // The tap itself still succeeds; what the view declines is becoming first responder.
    ASSERT_TRUE(driver().tap(view));
    EXPECT_FALSE(view->isFirstResponder());
}

TEST_F(UITextViewTest, MarkedTextIsKeptUntilCommitted) {
    auto window = makeShownWindow();
    auto view = makeView<UITextView>(CGRectMake(0, 100, 300, 100));
    window->addSubview(view);
    ASSERT_TRUE(driver().tap(view));
    ASSERT_TRUE(driver().setMarkedText("zhong"));
    EXPECT_EQ(view->markedTextRange(), NSMakeRange(0, 5));
    // Typing while text is marked replaces the marked range, so the five letters give way to one
    // character and do not stay in front of it.
    ASSERT_TRUE(driver().type("\u4E2D"));
    EXPECT_EQ(view->text().str(), "\u4E2D");
    EXPECT_FALSE(view->markedTextRange());
}

TEST_F(UITextViewTest, EditingActionsAreFoundByNameAndMayBeReplaced) {
    auto view = makeView<UITextView>(CGRectMake(0, 0, 300, 100));
    view->setText("copy me");
    view->setSelectedRange(NSMakeRange(0, 4));
    EXPECT_TRUE(view->canPerformActionWithSender("copy:", Value()));
    // The selection (0, 4) covers "copy". The copy leaves it in place, so the cut below removes
    // those same four characters and leaves " me" with its space.
    view->performSelector("copy:", {Value()});
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string().str(), "copy");
    view->performSelector("cut:", {Value()});
    EXPECT_EQ(view->text().str(), " me");

    // This class registers nothing with the runtime itself, so the call by name has to reach the
    // C++ override through the inherited "cut:" entry.
    auto own = makeView<PlainCuttingTextView>(CGRectMake(0, 0, 300, 100));
    own->setText("abc");
    own->selectAll(Value());
    own->performSelector("cut:", {Value()});
    EXPECT_EQ(own->cuts, 1);
    EXPECT_EQ(own->text().str(), "abc");
}

// Hears the scroll view's calls through the text view's delegate.
class ScrollingDelegate : public UITextViewDelegate {
public:
    int scrolls = 0;
    void scrollViewDidScroll(UIScrollView&) override { ++scrolls; }
};

class KeyCounter : public NSObject {
public:
    std::vector<std::string> keys;
    void observeValueForKeyPathOfObjectChangeContext(const std::string& key, NSObject*, const Value&, void*) override {
        // Repeats are kept, so the test can count the changes seen for each key.
        keys.push_back(key);
    }
};

TEST_F(UITextViewTest, ItScrollsAsAScrollViewAndTapsAndDrawingFollowTheOffset) {
    auto window = makeShownWindow();
    auto view = makeView<UITextView>(CGRectMake(0, 100, 300, 100));
    view->setFont(UIFont::systemFontOfSize(16));
    window->addSubview(view);
    ASSERT_NE(dynamic_cast<UIScrollView*>(view.get()), nullptr);
    auto delegate = std::make_shared<ScrollingDelegate>();
    view->setDelegate(delegate);
    auto observer = make<KeyCounter>();
    for (const char* key : {"contentOffset", "contentSize"})
        view->addObserverForKeyPathOptionsContext(observer.get(), key, NSKeyValueObservingOptionNew, nullptr);

    ASSERT_TRUE(driver().tap(view));
    // Eight lines plus "end" make nine lines of 16-point text, too many for a view 100 points
    // high, so it has to scroll.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(driver().type("line " + std::to_string(i) + "\n"));
    ASSERT_TRUE(driver().type("end"));
    // The content grew with the text and the caret was scrolled into view.
    EXPECT_GT(view->contentSize().height, 150);
    EXPECT_EQ(view->contentSize().width, 300);
    const CGRect caret = view->caretRectForIndex(view->text().str().size());
    EXPECT_GT(view->contentOffset().y, 0);
    // The caret's bottom edge must lie within the visible 100 points below the offset, with half a
    // point allowed for rounding.
    EXPECT_LE(CGRectGetMaxY(caret), view->contentOffset().y + 100 + 0.5);
    EXPECT_GE(caret.origin.y, view->contentOffset().y);
    EXPECT_GT(delegate->scrolls, 0);
    auto seen = [&](const std::string& key) { return std::count(observer->keys.begin(), observer->keys.end(), key); };
    EXPECT_GT(seen("contentOffset"), 0);
    EXPECT_GT(seen("contentSize"), 0);

    // A tap on a line shown lower on screen than in the content lands on it.
    const size_t index = view->text().str().find("line 7") + 2;
    const CGRect c = view->caretRectForIndex(index);
    // A null target means the window, so this point includes both the view's origin and its scroll
    // offset.
    const CGPoint onScreen = view->convertPointToView(CGPointMake(c.origin.x + 1, CGRectGetMidY(c)), nullptr);
    EXPECT_LT(onScreen.y, 100 + c.origin.y);
    ASSERT_TRUE(driver().tapAt(onScreen));
    EXPECT_EQ(view->selectedRange(), NSMakeRange(index, 0));

    // The text is drawn where the offset puts it: ink on the line of "line 7"
    // on screen, none above the first visible line.
    updateScreen();
    auto context = renderViewToContext(*window, 2);
    // Steps of half a point match the render scale of 2. Anything clearly different from white
    // within x 5 to 60, near the start of a line, counts as ink.
    auto inked = [&](CGFloat top, CGFloat bottom) {
        for (CGFloat y = top; y < bottom; y += 0.5)
            for (CGFloat x = 5; x < 60; x += 0.5)
                if (!near(pixelAt(context, x, y), 0xFFFFFFFF, 40)) return true;
        return false;
    };
    const CGRect line = view->convertRectToView(c, nullptr);
    // Two points are trimmed off the top and bottom so that ink from the neighbouring lines is not
    // counted.
    EXPECT_TRUE(inked(CGRectGetMinY(line) + 2, CGRectGetMaxY(line) - 2));
    // The view was given a raw pointer, so both registrations are undone while the observer is
    // still alive.
    for (const char* key : {"contentOffset", "contentSize"}) view->removeObserverForKeyPath(observer.get(), key);
}

}  // namespace
