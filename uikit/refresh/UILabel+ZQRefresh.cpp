/*
 * Makes the kit's labels in one look and measures how wide a label's text would be; the width
 * comes from the text and font at the moment of the call, so it must be asked for again when
 * either changes.
 */
#include "uikit/refresh/UILabel+ZQRefresh.h"

#include <cfloat>

#include "platform/graphics/NSStringDrawing.h"

namespace UILabel_ZQRefresh {

std::shared_ptr<UILabel> ZQ_label() {
    auto label = makeView<UILabel>();
    label->setFont(UIFont::boldSystemFontOfSize(14));
    const CGFloat grey = 90.0 / 255.0;
    label->setTextColor(UIColor::colorWithRedGreenBlueAlpha(grey, grey, grey, 1.0));
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

CGFloat ZQ_textWith(const UILabel& label) {
    const Value text = label.text();
    if (!text.isString() || text.str().empty()) return 0.0;
    auto font = label.font();
    const Value attributes =
        font ? Value::dictionary({{Value(NSFontAttributeName), Value(font)}}) : Value::dictionary();
    // FLT_MAX on both sides leaves nothing to wrap against, so the width is that of the unbroken
    // line.
    return NSStringBoundingRectWithSize(text.str(), CGSizeMake(FLT_MAX, FLT_MAX), NSStringDrawingUsesLineFragmentOrigin,
                                        attributes)
        .size.width;
}

}  // namespace UILabel_ZQRefresh
