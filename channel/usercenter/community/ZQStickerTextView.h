// ZQStickerTextView: the comment bar's text view. It shows a placeholder
// while it is empty, keeps the caret in sight as the text grows (scrolling
// to the end when the caret passes the visible bottom), can centre short
// content vertically, and cuts and copies the text that stickers stand for
// (PPTextBackedString runs give their backing characters) rather than the
// characters shown.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"

class ZQStickerTextView : public UITextView {
    RT_CLASS_DECLARED(ZQStickerTextView, UITextView)
    RT_PROPERTY_DIDSET(bool, verticalCenter, setVerticalCenter, verticalCenterDidChange)  // false

public:
    void initWithFrame(CGRect frame) override;

    // The font of the text and of the placeholder.
    void setFont(const std::shared_ptr<UIFont>& font);
    void setText(const Value& text) override;
    void setAttributedText(const std::shared_ptr<NSAttributedString>& text) override;

    std::shared_ptr<UILabel> placeholderLabel();
    Value placeholder() { return placeholderLabel()->text(); }
    void setPlaceholder(const Value& text);
    std::shared_ptr<UIColor> placeholderColor() { return placeholderLabel()->textColor(); }
    void setPlaceholderColor(const std::shared_ptr<UIColor>& color);

    bool shouldShowPlaceholder();
    void showPlaceholderIfNeeded();
    // Top 8, left 4, bottom 8, right 4.
    static UIEdgeInsets retainedContentInsets() { return {8, 4, 8, 4}; }
    // Where the placeholder sits: at the caret of an empty text, sized to
    // its text (wrapped by character), or centred vertically.
    CGRect placeholderFrame();
    void layoutSubviews() override;
    void verticalCenterContent();

    // Cut and copy put the plain text of the selection on the general
    // pasteboard; an empty one leaves the pasteboard alone.
    void cut(const Value& sender) override;
    void copy(const Value& sender) override;

private:
    void zqTextDidChange();
    void verticalCenterDidChange(const bool&) { setNeedsLayout(); }

    std::shared_ptr<UILabel> placeholderLabel_;
    UIEdgeInsets plainInsets_{};
    bool centredInsets_ = false;
};
