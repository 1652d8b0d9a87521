/*
 * Holds attributed text with a selection and an optional marked range, and turns each edit into
 * one replacement followed by a new caret. Ranges are cut to the text before they are used, so
 * callers may pass ones that reach too far. Setting or replacing text ends the composition, while
 * marking text starts or renews it.
 */
#include "platform/ui/TextEditingBuffer.h"

#include <algorithm>

TextEditingBuffer::TextEditingBuffer() : text_(make<NSMutableAttributedString>()) {}

NSRange TextEditingBuffer::clamp(NSRange range) const {
    const size_t n = length();
    // Cutting the location first keeps n - location from wrapping below zero. With n = 5, {7, 3}
    // becomes {5, 0} and {3, 10} becomes {3, 2}.
    const size_t location = std::min(range.location, n);
    return NSMakeRange(location, std::min(range.length, n - location));
}

void TextEditingBuffer::setText(const NSAttributedString& text) {
    text_->setAttributedString(text);
    selected_ = NSMakeRange(length(), 0);
    marked_.reset();
}

void TextEditingBuffer::setString(const std::string& text, const Value& attributes) {
    setText(NSAttributedString(text, attributes));
}

void TextEditingBuffer::setSelectedRange(NSRange range) { selected_ = clamp(range); }

NSRange TextEditingBuffer::replacementRange() const { return marked_ ? clamp(*marked_) : selected_; }

std::optional<NSRange> TextEditingBuffer::deletionRange() const {
    if (selected_.length > 0) return selected_;
    if (selected_.location == 0) return std::nullopt;
    // With the caret at 5 behind a pair that starts at 3, index 4 gives {3, 2} and both units go.
    // With the caret at 4, the cut below leaves {3, 1}.
    NSRange r = NSString::rangeOfComposedCharacterSequenceAtIndex(string(), selected_.location - 1);
    if (r.location == NSNotFound || r.length == 0) r = NSMakeRange(selected_.location - 1, 1);
    // Only what lies before the caret.
    const size_t end = std::min(r.max(), selected_.location);
    return NSMakeRange(r.location, end - r.location);
}

void TextEditingBuffer::replace(NSRange range, const std::string& text, const Value& attributes) {
    range = clamp(range);
    NSAttributedString insert(text, attributes);
    text_->replaceCharactersInRangeWithAttributedString(range, insert);
    selected_ = NSMakeRange(range.location + insert.length(), 0);
    marked_.reset();
}

void TextEditingBuffer::setMarked(const std::string& text, NSRange selectedWithin, const Value& attributes) {
    const NSRange range = replacementRange();
    NSAttributedString insert(text, attributes);
    text_->replaceCharactersInRangeWithAttributedString(range, insert);
    // Empty text ends the composition: what was marked is gone and a bare caret stays where it
    // began.
    if (insert.length() == 0) {
        marked_.reset();
        selected_ = NSMakeRange(range.location, 0);
        return;
    }
    marked_ = NSMakeRange(range.location, insert.length());
    // selectedWithin counts from the start of the inserted text. Three units marked at 10 with {1,
    // 9} select {11, 2}.
    const size_t inside = std::min(selectedWithin.location, insert.length());
    selected_ = NSMakeRange(range.location + inside, std::min(selectedWithin.length, insert.length() - inside));
}

Value TextEditingBuffer::plainAttributes(const Value& font, const Value& color, NSTextAlignment alignment) {
    auto para =
        std::dynamic_pointer_cast<NSMutableParagraphStyle>(NSParagraphStyle::defaultParagraphStyle()->mutableCopy());
    para->setAlignment(alignment);
    return Value::dictionary({{NSFontAttributeName, font},
                              {NSForegroundColorAttributeName, color},
                              {NSParagraphStyleAttributeName, Value(para)}});
}
