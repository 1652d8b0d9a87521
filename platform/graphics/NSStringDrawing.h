// Text measurement, layout and drawing with the pinned font (see UIFont.h).
//
// Plain text is measured with an attribute dictionary (font, kern, paragraph
// style); attributed text with its runs. Sizes are in points and fractional,
// as the UI layer expects (callers round up). TextLayout lays a text out in a
// container width once and answers the text view's questions: used
// rectangle, line rectangles, caret rectangles and hit testing.
//
// All text work is serialised on one internal lock (the text engine is not
// re-entrant); it may be called from any thread. Drawing goes to the given
// (or the thread's current) context, whose user space must be top-left.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/NSAttributedString.h"

enum NSStringDrawingOptions : unsigned {
    NSStringDrawingTruncatesLastVisibleLine = 1 << 5,
    NSStringDrawingUsesLineFragmentOrigin = 1 << 0,
    NSStringDrawingUsesFontLeading = 1 << 1,
    NSStringDrawingUsesDeviceMetrics = 1 << 3,
};

// Bounding rectangle of the text laid out within size. With
// UsesLineFragmentOrigin the text wraps at size.width and the rectangle
// starts at (0, 0); lines below size.height are not counted (at least one
// line is). Without it the text is one line and the rectangle's y is minus
// the ascender (the baseline is the origin). Empty text gives a zero size.
CGRect NSStringBoundingRectWithSize(const std::string& text, CGSize size, unsigned options, const Value& attributes);
CGRect NSAttributedStringBoundingRectWithSize(const NSAttributedString& text, CGSize size, unsigned options);
// One line: width and line height.
CGSize NSStringSizeWithAttributes(const std::string& text, const Value& attributes);
CGSize NSAttributedStringSize(const NSAttributedString& text);

// Draw into the current context (UIGraphics.h): wrapped within the rect
// (clipped to it), or as one line starting at the point.
void NSStringDrawInRectWithAttributes(const std::string& text, CGRect rect, const Value& attributes);
void NSStringDrawAtPointWithAttributes(const std::string& text, CGPoint point, const Value& attributes);
void NSAttributedStringDrawInRect(const NSAttributedString& text, CGRect rect);
void NSAttributedStringDrawWithRectOptions(const NSAttributedString& text, CGRect rect, unsigned options,
                                           const CGContextRef& context);

class TextLayout {
public:
    struct Options {
        CGFloat width = 0;                // container width; 0 or less: no wrapping
        CGFloat lineFragmentPadding = 0;  // inset on both sides of every line
        int maximumNumberOfLines = 0;     // 0: no limit
        CGFloat maximumHeight = 0;        // 0: no limit; otherwise lines that do not fit are dropped
        bool truncateLastLine = false;    // ellipsis on the last kept line
    };
    TextLayout(const NSAttributedString& text, const Options& options);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The rectangle the laid-out glyphs use (x includes the padding; width
    // is the widest line); zero size for empty text.
    CGRect usedRect() const;
    size_t lineCount() const;
    CGRect lineRect(size_t line) const;
    // A 2-point wide caret before the UTF-16 index (the end when past it),
    // as tall as its line.
    CGRect caretRectForIndex(size_t index) const;
    // The UTF-16 index nearest to the point.
    size_t characterIndexForPoint(CGPoint point) const;
    // Draw with the layout's top-left at the point.
    void drawAtPoint(const CGContextRef& context, CGPoint point) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
