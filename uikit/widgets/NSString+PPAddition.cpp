/*
 * Measures text by handing the layout call a dictionary of font and paragraph style; the one-line
 * form is the general form with a practically unlimited width.
 */
#include "uikit/widgets/NSString+PPAddition.h"

#include <cfloat>

#include "platform/graphics/NSStringDrawing.h"

namespace NSString_PPAddition {

CGSize pp_sizeWithFontConstrainedToSizeLineBreakMode(const std::string& text, const std::shared_ptr<UIFont>& font,
                                                     CGSize size, NSLineBreakMode lineBreakMode) {
    // The line break mode reaches the layout call through the paragraph style, as that call has no
    // parameter for it.
    auto style = make<NSMutableParagraphStyle>();
    style->setLineBreakMode(lineBreakMode);
    // A null font is left out of the dictionary, not stored as a null value.
    Value attributes = font ? Value::dictionary({{Value(NSFontAttributeName), Value(font)},
                                                 {Value(NSParagraphStyleAttributeName), Value(style)}})
                            : Value::dictionary({{Value(NSParagraphStyleAttributeName), Value(style)}});
    return NSStringBoundingRectWithSize(text, size, NSStringDrawingUsesLineFragmentOrigin, attributes).size;
}

CGSize pp_sizeWithFont(const std::string& text, const std::shared_ptr<UIFont>& font) {
    // With DBL_MAX as the width, word wrapping has no reason to break a line.
    return pp_sizeWithFontConstrainedToSizeLineBreakMode(text, font, CGSizeMake(DBL_MAX, 1.0),
                                                         NSLineBreakByWordWrapping);
}

}  // namespace NSString_PPAddition
