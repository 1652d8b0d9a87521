#include "platform/ui/UITextField.h"
#include "platform/runtime/NeverDestroyed.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/graphics/CGPath.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIPasteboard.h"

namespace {

constexpr CGFloat kClearButtonSize = 19;
constexpr CGFloat kClearButtonMargin = 6;
const char* const kBullet = "\u2022";

CGFloat horizontalPadding(UITextBorderStyle style) {
    switch (style) {
        case UITextBorderStyleRoundedRect: return 7;
        case UITextBorderStyleLine:
        case UITextBorderStyleBezel: return 2;
        default: return 0;
    }
}

CGFloat verticalPadding(UITextBorderStyle style) {
    switch (style) {
        case UITextBorderStyleRoundedRect: return 8;
        case UITextBorderStyleLine:
        case UITextBorderStyleBezel: return 4;
        default: return 0;
    }
}

// A grey disc with a white cross: the clear button's picture.
std::shared_ptr<UIImage> clearButtonImage() {
    static NeverDestroyed<std::shared_ptr<UIImage>> image;
    if (*image) return *image;
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(kClearButtonSize, kClearButtonSize), false, 0);
    CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextSetGrayFillColor(c, 0.7, 1);
    CGContextFillEllipseInRect(c, CGRectMake(0, 0, kClearButtonSize, kClearButtonSize));
    CGContextSetGrayStrokeColor(c, 1, 1);
    CGContextSetLineWidth(c, 1.5);
    CGContextMoveToPoint(c, 6, 6);
    CGContextAddLineToPoint(c, 13, 13);
    CGContextMoveToPoint(c, 13, 6);
    CGContextAddLineToPoint(c, 6, 13);
    CGContextStrokePath(c);
    *image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return *image;
}

void postNotification(const std::string& name, UITextField& field) {
    NSNotificationCenter::defaultCenter()->postNotificationName(name, field.selfValue());
}

}  // namespace

UITextField::UITextField() {
    font_ = UIFont::systemFontOfSize(17);
    textColor_ = UIColor::blackColor();
    textAlignment_ = NSTextAlignmentNatural;
    UIKeyboardManager::install();
}

void UITextField::initWithFrame(CGRect frame) {
    UIControl::initWithFrame(frame);
    setOpaque(false);
}

std::shared_ptr<UITextField> UITextField::self() { return std::static_pointer_cast<UITextField>(shared_from_this()); }

// --- text ---------------------------------------------------------------------------------------

Value UITextField::typingAttributes() const {
    return TextEditingBuffer::plainAttributes(Value(font_), Value(textColor_), textAlignment_);
}

Value UITextField::text() const { return Value(buffer_.string()); }

void UITextField::setText(const Value& text) {
    rtWillSet("text");
    buffer_.setString(text.isString() ? std::string(text.str()) : std::string(), typingAttributes());
    rtDidSet("text");
    invalidateIntrinsicContentSize();
    layoutDidChange();
}

std::shared_ptr<NSAttributedString> UITextField::attributedText() const {
    return NSMutableAttributedString::copyOf(buffer_.text());
}

void UITextField::setAttributedText(const std::shared_ptr<NSAttributedString>& text) {
    rtWillSet("text");
    if (text) buffer_.setText(*text);
    else buffer_.setString("", typingAttributes());
    rtDidSet("text");
    invalidateIntrinsicContentSize();
    layoutDidChange();
}

std::shared_ptr<NSAttributedString> UITextField::attributedPlaceholder() const {
    if (attributedPlaceholder_) return attributedPlaceholder_;
    if (!placeholder().isString()) return nullptr;
    Value attrs = Value::dictionary({{NSFontAttributeName, Value(font_)},
                                     {NSForegroundColorAttributeName, Value(UIColor::colorWithWhiteAlpha(0.7, 1))}});
    return make<NSAttributedString>(std::string(placeholder().str()), attrs);
}

void UITextField::setAttributedPlaceholder(const std::shared_ptr<NSAttributedString>& placeholder) {
    setPlaceholder(placeholder ? Value(placeholder->string()) : Value());
    attributedPlaceholder_ = placeholder ? NSMutableAttributedString::copyOf(*placeholder) : nullptr;
    lookDidChange();
}

void UITextField::fontDidChange() {
    if (!font_) font_ = UIFont::systemFontOfSize(17);
    lookDidChange();
    invalidateIntrinsicContentSize();
}

void UITextField::lookDidChange() {
    if (!textColor_) textColor_ = UIColor::blackColor();
    // The plain look applies to the whole text, selection kept.
    const NSRange selection = buffer_.selectedRange();
    const auto marked = buffer_.markedRange();
    if (buffer_.length() > 0 && !marked) {
        buffer_.setString(buffer_.string(), typingAttributes());
        buffer_.setSelectedRange(selection);
    }
    if (placeholder().isString() && attributedPlaceholder_ && attributedPlaceholder_->string() != placeholder().str())
        attributedPlaceholder_.reset();
    setNeedsDisplay();
}

void UITextField::layoutDidChange() {
    setNeedsLayout();
    setNeedsDisplay();
}

void UITextField::stateDidChange() {
    UIControl::stateDidChange();
    setNeedsDisplay();
}

std::string UITextField::displayedString() const {
    if (!secureTextEntry()) return buffer_.string();
    std::string bullets;
    for (size_t i = 0, n = NSString::codePoints(buffer_.string()).size(); i < n; ++i) bullets += kBullet;
    return bullets;
}

// --- delegate ---------------------------------------------------------------------------------------

void UITextField::setValueForUndefinedKey(const Value& value, std::string_view key) {
    if (key == "delegate") {
        setDelegate(std::dynamic_pointer_cast<UITextFieldDelegate>(value.obj()));
        return;
    }
    UIControl::setValueForUndefinedKey(value, key);
}

// --- views --------------------------------------------------------------------------------------------

void UITextField::setLeftView(std::shared_ptr<UIView> view) {
    if (leftView_ && leftView_->superview().get() == this) leftView_->removeFromSuperview();
    leftView_ = std::move(view);
    if (leftView_) addSubview(leftView_);
    invalidateIntrinsicContentSize();
    layoutDidChange();
}

void UITextField::setRightView(std::shared_ptr<UIView> view) {
    if (rightView_ && rightView_->superview().get() == this) rightView_->removeFromSuperview();
    rightView_ = std::move(view);
    if (rightView_) addSubview(rightView_);
    invalidateIntrinsicContentSize();
    layoutDidChange();
}

std::shared_ptr<UIButton> UITextField::clearButton() {
    if (!clearButton_) {
        clearButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
        clearButton_->setImageForState(clearButtonImage(), UIControlStateNormal);
        clearButton_->setAccessibilityLabel("Clear text");
        clearButton_->setHidden(true);
        std::weak_ptr<UITextField> weak = self();
        clearButton_->addActionForControlEvents(
            [weak](UIControl&, UIEvent*) {
                if (auto field = weak.lock()) field->clearTapped();
            },
            UIControlEventTouchUpInside);
        addSubview(clearButton_);
    }
    return clearButton_;
}

void UITextField::clearTapped() {
    auto d = delegate();
    if (d && !d->textFieldShouldClear(self())) return;
    if (!isFirstResponder()) becomeFirstResponder();
    buffer_.setString("", typingAttributes());
    textChangedByUser();
}

bool UITextField::viewShown(UITextFieldViewMode mode) const {
    switch (mode) {
        case UITextFieldViewModeAlways: return true;
        case UITextFieldViewModeWhileEditing: return editing_;
        case UITextFieldViewModeUnlessEditing: return !editing_;
        default: return false;
    }
}

// --- geometry -------------------------------------------------------------------------------------------

CGRect UITextField::borderRectForBounds(CGRect bounds) const { return bounds; }

CGRect UITextField::leftViewRectForBounds(CGRect bounds) const {
    if (!leftView_) return CGRectZero;
    const CGSize s = leftView_->frame().size;
    return CGRectMake(bounds.origin.x, bounds.origin.y + (bounds.size.height - s.height) / 2, s.width, s.height);
}

CGRect UITextField::rightViewRectForBounds(CGRect bounds) const {
    if (!rightView_) return CGRectZero;
    const CGSize s = rightView_->frame().size;
    return CGRectMake(CGRectGetMaxX(bounds) - s.width, bounds.origin.y + (bounds.size.height - s.height) / 2, s.width,
                      s.height);
}

CGRect UITextField::clearButtonRectForBounds(CGRect bounds) const {
    CGFloat right = CGRectGetMaxX(bounds) - kClearButtonMargin;
    if (rightView_ && viewShown(rightViewMode())) right -= rightView_->frame().size.width;
    return CGRectMake(right - kClearButtonSize, bounds.origin.y + (bounds.size.height - kClearButtonSize) / 2,
                      kClearButtonSize, kClearButtonSize);
}

CGRect UITextField::textRectForBounds(CGRect bounds) const {
    const CGFloat pad = horizontalPadding(borderStyle());
    CGFloat left = bounds.origin.x + pad, right = CGRectGetMaxX(bounds) - pad;
    if (leftView_ && viewShown(leftViewMode())) left = std::max(left, CGRectGetMaxX(leftViewRectForBounds(bounds)));
    if (rightView_ && viewShown(rightViewMode())) right = std::min(right, rightViewRectForBounds(bounds).origin.x);
    if (viewShown(clearButtonMode()) && hasText())
        right = std::min(right, clearButtonRectForBounds(bounds).origin.x - kClearButtonMargin);
    return CGRectMake(left, bounds.origin.y, std::max<CGFloat>(0, right - left), bounds.size.height);
}

CGRect UITextField::placeholderRectForBounds(CGRect bounds) const { return textRectForBounds(bounds); }
CGRect UITextField::editingRectForBounds(CGRect bounds) const { return textRectForBounds(bounds); }

void UITextField::layoutSubviews() {
    UIControl::layoutSubviews();
    const CGRect b = bounds();
    if (leftView_) {
        leftView_->setFrame(leftViewRectForBounds(b));
        leftView_->setHidden(!viewShown(leftViewMode()));
    }
    if (rightView_) {
        rightView_->setFrame(rightViewRectForBounds(b));
        rightView_->setHidden(!viewShown(rightViewMode()));
    }
    const bool clearShown = viewShown(clearButtonMode()) && hasText();
    if (clearShown || clearButton_) {
        auto button = clearButton();
        button->setFrame(clearButtonRectForBounds(b));
        button->setHidden(!clearShown);
    }
}

CGSize UITextField::sizeThatFits(CGSize) const { return intrinsicContentSize(); }

CGSize UITextField::intrinsicContentSize() const {
    const Value attrs = typingAttributes();
    CGFloat width = NSStringSizeWithAttributes(displayedString(), attrs).width;
    if (placeholder().isString())
        width = std::max(width, NSStringSizeWithAttributes(std::string(placeholder().str()), attrs).width);
    width += 2 * horizontalPadding(borderStyle());
    CGFloat height = std::ceil(font_->lineHeight()) + verticalPadding(borderStyle());
    if (leftView_ && viewShown(leftViewMode())) {
        width += leftView_->frame().size.width;
        height = std::max(height, leftView_->frame().size.height);
    }
    if (rightView_ && viewShown(rightViewMode())) {
        width += rightView_->frame().size.width;
        height = std::max(height, rightView_->frame().size.height);
    }
    return CGSizeMake(std::ceil(width), std::ceil(height));
}

// --- drawing ---------------------------------------------------------------------------------------------

void UITextField::drawRect(CGRect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGRect b = bounds();
    auto image = !isEnabled() && disabledBackground() ? disabledBackground() : background();
    if (image) {
        image->drawInRect(borderRectForBounds(b));
    } else if (borderStyle() == UITextBorderStyleRoundedRect) {
        auto path = CGPathCreateWithRoundedRect(CGRectInset(b, 0.25, 0.25), 5, 5, nullptr);
        CGContextSetGrayFillColor(c, 1, 1);
        CGContextAddPath(c, path);
        CGContextFillPath(c);
        CGContextSetGrayStrokeColor(c, 0.8, 1);
        CGContextSetLineWidth(c, 0.5);
        CGContextAddPath(c, path);
        CGContextStrokePath(c);
    } else if (borderStyle() == UITextBorderStyleLine || borderStyle() == UITextBorderStyleBezel) {
        CGContextSetGrayStrokeColor(c, borderStyle() == UITextBorderStyleLine ? 0 : 0.5, 1);
        CGContextStrokeRectWithWidth(c, CGRectInset(b, 0.5, 0.5), 1);
    }
    if (hasText()) drawTextInRect(editing_ ? editingRectForBounds(b) : textRectForBounds(b));
    else drawPlaceholderInRect(placeholderRectForBounds(b));
}

namespace {

// One line placed in the rectangle: centred vertically, by the alignment
// horizontally; too wide, the end stays in sight while editing.
void drawLine(const NSAttributedString& text, CGRect rect, NSTextAlignment alignment, bool keepEnd) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c || text.length() == 0) return;
    TextLayout layout(text, TextLayout::Options{});
    const CGRect used = layout.usedRect();
    CGFloat x = rect.origin.x;
    if (used.size.width > rect.size.width) {
        if (keepEnd) x = CGRectGetMaxX(rect) - used.size.width;
    } else if (alignment == NSTextAlignmentCenter) {
        x += (rect.size.width - used.size.width) / 2;
    } else if (alignment == NSTextAlignmentRight) {
        x += rect.size.width - used.size.width;
    }
    const CGFloat y = rect.origin.y + std::floor((rect.size.height - used.size.height) / 2);
    CGContextSaveGState(c);
    CGContextClipToRect(c, rect);
    layout.drawAtPoint(c, CGPointMake(x - used.origin.x, y));
    CGContextRestoreGState(c);
}

}  // namespace

void UITextField::drawTextInRect(CGRect rect) {
    if (secureTextEntry()) {
        drawLine(NSAttributedString(displayedString(), typingAttributes()), rect, textAlignment_, editing_);
        return;
    }
    drawLine(buffer_.text(), rect, textAlignment_, editing_);
}

void UITextField::drawPlaceholderInRect(CGRect rect) {
    if (auto p = attributedPlaceholder()) drawLine(*p, rect, textAlignment_, false);
}

// --- responder ---------------------------------------------------------------------------------------------

bool UITextField::canBecomeFirstResponder() const { return isEnabled() && isUserInteractionEnabled(); }

bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    auto me = self();
    auto d = delegate();
    if (d && !d->textFieldShouldBeginEditing(me)) return false;
    {
        UIKeyboardManager::HandOver handOver;  // from another field: no hide in between
        if (!UIControl::becomeFirstResponder()) return false;
    }
    editing_ = true;
    if (clearsOnBeginEditing() && hasText() && (!d || d->textFieldShouldClear(me)))
        buffer_.setString("", typingAttributes());
    buffer_.setSelectedRange(NSMakeRange(buffer_.length(), 0));
    if (d) d->textFieldDidBeginEditing(me);
    sendActionsForControlEventsWithEvent(UIControlEventEditingDidBegin, nullptr);
    postNotification(UITextFieldTextDidBeginEditingNotification, *this);
    layoutDidChange();
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) return UIControl::resignFirstResponder();
    auto me = self();
    auto d = delegate();
    if (d && !isResignationForced() && !d->textFieldShouldEndEditing(me)) return false;
    if (!UIControl::resignFirstResponder()) return false;
    editing_ = false;
    buffer_.unmark();
    if (d) d->textFieldDidEndEditing(me);
    sendActionsForControlEventsWithEvent(UIControlEventEditingDidEnd, nullptr);
    postNotification(UITextFieldTextDidEndEditingNotification, *this);
    layoutDidChange();
    return true;
}

void UITextField::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    auto touch = touches.anyObject();
    const bool inside = touch && CGRectContainsPoint(bounds(), touch->locationInView(this));
    auto keep = self();
    UIControl::touchesEnded(touches, event);
    if (inside && isEnabled()) becomeFirstResponder();
}

// --- typing ------------------------------------------------------------------------------------------------------

void UITextField::textChangedByUser() {
    rtWillSet("text");
    rtDidSet("text");
    invalidateIntrinsicContentSize();
    layoutDidChange();
    sendActionsForControlEventsWithEvent(UIControlEventEditingChanged, nullptr);
    postNotification(UITextFieldTextDidChangeNotification, *this);
}

void UITextField::insertText(const std::string& text) {
    auto me = self();
    auto d = delegate();
    if (text == "\n") {
        // The return key: never a line break in a field.
        buffer_.unmark();
        if (d && !d->textFieldShouldReturn(me)) return;
        const bool exits = allControlEvents() & UIControlEventEditingDidEndOnExit;
        sendActionsForControlEventsWithEvent(UIControlEventEditingDidEndOnExit | UIControlEventPrimaryActionTriggered,
                                             nullptr);
        if (exits) resignFirstResponder();
        return;
    }
    const NSRange range = buffer_.replacementRange();
    if (d && !d->textFieldShouldChangeCharactersInRangeReplacementString(me, range, text)) return;
    buffer_.replace(range, text, typingAttributes());
    textChangedByUser();
}

void UITextField::deleteBackward() {
    const auto range = buffer_.deletionRange();
    if (!range) return;
    auto d = delegate();
    if (d && !d->textFieldShouldChangeCharactersInRangeReplacementString(self(), *range, "")) return;
    buffer_.replace(*range, "", typingAttributes());
    textChangedByUser();
}

void UITextField::setSelectedRange(NSRange range) {
    buffer_.setSelectedRange(range);
    if (auto d = delegate()) d->textFieldDidChangeSelection(self());
}

void UITextField::setMarkedTextSelectedRange(const std::string& text, NSRange selected) {
    auto d = delegate();
    if (d && !d->textFieldShouldChangeCharactersInRangeReplacementString(self(), buffer_.replacementRange(), text))
        return;
    buffer_.setMarked(text, selected, typingAttributes());
    textChangedByUser();
}

// --- editing actions ------------------------------------------------------------------------------------------------

bool UITextField::canPerformActionWithSender(const std::string& action, const Value& sender) const {
    if (action == "copy:" || action == "cut:") return !secureTextEntry() && buffer_.selectedRange().length > 0;
    if (action == "paste:") return editing_ && UIPasteboard::generalPasteboard()->string().isString();
    if (action == "selectAll:") return hasText();
    return UIControl::canPerformActionWithSender(action, sender);
}

void UITextField::copy(const Value&) {
    // A secure text never leaves the field.
    const NSRange r = buffer_.selectedRange();
    if (secureTextEntry() || r.length == 0) return;
    UIPasteboard::generalPasteboard()->setString(Value(NSString::substringWithRange(buffer_.string(), r)));
}

void UITextField::cut(const Value& sender) {
    const NSRange r = buffer_.selectedRange();
    if (secureTextEntry() || r.length == 0) return;
    auto d = delegate();
    if (d && !d->textFieldShouldChangeCharactersInRangeReplacementString(self(), r, "")) return;
    copy(sender);
    buffer_.replace(r, "", typingAttributes());
    textChangedByUser();
}

void UITextField::paste(const Value&) {
    const Value text = UIPasteboard::generalPasteboard()->string();
    if (!text.isString() || text.str().empty()) return;
    const NSRange range = buffer_.replacementRange();
    auto d = delegate();
    if (d && !d->textFieldShouldChangeCharactersInRangeReplacementString(self(), range, std::string(text.str())))
        return;
    buffer_.replace(range, std::string(text.str()), typingAttributes());
    textChangedByUser();
}

void UITextField::selectAll(const Value&) { setSelectedRange(NSMakeRange(0, buffer_.length())); }

std::vector<std::string> UITextField::shownTexts() const {
    if (hasText()) {
        if (secureTextEntry()) return {};
        return {buffer_.string()};
    }
    if (placeholder().isString() && !placeholder().str().empty()) return {std::string(placeholder().str())};
    return {};
}

RT_REGISTER(UITextField, RT_OP("copy:", &UITextField::copy), RT_OP("cut:", &UITextField::cut),
            RT_OP("paste:", &UITextField::paste), RT_OP("selectAll:", &UITextField::selectAll));
RT_CLASS_DEFINED(UITextField)
