// ZQInputView: the comment bar at the bottom of the comment pages: a growing
// sticker text view with a placeholder, an emoji key that switches between
// the system keyboard and the emoji keyboard, and a send button. It follows
// the keyboard up and down, grows with its text from one to four lines
// (44 points when collapsed, that is while not editing) and, while the
// keyboard is up, paints the strip below itself white. It posts nothing:
// it tells its delegate, and the page reads plainText and calls clearText.
//
// Deleting from the emoji keyboard removes the selection, or the whole
// user-perceived character before the caret (a flag, a skin-toned or
// variation-selected emoji, a joined family, an astral character), never a
// part of one. Text being composed by an input method is never restyled.
//
// Main thread only; the keyboard notifications arrive on the main thread.
#pragma once

#include <memory>

#include "channel/usercenter/community/ZQStickerKeyboard.h"
#include "channel/usercenter/community/ZQStickerTextView.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "uikit/widgets/PPButton.h"

class ZQInputView;

// Every operation is optional.
class ZQInputViewDelegate {
public:
    virtual ~ZQInputViewDelegate() = default;
    virtual bool inputViewShouldBeginEditing(ZQInputView& bar) {
        (void)bar;
        return true;
    }
    virtual void inputViewDidEndEditing(ZQInputView& bar) { (void)bar; }
    virtual void inputViewDidChange(ZQInputView& bar) { (void)bar; }
    virtual void inputViewDidClickSendButton(ZQInputView& bar) { (void)bar; }
};

class ZQInputView : public UIView, public UITextViewDelegate, public ZQStickerKeyboardDelegate {
    RT_CLASS_DECLARED(ZQInputView, UIView)

public:
    enum KeyboardType : uint64_t { kNone = 0, kSystem = 1, kEmoji = 2 };
    static constexpr CGFloat kCollapsedHeight = 44;
    static constexpr CGFloat kFontSize = 16;
    static constexpr CGFloat kLineSpacing = 5;

    void init() { initWithFrame(CGRectZero); }
    void initWithFrame(CGRect frame) override;

    std::shared_ptr<ZQInputViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZQInputViewDelegate> delegate) { delegate_ = std::move(delegate); }
    uint64_t keyboardType() const { return keyboardType_; }
    // Collapsed: not editing.
    bool keepsPreModeTextViewWillEdited() const { return collapsed_; }

    std::shared_ptr<ZQStickerTextView> textView();
    std::shared_ptr<UIView> bottomBGView();
    std::shared_ptr<PPButton> emojiBtn();
    std::shared_ptr<UIButton> sendBtn();
    std::shared_ptr<UIView> bgView();
    std::shared_ptr<ZQStickerKeyboard> stickerKeyboard();

    // The text to post: sticker runs give the characters they stand for.
    std::string plainText();
    // Empties the bar and, while it edits, closes the keyboard.
    void clearText();

    // 44 collapsed; else the text's height between one and four lines, plus 25.
    CGFloat heightThatFits();
    CGFloat heightWithLine(int64_t lines);

    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    void setFrame(CGRect frame) override;
    void setFrameAnimated(CGRect frame, bool animated);
    bool pointInsideWithEvent(CGPoint point, UIEvent* event) const override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    bool isFirstResponder() const;
    bool resignFirstResponder() override;

    void refreshTextUI();
    void changeKeyboardTo(uint64_t type);
    void toggleKeyboardDidClick();
    void doSendBtnClick();

    // UITextViewDelegate.
    bool textViewShouldBeginEditing(const std::shared_ptr<UITextView>& view) override;
    bool textViewShouldChangeTextInRangeReplacementText(const std::shared_ptr<UITextView>& view, NSRange range,
                                                        const std::string& text) override;
    void textViewDidChange(const std::shared_ptr<UITextView>& view) override;
    void textViewDidEndEditing(const std::shared_ptr<UITextView>& view) override;

    // ZQStickerKeyboardDelegate.
    void stickerKeyboardDidClickEmoji(ZQStickerKeyboard& keyboard, const std::shared_ptr<ZQEmoji>& emoji) override;
    void stickerKeyboardDidClickDeleteButton(ZQStickerKeyboard& keyboard) override;
    void stickerKeyboardDidClickSendButton(ZQStickerKeyboard& keyboard) override;

    void keyboardWillShow(const NSNotification& note);
    void keyboardWillHide(const NSNotification& note);

    CGRect frameSendBtn();
    CGRect frameEmojiBtn();
    CGRect frameTextView();
    CGRect frameBgView();

private:
    void reportSend();
    // After the text view's frame changed: no scrolling past its text (a
    // grown view shows from the first line, no blank line below), the caret
    // in sight when the text is taller than four lines.
    void keepTextInSight();
    std::shared_ptr<ZQInputView> self();

    std::weak_ptr<ZQInputViewDelegate> delegate_;
    uint64_t keyboardType_ = kSystem;
    bool collapsed_ = true;
    std::shared_ptr<ZQStickerTextView> textView_;
    std::shared_ptr<UIView> bottomBGView_, bgView_;
    std::shared_ptr<PPButton> emojiBtn_;
    std::shared_ptr<UIButton> sendBtn_;
    std::shared_ptr<ZQStickerKeyboard> stickerKeyboard_;
};
