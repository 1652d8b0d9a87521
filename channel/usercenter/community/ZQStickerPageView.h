// ZQStickerPageView: one page of the emoji keyboard: a grid of 7 columns by
// 3 rows of 32-point cells holding up to 20 emoji buttons and, in the last
// cell, the delete key. A page of the pager (PPReusablePage); it reports
// taps to its delegate and never edits text.
//
// The delete key repeats while it is held: touch-down starts a 0.1 s
// repeating timer on the main run loop (in its common modes, so it runs
// while the pager tracks the finger) that deletes at each firing; lifting
// inside deletes once more and stops; lifting outside, a cancelled touch,
// the page leaving its window or being prepared for reuse stop it without
// deleting. It never deletes on its own once the finger is gone.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "channel/usercenter/community/PPQueuingScrollView.h"
#include "channel/usercenter/community/ZQEmoji.h"
#include "platform/dispatch/NSRunLoop.h"
#include "uikit/widgets/PPButton.h"

class ZQStickerPageView;

class ZQStickerPageViewDelegate {
public:
    virtual ~ZQStickerPageViewDelegate() = default;
    virtual void stickerPageViewDidClickEmoji(ZQStickerPageView& page, const std::shared_ptr<ZQEmoji>& emoji) = 0;
    virtual void stickerPageViewDidClickDeleteButton(ZQStickerPageView& page) = 0;
};

class ZQStickerPageView : public UIView, public PPReusablePage {
    RT_CLASS_DECLARED(ZQStickerPageView, UIView)
    RT_PROPERTY(uint64_t, pageIndex, setPageIndex)

public:
    static constexpr size_t kEmojisPerPage = 20;
    static constexpr size_t kColumns = 7;
    static constexpr CGFloat kCell = 32;
    static constexpr CGFloat kRowPitch = 48;
    static constexpr double kDeleteRepeat = 0.1;

    ~ZQStickerPageView() override;
    void initWithFrame(CGRect frame) override;
    void initWithFrameReuseIdentifier(CGRect frame, const std::string& identifier);
    static std::shared_ptr<ZQStickerPageView> withReuseIdentifier(const std::string& identifier);

    std::shared_ptr<ZQStickerPageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZQStickerPageViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The keyboard's whole list; the page shows its slice of it.
    void configureWithEmojis(const std::vector<std::shared_ptr<ZQEmoji>>& emojis);
    const std::vector<std::shared_ptr<ZQEmoji>>& emojis() const { return emojis_; }
    // The slice of `emojis` on `page`: 20 from page x 20, fewer on the last.
    static std::vector<std::shared_ptr<ZQEmoji>> emojisForEmojiAtPage(
        const std::vector<std::shared_ptr<ZQEmoji>>& emojis, uint64_t page);
    const std::vector<std::shared_ptr<PPButton>>& emojiButtons() const { return emojiButtons_; }
    std::shared_ptr<UIButton> deleteButton();
    bool isDeleting() const { return deleteEmojiTimer_ != nullptr; }

    void layoutSubviews() override;
    void didMoveToWindow() override;

    // PPReusablePage.
    void prepareForReuse() override;
    std::string reuseIdentifier() const override { return reuseIdentifier_; }
    void setReuseIdentifier(const std::string& identifier) override { reuseIdentifier_ = identifier; }
    bool nonreusable() const override { return nonreusable_; }
    void setNonreusable(bool value) override { nonreusable_ = value; }
    bool focused() const override { return focused_; }
    void setFocused(bool value) override { focused_ = value; }

    void didClickEmojiButton(const UIButton& button);
    void didTouchDownDeleteButton();
    void didTouchUpInsideDeleteButton();
    void didTouchUpOutsideDeleteButton();
    void delegateDeleteEmoji();

private:
    void stopDeleting();
    std::weak_ptr<ZQStickerPageView> weakSelf();

    std::weak_ptr<ZQStickerPageViewDelegate> delegate_;
    std::vector<std::shared_ptr<PPButton>> emojiButtons_;
    std::vector<std::shared_ptr<ZQEmoji>> emojis_;
    std::shared_ptr<UIButton> deleteButton_;
    std::shared_ptr<NSTimer> deleteEmojiTimer_;
    std::string reuseIdentifier_;
    bool nonreusable_ = false, focused_ = false;
};
