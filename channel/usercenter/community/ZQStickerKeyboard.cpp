/*
 * Builds the emoji keyboard and makes its pages on demand. initWithFrame copies the emoji list,
 * adds the lazily made subviews and shows page 0; from then on the pager asks for the view before
 * or after a given one, and both questions end in the same index-based page maker. Taps travel the
 * other way, from a page or the send key through the keyboard to its delegate, if that still
 * exists. A shared_ptr must own the keyboard before it is initialised, because the setup calls
 * shared_from_this.
 */
#include "channel/usercenter/community/ZQStickerKeyboard.h"

#include "channel/usercenter/community/ZQStickerDataManager.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "uikit/widgets/UIColor+PPAdditions.h"

namespace {
// The bottom safe-area inset a page of this system lays out for: from
// system 11, when there is a window to ask.
CGFloat bottomInset(const std::shared_ptr<UIWindow>& window) {
    // Systems before 11 get 0 here just as layoutSubviews gives them zero insets, so the height
    // asked for and the layout inside it agree.
    if (!window || DeviceProfile::shared()->systemVersionFloat() < 11.0) return 0;
    return window->safeAreaInsets().bottom;
}
}  // namespace

void ZQStickerKeyboard::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // The list has to be in place before page 0 is requested below, since the page count is worked
    // out from it; with an empty list that request returns null.
    emojis_ = ZQStickerDataManager::sharedInstance()->allEmojis();
    setBackgroundColor(UIColor_PPAdditions::pp_colorWithRGBString(Value("#F4F4F4")));
    addSubview(queuingScrollView());
    addSubview(pageControl());
    // The white strip goes in before the send key, which lies over its right end, so the key is
    // drawn on top.
    addSubview(bottomBGView());
    addSubview(sendButton());
    queuingScrollView()->displayView(queuingScrollViewPageViewForStickerAtIndex(*queuingScrollView(), 0));
}

std::shared_ptr<PPQueuingScrollView> ZQStickerKeyboard::queuingScrollView() {
    if (!queuingScrollView_) {
        queuingScrollView_ = makeView<PPQueuingScrollView>();
        queuingScrollView_->setDelegate(std::static_pointer_cast<PPQueuingScrollViewDelegate>(
            std::static_pointer_cast<ZQStickerKeyboard>(shared_from_this())));
        queuingScrollView_->setPagePadding(0);
        queuingScrollView_->setAlwaysBounceHorizontal(false);
    }
    return queuingScrollView_;
}

std::shared_ptr<UIPageControl> ZQStickerKeyboard::pageControl() {
    if (!pageControl_) {
        pageControl_ = makeView<UIPageControl>();
        // With 20 emoji or fewer there is a single page and the dots disappear.
        pageControl_->setHidesForSinglePage(true);
        pageControl_->setCurrentPageIndicatorTintColor(UIColor_PPAdditions::pp_colorWithRGBString(Value("#F5A623")));
        pageControl_->setPageIndicatorTintColor(UIColor_PPAdditions::pp_colorWithRGBString(Value("#BCBCBC")));
    }
    return pageControl_;
}

std::shared_ptr<PPSlideLineButton> ZQStickerKeyboard::sendButton() {
    if (!sendButton_) {
        sendButton_ = makeView<PPSlideLineButton>();
        sendButton_->setTitleForState(Value("发送"), UIControlStateNormal);
        sendButton_->setTitleColorForState(UIColor_PPAdditions::pp_colorWithRGBString(Value("#2196F3")),
                                           UIControlStateNormal);
        sendButton_->setLinePosition(PPSlideLinePositionLeft);
        sendButton_->setLineColor(UIColor_PPAdditions::pp_colorWithRGBString(Value("#D1D1D1")));
        // The keyboard owns the button and the button owns this action, so a strong pointer here
        // would form a cycle that keeps both alive.
        std::weak_ptr<ZQStickerKeyboard> weak = std::static_pointer_cast<ZQStickerKeyboard>(shared_from_this());
        sendButton_->addActionForControlEvents(
            [weak](UIControl&, UIEvent*) {
                if (auto self = weak.lock()) self->sendAction();
            },
            UIControlEventTouchUpInside);
    }
    return sendButton_;
}

std::shared_ptr<UIView> ZQStickerKeyboard::bottomBGView() {
    if (!bottomBGView_) {
        bottomBGView_ = makeView<UIView>();
        bottomBGView_->setBackgroundColor(UIColor::whiteColor());
    }
    return bottomBGView_;
}

CGFloat ZQStickerKeyboard::heightThatFits() {
    auto app = UIApplication::sharedApplication();
    auto appDelegate = app ? app->delegate() : nullptr;
    // Without a delegate's window (a host that keeps its own), the key window.
    auto window = appDelegate ? appDelegate->window() : nullptr;
    if (!window && app) window = app->keyWindow();
    // With a 34-point inset this gives 211 + 34 = 245; layoutSubviews takes the same inset off
    // again at the bottom, so the rows above stay where they are.
    return kHeight + bottomInset(window);
}

void ZQStickerKeyboard::layoutSubviews() {
    UIView::layoutSubviews();
    const CGFloat h = frame().size.height;
    const bool system11 = DeviceProfile::shared()->systemVersionFloat() >= 11.0;
    const UIEdgeInsets insets = system11 ? safeAreaInsets() : UIEdgeInsetsZero;
    const CGFloat safe = insets.bottom;
    // The keys keep to the safe area's sides (the notch's strips in
    // landscape); the backgrounds run from edge to edge.
    const CGFloat left = insets.left, w = frame().size.width - insets.left - insets.right;
    // From the top, the pager covers 12 to 144 and the dots 154 to 161. At the height from
    // heightThatFits the send key starts at 211 - 44 = 167, with or without an inset, which leaves
    // 6 points under the dots.
    queuingScrollView()->setFrame(CGRectMake(left, 12, w, 132));
    pageControl()->setFrame(CGRectMake(left, CGRectGetMaxY(queuingScrollView()->frame()) + 10, w, 7));
    sendButton()->setFrame(CGRectMake(left + w - 50, h - 44 - safe, 50, 44));
    // Takes its top from the send key's frame, so it must be placed after the key; the extra
    // height fills the inset below it with white.
    bottomBGView()->setFrame(CGRectMake(0, sendButton()->frame().origin.y, frame().size.width, 44 + safe));
}

// Every page shown comes through here. The dots' page count is refreshed on each call, even one
// that is then refused for an index past the end.
std::shared_ptr<UIView> ZQStickerKeyboard::queuingScrollViewPageViewForStickerAtIndex(PPQueuingScrollView& pager,
                                                                                      uint64_t index) {
    const uint64_t per = ZQStickerPageView::kEmojisPerPage;
    // Rounds up: 37 emoji give 1 full page plus 1 for the remaining 17, so 2; 40 give exactly 2;
    // none give 0, and then even index 0 is refused.
    const uint64_t pages = emojis_.size() / per + (emojis_.size() % per ? 1 : 0);
    pageControl()->setNumberOfPages(static_cast<int64_t>(pages));
    if (index >= pages) return nullptr;
    // The cast gives null when the queue has no page to offer, and a new one is made under the
    // same identifier so that it can be queued later.
    auto page = std::dynamic_pointer_cast<ZQStickerPageView>(pager.reusableViewWithIdentifer(kPageIdentifier));
    if (!page) page = ZQStickerPageView::withReuseIdentifier(kPageIdentifier);
    page->setDelegate(std::static_pointer_cast<ZQStickerPageViewDelegate>(
        std::static_pointer_cast<ZQStickerKeyboard>(shared_from_this())));
    // The index must be set before configureWithEmojis, which uses it to pick the page's share of
    // the full list.
    page->setPageIndex(index);
    page->configureWithEmojis(emojis_);
    return page;
}

std::shared_ptr<UIView> ZQStickerKeyboard::queuingScrollViewViewBeforeView(PPQueuingScrollView& pager,
                                                                           const std::shared_ptr<UIView>& view) {
    auto page = std::dynamic_pointer_cast<ZQStickerPageView>(view);
    // The page before page 0 wraps to the largest index and is refused.
    return page ? queuingScrollViewPageViewForStickerAtIndex(pager, page->pageIndex() - 1) : nullptr;
}

std::shared_ptr<UIView> ZQStickerKeyboard::queuingScrollViewViewAfterView(PPQueuingScrollView& pager,
                                                                          const std::shared_ptr<UIView>& view) {
    auto page = std::dynamic_pointer_cast<ZQStickerPageView>(view);
    // After the last page, index 1 of 2, this asks for index 2 and gets null, which tells the
    // pager to stop there.
    return page ? queuingScrollViewPageViewForStickerAtIndex(pager, page->pageIndex() + 1) : nullptr;
}

void ZQStickerKeyboard::queuingScrollViewChangedFocusViewPreviousFocusView(PPQueuingScrollView& pager,
                                                                           const std::shared_ptr<UIView>&) {
    // The dots follow the page in focus rather than the page last requested, because neighbours
    // are requested without being shown.
    if (auto page = std::dynamic_pointer_cast<ZQStickerPageView>(pager.focusView()))
        pageControl()->setCurrentPage(static_cast<int64_t>(page->pageIndex()));
}

void ZQStickerKeyboard::stickerPageViewDidClickEmoji(ZQStickerPageView&, const std::shared_ptr<ZQEmoji>& emoji) {
    if (auto d = delegate()) d->stickerKeyboardDidClickEmoji(*this, emoji);
}

void ZQStickerKeyboard::stickerPageViewDidClickDeleteButton(ZQStickerPageView&) {
    if (auto d = delegate()) d->stickerKeyboardDidClickDeleteButton(*this);
}

void ZQStickerKeyboard::sendAction() {
    NSLog("发送点击");
    if (auto d = delegate()) d->stickerKeyboardDidClickSendButton(*this);
}

RT_REGISTER(ZQStickerKeyboard);
RT_CLASS_DEFINED(ZQStickerKeyboard)
