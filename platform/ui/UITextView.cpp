/*
 * Keeps an editable text in a buffer and turns it into layout, drawing, scrolling and delegate
 * traffic. Text set in code goes straight to the buffer, while typing, deleting and pasting first
 * ask the delegate, then change the buffer and report through textChangedByUser. Both paths end in
 * metricsDidChange, which recomputes the content size and flags layout and drawing. No layout is
 * stored: each query lays the buffer out again, so answers follow the current text, insets and
 * width. Selection and composition live in the buffer too, and taking or leaving first responder
 * brackets an editing session.
 */
#include "platform/ui/UITextView.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UITouch.h"

namespace {

void postNotification(const std::string& name, UITextView& view) {
    NSNotificationCenter::defaultCenter()->postNotificationName(name, view.selfValue());
}

}  // namespace

// Fields are assigned directly, so no change hook runs during construction. Font, colour and
// alignment must come before defaultAttributes(), which reads them.
UITextView::UITextView() {
    font_ = UIFont::systemFontOfSize(kDefaultFontSize);
    textColor_ = UIColor::blackColor();
    textAlignment_ = NSTextAlignmentNatural;
    editable_ = true;
    selectable_ = true;
    textContainerInset_ = UIEdgeInsetsMake(8, 0, 8, 0);
    lineFragmentPadding_ = 5;
    typingAttributes_ = defaultAttributes();
    UIKeyboardManager::install();
}

void UITextView::initWithFrame(CGRect frame) {
    UIScrollView::initWithFrame(frame);
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);
}

std::shared_ptr<UITextView> UITextView::self() { return std::static_pointer_cast<UITextView>(shared_from_this()); }

Value UITextView::defaultAttributes() const {
    return TextEditingBuffer::plainAttributes(Value(font_), Value(textColor_), textAlignment_);
}

// --- text ---------------------------------------------------------------------------------------

Value UITextView::text() const { return Value(buffer_.string()); }

// A value that is not a string stores empty text. The new text takes the current typing
// attributes.
void UITextView::setText(const Value& text) {
    rtWillSet("text");
    buffer_.setString(text.isString() ? std::string(text.str()) : std::string(), typingAttributes_);
    rtDidSet("text");
    metricsDidChange();
}

std::shared_ptr<NSAttributedString> UITextView::attributedText() const {
    return NSMutableAttributedString::copyOf(buffer_.text());
}

void UITextView::setAttributedText(const std::shared_ptr<NSAttributedString>& text) {
    rtWillSet("text");
    if (text) buffer_.setText(*text);
    else buffer_.setString("", typingAttributes_);
    // New typing continues the look of the end of the text.
    if (buffer_.length() > 0) {
        // The length check keeps length() - 1 from wrapping below zero; a text of 5 units reads
        // index 4. If that character has no attributes, the earlier typing attributes stay.
        Value last = buffer_.text().attributesAtIndexEffectiveRange(buffer_.length() - 1);
        if (last.count() > 0) typingAttributes_ = last;
    }
    rtDidSet("text");
    metricsDidChange();
}

// Anything but a dictionary resets typing to the plain look.
void UITextView::setTypingAttributes(const Value& attributes) {
    typingAttributes_ = attributes.isDictionary() ? attributes.copy() : defaultAttributes();
}

void UITextView::fontDidChange() {
    if (!font_) font_ = UIFont::systemFontOfSize(kDefaultFontSize);
    lookDidChange();
}

// Typing attributes are rebuilt from font, colour and alignment, so custom ones are dropped.
// During a composition the stored text is left alone and only new typing takes the look.
void UITextView::lookDidChange() {
    if (!textColor_) textColor_ = UIColor::blackColor();
    typingAttributes_ = defaultAttributes();
    // The plain look applies to all the text (selection kept), as setting
    // the font or colour of a text view does.
    if (buffer_.length() > 0 && !buffer_.markedRange()) {
        const NSRange selection = buffer_.selectedRange();
        auto restyled = NSMutableAttributedString::copyOf(buffer_.text());
        // Attributes are added over the existing ones, so keys outside the plain look survive.
        restyled->addAttributesRange(typingAttributes_, NSMakeRange(0, restyled->length()));
        buffer_.setText(*restyled);
        buffer_.setSelectedRange(selection);
    }
    metricsDidChange();
}

// The content size is brought up to date at once; the other three calls only mark work for later.
void UITextView::metricsDidChange() {
    updateContentSize();
    invalidateIntrinsicContentSize();
    setNeedsLayout();
    setNeedsDisplay();
}

// One object serves both roles. An expired or empty delegate locks to null, so the scroll view is
// handed an empty one as well.
void UITextView::setDelegate(std::weak_ptr<UITextViewDelegate> delegate) {
    delegate_ = delegate;
    UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(delegate.lock()));
}

void UITextView::setValueForUndefinedKey(const Value& value, std::string_view key) {
    if (key == "delegate") {
        // An object of another type casts to null and so clears the delegate.
        setDelegate(std::dynamic_pointer_cast<UITextViewDelegate>(value.obj()));
        return;
    }
    UIScrollView::setValueForUndefinedKey(value, key);
}

// --- layout -------------------------------------------------------------------------------------

CGFloat UITextView::emptyLineHeight() const {
    // The typing font decides, since the next character will use it; font_ is the fallback when
    // the attributes hold none.
    auto font = typingAttributes_[NSFontAttributeName].as<UIFont>();
    return (font ? font : font_)->lineHeight();
}

CGFloat UITextView::containerWidth() const {
    const UIEdgeInsets i = textContainerInset();
    // Clamped at zero: a width of 4 with side insets of 5 each gives 0, not -6.
    return std::max<CGFloat>(0, bounds().size.width - i.left - i.right);
}

std::unique_ptr<TextLayout> UITextView::layout() const {
    TextLayout::Options options;
    options.width = containerWidth() > 0 ? containerWidth() : 0;
    options.lineFragmentPadding = lineFragmentPadding();
    return std::make_unique<TextLayout>(buffer_.text(), options);
}

CGRect UITextView::usedRectForTextContainer() const {
    auto l = layout();
    CGRect used = l->usedRect();
    if (buffer_.length() == 0 || used.size.height <= 0) {
        // An empty text still has the line its caret stands on.
        used.size.height = emptyLineHeight();
        used.size.width = 0;
    }
    return used;
}

CGRect UITextView::caretRectForIndex(size_t index) const {
    // The layout answers in container coordinates; adding the insets gives content coordinates.
    // characterIndexForPoint does the reverse, so with the default insets y 30 becomes 22.
    CGRect caret = layout()->caretRectForIndex(index);
    if (buffer_.length() == 0) caret.size.height = emptyLineHeight();
    const UIEdgeInsets i = textContainerInset();
    return CGRectOffset(caret, i.left, i.top);
}

size_t UITextView::characterIndexForPoint(CGPoint point) const {
    const UIEdgeInsets i = textContainerInset();
    return layout()->characterIndexForPoint(CGPointMake(point.x - i.left, point.y - i.top));
}

void UITextView::updateContentSize() {
    const UIEdgeInsets i = textContainerInset();
    // Rounded up so the last line is not cut: a used height of 28.6 with insets 8 and 8 gives 45.
    // The width equals the bounds' width.
    const CGSize size =
        CGSizeMake(bounds().size.width, std::ceil(usedRectForTextContainer().size.height + i.top + i.bottom));
    // Only a change is set: observers hear of every set.
    if (size != contentSize()) setContentSize(size);
}

void UITextView::scrollRangeToVisible(NSRange range) {
    // The caret at the range's end is what gets shown, clamped to the text length.
    const CGRect caret = caretRectForIndex(std::min(range.max(), buffer_.length()));
    const UIEdgeInsets inset = contentInset();
    CGPoint offset = contentOffset();
    // The visible band is the bounds less the content insets. With offset 0, height 100 and no
    // insets, a caret ending at 130 moves the offset to 30; with offset 50, a caret starting at 10
    // moves it to 10.
    const CGFloat top = offset.y + inset.top;
    const CGFloat bottom = offset.y + bounds().size.height - inset.bottom;
    if (CGRectGetMaxY(caret) > bottom) offset.y += CGRectGetMaxY(caret) - bottom;
    else if (caret.origin.y < top) offset.y -= top - caret.origin.y;
    if (offset.y != contentOffset().y) setContentOffsetAnimated(offset, false);
}

void UITextView::applyContentOffset(CGPoint offset) {
    // Read before the base call, which changes it.
    const CGPoint old = contentOffset();
    UIScrollView::applyContentOffset(offset);
    if (old != offset) setNeedsDisplay();
}

void UITextView::boundsSizeDidChange(CGSize oldSize) {
    UIScrollView::boundsSizeDidChange(oldSize);
    updateContentSize();
}

CGSize UITextView::sizeThatFits(CGSize size) const {
    const UIEdgeInsets i = textContainerInset();
    TextLayout::Options options;
    // A given width never drops below 1, because 0 stands for no width given. In that case the
    // width comes from the text: 100.2 used, plus padding 5 on each side, gives 111 with no side
    // insets.
    options.width = size.width > 0 ? std::max<CGFloat>(1, size.width - i.left - i.right) : 0;
    options.lineFragmentPadding = lineFragmentPadding();
    TextLayout l(buffer_.text(), options);
    CGRect used = l.usedRect();
    if (buffer_.length() == 0) used.size.height = emptyLineHeight();
    const CGFloat width = size.width > 0 ? size.width : used.size.width + 2 * lineFragmentPadding() + i.left + i.right;
    return CGSizeMake(std::ceil(width), std::ceil(used.size.height + i.top + i.bottom));
}

CGSize UITextView::intrinsicContentSize() const {
    // A scrolling text view has no size of its own.
    if (scrollEnabled()) return CGSizeMake(UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric);
    // Without scrolling, the height follows the text wrapped at the current width.
    return CGSizeMake(UIViewNoIntrinsicMetric, sizeThatFits(CGSizeMake(bounds().size.width, 0)).height);
}

void UITextView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    updateContentSize();
}

void UITextView::drawRect(CGRect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c || buffer_.length() == 0) return;
    const UIEdgeInsets i = textContainerInset();
    // Content coordinates: the display pass has already shifted by the offset.
    layout()->drawAtPoint(c, CGPointMake(i.left, i.top));
}

std::vector<std::string> UITextView::shownTexts() const {
    if (buffer_.length() == 0) return {};
    return {buffer_.string()};
}

// --- responder ------------------------------------------------------------------------------------

bool UITextView::canBecomeFirstResponder() const { return editable() && isUserInteractionEnabled(); }

bool UITextView::becomeFirstResponder() {
    // Already editing counts as success, without asking the delegate again.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    auto me = self();
    auto d = delegate();
    if (d && !d->textViewShouldBeginEditing(me)) return false;
    {
        // The scope ends before the delegate hears that editing began.
        UIKeyboardManager::HandOver handOver;  // from another field: no hide in between
        if (!UIScrollView::becomeFirstResponder()) return false;
    }
    // Set before the callbacks, so isEditing() is already true inside them.
    editing_ = true;
    if (d) d->textViewDidBeginEditing(me);
    postNotification(UITextViewTextDidBeginEditingNotification, *this);
    setNeedsDisplay();
    return true;
}

bool UITextView::resignFirstResponder() {
    if (!isFirstResponder()) return UIScrollView::resignFirstResponder();
    auto me = self();
    auto d = delegate();
    // The delegate is asked before anything changes, so a refusal leaves the session and
    // composition intact.
    if (d && !isResignationForced() && !d->textViewShouldEndEditing(me)) return false;
    if (!UIScrollView::resignFirstResponder()) return false;
    editing_ = false;
    // Called on the buffer rather than through unmarkText, so ending the session sends no
    // textViewDidChange.
    buffer_.unmark();
    if (d) d->textViewDidEndEditing(me);
    postNotification(UITextViewTextDidEndEditingNotification, *this);
    setNeedsDisplay();
    return true;
}

void UITextView::touchesBegan(const UITouchSet&, UIEvent*) {}

void UITextView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    auto touch = touches.anyObject();
    if (!touch || !CGRectContainsPoint(bounds(), touch->locationInView(this))) return;
    // Holds the view through the delegate calls that becoming first responder makes.
    auto keep = self();
    if (!editable()) return;
    if (!becomeFirstResponder()) return;
    setSelectedRange(NSMakeRange(characterIndexForPoint(touch->locationInView(this)), 0));
}

// --- typing ----------------------------------------------------------------------------------------

bool UITextView::replaceAsUser(NSRange range, const std::string& text) {
    // Asked before the buffer is touched; a refusal returns false with the text unchanged.
    auto d = delegate();
    if (d && !d->textViewShouldChangeTextInRangeReplacementText(self(), range, text)) return false;
    buffer_.replace(range, text, typingAttributes_);
    textChangedByUser();
    return true;
}

void UITextView::textChangedByUser() {
    rtWillSet("text");
    rtDidSet("text");
    metricsDidChange();
    // Comes after metricsDidChange, so the content size already covers the new text when the
    // offset moves.
    scrollRangeToVisible(buffer_.selectedRange());
    auto me = self();
    if (auto d = delegate()) d->textViewDidChange(me);
    postNotification(UITextViewTextDidChangeNotification, *this);
}

void UITextView::insertText(const std::string& text) { replaceAsUser(buffer_.replacementRange(), text); }

void UITextView::deleteBackward() {
    // With nothing to delete there is no range, and the delegate is not asked.
    if (auto range = buffer_.deletionRange()) replaceAsUser(*range, "");
}

void UITextView::setSelectedRange(NSRange range) {
    buffer_.setSelectedRange(range);
    if (auto d = delegate()) d->textViewDidChangeSelection(self());
}

void UITextView::setMarkedTextSelectedRange(const std::string& text, NSRange selected) {
    auto d = delegate();
    if (d && !d->textViewShouldChangeTextInRangeReplacementText(self(), buffer_.replacementRange(), text)) return;
    buffer_.setMarked(text, selected, typingAttributes_);
    textChangedByUser();
}

void UITextView::unmarkText() {
    // Without a composition nothing changed, so nothing is reported.
    if (!buffer_.markedRange()) return;
    buffer_.unmark();
    // The composition became text: tell the delegate as for typing.
    textChangedByUser();
}

// --- editing actions -----------------------------------------------------------------------------------

bool UITextView::canPerformActionWithSender(const std::string& action, const Value& sender) const {
    if (action == "copy:") return selectable() && buffer_.selectedRange().length > 0;
    if (action == "cut:") return editable() && buffer_.selectedRange().length > 0;
    if (action == "paste:") return editable() && UIPasteboard::generalPasteboard()->string().isString();
    if (action == "selectAll:") return hasText();
    return UIScrollView::canPerformActionWithSender(action, sender);
}

void UITextView::copy(const Value&) {
    const NSRange r = buffer_.selectedRange();
    // An empty selection leaves the pasteboard as it was.
    if (r.length == 0) return;
    UIPasteboard::generalPasteboard()->setString(Value(NSString::substringWithRange(buffer_.string(), r)));
}

void UITextView::cut(const Value& sender) {
    const NSRange r = buffer_.selectedRange();
    if (r.length == 0 || !editable()) return;
    auto d = delegate();
    // Asked before copying, so a refused cut leaves the pasteboard alone too.
    if (d && !d->textViewShouldChangeTextInRangeReplacementText(self(), r, "")) return;
    // Must precede the replacement, which removes the selected text that copy reads.
    copy(sender);
    buffer_.replace(r, "", typingAttributes_);
    textChangedByUser();
}

void UITextView::paste(const Value&) {
    const Value text = UIPasteboard::generalPasteboard()->string();
    // An empty string stops here, so it cannot wipe out the selection.
    if (!editable() || !text.isString() || text.str().empty()) return;
    replaceAsUser(buffer_.replacementRange(), std::string(text.str()));
}

// Goes through setSelectedRange, so the delegate hears of it.
void UITextView::selectAll(const Value&) { setSelectedRange(NSMakeRange(0, buffer_.length())); }

// These names must match the ones canPerformActionWithSender tests.
RT_REGISTER(UITextView, RT_OP("cut:", &UITextView::cut), RT_OP("copy:", &UITextView::copy),
            RT_OP("paste:", &UITextView::paste), RT_OP("selectAll:", &UITextView::selectAll));
RT_CLASS_DEFINED(UITextView)
