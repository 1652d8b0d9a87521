/*
 * Runs a field in a shown window through the test driver and checks what an app can observe:
 * delegate calls, control actions, posted notices, the keyboard's window and frames, and the
 * resulting text. The fixture builds the field afresh and logs the notices with their user info,
 * while a recording delegate logs the questions put to it and can refuse them. Typing needs a
 * first responder, so a test taps the field before it types. Logs are cleared in the middle of a
 * test so that an exact comparison covers just the step under check. Keyboard animation is stepped
 * with advance, which lets a notice be checked both before and after its time.
 */
#include "platform/ui/UITextField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UITestSupport.h"

// Notes every delegate call; answers as told.
class FieldDelegate : public NSObject, public UITextFieldDelegate {
    // As an NSObject the delegate can be boxed in a Value and set by key, and as a
    // UITextFieldDelegate it can be passed straight to setDelegate.
    RT_CLASS(FieldDelegate, NSObject)
public:
    // Calls in the order they came. textFieldShouldClear and textFieldDidChangeSelection keep
    // their base bodies and leave no entry, so a moving selection does not disturb the exact lists
    // compared below.
    std::vector<std::string> calls;
    // Read afresh at each call, so a test can flip an answer while the field is already editing.
    bool allowBegin = true, allowEnd = true, allowReturn = true;
    std::string refuse;  // characters refused
    bool textFieldShouldBeginEditing(const std::shared_ptr<UITextField>&) override {
        calls.push_back("shouldBegin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(const std::shared_ptr<UITextField>&) override { calls.push_back("didBegin"); }
    bool textFieldShouldEndEditing(const std::shared_ptr<UITextField>&) override {
        calls.push_back("shouldEnd");
        return allowEnd;
    }
    void textFieldDidEndEditing(const std::shared_ptr<UITextField>&) override { calls.push_back("didEnd"); }
    bool textFieldShouldChangeCharactersInRangeReplacementString(const std::shared_ptr<UITextField>&, NSRange range,
                                                                 const std::string& s) override {
        // The range is the part about to be replaced, taken before the change: "change 1,0 'b'"
        // inserts b at 1 and replaces nothing. A deletion would show empty quotes.
        calls.push_back("change " + std::to_string(range.location) + "," + std::to_string(range.length) + " '" + s +
                        "'");
        // The whole replacement is looked up in refuse, so with "x" a typed "x" is refused but
        // "ax" would pass. An empty string is found at 0 in any string, so without the first test
        // each deletion would be refused.
        return s.empty() || refuse.find(s) == std::string::npos;
    }
    bool textFieldShouldReturn(const std::shared_ptr<UITextField>&) override {
        calls.push_back("return");
        return allowReturn;
    }
};
RT_REGISTER(FieldDelegate);

namespace {

// posted and infos are parallel: one block appends to both, so infos[i] belongs to posted[i].
// Clearing only posted breaks that pairing, so a test that reads infos after a clear must clear
// both.
class UITextFieldTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = makeShownWindow();
        field = makeView<UITextField>(CGRectMake(20, 100, 280, 40));
        field->setBorderStyle(UITextBorderStyleRoundedRect);
        // The placeholder is also the title by which the driver finds the field while it is empty.
        field->setPlaceholder("Phone number");
        window->addSubview(field);
        // Four keyboard notices and three of the field go into one log, so their order relative to
        // each other can be checked.
        for (const auto* name :
             {&UIKeyboardWillShowNotification, &UIKeyboardDidShowNotification, &UIKeyboardWillHideNotification,
              &UIKeyboardDidHideNotification, &UITextFieldTextDidBeginEditingNotification,
              &UITextFieldTextDidChangeNotification, &UITextFieldTextDidEndEditingNotification}) {
            // The empty object accepts any sender, and without a queue the block runs during the
            // post itself, so entries are there as soon as the step returns.
            tokens.push_back(NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
                *name, Value(), nullptr, [this](const NSNotification& n) {
                    posted.push_back(n.name);
                    infos.push_back(n.userInfo);
                }));
        }
    }
    void TearDown() override {
        // The blocks capture this and the centre is shared by the whole process, so a token left
        // behind would let a later post write into a destroyed fixture.
        for (auto& t : tokens) NSNotificationCenter::defaultCenter()->removeObserver(t);
        UITest::TearDown();
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITextField> field;
    std::vector<std::shared_ptr<NSNotificationToken>> tokens;
    std::vector<std::string> posted;
    std::vector<Value> infos;
};

TEST_F(UITextFieldTest, ATapStartsEditingAndBringsTheKeyboardUpOnTheClock) {
    auto delegate = make<FieldDelegate>();
    // The field keeps only a weak reference, so the local pointer is what holds the delegate alive
    // during the test.
    field->setValueForKey(Value(delegate), "delegate");  // as a nib connects it
    std::vector<std::string> actions;
    field->addActionForControlEvents([&](UIControl&, UIEvent*) { actions.push_back("begin"); },
                                     UIControlEventEditingDidBegin);
    ASSERT_TRUE(driver().tapTitle("Phone number")) << driver().lastFailure();
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->isEditing());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldBegin", "didBegin"}));
    EXPECT_EQ(actions, std::vector<std::string>{"begin"});
    ASSERT_GE(posted.size(), 2u);
    // The keyboard announces itself before the field reports that editing began.
    EXPECT_EQ(posted[0], UIKeyboardWillShowNotification);
    EXPECT_EQ(posted[1], UITextFieldTextDidBeginEditingNotification);

    // The frames, boxed; the did notice after the animation.
    const CGRect screen = UIScreen::mainScreen()->bounds();
    const CGFloat height = UIKeyboardManager::systemKeyboardHeight();
    const CGRect begin = NSValue_UIGeometry::CGRectValue(infos[0][UIKeyboardFrameBeginUserInfoKey]);
    const CGRect end = NSValue_UIGeometry::CGRectValue(infos[0][UIKeyboardFrameEndUserInfoKey]);
    // The keyboard starts just below the bottom edge at its full size and rises by its own height.
    EXPECT_EQ(begin, CGRectMake(0, screen.size.height, screen.size.width, height));
    EXPECT_EQ(end, CGRectMake(0, screen.size.height - height, screen.size.width, height));
    EXPECT_EQ(infos[0][UIKeyboardAnimationDurationUserInfoKey].doubleValue(), 0.25);
    // The manager reports the final frame at once, while the animation is still to run.
    EXPECT_EQ(UIKeyboardManager::frame(), end);
    // 0.2 s falls short of the 0.25 s animation, and the further 0.1 s passes its end.
    advance(0.2);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), UIKeyboardDidShowNotification), 0);
    advance(0.1);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), UIKeyboardDidShowNotification), 1);

    // While up, a non-opaque keyboard window holds container > host.
    std::shared_ptr<UIWindow> keyboardWindow;
    // The keyboard's window is told apart by its class, since the app's own window is a plain
    // UIWindow.
    for (auto& w : app()->windows())
        if (w->getClass() != UIWindow::staticClass()) keyboardWindow = w;
    ASSERT_TRUE(keyboardWindow);
    EXPECT_FALSE(keyboardWindow->isOpaque());
    // The app's window has to stay key while the keyboard window lies last in the list.
    EXPECT_FALSE(keyboardWindow->isKeyWindow());
    EXPECT_EQ(app()->windows().back(), keyboardWindow);
    ASSERT_EQ(keyboardWindow->subviews().size(), 1u);
    auto container = keyboardWindow->subviews()[0];
    EXPECT_EQ(container->className(), "UIInputSetContainerView");
    ASSERT_EQ(container->subviews().size(), 1u);
    EXPECT_EQ(container->subviews()[0]->className(), "UIInputSetHostView");
    EXPECT_EQ(container->subviews()[0]->frame(), end);
    // Touches above the keyboard reach the windows behind.
    ASSERT_TRUE(driver().tap(field)) << driver().lastFailure();
}

TEST_F(UITextFieldTest, TypingAsksTheDelegateAndReportsEachChange) {
    auto delegate = make<FieldDelegate>();
    delegate->refuse = "x";
    field->setDelegate(delegate);
    int changed = 0;
    field->addActionForControlEvents([&](UIControl&, UIEvent*) { ++changed; }, UIControlEventEditingChanged);
    ASSERT_TRUE(driver().tap(field));
    // The tap has logged the begin calls and notices, which would otherwise precede the typing in
    // the comparisons.
    delegate->calls.clear();
    posted.clear();
    ASSERT_TRUE(driver().type("abx"));
    EXPECT_EQ(field->text().str(), "ab");
    // The refused x is still asked about, at 2 because a and b went in. It then changes nothing:
    // two actions and two notices for three keys, and the caret stays at 2.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"change 0,0 'a'", "change 1,0 'b'", "change 2,0 'x'"}));
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), UITextFieldTextDidChangeNotification), 2);
    EXPECT_EQ(field->selectedRange(), NSMakeRange(2, 0));

    // Text set in code: no delegate, no action.
    delegate->calls.clear();
    field->setText("13800138000");
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_EQ(changed, 2);
    // Nil is stored as an empty string, so text() still gives a string and not nil.
    field->setText(Value());
    EXPECT_EQ(field->text().str(), "");
    EXPECT_TRUE(field->text().isString());
}

TEST_F(UITextFieldTest, BackwardDeleteRemovesWholeCharacters) {
    // A flag is two code points and a toned thumb is an emoji plus a modifier, so removing a
    // single code point would leave a visible half behind. The empty text checks that deleting
    // with nothing before the caret does no harm.
    struct Case {
        const char* name;
        std::string text;
        std::string left;
    } cases[] = {
        {"a letter", "ab", "a"},
        {"a flag", "a\U0001F1E8\U0001F1F3", "a"},
        {"outside the basic plane", "a\U0001F60A", "a"},
        {"a skin tone", "a\U0001F44D\U0001F3FD", "a"},
        {"a Chinese character", "\u4F60\u597D", "\u4F60"},
        {"empty", "", ""},
    };
    ASSERT_TRUE(driver().tap(field));
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->setText(c.text);
        // Counts on setText leaving the caret at the end, since the last character is the one
        // expected to go.
        field->deleteBackward();
        EXPECT_EQ(field->text().str(), c.left);
    }
    // A selection goes as a whole.
    field->setText("abcdef");
    // Location 1 with length 3 covers "bcd", leaving "a" and "ef" with the caret where the
    // selection began.
    field->setSelectedRange(NSMakeRange(1, 3));
    field->deleteBackward();
    EXPECT_EQ(field->text().str(), "aef");
    EXPECT_EQ(field->selectedRange(), NSMakeRange(1, 0));
}

TEST_F(UITextFieldTest, TheReturnKeyAsksTheDelegateAndEndsEditingOnExit) {
    auto delegate = make<FieldDelegate>();
    field->setDelegate(delegate);
    ASSERT_TRUE(driver().tap(field));
    ASSERT_TRUE(driver().type("ok"));
    // Lets the show animation run out, so its did-show notice is not still pending during the
    // return key steps.
    advance(1);

    // Without an on-exit target the field stays first responder.
    ASSERT_TRUE(driver().pressReturn());
    EXPECT_EQ(field->text().str(), "ok");
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(delegate->calls.back(), "return");

    int exits = 0;
    field->addActionForControlEvents([&](UIControl&, UIEvent*) { ++exits; }, UIControlEventEditingDidEndOnExit);
    // A target now listens, but the delegate is asked first and its refusal stops both the action
    // and the resigning.
    delegate->allowReturn = false;
    ASSERT_TRUE(driver().pressReturn());
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(field->isFirstResponder());

    delegate->allowReturn = true;
    delegate->calls.clear();
    posted.clear();
    ASSERT_TRUE(driver().pressReturn());
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(field->isFirstResponder());
    // Leaving by the return key still goes through the ordinary resign, so the delegate is asked
    // whether editing should end as well.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"return", "shouldEnd", "didEnd"}));
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0], UIKeyboardWillHideNotification);
    EXPECT_EQ(posted[1], UITextFieldTextDidEndEditingNotification);
    EXPECT_NE(UIKeyboardManager::window(), nullptr);  // until the animation ends
    advance(0.3);
    EXPECT_EQ(posted.back(), UIKeyboardDidHideNotification);
    EXPECT_EQ(UIKeyboardManager::window(), nullptr);
    // With the keyboard gone, no window of another class may remain in the list.
    for (auto& w : app()->windows()) EXPECT_EQ(w->getClass(), UIWindow::staticClass());

    // A delegate may keep the field editing.
    ASSERT_TRUE(driver().tap(field));
    delegate->allowEnd = false;
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    // Ending has to be allowed again first, or the resign two lines down would be refused too.
    delegate->allowEnd = true;
    delegate->allowBegin = false;
    EXPECT_TRUE(field->resignFirstResponder());
    // The tap itself is delivered; it is the delegate's refusal that keeps the field from becoming
    // first responder.
    ASSERT_TRUE(driver().tap(field));
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(UITextFieldTest, SecureTextIsNeverShownDescribedOrCopied) {
    field->setSecureTextEntry(true);
    ASSERT_TRUE(driver().tap(field));
    ASSERT_TRUE(driver().type("s3cret!"));
    // The real text stays readable in code; only showing, describing and copying hold it back.
    EXPECT_EQ(field->text().str(), "s3cret!");
    EXPECT_TRUE(field->shownTexts().empty());
    EXPECT_EQ(field->description().find("s3cret"), std::string::npos);
    EXPECT_FALSE(driver().findTitle("s3cret!"));
    // A known value on the pasteboard makes any write by copy or cut visible.
    UIPasteboard::generalPasteboard()->setString(Value("before"));
    // Without a selection copy and cut would have nothing to take, and the checks below would pass
    // for the wrong reason.
    field->selectAll(Value());
    EXPECT_FALSE(field->canPerformActionWithSender("copy:", Value()));
    field->copy(Value());
    field->cut(Value());
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string().str(), "before");
    EXPECT_EQ(field->text().str(), "s3cret!");

    // Plain text copies and cuts.
    field->setSecureTextEntry(false);
    field->setText("plain");
    field->setSelectedRange(NSMakeRange(0, 2));
    field->cut(Value());
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string().str(), "pl");
    EXPECT_EQ(field->text().str(), "ain");
    // The cut left the caret at 0 before "ain", so pasting "pl" there restores "plain".
    field->paste(Value());
    EXPECT_EQ(field->text().str(), "plain");
}

TEST_F(UITextFieldTest, MarkedTextStaysMarkedUntilCommitted) {
    ASSERT_TRUE(driver().tap(field));
    ASSERT_TRUE(driver().type("a"));
    ASSERT_TRUE(driver().setMarkedText("n"));
    // A new composition replaces the marked one and is not added to it: "an" becomes "ani", with
    // "ni" marked from 1 for 2.
    ASSERT_TRUE(driver().setMarkedText("ni"));
    EXPECT_EQ(field->text().str(), "ani");
    EXPECT_EQ(field->markedTextRange(), NSMakeRange(1, 2));
    // The input method's choice replaces the composition.
    ASSERT_TRUE(driver().type("\u4F60"));
    EXPECT_EQ(field->text().str(), "a\u4F60");
    EXPECT_FALSE(field->markedTextRange());
    ASSERT_TRUE(driver().setMarkedText("hao"));
    // Unmarking keeps the composed letters as ordinary text and only drops the mark.
    ASSERT_TRUE(driver().unmarkText());
    EXPECT_EQ(field->text().str(), "a\u4F60hao");
    EXPECT_FALSE(field->markedTextRange());
}

TEST_F(UITextFieldTest, ACustomInputViewShowsAsTheKeyboardAndCanBeTapped) {
    // Only the height matters here; the width is left at 0, as the keyboard spans the screen.
    auto pad = makeView<UIView>(CGRectMake(0, 0, 0, 180));
    auto key = UIButton::buttonWithType(UIButtonTypeCustom);
    key->setFrame(CGRectMake(10, 10, 60, 40));
    key->setTitleForState("7", UIControlStateNormal);
    // The field owns the pad, the pad its key and the key this action, so a strong capture would
    // close a cycle and leak them all.
    std::weak_ptr<UITextField> weak = field;
    key->addActionForControlEvents(
        [weak](UIControl&, UIEvent*) {
            if (auto f = weak.lock()) f->insertText("7");
        },
        UIControlEventTouchUpInside);
    pad->addSubview(key);
    field->setInputView(pad);
    auto accessory = makeView<UIView>(CGRectMake(0, 0, 0, 44));
    field->setInputAccessoryView(accessory);

    ASSERT_TRUE(driver().tap(field));
    const CGRect screen = UIScreen::mainScreen()->bounds();
    // The pad's 180 and the accessory's 44 add up to 224, measured up from the bottom of the
    // screen.
    EXPECT_EQ(UIKeyboardManager::frame(), CGRectMake(0, screen.size.height - 224, screen.size.width, 224));
    EXPECT_EQ(UIKeyboardManager::keyboardView(), pad);
    EXPECT_EQ(accessory->frame(), CGRectMake(0, 0, screen.size.width, 44));
    ASSERT_TRUE(driver().tapTitle("7")) << driver().lastFailure();
    EXPECT_EQ(field->text().str(), "7");

    // Swapping the input view and reloading posts the show notice again.
    posted.clear();
    infos.clear();
    // The setters only store the views; the keyboard on screen changes when reloadInputViews is
    // called.
    field->setInputView(nullptr);
    field->setInputAccessoryView(nullptr);
    field->reloadInputViews();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], UIKeyboardWillShowNotification);
    // The begin frame is that of the outgoing pad with its accessory, so a listener can work out
    // the change in height.
    EXPECT_EQ(NSValue_UIGeometry::CGRectValue(infos[0][UIKeyboardFrameBeginUserInfoKey]).size.height, 224);
    EXPECT_EQ(NSValue_UIGeometry::CGRectValue(infos[0][UIKeyboardFrameEndUserInfoKey]).size.height,
              UIKeyboardManager::systemKeyboardHeight());
    EXPECT_EQ(UIKeyboardManager::keyboardView()->className(), "UIKeyboard");
    EXPECT_EQ(pad->superview(), nullptr);
}

TEST_F(UITextFieldTest, TheClearButtonEmptiesTheField) {
    field->setClearButtonMode(UITextFieldViewModeWhileEditing);
    field->setText("13800138000");
    updateScreen();
    // The field has text but is not being edited, so this mode keeps the button hidden.
    EXPECT_FALSE(field->clearButton()->isShownOnScreen());
    ASSERT_TRUE(driver().tap(field));
    updateScreen();
    EXPECT_TRUE(field->clearButton()->isShownOnScreen());
    int changed = 0;
    field->addActionForControlEvents([&](UIControl&, UIEvent*) { ++changed; }, UIControlEventEditingChanged);
    ASSERT_TRUE(driver().tapLabel("Clear text")) << driver().lastFailure();
    EXPECT_EQ(field->text().str(), "");
    // Clearing by the button counts as a change by the user, unlike setText, and sends the action
    // once.
    EXPECT_EQ(changed, 1);
    // The text area leaves room for the button while it shows.
    field->setText("x");
    EXPECT_LT(CGRectGetMaxX(field->textRectForBounds(field->bounds())),
              field->clearButtonRectForBounds(field->bounds()).origin.x);
}

TEST_F(UITextFieldTest, LeftAndRightViewsTakeTheirPlaces) {
    auto left = makeView<UIView>(CGRectMake(0, 0, 30, 20));
    auto right = makeView<UIView>(CGRectMake(0, 0, 40, 40));
    field->setLeftView(left);
    field->setLeftViewMode(UITextFieldViewModeAlways);
    field->setRightView(right);
    field->setRightViewMode(UITextFieldViewModeUnlessEditing);
    field->layoutIfNeeded();
    // A view 20 high is centred in the 40-high field: (40 - 20) / 2 = 10.
    EXPECT_EQ(left->frame(), CGRectMake(0, 10, 30, 20));
    // The right view ends at the field's right edge: 280 - 40 = 240. The text gets what lies
    // between the two views, from 30 to 240.
    EXPECT_EQ(right->frame(), CGRectMake(240, 0, 40, 40));
    const CGRect text = field->textRectForBounds(field->bounds());
    EXPECT_EQ(text.origin.x, 30);
    EXPECT_EQ(CGRectGetMaxX(text), 240);
    ASSERT_TRUE(driver().tap(field));
    field->layoutIfNeeded();
    // Editing has begun, so a view shown only unless editing must give way.
    EXPECT_TRUE(right->isHidden());
}

}  // namespace
