/*
 * Draws and measures one line of text or an image, and turns touches into an action or, for the
 * field, into first responder status. Content setters in both classes end in contentDidChange,
 * which asks for a redraw. A view with an action needs touchesBegan before touchesEnded, because
 * the first sets the flag that the second reads. In the field, typing stores the new text before
 * it calls the change handler, so the handler sees the result.
 */
#include "platform/ui/UIStandInView.h"

#include <algorithm>

#include "platform/graphics/NSStringDrawing.h"
#include "platform/ui/UITouch.h"

namespace {

Value attributesFor(const std::shared_ptr<UIFont>& font, const std::shared_ptr<UIColor>& color) {
    Value a = Value::mutableDictionary();
    if (font) a.set(Value(NSFontAttributeName), Value::object(font));
    if (color) a.set(Value(NSForegroundColorAttributeName), Value::object(color));
    return a;
}

// An empty touch set gives no touch and so counts as not inside. The location is taken in the
// view's own coordinates, as pointInsideWithEvent expects.
bool liftedInside(const UIView& view, const UITouchSet& touches) {
    auto touch = touches.anyObject();
    return touch && view.pointInsideWithEvent(touch->locationInView(&view), nullptr);
}

}  // namespace

// --- UIStandInView ----------------------------------------------------------------------

void UIStandInView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    enabled_ = true;
    font_ = UIFont::systemFontOfSize(17);
    textColor_ = UIColor::blackColor();
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

// Text, font and image all feed intrinsicContentSize, so the old size has to be dropped along with
// the old drawing.
void UIStandInView::contentDidChange() {
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

// Alignment moves the text within the bounds without changing its size, so a redraw is enough.
void UIStandInView::setAlignment(UIStandInAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void UIStandInView::setAction(std::function<void()> action) {
    action_ = std::move(action);
    setUserInteractionEnabled(true);
}

// A missing font or colour leaves the current one in place, and a value that is no dictionary
// changes nothing.
void UIStandInView::applyTextAttributes(const Value& attributes) {
    if (!attributes.isDictionary()) return;
    if (auto font = attributes[Value(NSFontAttributeName)].as<UIFont>()) setFont(font);
    if (auto color = attributes[Value(NSForegroundColorAttributeName)].as<UIColor>()) setTextColor(color);
}

Value UIStandInView::textAttributes() const { return attributesFor(font_, textColor_); }

std::vector<std::string> UIStandInView::shownTexts() const {
    if (!text_.isString() || text_.str().empty()) return {};
    return {text_.str()};
}

CGSize UIStandInView::sizeThatFits(CGSize) const { return intrinsicContentSize(); }

CGSize UIStandInView::intrinsicContentSize() const {
    // Text takes precedence over an image. Its size is rounded up so that a fractional width such
    // as 40.2 becomes 41 and the last glyph still fits.
    if (text_.isString() && !text_.str().empty()) {
        CGSize s = NSStringSizeWithAttributes(text_.str(), textAttributes());
        return CGSizeMake(std::ceil(s.width), std::ceil(s.height));
    }
    if (image_) return image_->size();
    return CGSizeMake(UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric);
}

void UIStandInView::drawRect(CGRect) {
    const CGRect b = bounds();
    // This is the same precedence as in intrinsicContentSize: the image is drawn only when there
    // is no text to show.
    if (image_ && !(text_.isString() && !text_.str().empty())) {
        image_->drawInRect(b);
        return;
    }
    if (!text_.isString() || text_.str().empty()) return;
    Value attributes = textAttributes();
    // textAttributes builds a new dictionary on each call, so the dimmed colour affects this
    // drawing only and textColor_ keeps its value.
    if (!enabled_)
        attributes.set(Value(NSForegroundColorAttributeName),
                       Value::object(textColor_ ? textColor_->colorWithAlphaComponent(0.35) : UIColor::grayColor()));
    const CGSize s = NSStringSizeWithAttributes(text_.str(), attributes);
    CGFloat x = 0;
    // Text wider than the view gives a negative x: 140 points centred in 100 gives -20. It is
    // clamped to 0 below, so the start of the text stays visible.
    if (alignment_ == UIStandInAlignment::Center) x = (b.size.width - s.width) / 2;
    else if (alignment_ == UIStandInAlignment::Right) x = b.size.width - s.width;
    const CGFloat y = (b.size.height - s.height) / 2;
    NSStringDrawInRectWithAttributes(text_.str(), CGRectMake(std::max<CGFloat>(0, x), y, b.size.width, s.height),
                                     attributes);
}

void UIStandInView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (!action_) return UIView::touchesBegan(touches, event);
    tracking_ = true;
}

void UIStandInView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (!action_) return UIView::touchesEnded(touches, event);
    const bool run = tracking_ && enabled_ && liftedInside(*this, touches);
    tracking_ = false;
    if (run) {
        // The action may release this view or replace action_, so the view and a copy of the
        // function are both held until the call returns.
        auto keep = shared_from_this();
        auto action = action_;
        action();
    }
}

void UIStandInView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (!action_) return UIView::touchesCancelled(touches, event);
    // With the flag cleared, a later touchesEnded without a new touchesBegan does not run the
    // action.
    tracking_ = false;
}

// --- UIStandInTextField -----------------------------------------------------------------

void UIStandInTextField::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    font_ = UIFont::systemFontOfSize(14);
    setBackgroundColor(UIColor::whiteColor());
}

void UIStandInTextField::contentDidChange() { setNeedsDisplay(); }

bool UIStandInTextField::hasText() const { return text_.isString() && !text_.str().empty(); }

void UIStandInTextField::insertText(const std::string& typed) {
    // A one-line field: the return key ends editing instead of adding a line.
    if (typed == "\n") {
        resignFirstResponder();
        return;
    }
    setText(Value(text_.str() + typed));
    if (textDidChange_) textDidChange_();
}

void UIStandInTextField::deleteBackward() {
    std::string t = text_.str();
    if (t.empty()) return;
    // Steps back over UTF-8 continuation bytes to the lead byte. For "aé", bytes 61 C3 A9, cut
    // starts at 2, moves to 1, and the erase leaves "a".
    size_t cut = t.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    t.erase(cut);
    setText(Value(t));
    if (textDidChange_) textDidChange_();
}

std::string UIStandInTextField::shownText() const {
    if (!hasText()) return placeholder_.str();
    if (!secureTextEntry_) return text_.str();
    std::string bullets;
    // Counting only the bytes that begin a character gives one bullet per code point: "né" is
    // three bytes but shows two bullets.
    for (unsigned char c : text_.str())
        if ((c & 0xC0) != 0x80) bullets += "\u2022";
    return bullets;
}

std::vector<std::string> UIStandInTextField::shownTexts() const {
    // Secure text is never reported; the placeholder is what a user reads then.
    if (hasText() && secureTextEntry_) return {};
    std::string t = shownText();
    if (t.empty()) return {};
    return {t};
}

void UIStandInTextField::drawRect(CGRect) {
    const std::string t = shownText();
    if (t.empty()) return;
    // hasText also decides in shownText whether the placeholder is shown, so the grey goes with
    // the placeholder and the black with typed text or bullets.
    Value attributes = attributesFor(font_, hasText() ? UIColor::blackColor() : UIColor::lightGrayColor());
    const CGSize s = NSStringSizeWithAttributes(t, attributes);
    const CGRect b = bounds();
    // The text is inset 6 points on each side, hence the width less 12, and centred vertically.
    NSStringDrawInRectWithAttributes(t, CGRectMake(6, (b.size.height - s.height) / 2, b.size.width - 12, s.height),
                                     attributes);
}

void UIStandInTextField::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (liftedInside(*this, touches)) becomeFirstResponder();
    else UIView::touchesEnded(touches, event);
}

RT_REGISTER(UIStandInView);
RT_REGISTER(UIStandInTextField);
