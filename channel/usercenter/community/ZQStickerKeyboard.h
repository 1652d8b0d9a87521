// ZQStickerKeyboard: the emoji keyboard the comment bar puts in place of the
// system keyboard: the 37 emoji of ZQStickerDataManager on swipeable pages
// of 20 (ZQStickerPageView, served by a PPQueuingScrollView), a page
// indicator and a send key. It reports each tap to its delegate and never
// edits text itself. Its keys keep to the safe area's sides (in landscape,
// clear of the notch's strips).
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "channel/usercenter/community/PPQueuingScrollView.h"
#include "channel/usercenter/community/ZQEmoji.h"
#include "channel/usercenter/community/ZQStickerPageView.h"
#include "platform/ui/UIPageControl.h"
#include "uikit/widgets/PPSlideLineButton.h"

class ZQStickerKeyboard;

class ZQStickerKeyboardDelegate {
public:
    virtual ~ZQStickerKeyboardDelegate() = default;
    virtual void stickerKeyboardDidClickEmoji(ZQStickerKeyboard& keyboard, const std::shared_ptr<ZQEmoji>& emoji) = 0;
    virtual void stickerKeyboardDidClickDeleteButton(ZQStickerKeyboard& keyboard) = 0;
    virtual void stickerKeyboardDidClickSendButton(ZQStickerKeyboard& keyboard) = 0;
};

class ZQStickerKeyboard : public UIView, public ZQStickerPageViewDelegate, public PPQueuingScrollViewDelegate {
    RT_CLASS_DECLARED(ZQStickerKeyboard, UIView)

public:
    static constexpr const char* kPageIdentifier = "ZQStickerPageView";
    static constexpr CGFloat kHeight = 211;

    void init() { initWithFrame(CGRectZero); }
    void initWithFrame(CGRect frame) override;

    std::shared_ptr<ZQStickerKeyboardDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZQStickerKeyboardDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::vector<std::shared_ptr<ZQEmoji>>& emojis() const { return emojis_; }

    std::shared_ptr<PPQueuingScrollView> queuingScrollView();
    std::shared_ptr<UIPageControl> pageControl();
    std::shared_ptr<PPSlideLineButton> sendButton();
    std::shared_ptr<UIView> bottomBGView();

    // 211, plus the bottom safe-area inset of the application delegate's
    // window (or of the key window when the delegate has none).
    static CGFloat heightThatFits();
    void layoutSubviews() override;

    // The page at `index`, from the pager's queue or new; null past either end.
    std::shared_ptr<UIView> queuingScrollViewPageViewForStickerAtIndex(PPQueuingScrollView& pager, uint64_t index);
    std::shared_ptr<UIView> queuingScrollViewViewBeforeView(PPQueuingScrollView& pager,
                                                            const std::shared_ptr<UIView>& view) override;
    std::shared_ptr<UIView> queuingScrollViewViewAfterView(PPQueuingScrollView& pager,
                                                           const std::shared_ptr<UIView>& view) override;
    void queuingScrollViewChangedFocusViewPreviousFocusView(PPQueuingScrollView& pager,
                                                            const std::shared_ptr<UIView>& previous) override;

    void stickerPageViewDidClickEmoji(ZQStickerPageView& page, const std::shared_ptr<ZQEmoji>& emoji) override;
    void stickerPageViewDidClickDeleteButton(ZQStickerPageView& page) override;
    void sendAction();

private:
    std::weak_ptr<ZQStickerKeyboardDelegate> delegate_;
    std::vector<std::shared_ptr<ZQEmoji>> emojis_;
    std::shared_ptr<PPQueuingScrollView> queuingScrollView_;
    std::shared_ptr<UIPageControl> pageControl_;
    std::shared_ptr<PPSlideLineButton> sendButton_;
    std::shared_ptr<UIView> bottomBGView_;
};
