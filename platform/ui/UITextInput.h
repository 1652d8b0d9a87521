// UITextInput: what a responder that edits text offers beyond typing
// (UIKeyInput): the selection and marked text, the input method's
// composition in progress. Text fields and text views adopt it; the
// TouchDriver composes through it (setMarkedText, then insertText or
// unmarkText to commit).
//
// Ranges are in UTF-16 units of the text. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/NSString.h"
#include "platform/ui/UIKeyInput.h"

class UITextInput : public UIKeyInput {
public:
    virtual NSRange selectedRange() const = 0;
    virtual void setSelectedRange(NSRange range) = 0;
    // The composition in progress, or nullopt when there is none.
    virtual std::optional<NSRange> markedTextRange() const = 0;
    // Replaces the composition (or the selection when there is none) with
    // `text`, kept marked; `selected` is the selection within it.
    virtual void setMarkedTextSelectedRange(const std::string& text, NSRange selected) = 0;
    // Commits the composition as it stands.
    virtual void unmarkText() = 0;
};
