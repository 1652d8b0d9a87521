/*
 * Lays out, measures and draws a label's text, held either as a plain string or as a styled string
 * with the plain text kept in step. Measuring and drawing share one path: textForLayout fills in
 * the label's font, colour and paragraph style where a run has none, and layoutFor turns the
 * result into lines, with an ellipsis when several lines overflow. Layouts are built afresh on
 * each call, not cached. Changes to text or font therefore just invalidate the intrinsic size and
 * ask for a redraw, while a change of look asks for the redraw alone.
 */
#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIGraphics.h"

namespace {

// Rounds up to whole points, ignoring tiny floating-point excess: 20.2 becomes 21, but
// 20.0000000001 stays 20.
CGFloat ceilPoints(CGFloat v) { return std::ceil(v - 1e-9); }

bool isTruncating(NSLineBreakMode mode) {
    return mode == NSLineBreakByTruncatingTail || mode == NSLineBreakByTruncatingHead ||
           mode == NSLineBreakByTruncatingMiddle;
}

}  // namespace

UILabel::UILabel() {
    setUserInteractionEnabled(false);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(UIAccessibilityTraitStaticText);
    font_ = UIFont::systemFontOfSize(17);
    textColor_ = UIColor::blackColor();
    textAlignment_ = NSTextAlignmentNatural;
    numberOfLines_ = 1;
    lineBreakMode_ = NSLineBreakByTruncatingTail;
    enabled_ = true;
    // Has no effect until a shadow colour is set, since drawing tests the colour first.
    shadowOffset_ = CGSizeMake(0, -1);
}

void UILabel::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setOpaque(false);
    // The text is centred and wrapped for the current bounds, so a resize must draw again instead
    // of stretching the old picture.
    setContentMode(UIViewContentModeRedraw);
}

// --- text ---------------------------------------------------------------------------------

void UILabel::textDidChange() {
    // Plain text replaces styled text. If the old styled string stayed, textForLayout would prefer
    // it and the new text would not show.
    attributed_.reset();
    metricsDidChange();
}

void UILabel::fontDidChange() {
    if (!font_) font_ = UIFont::systemFontOfSize(17);
    metricsDidChange();
}

void UILabel::lookDidChange() {
    // drawingColor() and textForLayout() use this colour without a null check. The size does not
    // depend on it, so the intrinsic size stays valid.
    if (!textColor_) textColor_ = UIColor::blackColor();
    setNeedsDisplay();
}

void UILabel::metricsDidChange() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

std::shared_ptr<NSAttributedString> UILabel::attributedText() const {
    if (attributed_) return attributed_;
    // No text gives null, but an empty string gives an empty attributed string.
    if (!text().isString()) return nullptr;
    return textForLayout();
}

void UILabel::setAttributedText(std::shared_ptr<NSAttributedString> text) {
    rtWillSet("attributedText");
    // Keep a copy: the caller may go on changing a mutable string.
    std::shared_ptr<NSAttributedString> copy;
    if (text) copy = NSMutableAttributedString::copyOf(*text);
    rtWillSet("text");
    // Written straight to the field: going through textDidChange() would drop the styled string
    // being set. Null input clears both forms.
    text_ = copy ? Value(copy->string()) : Value();
    attributed_ = copy;
    rtDidSet("text");
    rtDidSet("attributedText");
    metricsDidChange();
}

std::shared_ptr<NSAttributedString> UILabel::textForLayout(CGFloat fontScale) const {
    std::shared_ptr<NSMutableAttributedString> out;
    if (attributed_) out = NSMutableAttributedString::copyOf(*attributed_);
    else out = make<NSMutableAttributedString>(text().isString() ? std::string(text().str()) : std::string());
    // Wrapping modes for several lines; the truncation is asked of the
    // layout separately (ellipsis on the last kept line).
    const bool oneLine = numberOfLines_ == 1;
    auto font = fontScale == 1 ? font_ : font_->fontWithSize(std::max<CGFloat>(1, font_->pointSize() * fontScale));
    // A list taken before the loop, because adding attributes changes the string whose runs are
    // being walked.
    std::vector<NSAttributedString::Run> runs = out->runs();
    for (const auto& run : runs) {
        const Value& a = run.attributes;
        Value add = Value::mutableDictionary();
        auto runFont = a[NSFontAttributeName].as<UIFont>();
        if (!runFont) add.set(NSFontAttributeName, Value(font));
        else if (fontScale != 1)
            add.set(NSFontAttributeName,
                    Value(runFont->fontWithSize(std::max<CGFloat>(1, runFont->pointSize() * fontScale))));
        if (!a[NSForegroundColorAttributeName].as<UIColor>())
            add.set(NSForegroundColorAttributeName, Value(textColor_));
        auto style = a[NSParagraphStyleAttributeName].as<NSParagraphStyle>();
        // A mutable copy, so that neither the shared default style nor the caller's own style is
        // altered.
        auto para = std::dynamic_pointer_cast<NSMutableParagraphStyle>(
            (style ? style : NSParagraphStyle::defaultParagraphStyle())->mutableCopy());
        if (!style) {
            para->setAlignment(textAlignment_);
            para->setLineBreakMode(lineBreakMode_);
        }
        if (!oneLine && isTruncating(para->lineBreakMode())) para->setLineBreakMode(NSLineBreakByWordWrapping);
        add.set(NSParagraphStyleAttributeName, Value(para));
        out->addAttributesRange(add, run.range);
    }
    if (out->length() == 0) return out;
    return out;
}

std::unique_ptr<TextLayout> UILabel::layoutFor(CGFloat width, int64_t lines, CGFloat fontScale) const {
    auto text = textForLayout(fontScale);
    TextLayout::Options options;
    // Zero stands for no limit, for the width as well as the line count; negative values are
    // brought to zero.
    options.width = width > 0 ? width : 0;
    options.maximumNumberOfLines = int(std::max<int64_t>(0, lines));
    auto layout = std::make_unique<TextLayout>(*text, options);
    // Several lines with a truncating mode: lay out again, cut at the last
    // kept line's bottom, with the ellipsis there.
    if (lines > 1 && width > 0 && isTruncating(lineBreakMode_) && layout->lineCount() >= size_t(lines)) {
        // The first layout stops at the line limit, so it cannot tell an exact fit from an
        // overflow; this one has no limit. With a limit of 2 and text that wraps to 5 lines, the
        // height is cut at the bottom of line index 1. Text of exactly 2 lines keeps the first
        // layout and gets no ellipsis.
        auto full = std::make_unique<TextLayout>(*text, TextLayout::Options{width, 0, 0, 0, false});
        if (full->lineCount() > size_t(lines)) {
            options.maximumHeight = CGRectGetMaxY(full->lineRect(size_t(lines) - 1));
            options.truncateLastLine = true;
            layout = std::make_unique<TextLayout>(*text, options);
        }
    }
    return layout;
}

// --- measuring ------------------------------------------------------------------------------

CGRect UILabel::textRectForBoundsLimitedToNumberOfLines(CGRect bounds, int64_t lines) const {
    if (!text().isString() || text().str().empty()) return CGRectMake(bounds.origin.x, bounds.origin.y, 0, 0);
    // One line is measured at its natural width; several wrap at the bounds'.
    const CGFloat width = lines == 1 ? 0 : bounds.size.width;
    auto layout = layoutFor(width, lines);
    const CGRect used = layout->usedRect();
    CGFloat w = ceilPoints(used.size.width), h = ceilPoints(used.size.height);
    // A single line may report more than the bounds: 130.4 points of text in a width of 100 gives
    // 131. A height of zero or infinity means no cap, which sizeThatFits relies on.
    if (bounds.size.width > 0 && lines != 1) w = std::min(w, bounds.size.width);
    if (bounds.size.height > 0 && std::isfinite(bounds.size.height)) h = std::min(h, bounds.size.height);
    return CGRectMake(bounds.origin.x, bounds.origin.y, w, h);
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    CGSize limit = size;
    // Zero, negative, infinite and NaN widths all end up as "do not wrap".
    if (limit.width <= 0 || !std::isfinite(limit.width)) limit.width = 0;
    limit.height = 0;  // sizeThatFits asks for the height the text needs
    return textRectForBoundsLimitedToNumberOfLines(CGRectMake(0, 0, limit.width, limit.height), numberOfLines_).size;
}

CGSize UILabel::intrinsicContentSize() const {
    CGFloat width = preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : bounds().size.width;
    if (numberOfLines_ == 1) width = 0;
    return sizeThatFits(CGSizeMake(width, 0));
}

// --- drawing --------------------------------------------------------------------------------

std::shared_ptr<UIColor> UILabel::drawingColor() const {
    // Highlighting wins over the disabled look, but only when a highlight colour is set. The
    // disabled look multiplies the colour's alpha, so 0.5 becomes 0.22.
    if (highlighted_ && highlightedTextColor_) return highlightedTextColor_;
    if (!enabled_) return textColor_->colorWithAlphaComponent(textColor_->alpha() * 0.44);
    return textColor_;
}

CGFloat UILabel::fittingFontScale(CGFloat width) const {
    if (!adjustsFontSizeToFitWidth_ || numberOfLines_ != 1 || width <= 0) return 1;
    const CGFloat natural = layoutFor(0, 1)->usedRect().size.width;
    if (natural <= width) return 1;
    // Text 200 wide in a width of 100 gives 0.5. A minimum factor of 0.7 raises that to 0.7, and
    // the line is then still too wide. Text that already fits is not enlarged.
    CGFloat scale = width / natural;
    if (minimumScaleFactor_ > 0) scale = std::max(scale, minimumScaleFactor_);
    return scale;
}

void UILabel::drawTextInRect(CGRect rect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c || !text().isString() || text().str().empty()) return;
    const CGFloat scale = fittingFontScale(rect.size.width);
    // Draw with the look of the moment (colour for the state).
    auto saved = textColor_;
    // textForLayout reads this field, so the colour for the current state is swapped in just for
    // the layout. Assigning the field directly avoids asking for another redraw while drawing.
    // Runs with their own colour keep it.
    textColor_ = drawingColor();
    auto layout = layoutFor(rect.size.width, numberOfLines_, scale);
    textColor_ = saved;
    const CGRect used = layout->usedRect();
    CGFloat height = std::min(ceilPoints(used.size.height), rect.size.height);
    // Centres the text vertically: 21 points of text in a height of 40 start 9 points down. Text
    // taller than the rectangle starts at its top and is clipped below. Horizontal placement comes
    // from the paragraph alignment.
    const CGFloat y = rect.origin.y + std::floor((rect.size.height - height) / 2);
    // Keeps the clip and the shadow from leaking into whatever is drawn next in this context.
    CGContextSaveGState(c);
    CGContextClipToRect(c, rect);
    if (shadowColor_) CGContextSetShadowWithColor(c, shadowOffset_, 0, shadowColor_->CGColor());
    layout->drawAtPoint(c, CGPointMake(rect.origin.x, y));
    CGContextRestoreGState(c);
}

// Ignores the dirty rectangle, since wrapping and centring depend on the whole bounds.
void UILabel::drawRect(CGRect) { drawTextInRect(bounds()); }

std::vector<std::string> UILabel::shownTexts() const {
    // Reports the full string, even when drawing cuts it short.
    if (!text().isString() || text().str().empty()) return {};
    return {std::string(text().str())};
}

RT_REGISTER(UILabel);
RT_CLASS_DEFINED(UILabel)
