/*
 * Measures the full text at `w` on each setText, then shrinks the frame to one line, so `w` must
 * be set first.
 */
#include "uikit/widgets/ZQShowLabel.h"

#include <cfloat>
#include <cmath>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIFont.h"

void ZQShowLabel::setFrame(CGRect frame) {
    UILabel::setFrame(frame);
    x_ = frame.origin.x;
    y_ = frame.origin.y;
    width_ = frame.size.width;
    setNumberOfLines(0);
}

void ZQShowLabel::setText(const Value& text) {
    UILabel::setText(text);
    auto labelFont = font();
    const Value attributes =
        labelFont ? Value::dictionary({{Value(NSFontAttributeName), Value(labelFont)}}) : Value::dictionary();
    const std::string shown = text.isString() ? text.str() : std::string();
    const CGSize measured =
        NSStringBoundingRectWithSize(shown, CGSizeMake(w(), FLT_MAX), NSStringDrawingUsesLineFragmentOrigin, attributes)
            .size;
    // Kept apart from the frame: setFrame below leaves it alone, so height() still reports the
    // full text.
    height_ = measured.height;
    const CGFloat lineHeight = labelFont ? labelFont->lineHeight() : 0;
    setFrame(CGRectMake(x_, y_, width_, lineHeight));
    // Rounding up keeps the division from losing a line: 40.6 becomes 41, and 41 / 20.3 truncates
    // to 2 rows.
    const CGFloat fitted = std::ceil(measured.height);
    setMaxHeight(int32_t(fitted));
    setRows(lineHeight > 0 ? int32_t(fitted / lineHeight) : 0);
}

RT_REGISTER(ZQShowLabel);
RT_CLASS_DEFINED(ZQShowLabel)
