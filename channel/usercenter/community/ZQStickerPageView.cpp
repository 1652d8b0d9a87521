/*
 * Shows one page of emoji keys with a delete key that repeats while held. The keys are made once
 * and numbered by tag; configureWithEmojis keeps the whole list and titles the keys from the slice
 * chosen by the page index, so that index must be set first. A tap looks up the same slice again
 * by tag and passes the emoji to the delegate. Touching down on the delete key starts a timer, and
 * lifting, cancelling, reuse, leaving the window or destruction ends it through stopDeleting.
 */
#include "channel/usercenter/community/ZQStickerPageView.h"

#include "platform/graphics/UIFont.h"
#include "uikit/widgets/UIImage+ZQColor.h"

// The timer holds the page only weakly, so the page can go while the timer is still repeating; it
// has to be invalidated here.
ZQStickerPageView::~ZQStickerPageView() { stopDeleting(); }

void ZQStickerPageView::initWithFrame(CGRect frame) { initWithFrameReuseIdentifier(frame, ""); }

std::shared_ptr<ZQStickerPageView> ZQStickerPageView::withReuseIdentifier(const std::string& identifier) {
    auto page = make<ZQStickerPageView>();
    page->initWithFrameReuseIdentifier(CGRectZero, identifier);
    return page;
}

// Works only once a shared_ptr owns the page, which is why setup runs in an init method after make
// and not in a constructor.
std::weak_ptr<ZQStickerPageView> ZQStickerPageView::weakSelf() {
    return std::static_pointer_cast<ZQStickerPageView>(shared_from_this());
}

void ZQStickerPageView::initWithFrameReuseIdentifier(CGRect frame, const std::string& identifier) {
    UIView::initWithFrame(frame);
    reuseIdentifier_ = identifier;
    auto weak = weakSelf();
    for (size_t tag = 0; tag < kEmojisPerPage; ++tag) {
        auto button = makeView<PPButton>();
        button->titleLabel()->setFont(UIFont::systemFontOfSize(16));
        // The tag is the key's position in the page, 0 to 19, and serves both as index into the
        // slice and as place in the grid.
        button->setTag(static_cast<int64_t>(tag));
        button->addActionForControlEvents(
            [weak](UIControl& sender, UIEvent*) {
                if (auto self = weak.lock()) self->didClickEmojiButton(static_cast<UIButton&>(sender));
            },
            UIControlEventTouchUpInside);
        emojiButtons_.push_back(button);
        addSubview(button);
    }
    addSubview(deleteButton());
}

std::shared_ptr<UIButton> ZQStickerPageView::deleteButton() {
    if (deleteButton_) return deleteButton_;
    deleteButton_ = makeView<UIButton>();
    deleteButton_->setNormalImage(UIImage_ZQColor::sdkImageNamed("zq_su_emojiDel.png"));
    deleteButton_->setAccessibilityLabel(Value("删除"));
    auto weak = weakSelf();
    // The stored action copies the weak pointer and the handler; the references captured by this
    // helper are used only during the calls below.
    auto on = [&](UIControlEvents events, void (ZQStickerPageView::*handler)()) {
        deleteButton_->addActionForControlEvents(
            [weak, handler](UIControl&, UIEvent*) {
                if (auto self = weak.lock()) ((*self).*handler)();
            },
            events);
    };
    on(UIControlEventTouchDown, &ZQStickerPageView::didTouchDownDeleteButton);
    on(UIControlEventTouchUpInside, &ZQStickerPageView::didTouchUpInsideDeleteButton);
    on(UIControlEventTouchUpOutside | UIControlEventTouchCancel, &ZQStickerPageView::didTouchUpOutsideDeleteButton);
    return deleteButton_;
}

void ZQStickerPageView::configureWithEmojis(const std::vector<std::shared_ptr<ZQEmoji>>& emojis) {
    emojis_ = emojis;
    const auto slice = emojisForEmojiAtPage(emojis_, pageIndex());
    // Keys beyond the slice are left as they are, so a reused page depends on prepareForReuse
    // having cleared their old titles.
    for (size_t i = 0; i < slice.size() && i < emojiButtons_.size(); ++i)
        emojiButtons_[i]->setTitleForState(slice[i]->image(), UIControlStateNormal);
    setNeedsLayout();
}

std::vector<std::shared_ptr<ZQEmoji>> ZQStickerPageView::emojisForEmojiAtPage(
    const std::vector<std::shared_ptr<ZQEmoji>>& emojis, uint64_t page) {
    if (emojis.empty()) return {};
    // For 37 emoji full is 1: page 0 takes 0 to 20, page 1 takes 20 to 37, and page 2 is refused.
    // For 40 it is 2, and page 2 runs from 40 to 40, an empty slice.
    const uint64_t full = emojis.size() / kEmojisPerPage;
    if (page > full) return {};
    const size_t begin = page * kEmojisPerPage;
    const size_t end = page == full ? emojis.size() : begin + kEmojisPerPage;
    return {emojis.begin() + static_cast<std::ptrdiff_t>(begin), emojis.begin() + static_cast<std::ptrdiff_t>(end)};
}

void ZQStickerPageView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGFloat width = bounds().size.width;
    // The width left by the seven cells is shared among eight gaps, edges included: at 384 points,
    // (384 - 224) / 8 = 20.
    const CGFloat gap = (width - kColumns * kCell) / (kColumns + 1);
    for (const auto& button : emojiButtons_) {
        const auto tag = static_cast<size_t>(button->tag());
        if (tag > emojis_.size()) break;
        const size_t column = tag % kColumns, row = tag / kColumns;
        button->setFrame(CGRectMake(column * kCell + gap * (column + 1), row * kRowPitch, kCell, kCell));
        // Negative insets widen the touch area by half the space on each side, so neighbouring
        // keys meet without overlapping: 8 is half of the 16 points between rows.
        button->setTouchInsets({-8, -gap / 2, -8, -gap / 2});
    }
    // Column 6 of row 2, the cell right after key 19.
    deleteButton()->setFrame(CGRectMake(width - gap - kCell, 2 * kRowPitch, kCell, kCell));
}

void ZQStickerPageView::didMoveToWindow() {
    UIView::didMoveToWindow();
    // A page taken off screen with the finger still down may get no release, so the repeat is
    // ended here.
    if (!window()) stopDeleting();
}

void ZQStickerPageView::prepareForReuse() {
    stopDeleting();
    emojis_.clear();
    for (const auto& button : emojiButtons_) {
        button->setTitleForState(Value(), UIControlStateNormal);
        // The keys stay without size until the layout that configureWithEmojis asks for.
        button->setFrame(CGRectZero);
    }
}

void ZQStickerPageView::didClickEmojiButton(const UIButton& button) {
    const auto slice = emojisForEmojiAtPage(emojis_, pageIndex());
    const int64_t tag = button.tag();
    // Empty cells on a short page can still be tapped; their tags fall past the slice and are
    // dropped.
    if (tag < 0 || static_cast<size_t>(tag) >= slice.size()) return;
    if (auto d = delegate()) d->stickerPageViewDidClickEmoji(*this, slice[static_cast<size_t>(tag)]);
}

void ZQStickerPageView::stopDeleting() {
    // Dropping the pointer alone would not end the repeat, as the run loop keeps its own hold on a
    // scheduled timer. Calling this with no timer does nothing.
    if (deleteEmojiTimer_) deleteEmojiTimer_->invalidate();
    deleteEmojiTimer_.reset();
}

void ZQStickerPageView::didTouchDownDeleteButton() {
    // Ends any earlier timer first, so that two can never delete side by side. Nothing is deleted
    // at the touch itself; the first beat comes one interval later.
    stopDeleting();
    auto weak = weakSelf();
    deleteEmojiTimer_ = NSTimer::timerWithTimeInterval(kDeleteRepeat, true, [weak](const auto&) {
        if (auto self = weak.lock()) self->delegateDeleteEmoji();
    });
    // In the common modes: the finger on the key rests on the pager, whose
    // touch puts the main loop in its tracking mode.
    NSRunLoop::currentRunLoop()->addTimerForMode(deleteEmojiTimer_, NSRunLoopCommonModes);
}

void ZQStickerPageView::didTouchUpInsideDeleteButton() {
    // The release deletes once by itself, so a tap too short for a beat still removes one emoji.
    delegateDeleteEmoji();
    stopDeleting();
}

void ZQStickerPageView::didTouchUpOutsideDeleteButton() { stopDeleting(); }

void ZQStickerPageView::delegateDeleteEmoji() {
    if (auto d = delegate()) d->stickerPageViewDidClickDeleteButton(*this);
}

RT_REGISTER(ZQStickerPageView);
RT_CLASS_DEFINED(ZQStickerPageView)
