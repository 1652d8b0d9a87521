// TextEditingBuffer: the text, selection and marked range that text fields
// and text views edit, with the platform's rules for where typing goes (the
// composition, else the selection) and what a backward delete removes (the
// selection, else the whole composed character before the caret: a flag,
// an emoji with its modifiers, a surrogate pair).
//
// A plain value owned by its view; ranges are UTF-16 units and are always
// kept within the text. Main thread only, as its owners.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/NSAttributedString.h"

class TextEditingBuffer {
public:
    // The attributes plain text is set with: font, colour and a default
    // paragraph style with `alignment`.
    static Value plainAttributes(const Value& font, const Value& color, NSTextAlignment alignment);

    TextEditingBuffer();

    const NSAttributedString& text() const { return *text_; }
    const std::string& string() const { return text_->string(); }
    size_t length() const { return text_->length(); }

    // Replaces everything; the caret goes to the end, the composition ends.
    void setText(const NSAttributedString& text);
    void setString(const std::string& text, const Value& attributes);

    NSRange selectedRange() const { return selected_; }
    void setSelectedRange(NSRange range);
    std::optional<NSRange> markedRange() const { return marked_; }

    // Where typed text goes: the composition, else the selection.
    NSRange replacementRange() const;
    // What a backward delete removes; nullopt when there is nothing before
    // the caret and no selection.
    std::optional<NSRange> deletionRange() const;
    // Replaces the range (clamped) with the text in the attributes; the caret
    // goes after it and any composition ends.
    void replace(NSRange range, const std::string& text, const Value& attributes);
    // Replaces the composition (or selection) and keeps the new text marked.
    void setMarked(const std::string& text, NSRange selectedWithin, const Value& attributes);
    void unmark() { marked_.reset(); }

private:
    NSRange clamp(NSRange range) const;

    std::shared_ptr<NSMutableAttributedString> text_;
    NSRange selected_{};
    std::optional<NSRange> marked_;
};
