// Attributed text whose runs may stand for other text: the comment bar's
// stickers are drawn as images and marked with the characters they replace,
// so copying or sending the text gives those characters back. Plain
// functions over the text; any thread, one text per thread.
#pragma once

#include <memory>

#include "platform/graphics/NSAttributedString.h"

// The attribute whose value (a PPTextBackedString) backs its run.
inline constexpr const char* PPTextBackedStringAttributeName = "PPTextBackedString";

namespace NSAttributedString_PPAddition {
// (0, length) in UTF-16 units.
NSRange pp_rangeOfAll(const NSAttributedString& text);
// The plain text of `range`: a run backed by a PPTextBackedString with a
// string gives that string, every other run its own characters. nil when
// the location or the length is NSNotFound; a range past the end is cut
// to the text.
Value pp_plainTextForRange(const NSAttributedString& text, NSRange range);
}  // namespace NSAttributedString_PPAddition

namespace NSMutableAttributedString_PPAddition {
// Marks `range` as standing for `backed`; nil or the null object removes
// the mark from the range.
void pp_setTextBackedStringRange(NSMutableAttributedString& text, const Value& backed, NSRange range);
}  // namespace NSMutableAttributedString_PPAddition
