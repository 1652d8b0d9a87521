/*
 * Runs a comment bar that grows with its text and rides on top of the keyboard. Typing, emoji keys
 * and emoji deletions all reach textViewDidChange, which restyles the text, measures it and
 * resizes the bar with its bottom edge fixed. Keyboard notifications move the bar separately,
 * while layoutSubviews places the children from the current frame. The paths share collapsed_:
 * heightThatFits answers 44 while it is set, so it has to change before a height is asked for.
 * Subviews are built on first request, and every send key ends in reportSend.
 */
#include "channel/usercenter/community/ZQInputView.h"

#include <algorithm>
#include <limits>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"
#include "uikit/widgets/NSAttributedString+PPAddition.h"
#include "uikit/widgets/PPPixelLineWidth.h"
#include "uikit/widgets/PPTextBackedString.h"
#include "uikit/widgets/UIColor+PPAdditions.h"
#include "uikit/widgets/UIColor+XTExtention.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

bool fromSystem11() { return DeviceProfile::shared()->systemVersionFloat() >= 11.0; }

// Zero for a missing view and on systems before 11, which have no safe area, so callers can
// subtract the result without a check.
CGFloat bottomSafeInset(const std::shared_ptr<UIView>& view) {
    return view && fromSystem11() ? view->safeAreaInsets().bottom : 0;
}

// The keyboard's top edge (a screen rectangle) in the view's coordinates.
CGFloat keyboardTopIn(const UIView& view, CGRect keyboard) {
    auto window = view.window();
    // Without a window there is nothing to convert through, so the view's bottom is taken as the
    // screen's bottom: a height of 600 and a keyboard of 216 give 384.
    if (!window) return view.bounds().size.height - keyboard.size.height;
    // The window may carry a transform of its own. Inverting it takes the rectangle from screen to
    // window coordinates, which convertPointFromView expects.
    const CGRect inWindow =
        CGRectApplyAffineTransform(keyboard, CGAffineTransformInvert(window->layer()->transformToSuperlayer()));
    return view.convertPointFromView(inWindow.origin, window.get()).y;
}

// Measuring and styling both use this font; if they differed, the line limits in heightThatFits
// would not match the text shown.
std::shared_ptr<UIFont> textFont() { return UIFont::systemFontOfSize(ZQInputView::kFontSize); }

}  // namespace

// Needs an existing shared_ptr to the bar, so it cannot be used in a constructor. That is why the
// wiring happens in initWithFrame.
std::shared_ptr<ZQInputView> ZQInputView::self() { return std::static_pointer_cast<ZQInputView>(shared_from_this()); }

void ZQInputView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // Calls drawRect again when the size changes; otherwise the drawn hairline would be stretched
    // with the old contents.
    setContentMode(UIViewContentModeRedraw);
    setExclusiveTouch(true);
    setBackgroundColor(UIColor::whiteColor());
    keyboardType_ = kSystem;
    collapsed_ = true;
    // Added first so that it lies behind the text view, whose clear background lets it show
    // through.
    addSubview(bgView());
    addSubview(textView());
    addSubview(emojiBtn());
    addSubview(sendBtn());
    // The notification centre holds on to these closures, so a strong pointer in them would keep
    // the bar alive. A note that arrives after the bar is gone does nothing.
    std::weak_ptr<ZQInputView> weak = self();
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserverSelectorNameObject(
        self(),
        [weak](const NSNotification& note) {
            if (auto me = weak.lock()) me->keyboardWillShow(note);
        },
        UIKeyboardWillShowNotification);
    center->addObserverSelectorNameObject(
        self(),
        [weak](const NSNotification& note) {
            if (auto me = weak.lock()) me->keyboardWillHide(note);
        },
        UIKeyboardWillHideNotification);
}

std::shared_ptr<UIView> ZQInputView::bgView() {
    if (!bgView_) {
        bgView_ = makeView<UIView>();
        bgView_->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#f0f0f0"));
        bgView_->layer()->setCornerRadius(3);
        bgView_->setClipsToBounds(true);
    }
    return bgView_;
}

std::shared_ptr<ZQStickerTextView> ZQInputView::textView() {
    if (!textView_) {
        textView_ = makeView<ZQStickerTextView>(bounds());
        textView_->setDelegate(std::static_pointer_cast<UITextViewDelegate>(self()));
        textView_->setBackgroundColor(UIColor::clearColor());
        textView_->setFont(textFont());
        textView_->setScrollsToTop(false);
        // The return key arrives as a newline in textViewShouldChangeTextInRangeReplacementText,
        // which turns it into a send.
        textView_->setReturnKeyType(UIReturnKeySend);
        textView_->setEnablesReturnKeyAutomatically(true);
        textView_->setPlaceholder(Value("请输入评论内容"));
        textView_->setPlaceholderColor(UIColor_PPAdditions::pp_colorWithRGBString(Value("#B4B4B4")));
        // With no inset of its own, the text view's margins come from frameTextView alone, and
        // heightThatFits adds the same 12.5 above and below.
        textView_->setTextContainerInset(UIEdgeInsetsZero);
    }
    return textView_;
}

std::shared_ptr<PPButton> ZQInputView::emojiBtn() {
    if (!emojiBtn_) {
        emojiBtn_ = makeView<PPButton>();
        emojiBtn_->setNormalImage(UIImage_ZQColor::sdkImageNamed("zq_tab_emoji0.png"));
        emojiBtn_->setTouchInsets({-12, -20, -12, -20});
        emojiBtn_->setAccessibilityLabel(Value("表情"));
        // The bar owns the button and the button owns the closure; a strong pointer here would
        // close a cycle and neither would be freed.
        std::weak_ptr<ZQInputView> weak = self();
        emojiBtn_->addActionForControlEvents(
            [weak](UIControl&, UIEvent*) {
                if (auto me = weak.lock()) me->toggleKeyboardDidClick();
            },
            UIControlEventTouchUpInside);
    }
    return emojiBtn_;
}

std::shared_ptr<UIButton> ZQInputView::sendBtn() {
    if (!sendBtn_) {
        sendBtn_ = makeView<UIButton>();
        sendBtn_->setTitleForState(Value("发送"), UIControlStateNormal);
        sendBtn_->setTitleColorForState(UIColor_XTExtention::colorWithHexString("#6137E7"), UIControlStateNormal);
        sendBtn_->titleLabel()->setFont(UIFont::systemFontOfSizeWeight(17, UIFontWeightMedium));
        std::weak_ptr<ZQInputView> weak = self();
        sendBtn_->addActionForControlEvents(
            [weak](UIControl&, UIEvent*) {
                if (auto me = weak.lock()) me->doSendBtnClick();
            },
            UIControlEventTouchUpInside);
    }
    return sendBtn_;
}

std::shared_ptr<ZQStickerKeyboard> ZQInputView::stickerKeyboard() {
    if (!stickerKeyboard_) {
        stickerKeyboard_ = make<ZQStickerKeyboard>();
        stickerKeyboard_->init();
        // The width is the bar's width at the first request, so the bar should have its real frame
        // by then.
        stickerKeyboard_->setFrame(CGRectMake(0, 0, bounds().size.width, ZQStickerKeyboard::heightThatFits()));
        stickerKeyboard_->setDelegate(std::static_pointer_cast<ZQStickerKeyboardDelegate>(self()));
    }
    return stickerKeyboard_;
}

// Not a child of the bar: keyboardWillShow puts it into the superview and setFrame keeps it below
// the bar's bottom edge.
std::shared_ptr<UIView> ZQInputView::bottomBGView() {
    if (!bottomBGView_) {
        bottomBGView_ = makeView<UIView>();
        bottomBGView_->setBackgroundColor(UIColor::whiteColor());
    }
    return bottomBGView_;
}

// --- layout ---------------------------------------------------------------------------------------

CGRect ZQInputView::frameSendBtn() {
    const CGFloat right = frame().origin.x + frame().size.width, h = frame().size.height;
    return CGRectMake(right - 5 - 50, h - 12.5 - 24, 50, 24);
}

// Reads the send button's current frame, which must be set first. With that button at x 320 this
// one lands at 291.
CGRect ZQInputView::frameEmojiBtn() {
    const CGRect send = sendBtn()->frame();
    return CGRectMake(send.origin.x - 5 - 24, send.origin.y, 24, 24);
}

// Ends 10 points before the emoji button: at x 291 the width is 271. A bar lower than 25 points
// keeps its full height here, because subtracting the margins would give a negative one.
CGRect ZQInputView::frameTextView() {
    const CGFloat h = frame().size.height;
    return CGRectMake(10, 12.5, emojiBtn()->frame().origin.x - 20, h - 25 < 0 ? h : h - 25);
}

CGRect ZQInputView::frameBgView() {
    return CGRectMake(10, 5, textView()->frame().size.width, frame().size.height - 10);
}

// The order matters. Each frame is computed from one set just before it: send button, emoji
// button, text view, background. A different order would place a view by its neighbour's old
// frame.
void ZQInputView::layoutSubviews() {
    UIView::layoutSubviews();
    sendBtn()->setFrame(frameSendBtn());
    emojiBtn()->setFrame(frameEmojiBtn());
    textView()->setFrame(frameTextView());
    keepTextInSight();
    bgView()->setFrame(frameBgView());
    refreshTextUI();
}

void ZQInputView::keepTextInSight() {
    auto text = textView();
    const UIEdgeInsets inset = text->contentInset();
    // The largest offset that still shows text to the bottom: 100 points of content in a 76-point
    // view leave 24. Shorter text would give a negative number, hence the floor of 0.
    const CGFloat room =
        std::max<CGFloat>(0, text->contentSize().height + inset.top + inset.bottom - text->bounds().size.height);
    // The overshoot is taken back first, then the caret is brought into view, so the last scroll
    // decides what is seen.
    if (text->contentOffset().y > room)
        text->setContentOffsetAnimated(CGPointMake(text->contentOffset().x, room), false);
    text->scrollRangeToVisible(text->selectedRange());
}

void ZQInputView::drawRect(CGRect rect) {
    UIView::drawRect(rect);
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGFloat pixel = PPPixelLineWidth::value();
    CGContextSetLineWidth(c, pixel);
    CGContextSetStrokeColorWithColor(c, UIColor_PPAdditions::pp_colorWithRGBString(Value("#D2D2D2"))->CGColor());
    // A stroke is centred on its path. Half a line width down, the whole hairline falls inside the
    // bar: with a width of 0.5 the path is at 0.25 and the line covers 0 to 0.5.
    CGContextMoveToPoint(c, 0, pixel / 2);
    CGContextAddLineToPoint(c, CGRectGetMaxX(bounds()), pixel / 2);
    CGContextStrokePath(c);
}

CGFloat ZQInputView::heightWithLine(int64_t lines) {
    const Value attributes = Value::dictionary({{NSFontAttributeName, Value(textFont())}});
    CGFloat line = NSStringBoundingRectWithSize(
                       "", CGSizeMake(textView()->frame().size.width, std::numeric_limits<CGFloat>::max()),
                       NSStringDrawingUsesLineFragmentOrigin, attributes)
                       .size.height;
    // An empty text measures as one line of the font, as the platform's
    // text system answers.
    if (line <= 0) line = textFont()->lineHeight();
    // Spacing counts only between lines. For a line height of 19, four lines take 4 * 19 + 3 * 5 =
    // 91 points.
    return static_cast<CGFloat>(lines) * line + static_cast<CGFloat>(lines - 1) * kLineSpacing;
}

// Takes 44 while collapsed, however long the draft is. With a 19-point line the text part is held
// between 19 and 91, so an editing bar is 44 to 116 points high; longer text scrolls.
CGFloat ZQInputView::heightThatFits() {
    if (collapsed_) return kCollapsedHeight;
    const CGFloat used = textView()->usedRectForTextContainer().size.height;
    return std::clamp(used, heightWithLine(1), heightWithLine(4)) + 12.5 + 12.5;
}

// Moves the white strip with every change of frame, including those inside animation blocks. A bar
// ending at 500 on an 812-point screen gets a strip from 500, 312 high.
void ZQInputView::setFrame(CGRect newFrame) {
    UIView::setFrame(newFrame);
    const CGFloat bottom = CGRectGetMaxY(newFrame);
    bottomBGView()->setFrame(
        CGRectMake(0, bottom, bounds().size.width, UIScreen::mainScreen()->bounds().size.height - bottom));
}

void ZQInputView::setFrameAnimated(CGRect newFrame, bool animated) {
    // Typing that does not change the line count stops here, without starting an animation.
    if (newFrame == frame()) return;
    textView()->scrollRangeToVisible(textView()->selectedRange());
    std::weak_ptr<ZQInputView> weak = self();
    auto apply = [weak, newFrame] {
        if (auto me = weak.lock()) {
            me->setFrame(newFrame);
            me->setNeedsLayout();
        }
    };
    if (animated)
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(0.25, 0, UIViewAnimationOptionBeginFromCurrentState,
                                                                    apply, nullptr);
    else apply();
}

// --- responder ----------------------------------------------------------------------------------

bool ZQInputView::pointInsideWithEvent(CGPoint point, UIEvent* event) const {
    if (textView_ && textView_->isFirstResponder()) return true;
    return UIView::pointInsideWithEvent(point, event);
}

void ZQInputView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    auto touch = touches.anyObject();
    if (touch && CGRectContainsPoint(bounds(), touch->locationInView(this))) {
        UIView::touchesBegan(touches, event);
        return;
    }
    // Reached for a touch outside the bar, or for a set without a touch.
    if (isFirstResponder()) resignFirstResponder();
}

// The text view holds the real focus, so the bar answers for it. The field is read directly
// because the accessor would build a view and is not const.
bool ZQInputView::isFirstResponder() const { return textView_ && textView_->isFirstResponder(); }

bool ZQInputView::resignFirstResponder() {
    UIView::resignFirstResponder();
    // Set before the text view resigns, so that heights asked for while the keyboard closes are
    // already the collapsed 44.
    collapsed_ = true;
    changeKeyboardTo(kNone);
    setNeedsLayout();
    return textView()->resignFirstResponder();
}

// --- text ---------------------------------------------------------------------------------------

std::string ZQInputView::plainText() {
    auto text = textView()->attributedText();
    // A result that is not a string becomes an empty text.
    const Value plain =
        NSAttributedString_PPAddition::pp_plainTextForRange(*text, NSAttributedString_PPAddition::pp_rangeOfAll(*text));
    return plain.isString() ? std::string(plain.str()) : std::string();
}

void ZQInputView::clearText() {
    textView()->setText(Value());
    textView()->setFont(textFont());
    // Resigning ends editing, and textViewDidEndEditing then puts the bar back to its collapsed
    // frame.
    if (isFirstResponder()) resignFirstResponder();
}

void ZQInputView::refreshTextUI() {
    auto view = textView();
    // An empty text has nothing to style. Marked text belongs to the input method, and replacing
    // it would break off the composition.
    if (view->text().str().empty() || view->markedTextRange()) return;
    const size_t caret = view->selectedRange().location;
    const size_t before = view->attributedText()->length();
    auto paragraph = make<NSMutableParagraphStyle>();
    paragraph->setLineSpacing(kLineSpacing);
    // Built from the plain text, so old attributes are dropped, and a run standing for other
    // characters is replaced by them. The length can therefore change.
    auto styled = std::make_shared<NSMutableAttributedString>(
        plainText(), Value::dictionary({{NSFontAttributeName, Value(textFont())},
                                        {NSForegroundColorAttributeName,
                                         Value(UIColor_PPAdditions::pp_colorWithRGBString(Value("#3B3B3B")))},
                                        {NSParagraphStyleAttributeName, Value(paragraph)}}));
    const size_t after = styled->length();
    view->setAttributedText(styled);
    // Shifts the caret by the change in length: caret 5 with a length going from 8 to 9 becomes 6.
    // The comparison comes first because these are unsigned and a negative result would wrap; the
    // min below keeps the caret inside the text. A selection shrinks to a caret.
    const size_t moved = caret + after >= before ? caret + after - before : 0;
    view->setSelectedRange(NSMakeRange(std::min(moved, after), 0));
}

void ZQInputView::changeKeyboardTo(uint64_t type) {
    // Asking for the current keyboard again does not reload the input views.
    if (type == keyboardType_) return;
    auto view = textView();
    switch (type) {
        case kEmoji:
            emojiBtn()->setNormalImage(UIImage_ZQColor::sdkImageNamed("zq_tab_emoji1.png"));
            // The new input view has to be in place before the reload, which is what makes an open
            // keyboard switch.
            view->setInputView(stickerKeyboard());
            view->reloadInputViews();
            break;
        case kSystem:
            emojiBtn()->setNormalImage(UIImage_ZQColor::sdkImageNamed("zq_tab_emoji0.png"));
            view->setInputView(nullptr);
            view->reloadInputViews();
            break;
        case kNone:
            emojiBtn()->setNormalImage(UIImage_ZQColor::sdkImageNamed("zq_tab_emoji0.png"));
            // No reload here: resignFirstResponder asks for this type just before the text view
            // gives up the focus.
            view->setInputView(nullptr);
            break;
        default: break;
    }
    keyboardType_ = type;
}

void ZQInputView::toggleKeyboardDidClick() {
    // Focus comes first, because beginning to edit resets the type to kSystem. From a closed bar
    // the next line therefore always picks the emoji keyboard; in the opposite order that choice
    // would be overwritten.
    if (!textView()->isFirstResponder()) textView()->becomeFirstResponder();
    changeKeyboardTo(keyboardType_ == kSystem ? kEmoji : kSystem);
}

void ZQInputView::reportSend() {
    if (auto d = delegate()) d->inputViewDidClickSendButton(*this);
}

void ZQInputView::doSendBtnClick() { reportSend(); }

// --- the text view's delegate ---------------------------------------------------------------------

bool ZQInputView::textViewShouldBeginEditing(const std::shared_ptr<UITextView>&) {
    // Cleared before the keyboard notification arrives, so keyboardWillShow measures a kept draft
    // at its full height.
    collapsed_ = false;
    changeKeyboardTo(kSystem);
    auto d = delegate();
    return d ? d->inputViewShouldBeginEditing(*this) : true;
}

bool ZQInputView::textViewShouldChangeTextInRangeReplacementText(const std::shared_ptr<UITextView>&, NSRange,
                                                                 const std::string& text) {
    // Only a replacement that is exactly one newline counts as the return key. Pasted text with a
    // newline among other characters goes in as it is.
    if (text != "\n") return true;
    reportSend();
    return false;
}

void ZQInputView::textViewDidChange(const std::shared_ptr<UITextView>&) {
    // Restyled before measuring, since the line spacing is part of the height.
    refreshTextUI();
    const CGFloat h = heightThatFits();
    const CGFloat w = sizeThatFits(bounds().size).width;
    const CGRect f = frame();
    // The bottom edge stays and the top moves. With a 19-point line, a second line takes the
    // height from 44 to 68, so a bar ending at 500 moves from y 456 to 432.
    setFrameAnimated(CGRectMake(CGRectGetMinX(f), CGRectGetMaxY(f) - h, w, h), true);
    if (!collapsed_) {
        // Places the text view at once instead of waiting for the layout pass, so the scroll
        // correction works with its new size.
        textView()->setFrame(frameTextView());
        keepTextInSight();
    }
    if (auto d = delegate()) d->inputViewDidChange(*this);
}

void ZQInputView::textViewDidEndEditing(const std::shared_ptr<UITextView>&) {
    collapsed_ = true;
    const CGFloat h = heightThatFits();
    auto parent = superview();
    // Without a superview the bar's own bottom edge stands in for the parent's height, and the bar
    // shrinks in place.
    const CGFloat parentHeight = parent ? parent->bounds().size.height : CGRectGetMaxY(frame());
    setFrameAnimated(CGRectMake(frame().origin.x, parentHeight - h - bottomSafeInset(parent), frame().size.width, h),
                     false);
    if (auto d = delegate()) d->inputViewDidEndEditing(*this);
}

// --- the emoji keyboard's delegate ------------------------------------------------------------------

void ZQInputView::stickerKeyboardDidClickEmoji(ZQStickerKeyboard&, const std::shared_ptr<ZQEmoji>& emoji) {
    if (!emoji) return;
    auto view = textView();
    const NSRange selected = view->selectedRange();
    const std::string characters(emoji->image().isString() ? emoji->image().str() : "");
    auto sticker = std::make_shared<NSMutableAttributedString>(characters);
    // Records the characters behind the run, so that plainText can give them back when the text is
    // restyled or posted.
    NSMutableAttributedString_PPAddition::pp_setTextBackedStringRange(
        *sticker, Value(PPTextBackedString::stringWithString(Value(characters))),
        NSAttributedString_PPAddition::pp_rangeOfAll(*sticker));
    auto text = NSMutableAttributedString::copyOf(*view->attributedText());
    text->replaceCharactersInRangeWithAttributedString(selected, *sticker);
    view->setAttributedText(text);
    // The caret goes behind the inserted run: a selection at 3 replaced by two units leaves it at
    // 5.
    view->setSelectedRange(NSMakeRange(selected.location + sticker->length(), 0));
    // Setting text from code does not notify a text view's delegate, so restyling and resizing are
    // started by hand.
    textViewDidChange(view);
}

void ZQInputView::stickerKeyboardDidClickDeleteButton(ZQStickerKeyboard&) {
    auto view = textView();
    const NSRange selected = view->selectedRange();
    // The caret is at the very start, with nothing before it to delete.
    if (selected.length == 0 && selected.location == 0) return;
    auto text = NSMutableAttributedString::copyOf(*view->attributedText());
    NSRange removed = selected;
    if (selected.length == 0) {
        // The whole composed character before the caret.
        const NSRange character =
            NSString::rangeOfComposedCharacterSequenceAtIndex(text->string(), selected.location - 1);
        // With the caret at 6 behind a four-unit flag, index 5 finds a character starting at 2, so
        // units 2 to 5 go together. If no character is found, a single unit is removed.
        const size_t start = character.location == NSNotFound ? selected.location - 1 : character.location;
        removed = NSMakeRange(start, selected.location - start);
    }
    text->deleteCharactersInRange(removed);
    view->setAttributedText(text);
    view->setSelectedRange(NSMakeRange(removed.location, 0));
    textViewDidChange(view);
}

void ZQInputView::stickerKeyboardDidClickSendButton(ZQStickerKeyboard&) { reportSend(); }

// --- following the keyboard -------------------------------------------------------------------------

void ZQInputView::keyboardWillShow(const NSNotification& note) {
    auto parent = superview();
    if (!parent) return;
    // The notification can come again while the keyboard is up, for instance when its height
    // changes, so the strip is inserted only if it has no superview.
    if (!bottomBGView()->superview()) parent->insertSubviewBelowSubview(bottomBGView(), self());
    const double duration = note.userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue();
    const CGRect keyboard = NSValue_UIGeometry::CGRectValue(note.userInfo[UIKeyboardFrameEndUserInfoKey]);
    const CGFloat h = heightThatFits();
    // Right on the keyboard's top edge as it lies in the superview: what lies
    // under a shorter superview (a portrait tab bar of 49, or 83 with a home
    // indicator; 70 in landscape) is measured, not assumed.
    const CGFloat keyboardTop = keyboardTopIn(*parent, keyboard);
    // Uses the keyboard's own animation time below, so both move together. A keyboard top at 500
    // and a height of 44 put the bar at y 456.
    const CGRect target = CGRectMake(frame().origin.x, keyboardTop - h, frame().size.width, h);
    std::weak_ptr<ZQInputView> weak = self();
    UIView::animateWithDurationAnimations(duration, [weak, target] {
        if (auto me = weak.lock()) me->setFrame(target);
    });
}

void ZQInputView::keyboardWillHide(const NSNotification& note) {
    auto parent = superview();
    if (!parent) return;
    // The strip goes before the bar slides down, so it does not cover the page while the keyboard
    // leaves.
    if (bottomBGView()->superview()) bottomBGView()->removeFromSuperview();
    const double duration = note.userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue();
    const CGFloat h = heightThatFits();
    // The same resting place as in textViewDidEndEditing: a parent of 812 with a safe inset of 34
    // and a height of 44 gives y 734.
    const CGRect target =
        CGRectMake(frame().origin.x, parent->bounds().size.height - h - bottomSafeInset(parent), frame().size.width, h);
    std::weak_ptr<ZQInputView> weak = self();
    UIView::animateWithDurationAnimations(duration, [weak, target] {
        if (auto me = weak.lock()) me->setFrame(target);
    });
}

RT_REGISTER(ZQInputView);
RT_CLASS_DEFINED(ZQInputView)
