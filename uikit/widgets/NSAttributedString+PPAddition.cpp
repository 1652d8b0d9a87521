/*
 * Gives attributed text back as plain text by walking the runs of one attribute.
 * pp_setTextBackedStringRange puts that attribute on or takes it off, and pp_plainTextForRange
 * reads it. Each backed run that the range touches adds its whole string, so the result can be
 * longer than the range.
 */
#include "uikit/widgets/NSAttributedString+PPAddition.h"

#include "platform/foundation/NSString.h"
#include "uikit/widgets/PPTextBackedString.h"

namespace NSAttributedString_PPAddition {

NSRange pp_rangeOfAll(const NSAttributedString& text) { return NSMakeRange(0, text.length()); }

Value pp_plainTextForRange(const NSAttributedString& text, NSRange range) {
    // NSNotFound is a marker, not a position, so it must be caught before the range is used.
    if (range.location == NSNotFound || range.length == NSNotFound) return Value();
    std::string plain;
    text.enumerateAttributeInRange(PPTextBackedStringAttributeName, range, [&](const Value& value, NSRange run, bool&) {
        auto backed = value.as<PPTextBackedString>();
        // A mark of another class, or one without a string, falls through to the run's own
        // characters, so no text is lost.
        if (backed && backed->string().stringOrNull()) {
            plain += backed->string().str().str();
        } else {
            plain += NSString::substringWithRange(text.string(), run);
        }
    });
    return Value(plain);
}

}  // namespace NSAttributedString_PPAddition

namespace NSMutableAttributedString_PPAddition {

void pp_setTextBackedStringRange(NSMutableAttributedString& text, const Value& backed, NSRange range) {
    if (backed.isNilOrNull()) {
        text.removeAttributeRange(PPTextBackedStringAttributeName, range);
    } else {
        text.addAttributeValueRange(PPTextBackedStringAttributeName, backed, range);
    }
}

}  // namespace NSMutableAttributedString_PPAddition
