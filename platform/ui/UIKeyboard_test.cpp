/*
 * Moves first-responder status among text fields, text views and small stub responders, then
 * checks the keyboard's notices, frame, window and drawn pixels. The shared fixture installs the
 * keyboard manager, shows a window and records show and hide notices in two parallel lists, which
 * a test clears just before the step it measures. Will notices arrive during the responder call
 * itself, so they are checked without moving the clock. Did notices need advance() to pass the
 * 0.25 s animation, which is why 0.3 is the usual step. The rendering tests let the animation
 * finish before they draw the screen and sample its colours.
 */
#include "platform/ui/UIKeyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/LandscapeTestSupport.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/ViewRendering.h"

namespace {

// A responder that only shows an input view (no typing), as an emoji
// keyboard's owner may.
class PickerResponder : public UIView {
public:
    // Null until a test sets it, and with null this responder gives the keyboard nothing to show.
    // The keyboard takes its height from this view.
    std::shared_ptr<UIView> picker;
    bool canBecomeFirstResponder() const override { return true; }
    std::shared_ptr<UIView> inputView() const override { return picker; }
};

// A delegate that never lets editing end, and counts the ends it is told of.
class StubbornDelegate : public UITextFieldDelegate, public UITextViewDelegate {
public:
    int ended = 0;
    // Refusing here makes an ordinary resign fail, so a field that still loses its status must
    // have been forced.
    bool textFieldShouldEndEditing(const std::shared_ptr<UITextField>&) override { return false; }
    void textFieldDidEndEditing(const std::shared_ptr<UITextField>&) override { ++ended; }
    bool textViewShouldEndEditing(const std::shared_ptr<UITextView>&) override { return false; }
    void textViewDidEndEditing(const std::shared_ptr<UITextView>&) override { ++ended; }
};

// A responder that takes neither typing nor an input view.
class PlainResponder : public UIView {
public:
    // Being able to become first responder is not enough to raise the keyboard; this class exists
    // to show that.
    bool canBecomeFirstResponder() const override { return true; }
};

class UIKeyboardTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        UIKeyboardManager::install();
        window = makeShownWindow();
        // The two frame-change notices are not observed, so a full trip up or down adds two
        // entries to the lists, not four. Expected lists in the tests rely on this.
        for (const auto* name : {&UIKeyboardWillShowNotification, &UIKeyboardDidShowNotification,
                                 &UIKeyboardWillHideNotification, &UIKeyboardDidHideNotification}) {
            tokens.push_back(NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
                *name, Value(), nullptr, [this](const NSNotification& n) {
                    // Both lists grow together, so infos[i] is the user info of posted[i]. Clear
                    // both at once, or the indexes stop matching.
                    posted.push_back(n.name);
                    infos.push_back(n.userInfo);
                }));
        }
    }
    void TearDown() override {
        // The observer blocks hold a bare pointer to this fixture. They must be gone before it is
        // destroyed, or a later notice would write into freed memory.
        for (auto& t : tokens) NSNotificationCenter::defaultCenter()->removeObserver(t);
        UITest::TearDown();
    }
    std::shared_ptr<UITextField> addField(CGFloat y) {
        auto field = makeView<UITextField>(CGRectMake(20, y, 200, 40));
        window->addSubview(field);
        return field;
    }
    // The keyboard's height as a progress HUD finds it: the first window
    // that is not a plain window, its container's host view.
    CGFloat visibleKeyboardHeight() {
        for (auto& w : app()->windows()) {
            // The exact class is compared, so a subclass of UIWindow passes on to the search. The
            // first such window settles the answer: if it holds no host view the result is 0, and
            // later windows are not looked at.
            if (w->getClass() == UIWindow::staticClass()) continue;
            for (auto& sub : w->subviews()) {
                const std::string name = sub->className();
                // rfind with position 0 tests whether the name starts with "UI"; the second half
                // accepts the container's name anywhere in the string.
                if (name.rfind("UI", 0) != 0 || name.find("InputSetContainerView") == std::string::npos) continue;
                for (auto& host : sub->subviews())
                    if (host->className().find("InputSetHostView") != std::string::npos)
                        return CGRectIntersection(sub->convertRectToView(host->frame(), window.get()), window->bounds())
                            .size.height;
            }
            return 0;
        }
        return 0;
    }
    std::shared_ptr<UIWindow> window;
    std::vector<std::shared_ptr<NSNotificationToken>> tokens;
    std::vector<std::string> posted;
    std::vector<Value> infos;
};

TEST_F(UIKeyboardTest, MovingBetweenFieldsPostsShowAgainFromWhereTheKeyboardIs) {
    auto a = addField(100), b = addField(200);
    ASSERT_TRUE(a->becomeFirstResponder());
    advance(0.3);
    const CGRect up = UIKeyboardManager::frame();
    posted.clear();
    infos.clear();
    // The old field resigns inside this call. A hide notice here would mean the hand-over between
    // the fields no longer holds the keyboard up.
    ASSERT_TRUE(b->becomeFirstResponder());
    advance(0.3);
    EXPECT_EQ(posted, (std::vector<std::string>{UIKeyboardWillShowNotification, UIKeyboardDidShowNotification}));
    // The second show starts from the frame already reached, not from below the screen as a first
    // show does.
    EXPECT_EQ(NSValue_UIGeometry::CGRectValue(infos[0][UIKeyboardFrameBeginUserInfoKey]), up);
    EXPECT_EQ(visibleKeyboardHeight(), up.size.height);

    // Down: the will notice at once, the did notice after the animation.
    posted.clear();
    infos.clear();
    ASSERT_TRUE(b->resignFirstResponder());
    EXPECT_EQ(posted, std::vector<std::string>{UIKeyboardWillHideNotification});
    EXPECT_EQ(NSValue_UIGeometry::CGRectValue(infos[0][UIKeyboardFrameBeginUserInfoKey]), up);
    // A top edge equal to the screen's height puts the keyboard just out of sight.
    EXPECT_EQ(NSValue_UIGeometry::CGRectValue(infos[0][UIKeyboardFrameEndUserInfoKey]).origin.y,
              UIScreen::mainScreen()->bounds().size.height);
    // isShown() turns false with the will-hide notice, while the did-hide notice is still 0.25 s
    // away.
    EXPECT_FALSE(UIKeyboardManager::isShown());
    advance(0.3);
    EXPECT_EQ(posted.back(), UIKeyboardDidHideNotification);
    EXPECT_EQ(visibleKeyboardHeight(), 0);
}

TEST_F(UIKeyboardTest, AQuickReturnCancelsThePendingHide) {
    auto field = addField(100);
    ASSERT_TRUE(field->becomeFirstResponder());
    advance(0.3);
    ASSERT_TRUE(field->resignFirstResponder());
    // At 0.1 s the hide still has 0.15 s to run, so the field comes back while it is pending.
    advance(0.1);
    ASSERT_TRUE(field->becomeFirstResponder());
    // Half a second outlasts both the remaining 0.15 s of the old hide and the 0.25 s of the new
    // show. A hide left scheduled would have fired by now and been counted.
    advance(0.5);
    // The hide that was under way never finishes: the keyboard stays up.
    EXPECT_EQ(std::count(posted.begin(), posted.end(), UIKeyboardDidHideNotification), 0);
    EXPECT_TRUE(UIKeyboardManager::isShown());
    EXPECT_NE(UIKeyboardManager::window(), nullptr);
}

TEST_F(UIKeyboardTest, OnlyRespondersThatTypeOrHaveAnInputViewBringItUp) {
    auto plain = makeView<PlainResponder>(CGRectMake(0, 0, 10, 10));
    window->addSubview(plain);
    ASSERT_TRUE(plain->becomeFirstResponder());
    EXPECT_TRUE(posted.empty());

    auto picker = makeView<PickerResponder>(CGRectMake(0, 0, 10, 10));
    // The zero width is deliberate input: the height is the view's own, while the width comes from
    // the screen. With no accessory view on top, the whole frame is exactly 250 high.
    picker->picker = makeView<UIView>(CGRectMake(0, 0, 0, 250));
    window->addSubview(picker);
    ASSERT_TRUE(picker->becomeFirstResponder());
    EXPECT_EQ(posted, std::vector<std::string>{UIKeyboardWillShowNotification});
    EXPECT_EQ(UIKeyboardManager::frame().size.height, 250);

    // To a responder that takes no typing: down.
    ASSERT_TRUE(plain->becomeFirstResponder());
    // Checked with back() because the earlier will-show notice is still in the list; the clock has
    // not moved, so no did notice can follow it.
    EXPECT_EQ(posted.back(), UIKeyboardWillHideNotification);
}

TEST_F(UIKeyboardTest, EndEditingResignsTheFirstResponderInsideTheViewAndTheKeyboardGoesDown) {
    auto form = makeView<UIView>(CGRectMake(0, 50, 300, 300));
    window->addSubview(form);
    auto inner = makeView<UIView>(CGRectMake(0, 0, 300, 200));
    form->addSubview(inner);
    auto field = makeView<UITextField>(CGRectMake(20, 20, 200, 40));
    inner->addSubview(field);
    // This field is a sibling of the form, not a descendant. Being inside is a matter of the view
    // tree, not of position.
    auto outside = addField(400);

    // A first responder outside the view is left alone.
    ASSERT_TRUE(outside->becomeFirstResponder());
    advance(0.3);
    // True means that nothing inside the form is still editing, so it is also the answer when
    // there was nothing to end.
    EXPECT_TRUE(form->endEditing(false));
    EXPECT_TRUE(outside->isFirstResponder());
    EXPECT_TRUE(UIKeyboardManager::isShown());

    // One nested inside it gives up its status; the keyboard goes down.
    ASSERT_TRUE(field->becomeFirstResponder());
    advance(0.3);
    posted.clear();
    EXPECT_TRUE(form->endEditing(false));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(UIResponder::currentFirstResponder(), nullptr);
    EXPECT_FALSE(UIKeyboardManager::isShown());
    advance(0.3);
    EXPECT_EQ(posted, (std::vector<std::string>{UIKeyboardWillHideNotification, UIKeyboardDidHideNotification}));
    EXPECT_EQ(visibleKeyboardHeight(), 0);
    // The field itself may end its own editing too.
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->endEditing(false));
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(UIKeyboardTest, EndEditingAsksTheDelegateUnlessForced) {
    auto delegate = std::make_shared<StubbornDelegate>();
    auto field = addField(100);
    field->setDelegate(delegate);
    auto text = makeView<UITextView>(CGRectMake(20, 200, 200, 80));
    text->setDelegate(delegate);
    window->addSubview(text);
    // Field and text view go through the same steps, since each has its own delegate calls. The
    // class name is streamed into the checks to tell which one failed.
    for (std::shared_ptr<UIView> editor :
         {std::static_pointer_cast<UIView>(field), std::static_pointer_cast<UIView>(text)}) {
        // The last step of the previous round also ends editing and raises the count, so it must
        // be reset for each editor.
        delegate->ended = 0;
        ASSERT_TRUE(editor->becomeFirstResponder()) << editor->className();
        advance(0.3);
        EXPECT_FALSE(window->endEditing(false)) << editor->className();
        EXPECT_TRUE(editor->isFirstResponder()) << editor->className();
        EXPECT_TRUE(UIKeyboardManager::isShown());
        // Forcing overrides the delegate's refusal, but the delegate is still told of the end, and
        // exactly once.
        EXPECT_TRUE(window->endEditing(true)) << editor->className();
        EXPECT_FALSE(editor->isFirstResponder()) << editor->className();
        EXPECT_EQ(delegate->ended, 1) << editor->className();
        EXPECT_FALSE(UIKeyboardManager::isShown());
        // Forcing lasts only for the call: the delegate is asked again afterwards.
        ASSERT_TRUE(editor->becomeFirstResponder());
        EXPECT_FALSE(editor->resignFirstResponder());
        // Leaves no first responder behind. The delegate refuses ordinary resigning, so the next
        // editor could not count on taking over from this one.
        ASSERT_TRUE(window->endEditing(true));
    }
}

TEST_F(UIKeyboardTest, TheKeyboardIsRenderedOnTheScreen) {
    window->setBackgroundColor(UIColor::whiteColor());
    auto field = addField(100);
    ASSERT_TRUE(field->becomeFirstResponder());
    advance(0.3);
    auto screen = renderScreenToContext(1);
    const CGRect frame = UIKeyboardManager::frame();
    // The panel's grey between the key rows, white above the keyboard.
    EXPECT_TRUE(near(pixelAt(screen, 2, CGRectGetMaxY(frame) - 2), 0xD1D4D9FF, 4))
        << std::hex << pixelAt(screen, 2, CGRectGetMaxY(frame) - 2);
    EXPECT_TRUE(near(pixelAt(screen, 2, frame.origin.y - 5), 0xFFFFFFFF));
}

// Held in landscape on both phones: the panel spans the screen, its keys
// keep to the safe area (none in the notch's strips or the home
// indicator's band) and still use its width.
class UIKeyboardLandscapeTest : public UIKeyboardTest, public ::testing::WithParamInterface<landscape_test::Profile> {};

TEST_P(UIKeyboardLandscapeTest, TheKeysKeepToTheSafeAreaAndThePanelSpansTheScreen) {
    // Turn the device first: the frame, bounds and insets read below all depend on the
    // orientation.
    landscape_test::holdInLandscape(GetParam());
    window->setBackgroundColor(UIColor::blackColor());
    auto field = addField(40);
    ASSERT_TRUE(field->becomeFirstResponder());
    advance(0.3);
    auto screen = renderScreenToContext(1);
    const CGRect frame = UIKeyboardManager::frame();
    const CGRect bounds = UIScreen::mainScreen()->bounds();
    const UIEdgeInsets safe = UIScreen::mainScreen()->safeAreaInsets();
    ASSERT_EQ(frame.size.width, bounds.size.width);
    const CGFloat right = bounds.size.width - safe.right, bottom = bounds.size.height - safe.bottom;
    // The extremes start at the wrong ends on purpose. If no key is found, leftmost stays at the
    // screen's width and the check against the left inset fails, so an empty panel cannot pass.
    CGFloat leftmost = bounds.size.width, rightmost = 0;
    int outside = 0;
    // Samples sit at half points, the middle of each one-point cell, so a cell is not read on its
    // border.
    for (CGFloat y = frame.origin.y + 0.5; y < CGRectGetMaxY(frame); y += 1)
        for (CGFloat x = 0.5; x < bounds.size.width; x += 1) {
            if (!near(pixelAt(screen, x, y), 0xFFFFFFFF, 4)) continue;  // a key
            if (x < safe.left || x > right || y > bottom) ++outside;
            leftmost = std::min(leftmost, x);
            rightmost = std::max(rightmost, x);
        }
    EXPECT_EQ(outside, 0) << "key points outside the safe area; keys from x " << leftmost << " to " << rightmost;
    // Keys must also reach close to the insets. With a left inset of 44, for example, the first
    // key point may lie at 44.5 to 53.5; keys squeezed into the middle would fail.
    EXPECT_LT(leftmost, safe.left + 10);
    EXPECT_GT(rightmost, right - 10);
    // The panel's grey at the screen's edges.
    EXPECT_TRUE(near(pixelAt(screen, 1, CGRectGetMaxY(frame) - 2), 0xD1D4D9FF, 4))
        << std::hex << pixelAt(screen, 1, CGRectGetMaxY(frame) - 2);
    EXPECT_TRUE(near(pixelAt(screen, bounds.size.width - 1, frame.origin.y + 30), 0xD1D4D9FF, 4))
        << std::hex << pixelAt(screen, bounds.size.width - 1, frame.origin.y + 30);
}

// Runs the landscape test once per profile, with the profile's name in the test name so that a
// failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(Phones, UIKeyboardLandscapeTest, ::testing::ValuesIn(landscape_test::kProfiles),
                         [](const auto& info) { return landscape_test::nameOf(info.param); });

}  // namespace
