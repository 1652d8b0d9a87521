/*
 * Keeps a placeholder label in step with the text and adjusts the text view's layout around its
 * content. Text set in code arrives through the two setters and typed text through the change
 * notification; both routes end in showPlaceholderIfNeeded, which a layout pass repeats. Layout
 * then measures and places the label and, when vertical centring is on, changes the top container
 * inset. Cut builds on the same setters, so removing the last characters brings the placeholder
 * back.
 */
#include "channel/usercenter/community/ZQStickerTextView.h"

#include "channel/usercenter/community/PPInsetRect.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/ui/UIPasteboard.h"
#include "uikit/widgets/NSAttributedString+PPAddition.h"
#include "uikit/widgets/NSString+PPAddition.h"
#include "uikit/widgets/UIScrollView+PPAddition.h"

#include <algorithm>
#include <limits>

// The view must already be owned by a shared_ptr here, because shared_from_this is used for both
// the observer and the weak pointer that the handler captures.
void ZQStickerTextView::initWithFrame(CGRect frame) {
    UITextView::initWithFrame(frame);
    // Only this view's own changes; the object is compared here rather than
    // given as a filter, which would hold the view for ever.
    std::weak_ptr<ZQStickerTextView> weak = std::static_pointer_cast<ZQStickerTextView>(shared_from_this());
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        std::static_pointer_cast<ZQStickerTextView>(shared_from_this()),
        [weak](const NSNotification& note) {
            auto self = weak.lock();
            if (self && note.object.obj().get() == self.get()) self->zqTextDidChange();
        },
        UITextViewTextDidChangeNotification);
}

void ZQStickerTextView::setFont(const std::shared_ptr<UIFont>& font) {
    UITextView::setFont(font);
    placeholderLabel()->setFont(font);
}

void ZQStickerTextView::setText(const Value& text) {
    UITextView::setText(text);
    showPlaceholderIfNeeded();
}

void ZQStickerTextView::setAttributedText(const std::shared_ptr<NSAttributedString>& text) {
    UITextView::setAttributedText(text);
    showPlaceholderIfNeeded();
}

// Made on first use, so callers need no null check. It starts hidden and takes the view's current
// font; setFont keeps the two equal afterwards, which placeholderFrame relies on when it measures
// with the label's font.
std::shared_ptr<UILabel> ZQStickerTextView::placeholderLabel() {
    if (!placeholderLabel_) {
        placeholderLabel_ = makeView<UILabel>();
        placeholderLabel_->setBackgroundColor(UIColor::clearColor());
        placeholderLabel_->setFont(font());
        placeholderLabel_->setHidden(true);
        addSubview(placeholderLabel_);
    }
    return placeholderLabel_;
}

void ZQStickerTextView::setPlaceholder(const Value& text) {
    placeholderLabel()->setText(text);
    // The label's visibility is left to the coming layout pass. Code that needs it at once calls
    // showPlaceholderIfNeeded itself.
    setNeedsLayout();
}

void ZQStickerTextView::setPlaceholderColor(const std::shared_ptr<UIColor>& color) {
    placeholderLabel()->setTextColor(color);
}

bool ZQStickerTextView::shouldShowPlaceholder() {
    // A label without text may give a value that is no string, so the type is tested before str()
    // is read.
    const Value shown = placeholder();
    return text().str().empty() && shown.isString() && !shown.str().empty();
}

void ZQStickerTextView::showPlaceholderIfNeeded() { placeholderLabel()->setHidden(!shouldShowPlaceholder()); }

CGRect ZQStickerTextView::placeholderFrame() {
    // The wrapping width is the view's width less the left and right insets: 200 gives 200 - 4 - 4
    // = 192. The height is left unbounded so that a long placeholder is measured with all its
    // lines.
    const CGFloat width = PPInsetRect::inset(bounds(), retainedContentInsets()).size.width;
    const Value shown = placeholder();
    const CGSize size = NSString_PPAddition::pp_sizeWithFontConstrainedToSizeLineBreakMode(
        shown.isString() ? std::string(shown.str()) : std::string(), placeholderLabel()->font(),
        CGSizeMake(width, std::numeric_limits<CGFloat>::max()), NSLineBreakByCharWrapping);
    const CGRect caret = caretRectForIndex(0);
    CGFloat y = caret.origin.y;
    // A 20-point text in a 100-point view starts at 40. One of 120 points would start at -10, so
    // it is held at 0 to keep its first line in view.
    if (verticalCenter()) y = std::max<CGFloat>(0, (bounds().size.height - size.height) / 2);
    return CGRectMake(caret.origin.x, y, size.width, size.height);
}

void ZQStickerTextView::layoutSubviews() {
    UITextView::layoutSubviews();
    showPlaceholderIfNeeded();
    placeholderLabel()->setFrame(placeholderFrame());
    sendSubviewToBack(placeholderLabel());
    if (verticalCenter()) verticalCenterContent();
}

void ZQStickerTextView::verticalCenterContent() {
    // The insets are remembered only while no centring is in force; otherwise a second pass would
    // take the centred top for the plain one. With height 100 and text 20 the top becomes 40, and
    // the next pass still starts from the remembered insets. Once the text is taller than the
    // view, those insets are put back.
    if (!centredInsets_) plainInsets_ = textContainerInset();
    const CGFloat used = usedRectForTextContainer().size.height;
    const CGFloat height = bounds().size.height;
    UIEdgeInsets insets = plainInsets_;
    if (height >= used) {
        insets.top = (height - used) / 2;
        centredInsets_ = true;
    } else {
        centredInsets_ = false;
    }
    // A pass that works out the same insets sets nothing, so layout does not keep changing what it
    // has just settled.
    if (!(insets == textContainerInset())) setTextContainerInset(insets);
}

void ZQStickerTextView::zqTextDidChange() {
    showPlaceholderIfNeeded();
    const CGRect caret = caretRectForIndex(selectedRange().location);
    const UIEdgeInsets inset = contentInset();
    // The bottom edge in content coordinates. With height 40, no insets and offset 10 it is 50, so
    // a caret ending at 55 scrolls the view and one ending at 50 does not.
    const CGFloat visibleBottom = bounds().size.height + contentOffset().y - inset.bottom - inset.top;
    if (CGRectGetMaxY(caret) > visibleBottom)
        setContentOffsetAnimated(UIScrollView_PPAddition::pp_maximumContentOffset(*this), true);
}

void ZQStickerTextView::cut(const Value& sender) {
    (void)sender;
    auto current = attributedText();
    const NSRange selected = selectedRange();
    const Value plain = NSAttributedString_PPAddition::pp_plainTextForRange(*current, selected);
    // Nothing has been changed yet, so an empty selection leaves the text, the pasteboard and the
    // delegate untouched.
    if (!plain.isString() || plain.str().empty()) return;
    UIPasteboard::generalPasteboard()->setString(plain);
    // The edit is made on a mutable copy and set as a whole, which keeps the attributes of the
    // remaining runs and refreshes the placeholder through the setter.
    auto copy = NSMutableAttributedString::copyOf(*current);
    copy->replaceCharactersInRangeWithString(selected, "");
    setAttributedText(copy);
    // The old selection covered characters that are now gone, so the caret goes to where they
    // began. This comes before the delegate call, which therefore sees the final text and caret.
    setSelectedRange(NSMakeRange(selected.location, 0));
    if (auto d = delegate()) d->textViewDidChange(std::static_pointer_cast<UITextView>(shared_from_this()));
}

void ZQStickerTextView::copy(const Value& sender) {
    (void)sender;
    const Value plain = NSAttributedString_PPAddition::pp_plainTextForRange(*attributedText(), selectedRange());
    if (plain.isString() && !plain.str().empty()) UIPasteboard::generalPasteboard()->setString(plain);
}

RT_REGISTER(ZQStickerTextView);
RT_CLASS_DEFINED(ZQStickerTextView)
