// UIStandInView and UIStandInTextField: the smallest text, image and button
// views the controllers need for their bars and alerts while the real
// labels, buttons, image views and text fields are made elsewhere. A stand-in
// shows one line of text (or an image stretched over its bounds), reports
// the text through shownTexts() so TouchDriver::tapTitle finds it, and, when
// it has an action, runs it on a touch lifted inside. The text field takes
// typing through UIKeyInput. The navigation, tab and alert classes reach them
// only through the aliases in their own headers, so the real classes can
// take their place there.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIKeyInput.h"
#include "platform/ui/UIView.h"

enum class UIStandInAlignment { Left, Center, Right };

class UIStandInView : public UIView {
    RT_CLASS(UIStandInView, UIView)
    RT_PROPERTY_COPY_DIDSET(text, setText, contentDidChange, rt::objectTypeCode("NSString"))
    RT_PROPERTY_DIDSET(std::shared_ptr<UIFont>, font, setFont, contentDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, textColor, setTextColor, contentDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, image, setImage, contentDidChange)
    RT_PROPERTY(bool, enabled, setEnabled)  // true

public:
    void initWithFrame(CGRect frame) override;

    void setAlignment(UIStandInAlignment alignment);
    // Runs when a touch that began on the view is lifted inside it (enabled only).
    void setAction(std::function<void()> action);
    bool hasAction() const { return static_cast<bool>(action_); }
    // Font, colour and (from a title-attribute dictionary) both at once.
    void applyTextAttributes(const Value& attributes);
    Value textAttributes() const;

    std::string textString() const { return text().str(); }
    std::vector<std::string> shownTexts() const override;
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void drawRect(CGRect rect) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

private:
    void contentDidChange();
    std::function<void()> action_;
    UIStandInAlignment alignment_ = UIStandInAlignment::Center;
    bool tracking_ = false;
};

// A one-line field: typed text (UIKeyInput), a placeholder, secure entry
// shown as bullets and never reported as a shown text.
class UIStandInTextField : public UIView, public UIKeyInput {
    RT_CLASS(UIStandInTextField, UIView)
    RT_PROPERTY_COPY_DIDSET(text, setText, contentDidChange, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY_DIDSET(placeholder, setPlaceholder, contentDidChange, rt::objectTypeCode("NSString"))
    RT_PROPERTY_DIDSET(bool, secureTextEntry, setSecureTextEntry, contentDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIFont>, font, setFont, contentDidChange)

public:
    void initWithFrame(CGRect frame) override;
    bool isSecureTextEntry() const { return secureTextEntry(); }

    bool canBecomeFirstResponder() const override { return true; }
    bool hasText() const override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // Runs after each change made by typing.
    void setTextDidChange(std::function<void()> handler) { textDidChange_ = std::move(handler); }

    std::vector<std::string> shownTexts() const override;
    void drawRect(CGRect rect) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

private:
    void contentDidChange();
    std::string shownText() const;
    std::function<void()> textDidChange_;
};
