// UIKeyInput: what a responder that takes typing offers (text fields and
// views adopt it). The TouchDriver types into the first responder through
// it: every character as insertText, the return key as insertText("\n").
//
// Main thread only.
#pragma once

#include <string>

class UIKeyInput {
public:
    virtual ~UIKeyInput() = default;
    virtual bool hasText() const = 0;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
};
