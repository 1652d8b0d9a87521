// UITextView: a multi-line, scrollable, editable text area with attributed
// text, a selection, marked text, input views and a delegate.
//
// Layout: the text is laid out (TextLayout) in the bounds' width less the
// text container insets (8 points top and bottom by default), with the
// line-fragment padding (5 points) on each side of every line; usedRect,
// caretRectForIndex and characterIndexForPoint answer in the view's
// coordinates, which as for any scroll view are content coordinates (the
// bounds origin is the content offset). The content size (the scroll view's)
// is kept at the used height plus the insets, by the bounds' width, as the
// text, its look or the width change.
//
// Editing, as the platform does it: a tap makes an editable text view first
// responder (asking textViewShouldBeginEditing) and puts the caret at the
// tapped character; each typed text (line breaks included) asks
// textViewShouldChangeTextInRangeReplacementText, then tells
// textViewDidChange and posts UITextViewTextDidChangeNotification (object:
// the view). Text set in code tells nobody. Resigning asks
// textViewShouldEndEditing (not when forced: UIView::endEditing). New text takes typingAttributes (the font,
// colour and alignment; after attributed text is set, the attributes of its
// last character).
//
// cut:, copy:, paste: and selectAll: are virtual editing actions, found by
// name too; cut and copy put plain text on the general pasteboard.
//
// Scrolling is the scroll view's: dragging, deceleration, key-value observed
// contentOffset and contentSize, scrollEnabled. Typing scrolls the caret into
// view (scrollRangeToVisible, at once). The delegate is also the scroll
// view's delegate.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/TextEditingBuffer.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextInput.h"
#include "platform/ui/UITextInputTraits.h"

class TextLayout;
class UITextView;

inline constexpr const char* UITextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* UITextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

// Every method is optional; the base bodies are what the platform does
// without a delegate.
class UITextViewDelegate : public UIScrollViewDelegate {
public:
    virtual ~UITextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(const std::shared_ptr<UITextView>& view) {
        (void)view;
        return true;
    }
    virtual void textViewDidBeginEditing(const std::shared_ptr<UITextView>& view) { (void)view; }
    virtual bool textViewShouldEndEditing(const std::shared_ptr<UITextView>& view) {
        (void)view;
        return true;
    }
    virtual void textViewDidEndEditing(const std::shared_ptr<UITextView>& view) { (void)view; }
    virtual bool textViewShouldChangeTextInRangeReplacementText(const std::shared_ptr<UITextView>& view, NSRange range,
                                                                const std::string& text) {
        (void)view, (void)range, (void)text;
        return true;
    }
    virtual void textViewDidChange(const std::shared_ptr<UITextView>& view) { (void)view; }
    virtual void textViewDidChangeSelection(const std::shared_ptr<UITextView>& view) { (void)view; }
};

class UITextView : public UIScrollView, public UITextInput {
    RT_CLASS_DECLARED(UITextView, UIScrollView)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIFont>, font, setFont, fontDidChange)             // nil: system 12
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, textColor, setTextColor, lookDidChange)  // nil: black
    RT_PROPERTY_DIDSET(NSTextAlignment, textAlignment, setTextAlignment, lookDidChange)
    RT_PROPERTY(bool, editable, setEditable)      // true
    RT_PROPERTY(bool, selectable, setSelectable)  // true
    RT_PROPERTY_DIDSET(UIEdgeInsets, textContainerInset, setTextContainerInset, metricsDidChange)
    RT_PROPERTY_DIDSET(CGFloat, lineFragmentPadding, setLineFragmentPadding, metricsDidChange)
    RT_PROPERTY(UIKeyboardType, keyboardType, setKeyboardType)
    RT_PROPERTY(UIReturnKeyType, returnKeyType, setReturnKeyType)
    RT_PROPERTY(bool, enablesReturnKeyAutomatically, setEnablesReturnKeyAutomatically)
    RT_PROPERTY(UITextAutocapitalizationType, autocapitalizationType, setAutocapitalizationType)
    RT_PROPERTY(UITextAutocorrectionType, autocorrectionType, setAutocorrectionType)

public:
    static constexpr double kDefaultFontSize = 12;

    UITextView();
    void initWithFrame(CGRect frame) override;

    bool isEditable() const { return editable(); }
    bool isSelectable() const { return selectable(); }
    bool isEditing() const { return editing_; }

    // --- text ----------------------------------------------------------------------------------
    // Never nil: "" when empty; setting nil stores "".
    Value text() const;
    virtual void setText(const Value& text);
    RT_PROPERTY_ACCESSORS(text, text, setText)
    std::shared_ptr<NSAttributedString> attributedText() const;
    virtual void setAttributedText(const std::shared_ptr<NSAttributedString>& text);
    Value typingAttributes() const { return typingAttributes_; }
    void setTypingAttributes(const Value& attributes);

    // --- delegate (weak) -------------------------------------------------------------------------
    std::shared_ptr<UITextViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UITextViewDelegate> delegate);
    void setValueForUndefinedKey(const Value& value, std::string_view key) override;

    // --- input views -------------------------------------------------------------------------------
    std::shared_ptr<UIView> inputView() const override { return inputView_; }
    void setInputView(std::shared_ptr<UIView> view) { inputView_ = std::move(view); }
    std::shared_ptr<UIView> inputAccessoryView() const override { return inputAccessoryView_; }
    void setInputAccessoryView(std::shared_ptr<UIView> view) { inputAccessoryView_ = std::move(view); }

    // --- layout queries (view, that is content, coordinates) ------------------------------------------
    // The rectangle the laid-out text uses in the text container (its own
    // coordinates, as the layout manager answers).
    CGRect usedRectForTextContainer() const;
    CGRect caretRectForIndex(size_t index) const;
    size_t characterIndexForPoint(CGPoint point) const;
    // Moves the content offset the least that shows the range's caret (at once).
    void scrollRangeToVisible(NSRange range);

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void drawRect(CGRect rect) override;
    void layoutSubviews() override;
    std::vector<std::string> shownTexts() const override;

    // --- responder ----------------------------------------------------------------------------------
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

    // --- typing (UITextInput) ------------------------------------------------------------------------
    bool hasText() const override { return buffer_.length() > 0; }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    NSRange selectedRange() const override { return buffer_.selectedRange(); }
    void setSelectedRange(NSRange range) override;
    std::optional<NSRange> markedTextRange() const override { return buffer_.markedRange(); }
    void setMarkedTextSelectedRange(const std::string& text, NSRange selected) override;
    void unmarkText() override;

    // --- editing actions ----------------------------------------------------------------------------------
    bool canPerformActionWithSender(const std::string& action, const Value& sender) const override;
    virtual void cut(const Value& sender);
    virtual void copy(const Value& sender);
    virtual void paste(const Value& sender);
    virtual void selectAll(const Value& sender);

protected:
    void fontDidChange();
    void lookDidChange();
    void metricsDidChange();
    // Replaces the range as the user does: asks the delegate, then reports.
    bool replaceAsUser(NSRange range, const std::string& text);
    void textChangedByUser();
    // Scrolling moves the drawn text.
    void applyContentOffset(CGPoint offset) override;
    void boundsSizeDidChange(CGSize oldSize) override;

private:
    Value defaultAttributes() const;
    std::unique_ptr<TextLayout> layout() const;
    CGFloat containerWidth() const;
    CGFloat emptyLineHeight() const;
    void updateContentSize();
    std::shared_ptr<UITextView> self();

    TextEditingBuffer buffer_;
    Value typingAttributes_;
    std::weak_ptr<UITextViewDelegate> delegate_;
    std::shared_ptr<UIView> inputView_, inputAccessoryView_;
    bool editing_ = false;
};
using UITextViewRef = std::shared_ptr<UITextView>;
