// UILabel: a view that shows read-only text, plain (text, font, colour,
// alignment) or attributed, on one line or several, truncated or clipped by
// its line-break mode.
//
// Measuring and drawing go through the graphics layer's TextLayout, so a
// label's sizeThatFits, intrinsic size and drawing agree: the text is laid
// out in the label's width and drawn centred vertically in its bounds.
// Attributed text keeps its own attributes; runs without a font, colour or
// paragraph style take the label's. With numberOfLines other than 1 the
// truncating modes wrap by word and, with a line limit, put the ellipsis on
// the last kept line.
//
// A label takes no touches unless told (userInteractionEnabled false).
// Every change of what it shows marks it for display and tells the layout
// engine that its intrinsic size changed.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIView.h"

class TextLayout;

class UILabel : public UIView {
    RT_CLASS_DECLARED(UILabel, UIView)
    // Plain text (nil when none); setting it replaces any attributed text.
    RT_PROPERTY_COPY_DIDSET(text, setText, textDidChange, rt::objectTypeCode("NSString"))
    // nil restores the system font of 17 points.
    RT_PROPERTY_DIDSET(std::shared_ptr<UIFont>, font, setFont, fontDidChange)
    // nil restores black.
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, textColor, setTextColor, lookDidChange)
    RT_PROPERTY_DIDSET(NSTextAlignment, textAlignment, setTextAlignment, metricsDidChange)
    // 1 by default; 0 means no limit.
    RT_PROPERTY_DIDSET(int64_t, numberOfLines, setNumberOfLines, metricsDidChange)
    RT_PROPERTY_DIDSET(NSLineBreakMode, lineBreakMode, setLineBreakMode, metricsDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, highlightedTextColor, setHighlightedTextColor, lookDidChange)
    RT_PROPERTY_DIDSET(bool, highlighted, setHighlighted, lookDidChange)
    RT_PROPERTY_DIDSET(bool, enabled, setEnabled, lookDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, shadowColor, setShadowColor, lookDidChange)
    RT_PROPERTY_DIDSET(CGSize, shadowOffset, setShadowOffset, lookDidChange)
    // Single-line text wider than the label shrinks its font to fit, but not
    // below minimumScaleFactor of its size (0: no bound).
    RT_PROPERTY_DIDSET(bool, adjustsFontSizeToFitWidth, setAdjustsFontSizeToFitWidth, lookDidChange)
    RT_PROPERTY_DIDSET(CGFloat, minimumScaleFactor, setMinimumScaleFactor, lookDidChange)
    // The width multi-line text wraps at for the intrinsic size (0: the
    // label's own width, or none while it has none).
    RT_PROPERTY_DIDSET(CGFloat, preferredMaxLayoutWidth, setPreferredMaxLayoutWidth, metricsDidChange)

public:
    UILabel();
    void initWithFrame(CGRect frame) override;

    bool isEnabled() const { return enabled(); }
    bool isHighlighted() const { return highlighted(); }

    // The text with the label's attributes (its own when set as attributed
    // text); nil when there is no text.
    std::shared_ptr<NSAttributedString> attributedText() const;
    void setAttributedText(std::shared_ptr<NSAttributedString> text);
    RT_PROPERTY_ACCESSORS(attributedText, attributedText, setAttributedText)

    // The rectangle the text takes within `bounds`, for `lines` (0: no limit).
    virtual CGRect textRectForBoundsLimitedToNumberOfLines(CGRect bounds, int64_t lines) const;
    // Draws the text in the rectangle (vertically centred); override to inset.
    virtual void drawTextInRect(CGRect rect);

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void drawRect(CGRect rect) override;
    std::vector<std::string> shownTexts() const override;

    // The string as drawn: the label's attributes filled in (font scaled by
    // `fontScale`), the line-break mode adapted to the line count.
    std::shared_ptr<NSAttributedString> textForLayout(CGFloat fontScale = 1) const;

protected:
    void textDidChange();
    void fontDidChange();
    void lookDidChange();
    void metricsDidChange();

private:
    // The text laid out in `width` (<= 0: unbounded) for `lines`.
    std::unique_ptr<TextLayout> layoutFor(CGFloat width, int64_t lines, CGFloat fontScale = 1) const;
    CGFloat fittingFontScale(CGFloat width) const;
    std::shared_ptr<UIColor> drawingColor() const;

    std::shared_ptr<NSAttributedString> attributed_;  // set as attributed text
};
using UILabelRef = std::shared_ptr<UILabel>;
