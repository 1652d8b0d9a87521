// UITextField: a one-line editable text control: text or a placeholder,
// an optional border, left and right views, a clear button, secure entry,
// and a delegate asked before and told after each step of editing.
//
// Editing: a tap makes the field first responder (the keyboard comes up,
// UIKeyboard.h); becoming it asks textFieldShouldBeginEditing, then tells
// textFieldDidBeginEditing, sends UIControlEventEditingDidBegin and posts
// UITextFieldTextDidBeginEditingNotification. Each typed character (and each
// backward delete) asks textFieldShouldChangeCharactersInRangeReplacementString;
// a change sends UIControlEventEditingChanged and posts
// UITextFieldTextDidChangeNotification. The return key never inserts a line
// break: it asks textFieldShouldReturn and, when that agrees, sends
// UIControlEventEditingDidEndOnExit (and PrimaryActionTriggered) and
// resigns when a target listens for EditingDidEndOnExit. Resigning asks
// textFieldShouldEndEditing (not when forced: UIView::endEditing), then tells textFieldDidEndEditing, sends
// EditingDidEnd and posts UITextFieldTextDidEndEditingNotification. Setting
// text in code changes nothing else (no delegate, no actions).
//
// Secure entry: the text draws as bullets and is never shown to the driver,
// described, copied or cut.
//
// Marked text (an input method's composition) is kept marked until typed
// over or unmarked; it counts as text (the delegate is asked for it).
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/TextEditingBuffer.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UITextInput.h"
#include "platform/ui/UITextInputTraits.h"

class UIButton;
class UITextField;

inline constexpr const char* UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

enum UITextBorderStyle : int64_t {
    UITextBorderStyleNone = 0,
    UITextBorderStyleLine = 1,
    UITextBorderStyleBezel = 2,
    UITextBorderStyleRoundedRect = 3,
};

enum UITextFieldViewMode : int64_t {
    UITextFieldViewModeNever = 0,
    UITextFieldViewModeWhileEditing = 1,
    UITextFieldViewModeUnlessEditing = 2,
    UITextFieldViewModeAlways = 3,
};

// Every method is optional; the base bodies are what the platform does
// without a delegate.
class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(const std::shared_ptr<UITextField>& field) {
        (void)field;
        return true;
    }
    virtual void textFieldDidBeginEditing(const std::shared_ptr<UITextField>& field) { (void)field; }
    virtual bool textFieldShouldEndEditing(const std::shared_ptr<UITextField>& field) {
        (void)field;
        return true;
    }
    virtual void textFieldDidEndEditing(const std::shared_ptr<UITextField>& field) { (void)field; }
    virtual bool textFieldShouldChangeCharactersInRangeReplacementString(const std::shared_ptr<UITextField>& field,
                                                                         NSRange range, const std::string& string) {
        (void)field, (void)range, (void)string;
        return true;
    }
    virtual bool textFieldShouldClear(const std::shared_ptr<UITextField>& field) {
        (void)field;
        return true;
    }
    virtual bool textFieldShouldReturn(const std::shared_ptr<UITextField>& field) {
        (void)field;
        return true;
    }
    virtual void textFieldDidChangeSelection(const std::shared_ptr<UITextField>& field) { (void)field; }
};

class UITextField : public UIControl, public UITextInput {
    RT_CLASS_DECLARED(UITextField, UIControl)
    RT_PROPERTY_COPY_DIDSET(placeholder, setPlaceholder, lookDidChange, rt::objectTypeCode("NSString"))
    RT_PROPERTY_DIDSET(std::shared_ptr<UIFont>, font, setFont, fontDidChange)             // nil: system 17
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, textColor, setTextColor, lookDidChange)  // nil: black
    RT_PROPERTY_DIDSET(NSTextAlignment, textAlignment, setTextAlignment, lookDidChange)
    RT_PROPERTY_DIDSET(UITextBorderStyle, borderStyle, setBorderStyle, layoutDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, background, setBackground, lookDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, disabledBackground, setDisabledBackground, lookDidChange)
    RT_PROPERTY_DIDSET(UITextFieldViewMode, clearButtonMode, setClearButtonMode, layoutDidChange)
    RT_PROPERTY_DIDSET(UITextFieldViewMode, leftViewMode, setLeftViewMode, layoutDidChange)
    RT_PROPERTY_DIDSET(UITextFieldViewMode, rightViewMode, setRightViewMode, layoutDidChange)
    RT_PROPERTY(bool, clearsOnBeginEditing, setClearsOnBeginEditing)
    RT_PROPERTY(bool, adjustsFontSizeToFitWidth, setAdjustsFontSizeToFitWidth)
    RT_PROPERTY(CGFloat, minimumFontSize, setMinimumFontSize)
    RT_PROPERTY_DIDSET(bool, secureTextEntry, setSecureTextEntry, lookDidChange)
    RT_PROPERTY(UIKeyboardType, keyboardType, setKeyboardType)
    RT_PROPERTY(UIReturnKeyType, returnKeyType, setReturnKeyType)
    RT_PROPERTY(bool, enablesReturnKeyAutomatically, setEnablesReturnKeyAutomatically)
    RT_PROPERTY(UITextAutocapitalizationType, autocapitalizationType, setAutocapitalizationType)
    RT_PROPERTY(UITextAutocorrectionType, autocorrectionType, setAutocorrectionType)
    RT_PROPERTY(UIKeyboardAppearance, keyboardAppearance, setKeyboardAppearance)

public:
    UITextField();
    void initWithFrame(CGRect frame) override;

    // --- text ------------------------------------------------------------------------------
    // Never nil: "" when empty. Setting nil stores "".
    Value text() const;
    void setText(const Value& text);
    RT_PROPERTY_ACCESSORS(text, text, setText)
    std::shared_ptr<NSAttributedString> attributedText() const;
    void setAttributedText(const std::shared_ptr<NSAttributedString>& text);
    std::shared_ptr<NSAttributedString> attributedPlaceholder() const;
    void setAttributedPlaceholder(const std::shared_ptr<NSAttributedString>& placeholder);
    bool isEditing() const { return editing_; }
    bool isSecureTextEntry() const { return secureTextEntry(); }

    // --- delegate (weak) ---------------------------------------------------------------------
    std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UITextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    // Nibs connect "delegate" by key.
    void setValueForUndefinedKey(const Value& value, std::string_view key) override;

    // --- views -----------------------------------------------------------------------------------
    std::shared_ptr<UIView> leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<UIView> view);
    std::shared_ptr<UIView> rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<UIView> view);
    // The clear button (made on first use).
    std::shared_ptr<UIButton> clearButton();

    // --- input views (settable; the keyboard reads them) ---------------------------------------------
    std::shared_ptr<UIView> inputView() const override { return inputView_; }
    void setInputView(std::shared_ptr<UIView> view) { inputView_ = std::move(view); }
    std::shared_ptr<UIView> inputAccessoryView() const override { return inputAccessoryView_; }
    void setInputAccessoryView(std::shared_ptr<UIView> view) { inputAccessoryView_ = std::move(view); }

    // --- geometry (overridable as on the platform) ---------------------------------------------------
    virtual CGRect borderRectForBounds(CGRect bounds) const;
    virtual CGRect textRectForBounds(CGRect bounds) const;
    virtual CGRect placeholderRectForBounds(CGRect bounds) const;
    virtual CGRect editingRectForBounds(CGRect bounds) const;
    virtual CGRect clearButtonRectForBounds(CGRect bounds) const;
    virtual CGRect leftViewRectForBounds(CGRect bounds) const;
    virtual CGRect rightViewRectForBounds(CGRect bounds) const;
    virtual void drawTextInRect(CGRect rect);
    virtual void drawPlaceholderInRect(CGRect rect);
    void drawRect(CGRect rect) override;
    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;

    // --- responder ----------------------------------------------------------------------------------
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

    // --- typing (UITextInput) -------------------------------------------------------------------------
    bool hasText() const override { return buffer_.length() > 0; }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    NSRange selectedRange() const override { return buffer_.selectedRange(); }
    void setSelectedRange(NSRange range) override;
    std::optional<NSRange> markedTextRange() const override { return buffer_.markedRange(); }
    void setMarkedTextSelectedRange(const std::string& text, NSRange selected) override;
    void unmarkText() override { buffer_.unmark(); }

    // --- editing actions ---------------------------------------------------------------------------------
    bool canPerformActionWithSender(const std::string& action, const Value& sender) const override;
    virtual void copy(const Value& sender);
    virtual void cut(const Value& sender);
    virtual void paste(const Value& sender);
    virtual void selectAll(const Value& sender);

    // The shown text, or the placeholder while empty; nothing of a secure text.
    std::vector<std::string> shownTexts() const override;

protected:
    void lookDidChange();
    void fontDidChange();
    void layoutDidChange();
    void stateDidChange() override;

private:
    Value typingAttributes() const;
    std::string displayedString() const;
    bool viewShown(UITextFieldViewMode mode) const;
    void textChangedByUser();
    void clearTapped();
    std::shared_ptr<UITextField> self();

    TextEditingBuffer buffer_;
    std::shared_ptr<NSAttributedString> attributedPlaceholder_;
    std::weak_ptr<UITextFieldDelegate> delegate_;
    std::shared_ptr<UIView> leftView_, rightView_;
    std::shared_ptr<UIButton> clearButton_;
    std::shared_ptr<UIView> inputView_, inputAccessoryView_;
    bool editing_ = false;
};
using UITextFieldRef = std::shared_ptr<UITextField>;
